// CRC-32 of the reflected polynomial EDB88320h; the initial value and the final inversion are
// the caller's.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ormb::doorlib {

void UpdateCrc32(const void* buffer, std::size_t count, std::uint32_t& crc);  // by table
void UpdateCrc32Byte(std::uint8_t byte, std::uint32_t& crc);                  // bit by bit

}  // namespace ormb::doorlib
