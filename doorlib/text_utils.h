// Text and number formatting and parsing shared by the door programs, and the longint to
// 4-byte MBF real conversion.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ormb::doorlib {

// Decimal, right-aligned in at least `width` columns with blanks.
std::string IntToStr(std::int32_t value, int width = 0);
// The same with the blanks of the first `width` positions turned into "0".
std::string IntToStrZero(std::int32_t value, int width);
// Upper-case hex digits of the value as an unsigned double word, "0"-padded to `width`.
std::string LongToHex(std::int32_t value, int width = 0);
char HexDigit(unsigned n);  // the low four bits
// Leading blanks skipped, then hex digits of either case only (an empty rest gives 0).
// Anything else gives 0 and false.
bool HexToLong(std::string_view text, std::int32_t& value);
// A decimal longint: optional leading blanks, an optional sign, digits, nothing after.
bool IsNumber(std::string_view text);
std::int32_t StrToInt(std::string_view text);  // 0 when the text is not a number

// "hh:mm:ss" from an hour on, else "   mm:ss" with the minutes blank-padded.
std::string SecsToHms(std::int32_t seconds);
// "," before every group of three characters counted from the right, never at the front.
std::string InsertThousands(std::string_view text);

std::string UpperStr(std::string_view text);
std::string LowerStr(std::string_view text);
std::string ProperName(std::string_view text);  // lower case with the first character upper
std::string Trim(std::string_view text);        // blanks and tabs at both ends
std::string PadRight(std::string_view text, std::size_t width);
// At most `width` characters of the text, the rest of the array filled with blanks.
void StrToFixed(std::string_view text, char* array, std::size_t width);

// In place between a length-prefixed string (length byte first) and a zero-terminated one.
using PascalBuffer = std::array<char, 256>;
void StrToAsciiz(PascalBuffer& text);
void AsciizToStr(PascalBuffer& text);

// 1-based position of the first `c`, 0 when absent.
std::size_t CharPos(char c, std::string_view text);
// The n-th word (from 1), words separated by blanks or tabs; empty when there are fewer.
std::string WordOf(std::string_view text, std::size_t n);
// Without blanks, double quotes and the characters not allowed in file names.
std::string StripChars(std::string_view text);
bool BeginsWithText(std::string_view text, std::string_view prefix);  // letter case ignored
int CompareText(std::string_view a, std::string_view b);              // -1, 0, 1 in upper case
// Every occurrence of `search` (letter case ignored) replaced, left to right, the scan going on
// after each inserted replacement.
std::string ReplaceText(std::string_view text, std::string_view search,
                        std::string_view replacement);
std::string Choose(bool flag, std::string_view a, std::string_view b);
char YesNoChar(bool flag);         // "Y" / "N"
std::string YesNoText(bool flag);  // "Yes" / "No "

// The 4-byte Microsoft binary format real of the value: mantissa low byte first, the exponent
// (bias 128) in the last byte.
std::array<std::uint8_t, 4> LongToMbf(std::int32_t value);

}  // namespace ormb::doorlib
