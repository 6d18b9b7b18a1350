// UPGRADE itself, run as a child: headless, with a key script, in a temporary drive C.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/upgrade/drive_fixture.h"
#include "tests/upgrade/legacy_record.h"

extern char** environ;

namespace ormb::upgrade {
namespace {

namespace fs = std::filesystem;

class ProgramRunTest : public testing::DriveFixture {
protected:
    // The exit code of UPGRADE run with the key script (in `directory`, else the test's own);
    // its screen dumps go to dump().
    int RunUpgrade(const std::string& script, const fs::path& directory = {},
                   rlim_t file_size_limit = RLIM_INFINITY) {
        const fs::path program =
            fs::canonical("/proc/self/exe").parent_path().parent_path() / "bin" / "UPGRADE";
        EXPECT_TRUE(fs::exists(program)) << program;
        WriteHost(Host("keys"), script);
        std::vector<std::string> env = {"ORMB_VIDEO=headless", "ORMB_KEYS=" + Host("keys").string(),
                                        "ORMB_SCREEN_DUMP=" + Host("dump").string(),
                                        "ORMB_DRIVES=C=" + Host("").string()};
        std::vector<char*> envp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        char* argv[] = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
        pid_t pid = 0;
        // The child takes the limit from this process, which has it only while it starts one.
        rlimit limit{};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        const rlimit own = limit;
        limit.rlim_cur = std::min(file_size_limit, limit.rlim_max);
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int spawned = ::posix_spawn(&pid, path.c_str(), &actions, nullptr, argv, envp.data());
        ::setrlimit(RLIMIT_FSIZE, &own);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) return -1;
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string dump() const { return ReadHost(Host("dump")); }
};

TEST_F(ProgramRunTest, AWholeUpgradeFromV100) {
    WriteHost(Host("OLD/CONFIGQX.BBS"), testing::LegacyRec(3928).str(35, 15, "Tom").bytes());
    for (const char* list : {"USERINFO.DAT", "FILEINFO.DAT", "MSGHEADR.DAT", "MSGINFO.DAT"}) {
        WriteHost(Host(std::string("OLD/") + list), "");
    }
    EXPECT_EQ(RunUpgrade(" <Enter>CC:\\OLD<Enter>S "), 0);
    EXPECT_NE(dump().find("The upgrade process is complete."), std::string::npos);
    EXPECT_TRUE(fs::exists(Home("MAKEORMB.DAT")));
    EXPECT_TRUE(fs::exists(Home("NODEINFO.DAT")));
    EXPECT_TRUE(fs::exists(Home("CONFDESC.DAT")));
}

// Past the file size limit (ulimit -f) a write fails as on a full disk: the users are not
// converted and the completion note says so, where the limit's signal would end the program.
TEST_F(ProgramRunTest, AFileSizeLimitIsAFullDisk) {
    WriteHost(Host("OLD/CONFIGQX.BBS"), testing::LegacyRec(3928).str(35, 15, "Tom").bytes());
    std::string users;
    for (int i = 0; i < 1000; ++i) users += testing::LegacyRec(247).str(2, 37, "USER " + std::to_string(i)).bytes();
    WriteHost(Host("OLD/USERINFO.DAT"), users);
    for (const char* list : {"FILEINFO.DAT", "MSGHEADR.DAT", "MSGINFO.DAT"}) {
        WriteHost(Host(std::string("OLD/") + list), "");
    }
    EXPECT_EQ(RunUpgrade(" <Enter>CC:\\OLD<Enter>S ", {}, 256 * 1024), 1);
    EXPECT_NE(dump().find("Not converted: Users"), std::string::npos) << dump();
    EXPECT_TRUE(fs::exists(Home("NODEINFO.DAT")));
}

// Started outside every mapped drive, the upgrade writes nothing and says why.
TEST_F(ProgramRunTest, OutsideEveryDriveNothingIsWritten) {
    const fs::path outside = Host("").parent_path().string() + "-outside";
    fs::create_directories(outside);
    WriteHost(Host("OLD/CONFIGQX.BBS"), testing::LegacyRec(3928).bytes());
    EXPECT_EQ(RunUpgrade(" <Enter>CC:\\OLD<Enter>S ", outside), 1);
    EXPECT_NE(dump().find("This directory is outside every drive"), std::string::npos);
    EXPECT_FALSE(fs::exists(Host("MAKEORMB.DAT")));
    EXPECT_TRUE(fs::is_empty(outside));
    fs::remove_all(outside);
}

TEST_F(ProgramRunTest, AScriptThatRunsOutEndsTheProgramAsCtrlBreak) {
    EXPECT_EQ(RunUpgrade(" "), 255);
    EXPECT_NE(dump().find("Upgrade from v1.00"), std::string::npos);
    EXPECT_FALSE(fs::exists(Home("MAKEORMB.DAT")));
}

}  // namespace
}  // namespace ormb::upgrade
