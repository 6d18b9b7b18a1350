/*
 * Holds the queue of received characters that the lines share, the loop-back plug, and the factory
 * that turns a setting string into a line. A line queues each character with its arrival time
 * through Arrive, and the consumer asks NextArrival for a time before it calls TakeArrival.
 * MakeLine splits the setting into kind, argument and options, checks the options, and only then
 * opens the line. Failure comes back as null with the reason in `error`.
 */
#include "platform/pc/line.h"

#include <algorithm>

#include "platform/pc/fd_line.h"
#include "platform/pc/inherited_line.h"
#include "platform/pc/listening_modem.h"
#include "platform/pc/modem_line.h"
#include "platform/pc/telnet_line.h"

namespace ormb::pc {

// Release moves only times already past: arrivals stamped 100 and 900, released at 500, become 500
// and 900. Their order is kept.
void LineBackend::HoldArrivals(bool hold, std::uint64_t time) {
    if (held_ && !hold) {
        for (auto& arrival : arrivals_) arrival.first = std::max(arrival.first, time);
    }
    held_ = hold;
}

// The queue must not be empty, since front() is read unchecked.
RxChar LineBackend::TakeArrival() {
    RxChar c = arrivals_.front().second;
    arrivals_.pop_front();
    return c;
}

void LineBackend::Arrive(std::uint64_t time, RxChar c) { arrivals_.emplace_back(time, c); }

void LoopPlug::Transmit(std::uint8_t byte, std::uint64_t time) {
    Arrive(time, {byte, mark_});
    // A mark spoils one character only.
    mark_ = 0;
}

void LoopPlug::SetOutputs(bool dtr, bool rts, std::uint64_t) {
    dtr_ = dtr;
    rts_ = rts;
}

// Only the change from on to off queues a character, so repeating a level adds nothing.
void LoopPlug::SetBreak(bool on, std::uint64_t time) {
    // A receiver tells a break when the line comes back from it.
    if (!on && break_) Arrive(time, {0, kFramingError | kBreakSeen});
    break_ = on;
}

namespace {

// The options after a line's name: ",telnet" for tcp and fd lines, ",listen=PORT" for a modem.
struct LineOptions {
    bool telnet = false;
    std::optional<std::string> listen;
};

// Each pass cuts one item off the front. An empty item between commas is refused, but a trailing
// comma is accepted; a repeated "listen=" keeps the last value.
bool ParseLineOptions(std::string_view kind, std::string_view items, LineOptions& options, std::string& error) {
    while (!items.empty()) {
        std::size_t comma = items.find(',');
        std::string_view item = items.substr(0, comma);
        items = comma == std::string_view::npos ? std::string_view{} : items.substr(comma + 1);
        if (item == "telnet" && (kind == "tcp" || kind == "fd")) {
            options.telnet = true;
        } else if (item.starts_with("listen=") && kind == "modem") {
            options.listen = std::string(item.substr(7));
        } else {
            error = "bad item \"" + std::string(item) + "\" for a " + std::string(kind) + " line";
            return false;
        }
    }
    return true;
}

std::unique_ptr<LineBackend> WithTelnet(std::unique_ptr<LineBackend> line, const LineOptions& options) {
    // A null line passes through unwrapped, so the opener's `error` still reaches the caller.
    if (!line || !options.telnet) return line;
    return std::make_unique<TelnetLine>(std::move(line));
}

}  // namespace

std::unique_ptr<LineBackend> MakeLine(std::string_view setting, std::string& error, bool local) {
    // "tcp:2323,telnet" gives kind "tcp", argument "2323" and items "telnet". The first comma ends
    // the argument, so a link or device name cannot contain one.
    std::size_t comma = setting.find(',');
    std::string_view line = setting.substr(0, comma);
    auto colon = line.find(':');
    std::string_view kind = line.substr(0, colon);
    std::string arg = colon == std::string_view::npos ? "" : std::string(line.substr(colon + 1));
    LineOptions options;
    if (comma != std::string_view::npos && !ParseLineOptions(kind, setting.substr(comma + 1), options, error))
        return nullptr;
    if (kind == "none" && arg.empty()) return std::make_unique<NullLine>();
    if (kind == "loop" && arg.empty()) return std::make_unique<LoopPlug>();
    if (kind == "modem" && arg.empty()) {
        if (options.listen) return ListeningModem::Listen(*options.listen, error);
        return std::make_unique<ModemLine>();
    }
    if (kind == "stdio" && arg.empty()) return std::make_unique<StdioLine>();
    if (kind == "pty") return PtyLine::Open(arg, error);
    if (kind == "tcp") return WithTelnet(TcpLine::Listen(arg, error), options);
    if (kind == "fd") return WithTelnet(InheritedLine::Open(arg, error), options);
    if (kind == "tty" && !arg.empty()) return TtyLine::Open(arg, local, error);
    error = "unknown serial line \"" + std::string(line) + "\"";
    return nullptr;
}

}  // namespace ormb::pc
