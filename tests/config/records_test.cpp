/*
 * Checks the configuration records byte by byte: an image of the record's full size is filled with
 * the expected fields at their offsets and compared with the raw bytes of a record, so a moved or
 * resized field shows as a difference. Further cases cover the packing of flags and sets, the
 * character filter, and the names and numbers of door entries. The tests share no state and can
 * run in any order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "config/records/bit_set.h"
#include "config/records/conf_desc_record.h"
#include "config/records/config_record.h"
#include "config/records/door_state.h"
#include "config/records/file_area_record.h"
#include "config/records/idle_program_record.h"
#include "config/records/mdm_record.h"
#include "config/records/sec_level_record.h"
#include "tests/config/expected_records.h"

namespace ormb::config {
namespace {

using namespace expected;

TEST(ModemRecord, DefaultBytesAtTheirOffsets) {
    // The base offset is 0 because the record stands alone here; inside the configuration record
    // the same 321 bytes start at 5058.
    Image want(321);
    ExpectModemDefaults(want, 0);
    ExpectBytes(BytesOf(DefaultMdmRecord()), want.bytes());
}

TEST(ConfigRecordDefaults, EveryFieldAtItsOffset) {
    ExpectBytes(BytesOf(DefaultConfigRecord('D')), DefaultConfigImage('D').bytes());
}

TEST(ConfigRecordDefaults, MenuDescriptionsReadAsShipped) {
    const ConfigRecord c = DefaultConfigRecord('C');
    EXPECT_EQ(c.menus[kMainMenu].description[0].str(), "[M].............Message menu");
    EXPECT_EQ(c.menus[kMainMenu].description[21].str(), "[T]..Talk with other node(s)");
    EXPECT_EQ(c.menus[kSysopMenu].description[14].str(), "[2]................File menu");
    EXPECT_TRUE(c.menus[kFileMenu].description[20].empty());
}

TEST(OptionFlags, PackingSkipsBit15AndDropsUnusedBits) {
    struct Case {
        OptionFlags stored;
        std::vector<std::size_t> set_elements;
        OptionFlags repacked;
    };
    // Elements 0-14 are bits 0-14 and elements 15-26 are bits 16-27, so bit 17 of 0x0202020C is
    // element 16 and bit 25 is element 24. Bits 15 and 28-31 have no element and are lost on
    // repacking, which turns 0xFFFFFFFF into 0x0FFF7FFF.
    const std::vector<Case> cases = {
        {0x00000000, {}, 0x00000000},
        {0x0202020C, {2, 3, 9, 16, 24}, 0x0202020C},
        {0x00008020, {5}, 0x00000020},
        {0x00004000, {14}, 0x00004000},
        {0x00010000, {15}, 0x00010000},
        {0x08000000, {26}, 0x08000000},
        {0xF0000000, {}, 0x00000000},
        {0xFFFFFFFF, {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13,
                      14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26},
         0x0FFF7FFF},
    };
    for (const auto& c : cases) {
        const OptionArray options = UnpackOptionFlags(c.stored);
        OptionArray want{};
        for (std::size_t e : c.set_elements) want[e] = true;
        EXPECT_EQ(options, want) << std::hex << c.stored;
        EXPECT_EQ(PackOptionFlags(options), c.repacked) << std::hex << c.stored;
    }
}

TEST(AccessSets, BitNumbersMapToByteAndMask) {
    struct Case {
        std::size_t bit;
        std::size_t byte;
        std::uint8_t mask;
    };
    // The byte is bit / 8 and the mask is 1 << bit % 8: 999 is 124 * 8 + 7, hence byte 124 and
    // mask 0x80.
    const std::vector<Case> cases = {{0, 0, 0x01}, {7, 0, 0x80}, {8, 1, 0x01},
                                     {999, 124, 0x80}, {1007, 125, 0x80}};
    for (const auto& c : cases) {
        AccessSet s{};
        s.Set(c.bit);
        EXPECT_TRUE(s.Test(c.bit)) << c.bit;
        // Looks at the whole storage, so a stray bit set in another byte fails too.
        for (std::size_t i = 0; i < sizeof s.bytes; ++i) {
            EXPECT_EQ(s.bytes[i], i == c.byte ? c.mask : 0) << c.bit << " byte " << i;
        }
        s.Set(c.bit, false);
        EXPECT_EQ(s, AccessSet{}) << c.bit;
    }
}

TEST(AccessSets, BitsPastTheStorageReadClearAndAreNotWritten) {
    // 126 bytes hold bits 0-1007, so 1008 is the first number out of range; for the node set it is
    // 256, after 32 bytes.
    AccessSet a{};
    a.Set(1008);
    EXPECT_FALSE(a.Test(1008));
    EXPECT_EQ(a, AccessSet{});
    NodeSet n{};
    n.Set(250);
    n.Set(256);
    EXPECT_TRUE(n.Test(250));
    EXPECT_FALSE(n.Test(256));
    EXPECT_EQ(n.bytes[31], 0x04);
}

TEST(DefinitionRecords, NewConferenceHasDefaultPathsAndItsNumber) {
    // Each path takes a length byte and 67 characters, 68 bytes in all, so the one at 179 ends
    // where the next begins, at 247.
    Image want(600);
    want.Str(179, 67, "E:\\QX30\\BULL\\")
        .Str(247, 67, "E:\\QX30\\QUES\\")
        .Str(315, 67, "E:\\QX30\\MENU\\")
        .Str(383, 67, "E:\\QX30\\HELP\\")
        .Str(451, 67, "E:\\QX30\\DISP\\")
        .Str(519, 67, "E:\\QX30\\MSG\\")
        .Byte(587, 150)
        .Word(588, 0x002E)
        .Word(590, 5)
        .Byte(596, 1);
    ExpectBytes(BytesOf(DefaultConfDescRecord('E', 5)), want.bytes());

    Image blank(600);
    // 517 does not fit in one byte, so a number cut to eight bits would be noticed.
    blank.Word(590, 517);
    ExpectBytes(BytesOf(BlankConfDescRecord(517)), blank.bytes());
}

TEST(DefinitionRecords, NewProfileHoldsOnlyItsNameAndLimits) {
    Image want(592);
    want.Str(0, 10, "SYSOP")
        .Byte(573, '5')
        .Word(574, 10)
        .Word(576, 1023)
        .Word(578, 30)
        .Word(580, 999)
        .Word(588, 9999)
        .Word(590, 9999);
    const SecLevelRecord p = NewSecLevelRecord("SYSOP");
    ExpectBytes(BytesOf(p), want.bytes());
    // The index entry is the name field alone: its length byte and 10 characters.
    ExpectBytes(BytesOf(IndexOf(p)), want.bytes().substr(0, 11));
}

TEST(DefinitionRecords, DisplaySetCharacters) {
    for (char c : std::string("AZ09 @!#$%&'()-^_`{}~")) EXPECT_TRUE(IsDisplaySetChar(c)) << c;
    for (char c : std::string("a*?./\\:;,\"<>|+=[]\x7F")) EXPECT_FALSE(IsDisplaySetChar(c)) << c;
    // Tested apart, because a NUL inside the literal would end the string built from it.
    EXPECT_FALSE(IsDisplaySetChar('\0'));
}

TEST(DefinitionRecords, HookNamesThenDoorNumbers) {
    // Entries 0-9 are the named hooks and door n is entry n + 9, so entry 1009 is door 1000.
    const std::vector<std::pair<std::size_t, std::string>> cases = {
        {0, "Main 1"}, {1, "Main 2"}, {2, "Message 1"}, {3, "Message 2"}, {4, "File 1"},
        {5, "File 2"}, {6, "Sysop 1"}, {7, "Sysop 2"}, {8, "Mail"}, {9, "Dos"},
        {10, "1"},     {12, "3"},      {1009, "1000"}};
    for (const auto& [entry, name] : cases) EXPECT_EQ(HookName(entry), name) << entry;
    EXPECT_EQ(DoorEntry(1), 10u);
    EXPECT_EQ(DoorEntry(3), 12u);
}

TEST(DefinitionRecords, DoorStateKeepsOnlyTheTwoBits) {
    EXPECT_EQ(DoorStateByte::Make(false, false).bits, 0);
    EXPECT_EQ(DoorStateByte::Make(true, false).bits, 1);
    EXPECT_EQ(DoorStateByte::Make(false, true).bits, 2);
    EXPECT_EQ(DoorStateByte::Make(true, true).bits, 3);
    // 0xFD has every bit but bit 1 set: the higher bits must not make the door look in use.
    const DoorStateByte stored{0xFD};
    EXPECT_TRUE(stored.multiuser());
    EXPECT_FALSE(stored.in_use());
}

TEST(DefinitionRecords, StringFieldsSitAtTheirOffsets) {
    FileAreaRecord area{};
    area.name = "Uploads";
    area.alternate_paths[2] = "C:\\ALT3\\";
    Image want_area(303);
    // The third alternate path closes the record: 235 + 68 = 303.
    want_area.Str(0, 30, "Uploads").Str(235, 67, "C:\\ALT3\\");
    ExpectBytes(BytesOf(area), want_area.bytes());

    IdleProgramRecord idle{};
    idle.description = "Fireworks";
    idle.program = "C:\\BIN\\FIRE.EXE";
    Image want_idle(111);
    want_idle.Str(0, 30, "Fireworks").Str(31, 79, "C:\\BIN\\FIRE.EXE");
    ExpectBytes(BytesOf(idle), want_idle.bytes());
}

}  // namespace
}  // namespace ormb::config
