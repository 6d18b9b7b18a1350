// Register offsets of an 8250-family UART from its base address.
#pragma once

#include <cstdint>

namespace ormb::serial::reg {

constexpr std::uint16_t kData = 0;     // THR / RBR; divisor low with DLAB
constexpr std::uint16_t kIer = 1;      // divisor high with DLAB
constexpr std::uint16_t kIir = 2;      // FCR when written
constexpr std::uint16_t kLcr = 3;
constexpr std::uint16_t kMcr = 4;
constexpr std::uint16_t kLsr = 5;
constexpr std::uint16_t kMsr = 6;
constexpr std::uint16_t kScratch = 7;

constexpr std::uint8_t kDlab = 0x80;
constexpr std::uint8_t kMcrLoopBack = 0x10;  // the UART's output wired back to its input
constexpr std::uint8_t kIirFifoBits = 0xC0;
// The driver's interrupt-enable values: received data, line and modem status; plus THRE.
constexpr std::uint8_t kActiveIer = 0x0D;
constexpr std::uint8_t kTransmitIer = 0x0F;
constexpr std::uint8_t kLsrDataReady = 0x01;
constexpr std::uint8_t kLsrThrEmpty = 0x20;
constexpr std::uint8_t kLsrTransmitterEmpty = 0x40;

constexpr std::uint16_t kMasterPic = 0x20;
constexpr std::uint16_t kMasterMask = 0x21;
constexpr std::uint16_t kSlavePic = 0xA0;
constexpr std::uint16_t kSlaveMask = 0xA1;
constexpr std::uint8_t kEndOfInterrupt = 0x20;
constexpr std::uint8_t kCascadeBit = 0x04;

}  // namespace ormb::serial::reg
