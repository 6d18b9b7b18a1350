// The terminal session on a real pseudo-terminal whose window goes away under the program.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>

#include "platform/video/terminal.h"
#include "platform/video/video.h"

namespace ormb::video {
namespace {

// The write calls the process has made so far; -1 when the kernel does not say.
long WriteCalls() {
    const int fd = ::open("/proc/self/io", O_RDONLY);
    if (fd < 0) return -1;
    char text[512] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    const char* field = n > 0 ? std::strstr(text, "syscw: ") : nullptr;
    return field ? std::strtol(field + 7, nullptr, 10) : -1;
}

// What `fd` has to read now.
std::string Pending(int fd) {
    std::string text;
    char buffer[256];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    return text;
}

// Closing the window (the master side) hangs the terminal up: the first write finds it gone,
// and from then on the session is no longer active (the periodic flush stops) and nothing is
// written to it, not even tried. The exit code of the child names the step that failed.
TEST(TerminalSession, NothingMoreIsWrittenOnceTheTerminalHasGone) {
    const pid_t child = ::fork();
    if (child == 0) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) ::_exit(10);
        const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
        if (terminal < 0 || ::dup2(terminal, 0) < 0 || ::dup2(terminal, 1) < 0) ::_exit(11);
        if (!StartTerminalSession() || !TerminalSessionActive()) ::_exit(1);
        WriteToTerminal("shown");
        ::usleep(100 * 1000);
        if (Pending(master).find("shown") == std::string::npos) ::_exit(2);
        ::close(master);
        WriteToTerminal("lost");
        if (TerminalSessionActive()) ::_exit(3);
        const long before = WriteCalls();
        for (int i = 0; i < 10; ++i) WriteToTerminal("more");
        if (before < 0 || WriteCalls() != before) ::_exit(4);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A terminal that takes nothing for now (a full pipe here) holds up none of the program's work:
// what is sent waits for it, the terminal counts as busy meanwhile, and once it reads again the
// bytes arrive after what went before. The exit code of the child names the step that failed.
TEST(TerminalSession, OutputWaitsForATerminalThatTakesNothingWithoutHoldingUpTheProgram) {
    const pid_t child = ::fork();
    if (child == 0) {
        int pipe_ends[2];
        if (::pipe(pipe_ends) != 0 || ::dup2(pipe_ends[1], 1) < 0) ::_exit(10);
        ::fcntl(1, F_SETFL, O_NONBLOCK);
        const std::string block(512, 'x');
        std::size_t filled = 0;
        for (ssize_t n; (n = ::write(1, block.data(), block.size())) > 0;) filled += static_cast<std::size_t>(n);
        ::fcntl(1, F_SETFL, 0);
        SendToTerminal("after");
        if (!TerminalBusy()) ::_exit(1);
        ::fcntl(pipe_ends[0], F_SETFL, O_NONBLOCK);
        std::string got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (got.size() < filled + 5 && std::chrono::steady_clock::now() < deadline) {
            got += Pending(pipe_ends[0]);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (got != std::string(filled, 'x') + "after") ::_exit(2);
        DrainTerminal();
        if (TerminalBusy()) ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t ended = 0;
    while ((ended = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended != child) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    ASSERT_EQ(ended, child) << "the send waited for the terminal";
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Waits for the child's end for at most a minute; its status, or -1 when it did not end (then
// it is killed).
int EndOf(pid_t child) {
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

// A terminal that has backed up (its window reads nothing: a stalled link) when a signal ends
// the program: what the terminal had not taken is dropped, so that the sequence that leaves the
// program's screen reaches it, right after what it had taken, once it reads again; its modes
// are put back too. The child's exit code names the step that failed.
TEST(TerminalSession, ASignalLeavesTheScreenOfATerminalThatHasBackedUp) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    ASSERT_GE(terminal, 0);
    termios before{};
    ASSERT_EQ(::tcgetattr(terminal, &before), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        if (::dup2(terminal, 0) < 0 || ::dup2(terminal, 1) < 0) ::_exit(10);
        if (!StartTerminalSession()) ::_exit(1);
        SendToTerminal(std::string(256 * 1024, 'x'));  // far more than a terminal holds
        // Backed up: the terminal takes nothing for a while.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (int full = 0; full < 20;) {
            if (std::chrono::steady_clock::now() > deadline) ::_exit(2);
            pollfd p{1, POLLOUT, 0};
            full = ::poll(&p, 1, 0) == 0 ? full + 1 : 0;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ::kill(::getpid(), SIGTERM);
        for (;;) ::pause();
    }
    const int status = EndOf(child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    constexpr std::string_view kLeave = "\x1b[0m\x1b[?1006l\x1b[?1000l\x1b[0 q\x1b[?25h\x1b[?1049l";
    std::string got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!got.ends_with(kLeave) && std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) > 0) got += Pending(master);
    }
    ASSERT_NE(got.find('x'), std::string::npos);
    EXPECT_EQ(got.substr(got.find_last_of('x') + 1), kLeave);
    termios after{};
    ASSERT_EQ(::tcgetattr(terminal, &after), 0);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(after.c_oflag, before.c_oflag);
    ::close(terminal);
    ::close(master);
}

// A program that suspends the terminal for a child program while the periodic flush waits for a
// backed-up terminal: what it draws from then on stays off the terminal, which is the child's,
// also once the flush has waited out the terminal. Run in a process of its own, whose screen
// has not started yet; the exit code names the step that failed, what the terminal got after
// it was left goes to standard error.
int DrawWhileSuspended() {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return 10;
    const int terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    int backed_up[2];
    if (terminal < 0 || ::pipe(backed_up) != 0) return 11;
    const pid_t program = ::fork();
    if (program == 0) {
        if (::dup2(terminal, 0) < 0 || ::dup2(terminal, 1) < 0) ::_exit(10);
        ::unsetenv("ORMB_VIDEO");  // the tests run headless otherwise
        if (Headless()) ::_exit(1);
        SendToTerminal(std::string(256 * 1024, 'x'));  // far more than a terminal holds
        WriteText(1, 1, "drawn", 0x07);
        Flush();  // put off: the periodic flush sends it once the terminal has taken the rest
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (::write(backed_up[1], "!", 1) != 1) ::_exit(2);
        SuspendTerminal();
        WriteText(1, 2, "while suspended", 0x07);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ::_exit(0);  // no exit's flush
    }
    ::close(backed_up[1]);
    char byte = 0;
    if (::read(backed_up[0], &byte, 1) != 1) return 12;
    // The terminal reads again, until the program has ended.
    std::string got;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t ended = 0;
    while ((ended = ::waitpid(program, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 10) > 0) got += Pending(master);
    }
    if (ended != program) {
        ::kill(program, SIGKILL);
        return 13;
    }
    got += Pending(master);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return 14;
    if (got.find("drawn") == std::string::npos) return 15;
    constexpr std::string_view kLeave = "\x1b[0m\x1b[?1006l\x1b[?1000l\x1b[0 q\x1b[?25h\x1b[?1049l";
    const std::size_t left = got.rfind(kLeave);
    if (left == std::string::npos) return 16;
    std::fputs(got.substr(left + kLeave.size()).c_str(), stderr);
    return left + kLeave.size() == got.size() ? 0 : 3;
}

TEST(TerminalSession, NothingDrawnReachesASuspendedTerminalWhenTheFlushHasWaitedForIt) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(DrawWhileSuspended()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ormb::video
