// The door's additions to the serial port object: timed output of a character and of a string
// (everything the door sends to the caller goes through them), the port's option bits and abort
// function, and the block checks of the file-transfer protocols.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "serial/com_port.h"

namespace ormb::door {

// The option bits that belong to the driver; callers can neither set nor clear them.
constexpr std::uint16_t DriverOptionBits = serial::OptionSlaveIrq;

// Puts the character, waiting up to `ticks` for room; a time-out (2923) or an abort (2926) is
// reported through the port's error report.
void PutCharTimeout(std::uint8_t character, std::uint16_t ticks, serial::ComPort& port);
// Puts the string, waiting up to `ticks` for room for all of it. With OptionNoRoomCheck what
// fits is written anyway and the failed wait is reported afterwards.
void PutStringTimeout(std::string_view text, std::uint16_t ticks, serial::ComPort& port);

// Waits until the port's output room is at least `room`, giving up after `ticks` or when the
// port's abort function answers; the status then is 0, 2923 or 2926 (nothing is reported).
void AwaitRoom(serial::ComPort& port, std::size_t room, std::uint16_t ticks);

void SetPortOptions(std::uint16_t bits, serial::ComPort& port);
void ClearPortOptions(std::uint16_t bits, serial::ComPort& port);
void SetAbortFunction(serial::AbortFunc function, serial::ComPort& port);

namespace detail {
constexpr std::array<std::uint16_t, 256> MakeCrc16Table() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1;
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}
}  // namespace detail

// CRC-16 with polynomial 1021h, most significant bit first.
inline constexpr std::array<std::uint16_t, 256> Crc16Table = detail::MakeCrc16Table();

// Sum + byte, modulo 65536.
std::uint16_t UpdateChecksum(std::uint8_t byte, std::uint16_t sum);
// The byte enters at the low end: a block's CRC is taken over its data and two zero bytes.
std::uint16_t UpdateCrc16(std::uint8_t byte, std::uint16_t crc);
// The reflected CRC of polynomial 1021h (8408h).
std::uint16_t UpdateCrcKermit(std::uint8_t byte, std::uint16_t crc);

}  // namespace ormb::door
