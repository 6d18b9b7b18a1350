/*
 * Runs the whole upgrade program inside the test process, with scripted keys on a temporary drive,
 * and checks its exit code, its screens and the files it leaves. A test first writes an old
 * installation under C:\OLD, then plays a script in which each <Idle> adds one screen copy that
 * Shown can search. The copies are numbered from 0 in script order, so adding or removing an
 * <Idle> shifts the numbers in the checks after it. Output is looked for in the directory the
 * program runs in.
 */
#include "upgrade/upgrade_program.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "doorlib/key_forms.h"
#include "doorlib/var_records.h"
#include "isam/isam.h"
#include "tests/upgrade/conversion_fixture.h"
#include "tests/upgrade/legacy_record.h"
#include "upgrade/database_engine.h"
#include "upgrade/message_conversion.h"
#include "upgrade/record_sort.h"
#include "upgrade/screens.h"

namespace ormb::upgrade {
namespace {

using testing::LegacyRec;
using testing::LongAt;
using testing::StrAt;

// Steps down from the entry that a bare <Enter> takes to the one for v2.x; the caller adds the
// <Enter>.
constexpr const char* kToV2x = "<Down><Down><Down><Down><Down><Down><Down>";

class UpgradeProgramTest : public testing::ConversionFixture {
protected:
    int RunProgram(const std::string& script) { return RunScript(RunUpgradeProgram, script); }
    std::string File(const std::string& name) const { return ReadHost(Home(name)); }

    // Whether a copied screen shows the text on row y (1-based).
    bool Shown(std::size_t screen, int y, const std::string& text) const {
        // Rows are counted from 1 here but stored from 0. The text may stand anywhere in the row,
        // and at() throws for a screen that was not copied, so tests assert the number of screens
        // first.
        return screens().at(screen).at(static_cast<std::size_t>(y - 1)).find(text) !=
               std::string::npos;
    }

    void WriteRelease2Installation();
};

// A v2.x installation: the configuration names its data and message directories; two users,
// one file and one message.
void UpgradeProgramTest::WriteRelease2Installation() {
    const auto write = [this](const std::string& name, const std::string& bytes) {
        WriteHost(Host(name), bytes);
    };
    // The three paths lie 68 bytes apart, room for 67 characters and a length byte. The tests
    // expect the directories at 679 and 815 on the options screen without their final backslash.
    LegacyRec config(11769);
    config.str(679, 67, "C:\\OLD\\MSGS\\")
        .str(747, 67, "C:\\OLD\\DATA\\FILES.X")
        .str(815, 67, "C:\\OLD\\DATA\\");
    config.str(17, 15, "Sam")
        .u8(11665, 1)
        .str(4178 + 31, 30, "All files")
        .str(4984 + 31, 30, "C:\\FILES");
    write("OLD/CONFIGQX.BBS", config.bytes());
    // The first record's longint of -1 keeps it from being taken for a user. The other two leave
    // it at 0, so three records give a user count of 2.
    LegacyRec header(258), ann(258), bob(258);
    header.i32(0, -1);
    ann.str(4, 37, "ANN LEE");
    bob.str(4, 37, "BOB RAY");
    write("OLD/DATA/USERFILE.DAT", header.bytes() + ann.bytes() + bob.bytes());
    LegacyRec file(178);
    file.str(4, 12, "TOOLS.ZIP").str(48, 40, "Handy tools").u8(168, 'A');
    write("OLD/DATA/FILESPEC.DAT", file.bytes());
}

TEST_F(UpgradeProgramTest, Release2FromStartToEnd) {
    WriteRelease2Installation();
    // The old message block, made with the engine.
    RunScript(
        [&] {
            // The engine calls need the environment that RunScript sets up, so the block is made
            // in a run of its own with an empty key script.
            StartDatabaseModules();
            OpenDatabaseEngine();
            std::filesystem::create_directories(Host("OLD/MSGS"));
            isam::IsamKeyDescr keys{};
            for (auto& k : keys) k = {4, 0};
            isam::BTCreateFileBlock("C:\\OLD\\MSGS\\MSGFILE", 512, 4, keys);
            isam::IsamFileBlock* block = nullptr;
            isam::BTOpenFileBlock(block, "C:\\OLD\\MSGS\\MSGFILE", false, false, false, false);
            OldMessageRecord m{};
            m.number = 1;
            m.conference = 'B';
            m.to = "ALL";
            std::int32_t ref = 0;
            // Storing the record fills in ref, which both keys below need, so the keys can be
            // added only afterwards.
            doorlib::AddVariableRec(block, ref, std::as_bytes(std::span(&m, 1)).first(136));
            isam::BTAddKey(block, 1, ref, doorlib::WordToKey(1));
            isam::BTAddKey(block, 4, ref, doorlib::WordToKey(1));
            // Closed here because the program run that follows opens the same block for itself.
            isam::BTCloseFileBlock(block);
        },
        "");

    // The space leaves the notice, the release is chosen, C takes the path, S starts the
    // conversions and the last space leaves the completion note. The four copies show the notice,
    // the options without paths, the options with paths, and the note.
    const int code = RunProgram(std::string("<Idle> ") + kToV2x + "<Enter><Idle>C" +
                                "C:\\OLD<Enter><Idle>S<Idle> ");
    EXPECT_EQ(code, 0);
    ASSERT_EQ(screens().size(), 4u);
    EXPECT_TRUE(Shown(0, 9, " ATTENTION "));
    EXPECT_TRUE(Shown(0, 2, " ORMBRIN! Bulletin Board System UpGrade Utility v3.5 "));
    EXPECT_TRUE(Shown(1, 9, "Path to CONFIGQX.BBS: "));
    EXPECT_TRUE(Shown(1, 10, "Path to USERFILE.DAT: "));
    EXPECT_TRUE(Shown(1, 12, "Path to MSGFILE.DAT : "));
    // Only the path of CONFIGQX.BBS was typed; these two directories come from the configuration
    // found there.
    EXPECT_TRUE(Shown(2, 10, "Path to USERFILE.DAT: C:\\OLD\\DATA "));
    EXPECT_TRUE(Shown(2, 12, "Path to MSGFILE.DAT : C:\\OLD\\MSGS "));
    EXPECT_TRUE(Shown(2, 13, "Convert Options     : All possible databases"));
    EXPECT_TRUE(Shown(3, 9, "The upgrade process is complete.  Please NOTE:"));
    EXPECT_TRUE(Shown(3, 22, "Overall Completed"));
    EXPECT_TRUE(Shown(3, 22, "100%"));

    EXPECT_EQ(File("MAKEORMB.DAT").size(), 5379u);
    EXPECT_EQ(StrAt(File("MAKEORMB.DAT"), 6), "Sam");
    EXPECT_TRUE(std::filesystem::exists(Home("DATA/ALLUSERS.DAT")));
    EXPECT_TRUE(std::filesystem::exists(Home("DATA/ALLFILES.DAT")));
    EXPECT_TRUE(std::filesystem::exists(Home("MSG/MSG001.DAT")));
    const std::string node = File("NODEINFO.DAT");
    // The size is asserted first because the reads below use fixed offsets. The longints at 43, 47
    // and 51 are the two users, one file and one message made above.
    ASSERT_EQ(node.size(), 238u);
    EXPECT_EQ(StrAt(node, 0), "3.00");
    EXPECT_EQ(LongAt(node, 43), 2);
    EXPECT_EQ(LongAt(node, 47), 1);
    EXPECT_EQ(LongAt(node, 51), 1);
}

// Leaving the release list with <Esc> still leads to the options, with the file names of v1.00. S
// without a path changes nothing on the screen, and the second <Esc> ends the program with code 0
// and no file written.
TEST_F(UpgradeProgramTest, EscapeGivesTheOptionsOfV100AndNoStartWithoutAPath) {
    const int code = RunProgram("<Idle> <Esc><Idle>S<Idle><Esc>");
    EXPECT_EQ(code, 0);
    ASSERT_EQ(screens().size(), 3u);
    EXPECT_TRUE(Shown(1, 10, "Path to USERINFO.DAT: "));
    EXPECT_TRUE(Shown(1, 12, "Path to MSGINFO.DAT : "));
    EXPECT_TRUE(Shown(2, 10, "Path to USERINFO.DAT: "));  // S did nothing
    EXPECT_TRUE(std::filesystem::is_empty(Home("")));
}

TEST_F(UpgradeProgramTest, PathEntries) {
    WriteHost(Host("OLD/CONFIGQX.BBS"), LegacyRec(3928).bytes());
    WriteHost(Host("BBS/CONFIGQX.BBS"), LegacyRec(3928).bytes());
    std::filesystem::create_directories(Host("EMPTY"));
    // 247,000 bytes make 1,000 user records of 247 bytes, which gives the space estimate something
    // to count.
    WriteHost(Host("OLD/USERINFO.DAT"), std::string(247000, '\x01'));
    // <Ctrl-Y> clears the old entry before the new one is typed. C:\EMPTY has no CONFIGQX.BBS, so
    // a message appears, the space dismisses it and C:\OLD stays in force. \BBS names no drive and
    // takes the one of the path before it, giving C:\BBS.
    const int code = RunProgram(
        "<Idle> <Enter>CC:\\OLD<Enter><Idle>"
        "C<Ctrl-Y>C:\\EMPTY<Enter><Idle> <Idle>"
        "C<Ctrl-Y>\\BBS<Enter><Idle><Esc>");
    EXPECT_EQ(code, 0);
    ASSERT_EQ(screens().size(), 5u);
    EXPECT_TRUE(Shown(1, 9, "Path to CONFIGQX.BBS: C:\\OLD "));
    EXPECT_TRUE(Shown(1, 10, "Path to USERINFO.DAT: C:\\OLD "));
    EXPECT_TRUE(Shown(1, 3, "Est Disk Space Needed:     997,479"));
    EXPECT_TRUE(Shown(2, 20, "CONFIGQX.BBS not found."));
    EXPECT_TRUE(Shown(3, 9, "Path to CONFIGQX.BBS: C:\\OLD "));
    EXPECT_TRUE(Shown(4, 9, "Path to CONFIGQX.BBS: C:\\BBS "));
    EXPECT_TRUE(Shown(4, 11, "Path to FILEINFO.DAT: C:\\BBS "));
}

// With no path yet, an entry without a drive is taken from the root: \OLD and OLD both name
// C:\OLD, not a directory under the one the upgrade runs in.
TEST_F(UpgradeProgramTest, FirstPathEntryWithoutDriveIsFromTheRoot) {
    // The file exists in both places, so finding one proves nothing by itself; the path on the
    // screen tells which was meant.
    WriteHost(Host("OLD/CONFIGQX.BBS"), LegacyRec(3928).bytes());
    WriteHost(Home("OLD/CONFIGQX.BBS"), LegacyRec(3928).bytes());
    for (const char* entry : {"\\OLD", "OLD"}) {
        SCOPED_TRACE(entry);
        const int code = RunProgram(std::string("<Idle> <Enter>C") + entry + "<Enter><Idle><Esc>");
        EXPECT_EQ(code, 0);
        ASSERT_EQ(screens().size(), 2u);
        EXPECT_TRUE(Shown(1, 9, "Path to CONFIGQX.BBS: \\OLD "));
        EXPECT_TRUE(Shown(1, 10, "Path to USERINFO.DAT: \\OLD "));
    }
}

TEST_F(UpgradeProgramTest, ConvertOptionsFlipWithTab) {
    // The first <Tab> switches off row 8 alone, as the first copy shows. Three times <Down><Tab>
    // then switches off rows 9 to 11, and <Esc> returns to the options, where no name is left to
    // follow "Only".
    const int code = RunProgram(
        "<Idle> <Enter>O<Tab><Idle><Down><Tab><Down><Tab><Down><Tab><Idle><Esc><Idle><Esc>");
    EXPECT_EQ(code, 0);
    ASSERT_EQ(screens().size(), 4u);
    EXPECT_TRUE(Shown(1, 8, "Convert MakeOrmb        : No "));
    EXPECT_TRUE(Shown(1, 9, "Convert User Database   : Yes"));
    EXPECT_TRUE(Shown(2, 11, "Convert Message Database: No "));
    EXPECT_TRUE(Shown(3, 13, "Convert Options     : Only  "));
}

TEST_F(UpgradeProgramTest, ExistingNodeInfoStaysAndNoMessagePathConvertsNoMessages) {
    LegacyRec config(11769);
    // Only the data directory at 815 is filled in. The message directory at 679 stays empty, and
    // that is what leaves the messages out.
    config.str(815, 67, "C:\\OLD\\");
    WriteHost(Host("OLD/CONFIGQX.BBS"), config.bytes());
    WriteHost(Host("OLD/USERFILE.DAT"), LegacyRec(258).str(4, 37, "ANN LEE").bytes());
    WriteHost(Home("NODEINFO.DAT"), "old");
    const int code = RunProgram(std::string("<Idle> ") + kToV2x + "<Enter>CC:\\OLD<Enter>S<Idle> ");
    EXPECT_EQ(code, 0);
    ASSERT_EQ(screens().size(), 2u);
    EXPECT_TRUE(Shown(1, 9, "The upgrade process is complete.  Please NOTE:"));
    EXPECT_EQ(File("NODEINFO.DAT"), "old");
    EXPECT_TRUE(std::filesystem::exists(Home("DATA/ALLUSERS.DAT")));
    EXPECT_FALSE(std::filesystem::exists(Home("MSG/MSG000.DAT")));
}

// What could not be converted is named in the completion note, and the program ends with code 1:
// a release 1 line file past the sort's limit, a data directory that cannot be made.
TEST_F(UpgradeProgramTest, TheCompletionNoteNamesWhatWasNotConverted) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        const char* missing;
    };
    // The first case has 32,768 lines of 87 bytes, one more than the sort takes. The second puts a
    // file where the directory DATA would have to be made, which costs both databases kept there.
    const Case cases[] = {
        {"lines past the sort's limit",
         [&] { WriteHost(Host("OLD/MSGINFO.DAT"), std::string(87 * (kMostSortRecords + 1), '\0')); },
         "Not converted: Messages"},
        {"no data directory", [&] { WriteHost(Home("DATA"), "a file"); }, "Not converted: Users, Files"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before has left its output here. A DATA directory from it would also stand in
        // the way of the plain file the second case writes under that name.
        for (const auto& entry : std::filesystem::directory_iterator(Home(""))) {
            std::filesystem::remove_all(entry.path());
        }
        WriteHost(Host("OLD/CONFIGQX.BBS"), LegacyRec(3928).bytes());
        for (const char* list : {"USERINFO.DAT", "FILEINFO.DAT", "MSGHEADR.DAT", "MSGINFO.DAT"}) {
            WriteHost(Host(std::string("OLD/") + list), "");
        }
        // Comes after the empty lists are written, because the first case replaces one of them.
        c.arrange();
        const int code = RunProgram("<Idle> <Enter>CC:\\OLD<Enter>S<Idle> <Idle> <Idle> ");
        EXPECT_EQ(code, 1);
        ASSERT_FALSE(screens().empty());
        // The note is looked for on the last copy, so the checks do not depend on how many screens
        // came before it.
        const std::size_t last = screens().size() - 1;
        EXPECT_TRUE(Shown(last, 7, " - NOT COMPLETED! - "));
        EXPECT_TRUE(Shown(last, 9, "The upgrade process is NOT complete.  Please NOTE:"));
        EXPECT_TRUE(Shown(last, 10, c.missing));
        // One failed conversion does not undo or stop the others: the configuration is still
        // converted.
        EXPECT_TRUE(std::filesystem::exists(Home("MAKEORMB.DAT")));
    }
}

TEST_F(UpgradeProgramTest, SlashMGivesMonochromeAttributes) {
    struct Case {
        const char* parameter;
        bool colour;
    };
    // Either case of the letter forces monochrome. Another parameter changes nothing, so the
    // expected colours then follow the adapter.
    for (const Case c :
         {Case{"/m", false}, Case{"/M", false}, Case{"/X", video::ColourAdapter()}}) {
        SCOPED_TRACE(c.parameter);
        std::uint8_t title = 0;
        std::uint8_t frame = 0;
        RunScript(
            [&] {
                // InitScreen has to come first, as it settles the attributes DrawTitle uses. The
                // cells are read before the run ends: 1Fh is bright white on blue, 1Eh yellow on
                // blue, 0Fh bright white on black.
                InitScreen();
                DrawTitle();
                title = video::GetCell(40, 2).attr;
                frame = video::GetCell(10, 1).attr;
            },
            "", {"UPGRADE", c.parameter});
        EXPECT_EQ(title, c.colour ? 0x1F : 0x0F);
        EXPECT_EQ(frame, c.colour ? 0x1E : 0x0F);
    }
}

}  // namespace
}  // namespace ormb::upgrade
