// VARNOK's start-up run as a program in a scratch installation mapped as drive C, with the
// overlay beside it, missing or damaged; and the larger file-handle allowance.
#include <elf.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "door/door_startup.h"
#include "door/swap_exec.h"
#include "platform/dos/dos.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/exit_chain.h"

namespace ormb::door {
namespace {

namespace fs = std::filesystem;

const char* const kOverlayOutput =
    "VARNOK.OVR: module started\nVARNOK.OVR: main procedure\nVARNOK.OVR: exit handler\n";
const char* const kOverlayError = "Runtime error 208 at 0000:0000.\n";

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// A shared object of the system that is no overlay: the maths library this test is linked with.
fs::path ForeignSharedObject() {
    std::istringstream maps(ReadFile("/proc/self/maps"));
    for (std::string line; std::getline(maps, line);) {
        const auto at = line.find('/');
        if (at != std::string::npos && line.find("/libm.so") != std::string::npos) return line.substr(at);
    }
    return {};
}

// The first `size` bytes of the overlay built for tests.
std::string OverlayCut(std::size_t size) { return ReadFile(ORMB_VARNOK_OVR).substr(0, size); }

// A place halfway into the overlay's last loaded segment, whatever the build puts after it.
std::size_t InsideLastSegment() {
    const std::string image = ReadFile(ORMB_VARNOK_OVR);
    Elf64_Ehdr header;
    std::memcpy(&header, image.data(), sizeof header);
    std::size_t place = 0;
    for (int i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        std::memcpy(&segment, image.data() + header.e_phoff + i * sizeof segment, sizeof segment);
        if (segment.p_type == PT_LOAD && segment.p_filesz > 0) {
            place = segment.p_offset + segment.p_filesz / 2;
        }
    }
    return place;
}

struct RunResult {
    int exit_code = -1;
    std::string out;
};

class DoorStartup : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/varnok_startup_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        fs::create_directories(root_ / "QXWORK" / "NODE1");
        fs::create_symlink(ORMB_VARNOK, root_ / "VARNOK");
    }
    void TearDown() override { fs::remove_all(root_); }

    void PlaceOverlay(const std::string& name) { fs::copy_file(ORMB_VARNOK_OVR, root_ / name); }

    // Runs VARNOK from `start` with standard output kept.
    RunResult Run(const fs::path& start) const {
        const fs::path out = root_ / "out.txt";
        const pid_t pid = ::fork();
        if (pid == 0) {
            if (::chdir(start.c_str()) != 0) ::_exit(127);
            ::setenv("ORMB_DRIVES", ("C=" + root_.string()).c_str(), 1);
            ::setenv("ORMB_VIDEO", "headless", 1);
            ::dup2(::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
            ::dup2(::open("/dev/null", O_RDONLY), 0);
            // A run that never ends is ended by the alarm, and reads as no exit code.
            ::alarm(60);
            const std::string program = (root_ / "VARNOK").string();
            ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(out)};
    }

    fs::path root_;
};

// Found whatever the case of its name: the overlay's module starts, its main procedure runs
// once, the door halts with 0 and the exit handler the main procedure left runs at the end.
TEST_F(DoorStartup, OverlayBesideTheProgramRunsItsStartAndMainThenHaltsWithZero) {
    for (const char* name : {"VARNOK.OVR", "varnok.ovr", "Varnok.Ovr"}) {
        SCOPED_TRACE(name);
        PlaceOverlay(name);
        const RunResult run = Run(root_);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, kOverlayOutput);
        fs::remove(root_ / name);
    }
}

// Run in this process: the swap file is to be a normal one, the door ends with 0, and at the
// end the exit handler the overlay left runs before those installed before the door started.
TEST_F(DoorStartup, MainBlockClearsTheHiddenSwapFileAndEndsWithZeroThroughTheExitChain) {
    PlaceOverlay("VARNOK.OVR");
    HiddenSwapFile = true;
    // Started in the scratch installation, whatever the test's own directory is called.
    const fs::path kept = fs::current_path();
    fs::current_path(root_);
    ::setenv("ORMB_DRIVES", ("C=" + root_.string()).c_str(), 1);
    dos::ResetForTests();
    ::testing::internal::CaptureStdout();
    const int code = rt::RunProgram({(root_ / "VARNOK").string()}, [] {
        rt::AddExitHandler([] { std::puts("installed first"); });
        RunDoor();
    });
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), std::string(kOverlayOutput) + "installed first\n");
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(HiddenSwapFile);
    HiddenSwapFile = true;
    kbd::ResetForTests();
    fs::current_path(kept);
    ::unsetenv("ORMB_DRIVES");
    dos::ResetForTests();
}

// Started in a node work directory, the overlay still comes from the program's directory.
TEST_F(DoorStartup, OverlayIsTakenFromTheProgramsDirectoryNotTheStartDirectory) {
    PlaceOverlay("VARNOK.OVR");
    const RunResult beside = Run(root_ / "QXWORK" / "NODE1");
    EXPECT_EQ(beside.exit_code, 0);
    EXPECT_EQ(beside.out, kOverlayOutput);

    fs::rename(root_ / "VARNOK.OVR", root_ / "QXWORK" / "NODE1" / "VARNOK.OVR");
    const RunResult planted = Run(root_ / "QXWORK" / "NODE1");
    EXPECT_EQ(planted.exit_code, 208);
    EXPECT_EQ(planted.out, kOverlayError);
}

// Missing or unusable: run-time error 208 before the overlay's module starts, nothing else.
TEST_F(DoorStartup, MissingOrUnusableOverlayEndsWithRunTimeError208) {
    const fs::path foreign = ForeignSharedObject();
    ASSERT_FALSE(foreign.empty());
    const struct {
        const char* what;
        std::function<void(const fs::path&)> place;
    } cases[] = {
        {"missing", [](const fs::path&) {}},
        {"empty", [](const fs::path& file) { WriteFile(file, ""); }},
        {"not a shared object", [](const fs::path& file) { WriteFile(file, std::string(4096, 'Z')); }},
        {"cut inside its headers", [](const fs::path& file) { WriteFile(file, OverlayCut(600)); }},
        {"cut inside its segments",
         [](const fs::path& file) { WriteFile(file, OverlayCut(InsideLastSegment())); }},
        {"shared object without the entries",
         [&](const fs::path& file) { fs::copy_file(foreign, file); }},
        {"built for another version",
         [](const fs::path& file) { fs::copy_file(ORMB_OTHER_ABI_OVR, file); }},
        {"a directory of that name", [](const fs::path& file) { fs::create_directory(file); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = root_ / "VARNOK.OVR";
        c.place(file);
        const RunResult run = Run(root_);
        EXPECT_EQ(run.exit_code, 208);
        EXPECT_EQ(run.out, kOverlayError);
        fs::remove_all(file);
    }
}

// The allowance after ExtendHandles for a given soft and hard limit, seen in a child process
// so that this one keeps its own limits.
rlim_t SoftLimitAfterExtend(rlim_t soft, rlim_t hard) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return 0;
    const pid_t pid = ::fork();
    if (pid == 0) {
        rlimit limit{soft, hard};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(1);
        ExtendHandles();
        ::getrlimit(RLIMIT_NOFILE, &limit);
        const bool written = ::write(pipe_fds[1], &limit.rlim_cur, sizeof limit.rlim_cur) ==
                             static_cast<ssize_t>(sizeof limit.rlim_cur);
        ::_exit(written ? 0 : 1);
    }
    ::close(pipe_fds[1]);
    rlim_t result = 0;
    if (::read(pipe_fds[0], &result, sizeof result) != static_cast<ssize_t>(sizeof result)) result = 0;
    ::close(pipe_fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return result;
}

TEST(ExtendHandles, RaisesTheAllowanceTo127AsFarAsTheHardLimitLetsAndNeverLowersIt) {
    rlimit current{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &current), 0);
    ASSERT_GE(current.rlim_max, rlim_t{200});
    const struct {
        rlim_t soft, hard, expected;
    } cases[] = {
        {20, current.rlim_max, 127},
        {126, current.rlim_max, 127},
        {127, current.rlim_max, 127},
        {200, current.rlim_max, 200},
        {20, 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.soft) + "/" + std::to_string(c.hard));
        EXPECT_EQ(SoftLimitAfterExtend(c.soft, c.hard), c.expected);
    }
}

}  // namespace
}  // namespace ormb::door
