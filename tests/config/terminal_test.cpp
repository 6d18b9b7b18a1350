// MAKEORMB on a real terminal: a tmux session of 80 x 25 runs the program as the demo does
// (drive C mapped, started in C:\ORMB) and is driven with keys.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "tests/config/makeormb_run.h"
#include "tests/platform/tmux_pane.h"

namespace ormb::config {
namespace {

namespace fs = std::filesystem;

class Terminal : public expected::Installation {
protected:
    void SetUp() override {
        Installation::SetUp();
        ASSERT_TRUE(testing::TmuxPane::Installed());
    }

    std::string Pane() const { return pane_ ? pane_->Text() : std::string(); }
    bool WaitFor(const std::string& text) const { return pane_->Shows(text); }
    void Keys(const std::string& keys) const { pane_->Keys(keys); }

    // MAKEORMB in an 80 x 25 session, up to its main menu; `shell` runs first in the shell that
    // starts it.
    bool Start(const std::string& shell = {}) {
        fs::create_directories(work());
        pane_ = std::make_unique<testing::TmuxPane>(shell + "cd '" + home().string() + "' && ORMB_DRIVES='C=" +
                                                    drive().string() + "' '" + program().string() +
                                                    "'; echo $? > '" + Rc().string() + "'");
        return WaitFor("Makeormb 3.50M (06/21/92)");
    }
    // ESC, yes, no path check and the box of the DOOR.DAT copy, which cannot go to the node
    // directory of a new installation that was not checked; answers the exit code's line.
    std::string LeaveFromTheMenu() const {
        for (const auto& [keys, shown] : {std::pair{"Escape", "Are you sure?"}, std::pair{"y", "Check directory paths?"},
                                          std::pair{"n", "Error copying DOOR.DAT to NODE directory"}}) {
            Keys(keys);
            if (!WaitFor(shown)) return std::string("no ") + shown;
        }
        Keys("Escape");
        if (!WaitFor(testing::TmuxPane::kEnded)) return "no end";
        return expected::ReadHostFile(Rc());
    }
    fs::path Rc() const { return work() / "rc"; }

    std::unique_ptr<testing::TmuxPane> pane_;
};

TEST_F(Terminal, ShowsTheMenuAndLeavesWithEscYesNo) {
    ASSERT_TRUE(Start()) << Pane();
    const std::string pane = Pane();
    EXPECT_NE(pane.find("╔══════════╦"), std::string::npos) << pane;
    EXPECT_NE(pane.find("Idle Screen Program Definition"), std::string::npos) << pane;
    EXPECT_NE(pane.find("[F1] Help - [↑↓] select screen - [ESC] Exit"), std::string::npos) << pane;

    EXPECT_EQ(LeaveFromTheMenu(), "0\n") << Pane();
    EXPECT_EQ(fs::file_size(home() / "MAKEORMB.DAT"), 5379u);
}

// Text pasted into a field arrives in one read, twice what the type-ahead buffer holds; none
// of it is lost.
TEST_F(Terminal, PastedTextReachesTheFieldWhole) {
    ASSERT_TRUE(Start()) << Pane();
    Keys("Enter");
    ASSERT_TRUE(WaitFor("ORMBRIN! BBS")) << Pane();
    std::string erase = "Down Down End";
    for (int i = 0; i < 12; ++i) erase += " BSpace";
    Keys(erase);
    Keys("-l ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
    ASSERT_TRUE(WaitFor("XYZ0123")) << Pane();
    Keys("Escape");
    ASSERT_TRUE(WaitFor("[F1] Help - [↑↓] select screen - [ESC] Exit")) << Pane();
    ASSERT_EQ(LeaveFromTheMenu(), "0\n") << Pane();
    EXPECT_EQ(File("MAKEORMB.DAT").substr(64, 31), "\x1e" "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123");
}

// While one MAKEORMB runs, a second on the same installation stops at its start and leaves the
// first one's working copy of the profiles as it is.
TEST_F(Terminal, ASecondRunStopsAndTheFirstKeepsItsProfiles) {
    ASSERT_TRUE(Start()) << Pane();
    Keys("Down Down Down Down Down Enter");
    ASSERT_TRUE(WaitFor("Security Profile Definition")) << Pane();
    Keys("IC");
    ASSERT_TRUE(WaitFor("NEW PROFILE NAME")) << Pane();
    Keys("sysop Enter");
    ASSERT_TRUE(WaitFor("SYSOP         10")) << Pane();

    const expected::RunResult second = Run({}, "<Esc>");
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_TRUE(second.Showed("Unable to open SECLEVEL.DAT"));
    EXPECT_EQ(File("SECLEVEL.TMP").size(), 592u);

    Keys("Escape");
    ASSERT_TRUE(WaitFor("[F1] Help - [↑↓] select screen - [ESC] Exit")) << Pane();
    ASSERT_EQ(LeaveFromTheMenu(), "0\n") << Pane();
    const std::string profiles = File("SECLEVEL.DAT");
    ASSERT_EQ(profiles.size(), 592u);
    EXPECT_EQ(profiles.substr(0, 6), "\x05SYSOP");
}

// A run that ignores the hang-up, as one started with nohup does, ends as on Ctrl-Break when its
// terminal is closed, instead of waiting on the closed terminal for ever.
TEST_F(Terminal, ARunIgnoringTheHangUpEndsWhenTheTerminalCloses) {
    const fs::path shell_pid = work() / "shell.pid";
    ASSERT_TRUE(Start("trap '' HUP; echo $$ > '" + shell_pid.string() + "'; ")) << Pane();
    pane_->Close();
    const auto ended = [this] { return expected::ReadHostFile(Rc()) == "255\n"; };
    for (int i = 0; i < 500 && !ended(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (!ended()) {
        // the program still runs: it is ended here, so that it does not outlive the test
        pid_t shell = 0;
        std::ifstream(shell_pid) >> shell;
        const std::string task = "/proc/" + std::to_string(shell) + "/task/" + std::to_string(shell);
        std::ifstream children(task + "/children");
        for (pid_t child = 0; children >> child;) ::kill(child, SIGKILL);
        FAIL() << "MAKEORMB did not end when its terminal closed";
    }
    EXPECT_FALSE(fs::exists(home() / "SECLEVEL.TMP"));
}

// A closed terminal ends the run without saving, as Ctrl-Break does: the working copy of the
// profiles goes with it, so that the next start makes it anew without asking about changes
// that no save failed to take.
TEST_F(Terminal, AClosedTerminalTakesTheWorkingCopyWithIt) {
    ASSERT_TRUE(Start()) << Pane();
    ASSERT_TRUE(fs::exists(home() / "SECLEVEL.TMP"));
    pane_->Close();
    for (int i = 0; i < 500 && fs::exists(home() / "SECLEVEL.TMP"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_FALSE(fs::exists(home() / "SECLEVEL.TMP"));
    EXPECT_FALSE(fs::exists(home() / "MAKEORMB.DAT"));  // nothing saved
}

// A walk through the whole ring from a new installation, adding a profile on the way; a second
// start lists it.
TEST_F(Terminal, WalksEverySixteenScreensAndLeaves) {
    ASSERT_TRUE(Start()) << Pane();
    Keys("Enter");
    const char* titles[] = {"General Definition - Part 1", "General Definition - Part 2", "General Definition - Part 3",
                            "Security Definition", "Modem Definition - Part 1", "Modem Definition - Part 2",
                            "External Protocol Definition", "Main Menu Definition", "Message Menu Definition",
                            "File Menu Definition", "Sysop Menu Definition", "Security Profile Definition",
                            "File Area Definition", "Conference Definition", "Door Definition",
                            "Idle Screen Program Definition", "General Definition - Part 1"};
    for (const char* title : titles) {
        ASSERT_TRUE(WaitFor(title)) << title << "\n" << Pane();
        if (std::string(title) == "Security Profile Definition") {
            Keys("IC");
            ASSERT_TRUE(WaitFor("NEW PROFILE NAME")) << Pane();
            Keys("sysop Enter");
            ASSERT_TRUE(WaitFor("SYSOP         10")) << Pane();
        }
        Keys("NPage");
    }
    Keys("Escape");
    ASSERT_TRUE(WaitFor("[F1] Help - [↑↓] select screen - [ESC] Exit")) << Pane();
    ASSERT_EQ(LeaveFromTheMenu(), "0\n") << Pane();
    const std::string profiles = File("SECLEVEL.DAT");
    ASSERT_EQ(profiles.size(), 592u);
    EXPECT_EQ(File("SECLEVEL.IX"), profiles.substr(0, 11));

    const expected::RunResult again = Run({}, "<Down><Down><Down><Down><Down><Enter><Idle><Esc><Esc>yn<Esc>");
    EXPECT_EQ(again.exit_code, 0);
    EXPECT_TRUE(again.Showed("SYSOP         10"));
    EXPECT_EQ(File("SECLEVEL.DAT"), profiles);
}

}  // namespace
}  // namespace ormb::config
