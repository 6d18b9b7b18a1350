/*
 * Tests VRMAINT as a whole: its start, its menu, its fatal errors and the serial hooks it
 * installs. Most tests play keys through Run and then look at the exit code, output_, the logged
 * error and the screens. Two others start the built program through the shell, giving it keys by
 * way of ORMB_KEYS. The screens are in the order drawn, so front() is the first one, normally the
 * menu, and back() the last.
 */
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "maint/bios_serial.h"
#include "serial/port_registry.h"
#include "tests/maint/vrmaint_run.h"
#include "tests/platform/built_program.h"

namespace ormb::maint {
namespace {

class ProgramTest : public testing::VrmaintRun {};

TEST_F(ProgramTest, StartsWithoutConfigurationAndLeavesByEscOrExit) {
    // Up on the first menu item wraps round to the last one, Exit, which Enter then takes.
    for (const std::string keys : {"<Esc>", "x", "<Up><Enter>"}) {
        SCOPED_TRACE(keys);
        EXPECT_EQ(Run(keys), 0);
        EXPECT_EQ(output_, "Initializing...\n");
        // Starting and leaving alone must not write a configuration file.
        EXPECT_FALSE(std::filesystem::exists(Host("BBS/VARNOK.CFG")));
        const auto screens = Screens();
        ASSERT_FALSE(screens.empty());
        const auto& menu = screens.front();
        SCOPED_TRACE(Joined(menu));
        EXPECT_EQ(
            menu[0], "┌" + std::string() + [] {
                // The line character takes several bytes in UTF-8, so it is appended as a string
                // 78 times; with the two corners that makes 80 columns.
                std::string line;
                for (int i = 0; i < 78; ++i) line += "─";
                return line;
            }() + "┐");
        EXPECT_NE(menu[1].find("VRMAINT - Varnok door maintenance"), std::string::npos);
        EXPECT_NE(menu[6].find("VRMAINT Menu"), std::string::npos);
        EXPECT_NE(menu[9].find("Configuration"), std::string::npos);
        EXPECT_NE(menu[11].find("Network Security"), std::string::npos);
        EXPECT_NE(menu[13].find("Network User Database"), std::string::npos);
        EXPECT_NE(menu[15].find("Exit"), std::string::npos);
        EXPECT_EQ(menu[24].substr(0, 8), "ESC-Exit");
        EXPECT_NE(menu[20].find("░░░"), std::string::npos);
        // Reads the screen itself after the run, not a dump; here rows and columns count from 1.
        EXPECT_EQ(video::ReadText(1, 1, 80), std::string(80, ' '));  // cleared at the end
    }
}

TEST_F(ProgramTest, StartEndsOnMissingActiveTables) {
    struct Case {
        std::string what;
        std::function<void()> prepare;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"no conference",
         [this] {
             config_.active_conferences.Clear();
             WriteConfig();
         },
         "No active conferences defined!"},
        {"no file area",
         [this] { WriteRecords("BBS/FILEAREA.DAT", std::vector<config::FileAreaRecord>(2)); },
         "No active file areas defined!"},
        {"bad configuration file", [this] { MakeFile("BBS/VARNOK.CFG", "MAXBAUD = 0,0,0\n"); },
         "Invalid MAXBAUD setting in line 1 of VARNOK.CFG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        EXPECT_EQ(Run("<Esc>"), 1);
        EXPECT_EQ(LoggedError(), c.message);
        // Undoes the damage of this case, which would otherwise end the next run with the wrong
        // message.
        Reinstall();
    }
}

// The program itself, headless, from C:\BBS: its screen dump is written at every key wait and at
// the very end, after the exit handlers.
// What scripts/demo-door makes: VRMAINT starts on it as the door does.
TEST_F(ProgramTest, StartsOnTheDoorsDemonstrationInstallation) {
    const std::filesystem::path root = Host("DEMO");
    const std::string make = "'" + ormb::testing::BuiltProgram("demo_installation").string() + "' '" +
                             root.string() + "'";
    // std::system returns a wait status on POSIX systems, and WEXITSTATUS takes the exit code out
    // of it.
    ASSERT_EQ(WEXITSTATUS(std::system(make.c_str())), 0);
    MakeFile("KEYS.TXT", "<Esc>");
    // The settings before the command apply to this one process. ORMB_DRIVES makes the
    // demonstration's directory drive C:, and the program starts in its BBS directory.
    const std::string command = "cd '" + (root / "BBS").string() + "' && ORMB_DRIVES='C=" + root.string() +
                                "' ORMB_KEYS='" + Host("KEYS.TXT").string() + "' '" +
                                ormb::testing::BuiltProgram("VRMAINT").string() + "' >/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 0);
    EXPECT_FALSE(std::filesystem::exists(root / "BBS/VRMAINT.ERR")) << HostContent("DEMO/BBS/VRMAINT.ERR");
}

TEST_F(ProgramTest, AFatalErrorAfterTheMenuLeavesTheHaltBoxAsDrawn) {
    MakeFile("BBS/DATA/VRNETUSR.DAT", std::string(240, '\xFF'));  // damaged
    MakeFile("BBS/DATA/VRNETUSR.IX", std::string(512, '\xFF'));
    MakeFile("KEYS.TXT", "u");
    const std::filesystem::path program = ormb::testing::BuiltProgram("VRMAINT");
    const std::string command = "cd '" + Host("BBS").string() + "' && ORMB_KEYS='" + Host("KEYS.TXT").string() +
                                "' '" + program.string() + "' >/dev/null";
    EXPECT_EQ(WEXITSTATUS(std::system(command.c_str())), 1);
    const std::string opening = "Too many keys, or file read error (10060): Error opening";
    // The log has the message and the path in one line, while the box below shows them on two
    // rows.
    EXPECT_EQ(LoggedError(), opening + " C:\\BBS\\DATA\\VRNETUSR");
    const auto screens = Screens();
    ASSERT_GE(screens.size(), 2u);
    EXPECT_NE(screens.front()[6].find("VRMAINT Menu"), std::string::npos);  // the menu was up
    const auto& last = screens.back();
    SCOPED_TRACE(Joined(last));
    auto centred = [](const std::string& text) {
        // Works out the blanks for an 80-column screen, of which 9 blanks and the frame take the
        // first 10. "Please correct & restart" has 24 characters: left is 28, giving 18 blanks
        // before it and 18 after it. A text may have 60 characters at most, or the unsigned counts
        // would wrap.
        const std::size_t left = 40 - text.size() / 2;
        return "│" + std::string(left - 10, ' ') + text + std::string(60 - (left - 10) - text.size(), ' ') + "│";
    };
    const std::string blank(80, ' ');
    // Nothing of the menu may be left above or below the box.
    for (int row = 0; row < 9; ++row) EXPECT_EQ(last[row], blank) << row;
    std::string rule;
    // 22 + 16 + 22 makes the 60 columns inside the frame; with both corners and 9 blanks on each
    // side the row has 80.
    for (int i = 0; i < 22; ++i) rule += "─";
    const std::string side(9, ' ');
    EXPECT_EQ(last[9], side + "┌" + rule + " PROGRAM HALTED " + rule + "┐" + side);
    EXPECT_EQ(last[11], side + centred(opening) + side);
    EXPECT_EQ(last[12], side + centred("C:\\BBS\\DATA\\VRNETUSR") + side);
    EXPECT_EQ(last[14], side + centred("Please correct & restart") + side);
    for (int row = 17; row < 25; ++row) EXPECT_EQ(last[row], blank) << row;
}

TEST_F(ProgramTest, TheRightButtonAbortsListsAndEntryScreens) {
    struct Case {
        std::string what, keys, shown;
    };
    // In the second case the blank after "s" changes a mark in the list, so there is something to
    // discard; "y" answers the question.
    const std::vector<Case> cases = {
        {"door configuration screen", "c<Mouse-Right 1,1>y", "Do you want to discard your changes?"},
        {"changed pick list", "s <Mouse-Right 1,1>y", "Do you want to discard your changes?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Run(c.keys + "<Esc>"), 0);  // Esc leaves the menu
        EXPECT_TRUE(Shown(c.shown));
        EXPECT_FALSE(std::filesystem::exists(Host("BBS/VARNOK.CFG")));
        const auto screens = Screens();
        ASSERT_FALSE(screens.empty());
        // Comparing whole screens also shows that no remains of the box or the entry screen are
        // left.
        EXPECT_EQ(Joined(screens.back()), Joined(screens.front()));  // back at the menu
    }
}

TEST_F(ProgramTest, UnknownConfigurationKeyOnlyWarns) {
    MakeFile("BBS/VARNOK.CFG", "COLOUR = blue\n");
    EXPECT_EQ(Run("<Esc>"), 0);
    EXPECT_EQ(output_,
              "Initializing...\nWARNING!  Unknown config option \"COLOUR\" in VARNOK.CFG line 1\n");
}

TEST_F(ProgramTest, BannerIsDrawnAgainAfterEachScreen) {
    EXPECT_EQ(Run("s<Esc>y<Esc>"), 0);
    const auto screens = Screens();
    ASSERT_GE(screens.size(), 2u);
    EXPECT_NE(screens.back()[1].find("VRMAINT - Varnok door maintenance"), std::string::npos);
    EXPECT_NE(screens.back()[6].find("VRMAINT Menu"), std::string::npos);
}

// A BIOS that answers each send with the status given.
std::uint8_t bios_status = 0;
// The port starts with a value that the test never sends, so a call that did not happen would
// show.
std::uint8_t sent_port = 0xFF, sent_char = 0;
std::uint8_t FakeBios(std::uint8_t port, std::uint8_t character) {
    sent_port = port;
    sent_char = character;
    return bios_status;
}

TEST_F(ProgramTest, SerialOutputGoesThroughTheBios) {
    // The run installs the hooks checked next, and they stay set after it ends.
    EXPECT_EQ(Run("<Esc>"), 0);
    EXPECT_EQ(serial::PortResourceHook, &BiosPortResourcesNone);
    EXPECT_EQ(serial::CharOutputHook, &BiosPutChar);
    // BiosSend is global, so it has to be put back at the end for later tests.
    const BiosSendProc saved = BiosSend;
    BiosSend = FakeBios;
    struct Case {
        std::uint8_t status;
        std::uint16_t serial_status;
        std::uint8_t line_status;
    };
    // A status of 0x60 is a normal answer: it becomes the line status, and the serial status is 0.
    // With 0x80 the send timed out: the error is set and the line status keeps its earlier 0x11.
    for (const Case& c : {Case{0x60, 0, 0x60}, Case{0x80, kBiosTimeOutError, 0x11}}) {
        SCOPED_TRACE(c.status);
        serial::PortRecord record;
        record.port = 2;
        record.error_proc = serial::DefaultErrorProc;
        record.line_status = 0x11;
        // Neither case expects 77, so the check proves that BiosPutChar sets the status after
        // success as well.
        serial::SerialStatus = 77;
        bios_status = c.status;
        BiosPutChar(&record, 'A');
        EXPECT_EQ(sent_port, 2);
        EXPECT_EQ(sent_char, 'A');
        EXPECT_EQ(serial::SerialStatus, c.serial_status);
        EXPECT_EQ(record.line_status, c.line_status);
    }
    BiosSend = saved;
}

}  // namespace
}  // namespace ormb::maint
