/*
 * Derives the counter from the time since start_ instead of ticking it. Count and NextPeriod both
 * work from Clocks, so reads and interrupt times agree. Port reads and writes share one low/high
 * flip-flop, which a control word resets to low.
 */
#include "platform/pc/pit.h"

namespace ormb::pc {
namespace {

// 14,318,180 Hz / 12.
constexpr unsigned __int128 kClockNumerator = 14318180;
constexpr unsigned __int128 kClockDenominator = 12ull * 1000000000ull;

}  // namespace

std::uint64_t Pit::Clocks(std::uint64_t now) const {
    // The 128-bit product matters: 64 bits would overflow after about 21 minutes of nanoseconds.
    return static_cast<std::uint64_t>((now - start_) * kClockNumerator / kClockDenominator);
}

std::uint16_t Pit::Count(std::uint64_t now) const {
    std::uint64_t phase = Clocks(now) % reload_;
    if (mode_ == 3) {
        std::uint64_t half = reload_ / 2;
        // With reload 1000, phase 600 is 100 into the second half and reads 800.
        if (phase >= half) phase -= half;
        return static_cast<std::uint16_t>(reload_ - 2 * phase);
    }
    return static_cast<std::uint16_t>(reload_ - phase);
}

std::uint64_t Pit::NextPeriod(std::uint64_t now) const {
    unsigned __int128 clocks = static_cast<unsigned __int128>(Clocks(now) / reload_ + 1) * reload_;
    // Rounds up so that Clocks at the returned time has reached the new period; rounding down
    // could yield the same moment again.
    return start_ + static_cast<std::uint64_t>((clocks * kClockDenominator + kClockNumerator - 1) / kClockNumerator);
}

std::uint8_t Pit::Read(std::uint16_t port, std::uint64_t now) {
    if (port != 0x40) return 0xFF;
    std::uint16_t value = latched_ ? latch_ : Count(now);
    bool high = high_next_;
    high_next_ = !high_next_;
    if (high) latched_ = false;
    return high ? static_cast<std::uint8_t>(value >> 8) : static_cast<std::uint8_t>(value);
}

void Pit::Write(std::uint16_t port, std::uint8_t value, std::uint64_t now) {
    if (port == 0x43) {
        if ((value & 0xC0) != 0) return;  // only channel 0 is modelled
        if ((value & 0x30) == 0) {
            latch_ = Count(now);
            latched_ = true;
            high_next_ = false;
            return;
        }
        mode_ = (value >> 1) & 0x07;
        if (mode_ > 5) mode_ -= 4;  // modes 6 and 7 are 2 and 3
        high_next_ = false;
        return;
    }
    if (port != 0x40) return;
    if (!high_next_) {
        write_low_ = value;
        high_next_ = true;
        return;
    }
    high_next_ = false;
    std::uint32_t count = write_low_ | (value << 8);
    // The new count and phase take effect only with the high byte; the low byte alone changes
    // nothing that is running.
    reload_ = count == 0 ? 65536 : count;
    start_ = now;
}

}  // namespace ormb::pc
