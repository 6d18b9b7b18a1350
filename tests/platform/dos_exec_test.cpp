#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"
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

// The terminal's interrupt and quit keys reach the whole foreground group: they end the child,
// while the parent waits on for it and keeps its own handling of them for afterwards.
TEST_F(DosExec, InterruptAndQuitKeysEndTheChildAlone) {
    struct Case {
        int signal;
        const char* command;
    };
    const Case cases[] = {
        {SIGINT, "kill -INT 0; exit 0"},
        {SIGQUIT, "ulimit -c 0; kill -QUIT 0; exit 0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        ormb::testing::ChildProcess parent([&](ormb::testing::ChildProcess&) {
            ::setpgid(0, 0);  // the group the keys reach: this parent and its child
            if (Exec(c.command) != kOk || DosExitCode() != 0x100) return 1;
            struct sigaction after {};
            ::sigaction(c.signal, nullptr, &after);
            return after.sa_handler == SIG_DFL ? 0 : 2;
        });
        ASSERT_TRUE(parent.started());
        EXPECT_EQ(parent.WaitWithin(std::chrono::seconds(60)), 0);
    }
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
    ormb::testing::ChildProcess parent([&](ormb::testing::ChildProcess&) {
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0 || ::setsid() < 0) return 1;
        const int terminal = ::open(::ptsname(master), O_RDWR);  // the session's terminal
        if (terminal < 0 || ::dup2(terminal, STDIN_FILENO) < 0) return 2;
        if (Exec("exec /bin/sh -m -i -c 'kill -9 $$' 2>/dev/null") != kOk || DosExitCode() != 0x100) return 3;
        return ::tcgetpgrp(STDIN_FILENO) == ::getpgrp() ? 0 : 4;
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
