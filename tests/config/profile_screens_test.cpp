/*
 * Drives the security profile, door, idle program and conference screens with scripted keys, then
 * checks both the text they showed and the bytes left in their files. The fixture fills the global
 * program state with small tables and opens the data files; AddProfiles then puts records into the
 * working copy and names them in profile_list. Scripts go through Run, and Showed afterwards
 * searches the recorded screens. Files, lists, options and recorded screens carry over from one
 * run to the next within a test, so later scripts build on earlier results, and tests that need a
 * fresh start clear these themselves.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "config/access_pick_lists.h"
#include "config/conference_screens.h"
#include "config/door_screens.h"
#include "config/idle_program_screens.h"
#include "config/profile_screens.h"
#include "config/program.h"
#include "config/screen.h"
#include "kit/command.h"
#include "platform/dos/dos.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/heap.h"
#include "platform/video/video.h"
#include "tests/config/expected_records.h"
#include "tests/config/program_fixture.h"

namespace ormb::config {
namespace {

using expected::BytesOf;

// Gives an empty string for a count of 0, which the edit of field 0 relies on to press no Tab at
// all.
std::string Keys(const std::string& key, int times) {
    std::string s;
    for (int i = 0; i < times; ++i) s += key;
    return s;
}

// An installation of four conferences, three file areas, three doors and two idle programs,
// open as the program keeps it, with the program's key bindings.
class ProfileScreens : public expected::ProgramFixture {
protected:
    // The base set-up runs first because everything below works on the program state and the files
    // it prepares. The counts put into the configuration must agree with the number of records
    // made in each file.
    void SetUp() override {
        ProgramFixture::SetUp();
        ConfigProgram& p = Program();
        p.config = DefaultConfigRecord('C');
        p.config.conference_count = 4;
        p.config.file_area_count = 3;
        p.config.door_count = 3;
        p.config.idle_program_count = 2;
        ASSERT_EQ(p.conferences.Create("CONFDESC.DAT"), 0);
        // Records are written in rising order from 0, so the new file grows by one record each
        // time. Numbers are counted from 0 while the screens count entries from 1: entry 1 is
        // "Conf 0".
        for (std::uint16_t n = 0; n < 4; ++n) {
            ConfDescRecord c = DefaultConfDescRecord('C', n);
            c.name = "Conf " + std::to_string(n);
            ASSERT_EQ(p.conferences.WriteRecord(n, c), 0);
        }
        ASSERT_EQ(p.file_areas.Create("FILEAREA.DAT"), 0);
        ASSERT_EQ(p.file_areas.Resize(3), 0);
        ASSERT_EQ(p.doors.Create("DOOR.DAT"), 0);
        // One byte per entry: ten fixed entries such as "Main 1" and "Dos" come before the
        // numbered doors, so door_count 3 needs 13 bytes and door n is byte 9 + n.
        ASSERT_EQ(p.doors.Resize(13), 0);
        ASSERT_EQ(p.idle_programs.Create("IDLEPGM.DAT"), 0);
        ASSERT_EQ(p.idle_programs.Resize(2), 0);
        ASSERT_EQ(p.profiles.Create("SECLEVEL.TMP"), 0);
        InstallClockHook();
        BindExitKeys(kit::EntryCommands());
        BindExitKeys(kit::EditorCommands());
        BindPageKeys(kit::EntryCommands());
        RecordScreens();
    }

    // Takes the next record number from the length of profile_list, not from the file. After the
    // list is cleared, numbering starts at 0 again and the old records are overwritten. The
    // records are written straight to the working copy, so this also works while the read_only
    // option is set.
    void AddProfiles(const std::vector<SecLevelRecord>& profiles) {
        ConfigProgram& p = Program();
        for (const SecLevelRecord& profile : profiles) {
            const auto n = static_cast<std::uint32_t>(p.profile_list.size());
            ASSERT_EQ(p.profiles.WriteRecord(n, profile), 0);
            p.profile_list.push_back(n);
        }
    }
    // Takes a record number in the working copy, not a place in profile_list, so it can still read
    // a profile that was deleted from the list. A failed read marks the test as failed but does
    // not stop it.
    static SecLevelRecord Record(std::uint32_t n) {
        SecLevelRecord profile{};
        EXPECT_EQ(Program().profiles.ReadRecord(n, profile), 0);
        return profile;
    }
    // Reads by host path instead of through the program's open file objects, so the comparisons
    // are made with what has reached the file.
    std::string HomeFile(const std::string& name) const { return expected::ReadHostFile(Host("ORMB/" + name)); }
    std::string DoorBytes() const { return HomeFile("DOOR.DAT"); }

    int RunProfiles(const std::string& keys) {
        return Run([] { SecurityProfileScreen(); }, keys);
    }
};

// Names typed in lower case are stored in upper case, and the second "sysop" is caught as a
// duplicate of SYSOP. The list must end as {0, 1}: neither the refused name nor the INS left with
// ESC may add an entry.
TEST_F(ProfileScreens, AddAndDeleteThroughTheWorkingCopy) {
    RunProfiles("<Ins>sysop<Enter><Ins>newuser<Enter><Ins>sysop<Enter><Idle><Esc><Esc><Ins><Esc><Idle><Esc>");
    EXPECT_TRUE(Showed("Security profile SYSOP already exists"));
    EXPECT_TRUE(Showed("NEWUSER       10"));
    ASSERT_EQ(Program().profile_list, (std::vector<std::uint32_t>{0, 1}));
    EXPECT_EQ(BytesOf(Record(0)), BytesOf(NewSecLevelRecord("SYSOP")));
    EXPECT_EQ(BytesOf(Record(1)), BytesOf(NewSecLevelRecord("NEWUSER")));

    // The cursor is on the new last entry: DEL right after INS removes it again, while its
    // record stays in the working copy.
    RunProfiles("<Ins>guest<Enter><Del><Home><Del><Esc>");
    // The list starts as {0, 1}. INS makes GUEST record 2, the first DEL drops it again, and HOME
    // with DEL drops record 0, leaving {1}.
    EXPECT_EQ(Program().profile_list, (std::vector<std::uint32_t>{1}));
    EXPECT_EQ(Record(2).name.str(), "GUEST");
    // Deleting changes profile_list only, so the working copy still holds all three records.
    std::uint32_t records = 0;
    ASSERT_EQ(Program().profiles.Count(records), 0);
    EXPECT_EQ(records, 3u);
}

TEST_F(ProfileScreens, CommandsThatNeedProfilesOrWriting) {
    struct Case {
        std::string what;
        bool read_only;
        int profiles;
        // The keys are pressed on the profile list, and the message must appear on some screen
        // recorded during that run.
        std::string keys, message;
    };
    const std::vector<Case> cases = {
        {"copy with none", false, 0, "<F3><Idle><Esc><Esc>", "Must have at least TWO security profiles to copy"},
        {"copy with one", false, 1, "<F3><Idle><Esc><Esc>", "Must have at least TWO security profiles to copy"},
        {"add read-only", true, 1, "<Ins><Idle><Esc><Esc>", "This is not allowed in READ ONLY MODE"},
        {"delete read-only", true, 1, "<Del><Idle><Esc><Esc>", "This is not allowed in READ ONLY MODE"},
        {"copy read-only", true, 2, "<F3><Idle><Esc><Esc>", "This is not allowed in READ ONLY MODE"},
        {"global read-only", true, 1, "<F4><Idle><Esc><Esc>", "This is not allowed in READ ONLY MODE"},
    };
    for (const Case& c : cases) {
        // Clearing the list makes AddProfiles start at record 0 again. The recorded screens must
        // go as well, because several cases expect the same message and would otherwise pass on an
        // earlier case's screen.
        Program().profile_list.clear();
        ForgetScreens();
        Program().options.read_only = c.read_only;
        std::vector<SecLevelRecord> profiles;
        for (int i = 0; i < c.profiles; ++i) profiles.push_back(NewSecLevelRecord("P" + std::to_string(i)));
        AddProfiles(profiles);
        RunProfiles(c.keys);
        EXPECT_TRUE(Showed(c.message)) << c.what;
        // The refused command must also leave the number of profiles as it was.
        EXPECT_EQ(Program().profile_list.size(), static_cast<std::size_t>(c.profiles)) << c.what;
    }
    // Without profiles, ENTER and F4 do nothing.
    Program().options.read_only = false;
    Program().profile_list.clear();
    // The two checks below are for text that must be absent, so they may only see the screens of
    // this last run.
    ForgetScreens();
    RunProfiles("<Enter><F4><Idle><Esc>");
    EXPECT_FALSE(Showed("EDIT SECURITY PROFILE"));
    EXPECT_FALSE(Showed("GLOBAL SECURITY PROFILE MODIFY"));
}

// Field k of the edit screen is reached with k Tabs.
struct FieldEdit {
    std::string what;
    int field;
    std::string keys;
    // Changes a copy of the starting record into the expected one. The whole record is compared,
    // so a field that the keys should not touch is checked too; an empty function means the keys
    // must be refused.
    std::function<void(SecLevelRecord&)> expect;
};

// Edits one field at a time from the same starting record and compares every byte of the result.
TEST_F(ProfileScreens, EditScreenFields) {
    SecLevelRecord start = NewSecLevelRecord("SYSOP");
    // A flag that the edited switches must not disturb. It is 0x04, so turning overwrites on gives
    // 0x06 and fast login gives 0x05.
    start.flags = profile_flag::kNetworkSecurity;
    // Lies beyond the ten nodes the access list offers, so the user cannot see it there; editing
    // node 1 must still keep it.
    start.nodes.Set(200);
    const std::vector<FieldEdit> edits = {
        {"name", 0, "<Ctrl-Y>admin", [](SecLevelRecord& p) { p.name = "ADMIN"; }},
        {"Ascii off", 1, "N", [](SecLevelRecord& p) { p.protocols = 0x03FE; }},
        {"the eighth switch is Zmodem", 8, "N", [](SecLevelRecord& p) { p.protocols = 0x03FF & ~(1u << 8); }},
        {"the ninth switch is Kermit", 9, "N", [](SecLevelRecord& p) { p.protocols = 0x03FF & ~(1u << 7); }},
        {"external off", 10, "N", [](SecLevelRecord& p) { p.protocols = 0x01FF; }},
        {"menu level", 11, "<Ctrl-Y>1000", [](SecLevelRecord& p) { p.menu_level = 1000; }},
        {"display set", 12, "a", [](SecLevelRecord& p) { p.display_set = 'A'; }},
        {"display set refuses a dot", 12, ".", [](SecLevelRecord&) {}},
        {"daily time", 13, "<Ctrl-Y>60", [](SecLevelRecord& p) { p.daily_time = 60; }},
        {"logon time", 14, "<Ctrl-Y>120", [](SecLevelRecord& p) { p.logon_time = 120; }},
        {"ratio", 15, "<Ctrl-Y>255", [](SecLevelRecord& p) { p.max_ratio = 255; }},
        {"downloads", 16, "<Ctrl-Y>50", [](SecLevelRecord& p) { p.max_daily_downloads = 50; }},
        {"download k", 17, "<Ctrl-Y>2048", [](SecLevelRecord& p) { p.max_daily_download_k = 2048; }},
        {"compensation", 18, "<Ctrl-Y>3", [](SecLevelRecord& p) { p.upload_compensation = 3; }},
        {"birthday", 19, "<Ctrl-Y>65535", [](SecLevelRecord& p) { p.verify_birthday_calls = 65535; }},
        {"phone", 20, "<Ctrl-Y>7", [](SecLevelRecord& p) { p.verify_phone_calls = 7; }},
        {"overwrites keep bit 2", 21, "Y", [](SecLevelRecord& p) { p.flags = 0x06; }},
        {"fast login", 23, "Y", [](SecLevelRecord& p) { p.flags = 0x05; }},
        {"warning disable", 25, "  ", [](SecLevelRecord& p) { p.download_warning = 2; }},
        {"sysop master", 27, "-", [](SecLevelRecord& p) { p.sysop_access = 2; }},
        {"expire", 29, "<Ctrl-Y>newuser", [](SecLevelRecord& p) { p.expire_profile = "NEWUSER"; }},
        {"display file", 31, "<Ctrl-Y>secfile", [](SecLevelRecord& p) { p.display_file = "SECFILE"; }},
        {"node 1 of ten; node 200 kept", 22, "<Enter><Idle> <Esc>", [](SecLevelRecord& p) { p.nodes.Set(1); }},
        {"door 2", 24, "<Enter><Idle><Down> <Esc>", [](SecLevelRecord& p) { p.doors.Set(2); }},
        {"conference entry 1 is conference 0", 26, "<Enter><Idle> <Down><Down><Down> <Esc>",
         [](SecLevelRecord& p) { p.conferences.Set(0); p.conferences.Set(3); }},
        {"upload area 2", 28, "<Enter><Idle><Down> <Esc>", [](SecLevelRecord& p) { p.upload_areas.Set(2); }},
        {"download area 3", 30, "<Enter><Idle><End> <Esc>", [](SecLevelRecord& p) { p.download_areas.Set(3); }},
    };
    for (const FieldEdit& e : edits) {
        // With the list empty, the starting record is written over record 0 again, so no edit sees
        // the result of the one before.
        Program().profile_list.clear();
        AddProfiles({start});
        SecLevelRecord want = start;
        e.expect(want);
        // ENTER opens the edit screen on field 0. Of the two ESC at the end, the first leaves the
        // edit screen, which stores the record, and the second leaves the list.
        RunProfiles("<Enter>" + Keys("<Tab>", e.field) + e.keys + "<Esc><Esc>");
        expected::ExpectBytes(BytesOf(Profile(0)), BytesOf(want));
        // HasFailure stays true once anything in the test has failed, so later edits are named as
        // well; the first name printed is the one to look at.
        EXPECT_FALSE(HasFailure()) << e.what;
    }
    // The screens are not forgotten between edits, so these titles may come from any of the runs
    // above.
    EXPECT_TRUE(Showed(" DOOR ACCESS "));
    EXPECT_TRUE(Showed(" NODE ACCESS "));
    EXPECT_TRUE(Showed(" CONFERENCE ACCESS "));
    EXPECT_TRUE(Showed(" FILE UPLOAD ACCESS "));
    EXPECT_TRUE(Showed(" FILE DOWNLOAD ACCESS "));
}

// The edit screen's fields and frames lie in (3,3)-(78,24); its own frame lies around that, on
// the clock's row 2 and the bottom row 25, clear of the inner frames.
TEST_F(ProfileScreens, EditScreenFrameStandsAroundItsFields) {
    AddProfiles({NewSecLevelRecord("SYSOP")});
    video::Image seen{};
    // Takes a copy of the whole screen when the entry commands are idle; the <Idle> in the script
    // falls while the edit screen is open.
    kit::EntryCommands().SetIdleHook([&seen] { seen = video::SaveScreen(); });
    RunProfiles("<Enter><Idle><Esc><Esc>");
    // Columns and rows count from 1 as on the DOS screen, while the image is one array counted
    // from 0: (2,2) is cell kColumns + 1.
    const auto at = [&seen](int x, int y) {
        return seen[static_cast<std::size_t>((y - 1) * video::kColumns + (x - 1))].ch;
    };
    const auto text = [&seen](int x, int y, std::size_t length) {
        std::string t;
        for (std::size_t i = 0; i < length; ++i) {
            t += static_cast<char>(seen[static_cast<std::size_t>((y - 1) * video::kColumns + x - 1) + i].ch);
        }
        return t;
    };
    // Codes of DOS code page 437: these four are the corners of a double-line frame, and 0xDA,
    // 0xC0 and 0xD9 below are corners of single-line ones.
    EXPECT_EQ(at(2, 2), 0xC9);
    EXPECT_EQ(at(79, 2), 0xBB);
    EXPECT_EQ(at(2, 25), 0xC8);
    EXPECT_EQ(at(79, 25), 0xBC);
    // 78 characters from column 2 reach column 79, the full width of the top edge, so the title is
    // found wherever it stands in it.
    EXPECT_NE(text(2, 2, 78).find(" EDIT SECURITY PROFILE "), std::string::npos);
    // The screen's own (1,1) is (3,3) here, so 2 is added to both numbers: (2,4) becomes (4,6) and
    // (75,22) becomes (77,24).
    EXPECT_EQ(at(4, 6), 0xDA);    // PROTOCOL ACCESS from (2,4) of the screen's own
    EXPECT_EQ(at(37, 7), 0xDA);   // MISCELLANEOUS from (35,5)
    EXPECT_EQ(at(4, 24), 0xC0);   // POPUPS down to (2,22)
    EXPECT_EQ(at(77, 24), 0xD9);  // MISCELLANEOUS down to (75,22)
    // The column between the outer frame at 2 and the inner frame at 4 must stay blank.
    EXPECT_EQ(at(3, 24), ' ');
    EXPECT_EQ(text(4, 4, 27), "Security profile name SYSOP");
}

TEST_F(ProfileScreens, RenamesAndReadOnly) {
    AddProfiles({NewSecLevelRecord("NEW"), NewSecLevelRecord("SYSOP")});
    // To another profile's name: refused, the old name back.
    RunProfiles("<Enter><Ctrl-Y>sysop<Tab><Idle><Esc><Esc><Esc>");
    EXPECT_TRUE(Showed("SYSOP already exists."));
    EXPECT_EQ(Profile(0).name.str(), "NEW");
    // Away and back to its own name within one edit.
    RunProfiles("<Right><Enter><Ctrl-Y>admin<Tab><Shift-Tab><Ctrl-Y>sysop<Tab><Esc><Esc>");
    // While the field said ADMIN, the stored name was still SYSOP. A duplicate check that counted
    // the profile being edited would refuse the way back.
    EXPECT_EQ(Profile(1).name.str(), "SYSOP");
    RunProfiles("<Right><Enter><Ctrl-Y>admin<Esc><Esc>");
    // Here ESC is pressed in the name field itself, without a Tab first, and the new name is still
    // stored.
    EXPECT_EQ(Profile(1).name.str(), "ADMIN");

    Program().options.read_only = true;
    // All bytes are kept for comparison, since the script below tries to change more than the
    // name.
    const std::string before = BytesOf(Profile(0));
    RunProfiles("<Enter><Ctrl-Y>X<Tab>N<Tab><Enter> <Esc><Esc><Esc>");
    EXPECT_EQ(BytesOf(Profile(0)), before);
}

// A working copy that takes no writes: the edit and the global modify say so, and the global
// modify still reaches every chosen profile it can.
TEST_F(ProfileScreens, FailedWritesAreReported) {
    AddProfiles({NewSecLevelRecord("A"), NewSecLevelRecord("B")});
    const std::string before = BytesOf(Profile(0)) + BytesOf(Profile(1));
    // Reopening for reading only makes writes fail while reads still work. The read_only option
    // stays off, so the screens accept the edits and meet the error when they store them. The
    // profiles must be added before this, as AddProfiles writes to the same file.
    ASSERT_EQ(Program().profiles.Open("SECLEVEL.TMP", dos::mode::kRead), 0);
    RunProfiles("<Enter><Tab>N<Esc><Idle><Esc><Esc>");
    EXPECT_TRUE(Showed("Error updating security profiles."));
    // Both runs expect the same message, so the first one's screens must not answer for the
    // second.
    ForgetScreens();
    RunProfiles("<F4><Down> <Home><Enter> <Down> <Esc><F10><Idle><Esc><Esc><Esc>");
    EXPECT_TRUE(Showed("Error updating security profiles."));
    EXPECT_EQ(BytesOf(Profile(0)) + BytesOf(Profile(1)), before);
}

TEST_F(ProfileScreens, DoorList) {
    AddProfiles({NewSecLevelRecord("NEW"), NewSecLevelRecord("SYSOP"), NewSecLevelRecord("GUEST")});
    SecLevelRecord guest = Profile(2);
    // GUEST starts with door 2 and SYSOP without it. The script presses space on both, which turns
    // SYSOP's access on and GUEST's off, so one run checks both directions.
    guest.doors.Set(2);
    ASSERT_TRUE(WriteProfileAt(2, guest));

    int left = 0;
    Run([&] { left = DoorDefinitionScreen(); },
        "<Idle><F2><Idle><Esc>"                         // a hook
        "<End><Up><F2><Idle><Down> <Down> <Esc>"        // door 2: SYSOP only
        "<Enter>Y<Esc>"                                 // door 2 multiuser
        "<Home><Enter><Down>Y<Esc><Idle><PgDn>");       // Main 1 in use
    EXPECT_EQ(left, command::kNextScreen);
    EXPECT_TRUE(Showed("Main 1          N          N"));
    EXPECT_TRUE(Showed("Dos             N          N"));
    EXPECT_TRUE(Showed("3               N          N"));
    EXPECT_TRUE(Showed("This item is controled by menu level"));
    EXPECT_TRUE(Showed(" DOOR 2 ACCESS "));
    EXPECT_TRUE(Showed("Main 1          N          Y"));
    // Byte 0 is "Main 1" and byte 11 is door 2. Bit 0x01 is the box's first answer, multiuser, and
    // 0x02 the second, in use; each entry had only one of them set to Y.
    std::string want(13, '\0');
    want[0] = 0x02;
    want[11] = 0x01;
    EXPECT_EQ(DoorBytes(), want);
    for (std::size_t place : {0u, 1u, 2u}) EXPECT_EQ(Profile(place).doors.Test(2), place == 1) << place;

    // Read-only: the box and the access list change nothing.
    Program().options.read_only = true;
    Run([] { DoorDefinitionScreen(); }, "<Enter>YY<Esc><End><F2> <Esc><Esc>");
    EXPECT_EQ(DoorBytes(), want);
    EXPECT_FALSE(Profile(2).doors.Test(3));
}

TEST_F(ProfileScreens, DoorAccessRefusals) {
    // No profiles were added, so F2 on a numbered door has nobody to give access to.
    Run([] { DoorDefinitionScreen(); }, "<End><F2><Idle><Esc><Esc>");
    EXPECT_TRUE(Showed("Must have at least one security profile"));
    // The fixture has three doors, so the editor is called directly with a count of 0 to reach
    // this message.
    AccessSet doors{};
    Run([&] { DoorAccessEditor(doors, 0); }, "<Idle><Esc>");
    EXPECT_TRUE(Showed("No doors defined"));
}

TEST_F(ProfileScreens, FilesFollowTheCounts) {
    struct Case {
        std::string what;
        // Calls the function with the old and the new count. The cases build on each other and
        // their order matters: doors go 13, 11, 15 and idle programs 2, 1, 3.
        std::function<void()> adjust;
        std::string file;
        std::size_t size, new_zeros;  // the file's size; zero bytes added at its end
    };
    const std::vector<Case> cases = {
        {"doors cut", [] { AdjustDoorFile(13, 11); }, "DOOR.DAT", 11, 0},
        {"doors added", [] { AdjustDoorFile(11, 15); }, "DOOR.DAT", 15, 4},
        {"idle programs cut", [] { AdjustIdleProgramFile(2, 1); }, "IDLEPGM.DAT", 111, 0},
        {"idle programs added", [] { AdjustIdleProgramFile(1, 3); }, "IDLEPGM.DAT", 333, 222},
    };
    // Entry 10 and idle program 1 lie within the smallest size each file is cut to, so both must
    // come through every cut and extension.
    WriteDoorState(10, DoorStateByte::Make(true, true));
    IdleProgramRecord first{};
    first.description = "First";
    WriteIdleProgram(1, first);
    for (const Case& c : cases) {
        Run(c.adjust, "");
        const std::string bytes = HomeFile(c.file);
        // Stops the whole test on a wrong size: the next case counts on it, and the substr below
        // needs a file at least new_zeros bytes long.
        ASSERT_EQ(bytes.size(), c.size) << c.what;
        // When a file was cut, new_zeros is 0 and two empty strings are compared, so only the size
        // is checked. Idle programs growing from 1 to 3 add two records of 111 bytes, 222 zeros.
        EXPECT_EQ(bytes.substr(c.size - c.new_zeros), std::string(c.new_zeros, '\0')) << c.what;
    }
    EXPECT_EQ(ReadDoorState(10).bits, 0x03);
    EXPECT_EQ(ReadIdleProgram(1).description.str(), "First");
}

TEST_F(ProfileScreens, IdlePrograms) {
    int left = 0;
    Run([&] { left = IdleProgramScreen(); }, "<Down><Enter><Idle>Blanker<Tab>c:\\util\\blank.exe<Esc><Idle><PgUp>");
    // PgUp leaves the list with the command for the previous screen, as PgDn in the door list
    // gives the next one.
    EXPECT_EQ(left, command::kPreviousScreen);
    EXPECT_TRUE(Showed(" EDIT DOS HOOK 2 "));
    EXPECT_TRUE(Showed("   2 - Blanker"));
    IdleProgramRecord want{};
    want.description = "Blanker";
    // The path is stored in upper case although it was typed in lower case; the description keeps
    // its case.
    want.program = "C:\\UTIL\\BLANK.EXE";
    const std::string file = HomeFile("IDLEPGM.DAT");
    // Program 1 was not edited, so its 111 bytes stay zero in front of the new record.
    EXPECT_EQ(file, std::string(111, '\0') + BytesOf(want));

    Program().options.read_only = true;
    Run([] { IdleProgramScreen(); }, "<Enter>X<Esc><Esc>");
    EXPECT_EQ(HomeFile("IDLEPGM.DAT"), file);
}

TEST_F(ProfileScreens, CopyOneProfileOntoOthers) {
    SecLevelRecord a = NewSecLevelRecord("A");
    a.flags = 0x07;
    // No edit field is tested for this value, so it shows that the copy takes the whole record
    // after the name.
    a.reserved_586 = 0x1234;
    a.doors.Set(3);
    AddProfiles({a, NewSecLevelRecord("B"), NewSecLevelRecord("C"), NewSecLevelRecord("D")});
    const std::string d = BytesOf(Profile(3));
    // F10 with nothing chosen, then A itself, B and C chosen.
    RunProfiles("<F3><F10><Idle><Esc><Tab> <Down> <Down> <F10><Idle><Esc><Esc>");
    EXPECT_TRUE(Showed("Must first select destination profile(s)"));
    EXPECT_TRUE(Showed(" COPY SECURITY "));
    // A was chosen as one of its own destinations and must come out unchanged.
    EXPECT_EQ(BytesOf(Profile(0)), BytesOf(a));
    for (std::size_t place : {1u, 2u}) {
        const SecLevelRecord copy = Profile(place);
        // The name, with room for ten characters, fills the first 11 bytes. A destination keeps
        // its own name and takes everything after it.
        EXPECT_EQ(BytesOf(copy).substr(11), BytesOf(a).substr(11)) << place;
        EXPECT_EQ(copy.name.str(), place == 1 ? "B" : "C");
    }
    EXPECT_EQ(BytesOf(Profile(3)), d);

    // The buttons: " F10-Copy " on row 10 and " ESC-Exit " on row 8, from column 55.
    int left = 0;
    // Each label is ten cells wide, columns 55 to 64, so the clicks at 56 and 64 fall near its
    // left end and on its last cell. D is the only destination in this run.
    Run([&] { left = SecurityProfileScreen(); }, "<F3><Tab><End> <Mouse-Left 56,10><Idle><Mouse-Left 64,8><Idle><Esc>");
    EXPECT_EQ(left, command::kEscape);
    EXPECT_EQ(BytesOf(Profile(3)).substr(11), BytesOf(a).substr(11));
    EXPECT_TRUE(Showed(" ESC-Exit "));
    EXPECT_TRUE(Showed(" F10-Copy "));
}

TEST_F(ProfileScreens, GlobalModifyOfChosenProfiles) {
    AddProfiles({NewSecLevelRecord("A"), NewSecLevelRecord("B"), NewSecLevelRecord("C")});
    const std::string a = BytesOf(Profile(0));
    RunProfiles("<F4><F10><Idle><Esc>"                                   // nothing marked
                + Keys("<Down>", 6) + "<Enter><Ctrl-Y>20000<Enter>"       // line 8, marked by the edit
                "<F10><Idle><Esc>"                                        // no profile chosen
                + Keys("<Down>", 14) + "<Enter> <Esc>"                    // line 23: conference entry 1 SET
                "<Home><Enter><Idle><Down> <Down> <Esc>"                  // profiles B and C
                "<F10><Esc><Esc>");
    // F10 asks for a marked field first and for a chosen profile second. A refusal keeps the marks
    // already made, so the script can go on from there.
    EXPECT_TRUE(Showed("No fields marked for change"));
    EXPECT_TRUE(Showed("No profiles marked to modify"));
    EXPECT_TRUE(Showed(" GLOBAL SECURITY PROFILE MODIFY "));
    EXPECT_TRUE(Showed("\xCD PROFILES TO MODIFY \xCD"));  // the title whole, in its frame
    EXPECT_TRUE(Showed(" ( ) - Menu access level           : 0"));
    // An edited line is marked with character 7, while the untouched menu level line above keeps a
    // blank between its brackets.
    EXPECT_TRUE(Showed(" (\x07) - Maximum daily downloads     : 20000"));
    EXPECT_EQ(BytesOf(Profile(0)), a);
    for (std::size_t place : {1u, 2u}) {
        // Starts from a new profile and changes just the two marked fields, so any other field
        // written by the global modify shows up as a difference.
        SecLevelRecord want = NewSecLevelRecord(place == 1 ? "B" : "C");
        want.max_daily_downloads = 20000;
        want.conferences.Set(0);
        expected::ExpectBytes(BytesOf(Profile(place)), BytesOf(want));
    }
}

TEST_F(ProfileScreens, GlobalModifyNeedsItsWorkingStorage) {
    AddProfiles({NewSecLevelRecord("A")});
    // Small enough that F4 cannot get its storage, yet the profile list itself still opens. The
    // budget belongs to the runtime and not to this fixture, so it is set back by hand after the
    // run.
    rt::SetHeapBudget(4000);
    RunProfiles("<F4><Idle><Esc><Esc>");
    rt::SetHeapBudget(0);
    EXPECT_TRUE(Showed("Not enough memory for operation"));
    EXPECT_FALSE(Showed(" GLOBAL SECURITY PROFILE MODIFY "));
}

TEST_F(ProfileScreens, ConferenceCopyAndGlobalModify) {
    // Conference 3 is never chosen below, so its bytes must be the same at the end.
    const std::string keep = BytesOf(Conference(3));
    ConfDescRecord one = Conference(1);
    one.max_messages = 321;
    one.toggles = 0x0210;
    ASSERT_EQ(Program().conferences.WriteRecord(1, one), 0);
    // Conference 1 onto itself and 2.
    Run([] { ConferenceDefinitionScreen(); }, "<F3><Down><Tab><Down> <Down> <F10><Esc><Esc>");
    EXPECT_EQ(BytesOf(Conference(1)), BytesOf(one));
    // A copied conference takes everything from the source except its name and number, which stay
    // those of the destination.
    ConfDescRecord two = one;
    two.name = Conference(2).name;
    two.number = 2;
    EXPECT_EQ(BytesOf(Conference(2)), BytesOf(two));

    // Max lines marked at 0 is refused and writes nothing.
    Run([] { ConferenceDefinitionScreen(); },
        "<F4><Enter><Down><Down> <Esc>" + Keys("<Down>", 10) + " <F10><Idle><Esc><Esc><Esc>");
    // Space marks the line without entering a value, so it still holds 0. F10 checks the range
    // before it writes, and the chosen conference stays as it was.
    EXPECT_TRUE(Showed("Enter a number from 1 to 150"));
    EXPECT_EQ(BytesOf(Conference(2)), BytesOf(two));

    // Read only conference for conference entry 3 (record 2) only.
    Run([] { ConferenceDefinitionScreen(); },
        "<F4><End><Enter>Y<Enter>"                            // read only conference Y
        "<F10><Idle><Esc>"                                    // no conference chosen
        "<Home><Enter><Down><Down> <Esc><F10><Esc><Esc>");
    // The run before had chosen entry 3, yet this one starts with none chosen: choices do not
    // outlive the screen.
    EXPECT_TRUE(Showed("No conferences marked to modify"));
    EXPECT_TRUE(Showed(" GLOBAL CONFERENCE MODIFY "));
    // Read only conference is bit 0x0400, added to the 0x0210 that came with the copy; the other
    // toggles must stay.
    two.toggles = 0x0610;
    EXPECT_EQ(BytesOf(Conference(2)), BytesOf(two));
    EXPECT_EQ(BytesOf(Conference(1)), BytesOf(one));
    EXPECT_EQ(BytesOf(Conference(3)), keep);
}

}  // namespace
}  // namespace ormb::config
