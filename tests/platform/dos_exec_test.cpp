#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/dos/dos.h"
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
