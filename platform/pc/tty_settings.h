// A serial device's settings through the kernel's termios2, which takes any speed in bits per
// second (14400 and 28800 included), not only the standard ones.
#pragma once

#include <array>
#include <cstdint>

namespace ormb::pc {

class TtySettings {
public:
    bool Read(int fd);
    bool Write(int fd) const;
    // Raw bytes both ways, the receiver on, modem-status lines left to the program.
    void MakeRaw();
    // Speed and the UART's line-control bits: data bits, stop bits, parity.
    void SetFormat(std::uint32_t bps, std::uint8_t lcr);
    std::uint32_t Speed() const;
    bool operator==(const TtySettings&) const = default;

private:
    alignas(8) std::array<unsigned char, 44> bytes_{};  // a struct termios2
};

}  // namespace ormb::pc
