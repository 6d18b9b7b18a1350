/*
 * Converts between code page 437 bytes, Unicode characters and UTF-8 through two fixed glyph
 * tables. On the way out each byte is looked up and its character encoded; on the way in each
 * sequence is measured, checked, decoded and then searched for in the tables. Incoming text
 * converts whole or not at all. The two directions are not exact inverses: 00h goes out as a
 * blank, which comes back as 20h.
 */
#include "platform/video/cp437.h"

#include <algorithm>
#include <array>

namespace ormb::video {
namespace {

// The glyphs of 00h-1Fh, then 7Fh-FFh; 20h-7Eh are ASCII.
constexpr std::array<char32_t, 32> kLow = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};

// Entry i is the glyph of character 7Fh + i, so the order is the mapping: 2588h stands at index
// 5Ch and belongs to DBh.
constexpr std::array<char32_t, 129> kHigh = {
    0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

}  // namespace

// Only the leading bits are looked at. C0h and C1h still count as 2 and F5h to F7h as 4, so a
// caller must check the decoded value too.
std::size_t Utf8SequenceLength(std::uint8_t lead) {
    if (lead < 0x80) return 1;
    if (lead >> 5 == 0x06) return 2;
    if (lead >> 4 == 0x0E) return 3;
    return lead >> 3 == 0x1E ? 4 : 0;
}

// The shifted mask drops the length bits of the lead byte: 1Fh, 0Fh or 07h for two, three or four
// bytes. E2 96 88 gives 2, then 96h, then 2588h. The sequence must not be empty.
char32_t Utf8CodePoint(std::string_view sequence) {
    const auto lead = static_cast<std::uint8_t>(sequence[0]);
    char32_t cp = sequence.size() == 1 ? lead : lead & (0x7F >> sequence.size());
    for (const char next : sequence.substr(1)) cp = cp << 6 | (static_cast<std::uint8_t>(next) & 0x3F);
    return cp;
}

char32_t Cp437ToUnicode(std::uint8_t ch) {
    if (ch < 0x20) return kLow[ch];
    if (ch < 0x7F) return ch;
    return kHigh[ch - 0x7F];
}

std::optional<std::uint8_t> UnicodeToCp437(char32_t cp) {
    if (cp < 0x7F) return static_cast<std::uint8_t>(cp);
    for (std::size_t i = 0; i < kHigh.size(); ++i) {
        if (kHigh[i] == cp) return static_cast<std::uint8_t>(0x7F + i);
    }
    // Starts at 1 because entry 0 is the blank, which has already been returned as 20h.
    for (std::size_t i = 1; i < kLow.size(); ++i) {
        if (kLow[i] == cp) return static_cast<std::uint8_t>(i);
    }
    return std::nullopt;
}

// Each continuation byte carries six bits, the highest first: E9h becomes C3 A9.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string Cp437ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) AppendUtf8(out, Cp437ToUnicode(static_cast<std::uint8_t>(c)));
    return out;
}

std::optional<std::string> Utf8ToCp437(std::string_view text) {
    // The smallest character of each length, which rules out overlong forms.
    constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        const std::size_t length = Utf8SequenceLength(lead);
        // Checked before substr, which would quietly shorten a sequence cut off at the end of the
        // text, and the decoder takes its mask from that length.
        if (length == 0 || i + length > text.size()) return std::nullopt;
        const std::string_view sequence = text.substr(i, length);
        const auto continues = [](char next) { return (static_cast<std::uint8_t>(next) & 0xC0) == 0x80; };
        if (!std::all_of(sequence.begin() + 1, sequence.end(), continues)) return std::nullopt;
        const char32_t cp = Utf8CodePoint(sequence);
        // C1 81 decodes to 41h, below the 80h that two bytes must reach, so it is refused rather
        // than read as "A".
        const std::optional<std::uint8_t> ch = cp < kLeast[length] ? std::nullopt : UnicodeToCp437(cp);
        if (!ch) return std::nullopt;
        out += static_cast<char>(*ch);
        i += length;
    }
    return out;
}

}  // namespace ormb::video
