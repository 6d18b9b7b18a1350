// A terminal slower than the program: the demo runs on a pseudo-terminal that the test does not
// read while the demo works, as a slow link takes the screen at its own pace.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(60);

class SlowTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        dir = fs::path(::testing::TempDir()) / ("kit_slow_terminal_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(master, 0);
        ASSERT_EQ(::grantpt(master), 0);
        ASSERT_EQ(::unlockpt(master), 0);
        const winsize size{25, 80, 0, 0};
        ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &size), 0);
    }
    void TearDown() override {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        if (master >= 0) ::close(master);
        fs::remove_all(dir);
    }

    // Starts the demo with its arguments on the pseudo-terminal, as its controlling terminal.
    void Start(const std::string& mode, const std::string& file) {
        const std::string demo = (fs::read_symlink("/proc/self/exe").parent_path() / "kit_terminal_demo").string();
        const std::string terminal = ::ptsname(master);
        child = ::fork();
        if (child != 0) return;
        ::setsid();
        const int fd = ::open(terminal.c_str(), O_RDWR);
        if (fd < 0 || ::dup2(fd, 0) < 0 || ::dup2(fd, 1) < 0) ::_exit(120);
        ::unsetenv("ORMB_VIDEO");
        ::unsetenv("ORMB_KEYS");
        ::unsetenv("ORMB_SCREEN_DUMP");
        ::setenv("TERM", "xterm-256color", 1);
        ::execl(demo.c_str(), demo.c_str(), mode.c_str(), file.c_str(), nullptr);
        ::_exit(121);
    }

    // Reads what the terminal was sent until the demo ends; its exit status, -1 when it
    // did not end in time.
    int ReadUntilEnd(std::string& output) {
        const auto deadline = Clock::now() + kPatience;
        int status = 0;
        while (Clock::now() < deadline) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) {
                char buffer[4096];
                for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<std::size_t>(n));
            }
            if (::waitpid(child, &status, WNOHANG) == child) {
                child = 0;
                return status;
            }
        }
        return -1;
    }

    fs::path dir;
    int master = -1;
    pid_t child = 0;
};

// The letters of the full rows of one letter the terminal got, in order (the flood's screens
// are rows of 80 cells of one letter, A to Z in turn).
std::string FullRows(const std::string& output) {
    std::string rows;
    for (std::size_t i = 0; i + 80 <= output.size(); ++i) {
        if (output[i] < 'A' || output[i] > 'Z' || output.compare(i, 80, std::string(80, output[i])) != 0) continue;
        rows += output[i];
        i += 79;
    }
    return rows;
}

constexpr std::string_view kLeaveScreen = "\x1b[?1049l";

// The work goes on to its end while the terminal takes nothing, and the terminal, once it
// reads again, gets the screen as the work left it (the last of the 200 screens is all R),
// then on its own screen the rows the program left behind.
TEST_F(SlowTerminal, WorkIsNotHeldUpByATerminalThatTakesNothing) {
    const fs::path result = dir / "result.txt";
    Start("flood", result.string());
    const auto deadline = Clock::now() + kPatience;
    while (!fs::exists(result) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(result)) << "the work did not end while the terminal took nothing";
    std::string output;
    const int status = ReadUntilEnd(output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::size_t leave = output.rfind(kLeaveScreen);
    ASSERT_NE(leave, std::string::npos);
    const std::string shown = FullRows(output.substr(0, leave));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back(), 'R');
    EXPECT_EQ(FullRows(output.substr(leave)), std::string(25, 'R'));
}

// A job that looks for a key thousands of times a second sends the terminal the screen a few
// times a second, not at each look: the terminal reads every byte at once here, yet most of the
// 200 screens drawn never go.
TEST_F(SlowTerminal, AJobThatPollsTheKeyboardSendsOnlySomeOfItsScreens) {
    Start("flood", (dir / "result.txt").string());
    std::string output;
    const int status = ReadUntilEnd(output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::size_t screens = FullRows(output.substr(0, output.rfind(kLeaveScreen))).size() / 25;
    EXPECT_GE(screens, 1u);
    EXPECT_LT(screens, 100u);
}

// Screens drawn while the terminal still takes an earlier one are not queued behind it: once it
// goes on it gets the screen as it stands by then (E), and none of those drawn between (B to D).
TEST_F(SlowTerminal, ScreensDrawnWhileTheTerminalTakesAnEarlierOneAreNotQueued) {
    Start("stalled", "");
    std::string output;
    const int status = ReadUntilEnd(output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string shown = FullRows(output.substr(0, output.rfind(kLeaveScreen)));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.find_first_of("BCD"), std::string::npos) << shown;
    EXPECT_EQ(shown.back(), 'E');
}

}  // namespace
