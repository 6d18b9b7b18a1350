#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/config/expected_records.h"
#include "tests/config/makeormb_run.h"

namespace ormb::config {
namespace {

using namespace expected;

using ProfileProgram = Installation;

std::string Keys(const std::string& key, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += key;
    return s;
}

// The exit of a new installation: no path check, then the box of the DOOR.DAT copy to the node
// directory, which does not exist.
const std::string kLeave = "<Esc>yn<Esc>";
const std::string kToProfiles = Keys("<Down>", 5) + "<Enter>";

// A new profile's record.
Image NewProfile(const std::string& name) {
    Image p(592);
    p.Str(0, 10, name).Byte(573, '5').Word(574, 10).Word(576, 1023).Word(578, 30).Word(580, 999);
    p.Word(588, 9999).Word(590, 9999);
    return p;
}

TEST_F(ProfileProgram, AddEditDeleteAndLeave) {
    const std::string keys = kToProfiles +
                             "<Ins>sysop<Enter><Ins>newuser<Enter><Ins>guest<Enter>"
                             "<Home><Enter>" + Keys("<Tab>", 22) +            // SYSOP's node access
                             "<Enter> <Down><Down> <Esc>"                     // nodes 1 and 3
                             "<Tab><Tab><Tab><Tab><Enter> <Esc>"              // conference entry 1
                             "<Esc>"
                             "<End><Del>"                                     // GUEST
                             "<Esc>" + kLeave;
    const RunResult r = Run({}, keys);
    ASSERT_EQ(r.exit_code, 0);
    Image sysop = NewProfile("SYSOP");
    sysop.Byte(31, 0x01).Byte(535, 0x0A);
    ExpectBytes(File("SECLEVEL.DAT"), sysop.bytes() + NewProfile("NEWUSER").bytes());
    ExpectBytes(File("SECLEVEL.IX"), sysop.bytes().substr(0, 11) + NewProfile("NEWUSER").bytes().substr(0, 11));
    EXPECT_FALSE(fs::exists(home() / "SECLEVEL.TMP"));

    // A second start lists what the first saved, and saves it again unchanged.
    const std::string saved = File("SECLEVEL.DAT");
    const RunResult again = Run({}, kToProfiles + "<Idle><Right><Enter><Idle><Esc><Esc>" + kLeave);
    ASSERT_EQ(again.exit_code, 0);
    EXPECT_TRUE(again.Showed("SYSOP         10"));
    EXPECT_TRUE(again.Showed("NEWUSER       10"));
    EXPECT_TRUE(again.Showed("Security profile name NEWUSER"));
    EXPECT_EQ(File("SECLEVEL.DAT"), saved);

    // Deleting every profile leaves both files empty.
    ASSERT_EQ(Run({}, kToProfiles + "<Del><Del>" + "<Esc>" + kLeave).exit_code, 0);
    EXPECT_EQ(File("SECLEVEL.DAT"), "");
    EXPECT_EQ(File("SECLEVEL.IX"), "");
}

TEST_F(ProfileProgram, GlobalModifyOfAMarkedField) {
    const std::string profiles = NewProfile("A").bytes() + NewProfile("B").bytes() + NewProfile("C").bytes();
    ASSERT_EQ(Run({}, kToProfiles + "<Ins>a<Enter><Ins>b<Enter><Ins>c<Enter><Esc>" + kLeave).exit_code, 0);
    ASSERT_EQ(File("SECLEVEL.DAT"), profiles);

    // Nothing marked: the message, nothing written.
    const RunResult unmarked = Run({}, kToProfiles + "<F4><Home><Enter> <Esc><F10><Idle><Esc><Esc><Esc>" + kLeave);
    ASSERT_EQ(unmarked.exit_code, 0);
    EXPECT_TRUE(unmarked.Showed("No fields marked for change"));
    EXPECT_EQ(File("SECLEVEL.DAT"), profiles);

    // Fast login set in B and C: byte 570 of records 1 and 2, nothing else.
    const std::string keys = kToProfiles + "<F4>" + Keys("<Down>", 12) + "<Enter>Y<Enter>"
                             "<Home><Enter><Down> <Down> <Esc><F10><Esc><Esc>" + kLeave;
    const RunResult r = Run({}, keys);
    ASSERT_EQ(r.exit_code, 0);
    std::string want = profiles;
    want[592 + 570] = 0x01;
    want[2 * 592 + 570] = 0x01;
    ExpectBytes(File("SECLEVEL.DAT"), want);
}

TEST_F(ProfileProgram, DoorsAndIdleProgramsFollowTheCounts) {
    const std::string keys = "<Enter>" + Keys("<Down>", 6) + "<Ctrl-Y>3<Down><Ctrl-Y>2<Esc>"  // screen 1
                             + Keys("<Down>", 8) + "<Enter>"                                  // doors
                             "<End><Enter>Y<Down>Y<Esc>"                                     // door 3
                             "<PgDn><Enter>Saver<Tab>c:\\saver.exe<Esc>"                      // idle 1
                             "<Esc>" + kLeave;
    const RunResult r = Run({}, keys);
    ASSERT_EQ(r.exit_code, 0);
    std::string doors(13, '\0');
    doors[12] = 0x03;
    EXPECT_EQ(File("DOOR.DAT"), doors);
    Image idle(111);
    idle.Str(0, 30, "Saver").Str(31, 79, "C:\\SAVER.EXE");
    EXPECT_EQ(File("IDLEPGM.DAT"), idle.bytes() + std::string(111, '\0'));
    const std::string config = File("MAKEORMB.DAT");
    ASSERT_EQ(config.size(), 5379u);
    EXPECT_EQ(config.substr(797, 4), std::string("\x02\x00\x03\x00", 4));
    EXPECT_TRUE(r.Showed("Error copying DOOR.DAT to NODE directory"));

    // With the node directory present, DOOR.DAT is made and edited there from the next start on.
    fs::create_directories(drive() / "QX30" / "DATA");
    ASSERT_EQ(Run({}, Keys("<Down>", 8) + "<Enter><Enter>Y<Esc><Esc><Esc>y" + "n").exit_code, 0);
    std::string node_doors(13, '\0');
    node_doors[0] = 0x01;
    EXPECT_EQ(ReadHostFile(drive() / "QX30" / "DATA" / "DOOR.DAT"), node_doors);
    EXPECT_EQ(File("DOOR.DAT"), doors);
}

}  // namespace
}  // namespace ormb::config
