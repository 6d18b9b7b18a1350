/*
 * Simulates the chip as a sequence of timed events between a program's register accesses and a
 * serial line. Advance replays finished shifts and arrivals in time order, setting now_ to each
 * event's moment, and NextEvent gives the time at which it is next needed. Sent bytes go from tx_
 * through tsr_ to the line, or back into Receive in loop mode; received ones wait in rx_ with
 * their errors. Identity computes the interrupt cause from this state on demand, so the pin needs
 * no separate update.
 */
#include "platform/pc/uart.h"

#include <algorithm>

namespace ormb::pc {
namespace {

constexpr std::uint8_t kOverrun = 0x02;
constexpr std::uint8_t kErrorBits = 0x1E;
constexpr std::uint64_t kUartClockHz = 1843200;

std::uint64_t CharTimeOf(std::uint8_t dll, std::uint8_t dlm, std::uint8_t lcr) {
    unsigned divisor = dll | (dlm << 8);
    if (divisor == 0) divisor = 65536;
    // Start bit, data bits, parity and stop bits. Divisor 12 with lcr 0x03 makes 10 bits, or
    // 1,041,666 ns a character.
    unsigned bits = 1 + 5 + (lcr & 0x03) + ((lcr & 0x08) ? 1 : 0) + ((lcr & 0x04) ? 2 : 1);
    return std::uint64_t{bits} * 16 * divisor * 1000000000 / kUartClockHz;
}

}  // namespace

// char_time_ is declared after dll_, dlm_ and lcr_, so their defaults are set when it is computed;
// moving it above them would read uninitialised members.
Uart::Uart(UartType type, std::unique_ptr<LineBackend> line)
    : type_(type), line_(std::move(line)), char_time_(CharTimeOf(dll_, dlm_, lcr_)) {
    const LineOutputs present = line_->PresentOutputs();
    mcr_ = static_cast<std::uint8_t>((present.dtr ? 0x01 : 0) | (present.rts ? 0x02 : 0));
    RefreshModemStatus();
    // The first refresh counts levels already present as changes; clearing the deltas keeps them
    // from raising a modem-status interrupt.
    msr_ &= 0xF0;
}

bool Uart::TimeoutPending() const {
    return FifoMode() && !rx_.Empty() && now_ >= rx_activity_ + 4 * CharTime();
}

// The tests run in priority order: line status, received data, time-out, transmitter empty, modem
// status. A lower cause shows only once those above it are cleared or disabled.
std::uint8_t Uart::Identity() const {
    if ((ier_ & 0x04) && (errors_ & kErrorBits)) return 0x06;
    if (ier_ & 0x01) {
        if (rx_.Size() >= (FifoMode() ? trigger_ : 1)) return 0x04;
        if (TimeoutPending()) return 0x0C;
    }
    if ((ier_ & 0x02) && thre_pending_) return 0x02;
    if ((ier_ & 0x08) && (msr_ & 0x0F)) return 0x00;
    return kNoInterrupt;
}

std::uint8_t Uart::LineStatus() const {
    std::uint8_t lsr = errors_;
    if (!rx_.Empty()) lsr |= 0x01;
    if (ThrEmpty()) lsr |= 0x20;
    // The transmitter is wholly empty only when the shift register is done too; a character held
    // for the line still counts as shifting.
    if (ThrEmpty() && !shifting_) lsr |= 0x40;
    if (FifoMode() && rx_.Any([](const RxChar& c) { return c.errors != 0; }))
        lsr |= 0x80;
    return lsr;
}

std::uint8_t Uart::Read(std::uint8_t offset) {
    bool dlab = (lcr_ & 0x80) != 0;
    switch (offset) {
        case 0: {
            if (dlab) return dll_;
            if (rx_.Empty()) return 0;
            std::uint8_t byte = rx_.Front().byte;
            rx_.PopFront();
            rx_activity_ = now_;
            // The next character's errors enter the line status only now that it is at the head.
            LoadHeadErrors();
            return byte;
        }
        case 1:
            return dlab ? dlm_ : ier_;
        case 2: {
            std::uint8_t id = Identity();
            // Reading clears the transmitter-empty cause only if it is the one reported; behind a
            // higher cause it stays pending.
            if (id == 0x02) thre_pending_ = false;
            if (type_ == UartType::k16550A && fifo_on_) return id | 0xC0;
            // This type reports its FIFO bit, but FifoMode stays false for it, so it keeps working
            // one character deep.
            if (type_ == UartType::k16550 && fifo_on_) return id | 0x80;
            return id;
        }
        case 3:
            return lcr_;
        case 4:
            return mcr_;
        case 5: {
            std::uint8_t lsr = LineStatus();
            // Reading the status also withdraws the line-status interrupt, which Identity takes
            // from errors_.
            errors_ = 0;
            return lsr;
        }
        case 6: {
            std::uint8_t msr = msr_;
            msr_ &= 0xF0;
            return msr;
        }
        default:
            return type_ == UartType::k8250B ? 0xFF : scratch_;
    }
}

void Uart::Write(std::uint8_t offset, std::uint8_t value) {
    bool dlab = (lcr_ & 0x80) != 0;
    switch (offset) {
        case 0:
            if (dlab) {
                dll_ = value;
                FormatChanged();
                return;
            }
            // A byte written to a full FIFO is dropped.
            if (tx_.Size() < Depth()) {
                tx_.PushBack(value);
            } else if (!FifoMode()) {
                tx_.Back() = value;  // an unread THR is overwritten
            }
            // Must precede StartShift, which sets the flag again when the byte moves straight into
            // an idle shift register.
            thre_pending_ = false;
            if (!shifting_) StartShift(now_);
            return;
        case 1:
            if (dlab) {
                dlm_ = value;
                FormatChanged();
                return;
            }
            // Turning the enable bit on while the holding register is empty raises the interrupt
            // at once; rewriting an enable already on does not.
            if ((value & 0x02) && !(ier_ & 0x02) && ThrEmpty()) thre_pending_ = true;
            ier_ = value & 0x0F;
            return;
        case 2:
            WriteFifoControl(value);
            return;
        case 3: {
            bool break_was = (lcr_ & 0x40) != 0;
            lcr_ = value;
            if (break_was != ((value & 0x40) != 0) && !LoopMode()) line_->SetBreak(!break_was, now_);
            FormatChanged();
            return;
        }
        case 4:
            mcr_ = value & 0x1F;
            // Loop mode may have changed with this write, so the line's outputs and the modem
            // inputs are both worked out again.
            LineOutputsChanged();
            RefreshModemStatus();
            return;
        case 7:
            scratch_ = value;
            return;
        default:
            return;  // LSR and MSR are read-only
    }
}

void Uart::WriteFifoControl(std::uint8_t value) {
    if (type_ == UartType::k8250B || type_ == UartType::k16450) return;
    bool on = (value & 0x01) != 0;
    if (type_ == UartType::k16550A) {
        // Switching modes changes Depth between 16 and 1, so both queues start empty.
        if (on != fifo_on_) {
            rx_.Clear();
            tx_.Clear();
        }
        if (on && (value & 0x02)) rx_.Clear();
        if (on && (value & 0x04)) tx_.Clear();
        static constexpr std::uint8_t kTriggers[] = {1, 4, 8, 14};
        // The top two bits choose the level: 0x81 selects index 2, a trigger of 8 characters.
        if (on) trigger_ = kTriggers[value >> 6];
        LoadHeadErrors();
    }
    fifo_on_ = on;
}

void Uart::LoadHeadErrors() {
    if (!rx_.Empty()) errors_ |= rx_.Front().errors;
}

void Uart::Receive(RxChar c, std::uint64_t time) {
    // Spaces receptions a character time apart even when the line has several waiting.
    rx_ready_ = time + CharTime();
    rx_activity_ = time;
    if (c.errors & kBreakSeen) c.byte = 0;
    if (rx_.Size() < Depth()) {
        rx_.PushBack(c);
        // Errors of a character queued behind others wait until LoadHeadErrors finds it at the
        // head.
        if (rx_.Size() == 1) LoadHeadErrors();
        return;
    }
    errors_ |= kOverrun;
    if (!FifoMode()) {  // the RBR is overwritten; in FIFO mode the new character is lost
        rx_.Back() = c;
        LoadHeadErrors();
    }
}

void Uart::StartShift(std::uint64_t time) {
    if (tx_.Empty()) return;
    tsr_ = tx_.Front();
    tx_.PopFront();
    shifting_ = true;
    shift_done_ = time + CharTime();
    // Set as the last queued byte leaves for the shift register, so a program can refill during
    // its shift without a gap.
    if (tx_.Empty()) thre_pending_ = true;
}

void Uart::CompleteShift() {
    std::uint64_t t = shift_done_;
    if (!LoopMode() && !line_->TakesMore()) {
        // shifting_ stays true, so no new byte overwrites tsr_ before Advance releases this one.
        tx_held_ = true;
        return;
    }
    shifting_ = false;
    if (LoopMode()) {
        Receive({tsr_, 0}, t);
    } else {
        line_->Transmit(tsr_, t);
    }
    // Starts from the moment the last shift ended, not from the end of the Advance call, so
    // consecutive characters keep exact spacing.
    StartShift(t);
}

void Uart::Advance(std::uint64_t now) {
    line_->Poll(now);
    if (tx_held_ && (LoopMode() || line_->TakesMore())) {
        tx_held_ = false;
        shift_done_ = std::max(shift_done_, now);  // it leaves once the line takes it, not before
    }
    for (;;) {
        // A held character has no event of its own; its past shift_done_ would otherwise be picked
        // forever.
        std::uint64_t tx_at = shifting_ && !tx_held_ ? shift_done_ : kNever;
        std::uint64_t rx_at = kNever;
        if (!LoopMode()) {
            // In loop mode this is skipped, and arrivals stay with the line until the mode ends.
            if (auto arrival = line_->NextArrival()) rx_at = std::max(*arrival, rx_ready_);
        }
        std::uint64_t t = std::min(tx_at, rx_at);
        if (t > now) break;
        now_ = t;
        if (t == tx_at) {
            CompleteShift();
        } else {
            Receive(line_->TakeArrival(), t);
        }
    }
    now_ = now;
    RefreshModemStatus();
}

std::uint64_t Uart::NextEvent() const {
    std::uint64_t next = shifting_ && !tx_held_ ? shift_done_ : kNever;
    if (!LoopMode()) {
        if (auto arrival = line_->NextArrival()) next = std::min(next, std::max(*arrival, rx_ready_));
    }
    // Once the time-out has passed it is left out, or NextEvent would keep returning a moment
    // already gone.
    if (FifoMode() && !rx_.Empty() && !TimeoutPending())
        next = std::min(next, rx_activity_ + 4 * CharTime());
    return std::min(next, line_->NextEvent());
}

void Uart::RefreshModemStatus() {
    LineInputs in;
    if (LoopMode()) {
        in = {(mcr_ & 0x02) != 0, (mcr_ & 0x01) != 0, (mcr_ & 0x04) != 0, (mcr_ & 0x08) != 0};
    } else {
        in = line_->Inputs();
    }
    std::uint8_t high = (in.cts ? 0x10 : 0) | (in.dsr ? 0x20 : 0) | (in.ri ? 0x40 : 0) | (in.dcd ? 0x80 : 0);
    std::uint8_t changed = high ^ (msr_ & 0xF0);
    if (changed == 0) return;
    // Deltas accumulate until the status register is read: CTS rising from 0x00 gives 0x11, and
    // falling again leaves 0x01.
    std::uint8_t deltas = msr_ & 0x0F;
    if (changed & 0x10) deltas |= 0x01;
    if (changed & 0x20) deltas |= 0x02;
    if ((changed & 0x40) && !in.ri) deltas |= 0x04;  // trailing edge of RI
    if (changed & 0x80) deltas |= 0x08;
    msr_ = high | deltas;
}

void Uart::LineOutputsChanged() {
    if (LoopMode()) {
        // The peer sees both outputs drop in loop mode, whatever the register holds.
        line_->SetOutputs(false, false, now_);
    } else {
        line_->SetOutputs((mcr_ & 0x01) != 0, (mcr_ & 0x02) != 0, now_);
    }
}

void Uart::FormatChanged() {
    char_time_ = CharTimeOf(dll_, dlm_, lcr_);
    unsigned divisor = dll_ | (dlm_ << 8);
    // Divisor 12 gives 9600, and divisor 0 is passed as speed 0. The divisor is written one byte
    // at a time, so the line may be told a passing speed between the two writes.
    line_->SetFormat(divisor ? 115200 / divisor : 0, lcr_ & 0x7F);
}

}  // namespace ormb::pc
