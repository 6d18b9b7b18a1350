// MAKEORMB on a real terminal: a tmux session of 80 x 25 runs the program as the demo does
// (drive C mapped, started in C:\ORMB) and is driven with keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/config/makeormb_run.h"

namespace ormb::config {
namespace {

namespace fs = std::filesystem;

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
        ::pclose(p);
    }
    return out;
}

class Terminal : public expected::Installation {
protected:
    void SetUp() override {
        Installation::SetUp();
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        socket_ = "ormb-config-" + std::to_string(::getpid());
    }
    void TearDown() override {
        if (!socket_.empty()) Shell(Tmux("kill-server") + " 2>/dev/null");
        Installation::TearDown();
    }

    std::string Tmux(const std::string& args) const { return "tmux -L " + socket_ + " " + args; }
    std::string Pane() const { return Shell(Tmux("capture-pane -p -t ormb")); }

    // Polls the pane until `text` shows; a bounded wait, never a hang.
    bool WaitFor(const std::string& text) const {
        for (int i = 0; i < 300; ++i) {
            if (Pane().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // MAKEORMB in an 80 x 25 session, up to its main menu.
    bool Start() {
        fs::create_directories(work());
        const std::string command = "unset ORMB_VIDEO ORMB_KEYS ORMB_SCREEN_DUMP; cd '" + home().string() +
                                    "' && ORMB_DRIVES='C=" + drive().string() + "' '" + program().string() +
                                    "'; echo $? > '" + Rc().string() + "'";
        return std::system((Tmux("new-session -d -s ormb -x 80 -y 25 ") + "\"" + command + "\"").c_str()) == 0 &&
               WaitFor("Makeormb 3.50M (06/21/92)");
    }
    // ESC, yes, no path check and the box of the DOOR.DAT copy, which cannot go to the node
    // directory of a new installation that was not checked; answers the exit code's line.
    std::string LeaveFromTheMenu() const {
        for (const auto& [keys, shown] : {std::pair{"Escape", "Are you sure?"}, std::pair{"y", "Check directory paths?"},
                                          std::pair{"n", "Error copying DOOR.DAT to NODE directory"}}) {
            Shell(Tmux(std::string("send-keys -t ormb ") + keys));
            if (!WaitFor(shown)) return std::string("no ") + shown;
        }
        Shell(Tmux("send-keys -t ormb Escape"));
        for (int i = 0; i < 300 && !fs::exists(Rc()); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return expected::ReadHostFile(Rc());
    }
    fs::path Rc() const { return work() / "rc"; }

    std::string socket_;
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

// A walk through the whole ring from a new installation, adding a profile on the way; a second
// start lists it.
TEST_F(Terminal, WalksEverySixteenScreensAndLeaves) {
    ASSERT_TRUE(Start()) << Pane();
    Shell(Tmux("send-keys -t ormb Enter"));
    const char* titles[] = {"General Definition - Part 1", "General Definition - Part 2", "General Definition - Part 3",
                            "Security Definition", "Modem Definition - Part 1", "Modem Definition - Part 2",
                            "External Protocol Definition", "Main Menu Definition", "Message Menu Definition",
                            "File Menu Definition", "Sysop Menu Definition", "Security Profile Definition",
                            "File Area Definition", "Conference Definition", "Door Definition",
                            "Idle Screen Program Definition", "General Definition - Part 1"};
    for (const char* title : titles) {
        ASSERT_TRUE(WaitFor(title)) << title << "\n" << Pane();
        if (std::string(title) == "Security Profile Definition") {
            Shell(Tmux("send-keys -t ormb IC"));
            ASSERT_TRUE(WaitFor("NEW PROFILE NAME")) << Pane();
            Shell(Tmux("send-keys -t ormb sysop Enter"));
            ASSERT_TRUE(WaitFor("SYSOP         10")) << Pane();
        }
        Shell(Tmux("send-keys -t ormb NPage"));
    }
    Shell(Tmux("send-keys -t ormb Escape"));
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
