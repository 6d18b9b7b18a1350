/*
 * Turns numbers and texts into index keys whose bytes, compared as unsigned values from the left,
 * sort like the values themselves. Numbers are stored high byte first, and texts as 6-bit codes,
 * four characters in three bytes. The builders append through Key::Extend, which cuts at the
 * maximum key length, so a compound key is made by adding its parts in order of weight. KeyToWord,
 * KeyToLong and UnpackNameKey go the other way.
 */
#include "doorlib/key_forms.h"

#include <algorithm>
#include <cstring>

namespace ormb::doorlib {
namespace {

// 25 characters of 6 bits are 150 bits, which need 19 bytes; the 9 bytes of a file name key hold
// exactly 12 characters.
constexpr std::size_t kNameChars = 25;
constexpr std::size_t kNameKeyBytes = 19;
constexpr std::size_t kFileNameKeyBytes = 9;

// Adds the big-endian bytes of an unsigned value, `width` of them (the first of them where the
// room ends).
void AddBigEndian(Key& key, std::uint32_t value, std::size_t width) {
    std::span<char> bytes = key.Extend(width, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The shift counts from the full width, not from the room left: the word 0x012C with one
        // byte of room stores 0x01.
        bytes[i] = static_cast<char>(value >> (8 * (width - 1 - i)) & 0xFF);
    }
}

std::uint32_t FromBigEndian(std::string_view key, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
        // A key that is too short reads as if zeros followed it: the single byte 0x01 read as a
        // word gives 0x0100.
        std::uint8_t byte = i < key.size() ? static_cast<std::uint8_t>(key[i]) : 0;
        value = (value << 8) | byte;
    }
    return value;
}

// The 6-bit code of every character.
constexpr std::array<std::uint8_t, 256> kNameCodes = [] {
    // Lower case gets the codes of upper case ('a' and 'A' are both 0x21), so keys ignore case.
    // Blanks, control characters and everything not set below stay 0, the same as the padding.
    std::array<std::uint8_t, 256> codes{};
    for (unsigned u = 0x21; u <= 0x5F; ++u) codes[u] = static_cast<std::uint8_t>(u - 0x20);
    for (unsigned u = 'a'; u <= 'z'; ++u) codes[u] = static_cast<std::uint8_t>(u - 0x40);
    return codes;
}();

// Packs the codes of texts added one after another into zero-filled bytes: the first 8n bits
// of the codes, whatever does not fit is cut.
class NamePacker {
public:
    explicit NamePacker(std::span<char> out) : out_(out) {}

    // Continues at the bit where the previous call stopped, so a text added in pieces packs
    // exactly like the joined text.
    void Add(std::string_view text) {
        // Locals: the stores of key bytes could otherwise change the members.
        char* out = out_.data();
        const std::size_t size = out_.size();
        std::size_t next = next_;
        std::uint32_t bits = bits_;
        int held = held_;
        const auto* c = reinterpret_cast<const std::uint8_t*>(text.data());
        const auto* end = c + text.size();
        // Four codes make three whole bytes.
        for (; end - c >= 4 && next + 3 <= size; c += 4) {
            // The bits held over are at most 6 here, so with 24 new ones they fit in 32, and their
            // number is unchanged afterwards. From an empty start "ABCD" has the codes 0x21 to
            // 0x24 and gives the bytes 86 28 E4.
            bits = bits << 24 | std::uint32_t{kNameCodes[c[0]]} << 18 |
                   std::uint32_t{kNameCodes[c[1]]} << 12 | std::uint32_t{kNameCodes[c[2]]} << 6 |
                   kNameCodes[c[3]];
            out[next++] = static_cast<char>(bits >> (held + 16));
            out[next++] = static_cast<char>(bits >> (held + 8));
            out[next++] = static_cast<char>(bits >> held);
        }
        for (; c != end && next < size; ++c) {
            bits = bits << 6 | kNameCodes[*c];
            // Six bits more than the fewer than eight held make at most one whole byte.
            held += 6;
            if (held >= 8) {
                held -= 8;
                out[next++] = static_cast<char>(bits >> held);
            }
        }
        next_ = next;
        bits_ = bits;
        held_ = held;
    }

    // Stores the bits short of a whole byte.
    void Finish() {
        // The rest moves to the top of its byte with zeros below it: a lone "A", code 100001, is
        // stored as 10000100. Without this call the last characters of a text could be lost.
        if (held_ > 0 && next_ < out_.size()) out_[next_] = static_cast<char>(bits_ << (8 - held_));
    }

private:
    std::span<char> out_;
    std::size_t next_ = 0;
    std::uint32_t bits_ = 0;  // the codes not yet stored, in the low `held_` bits
    int held_ = 0;
};

std::string_view CutName(std::string_view name) { return name.substr(0, kNameChars); }

}  // namespace

std::span<char> Key::Extend(std::size_t count, char fill) {
    // Keeps size_ within kMaxKeyLength, so the subtraction cannot wrap. The span returned may be
    // shorter than asked for, and callers must go by its size; it points into this key's own
    // bytes.
    count = std::min(count, kMaxKeyLength - size_);
    std::span<char> added(bytes_.data() + size_, count);
    // The bytes past the end are zero already.
    if (fill != '\0') std::fill(added.begin(), added.end(), fill);
    size_ = static_cast<std::uint8_t>(size_ + count);
    return added;
}

Key& Key::operator+=(std::string_view bytes) {
    std::span<char> added = Extend(bytes.size(), '\0');
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    if (!added.empty()) std::memcpy(added.data(), bytes.data(), added.size());
    return *this;
}

Key WordToKey(std::uint16_t value) {
    Key key;
    AddWordKey(key, value);
    return key;
}

void AddWordKey(Key& key, std::uint16_t value) { AddBigEndian(key, value, 2); }

std::uint16_t KeyToWord(std::string_view key) {
    return static_cast<std::uint16_t>(FromBigEndian(key, 2));
}

Key LongToKey(std::int32_t value) {
    Key key;
    AddLongKey(key, value);
    return key;
}

void AddLongKey(Key& key, std::int32_t value) {
    // Flipping the sign bit puts negative values before positive ones: -1 becomes 7F FF FF FF and
    // 0 becomes 80 00 00 00.
    AddBigEndian(key, static_cast<std::uint32_t>(value) ^ 0x80000000u, 4);
}

std::int32_t KeyToLong(std::string_view key) {
    return static_cast<std::int32_t>(FromBigEndian(key, 4) ^ 0x80000000u);
}

void AddPackedName(Key& key, std::size_t length, std::string_view text) {
    NamePacker packer(key.Extend(length, '\0'));
    packer.Add(text);
    packer.Finish();
}

Key PackNameKey(std::size_t length, std::string_view text) {
    Key key;
    AddPackedName(key, length, text);
    return key;
}

std::string UnpackNameKey(std::string_view key) {
    // Counts whole codes only: 19 bytes give 25 characters and the 2 bits left over are ignored.
    // Padding comes back as trailing blanks, and letters as upper case.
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

Key DescendingKey(std::size_t length, std::string_view text) {
    Key key;
    // Complemented bytes sort in reverse. The fill is the complement of zero, so a short text
    // comes after the longer ones that begin with it: "AB" in 3 bytes is BE BD FF.
    std::span<char> bytes = key.Extend(length, '\xFF');
    for (std::size_t i = 0; i < bytes.size() && i < text.size(); ++i)
        bytes[i] = static_cast<char>(~text[i]);
    return key;
}

Key NameKey(std::string_view name) { return PackNameKey(kNameKeyBytes, CutName(name)); }

void AddNameKey(Key& key, std::string_view name) { AddPackedName(key, kNameKeyBytes, CutName(name)); }

std::string LastNameFirst(std::string_view name) {
    // Cut before the search, so the last word is the last one within the first 25 characters. "ONE
    // TWO THREE" gives "THREE ONE TWO"; the length never changes.
    name = CutName(name);
    std::size_t blank = name.rfind(' ');
    if (blank == std::string_view::npos) return std::string(name);
    std::string result(name.substr(blank + 1));
    result += ' ';
    result += name.substr(0, blank);
    return result;
}

Key LastNameFirstKey(std::string_view name) {
    Key key;
    AddLastNameFirstKey(key, name);
    return key;
}

// Packs the pieces in the order LastNameFirst joins them, straight into the key and without a
// temporary string. The two must split names alike, or the key would no longer match the packed
// text.
void AddLastNameFirstKey(Key& key, std::string_view name) {
    name = CutName(name);
    const std::size_t blank = name.rfind(' ');
    NamePacker packer(key.Extend(kNameKeyBytes, '\0'));
    if (blank == std::string_view::npos) {
        packer.Add(name);
    } else {
        packer.Add(name.substr(blank + 1));
        packer.Add(" ");
        packer.Add(name.substr(0, blank));
    }
    packer.Finish();
}

Key FileNameKey(std::string_view name) { return PackNameKey(kFileNameKeyBytes, name); }

void AddFileNameKey(Key& key, std::string_view name) {
    AddPackedName(key, kFileNameKeyBytes, name);
}

}  // namespace ormb::doorlib
