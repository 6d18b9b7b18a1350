// Channel 0 of the 8253/8254 timer: 1,193,181.667 input clocks a second, a 16-bit count reloaded
// from the programmed value (0 = 65536), mode 3 (square wave, counting down by 2 twice a period)
// as the BIOS leaves it or mode 2 (rate generator, counting down by 1). Its output is IRQ 0.
#pragma once

#include <cstdint>

namespace ormb::pc {

class Pit {
public:
    // Ports 40h (channel 0 data) and 43h (control); `now` in nanoseconds.
    std::uint8_t Read(std::uint16_t port, std::uint64_t now);
    void Write(std::uint16_t port, std::uint8_t value, std::uint64_t now);

    // The end of the period running at `now`: a pulse on IRQ 0.
    std::uint64_t NextPeriod(std::uint64_t now) const;
    std::uint8_t Mode() const { return mode_; }

private:
    std::uint64_t Clocks(std::uint64_t now) const;
    std::uint16_t Count(std::uint64_t now) const;

    std::uint8_t mode_ = 3;
    std::uint32_t reload_ = 65536;
    std::uint64_t start_ = 0;
    std::uint16_t latch_ = 0;
    bool latched_ = false;
    bool high_next_ = false;  // low/high byte flip-flop
    std::uint8_t write_low_ = 0;
};

}  // namespace ormb::pc
