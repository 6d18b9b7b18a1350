// The line side of a UART: what is plugged into the serial connector. A UART hands it the
// characters it shifts out and the levels of DTR and RTS, and takes from it the characters that
// arrive and the levels of CTS, DSR, RI and DCD.
#pragma once

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace ormb::pc {

// Times are nanoseconds of the machine's clock.
constexpr std::uint64_t kNever = std::numeric_limits<std::uint64_t>::max();
// A telephone rings for two seconds in every six.
constexpr std::uint64_t kRingOnNs = 2000000000, kRingPeriodNs = 6000000000;
// On the real clock a busy machine serves its lines about this often: a stream of events is
// caught up on in batches rather than one wake-up each.
constexpr std::uint64_t kBusyPassNs = 20000000;

// Line-status error bits that travel with a received character.
constexpr std::uint8_t kParityError = 0x04;
constexpr std::uint8_t kFramingError = 0x08;
constexpr std::uint8_t kBreakSeen = 0x10;

struct RxChar {
    std::uint8_t byte = 0;
    std::uint8_t errors = 0;  // kParityError | kFramingError | kBreakSeen
};

struct LineInputs {
    bool cts = false, dsr = false, ri = false, dcd = false;
};
struct LineOutputs {
    bool dtr = false, rts = false;
};

class LineBackend {
public:
    virtual ~LineBackend() = default;

    // A character finished leaving the UART's shift register at `time`.
    virtual void Transmit(std::uint8_t byte, std::uint64_t time) = 0;
    virtual void SetOutputs(bool /*dtr*/, bool /*rts*/, std::uint64_t /*time*/) {}
    virtual void SetBreak(bool /*on*/, std::uint64_t /*time*/) {}
    // Speed and the line-control bits (data, stop, parity) the UART is set to.
    virtual void SetFormat(std::uint32_t /*bps*/, std::uint8_t /*lcr*/) {}
    // The line takes the next character the UART shifts out. While it does not, the character
    // waits in the shift register: a line holds no more than a real one would, so that a peer who
    // takes nothing fills the program's transmit ring.
    virtual bool TakesMore() const { return true; }
    // Brings the line up to `time`: runs the line's own timers. Called at every step of the
    // machine, so it makes no system calls.
    virtual void Poll(std::uint64_t /*time*/) {}
    // Once per pass of a wait: moves bytes between the line and its descriptor, takes in what a
    // peer sent and notices a peer coming or going.
    virtual void Exchange(std::uint64_t /*time*/) {}
    virtual LineInputs Inputs() const = 0;
    // DTR and RTS as the line has them before a UART drives them: a program's UART starts with
    // them, so a port that another program left up stays up when this one opens it.
    virtual LineOutputs PresentOutputs() const { return {}; }
    // When the line next changes by itself, for a virtual clock that jumps.
    virtual std::uint64_t NextEvent() const { return kNever; }
    // A descriptor whose input a real-time wait should wake for; -1 for none.
    virtual int WaitFd() const { return -1; }

    // Received characters in order of arrival; none while arrivals are held.
    std::optional<std::uint64_t> NextArrival() const {
        if (arrivals_.empty() || held_) return std::nullopt;
        return arrivals_.front().first;
    }
    RxChar TakeArrival();

protected:
    void Arrive(std::uint64_t time, RxChar c);
    std::size_t ArrivalsWaiting() const { return arrivals_.size(); }
    // Held arrivals stay with the line (a peer told to stop sends no more); released at
    // `time`, they arrive from then on.
    void HoldArrivals(bool hold, std::uint64_t time);

private:
    std::deque<std::pair<std::uint64_t, RxChar>> arrivals_;
    bool held_ = false;
};

// No cable: nothing arrives, every input line is low.
class NullLine : public LineBackend {
public:
    void Transmit(std::uint8_t, std::uint64_t) override {}
    LineInputs Inputs() const override { return {}; }
};

// A loop-back plug: TX to RX, RTS to CTS, DTR to DSR and DCD; a break comes back as a break.
class LoopPlug : public LineBackend {
public:
    void Transmit(std::uint8_t byte, std::uint64_t time) override;
    void SetOutputs(bool dtr, bool rts, std::uint64_t time) override;
    void SetBreak(bool on, std::uint64_t time) override;
    LineInputs Inputs() const override { return {rts_, dtr_, false, dtr_}; }

    // The next looped character carries these error bits (tests of line errors).
    void MarkNext(std::uint8_t errors) { mark_ = errors; }

private:
    bool dtr_ = false, rts_ = false, break_ = false;
    std::uint8_t mark_ = 0;
};

// A line from its setting "LINE[,option...]": "none", "loop", "modem[,listen=PORT]",
// "pty[:LINK]", "tcp:PORT[,telnet]", "stdio", "tty:DEVICE", "fd:N[,telnet]". `local`: a tty's
// cable has no modem-status lines, so CTS, DSR and DCD read up. Null with `error` set when the
// setting is unknown or the line cannot be opened.
std::unique_ptr<LineBackend> MakeLine(std::string_view setting, std::string& error, bool local = false);

}  // namespace ormb::pc
