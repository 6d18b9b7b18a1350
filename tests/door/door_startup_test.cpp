// VARNOK's start-up run as a program (a copy in a scratch installation mapped as drive C) with
// the overlay beside it, missing, damaged or elsewhere; and the larger file-handle allowance.
#include <elf.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "door/door_startup.h"
#include "door/overlay_check.h"
#include "tests/door/varnok_run.h"
#include "tests/platform/dos_fixture.h"

namespace ormb::door {
namespace {

namespace fs = std::filesystem;

const char* const kOverlayOutput =
    "VARNOK.OVR: module started\nVARNOK.OVR: main procedure, normal swap file\nVARNOK.OVR: exit handler\n";
const char* const kOverlayError = "Runtime error 208 at 0000:0000.\n";

using testing::ReadFile;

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
std::string OverlayCut(std::size_t size) { return ReadFile(ORMB_ANNOUNCING_OVR).substr(0, size); }

std::size_t OverlaySize() { return ReadFile(ORMB_ANNOUNCING_OVR).size(); }

// The overlay with `count` bytes from `at` (default: the middle of the file) changed: XORed
// with `mask`, or set to it when it is FF.
std::string Changed(unsigned char mask, std::size_t count, std::size_t at = 0) {
    std::string image = ReadFile(ORMB_ANNOUNCING_OVR);
    if (at == 0) at = image.size() / 2;
    for (std::size_t i = at; i < at + count; ++i) {
        image[i] = static_cast<char>(mask == 0xFF ? 0xFF : image[i] ^ mask);
    }
    return image;
}

// A place halfway into the overlay's last loaded segment, whatever the build puts after it.
std::size_t InsideLastSegment() {
    const std::string image = ReadFile(ORMB_ANNOUNCING_OVR);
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

class DoorStartup : public dos::testing::ScratchDrive {
protected:
    void SetUp() override {
        ScratchDrive::SetUp();
        ASSERT_FALSE(HasFatalFailure());
        fs::create_directories(root_ / "QXWORK" / "NODE1");
        fs::copy_file(ORMB_VARNOK, root_ / "VARNOK");
    }

    void PlaceOverlay(const std::string& name) { fs::copy_file(ORMB_ANNOUNCING_OVR, root_ / name); }

    // Runs VARNOK from `start` with standard output kept: the program file given (the copy in
    // the installation by default), started under the name `argv0` (the program's path).
    testing::VarnokRun Run(const fs::path& start, fs::path program = {}, std::string argv0 = {}) const {
        if (program.empty()) program = root_ / "VARNOK";
        if (argv0.empty()) argv0 = program.string();
        return testing::RunVarnok(program, {argv0}, start, {{"ORMB_DRIVES", DriveMap()}},
                                  root_ / "out.txt");
    }
};

// Found whatever the case of its name: the overlay's module starts, its main procedure runs
// once with the swap file to be a normal one, the door halts with 0 and the exit handler the
// main procedure left runs at the end.
TEST_F(DoorStartup, OverlayBesideTheProgramRunsItsStartAndMainThenHaltsWithZero) {
    for (const char* name : {"VARNOK.OVR", "varnok.ovr", "Varnok.Ovr"}) {
        SCOPED_TRACE(name);
        PlaceOverlay(name);
        const testing::VarnokRun run = Run(root_);
        EXPECT_EQ(run.exit_code, 0);
        EXPECT_EQ(run.out, kOverlayOutput);
        fs::remove(root_ / name);
    }
}

// Started in a node work directory, the overlay still comes from the program's directory.
TEST_F(DoorStartup, OverlayIsTakenFromTheProgramsDirectoryNotTheStartDirectory) {
    PlaceOverlay("VARNOK.OVR");
    const testing::VarnokRun beside = Run(root_ / "QXWORK" / "NODE1");
    EXPECT_EQ(beside.exit_code, 0);
    EXPECT_EQ(beside.out, kOverlayOutput);

    fs::rename(root_ / "VARNOK.OVR", root_ / "QXWORK" / "NODE1" / "VARNOK.OVR");
    const testing::VarnokRun planted = Run(root_ / "QXWORK" / "NODE1");
    EXPECT_EQ(planted.exit_code, 208);
    EXPECT_EQ(planted.out, kOverlayError);
}

// The directory is that of the program's image: neither the name it was started under nor the
// directory of a link it was started through counts.
TEST_F(DoorStartup, OverlayIsTakenFromTheProgramsImageNotItsStartName) {
    const fs::path elsewhere = root_ / "QXWORK" / "NODE1";
    fs::copy_file(ORMB_ANNOUNCING_OVR, elsewhere / "VARNOK.OVR");
    const testing::VarnokRun named = Run(root_, {}, (elsewhere / "VARNOK").string());
    EXPECT_EQ(named.exit_code, 208);
    EXPECT_EQ(named.out, kOverlayError);

    PlaceOverlay("VARNOK.OVR");
    fs::remove(elsewhere / "VARNOK.OVR");
    fs::create_symlink(root_ / "VARNOK", elsewhere / "VARNOK");
    const testing::VarnokRun linked = Run(root_, elsewhere / "VARNOK");
    EXPECT_EQ(linked.exit_code, 0);
    EXPECT_EQ(linked.out, kOverlayOutput);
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
        {"one code byte changed", [](const fs::path& file) { WriteFile(file, Changed(0x10, 1)); }},
        {"two bytes of its last segment set to FF FF",
         [](const fs::path& file) { WriteFile(file, Changed(0xFF, 2, InsideLastSegment())); }},
        {"without its seal",
         [](const fs::path& file) { WriteFile(file, OverlayCut(OverlaySize() - kOverlaySealSize)); }},
        {"shared object without the entries",
         [&](const fs::path& file) { fs::copy_file(foreign, file); }},
        {"needing a service the door lacks",
         [](const fs::path& file) { fs::copy_file(ORMB_MISSING_SERVICE_OVR, file); }},
        {"built for another version",
         [](const fs::path& file) { fs::copy_file(ORMB_OTHER_ABI_OVR, file); }},
        {"a directory of that name", [](const fs::path& file) { fs::create_directory(file); }},
        {"a pipe of that name", [](const fs::path& file) { ASSERT_EQ(::mkfifo(file.c_str(), 0644), 0); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = root_ / "VARNOK.OVR";
        c.place(file);
        const testing::VarnokRun run = Run(root_);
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
