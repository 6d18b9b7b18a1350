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

    // Starts the demo with `args` on the pseudo-terminal, as its controlling terminal.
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

// The work goes on to its end while the terminal takes nothing, and the terminal, once it
// reads again, gets the screen as the work left it.
TEST_F(SlowTerminal, WorkIsNotHeldUpByATerminalThatTakesNothing) {
    const fs::path result = dir / "result.txt";
    Start("flood", result.string());
    const auto deadline = Clock::now() + kPatience;
    while (!fs::exists(result) && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(fs::exists(result)) << "the work did not end while the terminal took nothing";
    std::string output;
    const int status = ReadUntilEnd(output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The last full row the terminal got before the program left its screen is of the last of
    // the 200 screens (A to Z in turn), all R.
    const std::string shown = output.substr(0, output.rfind("\x1b[?1049l"));
    char last = 0;
    std::size_t at = 0;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        const std::size_t found = shown.rfind(std::string(80, letter));
        if (found != std::string::npos && found >= at) {
            at = found;
            last = letter;
        }
    }
    EXPECT_EQ(last, 'R');
}

// The screens that reached the terminal: one for each run of 80 cells of one letter, 25 a screen.
int LetterScreens(const std::string& output) {
    int rows = 0;
    for (std::size_t i = 0; i + 80 <= output.size(); ++i) {
        if (output[i] < 'A' || output[i] > 'Z' || output.compare(i, 80, std::string(80, output[i])) != 0) continue;
        ++rows;
        i += 79;
    }
    return rows / 25;
}

// A job that looks for a key thousands of times a second sends the terminal the screen a few
// times a second, not at each look: the terminal reads every byte at once here, yet most of the
// 200 screens drawn never go.
TEST_F(SlowTerminal, AJobThatPollsTheKeyboardSendsOnlySomeOfItsScreens) {
    Start("flood", (dir / "result.txt").string());
    std::string output;
    const int status = ReadUntilEnd(output);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const int screens = LetterScreens(output.substr(0, output.rfind("\x1b[?1049l")));
    EXPECT_GE(screens, 1);
    EXPECT_LT(screens, 100);
}

}  // namespace
