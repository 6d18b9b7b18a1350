#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/signal_cleanup.h"
#include "tests/platform/child_process.h"
#include "tests/platform/dos_fixture.h"

namespace ormb::dos::testing {
namespace {

using DosExec = DosDrive;

TEST_F(DosExec, ExitCodesAndTerminationType) {
    struct Case {
        const char* command;
        std::uint16_t code;
    };
    const Case cases[] = {
        {"true", 0x0000},
        {"exit 3", 0x0003},
        {"exit 255", 0x00FF},
        {"kill -9 $$", 0x0100},  // killed: type 1 in the high byte
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ASSERT_EQ(Exec(c.command), kOk);
        EXPECT_EQ(DosExitCode(), c.code);
        EXPECT_EQ(DosExitCode(), 0);  // answered once
    }
}

TEST_F(DosExec, ChildStartsInTheCurrentDirectoryWithOnlyStandardHandles) {
    std::filesystem::create_directories(Host("work"));
    ASSERT_EQ(ChDir("\\WORK"), kOk);
    MakeFile("F.DAT", "x");
    Handle h = kNoHandle;
    ASSERT_EQ(Open("\\F.DAT", mode::kRead, h), kOk);
    ASSERT_EQ(Exec("pwd > PWD.TXT; ls /proc/self/fd | wc -l > FDS.TXT"), kOk);
    EXPECT_EQ(DosExitCode(), 0);
    EXPECT_EQ(Close(h), kOk);
    EXPECT_EQ(HostContent("work/PWD.TXT"), Host("work").string() + "\n");
    // stdin, stdout, stderr and the directory ls reads.
    EXPECT_EQ(HostContent("work/FDS.TXT"), "4\n");
}

// A pseudo-terminal whose master the test keeps, as the controlling terminal and standard
// input of a child that makes a session of its own.
class Pty {
public:
    Pty() : master_(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC)) {
        if (master_ >= 0 && (::grantpt(master_) != 0 || ::unlockpt(master_) != 0)) {
            ::close(master_);
            master_ = -1;
        }
    }
    ~Pty() {
        if (master_ >= 0) ::close(master_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    bool opened() const { return master_ >= 0; }
    // Keys typed at the terminal.
    bool Type(std::string_view keys) const {
        return ::write(master_, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
    }
    // In the child: a new session with the terminal; false when that failed.
    bool TakeInChild() const {
        if (::setsid() < 0) return false;
        const int terminal = ::open(::ptsname(master_), O_RDWR);
        return terminal >= 0 && ::dup2(terminal, STDIN_FILENO) >= 0;
    }

private:
    int master_;
};

// Whether `path` appears within a minute.
bool AppearsWithin(const std::filesystem::path& path) {
    for (int i = 0; i < 6000 && !std::filesystem::exists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::filesystem::exists(path);
}

// The processes of session `sid` that still run (one that ended but was not reaped counts as
// ended), within a minute at most.
std::vector<pid_t> RunningInSession(pid_t sid) {
    std::vector<pid_t> running;
    for (int i = 0; i < 6000; ++i) {
        running.clear();
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            std::ifstream in(entry.path() / "stat");
            std::string stat;
            if (!std::getline(in, stat) || stat.rfind(')') == std::string::npos) continue;
            std::istringstream fields(stat.substr(stat.rfind(')') + 1));
            char state = 0;
            pid_t parent = 0, group = 0, session = 0;
            if (fields >> state >> parent >> group >> session && session == sid && state != 'Z') {
                running.push_back(std::stoi(entry.path().filename().string()));
            }
        }
        if (running.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return running;
}

// The interrupt and quit keys typed at the terminal end the child, and what it started, alone:
// the parent waits on for it and does not ignore them afterwards.
TEST_F(DosExec, InterruptAndQuitKeysEndTheChildAlone) {
    struct Case {
        int signal;
        const char* keys;
    };
    const Case cases[] = {{SIGINT, "\x03"}, {SIGQUIT, "\x1c"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        std::filesystem::remove(Host("READY"));
        const Pty pty;
        ASSERT_TRUE(pty.opened());
        ormb::testing::ChildProcess parent([&](ormb::testing::ChildProcess&) {
            if (!pty.TakeInChild()) return 1;
            if (Exec("ulimit -c 0; echo > READY; exec sleep 1000") != kOk || DosExitCode() != 0x100) return 2;
            struct sigaction after {};
            ::sigaction(c.signal, nullptr, &after);
            return after.sa_handler != SIG_IGN ? 0 : 3;
        });
        ASSERT_TRUE(parent.started());
        ASSERT_TRUE(AppearsWithin(Host("READY")));
        ASSERT_TRUE(pty.Type(c.keys));
        EXPECT_EQ(parent.WaitWithin(std::chrono::seconds(60)), 0);
    }
}

// The program ignores the keys' signals only while the child runs: afterwards they end it with
// its cleanup, also when its first cleanup action came after the child.
TEST_F(DosExec, AfterTheChildTheKeysSignalsEndTheProgramWithItsCleanup) {
    for (const int signal : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(signal);
        int cleanup[2];
        ASSERT_EQ(::pipe(cleanup), 0);
        ormb::testing::ChildProcess parent([&](ormb::testing::ChildProcess&) {
            ::close(cleanup[0]);
            if (Exec("true") != kOk) return 1;
            if (rt::WriteOnSignal(cleanup[1], "cleaned") < 0) return 2;
            struct rlimit no_core {};
            ::setrlimit(RLIMIT_CORE, &no_core);
            ::kill(::getpid(), signal);
            return 3;
        });
        ASSERT_TRUE(parent.started());
        ::close(cleanup[1]);
        EXPECT_EQ(parent.WaitWithin(std::chrono::seconds(60)), 128 + signal);
        char text[16] = {};
        EXPECT_EQ(::read(cleanup[0], text, sizeof text), 7);
        EXPECT_STREQ(text, "cleaned");
        ::close(cleanup[0]);
    }
}

// A signal that ends the program while its child runs ends the child with it, with the jobs the
// child started in its group or in the terminal's foreground: the parent waits for the child
// before its own cleanup runs, and kills one that does not end on the signal.
TEST_F(DosExec, TheSignalThatEndsTheProgramEndsItsChild) {
    // With `trap` set, a job in the background started by the child once it runs its program
    // (before, the shell's trap would take the signal for it), then READY.
    const auto job = [](const std::string& trap) {
        return trap + "; sleep 1000 & until [ \"$(readlink /proc/$!/exe)\" != \"$(readlink /proc/$$/exe)\" ]; do :; done; echo > READY; wait";
    };
    struct Case {
        int signal;
        bool terminal;
        std::string command;
        const char* log;  // what the child's end and then the parent's cleanup wrote
    };
    const Case cases[] = {
        {SIGTERM, false, job("trap 'echo child >> LOG; exit 0' TERM"), "child\nparent\n"},
        {SIGHUP, false, job("trap 'echo child >> LOG; exit 0' HUP"), "child\nparent\n"},
        {SIGTERM, false, job("trap '' TERM"), "parent\n"},  // killed
        {SIGTERM, true, job("trap 'echo child >> LOG; exit 0' TERM"), "child\nparent\n"},
        // A job-control shell runs its command in a group of its own in the terminal's foreground.
        {SIGTERM, true, "trap '' HUP; set -m; (echo > READY; exec sleep 1000)", "parent\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        SCOPED_TRACE(c.terminal ? "on a terminal" : "without a terminal");
        std::filesystem::remove(Host("READY"));
        std::filesystem::remove(Host("LOG"));
        const Pty pty;
        ASSERT_TRUE(pty.opened());
        ormb::testing::ChildProcess parent([&](ormb::testing::ChildProcess&) {
            if (c.terminal ? !pty.TakeInChild() : ::setsid() < 0) return 1;
            const int log = ::open(Host("LOG").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
            if (log < 0 || rt::WriteOnSignal(log, "parent\n") < 0) return 2;
            Exec(c.command);
            return 3;  // not ended by the signal
        });
        ASSERT_TRUE(parent.started());
        ASSERT_TRUE(AppearsWithin(Host("READY")));
        ASSERT_EQ(::kill(parent.pid(), c.signal), 0);
        EXPECT_EQ(parent.WaitWithin(std::chrono::seconds(60)), 128 + c.signal);
        EXPECT_EQ(HostContent("LOG"), c.log);
        EXPECT_EQ(RunningInSession(parent.pid()), std::vector<pid_t>{});
    }
}

// The suspend key stops the child and, as when they shared a group, the program, which its
// shell then sees stopped. Continued in the foreground, the program gives the child the
// terminal back and continues it.
TEST_F(DosExec, ASuspendedChildStopsTheProgramUntilTheShellContinuesIt) {
    const Pty pty;
    ASSERT_TRUE(pty.opened());
    ormb::testing::ChildProcess shell([&](ormb::testing::ChildProcess& test) {
        if (!pty.TakeInChild()) return 1;
        const pid_t program = ::fork();
        if (program == 0) {
            ::setpgid(0, 0);
            rt::SetTerminalForeground(STDIN_FILENO, ::getpid());
            ::_exit(Exec("echo > READY; exec sleep 1000") == kOk && DosExitCode() == 0x100 ? 0 : 1);
        }
        ::setpgid(program, program);
        int status = 0;
        if (::waitpid(program, &status, WUNTRACED) != program || !WIFSTOPPED(status)) return 2;
        if (::tcgetpgrp(STDIN_FILENO) != program) return 3;  // the program took its terminal back
        rt::SetTerminalForeground(STDIN_FILENO, program);     // fg
        ::kill(-program, SIGCONT);
        for (int i = 0; i < 6000 && ::tcgetpgrp(STDIN_FILENO) == program; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        test.Tell('c');
        if (::waitpid(program, &status, 0) != program) return 4;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 5;
    });
    ASSERT_TRUE(shell.started());
    ASSERT_TRUE(AppearsWithin(Host("READY")));
    ASSERT_TRUE(pty.Type("\x1a"));
    ASSERT_EQ(shell.Hear(), 'c');  // continued: the interrupt key now reaches the child
    ASSERT_TRUE(pty.Type("\x03"));
    EXPECT_EQ(shell.WaitWithin(std::chrono::seconds(60)), 0);
}

// A line the program keeps non-blocking (a pty's master) is handed on as a child expects it:
// blocking, so that a transfer program or a script's read waits for the caller's bytes.
TEST_F(DosExec, ALineHandedOnBlocksForTheChildAndNotForTheParent) {
    ormb::testing::ChildProcess parent([&](ormb::testing::ChildProcess&) {
        int line[2];
        if (::pipe2(line, O_NONBLOCK) != 0) return 1;
        rt::HandOnToChildren(line[0]);
        const std::string fd = std::to_string(line[0]);
        const std::string check = "flags=$(sed -n 's/^flags:\\t*//p' /proc/$$/fdinfo/" + fd +
                                  "); exit $(( 0$flags & 04000 ? 9 : 0 ))";
        if (Exec(check) != kOk) return 2;
        if (DosExitCode() != 0) return 3;  // non-blocking in the child
        return (::fcntl(line[0], F_GETFL) & O_NONBLOCK) != 0 ? 0 : 4;
    });
    ASSERT_TRUE(parent.started());
    EXPECT_EQ(parent.WaitWithin(std::chrono::seconds(60)), 0);
}

// An interactive shell takes the terminal for its own group; one that ends without giving it
// back (killed) leaves the parent in the background, where its first use of the terminal would
// stop it. The parent takes it back.
TEST_F(DosExec, TheTerminalComesBackFromAChildThatTookIt) {
    const Pty pty;
    ASSERT_TRUE(pty.opened());
    ormb::testing::ChildProcess parent([&](ormb::testing::ChildProcess&) {
        if (!pty.TakeInChild()) return 1;
        if (Exec("exec /bin/sh -m -i -c 'kill -9 $$' 2>/dev/null") != kOk || DosExitCode() != 0x100) return 2;
        return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp() ? 0 : 3;
    });
    ASSERT_TRUE(parent.started());
    EXPECT_EQ(parent.WaitWithin(std::chrono::seconds(60)), 0);
}

TEST_F(DosExec, ComspecNamesTheInterpreter) {
    ::setenv("COMSPEC", Host("MISSING.COM").c_str(), 1);
    EXPECT_EQ(Exec("true"), kFileNotFound);
    MakeFile("SHELL.SH", "#!/bin/sh\nexit 7\n");
    std::filesystem::permissions(Host("SHELL.SH"), std::filesystem::perms::owner_all);
    ::setenv("COMSPEC", Host("SHELL.SH").c_str(), 1);
    EXPECT_EQ(Exec("anything"), kOk);
    EXPECT_EQ(DosExitCode(), 7);
    ::unsetenv("COMSPEC");
}

}  // namespace
}  // namespace ormb::dos::testing
