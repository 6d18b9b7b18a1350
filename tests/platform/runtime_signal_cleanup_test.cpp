// A program that a signal ends undoes what its normal end undoes. In-process: the actions run
// newest first and the signal's own action ends the process. End to end: a program on a real
// terminal (tmux) with a pty line and a tty line (one end of a socat pty pair), started in either
// order, killed with each signal that ends a program (SIGABRT standing for the faults).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "platform/runtime/signal_cleanup.h"
#include "tests/platform/tmux_pane.h"

namespace ormb::rt {
namespace {

namespace fs = std::filesystem;
using testing::TmuxPane;

// Polls every 20 ms for about 15 seconds.
bool Eventually(const std::function<bool()>& done) {
    for (int i = 0; i < 750; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool Exists(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A directory of the test's own, removed with everything in it.
struct TempDir {
    TempDir() {
        std::string name = (fs::path(::testing::TempDir()) / "ormb_signal_XXXXXX").string();
        if (::mkdtemp(name.data())) path = name;
    }
    ~TempDir() {
        if (!path.empty()) fs::remove_all(path);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    fs::path path;
};

// A child that registers its actions, then is ended by `sig`; its wait status.
int EndedChild(int sig, const std::function<void()>& registrations) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        registrations();
        ::kill(::getpid(), sig);
        ::_exit(0);  // the signal did not end it
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// What the pipe received from the child's actions, once the child ended.
std::string Drain(int fd) {
    std::string text;
    char buffer[64];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// Where the call registered below writes.
int g_called_fd = -1;
void WriteCalled() { (void)::write(g_called_fd, "called ", 7); }

TEST(SignalCleanup, ActionsRunNewestFirstAndTheSignalEndsTheProcess) {
    const TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const fs::path kept = dir.path / "kept", removed = dir.path / "removed";
    std::ofstream(kept).put('k');
    std::ofstream(removed).put('r');
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const int status = EndedChild(SIGTERM, [&] {
        const int cancelled = WriteOnSignal(pipe_fds[1], "cancelled ");
        WriteOnSignal(pipe_fds[1], "first ");
        UnlinkOnSignal(removed.string());
        CancelOnSignal(cancelled);
        WriteOnSignal(pipe_fds[1], "second ");  // in the cancelled one's place, and still newer
        CancelOnSignal(UnlinkOnSignal(kept.string()));
        g_called_fd = pipe_fds[1];
        CallOnSignal(WriteCalled);
    });
    ::close(pipe_fds[1]);
    EXPECT_EQ(Drain(pipe_fds[0]), "called second first ");
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    EXPECT_FALSE(Exists(removed));
    EXPECT_TRUE(Exists(kept));
}

// Fills the pipe whose write end is `fd` until it takes no more; the end stays blocking.
void FillPipe(int fd) {
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    const char block[512] = {};
    while (::write(fd, block, sizeof block) > 0) {
    }
    ::fcntl(fd, F_SETFL, 0);
}

// A device that takes nothing, as a terminal behind a stalled link, does not keep the signal
// from ending the program: the write is given up.
TEST(SignalCleanup, AWriteTheDeviceDoesNotTakeIsGivenUp) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        FillPipe(pipe_fds[1]);
        WriteOnSignal(pipe_fds[1], "never taken");
        ::kill(::getpid(), SIGTERM);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    int status = 0;
    const bool ended = Eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    ::close(pipe_fds[0]);
    ASSERT_TRUE(ended) << "the signal's write held the program";
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}
// Whether process `pid` waits in poll now.
bool InPoll(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
    long number = -1;
    in >> number;
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

// A signal the handler lets through (a resize of the terminal) cuts the wait for the device
// short no more than it cuts the program's: the bytes go once the device takes them.
TEST(SignalCleanup, AWriteWaitsOnThroughASignalThatInterruptsTheWait) {
    int pipe_fds[2], resized[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    ASSERT_EQ(::pipe(resized), 0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        FillPipe(pipe_fds[1]);
        static int report = resized[1];
        struct sigaction resize {};
        resize.sa_handler = [](int) { (void)!::write(report, "r", 1); };
        ::sigaction(SIGWINCH, &resize, nullptr);
        WriteOnSignal(pipe_fds[1], "taken after all");
        ::kill(::getpid(), SIGTERM);
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    ::close(resized[1]);
    EXPECT_TRUE(Eventually([&] { return InPoll(pid); })) << "the handler waits for the device";
    ::kill(pid, SIGWINCH);
    char r = 0;
    EXPECT_EQ(::read(resized[0], &r, 1), 1) << "the resize came while the handler waited";
    std::string got;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ::close(pipe_fds[0]);
    ::close(resized[0]);
    EXPECT_TRUE(got.ends_with("taken after all"));
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// The first process of a process namespace of its own, as a program a container starts, ignores
// the default action of a signal it raises itself: the signal still ends it once its actions
// ran, with the code a shell gives a program that a signal ended.
TEST(SignalCleanup, TheSignalEndsAProgramThatIsTheFirstProcessOfItsNamespace) {
    const TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const fs::path removed = dir.path / "removed";
    std::ofstream(removed).put('r');
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWPID) != 0) ::_exit(2);
        const pid_t first = ::fork();
        if (first == 0) {
            UnlinkOnSignal(removed.string());
            ::kill(::getpid(), SIGTERM);
            ::_exit(::getpid() == 1 ? 0 : 3);  // the signal did not end it
        }
        int status = 0;
        ::waitpid(first, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 4);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << "2: no process namespace, 0: the signal did not end it";
    EXPECT_FALSE(Exists(removed));
}

TEST(SignalCleanup, ASignalTheProgramStartedWithIgnoredStaysIgnored) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const int status = EndedChild(SIGHUP, [&] {
        ::signal(SIGHUP, SIG_IGN);
        WriteOnSignal(pipe_fds[1], "ran");
    });
    ::close(pipe_fds[1]);
    EXPECT_EQ(Drain(pipe_fds[0]), "");
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A program that outlives its terminal's hang-up goes on after SIGHUP without running its
// actions; another signal still ends it through them, and a program it starts is still ended
// by SIGHUP.
TEST(SignalCleanup, AProgramThatOutlivesAHangUpGoesOnButWhatItStartsDoesNot) {
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const int status = EndedChild(SIGTERM, [&] {
        WriteOnSignal(pipe_fds[1], "actions");
        OutliveHangUp();
        ::kill(::getpid(), SIGHUP);
        ::write(pipe_fds[1], "alive ", 6);
        int exec_fds[2];  // closed by the exec: the started program runs on its own from then on
        if (::pipe2(exec_fds, O_CLOEXEC) != 0) return;
        const pid_t started = ::fork();
        if (started == 0) {
            ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(exec_fds[1]);
        char byte;
        while (::read(exec_fds[0], &byte, 1) > 0) {
        }
        ::kill(started, SIGHUP);
        int started_status = 0;
        ::waitpid(started, &started_status, 0);
        if (WIFSIGNALED(started_status) && WTERMSIG(started_status) == SIGHUP) ::write(pipe_fds[1], "hung-up ", 8);
    });
    ::close(pipe_fds[1]);
    EXPECT_EQ(Drain(pipe_fds[0]), "alive hung-up actions");
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
}

// A child forked from a program with actions (a program runner between fork and exec) leaves
// them to the program when a signal ends it.
TEST(SignalCleanup, AForkedChildDoesNotRunItsParentsActions) {
    const TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    const fs::path link = dir.path / "link";
    std::ofstream(link).put('l');
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const int status = EndedChild(SIGTERM, [&] {
        UnlinkOnSignal(link.string());
        const int inner = EndedChild(SIGTERM, [] {});
        const std::string seen = std::string(WIFSIGNALED(inner) ? "killed " : "exited ") + (Exists(link) ? "kept" : "gone");
        ::write(pipe_fds[1], seen.data(), seen.size());
    });
    ::close(pipe_fds[1]);
    EXPECT_EQ(Drain(pipe_fds[0]), "killed kept");
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_FALSE(Exists(link));
}

// A socat pty pair: the test's tty device at `device`, its far end at `peer`.
class SocatPair {
public:
    SocatPair(const fs::path& device, const fs::path& peer) {
        pid_ = ::fork();
        if (pid_ == 0) {
            const std::string a = "pty,link=" + device.string(), b = "pty,link=" + peer.string();
            ::execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~SocatPair() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
    SocatPair(const SocatPair&) = delete;
    SocatPair& operator=(const SocatPair&) = delete;

private:
    pid_t pid_ = -1;
};

bool SameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

std::set<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::set<std::string> words;
    for (std::string word; in >> word;) words.insert(word);
    return words;
}

class SignalEnd : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(TmuxPane::Installed());
        if (std::system("command -v socat >/dev/null 2>&1") != 0) FAIL() << "socat is not installed (.ci/run installs it)";
    }
};

TEST_P(SignalEnd, RestoresTheTerminalAndTheTtyAndRemovesThePtyLinkWhicheverStartedFirst) {
    const int sig = GetParam();
    const fs::path child = fs::read_symlink("/proc/self/exe").parent_path() / "signal_child";
    for (const char* first : {"lines", "screen"}) {
        SCOPED_TRACE(std::string(first) + " first");
        const TempDir dir;
        ASSERT_FALSE(dir.path.empty());
        const fs::path link = dir.path / "com1", device = dir.path / "tty", pid_file = dir.path / "pid";
        SocatPair pair(device, dir.path / "peer");
        int tty = -1;
        ASSERT_TRUE(Eventually([&] { return (tty = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK)) >= 0; }));
        termios before{}, now{};
        ASSERT_EQ(::tcgetattr(tty, &before), 0);
        ASSERT_NE(before.c_lflag & ICANON, 0u);

        TmuxPane pane("ORMB_COM1=pty:" + TmuxPane::Quoted(link.string()) +
                      " ORMB_COM2=tty:" + TmuxPane::Quoted(device.string()) + " " +
                      TmuxPane::Quoted(child.string()) + " " + first + " " + TmuxPane::Quoted(pid_file.string()) +
                      "; echo status $?; stty -a");
        ASSERT_TRUE(pane.Shows("ready")) << pane.Text();
        pid_t pid = 0;
        ASSERT_TRUE(Eventually([&] { return static_cast<bool>(std::ifstream(pid_file) >> pid); }));
        ASSERT_TRUE(Exists(link));
        ASSERT_TRUE(Eventually([&] { return ::tcgetattr(tty, &now) == 0 && !SameSettings(now, before); }))
            << "the line never set the tty";
        ASSERT_EQ(pane.Format("#{alternate_on}"), "1\n");

        ASSERT_EQ(::kill(pid, sig), 0);
        ASSERT_TRUE(pane.Shows(TmuxPane::kEnded)) << pane.Text();
        const std::string text = pane.Text();
        EXPECT_NE(text.find("status " + std::to_string(128 + sig)), std::string::npos) << text;
        EXPECT_FALSE(Exists(link));
        ASSERT_EQ(::tcgetattr(tty, &now), 0);
        EXPECT_TRUE(SameSettings(now, before));
        const std::set<std::string> words = Words(text);
        for (const char* mode : {"icanon", "echo"}) {
            EXPECT_TRUE(words.contains(mode)) << mode << '\n' << text;
        }
        EXPECT_EQ(pane.Format("#{alternate_on}"), "0\n");
        ::close(tty);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEnd, ::testing::Values(SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGABRT),
                         [](const ::testing::TestParamInfo<int>& info) { return std::string(sigabbrev_np(info.param)); });

}  // namespace
}  // namespace ormb::rt
