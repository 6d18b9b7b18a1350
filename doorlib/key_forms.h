// Order-preserving key forms. The engine compares keys as strings of unsigned bytes, shorter
// first on a common prefix, so numbers become big-endian strings and names become packed 6-bit
// strings that ignore letter case. Every index file of the system is built from these bytes.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace ormb::doorlib {

// The engine's longest key; a key holds at most this many bytes.
constexpr std::size_t kMaxKeyLength = 30;

// A key's bytes, held in place so that building one allocates nothing. Bytes beyond
// kMaxKeyLength are cut, as the engine would cut them.
class Key {
public:
    Key() = default;
    explicit Key(std::string_view bytes) { *this += bytes; }

    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::string_view view() const { return {bytes_.data(), size_}; }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }  // NOLINT: keys go to the engine as they are
    char operator[](std::size_t i) const { return bytes_[i]; }

    // Adds `count` bytes of `fill` (fewer at the end of the room) for the caller to fill in.
    std::span<char> Extend(std::size_t count, char fill);
    Key& operator+=(std::string_view bytes);
    friend Key operator+(Key key, std::string_view bytes) { return key += bytes; }

    friend bool operator==(const Key& a, std::string_view b) { return a.view() == b; }
    friend std::strong_ordering operator<=>(const Key& a, std::string_view b) {
        return a.view() <=> b;
    }

private:
    std::array<char, kMaxKeyLength> bytes_{};  // zero past size_: a key only grows
    std::uint8_t size_ = 0;
};

// WordKey: 2 bytes, high byte first.
Key WordToKey(std::uint16_t value);
// Adds the WordKey to the bytes of `key`, so that a key of several parts is built in one place.
void AddWordKey(Key& key, std::uint16_t value);
// From the first two bytes of the key; a missing byte reads as 0.
std::uint16_t KeyToWord(std::string_view key);

// LongKey: 4 bytes of (value xor 80000000h), high byte first, so signed order is byte order.
Key LongToKey(std::int32_t value);
void AddLongKey(Key& key, std::int32_t value);
// From the first four bytes of the key; a missing byte reads as 0.
std::int32_t KeyToLong(std::string_view key);

// PackedName: 6-bit codes ("!".."_" as c - 20h, "a".."z" folded to upper case, anything else 0),
// most significant bit first, in exactly `length` bytes (zero-filled or cut).
Key PackNameKey(std::size_t length, std::string_view text);
void AddPackedName(Key& key, std::size_t length, std::string_view text);
// The codes of a packed key back as characters; code 0 gives a blank. A key of n bytes gives
// 8n div 6 characters.
std::string UnpackNameKey(std::string_view key);

// Every byte complemented, filled with FFh to `length` bytes; a longer text is cut.
Key DescendingKey(std::size_t length, std::string_view text);

// The name cut to 25 characters, packed into 19 bytes.
Key NameKey(std::string_view name);
void AddNameKey(Key& key, std::string_view name);
// The name cut to 25 characters with its last word moved to the front: "MARY ANN LEE" gives
// "LEE MARY ANN"; a name without a blank is unchanged.
std::string LastNameFirst(std::string_view name);
// The NameKey of LastNameFirst(name).
Key LastNameFirstKey(std::string_view name);
void AddLastNameFirstKey(Key& key, std::string_view name);
// A file name packed into 9 bytes (12 characters).
Key FileNameKey(std::string_view name);
void AddFileNameKey(Key& key, std::string_view name);

}  // namespace ormb::doorlib
