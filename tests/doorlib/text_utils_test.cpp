/*
 * Pins down the exact results of the helpers that format numbers into columns, parse them back,
 * reshape and search text, and pack integers into four-byte reals. The tests share no state, so
 * each can run alone and in any order. Where a test has a table, it loops over the rows with
 * non-fatal expectations that print the input, so one failing row does not hide the rows after it.
 * A new edge case is normally just a new row.
 */
#include "doorlib/text_utils.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

namespace ormb::doorlib {
namespace {

// The width is a minimum: 1234 in width 2 keeps all four digits. Zero filling goes in front of the
// finished text, sign included, so -7 in width 4 becomes "00-7" and not "-007".
TEST(NumberTexts, IntegersInColumns) {
    struct Case {
        std::int32_t value;
        int width;
        std::string plain, zero;
    };
    const std::vector<Case> cases = {
        {7, 3, "  7", "007"},    {7, 0, "7", "7"}, {1234, 2, "1234", "1234"},
        {-7, 4, "  -7", "00-7"}, {0, 1, "0", "0"}, {INT32_MIN, 0, "-2147483648", "-2147483648"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IntToStr(c.value, c.width), c.plain) << c.value;
        EXPECT_EQ(IntToStrZero(c.value, c.width), c.zero) << c.value;
    }
}

// Width is again a minimum, filled with zeros. Negative values print as their 32-bit two's
// complement pattern, so -1 gives eight F digits.
TEST(NumberTexts, Hexadecimal) {
    struct Case {
        std::int32_t value;
        int width;
        std::string text;
    };
    const std::vector<Case> cases = {
        {0, 0, "0"},         {0, 4, "0000"}, {0x2E8, 4, "02E8"}, {0xABCDEF, 2, "ABCDEF"},
        {-1, 0, "FFFFFFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(LongToHex(c.value, c.width), c.text) << c.value;
    EXPECT_EQ(HexDigit(0), '0');
    EXPECT_EQ(HexDigit(9), '9');
    EXPECT_EQ(HexDigit(10), 'A');
    EXPECT_EQ(HexDigit(15), 'F');
}

TEST(NumberTexts, HexParsing) {
    struct Case {
        std::string text;
        bool ok;
        std::int32_t value;
    };
    // Leading blanks are skipped and blank or empty text counts as a valid zero, but a trailing
    // blank, a "$" prefix or an embedded NUL is refused. "FFFFFFFF" fills all 32 bits and reads
    // back as -1.
    const std::vector<Case> cases = {
        {"2E8", true, 0x2E8}, {"  2e8", true, 0x2E8}, {"", true, 0},
        {"   ", true, 0},     {"FFFFFFFF", true, -1}, {"2E8 ", false, 0},
        {"G1", false, 0},     {"$2E8", false, 0},     {std::string("1\0", 2), false, 0},
    };
    for (const auto& c : cases) {
        // Starts at a value no row expects, so the refused rows prove that a failed parse stores 0
        // instead of leaving the variable alone.
        std::int32_t value = 12345;
        EXPECT_EQ(HexToLong(c.text, value), c.ok) << c.text;
        EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST(NumberTexts, DecimalParsing) {
    struct Case {
        std::string text;
        bool ok;
        std::int32_t value;
    };
    // Stricter than the hexadecimal parser: empty or blank text is not a number here. Values one
    // past either 32-bit limit are refused, not wrapped.
    const std::vector<Case> cases = {
        {"123", true, 123},
        {"  -45", true, -45},
        {"+9", true, 9},
        {"2147483647", true, INT32_MAX},
        {"-2147483648", true, INT32_MIN},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"99999999999999999999", false, 0},
        {"12 ", false, 0},
        {"1x", false, 0},
        {"", false, 0},
        {"  ", false, 0},
        {"-", false, 0},
        {"$10", false, 0},
        {"- 5", false, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsNumber(c.text), c.ok) << c.text;
        // StrToInt gives 0 for whatever IsNumber refuses, so a caller that must tell "0" from bad
        // text has to ask IsNumber as well.
        EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    }
}

TEST(NumberTexts, TimesAndThousands) {
    // 3725 is 1 x 3600 + 2 x 60 + 5. Below one hour the hours are left out and blanks keep the
    // text eight characters wide; from 100 hours on it grows to nine.
    EXPECT_EQ(SecsToHms(3725), "01:02:05");
    EXPECT_EQ(SecsToHms(125), "    2:05");
    EXPECT_EQ(SecsToHms(3599), "   59:59");
    EXPECT_EQ(SecsToHms(3600), "01:00:00");
    EXPECT_EQ(SecsToHms(0), "    0:00");
    EXPECT_EQ(SecsToHms(360000), "100:00:00");
    struct Case {
        std::string text, result;
    };
    const std::vector<Case> cases = {
        {"1234567", "1,234,567"}, {"123", "123"}, {"1234", "1,234"},
        {"123456", "123,456"},    {"", ""},       {"12", "12"},
    };
    for (const auto& c : cases) EXPECT_EQ(InsertThousands(c.text), c.result) << c.text;
}

TEST(TextRoutines, CaseAndPadding) {
    // Only the letters A to Z change case; bytes such as 0x84 and 0x8E pass through untouched.
    EXPECT_EQ(UpperStr("abc XYZ 1\x84"), "ABC XYZ 1\x84");
    EXPECT_EQ(LowerStr("ABC xyz 1\x8E"), "abc xyz 1\x8E");
    EXPECT_EQ(ProperName("jOHN"), "John");
    EXPECT_EQ(ProperName(""), "");
    EXPECT_EQ(Trim(" \t a b \t"), "a b");
    EXPECT_EQ(Trim(" \t "), "");
    EXPECT_EQ(PadRight("ab", 4), "ab  ");
    EXPECT_EQ(PadRight("abcdef", 4), "abcdef");
    // One byte longer than the length passed below, so the last 'x' shows that StrToFixed stays
    // within its five bytes and adds no terminator. Long text is cut and short text is filled with
    // blanks.
    char fixed[6];
    std::memset(fixed, 'x', sizeof fixed);
    StrToFixed("abcdefgh", fixed, 5);
    EXPECT_EQ(std::string(fixed, 6), "abcdex");
    StrToFixed("ab", fixed, 5);
    EXPECT_EQ(std::string(fixed, 6), "ab   x");
}

TEST(TextRoutines, ZeroTerminatedInPlace) {
    PascalBuffer text{};
    // Element 0 holds the length and the text starts at element 1. StrToAsciiz moves the text down
    // to element 0 and ends it with a NUL; AsciizToStr undoes that.
    text[0] = 3;
    std::memcpy(&text[1], "ABC", 3);
    StrToAsciiz(text);
    EXPECT_STREQ(text.data(), "ABC");
    AsciizToStr(text);
    EXPECT_EQ(text[0], 3);
    EXPECT_EQ(std::string(&text[1], 3), "ABC");

    // A full buffer without a terminator stops at 255 characters.
    text.fill('Z');
    AsciizToStr(text);
    EXPECT_EQ(static_cast<std::uint8_t>(text[0]), 255);
    // With length 255 the text moves to elements 0 to 254, which leaves element 255 for the
    // terminator.
    StrToAsciiz(text);
    EXPECT_EQ(text[255], '\0');
    EXPECT_EQ(std::string(text.data()), std::string(255, 'Z'));
}

TEST(TextRoutines, SearchingAndWords) {
    // Positions count from 1, which frees 0 to mean not found.
    EXPECT_EQ(CharPos('b', "abcb"), 2u);
    EXPECT_EQ(CharPos('z', "abc"), 0u);
    struct Case {
        std::string text;
        std::size_t n;
        std::string word;
    };
    // Words count from 1, and a run of blanks or tabs is a single separator. Number 0 or one past
    // the last word gives empty text.
    const std::vector<Case> cases = {
        {"one two\tthree", 1, "one"},
        {"  one  two ", 2, "two"},
        {"one\t\tthree", 2, "three"},
        {"one two", 3, ""},
        {"", 1, ""},
        {"one", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(WordOf(c.text, c.n), c.word) << c.text << " " << c.n;
    EXPECT_EQ(StripChars("A B*C.TXT"), "ABCTXT");
    EXPECT_EQ(StripChars("\"+,/;<=>?[\\]|x:-"), "x:-");
    EXPECT_TRUE(BeginsWithText("Hello world", "HELLO"));
    EXPECT_TRUE(BeginsWithText("abc", ""));
    EXPECT_FALSE(BeginsWithText("ab", "abc"));
    EXPECT_FALSE(BeginsWithText("abd", "abc"));
}

TEST(TextRoutines, ComparisonIgnoresLetterCase) {
    struct Case {
        std::string a, b;
        int order;
    };
    // Results are exactly -1, 0 or 1. The 0x80 row needs bytes compared as unsigned; as a signed
    // char it would sort before "z".
    const std::vector<Case> cases = {
        {"abc", "ABC", 0}, {"abc", "abd", -1}, {"b", "A", 1},
        {"ab", "abc", -1}, {"", "", 0},        {"\x80", "z", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(CompareText(c.a, c.b), c.order) << c.a << " " << c.b;
}

TEST(TextRoutines, Replacement) {
    struct Case {
        std::string text, search, replacement, result;
    };
    const std::vector<Case> cases = {
        {"Hello @NAME@, @name@!", "@NAME@", "Bob", "Hello Bob, Bob!"},
        {"aaa", "a", "aa", "aaaaaa"},  // the scan goes on after each replacement
        {"abcabc", "BC", "", "aa"},
        {"abc", "x", "y", "abc"},
        {"abc", "", "y", "abc"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReplaceText(c.text, c.search, c.replacement), c.result) << c.text;
    }
    EXPECT_EQ(Choose(true, "a", "b"), "a");
    EXPECT_EQ(Choose(false, "a", "b"), "b");
    EXPECT_EQ(YesNoChar(true), 'Y');
    EXPECT_EQ(YesNoChar(false), 'N');
    EXPECT_EQ(YesNoText(true), "Yes");
    // The trailing blank makes both answers three characters wide.
    EXPECT_EQ(YesNoText(false), "No ");
}

// The last byte is 0x80 plus the bit length of the magnitude, and the top mantissa bit is implied,
// its place taken by the sign. 1000 is 1111101000 in binary, ten bits, so the exponent is 0x8A;
// its leading bits 11111010 (0xFA) lose the top one and give 0x7A, while -1000 sets it again for
// 0xFA.
TEST(MbfReals, KnownValues) {
    using Real = std::array<std::uint8_t, 4>;
    struct Case {
        std::int32_t value;
        Real bytes;
    };
    const std::vector<Case> cases = {
        {0, {0x00, 0x00, 0x00, 0x00}},
        {1, {0x00, 0x00, 0x00, 0x81}},
        {2, {0x00, 0x00, 0x00, 0x82}},
        {3, {0x00, 0x00, 0x40, 0x82}},
        {1000, {0x00, 0x00, 0x7A, 0x8A}},
        {0xFFFFFF, {0xFF, 0xFF, 0x7F, 0x98}},
        {0x1000000, {0x00, 0x00, 0x00, 0x99}},
        {0x1000001, {0x00, 0x00, 0x00, 0x99}},  // the low bit shifted out is dropped
        {INT32_MAX, {0xFF, 0xFF, 0x7F, 0x9F}},
        {-1, {0x00, 0x00, 0x80, 0x81}},
        {-1000, {0x00, 0x00, 0xFA, 0x8A}},
        {INT32_MIN, {0x00, 0x00, 0x80, 0xA0}},
    };
    for (const auto& c : cases) EXPECT_EQ(LongToMbf(c.value), c.bytes) << c.value;
}

}  // namespace
}  // namespace ormb::doorlib
