// Order-preserving key forms. The engine compares keys as strings of unsigned bytes, shorter
// first on a common prefix, so numbers become big-endian strings and names become packed 6-bit
// strings that ignore letter case. Every index file of the system is built from these bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ormb::doorlib {

// The engine's longest key; key builders hand their results on cut to this.
constexpr std::size_t kMaxKeyLength = 30;

// WordKey: 2 bytes, high byte first.
std::string WordToKey(std::uint16_t value);
// From the first two bytes of the key; a missing byte reads as 0.
std::uint16_t KeyToWord(std::string_view key);

// LongKey: 4 bytes of (value xor 80000000h), high byte first, so signed order is byte order.
std::string LongToKey(std::int32_t value);
// From the first four bytes of the key; a missing byte reads as 0.
std::int32_t KeyToLong(std::string_view key);

// PackedName: 6-bit codes ("!".."_" as c - 20h, "a".."z" folded to upper case, anything else 0),
// most significant bit first, in exactly `length` bytes (zero-filled or cut).
std::string PackNameKey(std::size_t length, std::string_view text);
// The codes of a packed key back as characters; code 0 gives a blank. A key of n bytes gives
// 8n div 6 characters.
std::string UnpackNameKey(std::string_view key);

// Every byte complemented, filled with FFh to `length` bytes; a longer text is cut.
std::string DescendingKey(std::size_t length, std::string_view text);

// The name cut to 25 characters, packed into 19 bytes.
std::string NameKey(std::string_view name);
// The name cut to 25 characters with its last word moved to the front: "MARY ANN LEE" gives
// "LEE MARY ANN"; a name without a blank is unchanged.
std::string LastNameFirst(std::string_view name);
std::string LastNameFirstKey(std::string_view name);
// A file name packed into 9 bytes (12 characters).
std::string FileNameKey(std::string_view name);

}  // namespace ormb::doorlib
