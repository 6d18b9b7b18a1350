/*
 * Converts between numbers and text and supplies the small string operations the door code shares.
 * IsNumber and StrToInt both rest on ParseDecimal, so they agree on what a number is, and the
 * case-blind functions compare upper-case copies. Results come back as new strings, except where
 * StrToFixed, StrToAsciiz and AsciizToStr rewrite the caller's buffer.
 */
#include "doorlib/text_utils.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/runtime/text.h"

namespace ormb::doorlib {
namespace {

constexpr std::string_view kHexDigits = "0123456789ABCDEF";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Text already as wide as the field, or wider, comes back uncut, and a width of zero or less adds
// nothing.
std::string PadLeft(std::string text, int width, char fill) {
    if (width > 0 && text.size() < static_cast<std::size_t>(width)) {
        text.insert(0, static_cast<std::size_t>(width) - text.size(), fill);
    }
    return text;
}

// A decimal longint as the run-time's conversion reads it; false when it does not.
bool ParseDecimal(std::string_view text, std::int32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Empty text, blanks alone or a lone sign are not numbers.
    if (i == text.size()) return false;
    std::int64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        // Trailing blanks fail here too, so "12 " is not a number.
        if (text[i] < '0' || text[i] > '9') return false;
        magnitude = magnitude * 10 + (text[i] - '0');
        // One more than the largest longint is let through so that -2147483648 can be read; the
        // check after the loop refuses the same digits without a minus. Stopping here also keeps
        // the 64-bit sum from overflowing.
        if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) return false;
    }
    std::int64_t result = negative ? -magnitude : magnitude;
    if (result > std::numeric_limits<std::int32_t>::max()) return false;
    value = static_cast<std::int32_t>(result);
    return true;
}

}  // namespace

std::string IntToStr(std::int32_t value, int width) {
    return PadLeft(std::to_string(value), width, ' ');
}

std::string IntToStrZero(std::int32_t value, int width) {
    std::string text = IntToStr(value, width);
    // Padding made the text at least width characters long, so the index stays inside it. For 7 at
    // width 3, "  7" becomes "007".
    for (int i = 0; i < width && text[static_cast<std::size_t>(i)] == ' '; ++i) {
        text[static_cast<std::size_t>(i)] = '0';
    }
    return text;
}

std::string LongToHex(std::int32_t value, int width) {
    // Unsigned, so that the shifts bring in zeros and the loop ends: -1 gives FFFFFFFF. The loop
    // body runs at least once, so 0 gives "0".
    auto bits = static_cast<std::uint32_t>(value);
    std::string digits;
    do {
        digits.insert(digits.begin(), HexDigit(bits & 0xF));
        bits >>= 4;
    } while (bits != 0);
    return PadLeft(std::move(digits), width, '0');
}

char HexDigit(unsigned n) { return kHexDigits[n & 0xF]; }

bool HexToLong(std::string_view text, std::int32_t& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    std::uint32_t result = 0;
    for (; i < text.size(); ++i) {
        std::size_t digit = kHexDigits.find(rt::UpperChar(text[i]));
        if (digit == std::string_view::npos) {
            value = 0;
            return false;
        }
        // Beyond eight digits the highest ones are shifted out: 123456789 reads as 23456789. Text
        // without digits gives 0 and true.
        result = result << 4 | static_cast<std::uint32_t>(digit);
    }
    value = static_cast<std::int32_t>(result);
    return true;
}

bool IsNumber(std::string_view text) {
    std::int32_t value;
    return ParseDecimal(text, value);
}

std::int32_t StrToInt(std::string_view text) {
    std::int32_t value = 0;
    // 0 stands for both "0" and unreadable text, so a caller that must tell them apart asks
    // IsNumber first.
    return ParseDecimal(text, value) ? value : 0;
}

std::string SecsToHms(std::int32_t seconds) {
    std::string mm_ss = ":" + IntToStrZero(seconds % 60, 2);
    // 3725 seconds give "01:02:05". Below an hour, three blanks stand in for the hours, so 125
    // gives "    2:05", also eight characters.
    if (seconds >= 3600) {
        return IntToStrZero(seconds / 3600, 2) + ":" + IntToStrZero(seconds % 3600 / 60, 2) + mm_ss;
    }
    return "   " + IntToStr(seconds / 60, 2) + mm_ss;
}

std::string InsertThousands(std::string_view text) {
    std::string result(text);
    // Working from the right keeps the positions still to come valid: 1234567 becomes 1234,567 and
    // then 1,234,567.
    for (std::size_t at = result.size(); at > 3; at -= 3) result.insert(at - 3, 1, ',');
    return result;
}

std::string UpperStr(std::string_view text) { return rt::UpperCase(text); }

std::string LowerStr(std::string_view text) {
    std::string result(text);
    std::transform(result.begin(), result.end(), result.begin(), Lower);
    return result;
}

std::string ProperName(std::string_view text) {
    std::string result = LowerStr(text);
    // Only the first character of the whole text is raised: "OPEN FILES" becomes "Open files".
    if (!result.empty()) result[0] = rt::UpperChar(result[0]);
    return result;
}

std::string Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
    return std::string(text);
}

std::string PadRight(std::string_view text, std::size_t width) {
    std::string result(text);
    if (result.size() < width) result.append(width - result.size(), ' ');
    return result;
}

void StrToFixed(std::string_view text, char* array, std::size_t width) {
    // Longer text is cut to the width, shorter text is filled with blanks, and no terminator is
    // written.
    std::size_t n = std::min(text.size(), width);
    std::memcpy(array, text.data(), n);
    std::memset(array + n, ' ', width - n);
}

void StrToAsciiz(PascalBuffer& text) {
    // The length byte is read as unsigned, so lengths above 127 do not turn negative. The text
    // then moves down over it, which frees index n for the terminator.
    auto n = static_cast<std::uint8_t>(text[0]);
    std::memmove(text.data(), text.data() + 1, n);
    text[n] = '\0';
}

void AsciizToStr(PascalBuffer& text) {
    // One byte less than the buffer, as the text must move up to make room for the length.
    std::size_t n = strnlen(text.data(), text.size() - 1);
    std::memmove(text.data() + 1, text.data(), n);
    text[0] = static_cast<char>(n);
}

std::size_t CharPos(char c, std::string_view text) {
    std::size_t at = text.find(c);
    // Positions count from 1, which leaves 0 to mean not found.
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string WordOf(std::string_view text, std::size_t n) {
    std::size_t i = 0;
    for (std::size_t word = 1;; ++word) {
        while (i < text.size() && IsBlank(text[i])) ++i;
        // Reached when n is past the last word, and also for n = 0, as words count from 1.
        if (i == text.size()) return "";
        std::size_t end = i;
        while (end < text.size() && !IsBlank(text[end])) ++end;
        if (word == n) return std::string(text.substr(i, end - i));
        i = end;
    }
}

std::string StripChars(std::string_view text) {
    constexpr std::string_view kStripped = " \"*+,./;<=>?[\\]|";
    std::string result;
    for (char c : text) {
        if (kStripped.find(c) == std::string_view::npos) result.push_back(c);
    }
    return result;
}

bool BeginsWithText(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && CompareText(text.substr(0, prefix.size()), prefix) == 0;
}

int CompareText(std::string_view a, std::string_view b) {
    int order = UpperStr(a).compare(UpperStr(b));
    return (order > 0) - (order < 0);
}

std::string ReplaceText(std::string_view text, std::string_view search,
                        std::string_view replacement) {
    std::string result(text);
    // An empty search text would match at every position and the loop would not end.
    if (search.empty()) return result;
    const std::string needle = UpperStr(search);
    std::size_t at = 0;
    while ((at = UpperStr(result).find(needle, at)) != std::string::npos) {
        result.replace(at, search.size(), replacement);
        // Skips the inserted text, so replacing "a" with "aa" does not match its own output again.
        at += replacement.size();
    }
    return result;
}

std::string Choose(bool flag, std::string_view a, std::string_view b) {
    return std::string(flag ? a : b);
}

char YesNoChar(bool flag) { return flag ? 'Y' : 'N'; }

// The blank after "No" keeps both answers three characters wide.
std::string YesNoText(bool flag) { return flag ? "Yes" : "No "; }

std::array<std::uint8_t, 4> LongToMbf(std::int32_t value) {
    std::array<std::uint8_t, 4> real{};
    // Zero has no set bit, so the normalising loop below would not end for it.
    if (value == 0) return real;
    // The magnitude as unsigned, so that the most negative longint is representable.
    std::uint32_t mantissa =
        value < 0 ? 0u - static_cast<std::uint32_t>(value) : static_cast<std::uint32_t>(value);
    // 152 is the bias of 128 plus the 24 mantissa bits. For 1, the mantissa shifts left 23 times
    // to 0x800000 and the exponent falls to 129, giving the bytes 00 00 00 81.
    int exponent = 152;
    // Low bits shifted out here are lost, so 16777217 is stored as 16777216.
    for (; mantissa >= 0x1000000; mantissa >>= 1) ++exponent;
    for (; (mantissa & 0x800000) == 0; mantissa <<= 1) --exponent;
    real[0] = static_cast<std::uint8_t>(mantissa);
    real[1] = static_cast<std::uint8_t>(mantissa >> 8);
    // After normalising, the top mantissa bit is always 1, so it is left out and its place holds
    // the sign.
    real[2] = static_cast<std::uint8_t>((mantissa >> 16 & 0x7F) | (value < 0 ? 0x80 : 0));
    real[3] = static_cast<std::uint8_t>(exponent);
    return real;
}

}  // namespace ormb::doorlib
