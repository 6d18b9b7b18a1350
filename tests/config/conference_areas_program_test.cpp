#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "tests/config/expected_records.h"
#include "tests/config/makeormb_run.h"

namespace ormb::config {
namespace {

using namespace expected;

using ConferenceAndAreaEdits = Installation;

// The default record of a new conference on drive C.
Image DefaultConference(unsigned number) {
    Image c(600);
    c.Str(179, 67, "C:\\QX30\\BULL\\").Str(247, 67, "C:\\QX30\\QUES\\").Str(315, 67, "C:\\QX30\\MENU\\");
    c.Str(383, 67, "C:\\QX30\\HELP\\").Str(451, 67, "C:\\QX30\\DISP\\").Str(519, 67, "C:\\QX30\\MSG\\");
    c.Byte(587, 150).Word(588, 0x2E).Word(590, number).Byte(596, 1);
    return c;
}

// A fresh installation: conference 0 and file area 1 edited through every field, then the
// program left without the path check.
TEST_F(ConferenceAndAreaEdits, RecordsHoldEveryEditAtTheirOffsets) {
    const std::string keys =
        "<Down><Down><Down><Down><Down><Down><Down><Enter>"  // Conference Definition
        "<Enter>"                                           // conference 0
        "<Ctrl-Y>General<Tab>"                              // name
        "<Ctrl-Y>jane doe<Tab>"                             // sysop, upper case
        " <Tab>"                                            // NetMail
        "<Ctrl-Y>d:\\bull<Tab>"                             // bulletins path gets its backslash
        "<Ctrl-Y>500<Tab>"                                  // max conference messages
        "<Tab>"                                             // questionnaires path
        "<Ctrl-Y>99<Tab>"                                   // max lines
        "<Tab><Ctrl-Y>12<Tab>"                              // menus; questionnaires
        "<Tab><Ctrl-Y>34<Tab>"                              // help; bulletins
        "<Tab> <Tab>"                                       // display files; check name Prompt
        "<Tab>"                                             // messages path
        "<Enter> <Down><Down> <Esc><Tab>"                   // file areas 1 and 3
        "Y<Tab>"                                            // attachments (bit 9)
        "N<Tab>"                                            // no return receipts (bit 5)
        "<Tab>N<Tab>"                                       // no private messages (bit 3)
        "<Tab>Y"                                            // forced private allows them again
        "<Esc><Esc>"                                        // box, list
        "<Up><Enter>"                                       // File Area Definition
        "<Enter><Ctrl-Y>Uploads<Tab>"                       // area 1
        "<Ctrl-Y>c:\\files\\up<Tab><Tab>"                   // path; alternate 1 left empty
        "<Ctrl-Y>d:\\alt2<Esc><Esc>"                        // alternate 2
        "<Esc>yn<Esc>";  // the node directory does not exist for the copy of DOOR.DAT
    const RunResult r = Run({}, keys);
    ASSERT_EQ(r.exit_code, 0);

    const std::string conferences = File("CONFDESC.DAT");
    ASSERT_EQ(conferences.size(), 26u * 600);
    Image c = DefaultConference(0);
    c.Str(0, 25, "General").Str(26, 25, "JANE DOE").Byte(52, 1);
    // A shorter text leaves the old one's tail past its length, as string assignment does.
    c.Put(179, "\x08" "D:\\BULL\\");
    c.Word(598, 500).Byte(587, 99).Word(592, 12).Word(594, 34).Byte(596, 2);
    c.Byte(53, 0x0A);         // file areas 1 and 3
    c.Word(588, 0x021E);      // bits 1, 2, 3, 4 and 9
    const std::string record0 = conferences.substr(0, 600);
    EXPECT_EQ(record0, c.bytes()) << FirstDifference(record0, c.bytes());
    // The others were never opened: zero but for their numbers.
    EXPECT_EQ(conferences.substr(600, 600), Image(600).Word(590, 1).bytes());

    const std::string areas = File("FILEAREA.DAT");
    ASSERT_EQ(areas.size(), 26u * 303);
    const std::string area = Image(303).Str(0, 30, "Uploads").Str(31, 67, "C:\\FILES\\UP\\").Str(167, 67, "D:\\ALT2\\").bytes();
    EXPECT_EQ(areas.substr(0, 303), area) << FirstDifference(areas.substr(0, 303), area);
    EXPECT_EQ(areas.substr(303), std::string(25u * 303, '\0'));

    const std::string dat = File("MAKEORMB.DAT");
    ASSERT_EQ(dat.size(), 5379u);
    EXPECT_EQ(dat[893], '\x01');  // conference 0 active
    EXPECT_TRUE(r.Showed(" CONFERENCE DESCRIPTION "));
    EXPECT_TRUE(r.Showed(" CONFERENCE FILE ACCESS "));
}

// Read-only: the boxes open with every field protected and nothing is written.
TEST_F(ConferenceAndAreaEdits, ReadOnlyChangesNothing) {
    ASSERT_EQ(Run({}, "<Esc>yn<Esc>").exit_code, 0);
    const auto before = Snapshot();
    const std::string keys =
        "<Down><Down><Down><Down><Down><Down><Down><Enter>"
        "<Enter>X<Esc><F3><Idle><Esc><Esc>"
        "<Up><Enter><Enter>X<Esc><F3><Idle><Esc><Esc>"
        "<Esc>y<Esc>";
    const RunResult r = Run({"/R"}, keys);
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.Showed("This is not allowed in READ ONLY MODE"));
    auto after = Snapshot();
    EXPECT_EQ(after, before);
}

// CONFDESC.DAT with `count` records, zero but for their numbers.
std::string ConferenceFile(unsigned count) {
    std::string bytes;
    for (unsigned n = 0; n < count; ++n) bytes += Image(600).Word(590, n).bytes();
    return bytes;
}

// ALLUSERS.DAT with two records of `length` bytes, and the same rewritten to `wanted` bytes.
std::string UserFile(std::uint32_t length, std::uint32_t wanted) {
    std::string header = Image(length).Long(0, 0xFFFFFFFFu).Long(8, 2).Long(12, length).bytes();
    header.resize(wanted, '\0');
    header.replace(12, 4, Image(4).Long(0, wanted).bytes());
    std::string bytes = header;
    for (char fill : {'\x21', '\x42'}) {
        std::string record = std::string(4, '\0') + std::string(length - 4, fill);
        record.resize(wanted, '\0');
        bytes += record;
    }
    return bytes;
}

using ConferenceCounts = Installation;

TEST_F(ConferenceCounts, ACountTakenFromConfdescResizesTheUsersUnasked) {
    Put("CONFDESC.DAT", ConferenceFile(30));
    WriteHostFile(drive() / "QX30" / "DATA" / "ALLUSERS.DAT", UserFile(974, 974));
    const RunResult r = Run({}, "<Idle><Esc><Esc>yn<Esc>");
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.Showed("User database needs to be resized. Press ESC."));
    EXPECT_EQ(ReadHostFile(drive() / "QX30" / "DATA" / "ALLUSERS.DAT"), UserFile(974, 990));
    EXPECT_EQ(File("MAKEORMB.DAT").substr(803, 2), std::string("\x1E\0", 2));
}

TEST_F(ConferenceCounts, ADamagedConfdescEndsTheProgramBeforeAnyResize) {
    Put("CONFDESC.DAT", "");
    WriteHostFile(drive() / "QX30" / "DATA" / "ALLUSERS.DAT", UserFile(974, 974));
    const RunResult r = Run({}, "<Esc>");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(ReadHostFile(drive() / "QX30" / "DATA" / "ALLUSERS.DAT"), UserFile(974, 974));
}

// Screen 1 raises the conferences to 30 and lowers the file areas to 20: the user records grow
// once the question is answered yes, and both files follow.
TEST_F(ConferenceCounts, ScreenOneCountsReachTheFiles) {
    WriteHostFile(drive() / "QX30" / "DATA" / "ALLUSERS.DAT", UserFile(974, 974));
    const RunResult r =
        Run({}, "<Enter><Down><Down><Down><Down><Ctrl-Y>30<Down><Ctrl-Y>20<Esc><Idle><Enter><Esc>yn<Esc>");
    ASSERT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.Showed("User database must be resized, keep change and resize?"));
    EXPECT_EQ(ReadHostFile(drive() / "QX30" / "DATA" / "ALLUSERS.DAT"), UserFile(974, 990));
    EXPECT_EQ(File("CONFDESC.DAT"), ConferenceFile(30));
    EXPECT_EQ(File("FILEAREA.DAT"), std::string(20 * 303, '\0'));
    const std::string dat = File("MAKEORMB.DAT");
    EXPECT_EQ(dat.substr(801, 4), std::string("\x14\0\x1E\0", 4));
}

}  // namespace
}  // namespace ormb::config
