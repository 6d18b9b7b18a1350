/*
 * Plays a modem as a state machine over timestamps in nanoseconds. Bytes from the host enter
 * through Transmit, which gathers them into a command line or, on line, hands them to the far end;
 * replies go back through Arrive. A delayed action is kept as a due time: NextEvent reports the
 * earliest, and Poll carries out those that have come due. carrier_ says a call is up and online_
 * that bytes belong to it, so an escape clears only the second.
 */
#include "platform/pc/modem_line.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <utility>

#include "platform/runtime/text.h"

namespace ormb::pc {
namespace {

constexpr std::uint64_t kNsPerMs = 1000000;

// A number after a command letter; `fallback` when there is none.
unsigned TakeNumber(std::string_view& text, unsigned fallback) {
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text.front()))) return fallback;
    unsigned value = 0;
    // Stopping once the value reaches 1000 rules out overflow: "12345" gives 1234 and leaves "5"
    // to be read as the next command.
    while (!text.empty() && std::isdigit(static_cast<unsigned char>(text.front())) && value < 1000) {
        value = value * 10 + (text.front() - '0');
        text.remove_prefix(1);
    }
    return value;
}

}  // namespace

ModemLine::ModemLine(ModemTiming timing) : timing_(timing) {}

// S12 counts in steps of 20 ms: the default 50 makes a guard time of one second.
std::uint64_t ModemLine::GuardNs() const { return std::uint64_t{active_.s[12]} * 20 * kNsPerMs; }

// Needs at least one ring seen, since the unsigned rings_seen_ - 1 would wrap at zero; both
// callers test that first.
std::uint64_t ModemLine::RingEnd() const { return ring_start_ + (rings_seen_ - 1) * kRingPeriodNs + kRingOnNs; }

bool ModemLine::RingOn(std::uint64_t time) const {
    return ringing_ && !answering_ && time >= ring_start_ && (time - ring_start_) % kRingPeriodNs < kRingOnNs;
}

LineInputs ModemLine::Inputs() const { return {true, true, RingOn(now_), carrier_}; }

void ModemLine::Say(std::string_view text, std::uint64_t time) {
    for (char c : text) Arrive(time, {static_cast<std::uint8_t>(c), 0});
}

void ModemLine::Reply(Result result, std::uint64_t time) {
    if (active_.quiet) return;
    // Indexed by Result, so the order must match the enum.
    static constexpr std::string_view kWords[] = {"OK", "CONNECT", "RING", "NO CARRIER", "ERROR"};
    const char cr = static_cast<char>(active_.s[3]), lf = static_cast<char>(active_.s[4]);
    time += timing_.reply_ms * kNsPerMs;
    if (!active_.verbose) {
        Say(std::string(1, static_cast<char>('0' + result)) + cr, time);
        return;
    }
    std::string word(kWords[result]);
    if (result == kConnect) word += " " + std::to_string(bps_);
    Say(std::string{cr, lf} + word + cr + lf, time);
}

void ModemLine::Transmit(std::uint8_t byte, std::uint64_t time) {
    now_ = std::max(now_, time);
    if (online_) {
        remote_received_.push_back(static_cast<char>(byte));
        // The first plus needs silence of at least the guard time before it; the next two must
        // each follow in less. With a guard of one second and a last byte at 3.0 s, pluses at 5.0,
        // 5.2 and 5.4 s set the escape for 6.4 s. Another byte before then, even a fourth plus,
        // cancels it.
        bool guarded = plus_count_ > 0 || time - last_sent_ >= GuardNs();
        plus_count_ = byte == active_.s[2] && guarded && (plus_count_ == 0 || time - last_sent_ < GuardNs())
                          ? plus_count_ + 1
                          : 0;
        escape_at_ = plus_count_ == 3 ? time + GuardNs() : kNever;
        last_sent_ = time;
        return;
    }
    if (time < busy_until_) return;
    if (active_.echo) Arrive(time, {byte, 0});
    if (byte == active_.s[3]) {
        std::string line = std::exchange(line_, {});
        Execute(line, time);
    } else if (byte == active_.s[5]) {
        if (!line_.empty()) line_.pop_back();
    } else if (line_.size() < 255) {
        line_.push_back(static_cast<char>(byte));
    }
}

void ModemLine::Execute(std::string_view line, std::uint64_t time) {
    std::string commands;
    for (char c : line) {
        if (c != ' ') commands.push_back(rt::UpperChar(c));
    }
    // AT may stand anywhere in the line: "xx at e0" becomes "XXATE0" and runs E0. A line without
    // it gets no answer.
    auto at = commands.find("AT");
    if (at == std::string::npos) return;
    std::string text;
    auto result = RunCommands(std::string_view(commands).substr(at + 2), time, text);
    if (!text.empty()) Say(text, time + timing_.reply_ms * kNsPerMs);
    // Sent after the commands have run, so their settings shape it: V0 is answered with the digit
    // 0 and Q1 with nothing.
    if (result) Reply(*result, time);
}

// Commands take effect one by one, so those before a bad one stay in force when the line ends in
// ERROR.
std::optional<ModemLine::Result> ModemLine::RunCommands(std::string_view commands, std::uint64_t time,
                                                        std::string& text) {
    const std::string crlf{static_cast<char>(active_.s[3]), static_cast<char>(active_.s[4])};
    while (!commands.empty()) {
        char command = commands.front();
        commands.remove_prefix(1);
        switch (command) {
            case 'E':
                active_.echo = TakeNumber(commands, 0) != 0;
                break;
            case 'V':
                active_.verbose = TakeNumber(commands, 0) != 0;
                break;
            case 'Q':
                active_.quiet = TakeNumber(commands, 0) != 0;
                break;
            case 'Z':
                TakeNumber(commands, 0);
                HangUp(time, false);
                active_ = stored_;
                busy_until_ = time + timing_.reset_busy_ms * kNsPerMs;
                break;
            case 'H':
                TakeNumber(commands, 0);
                HangUp(time, false);
                break;
            // The rest of the line is dropped, and the result comes later, from Poll, when
            // answer_at_ falls due.
            case 'A':
                // With a call ringing it connects; otherwise it gives up after S7 seconds.
                answer_at_ = time + (ringing_ ? timing_.answer_ms * kNsPerMs
                                              : std::uint64_t{active_.s[7]} * 1000 * kNsPerMs);
                answering_ = ringing_;
                return std::nullopt;
            case 'O':
                TakeNumber(commands, 0);
                if (!carrier_) {
                    Reply(kNoCarrier, time);
                } else {
                    online_ = true;
                    Reply(kConnect, time);
                }
                return std::nullopt;
            case 'S': {
                // The fallback 1000 lies beyond the registers, so S without a number is an error
                // and not S0.
                unsigned reg = TakeNumber(commands, 1000);
                if (reg >= active_.s.size() || commands.empty()) return kError;
                char op = commands.front();
                commands.remove_prefix(1);
                if (op == '?') {
                    char value[8];
                    std::snprintf(value, sizeof value, "%03u", active_.s[reg]);
                    text += crlf + value + crlf;
                } else if (op == '=') {
                    unsigned value = TakeNumber(commands, 0);
                    if (value > 255) return kError;
                    active_.s[reg] = static_cast<std::uint8_t>(value);
                } else {
                    return kError;
                }
                break;
            }
            case 'I':
                TakeNumber(commands, 0);
                text += crlf + "ORMB VIRTUAL MODEM" + crlf;
                break;
            case '&': {
                if (commands.empty()) return kError;
                char sub = commands.front();
                commands.remove_prefix(1);
                TakeNumber(commands, 0);
                if (sub == 'W') {
                    stored_ = active_;
                } else if (sub == 'V') {
                    text += crlf + "ACTIVE PROFILE:" + crlf + ProfileListing(active_) + crlf + "STORED PROFILE:" +
                            crlf + ProfileListing(stored_);
                } else {
                    return kError;
                }
                break;
            }
            default:
                return kError;
        }
    }
    return kOk;
}

std::string ModemLine::ProfileListing(const Profile& p) const {
    char line[160];
    std::string text;
    std::snprintf(line, sizeof line, "E%d Q%d V%d", p.echo, p.quiet, p.verbose);
    text += line;
    text += static_cast<char>(active_.s[3]);
    text += static_cast<char>(active_.s[4]);
    for (std::size_t i = 0; i < p.s.size(); ++i) {
        std::snprintf(line, sizeof line, "S%02zu:%03u ", i, p.s[i]);
        text += line;
    }
    text += static_cast<char>(active_.s[3]);
    text += static_cast<char>(active_.s[4]);
    return text;
}

void ModemLine::HangUp(std::uint64_t time, bool report) {
    // Read before the flags are cleared, as NO CARRIER is due only if a call was up. ringing_ is
    // left alone, so H does not turn away a call still ringing.
    bool had_call = carrier_;
    carrier_ = online_ = answering_ = false;
    answer_at_ = escape_at_ = kNever;
    plus_count_ = 0;
    if (report && had_call) Reply(kNoCarrier, time);
}

void ModemLine::Connect(std::uint64_t time) {
    ringing_ = answering_ = false;
    carrier_ = online_ = true;
    Reply(kConnect, time);
}

void ModemLine::SetOutputs(bool dtr, bool rts, std::uint64_t time) {
    // Only the falling edge stamps the time; further calls with DTR low do not restart the hang-up
    // delay.
    if (dtr_ && !dtr) dtr_low_since_ = time;
    dtr_ = dtr;
    HoldArrivals(!rts, time);  // RTS low: the modem sends the UART nothing until it rises
}

void ModemLine::SetFormat(std::uint32_t bps, std::uint8_t) {
    if (bps) bps_ = bps;
}

// Each event is handled with its own due time, not the time of the call, so replies keep their
// proper timestamps when Poll comes late. Each branch must clear or move on its event, or the loop
// would find it again.
void ModemLine::Poll(std::uint64_t time) {
    for (;;) {
        std::uint64_t next = NextEvent();
        if (next > time) break;
        // This alone retires the end of a ring, whose branch changes nothing: NextEvent offers
        // RingEnd only while it lies after now_.
        now_ = next;
        if (next == answer_at_) {
            answer_at_ = kNever;
            if (ringing_) {
                Connect(next);
            } else {
                Reply(kNoCarrier, next);
            }
        } else if (next == escape_at_) {
            escape_at_ = kNever;
            plus_count_ = 0;
            online_ = false;
            Reply(kOk, next);
        } else if (!dtr_ && carrier_ && next == dtr_low_since_ + timing_.dtr_hangup_ms * kNsPerMs) {
            HangUp(next, true);
        } else if (rings_seen_ && next == RingEnd()) {
            // RI falls; the line reads it from the time
        } else {  // a ring starts
            ++rings_seen_;
            Reply(kRing, next);
            active_.s[1] = static_cast<std::uint8_t>(std::min<std::uint64_t>(rings_seen_, 255));
            // S0 is the number of rings before answering, 0 for no automatic answer: with S0=2 the
            // second ring sets CONNECT for two seconds later by default. An answer time already
            // set is kept.
            if (active_.s[0] != 0 && rings_seen_ >= active_.s[0] && answer_at_ == kNever) {
                answer_at_ = next + timing_.answer_ms * kNsPerMs;
                // Also stops further rings, since NextEvent and RingOn both test it.
                answering_ = true;
            }
        }
    }
    now_ = std::max(now_, time);
}

std::uint64_t ModemLine::NextEvent() const {
    std::uint64_t next = std::min(answer_at_, escape_at_);
    if (!dtr_ && carrier_) next = std::min(next, dtr_low_since_ + timing_.dtr_hangup_ms * kNsPerMs);
    if (ringing_ && !answering_) {
        next = std::min(next, ring_start_ + rings_seen_ * kRingPeriodNs);
        if (rings_seen_ && RingEnd() > now_) next = std::min(next, RingEnd());
    }
    return next;
}

void ModemLine::Ring() {
    if (ringing_ || carrier_) return;
    ringing_ = true;
    // The first RING is due at this moment, but a later Poll sends it.
    ring_start_ = now_;
    rings_seen_ = 0;
}

void ModemLine::RemoteSend(std::string_view data) {
    if (online_) Say(data, now_);
}

void ModemLine::RemoteHangUp() {
    // HangUp does not clear this itself. A caller who gives up before the answer leaves no NO
    // CARRIER, as there was no carrier yet.
    ringing_ = false;
    HangUp(now_, true);
}

std::string ModemLine::TakeRemoteReceived() { return std::exchange(remote_received_, {}); }

}  // namespace ormb::pc
