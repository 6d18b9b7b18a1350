#include "doorlib/key_forms.h"

#include <array>

namespace ormb::doorlib {
namespace {

constexpr std::size_t kNameChars = 25;
constexpr std::size_t kNameKeyBytes = 19;
constexpr std::size_t kFileNameKeyBytes = 9;

// Big-endian bytes of an unsigned value, `width` of them.
std::string BigEndian(std::uint32_t value, std::size_t width) {
    std::string key(width, '\0');
    for (std::size_t i = width; i-- > 0; value >>= 8) key[i] = static_cast<char>(value & 0xFF);
    return key;
}

std::uint32_t FromBigEndian(std::string_view key, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        std::uint8_t byte = i < key.size() ? static_cast<std::uint8_t>(key[i]) : 0;
        value = (value << 8) | byte;
    }
    return value;
}

// The 6-bit code of every character.
constexpr std::array<std::uint8_t, 256> kNameCodes = [] {
    std::array<std::uint8_t, 256> codes{};
    for (unsigned u = 0x21; u <= 0x5F; ++u) codes[u] = static_cast<std::uint8_t>(u - 0x20);
    for (unsigned u = 'a'; u <= 'z'; ++u) codes[u] = static_cast<std::uint8_t>(u - 0x40);
    return codes;
}();

std::string_view CutName(std::string_view name) { return name.substr(0, kNameChars); }

}  // namespace

std::string WordToKey(std::uint16_t value) { return BigEndian(value, 2); }

std::uint16_t KeyToWord(std::string_view key) {
    return static_cast<std::uint16_t>(FromBigEndian(key, 2));
}

std::string LongToKey(std::int32_t value) {
    return BigEndian(static_cast<std::uint32_t>(value) ^ 0x80000000u, 4);
}

std::int32_t KeyToLong(std::string_view key) {
    return static_cast<std::int32_t>(FromBigEndian(key, 4) ^ 0x80000000u);
}

std::string PackNameKey(std::size_t length, std::string_view text) {
    std::string key(length, '\0');
    std::uint32_t bits = 0;  // the codes not yet stored, in the low `held` bits
    int held = 0;
    std::size_t out = 0;
    for (char c : text) {
        if (out == length) break;
        bits = bits << 6 | kNameCodes[static_cast<std::uint8_t>(c)];
        // Six bits more than the fewer than eight held make at most one whole byte.
        held += 6;
        if (held >= 8) {
            held -= 8;
            key[out++] = static_cast<char>(bits >> held);
        }
    }
    if (held > 0 && out < length) key[out] = static_cast<char>(bits << (8 - held));
    return key;
}

std::string UnpackNameKey(std::string_view key) {
    std::size_t codes = key.size() * 8 / 6;
    std::string text;
    text.reserve(codes);
    for (std::size_t i = 0; i < codes; ++i) {
        unsigned code = 0;
        for (std::size_t bit = i * 6; bit < i * 6 + 6; ++bit) {
            code = code << 1 | (static_cast<std::uint8_t>(key[bit / 8]) >> (7 - bit % 8) & 1);
        }
        text.push_back(code == 0 ? ' ' : static_cast<char>(code + 0x20));
    }
    return text;
}

std::string DescendingKey(std::size_t length, std::string_view text) {
    std::string key(length, '\xFF');
    for (std::size_t i = 0; i < length && i < text.size(); ++i)
        key[i] = static_cast<char>(~text[i]);
    return key;
}

std::string NameKey(std::string_view name) { return PackNameKey(kNameKeyBytes, CutName(name)); }

std::string LastNameFirst(std::string_view name) {
    name = CutName(name);
    std::size_t blank = name.rfind(' ');
    if (blank == std::string_view::npos) return std::string(name);
    std::string result(name.substr(blank + 1));
    result += ' ';
    result += name.substr(0, blank);
    return result;
}

std::string LastNameFirstKey(std::string_view name) {
    return PackNameKey(kNameKeyBytes, LastNameFirst(name));
}

std::string FileNameKey(std::string_view name) { return PackNameKey(kFileNameKeyBytes, name); }

}  // namespace ormb::doorlib
