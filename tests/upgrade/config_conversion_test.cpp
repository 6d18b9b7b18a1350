/*
 * Checks how a configuration record of the new release is filled from the records of four older
 * families. Each test writes values at byte offsets of an old record, runs the conversion through
 * Converted and reads the result back at byte offsets of the new record, so both layouts are
 * pinned down by position and not by member names. The tables list the families in the same order,
 * and several tests use the family's enum value as the index into them. What the conversion does
 * not set keeps the value from UpgradeDefaultConfig, and that is what such fields are compared
 * with.
 */
#include "upgrade/config_conversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/upgrade/conversion_fixture.h"
#include "tests/upgrade/legacy_record.h"

namespace ormb::upgrade {
namespace {

using testing::ByteAt;
using testing::BytesOf;
using testing::LegacyRec;
using testing::LongAt;
using testing::StrAt;
using testing::ToOld;
using testing::WordAt;

// Marks a field that a family's record does not supply; negative, so it cannot be mistaken for an
// offset.
constexpr int kNone = -1;
constexpr ConfigFamily kFamilies[] = {ConfigFamily::k100, ConfigFamily::k103, ConfigFamily::k112,
                                      ConfigFamily::k2x};
// Record sizes in bytes, in the order of kFamilies. Tests that index by the enum value depend on
// k100 to k2x being 0 to 3.
constexpr std::size_t kSizes[] = {3928, 4442, 5325, 11769};

// Fills on top of the defaults, so a field the conversion leaves alone shows its default in the
// returned bytes.
std::string Converted(const LegacyRec& rec, ConfigFamily family) {
    config::ConfigRecord c = UpgradeDefaultConfig();
    FillConfigFromOld(c, ToOld(rec), family);
    return BytesOf(c);
}

class ConfigFillTest : public testing::ConversionFixture {};

enum class Kind { kStr, kByte, kWord };
// One field of the new record and the place each family keeps it in the old one; `from` is indexed
// like kFamilies.
struct CopiedField {
    std::size_t at;  // in MAKEORMB.DAT
    Kind kind;
    std::size_t room;  // of a string
    int from[4];       // v1.00, v1.03, v1.12, v2.x
};

// For example, the first row says that the string at 6 comes from offset 35 in the three release 1
// families and from 17 in v2.x. The row number also makes the test value, so moving a row changes
// the values but not the meaning of the test.
const CopiedField kCopied[] = {
    {6, Kind::kStr, 15, {35, 35, 35, 17}},
    {22, Kind::kStr, 15, {51, 51, 51, 33}},
    {38, Kind::kStr, 25, {67, 67, 109, 91}},
    {64, Kind::kStr, 30, {120, 120, 317, 144}},
    {379, Kind::kByte, 0, {3860, 4068, 5149, 1090}},
    {381, Kind::kByte, 0, {kNone, kNone, kNone, 4208}},
    {793, Kind::kByte, 0, {kNone, kNone, kNone, 11624}},
    {796, Kind::kByte, 0, {3870, 4084, 5165, 11649}},
    {799, Kind::kWord, 0, {kNone, kNone, kNone, 11631}},
    {805, Kind::kWord, 0, {3868, 4082, 5163, 11647}},
    {811, Kind::kStr, 40, {kNone, kNone, kNone, 11727}},
    {852, Kind::kStr, 40, {kNone, kNone, kNone, 11748}},
    {5059, Kind::kByte, 0, {3855, 4063, 5144, 11626}},
    {5060, Kind::kByte, 0, {kNone, kNone, kNone, 11625}},
    {5061, Kind::kByte, 0, {3861, 4069, 5150, 11630}},
    {5064, Kind::kWord, 0, {kNone, kNone, kNone, 11635}},
    {5066, Kind::kWord, 0, {kNone, 4074, 5155, 11641}},
    {5070, Kind::kWord, 0, {kNone, kNone, 5193, 11671}},
    {5074, Kind::kWord, 0, {kNone, 4072, 5153, 11639}},
    {5100, Kind::kStr, 10, {24, 24, 24, 6}},
    {5111, Kind::kStr, 20, {kNone, kNone, 88, 70}},
    {5132, Kind::kStr, 20, {kNone, kNone, 67, 49}},
    {5194, Kind::kStr, 40, {151, 334, 531, 298}},
};

TEST_F(ConfigFillTest, CopiesTheFieldsOfEachFamily) {
    const std::string defaults = BytesOf(UpgradeDefaultConfig());
    for (std::size_t f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        // All fields of a family are set in one record and converted together, so a field that
        // overwrites its neighbour is caught too.
        LegacyRec old(kSizes[f]);
        for (std::size_t i = 0; i < std::size(kCopied); ++i) {
            const CopiedField& field = kCopied[i];
            if (field.from[f] == kNone) continue;
            const auto at = static_cast<std::size_t>(field.from[f]);
            // Each row gets a value of its own, so reading from another field's offset shows. Row
            // 0 writes "F0", row 4 the byte 5 and row 8 the word 1000 + 56 = 1056. Bytes start
            // from i + 1 and are never zero; words are above 255, so both of their bytes have to
            // be copied.
            if (field.kind == Kind::kStr) old.str(at, 8, "F" + std::to_string(i));
            if (field.kind == Kind::kByte) old.u8(at, static_cast<std::uint8_t>(i + 1));
            if (field.kind == Kind::kWord) old.u16(at, static_cast<std::uint16_t>(1000 + 7 * i));
        }
        const std::string got = Converted(old, kFamilies[f]);
        for (std::size_t i = 0; i < std::size(kCopied); ++i) {
            const CopiedField& field = kCopied[i];
            SCOPED_TRACE(field.at);
            // A field the family does not have is checked as well: it has to keep the default and
            // not pick up some other byte of the old record.
            const bool copied = field.from[f] != kNone;
            switch (field.kind) {
                case Kind::kStr:
                    EXPECT_EQ(StrAt(got, field.at),
                              copied ? "F" + std::to_string(i) : StrAt(defaults, field.at));
                    break;
                case Kind::kByte:
                    EXPECT_EQ(ByteAt(got, field.at), copied ? i + 1 : ByteAt(defaults, field.at));
                    break;
                case Kind::kWord:
                    EXPECT_EQ(WordAt(got, field.at),
                              copied ? 1000 + 7 * i : WordAt(defaults, field.at));
                    break;
            }
        }
    }
}

TEST_F(ConfigFillTest, FixedFieldsOfEveryConverter) {
    for (std::size_t f = 0; f < 4; ++f) {
        SCOPED_TRACE(f);
        LegacyRec old(kSizes[f]);
        const int level_at[] = {3866, 4080, 5161, 11645};
        // The one value written into the old record. What is expected below, apart from what
        // follows from this word, has to be supplied by the conversion.
        old.u16(static_cast<std::size_t>(level_at[f]), 25);
        const std::string got = Converted(old, kFamilies[f]);
        EXPECT_EQ(StrAt(got, 0), "3.00 ");
        EXPECT_EQ(StrAt(got, 95), "C:\\NEW\\DATA\\");
        EXPECT_EQ(StrAt(got, 163), "C:\\NEW\\DATA\\");
        EXPECT_EQ(StrAt(got, 231), "C:\\NEW\\");
        EXPECT_EQ(StrAt(got, 299), "C:\\NEW\\ATTACH\\");
        EXPECT_EQ(StrAt(got, 367), "QX25");
        EXPECT_EQ(ByteAt(got, 382), 1);
        EXPECT_EQ(WordAt(got, 803), 26);
        EXPECT_EQ(LongAt(got, 893), -1);
        // The whole range from 897 to 1018 has to be zero; the first byte that is not ends the
        // test and names its offset.
        for (std::size_t b = 897; b < 1019; ++b) ASSERT_EQ(ByteAt(got, b), 0) << b;
        EXPECT_EQ(WordAt(got, 1027), 5);
        EXPECT_EQ(LongAt(got, 1029), 64800);
        EXPECT_EQ(StrAt(got, 5033), "ZIP");
        EXPECT_EQ(ByteAt(got, 5055), 0);
        EXPECT_EQ(ByteAt(got, 5056), 1);
        EXPECT_EQ(ByteAt(got, 5057), 1);
        // From here on offsets are written relative to 5058, where a block of modem settings
        // starts, so 5058 + 10 is the word at 5068.
        EXPECT_EQ(ByteAt(got, 5058 + 5), 4);
        EXPECT_EQ(WordAt(got, 5058 + 10), 2500);
        EXPECT_EQ(WordAt(got, 5058 + 14), 1000);
        EXPECT_EQ(StrAt(got, 5058 + 20), "RING");
        EXPECT_EQ(StrAt(got, 5058 + 31), "ATA");
        EXPECT_EQ(StrAt(got, 5058 + 95), "MNP|ARQ|LAP");
        const char* results[] = {"CONNECT", "1200",  "2400",  "4800", "9600",
                                 "14400",   "19200", "38400", "57600"};
        // Nine strings in slots of 16 bytes, starting at 5058 + 177 = 5235; the last is at 5235 +
        // 128 = 5363.
        for (std::size_t k = 0; k < 9; ++k) EXPECT_EQ(StrAt(got, 5058 + 177 + 16 * k), results[k]);
        // Release 1 records have no such bytes: fixed values.
        if (kFamilies[f] != ConfigFamily::k2x) {
            EXPECT_EQ(ByteAt(got, 378), 2);
            EXPECT_EQ(ByteAt(got, 380), 0);
            EXPECT_EQ(ByteAt(got, 794), 1);
            EXPECT_EQ(ByteAt(got, 795), 5);
        }
    }
}

TEST_F(ConfigFillTest, UpgradeDefaultMenus) {
    const std::string got = BytesOf(UpgradeDefaultConfig());
    // Item i of menu m: its text at 1033 + 1000 m + 36 (i - 1), its letter at
    // 1958 + 1000 m + i - 1.
    struct Item {
        int menu, item;
        const char* text;
        char letter;
    };
    const Item items[] = {
        {1, 1, "[Q]....Quit to the main menu", 'Q'},  {1, 4, "[S]............Scan messages", 'S'},
        {1, 11, "[N].................DOS hook", 'N'}, {2, 6, "[N]......New files since [N]", 'N'},
        {2, 7, "[T]..............Text search", 'T'},  {2, 8, "[S]....Stats on up/downloads", 'S'},
        {3, 1, "[Q]....Quit to the main menu", 'Q'}};
    for (const Item& i : items) {
        SCOPED_TRACE(i.text);
        // Menu 2, item 6 as an example: the block starts at 1033 + 2000 = 3033, the text at 3033 +
        // 5 * 36 = 3213 and the letter at 3033 + 925 + 5 = 3963. Items count from 1, hence the - 1
        // in both places.
        const std::size_t block = 1033 + 1000 * static_cast<std::size_t>(i.menu);
        EXPECT_EQ(StrAt(got, block + 36 * static_cast<std::size_t>(i.item - 1)), i.text);
        EXPECT_EQ(
            static_cast<char>(ByteAt(got, block + 925 + static_cast<std::size_t>(i.item - 1))),
            i.letter);
    }
    // The default option flags: bits 2, 3, 9 and 17 are set. OptionFlagsFollowTheOldBytes builds
    // on the same number.
    EXPECT_EQ(static_cast<std::uint32_t>(LongAt(got, 807)), 0x0002020Cu);
}

TEST_F(ConfigFillTest, SpeedWords) {
    struct Case {
        ConfigFamily family;
        std::uint16_t speed;
        int code;
    };
    // The codes run from 2 for 300 to 10 for 57600. A speed the family's conversion does not
    // accept gives 4, the code of 2400: so it is for 110 in v2.x, for 38400 in v1.12 and for 57600
    // in v1.03, although v2.x accepts the last two.
    const Case cases[] = {
        {ConfigFamily::k2x, 300, 2},    {ConfigFamily::k2x, 1200, 3},
        {ConfigFamily::k2x, 2400, 4},   {ConfigFamily::k2x, 4800, 5},
        {ConfigFamily::k2x, 9600, 6},   {ConfigFamily::k2x, 14400, 7},
        {ConfigFamily::k2x, 19200, 8},  {ConfigFamily::k2x, 38400, 9},
        {ConfigFamily::k2x, 57600, 10}, {ConfigFamily::k2x, 110, 4},
        {ConfigFamily::k112, 38400, 4}, {ConfigFamily::k112, 19200, 8},
        {ConfigFamily::k103, 57600, 4}, {ConfigFamily::k100, 300, 2},
        {ConfigFamily::k100, 9600, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        const auto f = static_cast<std::size_t>(c.family);
        // Where each family keeps its speed word, indexed by the enum value.
        const std::size_t at[] = {3864, 4078, 5159, 11643};
        LegacyRec old(kSizes[f]);
        old.u16(at[f], c.speed);
        EXPECT_EQ(ByteAt(Converted(old, c.family), 5058), c.code);
    }
}

TEST_F(ConfigFillTest, SwitchesAndMappedBytes) {
    struct Case {
        const char* name;
        ConfigFamily family;
        std::size_t old_at;
        std::uint8_t old_value;
        std::size_t new_at;
        std::uint8_t mask;  // 0: the whole byte
        std::uint8_t expected;
    };
    // The same new byte can be reached in different ways. At 5076 and 5077 the v2.x value is
    // copied as it is, while release 1 bytes are turned round: 0 becomes 1, and the 1, 2 and 5
    // tried here become 0. The network byte keeps 0 and 1, and 7 becomes 2.
    const Case cases[] = {
        {"network 0", ConfigFamily::k2x, 4207, 0, 380, 0, 0},
        {"network 1", ConfigFamily::k2x, 4207, 1, 380, 0, 1},
        {"network 7", ConfigFamily::k2x, 4207, 7, 380, 0, 2},
        {"video", ConfigFamily::k2x, 1089, 1, 378, 0, 1},
        {"node id", ConfigFamily::k2x, 11627, 3, 794, 0, 3},
        {"passwords", ConfigFamily::k2x, 11629, 9, 795, 0, 9},
        {"v2.x ring method", ConfigFamily::k2x, 1087, 2, 5076, 0, 2},
        {"v2.x speed detection", ConfigFamily::k2x, 1088, 3, 5077, 0, 3},
        {"ring detect", ConfigFamily::k112, 5203, 1, 5076, 0, 0},
        {"auto answer", ConfigFamily::k112, 5203, 0, 5076, 0, 1},
        {"v1.03 ring", ConfigFamily::k103, 4124, 2, 5076, 0, 0},
        {"v1.00 speed detection", ConfigFamily::k100, 3911, 0, 5077, 0, 1},
        {"v1.12 speed detection", ConfigFamily::k112, 5204, 5, 5077, 0, 0},
        {"lock DTE", ConfigFamily::k2x, 11692, 1, 5062, 0x01, 0x01},
        {"CTS/RTS", ConfigFamily::k112, 5264, 1, 5062, 0x02, 0x02},
        {"no CTS/RTS", ConfigFamily::k112, 5264, 0, 5062, 0x02, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegacyRec old(kSizes[static_cast<std::size_t>(c.family)]);
        old.u8(c.old_at, c.old_value);
        const std::uint8_t got = ByteAt(Converted(old, c.family), c.new_at);
        // The byte at 5062 holds several switches, so a mask picks out the one under test; a mask
        // of 0 cannot select anything and therefore means the whole byte.
        EXPECT_EQ(c.mask == 0 ? got : got & c.mask, c.expected);
    }
}

TEST_F(ConfigFillTest, OptionFlagsFollowTheOldBytes) {
    struct Family {
        ConfigFamily family;
        std::vector<std::pair<int, std::size_t>> bits;  // bit, old byte
    };
    // Bits that are missing from a family's list have no old byte there and must keep their
    // default. In v2.x bits 5 and 18 both follow the byte at 11693.
    const Family families[] = {
        {ConfigFamily::k2x,
         {{0, 11706},
          {1, 11685},
          {2, 11689},
          {3, 11690},
          {4, 11691},
          {5, 11693},
          {6, 11694},
          {7, 11695},
          {8, 11699},
          {9, 11700},
          {11, 11702},
          {12, 11703},
          {13, 11707},
          {18, 11693},
          {20, 11688}}},
        {ConfigFamily::k112, {{1, 5210}, {2, 5215}, {3, 5216}, {4, 5220}, {20, 5214}}},
        {ConfigFamily::k103, {{1, 4131}, {2, 4136}, {3, 4137}, {4, 4141}, {20, 4135}}},
        {ConfigFamily::k100, {{1, 3917}, {2, 3922}, {3, 3923}, {4, 3927}, {20, 3921}}},
    };
    for (const Family& f : families) {
        SCOPED_TRACE(static_cast<int>(f.family));
        std::uint32_t listed = 0;
        LegacyRec on(kSizes[static_cast<std::size_t>(f.family)]);
        // Turns on every listed byte and collects the matching bits, so the expected value comes
        // from the same table as the input.
        for (const auto& [bit, at] : f.bits) {
            listed |= 1u << bit;
            on.u8(at, 1);
        }
        const LegacyRec off(kSizes[static_cast<std::size_t>(f.family)]);
        // With the old bytes on, the listed bits join the defaults.
        EXPECT_EQ(static_cast<std::uint32_t>(LongAt(Converted(on, f.family), 807)),
                  0x0002020Cu | listed);
        // With the old bytes off, the listed bits are cleared even where the default has them set.
        // For v2.x bits 2, 3 and 9 go and 0x00020000 remains; for v1.12 bit 9 is not listed, so
        // 0x00020200 remains.
        EXPECT_EQ(static_cast<std::uint32_t>(LongAt(Converted(off, f.family), 807)),
                  0x0002020Cu & ~listed);
    }
}

TEST_F(ConfigFillTest, ProtocolTableOfRelease2) {
    LegacyRec old(11769);
    // The entry keeps its inner layout and moves down by 10794 bytes: 11177 goes to 383, 11187 to
    // 393 and 11577 to 783. Strings and the last byte are copied, but the letters are translated
    // by their place: Z becomes '*' and A stays, while K becomes ',' in the third place and '3' in
    // the tenth.
    old.u8(11177, 'Z').u8(11178, 'A').u8(11179, 'K').u8(11186, 'K');
    old.str(11187, 12, "UPBATCH").str(11317, 12, "DNBATCH").str(11447, 12, "PROTO").u8(11577, 1);
    const std::string got = Converted(old, ConfigFamily::k2x);
    // Cut out as raw characters, since these three bytes are single codes without a length byte in
    // front.
    EXPECT_EQ(got.substr(383, 3), "*A,");
    EXPECT_EQ(static_cast<char>(ByteAt(got, 392)), '3');
    EXPECT_EQ(StrAt(got, 393), "UPBATCH");
    EXPECT_EQ(StrAt(got, 523), "DNBATCH");
    EXPECT_EQ(StrAt(got, 653), "PROTO");
    EXPECT_EQ(ByteAt(got, 783), 1);
}

TEST_F(ConfigFillTest, CountsHeldToWhatTheFilesHold) {
    struct Case {
        const char* name;
        ConfigFamily family;
        std::size_t at;
        std::uint16_t value;
        std::size_t new_at;
        std::uint16_t expected;
    };
    // A count that is zero or too large falls back to 26: conferences 0 and 1001, file areas 40.
    // In v1.03 the word at 3890 is not the conference count, so the 10 written there has no
    // effect. For file areas the low byte alone counts: 0x0105 is 261 as a word but gives 5.
    const Case cases[] = {
        {"v1.00 conferences", ConfigFamily::k100, 3890, 10, 803, 10},
        {"v1.00 no conferences", ConfigFamily::k100, 3890, 0, 803, 26},
        {"v1.00 too many conferences", ConfigFamily::k100, 3890, 1001, 803, 26},
        {"v1.03 conference word unread", ConfigFamily::k103, 3890, 10, 803, 26},
        {"file areas", ConfigFamily::k2x, 11665, 12, 801, 12},
        {"file areas beyond the table", ConfigFamily::k112, 5187, 40, 801, 26},
        {"file areas by the low byte", ConfigFamily::k100, 3892, 0x0105, 801, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LegacyRec old(kSizes[static_cast<std::size_t>(c.family)]);
        old.u16(c.at, c.value);
        EXPECT_EQ(WordAt(Converted(old, c.family), c.new_at), c.expected);
    }
}

TEST_F(ConfigFillTest, StringsEndWithTheOldRecord) {
    // A time format whose length byte runs past the record's end.
    LegacyRec old(11769);
    // The length byte claims 40 characters, but only 11769 - 11749 = 20 bytes follow it in the
    // record. The copy has to stop at the record's end and give 20 characters, not read on past
    // it.
    old.u8(11748, 40);
    for (std::size_t i = 11749; i < 11769; ++i) old.u8(i, 'T');
    EXPECT_EQ(StrAt(Converted(old, ConfigFamily::k2x), 852), std::string(20, 'T'));
}

}  // namespace
}  // namespace ormb::upgrade
