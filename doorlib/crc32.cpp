/*
 * Carries a running CRC-32 forward, over a block by a table built at compile time or over one byte
 * by eight shifts; both rest on ShiftBit and agree in their results.
 */
#include "doorlib/crc32.h"

#include <array>

namespace ormb::doorlib {
namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320;

constexpr std::uint32_t ShiftBit(std::uint32_t crc) {
    return crc & 1 ? crc >> 1 ^ kPolynomial : crc >> 1;
}

constexpr std::array<std::uint32_t, 256> MakeTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i;
        for (int bit = 0; bit < 8; ++bit) crc = ShiftBit(crc);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

}  // namespace

void UpdateCrc32(const void* buffer, std::size_t count, std::uint32_t& crc) {
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    // The low byte picks the entry that stands for eight ShiftBit steps at once.
    for (std::size_t i = 0; i < count; ++i) crc = kTable[(crc ^ bytes[i]) & 0xFF] ^ crc >> 8;
}

void UpdateCrc32Byte(std::uint8_t byte, std::uint32_t& crc) {
    for (int bit = 0; bit < 8; ++bit, byte >>= 1) crc = ShiftBit(crc ^ (byte & 1));
}

}  // namespace ormb::doorlib
