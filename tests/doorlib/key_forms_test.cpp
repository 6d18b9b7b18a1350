/*
 * Checks the byte strings that serve as sort keys for numbers, names, file names and descending
 * texts. Each form must sort bytewise in the order of its values, so the tests pair exact bytes
 * with comparisons of neighbouring values. Names are packed as six-bit codes, four characters to
 * three bytes, and a key holds at most 30 bytes. Later tests use the simple forms as expected
 * values for the composed ones, so a fault in packing shows up in several places; look at the
 * known-bytes tables first.
 */
#include "doorlib/key_forms.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

namespace ormb::doorlib {
namespace {

// Builds the string byte by byte because many keys contain 00h, where a string made from a plain
// literal would end.
std::string Bytes(std::initializer_list<unsigned> values) {
    std::string s;
    for (unsigned v : values) s.push_back(static_cast<char>(v));
    return s;
}

std::string WithZeros(std::string head, std::size_t length) {
    head.resize(length, '\0');
    return head;
}

// 258 is 0102h and gives the bytes 01 02.
TEST(NumberKeys, WordKeysAreHighByteFirstAndRoundTrip) {
    struct Case {
        std::uint16_t value;
        std::string key;
    };
    const std::vector<Case> cases = {
        {0, Bytes({0x00, 0x00})},
        {258, Bytes({0x01, 0x02})},
        {0x00FF, Bytes({0x00, 0xFF})},
        {65535, Bytes({0xFF, 0xFF})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WordToKey(c.value), c.key) << c.value;
        EXPECT_EQ(KeyToWord(c.key), c.value) << c.value;
    }
}

// Flipping the sign bit puts negative numbers first in an unsigned byte comparison: -1 is
// FFFFFFFFh and becomes 7F FF FF FF, just below 0 as 80 00 00 00.
TEST(NumberKeys, LongKeysInvertTheSignBitAndRoundTrip) {
    struct Case {
        std::int32_t value;
        std::string key;
    };
    const std::vector<Case> cases = {
        {0, Bytes({0x80, 0x00, 0x00, 0x00})},         {-1, Bytes({0x7F, 0xFF, 0xFF, 0xFF})},
        {1, Bytes({0x80, 0x00, 0x00, 0x01})},         {0x01020304, Bytes({0x81, 0x02, 0x03, 0x04})},
        {INT32_MIN, Bytes({0x00, 0x00, 0x00, 0x00})}, {INT32_MAX, Bytes({0xFF, 0xFF, 0xFF, 0xFF})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LongToKey(c.value), c.key) << c.value;
        EXPECT_EQ(KeyToLong(c.key), c.value) << c.value;
    }
}

TEST(NumberKeys, ByteOrderFollowsNumericOrder) {
    const std::vector<std::int32_t> longs = {INT32_MIN, -70000, -256, -1,    0,
                                             1,         255,    256,  65536, INT32_MAX};
    for (std::size_t i = 1; i < longs.size(); ++i) {
        EXPECT_LT(LongToKey(longs[i - 1]), LongToKey(longs[i])) << longs[i - 1] << " " << longs[i];
    }
    // The pair 255 and 256 catches a swapped byte order: low byte first would give FF 00 and 00
    // 01, which sort the wrong way round.
    const std::vector<std::uint16_t> words = {0, 1, 255, 256, 258, 32767, 32768, 65535};
    for (std::size_t i = 1; i < words.size(); ++i) {
        EXPECT_LT(WordToKey(words[i - 1]), WordToKey(words[i])) << words[i - 1] << " " << words[i];
    }
}

TEST(NumberKeys, ShortKeysReadMissingBytesAsZero) {
    EXPECT_EQ(KeyToWord(Bytes({0x01})), 0x0100);
    EXPECT_EQ(KeyToWord(""), 0);
    // The missing bytes make this 80 01 00 00, and flipping the sign bit back leaves 00010000h. An
    // empty key reads as four zero bytes, which is the key of INT32_MIN.
    EXPECT_EQ(KeyToLong(Bytes({0x80, 0x01})), 0x00010000);
    EXPECT_EQ(KeyToLong(""), INT32_MIN);
    // Longer keys: only the leading bytes count.
    EXPECT_EQ(KeyToWord(Bytes({0x01, 0x02, 0x03})), 258);
    EXPECT_EQ(KeyToLong(LongToKey(-5) + "XYZ"), -5);
}

TEST(PackedNames, KnownBytes) {
    struct Case {
        std::size_t length;
        std::string text;
        std::string key;
    };
    // Codes are joined high bits first. S, M, I, T, H are 33h, 2Dh, 29h, 34h, 28h; their 30 bits
    // fill CE DA 74 and the top of A0, and the rest of the key is zero.
    const std::vector<Case> cases = {
        {19, "SMITH", WithZeros(Bytes({0xCE, 0xDA, 0x74, 0xA0}), 19)},
        {19, "", std::string(19, '\0')},
        {8, "          ", std::string(8, '\0')},
        {3, "!_", Bytes({0x07, 0xF0, 0x00})},  // codes 01h and 3Fh
        // Four characters fill three bytes exactly; the fifth is dropped.
        {3, "AAAAA", Bytes({0x86, 0x18, 0x61})},
        // A byte short of a whole group of four: the sixth character's top two bits are kept.
        {4, "AAAAAA", Bytes({0x86, 0x18, 0x61, 0x86})},
        {5, "AAAAAAA", Bytes({0x86, 0x18, 0x61, 0x86, 0x18})},
        {0, "SMITH", ""},
        // The edges of the two mapped ranges: blank 0, "!" 1, "_" 3Fh, "`" 0, "a" 21h, "z" 3Ah, "{" 0.
        {6, "\x20\x21\x5F\x60\x61\x7A\x7B", Bytes({0x00, 0x1F, 0xC0, 0x87, 0xA0, 0x00})},
        // A 26th character still puts its two high bits into byte 19.
        {19, std::string(25, 'A') + "Z",
         Bytes({0x86, 0x18, 0x61, 0x86, 0x18, 0x61, 0x86, 0x18, 0x61, 0x86, 0x18, 0x61, 0x86, 0x18,
                0x61, 0x86, 0x18, 0x61, 0x87})},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackNameKey(c.length, c.text), c.key) << c.length << " '" << c.text << "'";
    }
}

TEST(PackedNames, CaseBlanksAndUnmappedCharactersPackAlike) {
    struct Case {
        std::string a, b;
    };
    // Characters without a code count as blanks, and a blank is code 0, the same as the padding.
    // Trailing ones therefore leave no trace, while one inside a name still takes its place.
    const std::vector<Case> same = {
        {"smith", "SMITH"},      {"Smith   ", "SMITH"},  {"SMITH\x7F", "SMITH"},
        {"SMITH`{|}~", "SMITH"}, {"SMITH\xE9", "SMITH"}, {"AL\tX", "AL X"},
        {"a-z", "A-Z"},
    };
    for (const auto& c : same) EXPECT_EQ(PackNameKey(19, c.a), PackNameKey(19, c.b)) << c.a;
    // Guards against a packing that makes every name equal.
    EXPECT_NE(PackNameKey(19, "SMITH"), PackNameKey(19, "SMYTH"));
}

TEST(PackedNames, OrderIsPreservedAcrossSortedNames) {
    // Listed in code order. The blank is lowest, so "A B" comes before "AARON" and "SMITH JOHN"
    // before "SMITHE"; the bracket and underscore come after Z.
    const std::vector<std::string> names = {
        "",           "!BANG",  "1ST PLACE", "A",  "A B",
        "AARON",      "AB",     "ADAMS",     "B",  "SMITH",
        "SMITH JOHN", "SMITHE", "SMYTH",     "ZZ", "ZZZZZZZZZZZZZZZZZZZZZZZZZ",
        "[BRACKET]",  "_UNDER"};
    for (std::size_t i = 1; i < names.size(); ++i) {
        EXPECT_LT(NameKey(names[i - 1]), NameKey(names[i])) << names[i - 1] << " < " << names[i];
    }
}

TEST(PackedNames, UnpackGivesTheCodesBack) {
    struct Case {
        std::string key;
        std::string text;
    };
    // The text length follows from the key length, not from the name: 19 bytes are 152 bits, which
    // give 25 characters and two spare bits. Padding comes back as blanks, and lower case comes
    // back as upper case.
    const std::vector<Case> cases = {
        {NameKey("SMITH").str(), "SMITH" + std::string(20, ' ')},
        {NameKey("smith").str(), "SMITH" + std::string(20, ' ')},
        {PackNameKey(23, "*NODE").str(), "*NODE" + std::string(25, ' ')},
        {FileNameKey("readme.txt").str(), "README.TXT  "},
        {PackNameKey(3, "!_?").str(), "!_? "},
        {"", ""},
        {Bytes({0xFC}), "_"},  // the two bits left over make no character
    };
    for (const auto& c : cases) EXPECT_EQ(UnpackNameKey(c.key), c.text) << c.text;

    // Every character that has a code, 40 to a key (30 bytes).
    std::string every;
    for (int c = 0x21; c <= 0x5F; ++c) every.push_back(static_cast<char>(c));
    // The 63 characters need two keys, of 40 and 23. The second unpacks with trailing blanks, so
    // only the length of the part is compared.
    for (std::size_t from = 0; from < every.size(); from += 40) {
        const std::string part = every.substr(from, 40);
        EXPECT_EQ(UnpackNameKey(PackNameKey(kMaxKeyLength, part)).substr(0, part.size()), part);
    }
}

// Twelve characters of six bits fill nine bytes exactly, enough for eight, a dot and three. A
// thirteenth has no room.
TEST(PackedNames, FileNameKeysKeepTwelveCharacters) {
    EXPECT_EQ(FileNameKey("ABCDEFGH.TXTX"), FileNameKey("ABCDEFGH.TXT"));
    EXPECT_NE(FileNameKey("ABCDEFGH.TXT"), FileNameKey("ABCDEFGH.TX"));
    EXPECT_EQ(FileNameKey("X").size(), 9u);
}

TEST(PackedNames, NameKeysCutTheNameAtTwentyFiveCharacters) {
    const std::string name25(25, 'A');
    EXPECT_EQ(NameKey(name25 + "Z"), NameKey(name25));
    // Byte 19 holds the 25th character's six bits, 100001, and two spare bits. They are zero here
    // because the name is cut first; PackNameKey alone would put the top bits of Z there and give
    // 87h.
    EXPECT_EQ(static_cast<std::uint8_t>(NameKey(name25 + "Z")[18]), 0x84);
    EXPECT_NE(PackNameKey(19, name25 + "Z"), NameKey(name25 + "Z"));
    EXPECT_EQ(NameKey("SMITH").size(), 19u);
}

TEST(Keys, HoldAtMostTheEnginesLongestKey) {
    EXPECT_EQ(PackNameKey(40, "SMITH"), PackNameKey(kMaxKeyLength, "SMITH"));
    EXPECT_EQ(DescendingKey(40, "AB").size(), kMaxKeyLength);
    EXPECT_EQ(Key(std::string(31, 'X')), std::string(30, 'X'));
    // Two name keys need 38 bytes, so the second loses all but its first 11. Joining cuts
    // silently, which means the part that matters most must come first.
    const Key two = NameKey("ANN") + NameKey("BOB");
    EXPECT_EQ(two, NameKey("ANN").str() + NameKey("BOB").str().substr(0, 11));
    Key key = WordToKey(258);
    key += "";
    key += LongToKey(0);
    EXPECT_EQ(key, Bytes({0x01, 0x02, 0x80, 0x00, 0x00, 0x00}));
    EXPECT_TRUE(Key().empty());
}

TEST(Keys, PartsAddedInPlaceAreTheWholeFormsOneAfterAnother) {
    Key key;
    // The lengths add up as 19 + 2 + 8 = 29, which leaves the single byte used below.
    AddNameKey(key, "JOHN SMITH");
    AddWordKey(key, 258);
    const Key name_and_number = NameKey("JOHN SMITH") + WordToKey(258);
    EXPECT_EQ(key, name_and_number);
    AddPackedName(key, 8, "ANN");
    EXPECT_EQ(key, name_and_number + PackNameKey(8, "ANN"));
    // One byte of room is left: the word's high byte.
    AddWordKey(key, 258);
    EXPECT_EQ(key, name_and_number + PackNameKey(8, "ANN") + Bytes({0x01}));

    // The last name is cut to the 9 bytes of room left.
    Key names;
    AddPackedName(names, 2, "AB");
    AddLastNameFirstKey(names, "CHER");
    AddLastNameFirstKey(names, "MARY ANN LEE");
    EXPECT_EQ(names, PackNameKey(2, "AB") + LastNameFirstKey("CHER") + LastNameFirstKey("MARY ANN LEE"));
    EXPECT_EQ(names.size(), kMaxKeyLength);
    // At 2 + 9 + 4 = 15 bytes nothing is cut here, so each part must appear whole.
    Key file = WordToKey(7);
    AddFileNameKey(file, "ABC.ZIP");
    AddLongKey(file, -2);
    EXPECT_EQ(file, WordToKey(7) + FileNameKey("ABC.ZIP") + LongToKey(-2));
}

// Each byte is complemented, so 41h becomes BEh. The fill is FFh, the complement of a zero byte,
// and an empty text therefore sorts last.
TEST(DescendingKeys, ComplementAndFill) {
    EXPECT_EQ(DescendingKey(4, "AB"), Bytes({0xBE, 0xBD, 0xFF, 0xFF}));
    EXPECT_EQ(DescendingKey(2, ""), Bytes({0xFF, 0xFF}));
    EXPECT_EQ(DescendingKey(2, Bytes({0x00, 0xFF})), Bytes({0xFF, 0x00}));
    EXPECT_EQ(DescendingKey(2, "ABC"), Bytes({0xBE, 0xBD}));
    // Texts of the same length sort in reverse.
    EXPECT_LT(DescendingKey(3, "ZZZ"), DescendingKey(3, "AAA"));
    EXPECT_LT(DescendingKey(3, "AC"), DescendingKey(3, "AB"));
}

TEST(LastNameFirstForms, MoveTheLastWordToTheFront) {
    struct Case {
        std::string name, result;
    };
    // The split is at the last blank, even at either end of the name: "JOHN " has an empty last
    // word, which goes in front of the blank. A name without a blank stays as it is.
    const std::vector<Case> cases = {
        {"JOHN SMITH", "SMITH JOHN"},
        {"MARY ANN LEE", "LEE MARY ANN"},
        {"CHER", "CHER"},
        {"JOHN ", " JOHN"},
        {"", ""},
        {" JOHN", "JOHN "},
        // Cut to 25 first: the last blank is then the one before "BBB".
        {"AAAAAAAAAAAAAAAAAAAA BBBBBB CC", "BBBB AAAAAAAAAAAAAAAAAAAA"},
    };
    for (const auto& c : cases) EXPECT_EQ(LastNameFirst(c.name), c.result) << c.name;
}

TEST(LastNameFirstForms, KeysPackTheReorderedName) {
    EXPECT_EQ(LastNameFirstKey("JOHN SMITH"), NameKey("SMITH JOHN"));
    EXPECT_EQ(LastNameFirstKey("CHER"), NameKey("CHER"));
    // Words of every length against the packing in groups of four characters.
    const std::vector<std::string> names = {
        "JOHN ", " JOHN", "", "A B", "AB CDE", "ABC DEFG", "abcde fghijklm no",
        "AAAAAAAAAAAAAAAAAAAA BBBBBB CC", "X YYYYYYYYYYYYYYYYYYYYYYYYYYYY"};
    for (const std::string& name : names) {
        // The key built directly must match the one made in two steps. Words of different lengths
        // make the second part start at different bit positions within a byte.
        EXPECT_EQ(LastNameFirstKey(name), NameKey(LastNameFirst(name))) << name;
    }
    // Compares ADAMS ZACH with ZANE ADAM; by first name the order would be the opposite.
    EXPECT_LT(LastNameFirstKey("ZACH ADAMS"), LastNameFirstKey("ADAM ZANE"));
}

}  // namespace
}  // namespace ormb::doorlib
