/*
 * Drives the configuration screens with scripted keys and checks the records they leave on disk.
 * Run executes a screen or file routine under a key string and returns an exit code; the tests
 * then read conferences, file areas and profiles back, or search the recorded screens with Showed.
 * The tests work through the one Program() state, so counts in its config, open record files and
 * key bindings must agree before a screen runs. Other tests inject write faults to check that a
 * failed resize or creation leaves the disk as it was.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "config/access_pick_lists.h"
#include "config/conference_screens.h"
#include "config/definition_files.h"
#include "config/door_screens.h"
#include "config/file_area_screens.h"
#include "config/idle_program_screens.h"
#include "config/program.h"
#include "config/records/config_record.h"
#include "config/screen.h"
#include "kit/command.h"
#include "platform/dos/dos.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"
#include "platform/video/video.h"
#include "tests/config/expected_records.h"
#include "tests/config/program_fixture.h"

namespace ormb::config {
namespace {

using expected::BytesOf;
using expected::ReadHostFile;

// Conferences, file areas and profiles of a small installation, open as the program keeps
// them, with the screens' key bindings.
class ConferenceAreas : public expected::ProgramFixture {
protected:
    void SetUp() override {
        ProgramFixture::SetUp();
        ConfigProgram& p = Program();
        p.config = DefaultConfigRecord('C');
        // The counts must match the records created below: with a conference_count of 7 over six
        // records, FileAreaAccessScreen stops with a load error.
        p.config.conference_count = 6;
        p.config.file_area_count = 5;
        ASSERT_EQ(p.conferences.Create("CONFDESC.DAT"), 0);
        for (std::uint16_t n = 0; n < 6; ++n) {
            ConfDescRecord c = BlankConfDescRecord(n);
            // The only named conference. Later tests look for it in the lists and check that it
            // survives a resize.
            if (n == 3) c.name = "Three";
            ASSERT_EQ(p.conferences.WriteRecord(n, c), 0);
        }
        ASSERT_EQ(p.file_areas.Create("FILEAREA.DAT"), 0);
        ASSERT_EQ(p.file_areas.Resize(5), 0);
        ASSERT_EQ(p.profiles.Create("SECLEVEL.TMP"), 0);
        // The order matters: NEW becomes place 0 and SYSOP place 1, which the access tests use as
        // fixed indexes.
        for (const char* name : {"NEW", "SYSOP"}) AddProfile(NewSecLevelRecord(name));
        BindExitKeys(kit::EntryCommands());
        BindExitKeys(kit::EditorCommands());
        BindPageKeys(kit::EntryCommands());
        BindPageKeys(kit::PickListCommands());
        kit::PickListCommands().Bind(0x1F00, kit::cmd::kMarkAll);    // Alt-S
        kit::PickListCommands().Bind(0x2E00, kit::cmd::kUnmarkAll);  // Alt-C
        RecordScreens();
    }

    // Appends at the end of both the file and the list: the list's length is the new record
    // number, so the first profile gets 0 and the second 1.
    void AddProfile(const SecLevelRecord& profile) {
        ConfigProgram& p = Program();
        const auto n = static_cast<std::uint32_t>(p.profile_list.size());
        ASSERT_EQ(p.profiles.WriteRecord(n, profile), 0);
        p.profile_list.push_back(n);
    }
    // Areas count from 1 and records from 0, so area 3 is record 2. EXPECT_EQ is used because
    // ASSERT_EQ cannot stand in a function that returns a value.
    static FileAreaRecord Area(int area) {
        FileAreaRecord a{};
        EXPECT_EQ(Program().file_areas.ReadRecord(static_cast<std::uint32_t>(area - 1), a), 0);
        return a;
    }

};

TEST_F(ConferenceAreas, ConferenceListEdits) {
    // Conference 5 opens on the defaults with its number; the record is written when the box
    // is left, and its active bit follows its name.
    int left = 0;
    // Nothing is typed in the box, yet the blank record turns into the defaults, which shows that
    // opening and leaving it is enough to write them.
    Run([&] { left = ConferenceDefinitionScreen(); }, "<End><Enter><Idle><Esc><Esc>");
    EXPECT_EQ(left, command::kEscape);
    const ConfDescRecord five = Conference(5);
    EXPECT_EQ(BytesOf(five), BytesOf(DefaultConfDescRecord('C', 5)));
    EXPECT_TRUE(Showed("C:\\QX30\\BULL\\"));
    // The defaults have no name, so writing the record does not make the conference active.
    EXPECT_FALSE(Program().config.active_conferences.Test(5));

    // Set by hand, so that the cleared bit below can only come from erasing the name.
    Program().config.active_conferences.Set(3);
    // Items run left to right: conference 3 is the second of the second row.
    Run([] { ConferenceDefinitionScreen(); }, "<Down><Right><Enter><Ctrl-Y><Esc><Esc>");
    EXPECT_TRUE(Conference(3).name.empty());
    EXPECT_FALSE(Program().config.active_conferences.Test(3));

    Run([] { ConferenceDefinitionScreen(); }, "<Right><Enter><Ctrl-Y>One<Esc><Esc>");
    EXPECT_EQ(Conference(1).name.str(), "One");
    EXPECT_TRUE(Program().config.active_conferences.Test(1));

    // PgDn and PgUp leave the list for the next and previous screens.
    EXPECT_EQ(Run([&] { left = ConferenceDefinitionScreen(); }, "<PgDn>"), 0);
    // Run gives back the program's exit code, 0 here, while the command that closed the screen
    // arrives through left.
    EXPECT_EQ(left, command::kNextScreen);
}

TEST_F(ConferenceAreas, PrivateToggleRules) {
    struct Case {
        std::string what, keys;
        ConferenceToggles toggles;
    };
    // From the defaults 002Eh; the "private" toggles are the 19th and 21st fields.
    std::string tabs;
    // Eighteen tabs lead from field 1 to field 19, the private toggle; two more reach field 21,
    // the forced one.
    for (int i = 0; i < 18; ++i) tabs += "<Tab>";
    // The default 0x2E has private (bit 3) on and forced (bit 4) off. Case one turns private off,
    // then forcing brings it back, giving 0x3E. Case two forces first, then switching private off
    // takes both away, giving 0x26. Case three gives 0x26 directly.
    const std::vector<Case> cases = {
        {"force turns private on", tabs + "N<Tab><Tab>Y", 0x2E | conference_toggle::kForcePrivate},
        {"private off turns force off", tabs + "<Tab><Tab>Y<Up>N", 0x2E & ~conference_toggle::kPrivate},
        {"private off alone", tabs + "N", 0x2E & ~conference_toggle::kPrivate},
    };
    for (const Case& c : cases) {
        ConfDescRecord r = DefaultConfDescRecord('C', 0);
        Run([&] { EditConferenceDescription(r); }, c.keys + "<Esc>");
        EXPECT_EQ(r.toggles, c.toggles) << c.what;
    }
}

TEST_F(ConferenceAreas, ToggleWordPacksTheShownBitsOnly) {
    // 0x06BF has bits 0 to 5, 7, 9 and 10. The others have no switch, so a round trip through the
    // switches loses them.
    EXPECT_EQ(PackConferenceToggles(UnpackConferenceToggles(0xFFFF)), 0x06BF);
    EXPECT_EQ(PackConferenceToggles(UnpackConferenceToggles(0x032F)), 0x022F);  // bit 8 dropped
    // Switches have their own order, not that of the bits: the first one is attachments, which is
    // bit 9 of the word.
    ToggleSwitches only_first{};
    only_first[0] = true;
    EXPECT_EQ(PackConferenceToggles(only_first), conference_toggle::kAttachments);
}

TEST_F(ConferenceAreas, CountsResizeTheFiles) {
    ConfigProgram& p = Program();
    // Conference 5 lies beyond the new count of 4, so its active bit has to go together with its
    // record.
    p.config.active_conferences.Set(5);
    Run([] { AdjustConfDescFile(6, 4); }, "");
    std::uint32_t records = 0;
    ASSERT_EQ(p.conferences.Count(records), 0);
    EXPECT_EQ(records, 4u);
    EXPECT_FALSE(p.config.active_conferences.Test(5));
    Run([] { AdjustConfDescFile(4, 8); }, "");
    ASSERT_EQ(p.conferences.Count(records), 0);
    EXPECT_EQ(records, 8u);
    // The new records are blank but not all zero, as each carries its own number.
    for (std::uint16_t n = 4; n < 8; ++n) EXPECT_EQ(BytesOf(Conference(n)), BytesOf(BlankConfDescRecord(n))) << n;
    EXPECT_EQ(Conference(3).name.str(), "Three");

    FileAreaRecord named{};
    named.name = "Kept";
    // Records 1 and 4 are areas 2 and 5. Cutting to two areas keeps the first and drops the
    // second, and growing again must give zeros for area 5, not its old contents.
    ASSERT_EQ(p.file_areas.WriteRecord(1, named), 0);
    ASSERT_EQ(p.file_areas.WriteRecord(4, named), 0);
    Run([] { AdjustFileAreaFile(5, 2); }, "");
    Run([] { AdjustFileAreaFile(2, 5); }, "");
    ASSERT_EQ(p.file_areas.Count(records), 0);
    EXPECT_EQ(records, 5u);
    EXPECT_EQ(Area(2).name.str(), "Kept");
    EXPECT_EQ(BytesOf(Area(5)), std::string(303, '\0'));
}

TEST_F(ConferenceAreas, AFailedResizeLeavesEveryFileAsItWas) {
    ConfigProgram& p = Program();
    // The fixture does not create the door and idle program files, so they are made here with the
    // record counts the table below expects.
    ASSERT_EQ(p.doors.Create("DOOR.DAT"), 0);
    ASSERT_EQ(p.doors.Resize(13), 0);
    ASSERT_EQ(p.idle_programs.Create("IDLEPGM.DAT"), 0);
    ASSERT_EQ(p.idle_programs.Resize(2), 0);
    struct Case {
        std::string name;
        RecordFile& file;
        std::uint16_t records, record_size;
        std::function<void(std::uint16_t, std::uint16_t)> adjust;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"CONFDESC.DAT", p.conferences, 6, 600, AdjustConfDescFile, "Unable to adjust conference description file"},
        {"FILEAREA.DAT", p.file_areas, 5, 303, AdjustFileAreaFile, "Unable to adjust file description file"},
        {"DOOR.DAT", p.doors, 13, 1, AdjustDoorFile, "Error adjusting door file."},
        {"IDLEPGM.DAT", p.idle_programs, 2, 111, AdjustIdleProgramFile, "Unable to adjust IDLEPGM.DAT"},
    };
    for (const Case& c : cases) {
        const std::string before = ReadHostFile(Host("ORMB/" + c.name));
        // Checks the table against the real file first, for example 6 records of 600 bytes make
        // 3600.
        ASSERT_EQ(before.size(), std::size_t{c.records} * c.record_size) << c.name;
        // The disk fills at the first, a middle or the last new record, or while cutting.
        for (const auto& [to, nth] : std::vector<std::pair<int, int>>{
                 {c.records + 20, 2}, {c.records + 20, 12}, {c.records + 20, 40}, {c.records - 1, 1}}) {
            // The same failure text appears in each round, so earlier screens are dropped or an
            // old message would satisfy the check.
            ForgetScreens();
            const auto records = static_cast<std::uint16_t>(to);
            const int code = Run(
                [&] {
                    // Armed inside the run, directly before the call, so that the count starts
                    // with the adjustment itself.
                    dos::InjectFailure(nth, dos::kWriteFault);
                    c.adjust(c.records, records);
                },
                "<Idle><Esc>");
            // Disarmed before the checks and the next round, so that a failure that was not used
            // up cannot hit later work.
            dos::InjectFailure(0, 0);
            EXPECT_EQ(code, 1) << c.name << " to " << to << ", call " << nth;
            EXPECT_TRUE(Showed(c.failure + ". Press ESC.")) << c.name;
            // Compared as a plain truth value, which keeps two binary files out of the message
            // when the check fails.
            EXPECT_TRUE(ReadHostFile(Host("ORMB/" + c.name)) == before) << c.name << " to " << to << ", call " << nth;
        }
        // With room on the disk both ways work.
        Run([&] { c.adjust(c.records, static_cast<std::uint16_t>(c.records + 3)); }, "");
        // Adding three records to six conferences gives 9 * 600 = 5400 bytes. Cutting the same
        // three off must then restore the exact starting contents.
        EXPECT_EQ(ReadHostFile(Host("ORMB/" + c.name)).size(), std::size_t{c.records + 3u} * c.record_size) << c.name;
        Run([&] { c.adjust(static_cast<std::uint16_t>(c.records + 3), c.records); }, "");
        EXPECT_TRUE(ReadHostFile(Host("ORMB/" + c.name)) == before) << c.name;
    }
}

using DefinitionFiles = expected::ProgramFixture;

TEST_F(DefinitionFiles, AFailedCreationLeavesNoFileBehind) {
    struct Case {
        std::string name;
        std::function<void()> open;
        std::string failure;
    };
    // The texts are the parts to search for on the screen, and each names the file whose creation
    // failed.
    const std::vector<Case> cases = {
        {"CONFDESC.DAT", OpenConfDescFile, "Error adding conferences to CONFDESC.DAT"},
        {"FILEAREA.DAT", OpenFileAreaFile, "Unable to create FILEAREA.DAT"},
        {"DOOR.DAT", OpenDoorFile, "Unable to add record to DOOR.DAT"},
        {"IDLEPGM.DAT", OpenIdleProgramFile, "adding record to IDLEPGM.DAT"},
    };
    // This fixture starts without the definition files, so each open routine has to create its own
    // from the counts in the config.
    Program().config = DefaultConfigRecord('C');
    // Leaves room for a failure at the third record; with fewer than three the file would be
    // finished before it.
    Program().config.idle_program_count = 5;
    RecordScreens();
    for (const Case& c : cases) {
        ForgetScreens();
        // The disk fills at the third record.
        const int code = Run(
            [&] {
                dos::InjectFailure(8, dos::kWriteFault);
                c.open();
            },
            "<Idle><Esc>");
        dos::InjectFailure(0, 0);
        EXPECT_EQ(code, 1) << c.name;
        EXPECT_TRUE(Showed(c.failure)) << c.name;
        // Reporting the error is not enough: the records already written must not stay behind as a
        // short file.
        EXPECT_FALSE(std::filesystem::exists(Host("ORMB/" + c.name))) << c.name;
    }
}

TEST_F(ConferenceAreas, FileAreaEditAndCopy) {
    Run([] { FileAreaDefinitionScreen(); }, "<Down><Enter><Ctrl-Y>Three<Down><Ctrl-Y>c:\\three<Down>"
                                            "<Ctrl-Y>d:\\alt<Esc><Esc>");
    EXPECT_EQ(Area(3).name.str(), "Three");
    // The path was typed in lower case without a final backslash; the screen supplies both.
    EXPECT_EQ(Area(3).path.str(), "C:\\THREE\\");
    EXPECT_EQ(Area(3).alternate_paths[0].str(), "D:\\ALT\\");
    EXPECT_TRUE(Area(3).alternate_paths[1].empty());

    // Area 5 starts with a name and path of its own, which shows below that a copy replaces the
    // path but keeps the name.
    FileAreaRecord five{};
    five.name = "Five";
    five.path = "X:\\OLD\\";
    ASSERT_EQ(Program().file_areas.WriteRecord(4, five), 0);
    // From area 3 onto 1 and 5, and onto 3 itself, which is skipped.
    Run([] { CopyFileAreaScreen(); },
        "<F10><Idle><Esc><Down><Down><Tab> <Down><Down> <Down><Down> <F10><Esc>");
    // The first F10 comes before any destination is marked, so it brings up only this message.
    // After it, area 3 is chosen as the source and 1, 3 and 5 are marked.
    EXPECT_TRUE(Showed("Must first select destination file area(s)"));
    for (int area : {1, 5}) {
        const FileAreaRecord a = Area(area);
        EXPECT_EQ(a.name.str(), area == 5 ? "Five" : "") << area;
        EXPECT_EQ(a.path.str(), "C:\\THREE\\") << area;
        EXPECT_EQ(a.alternate_paths[0].str(), "D:\\ALT\\") << area;
    }
    // Area 2 was passed over without a mark, so it must still be empty.
    EXPECT_EQ(Area(2).name.str(), "");
    EXPECT_TRUE(Area(2).path.empty());

    // The buttons: a click on " F10-Copy " (row 10, from column 69) copies area 3 onto area 2,
    // one on " ESC-Exit " (row 8) ends the screen, so the copy onto area 1 behind it never runs.
    FileAreaRecord one{};
    // Area 1 holds area 3's paths from the copy above, so it gets a different one that would show
    // an unwanted second copy.
    one.path = "Y:\\ONE\\";
    ASSERT_EQ(Program().file_areas.WriteRecord(0, one), 0);
    Run([] { CopyFileAreaScreen(); },
        "<Down><Down><Tab><Down> <Mouse-Left 70,10><Idle><Mouse-Left 75,8><Idle><Home> <F10><Esc>");
    EXPECT_TRUE(Showed(" F10-Copy "));
    EXPECT_TRUE(Showed(" ESC-Exit "));
    EXPECT_EQ(Area(2).name.str(), "");
    EXPECT_EQ(Area(2).path.str(), "C:\\THREE\\");
    EXPECT_EQ(Area(2).alternate_paths[0].str(), "D:\\ALT\\");
    EXPECT_EQ(Area(1).path.str(), "Y:\\ONE\\");
}

TEST_F(ConferenceAreas, FileAreaAccessScreenRewritesTheBitsOfEveryRecord) {
    SecLevelRecord sysop = Profile(1);
    // SYSOP starts with upload areas 4 and 2, but the screen is opened for area 4 only, so bit 2
    // must come through the rewrite untouched.
    sysop.upload_areas.Set(4);
    sysop.upload_areas.Set(2);
    ASSERT_TRUE(WriteProfileAt(1, sysop));
    // Area 4: NEW gets upload, SYSOP loses it, SYSOP gets download, conference 2 gets it.
    Run([] { FileAreaAccessScreen(4); }, " <Down> <Tab><Down> <Tab><Down><Down> <Esc>");
    // Tab moves from the upload list to the download list and then to the conferences, and a space
    // flips the mark under the cursor. The first two spaces therefore give upload to NEW and take
    // it from SYSOP.
    EXPECT_TRUE(Profile(0).upload_areas.Test(4));
    EXPECT_FALSE(Profile(1).upload_areas.Test(4));
    EXPECT_TRUE(Profile(1).upload_areas.Test(2));
    EXPECT_TRUE(Profile(1).download_areas.Test(4));
    EXPECT_FALSE(Profile(0).download_areas.Test(4));
    for (std::uint16_t n = 0; n < 6; ++n) EXPECT_EQ(Conference(n).file_areas.Test(4), n == 2) << n;
    // F10 clears the current list.
    Run([] { FileAreaAccessScreen(4); }, "<F10><Esc>");
    // The upload list is current when the screen opens, so F10 empties that one and the download
    // marks stay.
    EXPECT_FALSE(Profile(0).upload_areas.Test(4));
    EXPECT_TRUE(Profile(1).download_areas.Test(4));

    // Without profiles nothing opens.
    Program().profile_list.clear();
    Run([] { FileAreaAccessScreen(4); }, "<Idle><Esc>");
    EXPECT_TRUE(Showed("Must have at least one security profile"));
}

// Nothing is written when the screen cannot load its lists, nor in read-only mode.
TEST_F(ConferenceAreas, FileAreaAccessScreenWritesNothingWhenItMayNot) {
    // Looks at the upload bit of both profiles and at the file area bit of all six conferences.
    // Area 4 is clear in all of them at the start, so a mark that was written would show.
    const auto unchanged = [this](const std::string& what) {
        for (std::size_t place = 0; place < 2; ++place) {
            EXPECT_FALSE(Profile(place).upload_areas.Test(4)) << what;
        }
        for (std::uint16_t n = 0; n < 6; ++n) EXPECT_FALSE(Conference(n).file_areas.Test(4)) << what << n;
    };
    Program().config.conference_count = 7;  // one more than CONFDESC.DAT holds
    // The first Esc answers the message. The space after it would mark an entry if the lists had
    // opened all the same.
    Run([] { FileAreaAccessScreen(4); }, "<Idle><Esc> <Esc>");
    EXPECT_TRUE(Showed("Error loading conference descriptions."));
    unchanged("load failure");
    // The keys bound for the screen are gone again.
    EXPECT_EQ(kit::PickListCommands().CommandOf(kit::KitKeyOf(kbd::keys::kTab)), kit::cmd::kNone);

    // Back to the real count, or the next run would stop at the load error and prove nothing about
    // read-only mode.
    Program().config.conference_count = 6;
    Program().options.read_only = true;
    // Tries to mark something in each of the three lists: Alt-S and a space in the first, a space
    // in the other two.
    Run([] { FileAreaAccessScreen(4); }, "<Alt-S> <Tab> <Tab> <Esc>");
    unchanged("read-only");
}

TEST_F(ConferenceAreas, AccessEditors) {
    // Conference 2 for SYSOP only.
    SecLevelRecord profile = Profile(0);
    // NEW starts with access and SYSOP without, so the same key has to remove one mark and set the
    // other.
    profile.conferences.Set(2);
    ASSERT_TRUE(WriteProfileAt(0, profile));
    Run([] { ConferenceAccessEditor(2); }, " <Down> <Idle><Esc>");
    EXPECT_FALSE(Profile(0).conferences.Test(2));
    EXPECT_TRUE(Profile(1).conferences.Test(2));
    EXPECT_TRUE(Showed(std::string(" (\x07) - SYSOP")));
    EXPECT_TRUE(Showed(" CONFERENCE 2 ACCESS "));

    // Nodes 1 to 10 only; node 200 stays.
    NodeSet nodes{};
    // Node 200 is outside the ten entries shown and must pass through unchanged. Node 1 is shown,
    // and the first space takes it out; End then leads to node 10.
    nodes.Set(200);
    nodes.Set(1);
    Run([&] { NodeAccessEditor(nodes); }, " <End> <Esc>");
    NodeSet want{};
    want.Set(200);
    want.Set(10);
    EXPECT_EQ(nodes, want);

    // Entry i is bit i of the set; Alt-S chooses every entry.
    AccessSet areas{};
    Run([&] { FileAreaAccessEditor(areas, "FILE UPLOAD", 155); }, "<Alt-S><Idle><Esc>");
    // The five areas fill bits 1 to 5. Bits 0 and 6 are tested as well, to catch a set that is
    // shifted by one or runs past the last area.
    for (std::size_t i = 0; i <= 6; ++i) EXPECT_EQ(areas.Test(i), i >= 1 && i <= 5) << i;
    EXPECT_TRUE(Showed(" FILE UPLOAD ACCESS "));
    AccessSet entries{};
    entries.Set(7);
    // Three steps down reach the fourth entry, which is conference 3, since conferences count from
    // 0. Its bit is the entry number, 4. Bit 7 lies past the six entries and stays.
    Run([&] { ConferencePickEditor(entries, " CONFERENCE ACCESS ", 154); }, "<Down><Down><Down> <Idle><Esc>");
    EXPECT_TRUE(entries.Test(4));
    EXPECT_TRUE(entries.Test(7));
    EXPECT_TRUE(Showed("  3 - Three"));

    // Read-only: the marks hold.
    Program().options.read_only = true;
    // With marks working, these keys would give NEW access and clear SYSOP's, the reverse of what
    // is checked below.
    Run([] { ConferenceAccessEditor(2); }, " <Down> <Alt-C><Esc>");
    EXPECT_FALSE(Profile(0).conferences.Test(2));
    EXPECT_TRUE(Profile(1).conferences.Test(2));
    AccessSet held{};
    Run([&] { FileAreaAccessEditor(held, "FILE DOWNLOAD", 208); }, "<Alt-S> <Esc>");
    EXPECT_EQ(held, AccessSet{});
}

TEST_F(ConferenceAreas, ModifyBoxStates) {
    struct Case {
        std::string what, keys;
        std::vector<std::uint8_t> states;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"enter three times comes round", "<Enter><Enter><Enter><Esc>", {0, 0, 0}, false},
        {"S then ESC", "S<Esc>", {1, 0, 0}, true},
        {"ins steps, c clears, i ignores", "<Ins><Down>c<Down>C<Down>I<Esc>", {1, 2, 0}, true},
        {"set then back to ignore", "s<Enter><Enter><Esc>", {0, 0, 0}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> states(3, 0);
        // Starts as the opposite of the expected answer, so a box that returned nothing useful
        // could not pass by chance. A state that ends where it began counts as unchanged.
        bool changed = !c.changed;
        Run([&] {
            changed = ModifyFieldBox({18, 4, 63, 22}, 46, states, " FILE AREA ACCESS ", " File Area",
                                     [](int entry) { return "area " + std::to_string(entry); });
        }, c.keys);
        EXPECT_EQ(states, c.states) << c.what;
        EXPECT_EQ(changed, c.changed) << c.what;
    }
    // The letters are free again afterwards: "s" searches the list once more.
    EXPECT_EQ(kit::PickListCommands().CommandOf('S'), kit::cmd::kChar);
    // The box also binds Ins for its own use, and that binding must not remain on the shared pick
    // list commands.
    EXPECT_EQ(kit::PickListCommands().CommandOf(kit::KitKeyOf(kbd::keys::kIns)), kit::cmd::kNone);
}

TEST_F(ConferenceAreas, ModifyStatesApplyWithABase) {
    // Entries count from 1 and the base is added to give the bit: entry 4 is bit 4 with base 0 and
    // bit 3 with base -1. Entry 1 is set, 2 is cleared, 3 is left as it was and 4 is set.
    const std::vector<std::uint8_t> states = {1, 2, 0, 1};
    AccessSet from_one{}, from_zero{};
    from_one.Set(2);
    from_one.Set(3);
    from_zero.Set(1);
    from_zero.Set(2);
    ApplyModifyStates<126, 1000>(states, from_one, 0);
    ApplyModifyStates<126, 1000>(states, from_zero, -1);
    AccessSet want_one{}, want_zero{};
    // From bits 2 and 3, entry 1 adds bit 1, entry 2 removes bit 2, entry 3 keeps bit 3 and entry
    // 4 adds bit 4. The other set is the same one bit lower.
    for (std::size_t b : {1, 3, 4}) want_one.Set(b);
    for (std::size_t b : {0, 2, 3}) want_zero.Set(b);
    EXPECT_EQ(from_one, want_one);
    EXPECT_EQ(from_zero, want_zero);
}

}  // namespace
}  // namespace ormb::config
