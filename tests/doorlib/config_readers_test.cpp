/*
 * Tests the readers of the configuration files, the check of a caller's access to a conference,
 * the bit arrays and the activity log, against an installation the fixture lays out on disk. Most
 * bodies run inside RunDoor, which starts the door in a given directory and answers its exit code;
 * results needed afterwards are carried out in captured variables. The Read functions fill a
 * record the test passes, while the Load functions fill the shared current record. Some tests
 * change those globals or the files themselves, so their steps depend on order.
 */
#include "doorlib/config_readers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "doorlib/door_data.h"
#include "tests/doorlib/installation_fixture.h"

namespace ormb::doorlib {
namespace {

using ConfigReaders = testing::Installation;

// Conferences are numbered from 0 but file areas from 1, so area 1 is the first record of its
// file.
TEST_F(ConfigReaders, RecordsByNumber) {
    std::vector<std::string> names;
    EXPECT_EQ(RunDoor("C:\\BBS", false, false,
                      [&] {
                          config::ConfDescRecord conference;
                          ReadConfDesc(0, conference);
                          names.push_back(conference.name.str());
                          LoadConfDesc(2);
                          names.push_back(CurrentConference.name.str());
                          config::FileAreaRecord area;
                          ReadFileArea(1, area);
                          names.push_back(area.name.str());
                          LoadFileArea(2);
                          names.push_back(CurrentFileArea.name.str());
                      }),
              0);
    EXPECT_EQ(names, (std::vector<std::string>{"CONFERENCE 0", "CONFERENCE 2", "FIRST AREA",
                                               "SECOND AREA"}));
}

TEST_F(ConfigReaders, ProfilesByExactName) {
    struct Case {
        std::string name;
        std::uint16_t position;
    };
    // The installation has three profiles, and positions count from 1. A name that is not found
    // answers 4, one past the last. Case and trailing blanks matter: "GUEST" and "SYSOP " are both
    // unknown.
    const std::vector<Case> cases = {
        {"NEWUSER", 1}, {"SYSOP", 2}, {"Guest", 3},  {"GUEST", 4},
        {"sysop", 4},   {"", 4},      {"SYSOP ", 4},
    };
    EXPECT_EQ(RunDoor("C:\\BBS", false, false,
                      [&] {
                          for (const auto& c : cases)
                              EXPECT_EQ(FindSecLevel(c.name), c.position) << c.name;
                          config::SecLevelRecord profile;
                          ReadSecLevel("SYSOP", profile);
                          EXPECT_EQ(profile.name.str(), "SYSOP");
                          EXPECT_TRUE(profile.conferences.Test(1));
                          // An unknown name is no error: the current profile becomes all zero
                          // bytes, and so grants no conference.
                          LoadSecLevel("sysop");
                          const config::SecLevelRecord zeros{};
                          EXPECT_EQ(std::memcmp(&CurrentProfile, &zeros, sizeof zeros), 0);
                          // Position 4 less 1 is the entry just after the three real names, so the
                          // answer for an unknown name can still be used to index the list.
                          EXPECT_EQ(ProfileNames[FindSecLevel("nobody") - 1], "<unknown>");
                      }),
              0);
}

TEST_F(ConfigReaders, AFailedReadEndsTheProgram) {
    // Numbers 3 are one past the end in both files: conferences run from 0 to 2 and areas from 1
    // to 2.
    ExpectFatalErrors(
        {
            {"conference past the end",
             [] {
                 config::ConfDescRecord record;
                 ReadConfDesc(3, record);
             },
             "Disk read error: Error reading CONFDESC.DAT"},
            {"file area past the end", [] { LoadFileArea(3); },
             "Disk read error: Error reading FILEAREA.DAT"},
            {"a profile without its record", [] { LoadSecLevel("Guest"); },
             "Disk read error: Error reading SECLEVEL.DAT"},
        },
        [this] {
            // Two records are left, while "Guest" is the third profile. The name is still found,
            // so the read goes past the end and is fatal, unlike the lookup of an unknown name,
            // which just clears the profile.
            std::filesystem::resize_file(Host("BBS/SECLEVEL.DAT"),
                                         2 * sizeof(config::SecLevelRecord));
        });
}

TEST_F(ConfigReaders, TheConferenceFileWithOtherNodes) {
    struct Case {
        std::uint8_t other_mode;
        bool exclusive, opened;
    };
    const std::uint8_t shared = dos::mode::kReadWrite | dos::mode::kDenyNone;
    const std::uint8_t compatible = dos::mode::kReadWrite | dos::mode::kCompatibility;
    // The other handle decides which open succeeds: beside a deny-none handle only the shared open
    // gets through, and beside a compatibility-mode handle only the exclusive one.
    const std::vector<Case> cases = {
        {shared, false, true},
        {shared, true, false},
        {compatible, false, false},
        {compatible, true, true},
    };
    EXPECT_EQ(RunDoor("C:\\BBS", false, false,
                      [&] {
                          for (const auto& c : cases) {
                              // A successful open in the case before leaves the file open, and
                              // that handle would take part in the sharing check of the next one.
                              if (ConfDescFile.IsOpen()) ConfDescFile.Close();
                              dos::Handle other;
                              ASSERT_EQ(dos::Open("C:\\BBS\\CONFDESC.DAT", c.other_mode, other), 0);
                              ASSERT_EQ(ChangeDirectory("C:\\BBS"), 0);
                              EXPECT_EQ(OpenConfDesc(c.exclusive), c.opened)
                                  << int{c.other_mode} << " " << c.exclusive;
                              dos::Close(other);
                          }
                      }),
              0);
    // A refused open is answered with false and neither logged nor fatal.
    EXPECT_EQ(LastLoggedError("BBS"), "");

    // A missing file, by contrast, ends the door with exit code 1 during its start, before there
    // is any body to run.
    std::filesystem::remove(Host("BBS/CONFDESC.DAT"));
    EXPECT_EQ(RunDoor("C:\\BBS", false, false), 1);
    EXPECT_EQ(LastLoggedError("BBS"), "File not found: Error opening CONFDESC.DAT");
}

TEST_F(ConfigReaders, ConferencesOpenToTheCaller) {
    struct Case {
        std::uint16_t n, conferences;
        bool active, profile_grants, user_grants;
        std::uint16_t word;
        bool allowed;
    };
    // A conference is open when its number is below both the configured count and 1000, it is
    // active, and the profile or the user's own set grants it. Bit 0x0008 in the user's word for
    // it then shuts it whatever the grants; 0xFFF7, with every other bit set, does not. With a
    // count of 3, number 3 is already out of range, and 1000 is refused even with a count of 1010.
    const std::vector<Case> cases = {
        {0, 3, true, true, false, 0, true},        {1, 3, true, false, true, 0, true},
        {1, 3, true, true, true, 0, true},         {1, 3, true, false, false, 0, false},
        {1, 3, false, true, true, 0, false},       {1, 3, true, false, true, 0x0008, false},
        {1, 3, true, true, false, 0xFFF7, true},   {2, 3, true, true, true, 0x0008, false},
        {2, 3, true, true, true, 0, true},         {3, 3, true, true, true, 0, false},
        {999, 1000, true, true, true, 0, true},    {1000, 1010, true, true, true, 0, false},
        {1007, 65535, true, true, true, 0, false},
    };
    EXPECT_EQ(RunDoor("C:\\BBS", false, false,
                      [&] {
                          for (const auto& c : cases) {
                              ConfigRecord->conference_count = c.conferences;
                              // The sets and the user record are shared by all cases, so they are
                              // cleared first; otherwise a grant from an earlier row could open a
                              // later one.
                              ConfigRecord->active_conferences.Clear();
                              ConfigRecord->active_conferences.Set(c.n, c.active);
                              CurrentProfile.conferences.Clear();
                              CurrentProfile.conferences.Set(c.n, c.profile_grants);
                              CurrentUser.fill(0);
                              config::AccessSet own;
                              own.Set(c.n, c.user_grants);
                              // The user's own grants lie at byte 552 of the raw record, one bit
                              // per conference.
                              std::memcpy(CurrentUser.data() + 552, own.bytes, sizeof own.bytes);
                              if (c.n < 1000) {
                                  // Four bytes per conference start at 870, with the word in the
                                  // first two, low byte first: conference 2 has its word at 878
                                  // and 879.
                                  CurrentUser[870 + 4 * c.n] = static_cast<std::uint8_t>(c.word);
                                  CurrentUser[871 + 4 * c.n] =
                                      static_cast<std::uint8_t>(c.word >> 8);
                              }
                              EXPECT_EQ(ConferenceAllowed(c.n), c.allowed) << c.n << " " << c.word;
                          }
                      }),
              0);
}

// Bit n lies in byte n / 8 under mask 1 << (n % 8). Bit 9 is 0x02 in byte 1, 999 is 0x80 in byte
// 124, and 250 is 0x04 in byte 31.
TEST(BitArrays, BitsByByteAndMask) {
    config::AccessSet set;
    SetBit(set, 0);
    SetBit(set, 9);
    SetBit(set, 999);
    EXPECT_EQ(set.bytes[0], 0x01);
    EXPECT_EQ(set.bytes[1], 0x02);
    EXPECT_EQ(set.bytes[124], 0x80);
    EXPECT_TRUE(TestBit(set, 9));
    EXPECT_FALSE(TestBit(set, 8));
    ClearBit(set, 9);
    EXPECT_EQ(set.bytes[1], 0x00);
    EXPECT_FALSE(TestBit(set, 9));
    config::NodeSet nodes;
    SetBit(nodes, 250);
    EXPECT_EQ(nodes.bytes[31], 0x04);
    SetBit(nodes, 256);  // past the storage: nothing changes
    EXPECT_TRUE(TestBit(nodes, 250));
    EXPECT_FALSE(TestBit(nodes, 256));
}

TEST_F(ConfigReaders, TheActivityLog) {
    ::setenv("QXNODEID", "7", 1);
    // Text already in the other directory's log shows later that a run adds to the file and does
    // not replace it.
    MakeFile("OTHER/ACTIVITY.007", "earlier\r\n");
    std::string name;
    EXPECT_EQ(RunDoor("C:\\BBS", false, false,
                      [&] {
                          name = ActivityLogName;
                          AppendActivity("first");
                          AppendActivityIndented("second");
                          AppendActivity("");
                      }),
              0);
    EXPECT_EQ(name, "C:\\BBS\\ACTIVITY.007");
    // The indented form puts six blanks in front, and an empty text still writes its line end.
    EXPECT_EQ(HostContent("BBS/ACTIVITY.007"), "first\r\n      second\r\n\r\n");

    ::setenv("QXHOME", "C:\\BBS", 1);
    // With the home directory set to BBS and the start in OTHER, the line goes to OTHER: the log
    // follows the directory the door is started from.
    EXPECT_EQ(RunDoor("C:\\OTHER", false, false, [] { AppendActivity("more"); }), 0);
    EXPECT_EQ(HostContent("OTHER/ACTIVITY.007"), "earlier\r\nmore\r\n");

    EXPECT_EQ(RunDoor("C:\\BBS", false, false,
                      [] {
                          // The name is read again at the append, so changing it during the run
                          // redirects the log. A directory that does not exist makes the write
                          // fatal, with exit code 1.
                          ActivityLogName = "C:\\NODIR\\ACTIVITY.007";
                          AppendActivity("lost");
                      }),
              1);
    EXPECT_EQ(LastLoggedError("BBS"), "Path not found: Error creating C:\\NODIR\\ACTIVITY.007");
}

}  // namespace
}  // namespace ormb::doorlib
