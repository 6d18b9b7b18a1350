#include "platform/pc/line.h"

#include <algorithm>

#include "platform/pc/fd_line.h"
#include "platform/pc/modem_line.h"

namespace ormb::pc {

std::optional<std::uint64_t> LineBackend::NextArrival() const {
    if (arrivals_.empty() || held_) return std::nullopt;
    return arrivals_.front().first;
}

void LineBackend::HoldArrivals(bool hold, std::uint64_t time) {
    if (held_ && !hold) {
        for (auto& arrival : arrivals_) arrival.first = std::max(arrival.first, time);
    }
    held_ = hold;
}

RxChar LineBackend::TakeArrival() {
    RxChar c = arrivals_.front().second;
    arrivals_.pop_front();
    return c;
}

void LineBackend::Arrive(std::uint64_t time, RxChar c) { arrivals_.emplace_back(time, c); }

void LoopPlug::Transmit(std::uint8_t byte, std::uint64_t time) {
    Arrive(time, {byte, mark_});
    mark_ = 0;
}

void LoopPlug::SetOutputs(bool dtr, bool rts, std::uint64_t) {
    dtr_ = dtr;
    rts_ = rts;
}

void LoopPlug::SetBreak(bool on, std::uint64_t time) {
    // A receiver tells a break when the line comes back from it.
    if (!on && break_) Arrive(time, {0, kFramingError | kBreakSeen});
    break_ = on;
}

std::unique_ptr<LineBackend> MakeLine(std::string_view setting, std::string& error, bool local) {
    auto colon = setting.find(':');
    std::string_view kind = setting.substr(0, colon);
    std::string arg = colon == std::string_view::npos ? "" : std::string(setting.substr(colon + 1));
    if (kind == "none" && arg.empty()) return std::make_unique<NullLine>();
    if (kind == "loop" && arg.empty()) return std::make_unique<LoopPlug>();
    if (kind == "modem" && arg.empty()) return std::make_unique<ModemLine>();
    if (kind == "stdio" && arg.empty()) return std::make_unique<StdioLine>();
    if (kind == "pty") return PtyLine::Open(arg, error);
    if (kind == "tcp") return TcpLine::Listen(arg, error);
    if (kind == "tty" && !arg.empty()) return TtyLine::Open(arg, local, error);
    error = "unknown serial line \"" + std::string(setting) + "\"";
    return nullptr;
}

}  // namespace ormb::pc
