/*
 * Drives the built MAKEORMB from outside: a test puts files into a scratch installation, runs the
 * program with a script of keys, and checks the exit code, console text, screen dumps and files
 * left behind. The suite names are aliases of one fixture, Installation, and share its helpers. A
 * script must answer the questions in the order the program asks them; a run whose keys give out
 * ends with code 255. Expected files are byte images, often DefaultConfigImage with changed fields
 * laid over it. Runs within one test share the installation, so a later run finds what an earlier
 * one wrote.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <string>
#include <vector>

#include "tests/config/expected_records.h"
#include "tests/config/makeormb_run.h"
#include "tests/platform/built_program.h"

namespace ormb::config {
namespace {

using namespace expected;

// Compared byte for byte with the console output, so wording, spacing and line ends here must
// follow the program's own text exactly.
const std::string kUsage =
    "\n"
    "Usage: MAKEORMB [Options]\n"
    "\n"
    "Options are:\n"
    "  /C                      force color mode\n"
    "  /K                      disable mouse\n"
    "  /M                      force monocrome mode\n"
    "  /R                      read only mode\n"
    "  /?                      display this help screen\n";

// Leave from the main menu: "Are you sure" yes, "Check directory paths" no, then ESC for the
// error box of a DOOR.DAT copy into a node directory that does not exist (spare keys are never
// read).
const std::string kLeave = "<Esc>yn<Esc>";
// Leave and let the path check create the two directories of a new installation.
const std::string kLeaveCreatingPaths = "<Esc>y<Enter>yy";

std::string Zeros(std::size_t n) { return std::string(n, '\0'); }

// Records of 600 bytes that are zero except for their own number, counted from 0, in the word at
// 590. Tests also use it to make files with more or fewer conferences than the configuration
// names.
std::string NewConfDescFile(int records) {
    std::string bytes;
    for (int n = 0; n < records; ++n) {
        Image record(600);
        record.Word(590, static_cast<unsigned>(n));
        bytes += record.bytes();
    }
    return bytes;
}

using CommandLine = Installation;

TEST_F(CommandLine, UsageAndInvalidOptionsEndBeforeAnythingIsLoaded) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // An unknown option is reported in capitals and wins over a valid /? after it, and the usage
    // text follows only once. A word without a switch character, such as CONFIG, does not get in
    // the way of /?.
    const std::vector<Case> cases = {
        {{"/?"}, kUsage},
        {{"-?"}, kUsage},
        {{"/R", "/?"}, kUsage},
        {{"CONFIG", "/?"}, kUsage},
        {{"/x"}, "/X is an invalid option.\n" + kUsage},
        {{"-r", "/xyz", "/?"}, "/XYZ is an invalid option.\n" + kUsage},
        {{"/"}, "/ is an invalid option.\n" + kUsage},
    };
    for (const auto& c : cases) {
        // The empty script makes the exit code a check as well: a run that waited for a key would
        // not end with 0.
        const RunResult r = Run(c.args, "");
        EXPECT_EQ(r.exit_code, 0) << c.args.front();
        EXPECT_EQ(r.out, c.out) << c.args.front();
        EXPECT_TRUE(r.screens.empty()) << c.args.front();
        EXPECT_FALSE(fs::exists(home() / "MAKEORMB.DAT"));
        EXPECT_FALSE(fs::exists(home() / "CONFDESC.DAT"));
    }
}

TEST_F(CommandLine, EveryReadOnlySpellingRefusesToCreateAnInstallation) {
    // Each run needs just one key, the ESC that closes the fatal error box. Nothing is created, so
    // the next spelling starts from the same empty directory.
    for (const std::string arg : {"-r", "/R", "/READONLY"}) {
        const RunResult r = Run({arg}, "<Esc>");
        EXPECT_EQ(r.exit_code, 1) << arg;
        EXPECT_TRUE(r.Showed(" FATAL ERROR ")) << arg;
        EXPECT_TRUE(r.Showed("Run MAKEORMB in NON-READ ONLY to create configuration files. Press ESC.")) << arg;
        EXPECT_FALSE(fs::exists(home() / "MAKEORMB.DAT")) << arg;
    }
}

TEST_F(CommandLine, AParameterThatIsNoSwitchIsIgnored) {
    const RunResult r = Run({"CONFIG"}, kLeave);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::exists(home() / "MAKEORMB.DAT"));
}

TEST_F(CommandLine, ColourSwitchesChooseTheFrameAttribute) {
    struct Case {
        std::vector<std::string> args;
        int frame;
    };
    // Headless, the automatic choice is colour.
    const std::vector<Case> cases = {{{}, 0x02}, {{"/C"}, 0x02}, {{"/M"}, 0x07}, {{"/M", "/C"}, 0x02}, {{"/C", "/M"}, 0x07}};
    // The last two cases show that the later of two contradicting switches wins. The title
    // attribute is 15 in each case, so only the frame tells the modes apart.
    for (const auto& c : cases) {
        const RunResult r = Run(c.args, kLeave);
        ASSERT_FALSE(r.screens.empty());
        EXPECT_EQ(r.AttrAt(0, 1, 1), c.frame) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.AttrAt(0, 1, 25), c.frame) << ::testing::PrintToString(c.args);
        EXPECT_EQ(r.AttrAt(0, 20, 2), 15) << ::testing::PrintToString(c.args);  // the title
    }
}

TEST_F(CommandLine, KSwitchTurnsTheMouseOff) {
    // A right click in the menu is its escape: the exit question, answered "no" by ESC, and the
    // rest of the keys do not end the program. Without the mouse the click does nothing.
    const std::string keys = "<Mouse-Right 40,13>" + kLeave;
    EXPECT_EQ(Run({"/K"}, keys).exit_code, 0);
    // With the mouse on, the script falls one question behind and gives out before the program has
    // left, which shows as a non-zero exit code.
    EXPECT_NE(Run({}, keys).exit_code, 0);
}

using HelpFileCheck = Installation;

TEST_F(HelpFileCheck, AMissingOrBadHelpFileEndsOnTheConsoleBeforeTheScreen) {
    // A copy of the program in a directory without MAKEORMB.HLP.
    fs::create_directories(drive() / "BIN");
    // The program has to be copied away because the build puts a help file beside it, and that one
    // would be found.
    fs::copy_file(program(), drive() / "BIN" / "MAKEORMB");
    RunResult r = RunProgram(drive() / "BIN" / "MAKEORMB", {}, kLeave);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "Help file MAKEORMB.HLP not found.\n");
    EXPECT_TRUE(r.screens.empty());
    EXPECT_FALSE(fs::exists(home() / "MAKEORMB.DAT"));

    // The program run here has a good help file beside it. The bad one in the installation must
    // still end the run instead of being passed over. The three texts are an empty file, a wrong
    // first line, and text before any topic.
    for (const std::string bad : {"", "not a help file\r\n", "ORMB HELP 1\r\ntext before a topic\r\n"}) {
        Put("MAKEORMB.HLP", bad);
        r = Run({}, kLeave);
        EXPECT_EQ(r.exit_code, 1) << bad;
        EXPECT_EQ(r.out, "Invalid help file.\n") << bad;
        EXPECT_TRUE(r.screens.empty()) << bad;
    }
}

TEST_F(HelpFileCheck, TheInstallationsOwnHelpFileComesFirst) {
    // Topic 2 is the one the main menu asks for, so a file with this single topic is enough for
    // the keys below.
    Put("MAKEORMB.HLP", "ORMB HELP 1\r\n@@ 2 Menu\r\nOur own menu help\r\n");
    const RunResult r = Run({}, "<F1>" + std::string("<Esc>") + kLeave);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.Showed("Our own menu help"));
}

TEST_F(HelpFileCheck, ATopicShowsEveryLineWholeInTheWindow) {
    // Topic 25, "Number of conferences", as the build compiled it.
    const std::string file = ReadHostFile(ormb::testing::BuiltProgram("MAKEORMB.HLP"));
    // The inner search finds the topic's heading and the outer one the end of that line; adding 2
    // steps over CR LF to the first line of the text.
    const std::size_t begin = file.find("\r\n", file.find("@@ 25 ")) + 2;
    std::vector<std::string> lines;
    for (std::size_t pos = begin; pos < file.size() && file.compare(pos, 3, "@@ ") != 0;) {
        const std::size_t end = file.find("\r\n", pos);
        lines.push_back(file.substr(pos, end - pos));
        pos = end + 2;
    }
    // Guards the parsing above: with too few lines the comparison at the end would prove little.
    ASSERT_GE(lines.size(), 5u);
    ASSERT_LE(lines.size(), 9u);  // one page
    // Enter opens the first menu entry and four Downs reach the number of conferences. After F1
    // one ESC closes the help window, the next leaves the screen, and kLeave ends the program.
    const RunResult r = Run({}, "<Enter><Down><Down><Down><Down><F1><Esc><Esc>" + kLeave);
    EXPECT_EQ(r.exit_code, 0);
    const auto shown = std::find_if(r.screens.begin(), r.screens.end(),
                                    [](const ScreenText& s) { return s[7].find(" Help Index ") != std::string::npos; });
    ASSERT_NE(shown, r.screens.end());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        std::string row = " " + lines[i];  // a blank at either side of the text
        // Pads a short line to the 60 text columns and their two blanks. The max keeps a line that
        // is too long from being cut here, so it fails the comparison instead of matching by its
        // first part.
        row.resize(std::max<std::size_t>(row.size(), 62), ' ');
        EXPECT_EQ(Glyphs((*shown)[8 + i], 10, 62), row) << i;
    }
}

TEST_F(HelpFileCheck, TheProfileListHasItsOwnHelp) {
    // Five Downs reach the sixth menu entry, the security profiles. The text looked for comes from
    // the help file the build made.
    const RunResult r = Run({}, "<Down><Down><Down><Down><Down><Enter><F1><Esc><Esc>" + kLeave);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.Showed("adds a profile, DEL removes the one at the cursor"));
}

using NewInstallation = Installation;

TEST_F(NewInstallation, StartingInAnEmptyDirectoryCreatesEveryFile) {
    // Enter accepts the path check, and the two y answers create C:\QX30\DATA and C:\QX30\ATTACH.
    // Three of the default paths name the same DATA directory, which is asked for once.
    const RunResult r = Run({}, kLeaveCreatingPaths);
    ASSERT_EQ(r.exit_code, 0) << r.out;
    EXPECT_EQ(r.out, "");

    const std::string master = File("MAKEORMB.DAT");
    ExpectBytes(master, DefaultConfigImage('C').bytes());
    ExpectBytes(File("CONFDESC.DAT"), NewConfDescFile(26));
    ExpectBytes(File("FILEAREA.DAT"), Zeros(26 * 303));
    // DOOR.DAT has 10 bytes even with no doors; further bytes are counted as one door each.
    ExpectBytes(File("DOOR.DAT"), Zeros(10));
    // The node directory did not exist when the program started, so this copy can only succeed
    // after the path check has created it.
    ExpectBytes(ReadHostFile(drive() / "QX30" / "DATA" / "DOOR.DAT"), Zeros(10));
    for (const char* empty : {"SECLEVEL.DAT", "SECLEVEL.IX", "IDLEPGM.DAT"}) {
        EXPECT_TRUE(fs::exists(home() / empty)) << empty;
        EXPECT_EQ(File(empty), "") << empty;
    }
    EXPECT_TRUE(fs::is_directory(drive() / "QX30" / "ATTACH"));
    // Names with a $ are the temporary files that replace the old ones, and SECLEVEL.TMP is the
    // working copy of the profiles. A normal end must leave neither behind.
    for (const auto& [name, bytes] : Snapshot()) {
        EXPECT_EQ(name.find("SECLEVEL.TMP"), std::string::npos);
        EXPECT_EQ(name.find('$'), std::string::npos) << name;
    }
}

TEST_F(NewInstallation, DefaultPathsNameTheCurrentDrive) {
    fs::create_directories(work() / "OTHER");
    // The child starts in the installation directory, which this map makes part of drive D, so the
    // default paths must begin with D: although a drive C exists as well.
    MapDrives("C=" + (work() / "OTHER").string() + ";D=" + drive().string());  // started on D:
    ASSERT_EQ(Run({}, kLeave).exit_code, 0);
    ExpectBytes(File("MAKEORMB.DAT"), DefaultConfigImage('D').bytes());
}

TEST_F(NewInstallation, TheMainMenuStandsInTheFrame) {
    const RunResult r = Run({}, "<Idle>" + kLeave);
    // Two dumps are needed: the date field is still blank in the first and filled in the second.
    // The run's clock is fixed at 2026-12-21 10:30, which gives the values expected below.
    ASSERT_GE(r.screens.size(), 2u);
    const ScreenText& first = r.screens[0];
    const ScreenText& ticked = r.screens[1];  // after the clock's first turn
    EXPECT_EQ(Glyphs(first[0], 1, 1), "╔");
    EXPECT_EQ(Glyphs(first[0], 12, 1), "╦");
    EXPECT_EQ(Glyphs(first[2], 69, 1), "╩");
    EXPECT_EQ(Glyphs(first[1], 3, 8), std::string(8, ' '));
    EXPECT_EQ(Glyphs(ticked[1], 3, 8), "12-21-26");
    EXPECT_EQ(Glyphs(ticked[1], 71, 5), "10:30");
    EXPECT_EQ(r.Titles().front(), "Makeormb 3.50M (06/21/92)");
    EXPECT_NE(first[23].find("[F1] Help - [↑↓] select screen - [ESC] Exit"), std::string::npos);
    const std::vector<std::string> entries = {
        " General Definition", " Security Definition", " Modem Definition", " External Protocol Definition",
        " Menu Definition", " Security Profile Definition", " File Area Definition", " Conference Definition",
        " Door Definition", " Idle Screen Program Definition"};
    for (std::size_t i = 0; i < entries.size(); ++i) {
        std::string want = entries[i];
        // The entry is padded to the full 32 columns, so leftover characters behind a short entry
        // would fail too.
        want.resize(32, ' ');
        EXPECT_EQ(Glyphs(first[7 + i], 25, 32), want) << i;
    }
    EXPECT_EQ(r.exit_code, 0);
}

TEST_F(NewInstallation, ASecondRunReadsWhatTheFirstWrote) {
    ASSERT_EQ(Run({}, kLeaveCreatingPaths).exit_code, 0);
    const auto before = Snapshot();
    // There is no y for creating paths, because the first run made them. A question about a path
    // would leave this script short and change the exit code.
    const RunResult again = Run({}, "<Esc>y<Enter>");
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_FALSE(again.Showed(" PATH DOES NOT EXIST "));
    // The program writes its files back when it leaves, so equal snapshots show that loading and
    // saving change no byte.
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(NewInstallation, DecliningToLeaveStaysInTheMenu) {
    const RunResult r = Run({}, "<Esc>n" + kLeave);
    EXPECT_EQ(r.exit_code, 0);
    int exit_questions = 0;
    for (const auto& s : r.screens) {
        // Adds 1 for each row that shows the box title. A box may appear in more than one dump,
        // hence at least two below and not exactly two.
        for (const auto& row : s) exit_questions += row.find(" EXIT MAKEORMB ") != std::string::npos;
    }
    EXPECT_GE(exit_questions, 2);
}

using ReadOnly = Installation;

TEST_F(ReadOnly, ChangesNoFileByte) {
    ASSERT_EQ(Run({}, kLeaveCreatingPaths).exit_code, 0);
    const auto before = Snapshot();
    // The modem screen's F3 would load a modem file over the configuration.
    const RunResult r = Run({"/R"}, "<Down><Down><Enter><F3><Esc><Esc><Esc>y");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.Showed("This is not allowed in READ ONLY MODE. Press ESC."));
    EXPECT_FALSE(r.Showed(" CHECK PATHS "));
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(ReadOnly, LeavesTheWorkingCopyOfARunningEditorAlone) {
    ASSERT_EQ(Run({}, kLeaveCreatingPaths).exit_code, 0);
    // Stands for the working copy of another running program. A read-only run must neither ask
    // about it, which would upset the short script below, nor remove it.
    Put("SECLEVEL.TMP", "profiles being edited elsewhere");
    const auto before = Snapshot();
    EXPECT_EQ(Run({"/R"}, "<Esc>y").exit_code, 0);
    EXPECT_EQ(Snapshot(), before);
}

TEST_F(ReadOnly, StillCopiesDoorFileToTheNodeDirectory) {
    ASSERT_EQ(Run({}, kLeave).exit_code, 0);  // DOOR.DAT stays in the home directory
    const auto before = Snapshot();
    // The first run declined the path check, so the node directory is missing. The error box
    // therefore proves that the copy is tried with /R too; the last ESC closes it.
    const RunResult r = Run({"/R"}, "<Esc>y<Esc>");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.Showed("Error copying DOOR.DAT to NODE directory. Press ESC."));
    EXPECT_EQ(Snapshot(), before);
}

using DefinitionRing = Installation;

TEST_F(DefinitionRing, PageKeysWalkTheSixteenScreensAndWrap) {
    const std::string menu5 = "<Down><Down><Down><Down><Enter>";
    const std::string menu10 = "<Down><Down><Down><Down><Down><Enter>";
    // Four PgDn go from the main menu's definition to the security profiles. The cursor has stayed
    // on the fifth entry, so five more Downs reach the tenth, the idle programs. From there PgDn
    // wraps to the first screen, and two PgUp go back past the idle programs to the doors.
    const RunResult r = Run({}, menu5 + "<PgDn><PgDn><PgDn><PgDn><Esc>" + menu10 + "<PgDn><PgUp><PgUp><Esc>" + kLeave);
    EXPECT_EQ(r.exit_code, 0);
    const std::vector<std::string> want = {
        "Makeormb 3.50M (06/21/92)",
        "Main Menu Definition", "Message Menu Definition", "File Menu Definition", "Sysop Menu Definition",
        "Security Profile Definition",
        "Makeormb 3.50M (06/21/92)",
        "Idle Screen Program Definition", "General Definition - Part 1", "Idle Screen Program Definition",
        "Door Definition",
        "Makeormb 3.50M (06/21/92)",
    };
    EXPECT_EQ(r.Titles(), want);
}

using DamagedFiles = Installation;

TEST_F(DamagedFiles, AreFatalAndLeftAsTheyWere) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string message;
    };
    // The sizes lie just outside what is accepted. 5378 is one byte short of a configuration
    // record, 1001 records are one over the limit of 1000, and DOOR.DAT needs its 10 bytes and may
    // have 1000 more, so 9 and 1011 both fail.
    const std::vector<Case> cases = {
        {"MAKEORMB.DAT", Zeros(5378), "Unable to read MAKEORMB.DAT"},
        {"MAKEORMB.DAT", "", "Unable to read MAKEORMB.DAT"},
        {"CONFDESC.DAT", "", "CONFDESC.DAT file is damaged, delete and rerun Makeormb"},
        {"CONFDESC.DAT", NewConfDescFile(1001), "CONFDESC.DAT file is damaged, delete and rerun Makeormb"},
        {"FILEAREA.DAT", Zeros(1001 * 303), "FILEAREA.DAT file is damaged, delete and rerun Makeormb"},
        {"DOOR.DAT", Zeros(9), "DOOR.DAT file is damaged, delete and rerun Makeormb"},
        {"DOOR.DAT", Zeros(1011), "DOOR.DAT file is damaged, delete and rerun Makeormb"},
        {"IDLEPGM.DAT", Zeros(1001 * 111), "IDLEPGM.DAT file is damaged, delete and rerun Makeormb"},
    };
    for (const auto& c : cases) {
        // Each case needs an empty installation, because a damaged file left from the case before
        // would stop the program first.
        for (const auto& e : fs::directory_iterator(home())) fs::remove_all(e.path());
        Put(c.name, c.bytes);
        const RunResult r = Run({}, "<Esc>");
        EXPECT_EQ(r.exit_code, 1) << c.name << " " << c.bytes.size();
        EXPECT_TRUE(r.Showed(" FATAL ERROR ")) << c.name;
        EXPECT_TRUE(r.Showed(c.message + ". Press ESC.")) << c.name << " " << c.bytes.size();
        // Compared inside EXPECT_TRUE because some of these files have hundreds of thousands of
        // bytes, which a failure should not print.
        EXPECT_TRUE(File(c.name) == c.bytes) << c.name << " " << c.bytes.size();
        // A fatal error in another data file must come before the configuration is written. The
        // exception is the case where that file was put there by the test.
        if (c.name != "MAKEORMB.DAT") {
            EXPECT_FALSE(fs::exists(home() / "MAKEORMB.DAT")) << c.name;
        }
    }
}

using MasterFile = Installation;

TEST_F(MasterFile, IsWrittenBackWithTheVersionTextAndEveryOtherByteAsFound) {
    Image stored = DefaultConfigImage('C');
    // Gives unusual values to fields that nobody edits in this run. The eight letters of RESERVED
    // fill bytes 1019 to 1026 exactly.
    stored.Str(0, 5, "3.00 ").Word(805, 0xBEEF).Byte(5037, 0x5A).Put(1019, "RESERVED");
    stored.Long(807, 0x00008020);  // bits 5 and 15: no screen here repacks them
    Put("MAKEORMB.DAT", stored.bytes());
    ASSERT_EQ(Run({}, kLeave).exit_code, 0);
    // Copied after all the changes to stored, so the version text is the only difference allowed.
    Image want = stored;
    want.Str(0, 5, "3.50M");
    ExpectBytes(File("MAKEORMB.DAT"), want.bytes());
}

TEST_F(MasterFile, ALongerFileGivesItsFirstRecord) {
    Image stored = DefaultConfigImage('C');
    stored.Str(64, 30, "LONG BOARD");
    // The four extra bytes must not stop the load, and they are gone after the save, which writes
    // the 5379 bytes of one record.
    Put("MAKEORMB.DAT", stored.bytes() + "tail");
    ASSERT_EQ(Run({}, kLeave).exit_code, 0);
    ExpectBytes(File("MAKEORMB.DAT"), stored.bytes());
}

TEST_F(MasterFile, AFailedSaveKeepsTheOldFile) {
    Image stored = DefaultConfigImage('C');
    stored.Str(64, 30, "KEEP ME");
    Put("MAKEORMB.DAT", stored.bytes());
    fs::create_directories(home() / "MAKEORMB.DA$");  // the replacement cannot be written
    // The extra ESC closes the box about the failed save, which comes on top of the one about
    // DOOR.DAT.
    const RunResult r = Run({}, kLeave + "<Esc>");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.Showed("Error saving MAKEORMB.DAT. Press ESC."));
    ExpectBytes(File("MAKEORMB.DAT"), stored.bytes());
}

TEST_F(MasterFile, CountsOutsideTheirRangeCreateFilesWithinIt) {
    Image stored = DefaultConfigImage('C');
    // The words at 803, 801, 799 and 797 count conferences, file areas, doors and idle programs. A
    // count of 0 conferences becomes 1, and the three that are too large become 1000, both in the
    // new files and in the saved configuration.
    stored.Word(803, 0).Word(801, 1500).Word(799, 2000).Word(797, 5000);
    Put("MAKEORMB.DAT", stored.bytes());
    ASSERT_EQ(Run({}, kLeave).exit_code, 0);
    EXPECT_EQ(File("CONFDESC.DAT").size(), 600u);
    EXPECT_EQ(File("FILEAREA.DAT").size(), 1000u * 303);
    EXPECT_EQ(File("DOOR.DAT").size(), 1010u);
    EXPECT_EQ(File("IDLEPGM.DAT").size(), 1000u * 111);
    Image want = stored;
    want.Word(803, 1).Word(801, 1000).Word(799, 1000).Word(797, 1000);
    ExpectBytes(File("MAKEORMB.DAT"), want.bytes());
}

TEST_F(MasterFile, TheFilesDecideTheCounts) {
    Put("CONFDESC.DAT", NewConfDescFile(30));
    Put("FILEAREA.DAT", Zeros(4 * 303 + 100));  // a partial record does not count
    // 25 bytes less the leading 10 make 15 doors, the value expected at 799 below.
    Put("DOOR.DAT", Zeros(25));
    Put("IDLEPGM.DAT", Zeros(2 * 111));
    ASSERT_EQ(Run({}, kLeave).exit_code, 0);
    Image want = DefaultConfigImage('C');
    want.Word(803, 30).Word(801, 4).Word(799, 15).Word(797, 2);
    ExpectBytes(File("MAKEORMB.DAT"), want.bytes());
}

using ProfileFiles = Installation;

TEST_F(ProfileFiles, AreRebuiltInListOrderWithTheirNames) {
    Image sysop(592), user(592);
    // The list order is not alphabetical, so a rebuild that sorted the profiles would show in both
    // files.
    sysop.Str(0, 10, "SYSOP").Word(574, 1000);
    user.Str(0, 10, "NEWUSER").Word(574, 10);
    Put("SECLEVEL.DAT", sysop.bytes() + user.bytes());
    Put("SECLEVEL.IX", "stale");
    ASSERT_EQ(Run({}, kLeave).exit_code, 0);
    ExpectBytes(File("SECLEVEL.DAT"), sysop.bytes() + user.bytes());
    // An index entry is the 11-byte name field of a profile, in the order of SECLEVEL.DAT. The
    // stale index must be replaced and not read.
    ExpectBytes(File("SECLEVEL.IX"), sysop.bytes().substr(0, 11) + user.bytes().substr(0, 11));
    EXPECT_FALSE(fs::exists(home() / "SECLEVEL.TMP"));
}

// A profile added on screen 12 with INS, and the record it gets.
const std::string kAddProfile = "<Down><Down><Down><Down><Down><Enter><Ins>ADDED<Enter><Esc>";
std::string AddedProfile() {
    // Bytes not named here are expected to be zero. These are the program's defaults for a new
    // profile, so a change to them has to be repeated here.
    Image added(592);
    added.Str(0, 10, "ADDED").Byte(573, '5').Word(574, 10).Word(576, 1023).Word(578, 30).Word(580, 999);
    added.Word(588, 9999).Word(590, 9999);
    return added.bytes();
}

TEST_F(ProfileFiles, AFailedRebuildKeepsTheOldPairAndTheChangesForTheNextStart) {
    Image sysop(592);
    sysop.Str(0, 10, "SYSOP");
    const std::string name = sysop.bytes().substr(0, 11), added_name = AddedProfile().substr(0, 11);
    struct Case {
        std::string blocked;  // a directory where a temporary file would go
        std::string failure;
        std::string other;    // the other temporary file
        std::string end;      // keys at the error boxes; none ends the run with Ctrl-Break
        std::string answer;   // at the next start
    };
    // Either temporary file can fail, and the other must then be cleaned up as well. The third
    // case ends at an error box for want of keys, which must keep the changes just as a normal
    // exit does.
    const std::vector<Case> cases = {
        {"SECLEVEL.DA$", "Unable to create SECLEVEL.DAT.", "SECLEVEL.I$", "<Esc><Esc>", "y"},
        {"SECLEVEL.I$", "Unable to create SECLEVEL.IX.", "SECLEVEL.DA$", "<Esc><Esc>", "n"},
        {"SECLEVEL.I$", "Unable to create SECLEVEL.IX.", "SECLEVEL.DA$", "", "y"},
    };
    for (const Case& c : cases) {
        const std::string what = c.blocked + " '" + c.end + "' " + c.answer;
        for (const auto& e : fs::directory_iterator(home())) fs::remove_all(e.path());
        Put("SECLEVEL.DAT", sysop.bytes());
        Put("SECLEVEL.IX", name);
        fs::create_directories(home() / c.blocked);
        // Compared with a normal exit there are two more boxes to close, the failure and the
        // notice of the kept changes, hence the two ESC in c.end.
        const RunResult r = Run({}, kAddProfile + kLeave + c.end);
        EXPECT_EQ(r.exit_code, c.end.empty() ? 255 : 0) << what;
        EXPECT_TRUE(r.Showed(c.failure + ". Press ESC.")) << what;
        ExpectBytes(File("SECLEVEL.DAT"), sysop.bytes());
        ExpectBytes(File("SECLEVEL.IX"), name);
        ExpectBytes(File("SECLEVEL.TMP"), sysop.bytes() + AddedProfile());
        EXPECT_FALSE(fs::exists(home() / c.other)) << what;
        // A run that stops at an error box is held only to keeping SECLEVEL.TMP. The notice and
        // the saved configuration are expected of the runs that go on.
        if (!c.end.empty()) {
            EXPECT_TRUE(r.Showed("Profile changes kept in SECLEVEL.TMP for the next start. Press ESC.")) << what;
            EXPECT_EQ(File("MAKEORMB.DAT").size(), 5379u) << what;  // the configuration is saved all the same
        }

        // The next start asks before the working copy is made anew.
        fs::remove_all(home() / c.blocked);
        // The question comes before the main menu, so its answer goes in front of the keys that
        // leave. With y the files get both profiles, with n only the old one, and the working copy
        // is gone in either case.
        const RunResult next = Run({}, c.answer + kLeave);
        EXPECT_EQ(next.exit_code, 0) << what;
        EXPECT_TRUE(next.Showed(" UNSAVED PROFILE CHANGES ")) << what;
        EXPECT_TRUE(next.Showed("Use the profiles kept in SECLEVEL.TMP?")) << what;
        const bool kept = c.answer == "y";
        ExpectBytes(File("SECLEVEL.DAT"), sysop.bytes() + (kept ? AddedProfile() : ""));
        ExpectBytes(File("SECLEVEL.IX"), name + (kept ? added_name : ""));
        for (const char* gone : {"SECLEVEL.TMP", "SECLEVEL.DA$", "SECLEVEL.I$"}) {
            EXPECT_FALSE(fs::exists(home() / gone)) << what << " " << gone;
        }
    }
}

// What a failed rebuild keeps is the list as the sysop left it: a profile deleted in the run
// does not come back with the kept changes.
TEST_F(ProfileFiles, AFailedRebuildKeepsTheListWithoutTheDeletedProfiles) {
    Image sysop(592), other(592);
    sysop.Str(0, 10, "SYSOP");
    other.Str(0, 10, "OTHER").Word(574, 20);
    Put("SECLEVEL.DAT", sysop.bytes() + other.bytes());
    Put("SECLEVEL.IX", sysop.bytes().substr(0, 11) + other.bytes().substr(0, 11));
    fs::create_directories(home() / "SECLEVEL.DA$");
    // Cuts kAddProfile before <Ins>, which leaves the keys that open the profile list. <Del> then
    // removes the first entry, SYSOP, without a further question.
    const RunResult r = Run({}, kAddProfile.substr(0, kAddProfile.find("<Ins>")) + "<Del><Esc>" + kLeave + "<Esc><Esc>");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(r.Showed("Profile changes kept in SECLEVEL.TMP for the next start. Press ESC."));
    ExpectBytes(File("SECLEVEL.TMP"), other.bytes());
    fs::remove_all(home() / "SECLEVEL.DA$");
    ASSERT_EQ(Run({}, "y" + kLeave).exit_code, 0);
    ExpectBytes(File("SECLEVEL.DAT"), other.bytes());
    ExpectBytes(File("SECLEVEL.IX"), other.bytes().substr(0, 11));
}

TEST_F(ProfileFiles, EveryOtherEndRemovesTheWorkingCopy) {
    Image sysop(592);
    sysop.Str(0, 10, "SYSOP");
    struct Case {
        std::string what, keys;
        int exit_code;
        std::string damaged_door_file;
    };
    // A damaged DOOR.DAT of 9 bytes stops the first run after the profiles are loaded. The other
    // two runs have an added profile that was not saved; it must be lost, leaving SECLEVEL.DAT
    // unchanged.
    const std::vector<Case> cases = {
        {"a fatal error after the profile load", "<Esc>", 1, Zeros(9)},
        {"Ctrl-Break", kAddProfile + "<Ctrl-Break>", 255, ""},
        {"the key script running out", kAddProfile, 255, ""},
    };
    for (const Case& c : cases) {
        for (const auto& e : fs::directory_iterator(home())) fs::remove_all(e.path());
        Put("SECLEVEL.DAT", sysop.bytes());
        if (!c.damaged_door_file.empty()) Put("DOOR.DAT", c.damaged_door_file);
        EXPECT_EQ(Run({}, c.keys).exit_code, c.exit_code) << c.what;
        ExpectBytes(File("SECLEVEL.DAT"), sysop.bytes());
        for (const auto& e : fs::directory_iterator(home())) {
            const std::string file = e.path().filename().string();
            EXPECT_TRUE(file != "SECLEVEL.TMP" && file.find('$') == std::string::npos) << c.what << ": " << file;
        }
    }
}

using PathCheck = Installation;

TEST_F(PathCheck, OffersEachMissingDirectoryOnceAndRebuildsTheConferenceMap) {
    Image conf0(600), conf1(600), conf2(600);
    conf0.Str(0, 25, "Main").Str(451, 67, "C:\\MSG\\A\\B\\").Str(519, 67, "C:\\MSG\\A\\B\\").Word(590, 0);
    conf1.Word(590, 1);  // no name: not checked, not active
    conf2.Str(0, 25, "Third").Str(451, 67, "C:\\NO\\").Str(519, 67, "C:\\NO\\").Word(590, 2);
    Put("CONFDESC.DAT", conf0.bytes() + conf1.bytes() + conf2.bytes());
    Image master = DefaultConfigImage('C');
    master.Word(803, 3).Word(801, 0).Put(893, std::string(1, '\x02'));  // conference 1 marked: stale
    Put("MAKEORMB.DAT", master.bytes());
    // With the default directories in place, the questions concern the conferences alone. DOOR.DAT
    // can be copied too, so the script needs no ESC for an error box.
    fs::create_directories(drive() / "QX30" / "DATA");
    fs::create_directories(drive() / "QX30" / "ATTACH");
    // Create C:\MSG\A\B (asked once for both paths), decline C:\NO (asked again).
    const RunResult r = Run({}, "<Esc>y<Enter>ynn");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(fs::is_directory(drive() / "MSG" / "A" / "B"));
    EXPECT_FALSE(fs::exists(drive() / "NO"));
    EXPECT_TRUE(r.Showed("Create path C:\\MSG\\A\\B?"));
    EXPECT_TRUE(r.Showed("Conference 2 messages"));
    // Conferences 0 and 2 have names, so bits 0 and 2 are set and the byte is 05h; the stale bit 1
    // is gone. The length of 2 is needed because the second byte is zero and would end the
    // literal.
    EXPECT_EQ(File("MAKEORMB.DAT").substr(893, 2), std::string("\x05\x00", 2));
}

TEST_F(PathCheck, DecliningTheCheckStillRebuildsTheConferenceMap) {
    Image conf0(600);
    conf0.Word(590, 0);
    Image conf1(600);
    conf1.Str(0, 25, "Second").Word(590, 1);
    Put("CONFDESC.DAT", conf0.bytes() + conf1.bytes());
    Image master = DefaultConfigImage('C');
    // The stored map marks conference 0, which has no name, and misses conference 1, which has
    // one. The rebuild must turn 01h into 02h even though the path check is declined.
    master.Word(803, 2).Put(893, std::string(1, '\x01'));
    Put("MAKEORMB.DAT", master.bytes());
    const RunResult r = Run({}, kLeave);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(File("MAKEORMB.DAT")[893], '\x02');
}

TEST_F(PathCheck, BitsPastTheConferenceCountDoNotSurviveEitherWayOut) {
    // CONFDESC.DAT holds 26 conferences, 0 and 25 named, while the configuration says 30.
    std::string conferences;
    for (int n = 0; n < 26; ++n) {
        Image c(600);
        c.Word(590, static_cast<std::uint16_t>(n));
        if (n == 0 || n == 25) c.Str(0, 25, "Named");
        conferences += c.bytes();
    }
    // The map has 126 bytes, with conference n at bit n % 8 of byte n / 8. Conference 25 is
    // therefore bit 1 of byte 3, which is 02h.
    std::string want(126, '\0');
    want[0] = '\x01';
    want[3] = '\x02';
    struct Case {
        std::string map;
        std::string keys;
    };
    // Bit 28 lies between the 26 conferences of the file and the 30 of the configuration. The maps
    // full of FFh also set the bits beyond 30, and one of them is taken through each way out.
    const std::vector<Case> cases = {
        {std::string(3, '\0') + '\x10' + std::string(122, '\0'), kLeave},  // bit 28
        {std::string(126, '\xFF'), kLeave},
        {std::string(126, '\xFF'), "<Esc>y<Enter>"},  // through the path check
    };
    // The third case has no key for creating a path, so both default directories must exist before
    // it runs.
    fs::create_directories(drive() / "QX30" / "DATA");
    fs::create_directories(drive() / "QX30" / "ATTACH");
    for (const Case& c : cases) {
        Put("CONFDESC.DAT", conferences);
        Image master = DefaultConfigImage('C');
        master.Word(803, 30).Put(893, c.map);
        Put("MAKEORMB.DAT", master.bytes());
        ASSERT_EQ(Run({}, c.keys).exit_code, 0) << c.keys;
        const std::string saved = File("MAKEORMB.DAT");
        // 1Ah is 26: the saved count comes from the size of CONFDESC.DAT and not from the 30 in
        // the configuration.
        EXPECT_EQ(saved.substr(803, 2), std::string("\x1A\x00", 2)) << c.keys;
        ExpectBytes(saved.substr(893, 126), want);
    }
}

using UserDatabaseCopy = Installation;

// A signal that ends the run while the user records are copied takes the part-written copy with
// it, and the database stays as it was. The database grows until the signal is seen to land
// during the copy.
TEST_F(UserDatabaseCopy, ASignalDuringTheCopyLeavesNoPartWrittenFile) {
    Put("CONFDESC.DAT", NewConfDescFile(30));  // 30 conferences: the start resizes the 26 records
    const fs::path data = drive() / "QX30" / "DATA";
    fs::create_directories(data);
    bool caught = false;
    // Tries up to four sizes, from 20000 to 160000 records of 974 bytes, about 19 to 156 million
    // bytes. Small ones come first so that a slow machine finishes early.
    for (std::uint32_t records = 20000; !caught && records <= 160000; records *= 2) {
        // A header of one record's size, with the number of records at 8 and the record size at
        // 12, followed by the records. It is written anew in each round, since a completed copy
        // changes the database.
        const std::string database =
            Image(974).Long(0, 0xFFFFFFFFu).Long(8, records).Long(12, 974).bytes() + std::string(records * 974, 'u');
        WriteHostFile(data / "ALLUSERS.DAT", database);
        const pid_t pid = StartProgram(program(), {}, "<Esc>");
        int status = 0;
        bool ended = false, copying = false;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Polls until NEWUSERS.DAT appears, which shows that the copy has begun. The order of the
        // conditions matters: copying is set before the deadline is tested.
        while (!(copying = fs::exists(data / "NEWUSERS.DAT")) && std::chrono::steady_clock::now() < deadline) {
            // A successful waitpid has already collected the child, so ended must keep the code
            // below from signalling or waiting for that pid again.
            if ((ended = ::waitpid(pid, &status, WNOHANG) == pid)) break;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Comes before the assertion, so that a child that did nothing within the minute is
        // stopped before the test gives up.
        if (!ended) {
            ::kill(pid, SIGTERM);
            ::waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ended || copying) << "MAKEORMB neither copied nor ended within a minute";
        // A changed database means the copy finished before the signal landed. That round proves
        // nothing, so a database twice the size is tried.
        if (ReadHostFile(data / "ALLUSERS.DAT") != database) continue;  // the copy was over first
        caught = true;
        // The program must die of the signal itself after cleaning up; ending with an ordinary
        // exit code would fail here.
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
        EXPECT_FALSE(fs::exists(data / "NEWUSERS.DAT"));
    }
    // Fails if the copy was over too soon in all the rounds, since the cleanup would then have
    // gone untested.
    EXPECT_TRUE(caught);
}

}  // namespace
}  // namespace ormb::config
