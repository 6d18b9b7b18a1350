/*
 * Feeds the configuration step hand-built old records and checks, by byte offset, the files it
 * leaves in the new home. A test first writes the old record, and an old door file where it needs
 * one, under the mapped drive. It then runs ConvertConfig inside the fixture's Run and last reads
 * the results back from the host. The two helpers of the test class carry this common route, while
 * tests that need other settings call Run themselves.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/upgrade/conversion_fixture.h"
#include "tests/upgrade/legacy_record.h"
#include "upgrade/config_conversion.h"
#include "upgrade/upgrade_state.h"

namespace ormb::upgrade {
namespace {

using testing::ByteAt;
using testing::LegacyRec;
using testing::StrAt;
using testing::WordAt;

class ConfigStepTest : public testing::ConversionFixture {
protected:
    void WriteOldConfig(const LegacyRec& rec) { WriteHost(Host("OLD/CONFIGQX.BBS"), rec.bytes()); }

    // Runs the configuration step for the family; false when it returned false or never returned.
    bool RunStep(ConfigFamily family, int* exit_code = nullptr) {
        bool returned = false;
        const int code = Run([&] {
            // The path is set in the body because RunScript calls ResetUpgradeState before it runs
            // the body, which would wipe a path set earlier.
            Upgrade().config_path = "C:\\OLD";
            returned = ConvertConfig(family);
        });
        if (exit_code != nullptr) *exit_code = code;
        return returned;
    }
    std::string File(const std::string& name) const { return ReadHost(Home(name)); }
};

// A v2.x record with two profiles, two conferences, two file areas and three doors.
LegacyRec Release2Config() {
    LegacyRec old(11769);
    // A string takes one byte more than its room: 17 + 15 + 1 = 33, where the second name starts.
    // The outer blanks are there to be dropped, as the conferences expect JOAN SMITH.
    old.str(17, 15, " Joan").str(33, 15, "Smith ");
    old.u16(11631, 3);    // doors
    old.u16(11665, 2);    // file areas
    old.u8(11667, 2);     // profiles
    old.u16(11673, 100);  // sysop level
    old.u16(11669, 4);    // bulletins
    old.u16(11677, 6);    // questionnaires
    old.u8(11709, 1);     // upload overwrite
    old.u8(11710, 1);     // download warning
    old.u8(11659, 7);     // upload compensation
    old.u16(11651, 60).u16(11653, 3).u16(11655, 4);
    old.str(1019, 67, "C:\\OLD\\DOORS");
    // Profile 1: level 50; profile 2: level 100.
    old.u16(6825 + 2, 50).u16(6825 + 4, 100);
    // Profile tables count from 1, so entry i of a word table lies at base + 2 * i. The bases 6625
    // to 6925 are 100 bytes apart, which is room for 50 profiles.
    old.u16(6925 + 2, 30).u16(6925 + 4, 90);
    old.u16(6725 + 2, 11).u16(6725 + 4, 12);
    old.u16(6625 + 2, 500).u16(6625 + 4, 900);
    old.u8(7026 + 1, 'X').u8(7026 + 2, '7');
    old.u8(7076 + 1, 3).u8(7076 + 2, 0);
    // Letters become bits, but not from the same start. Conference A is bit 0, so ABD gives 1 + 2
    // + 8 = 0x0B; file area A is bit 1, so AC gives 2 + 8 = 0x0A and B gives 4. The text of
    // profile 2 lies 27 bytes after that of profile 1.
    old.str(7100 + 27, 26, "ABD").str(7100 + 54, 26, "A");
    old.str(8450 + 27, 26, "AC").str(8450 + 54, 26, "");
    old.str(9800 + 27, 26, "B").str(9800 + 54, 26, "A");
    // Entry i lies at base + 31 * i. The bases 4178, 4984 and 5790 are 806 bytes apart, which is
    // 26 entries of 31 bytes.
    old.str(5790 + 31, 30, "Main board").str(5790 + 62, 30, "A conference named at length");
    old.str(4178 + 31, 30, "Uploads").str(4984 + 31, 30, "D:\\FILES");
    old.str(4178 + 62, 30, "Games").str(4984 + 62, 30, "D:\\GAMES\\");
    return old;
}

TEST_F(ConfigStepTest, Release2WritesEveryFile) {
    // Both old files must exist before the step runs, because the door levels decide the door sets
    // of the profiles. A door takes four bytes with its level in the first word.
    WriteOldConfig(Release2Config());
    // Old doors of levels 10, 50 and 100.
    WriteHost(Host("OLD/DOORS/DOOR.DAT"), LegacyRec(12).u16(0, 10).u16(4, 50).u16(8, 100).bytes());
    ASSERT_TRUE(RunStep(ConfigFamily::k2x));
    EXPECT_TRUE(messages().empty());

    const std::string config = File("MAKEORMB.DAT");
    ASSERT_EQ(config.size(), 5379u);
    EXPECT_EQ(WordAt(config, 799), 3);
    // Three old doors give 13 zero bytes here; the release 1 records, which set no door count,
    // give 10.
    EXPECT_EQ(File("DOOR.DAT"), std::string(13, '\0'));

    const std::string profiles = File("SECLEVEL.DAT");
    ASSERT_EQ(profiles.size(), 2 * 592u);
    EXPECT_EQ(File("SECLEVEL.IX"), profiles.substr(0, 11) + profiles.substr(592, 11));
    const std::string p1 = profiles.substr(0, 592);
    const std::string p2 = profiles.substr(592);
    EXPECT_EQ(StrAt(p1, 0), "QX50");
    EXPECT_EQ(StrAt(p2, 0), "QX100");
    EXPECT_EQ(StrAt(p2, 22), "SEC100");
    // Conferences A, B, D: bits 0, 1, 3; download areas A, C: bits 1, 3; upload area B: bit 2;
    // doors 1 and 2 (levels 10 and 50) for level 50, doors 1 to 3 for level 100.
    testing::ExpectFields(p1, {{31, 1, 0x0B},
                               {157, 1, 0x0A},
                               {283, 1, 0x04},
                               {409, 1, 0x06},
                               {568, 1, 0},
                               {569, 1, 2},
                               {570, 1, 2},
                               {571, 1, 7},
                               {572, 1, 3},
                               {573, 1, 'X'},
                               {574, 2, 50},
                               {576, 2, 1023},
                               {578, 2, 30},
                               {580, 2, 60},
                               {582, 2, 3},
                               {584, 2, 4},
                               {588, 2, 11},
                               {590, 2, 500}});
    // A door is open when the profile's level reaches the door's. Level 100 reaches 10, 50 and
    // 100, so bits 1 to 3 are set: 2 + 4 + 8 = 0x0E. Level 50 stops after bit 2, at 0x06.
    testing::ExpectFields(p2, {{409, 1, 0x0E},
                               {568, 1, 2},
                               {573, 1, '7'},
                               {574, 2, 100},
                               {578, 2, 90},
                               {588, 2, 12},
                               {590, 2, 900}});
    // The sets at 31, 157, 283 and 409 take 126 bytes each and so end at 535, where these 32 bytes
    // of ones begin.
    for (std::size_t b = 535; b < 567; ++b) ASSERT_EQ(ByteAt(p1, b), 0xFF) << b;

    const std::string conferences = File("CONFDESC.DAT");
    ASSERT_EQ(conferences.size(), 26 * 600u);
    for (std::size_t k = 0; k < 26; ++k) {
        const std::string c = conferences.substr(600 * k, 600);
        SCOPED_TRACE(k);
        EXPECT_EQ(StrAt(c, 26), "JOAN SMITH");
        EXPECT_EQ(StrAt(c, 179), "C:\\NEW\\BULL\\");
        EXPECT_EQ(StrAt(c, 519), "C:\\NEW\\MSG\\");
        // Two areas: one byte of the file-area set.
        testing::ExpectFields(c, {{590, 2, static_cast<std::int64_t>(k)},
                                  {53, 1, 0xFF},
                                  {54, 1, 0},
                                  {587, 1, 150},
                                  {588, 2, 0x032F},
                                  {592, 2, 6},
                                  {594, 2, 4}});
    }
    EXPECT_EQ(StrAt(conferences, 0), "Main board");
    // The old field has room for 30 characters, the new one for 25, because the next field starts
    // at 26.
    EXPECT_EQ(StrAt(conferences, 600), "A conference named at len");
    EXPECT_TRUE(std::filesystem::is_directory(Home("MSG")));

    const std::string areas = File("FILEAREA.DAT");
    ASSERT_EQ(areas.size(), 2 * 303u);
    EXPECT_EQ(StrAt(areas, 0), "Uploads");
    EXPECT_EQ(StrAt(areas, 31), "D:\\FILES\\");
    EXPECT_EQ(StrAt(areas, 303 + 31), "D:\\GAMES\\");
}

// The old door file in the new home is read, and stays: the new DOOR.DAT would be that very
// file, under its own name or through another drive mapped onto the same directory.
TEST_F(ConfigStepTest, OldDoorsInTheNewHomeStay) {
    const std::string levels = LegacyRec(12).u16(0, 10).u16(4, 50).u16(8, 100).bytes();
    // Both names lead to C:\NEW, the first directly and the second because drive D is mapped onto
    // it below. Comparing the path texts alone would miss the second.
    for (const char* door_directory : {"C:\\NEW", "D:\\"}) {
        SCOPED_TRACE(door_directory);
        ::setenv("ORMB_DRIVES", ("C=" + Host("").string() + ";D=" + Home("").string()).c_str(), 1);
        dos::ResetForTests();
        LegacyRec old = Release2Config();
        old.str(1019, 67, door_directory);
        WriteOldConfig(old);
        WriteHost(Home("DOOR.DAT"), levels);
        ASSERT_TRUE(RunStep(ConfigFamily::k2x));
        EXPECT_EQ(ByteAt(File("SECLEVEL.DAT"), 409), 0x06);
        EXPECT_EQ(File("DOOR.DAT"), levels);
        EXPECT_EQ(messages(), std::vector<std::string>{"DOOR.DAT is an old file"});
        EXPECT_EQ(Upgrade().not_converted, std::vector<std::string>{"DOOR.DAT"});
    }
}

// A board without doors names no door directory, so it has no old door file: a DOOR.DAT in the
// new home, the one an earlier run wrote, gives no door access and is written anew.
TEST_F(ConfigStepTest, NoDoorDirectoryNamesNoOldDoorFile) {
    LegacyRec old = Release2Config();
    old.str(1019, 67, "");
    WriteOldConfig(old);
    // Were the empty directory taken for the current one, C:\NEW, this file would pass for old
    // doors: 13 zero bytes hold three four-byte records of level 0, open to both profiles.
    WriteHost(Home("DOOR.DAT"), std::string(13, '\0'));
    ASSERT_TRUE(RunStep(ConfigFamily::k2x));
    EXPECT_TRUE(messages().empty());
    EXPECT_TRUE(Upgrade().not_converted.empty());
    EXPECT_EQ(File("DOOR.DAT"), std::string(13, '\0'));
    const std::string profiles = File("SECLEVEL.DAT");
    ASSERT_EQ(profiles.size(), 2 * 592u);
    for (std::size_t p = 0; p < 2; ++p) {
        EXPECT_EQ(profiles.substr(p * 592 + 409, 126), std::string(126, '\0'));
    }
}

TEST_F(ConfigStepTest, Release1Profiles) {
    struct Case {
        ConfigFamily family;
        std::size_t size, count_at, level_at, menu_at;
        std::uint8_t room;
    };
    const Case cases[] = {
        {ConfigFamily::k100, 3928, 3894, 2631, 2688, 14},
        {ConfigFamily::k103, 4442, 4108, 2839, 2896, 14},
        {ConfigFamily::k112, 5325, 5189, 3152, 3225, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        LegacyRec old(c.size);
        old.u8(c.count_at, 255);  // more than the tables hold
        const char menus[] = {'M', 'H', ' ', 'X'};
        for (std::size_t i = 1; i <= c.room; ++i) {
            old.u16(c.level_at + 2 * i, static_cast<std::uint16_t>(10 * i));
            // A menu entry takes two bytes, a length of 1 and then the letter, which therefore
            // lies at menu_at + 2 * i.
            old.u8(c.menu_at + 2 * i - 1, 1)
                .u8(c.menu_at + 2 * i, static_cast<std::uint8_t>(menus[(i - 1) % 4]));
        }
        WriteOldConfig(old);
        ASSERT_TRUE(RunStep(c.family));
        const std::string profiles = File("SECLEVEL.DAT");
        ASSERT_EQ(profiles.size(), c.room * 592u);
        // M becomes 5 and H becomes 9, while a blank and the unknown X fall back to 1.
        const char expected[] = {'5', '9', '1', '1'};
        for (std::size_t i = 1; i <= c.room; ++i) {
            const std::string p = profiles.substr(592 * (i - 1), 592);
            EXPECT_EQ(StrAt(p, 0), "QX" + std::to_string(10 * i));
            EXPECT_EQ(static_cast<char>(ByteAt(p, 573)), expected[(i - 1) % 4]);
            EXPECT_EQ(ByteAt(p, 409), 0);
            EXPECT_EQ(WordAt(p, 588), 0);
        }
        EXPECT_EQ(File("DOOR.DAT"), std::string(10, '\0'));
        EXPECT_EQ(File("CONFDESC.DAT").size(), 26 * 600u);
        EXPECT_EQ(WordAt(File("CONFDESC.DAT"), 592), 0);
    }
}

TEST_F(ConfigStepTest, ShortOldRecordConvertsWithZeros) {
    // The record ends long before the 5325 bytes used for this family above, and what is missing
    // counts as zero. Level 0 gives the name QX0, and zero counts leave no profiles and no file
    // areas.
    WriteOldConfig(LegacyRec(100).str(35, 15, "Ann"));
    ASSERT_TRUE(RunStep(ConfigFamily::k112));
    const std::string config = File("MAKEORMB.DAT");
    EXPECT_EQ(StrAt(config, 6), "Ann");
    EXPECT_EQ(StrAt(config, 367), "QX0");
    EXPECT_EQ(File("SECLEVEL.DAT"), "");
    EXPECT_EQ(File("FILEAREA.DAT"), "");
}

TEST_F(ConfigStepTest, FailuresEndTheProgram) {
    struct Case {
        const char* name;
        bool convert_config;
        std::vector<std::string> messages;
    };
    const Case cases[] = {
        {"no MAKEORMB.DAT to load", false, {"MAKEORMB.DAT was not found"}},
        {"no old configuration",
         true,
         {"Trouble openning old CONFIGQX.BBS", "Unable to load old CONFIGQX.BBS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bool returned = false;
        // Run is called directly because convert_config has to be set in the body. The first case
        // has no new record to load, the second no old file to convert.
        const int code = Run([&] {
            Upgrade().config_path = "C:\\OLD";
            Upgrade().convert_config = c.convert_config;
            returned = ConvertConfig(ConfigFamily::k2x);
        });
        EXPECT_FALSE(returned);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(messages(), c.messages);
        EXPECT_FALSE(std::filesystem::exists(Home("MAKEORMB.DAT")));
        EXPECT_FALSE(std::filesystem::exists(Home("SECLEVEL.DAT")));
    }
}

TEST_F(ConfigStepTest, WithoutConversionTheExistingRecordIsLoaded) {
    // No old configuration is written in this test: with conversion off, the step must take this
    // record and not look for CONFIGQX.BBS. The count of 40 marks it as the one loaded.
    config::ConfigRecord record = UpgradeDefaultConfig();
    record.conference_count = 40;
    record.user_database_path = "D:\\USERS\\";
    WriteHost(Home("MAKEORMB.DAT"), testing::BytesOf(record));
    bool returned = false;
    std::uint16_t conferences = 0;
    Run([&] {
        Upgrade().convert_config = false;
        returned = ConvertConfig(ConfigFamily::k100);
        conferences = Upgrade().config.conference_count;
    });
    EXPECT_TRUE(returned);
    EXPECT_EQ(conferences, 40);
    EXPECT_FALSE(std::filesystem::exists(Home("SECLEVEL.DAT")));
}

}  // namespace
}  // namespace ormb::upgrade
