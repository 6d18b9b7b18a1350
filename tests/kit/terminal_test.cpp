// End to end through a real terminal: the demo program runs in a tmux pane of 80x25, the test
// reads the screen back from tmux and types keys. Skipped where tmux is not installed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/platform/tmux_pane.h"

namespace {

std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        dir = std::filesystem::path(::testing::TempDir()) / ("kit_terminal_" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        socket = (dir / "tmux.sock").string();
        result = (dir / "result.txt").string();
    }
    // Runs the demo in an 80x25 pane that stays after it ends, showing what it left there.
    void Start(const std::string& mode = {}) {
        const std::string demo = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kit_terminal_demo").string();
        const std::string program = "env -u ORMB_VIDEO -u ORMB_KEYS -u ORMB_SCREEN_DUMP " + Quoted(demo) + " " +
                                    Quoted(result) + " " + mode + "; echo ended; sleep 60";
        Shell("tmux -S " + Quoted(socket) + " -f /dev/null new-session -d -x 80 -y 25 -s kit " + Quoted(program));
    }
    bool Shows(const std::string& text) {
        return Eventually([&] { return Tmux("capture-pane -p -t kit").find(text) != std::string::npos; });
    }
    void TearDown() override {
        if (!socket.empty()) Shell("tmux -S " + Quoted(socket) + " kill-server 2>/dev/null");
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }

    std::string Tmux(const std::string& args) { return Shell("tmux -S " + Quoted(socket) + " " + args + " 2>/dev/null"); }

    // Polls until `done` holds, a bounded number of times.
    template <class F>
    bool Eventually(F done) {
        for (int i = 0; i < 100; ++i) {
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    std::filesystem::path dir;
    std::string socket, result;
};

TEST_F(TerminalTest, FramedWindowInColourAndKeysThroughTheTerminal) {
    Start();
    std::string screen;
    ASSERT_TRUE(Eventually([&] {
        screen = Tmux("capture-pane -p -t kit");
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
    const std::string coloured = Tmux("capture-pane -p -e -t kit");
    EXPECT_TRUE(std::regex_search(coloured, std::regex("\x1b\\[[0-9;]*44[;m]"))) << coloured;
    EXPECT_TRUE(std::regex_search(coloured, std::regex("\x1b\\[[0-9;]*41[;m]"))) << coloured;

    // too small a terminal gets a notice; back at 80x25 the screen is drawn again
    Tmux("resize-window -t kit -x 60 -y 20");
    EXPECT_TRUE(Shows("needs a screen of 80 columns and 25 rows"));
    Tmux("resize-window -t kit -x 80 -y 25");
    EXPECT_TRUE(Eventually([&] { return Tmux("capture-pane -p -t kit") == screen; }));

    Tmux("send-keys -t kit Down");
    ASSERT_TRUE(Eventually([&] {
        const std::string again = Tmux("capture-pane -p -e -t kit");
        return std::regex_search(again, std::regex("\x1b\\[[0-9;]*41[;m] Second"));
    }));
    Tmux("send-keys -t kit Enter");
    std::string answer;
    ASSERT_TRUE(Eventually([&] {
        std::ifstream file(result);
        std::getline(file, answer);
        return !answer.empty();
    }));
    EXPECT_EQ(answer, "command 3 chosen 2");
    // the terminal's own screen is back, with what the program left on it written out
    std::string after;
    EXPECT_TRUE(Eventually([&] {
        after = Tmux("capture-pane -p -t kit");
        return after.find("ended") != std::string::npos;
    })) << after;
    EXPECT_EQ(after.find("Chosen: 2\nended\n"), 0u) << after;
    EXPECT_EQ(after.find("KIT DEMO"), std::string::npos);  // the window closed before the end
}

TEST_F(TerminalTest, AChildProgramGetsTheTerminalAndTheScreenComesBack) {
    Start("child");
    ASSERT_TRUE(Shows("Third"));
    Tmux("send-keys -t kit Enter");  // the demo runs its child, then waits for a key
    ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(result); }));  // written after the child
    EXPECT_TRUE(Shows("KIT DEMO"));  // drawn again on the program's own screen
    Tmux("send-keys -t kit Escape");
    ASSERT_TRUE(Shows("ended"));
    // the child wrote on the terminal's own screen, below it the demo's last line
    EXPECT_EQ(Tmux("capture-pane -p -t kit").find("child ran\nChosen: 1\nended\n"), 0u);
}

TEST_F(TerminalTest, WorkShowsWhileItGoesOnWithoutAWaitForAKey) {
    const std::string demo = (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "kit_terminal_demo").string();
    const ormb::testing::TmuxPane pane(Quoted(demo) + " work");
    std::set<int> seen;  // the percentages the terminal showed before the program ended
    ASSERT_TRUE(pane.Until([&seen](const std::string& text) {
        if (text.find(ormb::testing::TmuxPane::kEnded) != std::string::npos) return true;
        std::smatch shown;
        if (std::regex_search(text, shown, std::regex("Working ([0-9]+)%"))) seen.insert(std::stoi(shown[1]));
        return false;
    }));
    const auto between = std::count_if(seen.begin(), seen.end(), [](int p) { return p > 0 && p < 100; });
    EXPECT_GE(between, 3) << "the terminal showed " << seen.size() << " steps";
    EXPECT_EQ(pane.Text().find("Working 100%\n#ended"), 0u) << pane.Text();
}

}  // namespace
