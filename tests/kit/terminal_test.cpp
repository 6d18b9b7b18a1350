// End to end through a real terminal: the demo program runs in a tmux pane of 80x25, the test
// reads the screen back from tmux and types keys.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/platform/tmux_pane.h"

namespace {

using ormb::testing::TmuxPane;

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(TmuxPane::Installed());
        dir = std::filesystem::path(::testing::TempDir()) / ("kit_terminal_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        result = (dir / "result.txt").string();
    }
    void TearDown() override {
        pane.reset();
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
    // Runs the demo with the arguments in a pane that stays after it ends, showing what it left.
    void Start(const std::string& args) {
        const std::string demo =
            (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kit_terminal_demo").string();
        pane = std::make_unique<TmuxPane>(TmuxPane::Quoted(demo) + " " + args);
    }
    void StartMenu(const std::string& mode = {}) { Start(TmuxPane::Quoted(result) + " " + mode); }
    bool Shows(const std::string& text) const { return pane->Shows(text); }
    // Polls until `done` holds, a bounded number of times.
    bool Eventually(const std::function<bool()>& done) const {
        return pane->Until([&done](const std::string&) { return done(); });
    }

    // The first line of the result file once the demo has written it; empty when it never does.
    std::string ResultLine() const {
        std::string line;
        Eventually([&] {
            std::ifstream file(result);
            std::getline(file, line);
            return !line.empty();
        });
        return line;
    }

    std::filesystem::path dir;
    std::string result;
    std::unique_ptr<TmuxPane> pane;
};

TEST_F(TerminalTest, FramedWindowInColourAndKeysThroughTheTerminal) {
    StartMenu();
    std::string screen;
    ASSERT_TRUE(pane->Until([&screen](const std::string& text) {
        screen = text;
        return screen.find("Third") != std::string::npos;
    })) << screen;
    std::vector<std::string> rows;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);) rows.push_back(line);
    ASSERT_GE(rows.size(), 19u);
    EXPECT_EQ(rows[5], std::string(19, ' ') + "╔══════════════ KIT DEMO ═══════════════╗");
    const std::string left = std::string(19, ' ') + "║" + std::string(12, ' ');
    EXPECT_EQ(rows[7], left + "► Choose one ◄" + std::string(13, ' ') + "║");
    EXPECT_EQ(rows[9], left + "┌────────┐" + std::string(17, ' ') + "║");
    EXPECT_EQ(rows[10], left + "│ First  │" + std::string(17, ' ') + "║");
    EXPECT_EQ(rows[17].find("╚═══"), 19u);

    // the window's blue background and the menu bar's red come through as colours
    const std::string coloured = pane->Coloured();
    EXPECT_TRUE(std::regex_search(coloured, std::regex("\x1b\\[[0-9;]*44[;m]"))) << coloured;
    EXPECT_TRUE(std::regex_search(coloured, std::regex("\x1b\\[[0-9;]*41[;m]"))) << coloured;

    // too small a terminal gets a notice; back at 80x25 the screen is drawn again
    pane->Resize(60, 20);
    EXPECT_TRUE(Shows("needs a screen of 80 columns and 25 rows"));
    pane->Resize(80, 25);
    EXPECT_TRUE(pane->Until([&screen](const std::string& text) { return text == screen; }));

    pane->Keys("Down");
    ASSERT_TRUE(Eventually([&] {
        return std::regex_search(pane->Coloured(), std::regex("\x1b\\[[0-9;]*41[;m] Second"));
    }));
    pane->Keys("Enter");
    EXPECT_EQ(ResultLine(), "command 3 chosen 2");
    // the terminal's own screen is back, with what the program left on it written out
    EXPECT_TRUE(Shows(TmuxPane::kEnded)) << pane->Text();
    const std::string after = pane->Text();
    EXPECT_EQ(after.find(std::string("Chosen: 2\n") + TmuxPane::kEnded + "\n"), 0u) << after;
    EXPECT_EQ(after.find("KIT DEMO"), std::string::npos);  // the window closed before the end
}

TEST_F(TerminalTest, AChildProgramGetsTheTerminalAndTheScreenComesBack) {
    StartMenu("child");
    ASSERT_TRUE(Shows("Third"));
    pane->Keys("Enter");  // the demo runs its child, then waits for a key
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(result); }));  // written after the child
    EXPECT_TRUE(Shows("KIT DEMO"));  // drawn again on the program's own screen
    pane->Keys("Escape");
    ASSERT_TRUE(Shows(TmuxPane::kEnded));
    // the child wrote on the terminal's own screen, below it the demo's last line
    EXPECT_EQ(pane->Text().find(std::string("child ran\nChosen: 1\n") + TmuxPane::kEnded + "\n"), 0u)
        << pane->Text();
}

// Keys pasted while the program sleeps, more than the type-ahead buffer holds, all arrive
// afterwards, and the sleep stays a sleep while they wait, also with a key typed behind them.
TEST_F(TerminalTest, KeysTypedAheadDuringASleepWaitAndAllArrive) {
    Start("typeahead " + TmuxPane::Quoted(result));
    ASSERT_TRUE(Shows("Sleeping"));
    const std::string text = "The quick brown fox jumps over the lazy dog";
    pane->Keys("-l '" + text + "'");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    pane->Keys("Enter");
    const std::string line = ResultLine();
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(line, parts, std::regex("cpu ([0-9]+) keys (.*)"))) << line;
    EXPECT_EQ(parts[2], text);
    EXPECT_LT(std::stol(parts[1]), 500) << "processor time of a sleep of 2,000 ms";
}

TEST_F(TerminalTest, WorkShowsWhileItGoesOnWithoutAWaitForAKey) {
    Start("work");
    std::set<int> seen;  // the percentages the terminal showed before the program ended
    ASSERT_TRUE(pane->Until([&seen](const std::string& text) {
        if (text.find(TmuxPane::kEnded) != std::string::npos) return true;
        std::smatch shown;
        if (std::regex_search(text, shown, std::regex("Working ([0-9]+)%"))) seen.insert(std::stoi(shown[1]));
        return false;
    }));
    const auto between = std::count_if(seen.begin(), seen.end(), [](int p) { return p > 0 && p < 100; });
    EXPECT_GE(between, 3) << "the terminal showed " << seen.size() << " steps";
    EXPECT_EQ(pane->Text().find(std::string("Working 100%\n") + TmuxPane::kEnded), 0u) << pane->Text();
}

}  // namespace
