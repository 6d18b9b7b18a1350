#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/platform/dos_fixture.h"

namespace ormb::dos::testing {
namespace {

using DosHandles = DosDrive;
using ormb::testing::ChildProcess;

std::string ReadAll(Handle h) {
    std::string out(256, '\0');
    std::uint32_t done = 0;
    EXPECT_EQ(Read(h, out.data(), static_cast<std::uint32_t>(out.size()), done), kOk);
    out.resize(done);
    return out;
}

std::uint16_t WriteText(Handle h, const std::string& text) {
    std::uint32_t done = 0;
    const std::uint16_t e = Write(h, text.data(), static_cast<std::uint32_t>(text.size()), done);
    EXPECT_TRUE(e != kOk || done == text.size());
    return e;
}

TEST_F(DosHandles, ReadWriteSeekAndTruncate) {
    Handle h = kNoHandle;
    ASSERT_EQ(Create("DATA.DAT", 0, h), kOk);
    EXPECT_GE(h, 5);
    ASSERT_EQ(WriteText(h, "0123456789"), kOk);
    std::uint32_t position = 0;
    ASSERT_EQ(Seek(h, -4, SeekOrigin::kEnd, position), kOk);
    EXPECT_EQ(position, 6u);
    EXPECT_EQ(ReadAll(h), "6789");
    ASSERT_EQ(Seek(h, 3, SeekOrigin::kStart, position), kOk);
    ASSERT_EQ(Seek(h, 1, SeekOrigin::kCurrent, position), kOk);
    EXPECT_EQ(position, 4u);
    ASSERT_EQ(WriteText(h, ""), kOk);  // a write of no bytes cuts the file here
    ASSERT_EQ(Seek(h, 0, SeekOrigin::kEnd, position), kOk);
    EXPECT_EQ(position, 4u);
    EXPECT_EQ(Commit(h), kOk);
    EXPECT_EQ(Close(h), kOk);
    EXPECT_EQ(HostContent("DATA.DAT"), "0123");

    // Create empties an existing file.
    ASSERT_EQ(Create("data.dat", 0, h), kOk);
    EXPECT_EQ(Close(h), kOk);
    EXPECT_EQ(HostContent("DATA.DAT"), "");
}

TEST_F(DosHandles, AccessIsEnforcedPerHandle) {
    MakeFile("F.DAT", "abc");
    Handle reader = kNoHandle, writer = kNoHandle;
    ASSERT_EQ(Open("F.DAT", mode::kRead, reader), kOk);
    ASSERT_EQ(Open("F.DAT", mode::kWrite, writer), kOk);
    EXPECT_EQ(WriteText(reader, "x"), kAccessDenied);
    char c;
    std::uint32_t done = 0;
    EXPECT_EQ(Read(writer, &c, 1, done), kAccessDenied);
    EXPECT_EQ(WriteText(writer, "xy"), kOk);
    EXPECT_EQ(ReadAll(reader), "xyc");
    EXPECT_EQ(Close(reader), kOk);
    EXPECT_EQ(Close(writer), kOk);
}

TEST_F(DosHandles, OpenErrors) {
    MakeFile("F.DAT", "abc");
    std::filesystem::create_directories(Host("DIR"));
    Handle h = kNoHandle;
    struct Case {
        const char* path;
        std::uint8_t mode;
        std::uint16_t error;
    };
    const Case cases[] = {
        {"MISSING.DAT", mode::kRead, kFileNotFound},
        {"NODIR\\F.DAT", mode::kRead, kPathNotFound},
        {"F.DAT\\X", mode::kRead, kPathNotFound},
        {"DIR", mode::kRead, kAccessDenied},
        {"F.DAT", 0x03, kInvalidAccessCode},
        {"F.DAT", 0x50, kInvalidAccessCode},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(Open(c.path, c.mode, h), c.error);
        EXPECT_EQ(GetExtendedError().code, c.error);
    }
    EXPECT_EQ(Create("NODIR\\F.DAT", 0, h), kPathNotFound);
    EXPECT_EQ(CreateNew("F.DAT", 0, h), kFileExists);
    EXPECT_EQ(Create("DIR", 0, h), kAccessDenied);
    EXPECT_EQ(Close(4), kInvalidHandle);
    EXPECT_EQ(Close(200), kInvalidHandle);
    EXPECT_EQ(GetExtendedError().error_class, 7);
}

// A positioned read or write is one call at its offset; the handle's position stays where it was.
TEST_F(DosHandles, PositionedReadsAndWrites) {
    Handle h = kNoHandle;
    ASSERT_EQ(Create("P.DAT", 0, h), kOk);
    ASSERT_EQ(WriteText(h, "0123456789"), kOk);
    std::uint32_t position = 0;
    ASSERT_EQ(Seek(h, 2, SeekOrigin::kStart, position), kOk);
    std::uint32_t done = 0;
    ASSERT_EQ(WriteAt(h, 6, "ab", 2, done), kOk);
    EXPECT_EQ(done, 2u);
    char bytes[8] = {};
    ASSERT_EQ(ReadAt(h, 5, bytes, 8, done), kOk);
    EXPECT_EQ(std::string(bytes, done), "5ab89");  // short at the end, as a read there is
    EXPECT_EQ(ReadAll(h), "2345ab89");              // from the position the seek left
    ASSERT_EQ(WriteAt(h, 4, nullptr, 0, done), kOk);  // no bytes: the file is cut there
    EXPECT_EQ(Close(h), kOk);
    EXPECT_EQ(HostContent("P.DAT"), "0123");

    ASSERT_EQ(Open("P.DAT", mode::kRead, h), kOk);
    EXPECT_EQ(WriteAt(h, 0, "x", 1, done), kAccessDenied);
    EXPECT_EQ(done, 0u);
    EXPECT_EQ(Close(h), kOk);
    EXPECT_EQ(ReadAt(h, 0, bytes, 1, done), kInvalidHandle);
}

TEST_F(DosHandles, ReadOnlyAttribute) {
    MakeFile("RO.DAT", "abc");
    ASSERT_EQ(SetAttributes("RO.DAT", attr::kReadOnly), kOk);
    std::uint16_t attributes = 0;
    ASSERT_EQ(GetAttributes("ro.dat", attributes), kOk);
    EXPECT_EQ(attributes, attr::kReadOnly);
    Handle h = kNoHandle;
    EXPECT_EQ(Open("RO.DAT", mode::kReadWrite, h), kAccessDenied);
    EXPECT_EQ(Create("RO.DAT", 0, h), kAccessDenied);
    EXPECT_EQ(Delete("RO.DAT"), kAccessDenied);
    ASSERT_EQ(Open("RO.DAT", mode::kRead, h), kOk);
    EXPECT_EQ(Close(h), kOk);
    ASSERT_EQ(SetAttributes("RO.DAT", 0), kOk);
    ASSERT_EQ(GetAttributes("RO.DAT", attributes), kOk);
    EXPECT_EQ(attributes, 0);
    EXPECT_EQ(Delete("RO.DAT"), kOk);
    std::filesystem::create_directories(Host("DIR"));
    ASSERT_EQ(GetAttributes("DIR", attributes), kOk);
    EXPECT_EQ(attributes, attr::kDirectory);
    EXPECT_EQ(GetAttributes("NONE", attributes), kFileNotFound);
}

TEST_F(DosHandles, DuplicateSharesPositionAndLocks) {
    MakeFile("F.DAT", "abcdef");
    Handle h = kNoHandle, copy = kNoHandle, other = kNoHandle;
    ASSERT_EQ(Open("F.DAT", mode::kReadWrite | mode::kDenyNone, h), kOk);
    ASSERT_EQ(Open("F.DAT", mode::kReadWrite | mode::kDenyNone, other), kOk);
    ASSERT_EQ(LockRegion(h, 0, 2), kOk);
    ASSERT_EQ(Duplicate(h, copy), kOk);
    EXPECT_NE(copy, h);
    char c;
    std::uint32_t done = 0;
    ASSERT_EQ(Read(h, &c, 1, done), kOk);
    ASSERT_EQ(Read(copy, &c, 1, done), kOk);
    EXPECT_EQ(c, 'b');
    EXPECT_EQ(Close(copy), kOk);  // the file and its lock stay with h
    EXPECT_EQ(LockRegion(other, 0, 1), kLockViolation);
    ASSERT_EQ(Read(h, &c, 1, done), kOk);
    EXPECT_EQ(c, 'c');
    EXPECT_EQ(Close(h), kOk);
    EXPECT_EQ(LockRegion(other, 0, 1), kOk);
    EXPECT_EQ(Close(other), kOk);
}

TEST_F(DosHandles, FileTimeRoundTrips) {
    Handle h = kNoHandle;
    ASSERT_EQ(Create("T.DAT", 0, h), kOk);
    const std::uint16_t time = (13 << 11) | (45 << 5) | 15;  // 13:45:30
    const std::uint16_t date = ((1994 - 1980) << 9) | (7 << 5) | 9;
    ASSERT_EQ(SetFileTime(h, time, date), kOk);
    std::uint16_t t = 0, d = 0;
    ASSERT_EQ(GetFileTime(h, t, d), kOk);
    EXPECT_EQ(t, time);
    EXPECT_EQ(d, date);
    EXPECT_EQ(Close(h), kOk);
}

TEST_F(DosHandles, TimesBefore1980ShowAsItsFirstDay) {
    MakeFile("OLD.DAT", "");
    std::filesystem::last_write_time(Host("OLD.DAT"), std::filesystem::file_time_type::clock::now() -
                                                          std::chrono::hours(24 * 365 * 60));
    Handle h = kNoHandle;
    ASSERT_EQ(Open("OLD.DAT", mode::kRead, h), kOk);
    std::uint16_t t = 1, d = 0;
    ASSERT_EQ(GetFileTime(h, t, d), kOk);
    EXPECT_EQ(t, 0);
    EXPECT_EQ(d, (1 << 5) | 1);
    EXPECT_EQ(Close(h), kOk);
}

TEST_F(DosHandles, ExtendedErrorClasses) {
    MakeFile("F.DAT", "x");
    Handle h = kNoHandle, other = kNoHandle;
    ASSERT_EQ(Open("F.DAT", mode::kReadWrite | mode::kDenyAll, h), kOk);
    struct Case {
        const char* what;
        std::function<std::uint16_t()> call;
        std::uint16_t code;
        std::uint8_t error_class;
    };
    const Case cases[] = {
        {"missing file", [&] { return Open("NONE.DAT", mode::kRead, other); }, kFileNotFound, 8},
        {"missing path", [&] { return Open("NONE\\X.DAT", mode::kRead, other); }, kPathNotFound, 8},
        {"directory", [&] { return Delete("\\"); }, kAccessDenied, 3},
        {"sharing", [&] { return Open("F.DAT", mode::kRead | mode::kDenyNone, other); }, kSharingViolation, 2},
        {"exists", [&] { return CreateNew("F.DAT", 0, other); }, kFileExists, 12},
        {"handle", [&] { return Close(kNoHandle); }, kInvalidHandle, 7},
        {"too many", [&] { InjectFailure(1, kTooManyOpenFiles); return Close(h); }, kTooManyOpenFiles, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_NE(c.call(), kOk);
        const ExtendedError e = GetExtendedError();
        EXPECT_EQ(e.code, c.code);
        EXPECT_EQ(e.error_class, c.error_class);
    }
    EXPECT_EQ(Close(h), kOk);
}

TEST_F(DosHandles, CreateUniqueNamesAFreshFile) {
    std::filesystem::create_directories(Host("TMP"));
    Handle a = kNoHandle, b = kNoHandle;
    std::string first, second;
    ASSERT_EQ(CreateUnique("C:\\TMP\\", 0, a, first), kOk);
    ASSERT_EQ(CreateUnique("C:\\TMP", 0, b, second), kOk);
    EXPECT_NE(first, second);
    for (const auto& name : {first, second}) {
        ASSERT_EQ(name.rfind("C:\\TMP\\", 0), 0u);
        EXPECT_EQ(name.size(), 7u + 8);
        EXPECT_TRUE(std::filesystem::exists(Host("TMP/" + name.substr(7))));
    }
    EXPECT_EQ(Close(a), kOk);
    EXPECT_EQ(Close(b), kOk);
    EXPECT_EQ(CreateUnique("C:\\NONE\\", 0, a, first), kPathNotFound);
}

TEST_F(DosHandles, DeleteAndRename) {
    MakeFile("A.DAT", "a");
    MakeFile("B.DAT", "b");
    std::filesystem::create_directories(Host("other"));
    MapDrives("C=" + root_.string() + ";D=" + Host("other").string());
    EXPECT_EQ(Rename("A.DAT", "B.DAT"), kAccessDenied);
    EXPECT_EQ(Rename("A.DAT", "D:\\A.DAT"), kNotSameDevice);
    EXPECT_EQ(Rename("NONE.DAT", "X.DAT"), kFileNotFound);
    EXPECT_EQ(Rename("A.DAT", "NODIR\\A.DAT"), kPathNotFound);
    ASSERT_EQ(Rename("a.dat", "c.dat"), kOk);
    EXPECT_EQ(HostContent("C.DAT"), "a");
    // Across directories of the drive, and a directory with the files in it; the file's own
    // name, in any case, is a name taken.
    std::filesystem::create_directories(Host("SUB"));
    ASSERT_EQ(Rename("C.DAT", "SUB\\C.DAT"), kOk);
    ASSERT_EQ(Rename("sub", "SUB2"), kOk);
    ASSERT_EQ(Rename("SUB2\\C.DAT", "C.DAT"), kOk);
    EXPECT_EQ(Rename("c.dat", "C.DAT"), kAccessDenied);
    EXPECT_EQ(HostContent("C.DAT"), "a");

    // An open file can be neither deleted nor renamed.
    Handle h = kNoHandle;
    ASSERT_EQ(Open("C.DAT", mode::kRead, h), kOk);
    EXPECT_EQ(Delete("C.DAT"), kAccessDenied);
    EXPECT_EQ(GetExtendedError().code, kSharingViolation);
    EXPECT_EQ(Rename("C.DAT", "E.DAT"), kAccessDenied);
    EXPECT_EQ(Close(h), kOk);
    EXPECT_EQ(Delete("C.DAT"), kOk);
    EXPECT_EQ(Delete("C.DAT"), kFileNotFound);
    EXPECT_EQ(Delete("NODIR\\C.DAT"), kPathNotFound);
    EXPECT_FALSE(std::filesystem::exists(Host("C.DAT")));
}

// A directory of the drive on another Linux file system (a disk mounted below the drive's
// root; here a link into /dev/shm) is still on the drive: a file renamed into it moves with its
// bytes, time and permissions (the read-only attribute, and the group's write bit that the
// umask would take from a new file), under the rules of any rename.
TEST_F(DosHandles, RenameMovesAFileToAnotherFileSystemBelowTheDrive) {
    struct FarDirectory {
        FarDirectory() { path = ::mkdtemp(pattern) ? pattern : ""; }
        ~FarDirectory() {
            if (!path.empty()) std::filesystem::remove_all(path);
        }
        char pattern[32] = "/dev/shm/ormb-far-XXXXXX";
        std::filesystem::path path;
    } directory;
    const std::filesystem::path& far = directory.path;
    ASSERT_FALSE(far.empty());
    std::filesystem::create_directory_symlink(far, Host("FAR"));
    struct stat here {}, there {};
    ASSERT_EQ(::stat(root_.c_str(), &here), 0);
    ASSERT_EQ(::stat(far.c_str(), &there), 0);
    ASSERT_NE(here.st_dev, there.st_dev);
    MakeFile("A.DAT", "moved bytes");
    MakeFile("B.DAT", "b");
    MakeFile("FAR/TAKEN.DAT", "kept");
    ASSERT_EQ(SetAttributes("B.DAT", attr::kReadOnly), kOk);
    namespace fs = std::filesystem;
    const fs::perms shared = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                             fs::perms::group_write | fs::perms::others_read;
    fs::permissions(Host("A.DAT"), shared);
    Handle h = kNoHandle;
    ASSERT_EQ(Open("A.DAT", mode::kReadWrite, h), kOk);
    const std::uint16_t time = (13 << 11) | (45 << 5) | 15;  // 13:45:30
    const std::uint16_t date = ((1994 - 1980) << 9) | (7 << 5) | 9;
    ASSERT_EQ(SetFileTime(h, time, date), kOk);
    EXPECT_EQ(Rename("A.DAT", "FAR\\A.DAT"), kAccessDenied);  // open
    EXPECT_EQ(Close(h), kOk);
    EXPECT_EQ(Rename("A.DAT", "FAR\\TAKEN.DAT"), kAccessDenied);
    const mode_t mask = ::umask(022);
    ASSERT_EQ(Rename("a.dat", "far\\a.dat"), kOk);
    ::umask(mask);
    ASSERT_EQ(Rename("B.DAT", "FAR\\B.DAT"), kOk);
    EXPECT_EQ(fs::status(Host("FAR/A.DAT")).permissions(), shared);
    EXPECT_FALSE(std::filesystem::exists(Host("A.DAT")));
    EXPECT_FALSE(std::filesystem::exists(Host("B.DAT")));
    EXPECT_EQ(HostContent("FAR/A.DAT"), "moved bytes");
    EXPECT_EQ(HostContent("FAR/TAKEN.DAT"), "kept");
    std::uint16_t attributes = 0;
    EXPECT_EQ(GetAttributes("FAR\\B.DAT", attributes), kOk);
    EXPECT_EQ(attributes, attr::kReadOnly);
    ASSERT_EQ(Open("FAR\\A.DAT", mode::kRead, h), kOk);
    std::uint16_t moved_time = 0, moved_date = 0;
    EXPECT_EQ(GetFileTime(h, moved_time, moved_date), kOk);
    EXPECT_EQ(Close(h), kOk);
    EXPECT_EQ(moved_time, time);
    EXPECT_EQ(moved_date, date);
}

TEST_F(DosHandles, ReplaceFileRenamesOverTheOldFileUnlessDosWouldKeepIt) {
    MakeFile("NEW.$$$", "new");
    MakeFile("OLD.DAT", "old");
    std::filesystem::create_directories(Host("DIR"));
    EXPECT_EQ(ReplaceFile("NEW.$$$", "DIR"), kAccessDenied);
    EXPECT_EQ(ReplaceFile("NONE.$$$", "OLD.DAT"), kFileNotFound);

    // An open target stays, as does the new file beside it.
    Handle h = kNoHandle;
    ASSERT_EQ(Open("OLD.DAT", mode::kRead | mode::kDenyNone, h), kOk);
    EXPECT_EQ(ReplaceFile("NEW.$$$", "OLD.DAT"), kAccessDenied);
    EXPECT_EQ(GetExtendedError().code, kSharingViolation);
    EXPECT_EQ(InChild([] { return ReplaceFile("NEW.$$$", "OLD.DAT"); }), kAccessDenied);
    ASSERT_EQ(Close(h), kOk);
    EXPECT_EQ(HostContent("OLD.DAT"), "old");

    ASSERT_EQ(SetAttributes("OLD.DAT", attr::kReadOnly), kOk);
    EXPECT_EQ(ReplaceFile("NEW.$$$", "OLD.DAT"), kAccessDenied);
    ASSERT_EQ(SetAttributes("OLD.DAT", 0), kOk);

    ASSERT_EQ(ReplaceFile("new.$$$", "old.dat"), kOk);
    EXPECT_EQ(HostContent("OLD.DAT"), "new");
    EXPECT_FALSE(std::filesystem::exists(Host("NEW.$$$")));
    // A file replaced by itself, under another case of its name, stays.
    ASSERT_EQ(ReplaceFile("old.dat", "OLD.DAT"), kOk);
    EXPECT_EQ(HostContent("OLD.DAT"), "new");
    // A missing target is simply created.
    MakeFile("NEXT.$$$", "next");
    ASSERT_EQ(ReplaceFile("NEXT.$$$", "FRESH.DAT"), kOk);
    EXPECT_EQ(HostContent("FRESH.DAT"), "next");
}

TEST_F(DosHandles, InjectedFailureHitsTheChosenCall) {
    MakeFile("F.DAT", "abc");
    InjectFailure(2, kWriteFault);
    Handle h = kNoHandle;
    ASSERT_EQ(Open("F.DAT", mode::kReadWrite, h), kOk);
    EXPECT_EQ(WriteText(h, "x"), kWriteFault);
    EXPECT_EQ(GetExtendedError().code, kWriteFault);
    EXPECT_EQ(WriteText(h, "x"), kOk);  // once only
    EXPECT_EQ(Close(h), kOk);
    EXPECT_EQ(HostContent("F.DAT"), "xbc");
}

// ---- Sharing modes -------------------------------------------------------------------------

constexpr std::uint8_t kCompatRead = mode::kRead | mode::kCompatibility;
constexpr std::uint8_t kCompatRW = mode::kReadWrite | mode::kCompatibility;

struct SharingCase {
    std::uint8_t first;
    std::uint8_t second;
    bool allowed;
};

// The DOS sharing table: compatibility opens coexist with each other only; a sharing-mode
// open is refused when its access is denied by an earlier open or it denies an earlier one's.
const SharingCase kSharingTable[] = {
    {kCompatRW, kCompatRW, true},
    {kCompatRead, kCompatRead, true},
    {kCompatRead, mode::kRead | mode::kDenyNone, false},
    {mode::kRead | mode::kDenyNone, kCompatRead, false},
    {mode::kReadWrite | mode::kDenyAll, kCompatRead, false},
    {mode::kReadWrite | mode::kDenyNone, mode::kReadWrite | mode::kDenyNone, true},
    {mode::kRead | mode::kDenyNone, mode::kReadWrite | mode::kDenyNone, true},
    {mode::kReadWrite | mode::kDenyAll, mode::kReadWrite | mode::kDenyAll, false},
    {mode::kRead | mode::kDenyAll, mode::kRead | mode::kDenyNone, false},
    {mode::kRead | mode::kDenyNone, mode::kRead | mode::kDenyAll, false},
    {mode::kWrite | mode::kDenyAll, mode::kRead | mode::kDenyNone, false},
    {mode::kRead | mode::kDenyWrite, mode::kRead | mode::kDenyWrite, true},
    {mode::kRead | mode::kDenyWrite, mode::kRead | mode::kDenyNone, true},
    {mode::kRead | mode::kDenyWrite, mode::kReadWrite | mode::kDenyNone, false},
    {mode::kReadWrite | mode::kDenyNone, mode::kRead | mode::kDenyWrite, false},
    {mode::kRead | mode::kDenyNone, mode::kRead | mode::kDenyWrite, true},
    {mode::kWrite | mode::kDenyRead, mode::kWrite | mode::kDenyNone, true},
    {mode::kWrite | mode::kDenyRead, mode::kRead | mode::kDenyNone, false},
    {mode::kRead | mode::kDenyNone, mode::kWrite | mode::kDenyRead, false},
    {mode::kRead | mode::kDenyWrite, mode::kWrite | mode::kDenyRead, false},
    {mode::kWrite | mode::kDenyRead, mode::kRead | mode::kDenyWrite, false},
};

TEST_F(DosHandles, SharingTableInOneProcess) {
    MakeFile("S.DAT", "s");
    for (const auto& c : kSharingTable) {
        SCOPED_TRACE(::testing::Message() << std::hex << "first " << int(c.first) << " second " << int(c.second));
        Handle a = kNoHandle, b = kNoHandle;
        ASSERT_EQ(Open("S.DAT", c.first, a), kOk);
        const std::uint16_t e = Open("S.DAT", c.second, b);
        EXPECT_EQ(e, c.allowed ? kOk : kAccessDenied);
        if (e == kOk) {
            EXPECT_EQ(Close(b), kOk);
        } else {
            const ExtendedError x = GetExtendedError();
            EXPECT_EQ(x.code, kSharingViolation);
            EXPECT_EQ(x.error_class, 2);
        }
        ASSERT_EQ(Close(a), kOk);
        // Once the first handle is closed the second open always succeeds.
        ASSERT_EQ(Open("S.DAT", c.second, b), kOk);
        ASSERT_EQ(Close(b), kOk);
    }
}

TEST_F(DosHandles, SharingTableBetweenProcesses) {
    MakeFile("S.DAT", "s");
    for (const auto& c : kSharingTable) {
        SCOPED_TRACE(::testing::Message() << std::hex << "first " << int(c.first) << " second " << int(c.second));
        Handle a = kNoHandle;
        ASSERT_EQ(Open("S.DAT", c.first, a), kOk);
        const int code = InChild([&] {
            Handle b = kNoHandle;
            return static_cast<int>(Open("S.DAT", c.second, b));
        });
        EXPECT_EQ(code, c.allowed ? kOk : kAccessDenied);
        ASSERT_EQ(Close(a), kOk);
    }
}

TEST_F(DosHandles, CreateRespectsSharing) {
    MakeFile("S.DAT", "keep");
    Handle a = kNoHandle, b = kNoHandle;
    ASSERT_EQ(Open("S.DAT", mode::kReadWrite | mode::kDenyNone, a), kOk);
    EXPECT_EQ(Create("S.DAT", 0, b), kAccessDenied);
    EXPECT_EQ(HostContent("S.DAT"), "keep");  // refused before it was emptied
    EXPECT_EQ(Close(a), kOk);
}

// ---- Region locks --------------------------------------------------------------------------

TEST_F(DosHandles, RegionLocksBetweenHandles) {
    MakeFile("L.DAT", std::string(100, 'x'));
    Handle a = kNoHandle, b = kNoHandle;
    ASSERT_EQ(Open("L.DAT", mode::kReadWrite | mode::kDenyNone, a), kOk);
    ASSERT_EQ(Open("L.DAT", mode::kReadWrite | mode::kDenyNone, b), kOk);
    ASSERT_EQ(LockRegion(a, 10, 10), kOk);
    struct Case {
        Handle handle;
        bool lock;
        std::uint32_t offset, length;
        std::uint16_t error;
    };
    const Case cases[] = {
        {b, true, 15, 5, kLockViolation},   // overlaps a's region
        {b, true, 5, 6, kLockViolation},    // touches its first byte
        {b, true, 20, 5, kOk},              // adjacent
        {a, true, 19, 1, kLockViolation},   // a handle cannot lock over its own region
        {a, true, 0, 0, kInvalidFunction},  // no bytes
        {a, false, 10, 5, kLockViolation},  // unlock must match a held region exactly
        {b, false, 10, 10, kLockViolation}, // nor can another handle unlock it
        {a, false, 10, 10, kOk},
        {b, true, 15, 5, kOk},
        {b, false, 15, 5, kOk},
        {b, false, 20, 5, kOk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.handle << (c.lock ? " lock " : " unlock ") << c.offset << "+" << c.length);
        EXPECT_EQ(c.lock ? LockRegion(c.handle, c.offset, c.length) : UnlockRegion(c.handle, c.offset, c.length),
                  c.error);
        if (c.error == kLockViolation) {
            EXPECT_EQ(GetExtendedError().code, kLockViolation);
            EXPECT_EQ(GetExtendedError().error_class, 2);
        }
    }
    // Closing a handle drops its locks.
    ASSERT_EQ(LockRegion(a, 50, 1), kOk);
    ASSERT_EQ(Close(a), kOk);
    EXPECT_EQ(LockRegion(b, 50, 1), kOk);
    EXPECT_EQ(Close(b), kOk);
}

// Several regions unlocked in one call end as if unlocked one after the other: a region of the
// handle between them stays locked, and one it does not hold fails the call but not the others.
TEST_F(DosHandles, UnlockingSeveralRegions) {
    MakeFile("M.DAT", std::string(20, 'x'));
    struct Case {
        const char* what;
        std::vector<ByteRange> held;
        std::vector<ByteRange> unlock;
        std::uint16_t error;
        std::vector<ByteRange> still_held;
    };
    const Case cases[] = {
        {"two held", {{0, 1}, {3, 5}}, {{0, 1}, {3, 5}}, kOk, {}},
        {"one between", {{0, 1}, {1, 2}, {3, 5}}, {{0, 1}, {3, 5}}, kOk, {{1, 2}}},
        {"one not held", {{3, 5}}, {{0, 1}, {3, 5}}, kLockViolation, {}},
        {"one not exactly", {{0, 2}, {3, 5}}, {{0, 1}, {3, 5}}, kLockViolation, {{0, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle a = kNoHandle, b = kNoHandle;
        ASSERT_EQ(Open("M.DAT", mode::kReadWrite | mode::kDenyNone, a), kOk);
        ASSERT_EQ(Open("M.DAT", mode::kReadWrite | mode::kDenyNone, b), kOk);
        for (const ByteRange& r : c.held) ASSERT_EQ(LockRegion(a, r.offset, r.length), kOk);
        EXPECT_EQ(UnlockRegions(a, c.unlock), c.error);
        for (const ByteRange& r : c.held) {
            const bool kept = std::any_of(c.still_held.begin(), c.still_held.end(),
                                          [&](const ByteRange& k) { return k.offset == r.offset; });
            EXPECT_EQ(LockRegion(b, r.offset, r.length), kept ? kLockViolation : kOk) << r.offset;
            EXPECT_EQ(UnlockRegion(a, r.offset, r.length), kept ? kOk : kLockViolation) << r.offset;
        }
        EXPECT_EQ(Close(a), kOk);
        EXPECT_EQ(Close(b), kOk);
    }
}

TEST_F(DosHandles, RegionLocksBetweenProcessesAndAfterDeath) {
    MakeFile("N.DAT", std::string(238 * 3, '\0'));
    ChildProcess holder([](ChildProcess& self) {
        ResetForTests();
        Handle h = kNoHandle;
        const bool ok = Open("N.DAT", mode::kReadWrite | mode::kDenyNone, h) == kOk && LockRegion(h, 238, 238) == kOk;
        self.Tell(ok ? 'T' : 'F');
        self.Hear();  // held until killed
        return 0;
    });
    ASSERT_EQ(holder.Hear(), 'T');

    Handle h = kNoHandle;
    ASSERT_EQ(Open("N.DAT", mode::kReadWrite | mode::kDenyNone, h), kOk);
    EXPECT_EQ(LockRegion(h, 238 * 2 - 1, 1), kLockViolation);
    EXPECT_EQ(LockRegion(h, 0, 238), kOk);  // its neighbours' records stay free
    EXPECT_EQ(LockRegion(h, 238 * 2, 238), kOk);

    holder.Kill();
    holder.Wait();
    EXPECT_EQ(LockRegion(h, 238, 238), kOk);
    EXPECT_EQ(Close(h), kOk);
}

// A lock waited for is granted as soon as another process lets the region go, long before the
// wait would end; a region held for good is refused once the wait has passed. So with a wait
// for the region to come free.
TEST_F(DosHandles, ALockWaitEndsWhenTheHolderLetsGo) {
    using Clock = std::chrono::steady_clock;
    MakeFile("W.DAT", std::string(10, '\0'));
    ChildProcess holder([](ChildProcess& self) {
        ResetForTests();
        Handle h = kNoHandle;
        const bool ok = Open("W.DAT", mode::kReadWrite | mode::kDenyNone, h) == kOk && LockRegion(h, 0, 1) == kOk &&
                        LockRegion(h, 5, 1) == kOk;
        self.Tell(ok ? 'T' : 'F');
        self.Hear();
        ::usleep(100000);
        UnlockRegion(h, 0, 1);
        self.Hear();  // region 5 held until the end
        return 0;
    });
    ASSERT_EQ(holder.Hear(), 'T');
    Handle h = kNoHandle;
    ASSERT_EQ(Open("W.DAT", mode::kReadWrite | mode::kDenyNone, h), kOk);

    constexpr std::uint32_t kLongWait = 20000;
    ASSERT_TRUE(holder.Tell('g'));
    // A wait for the region to come free, locking nothing, ends as the holder lets go.
    auto start = Clock::now();
    EXPECT_EQ(WaitRegionUnlocked(h, 0, 1, kLongWait), kOk);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongWait / 2));
    start = Clock::now();
    EXPECT_EQ(LockRegionWithin(h, 0, 1, kLongWait), kOk);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongWait / 2));

    for (const bool lock : {true, false}) {
        start = Clock::now();
        EXPECT_EQ(lock ? LockRegionWithin(h, 5, 1, 200) : WaitRegionUnlocked(h, 5, 1, 200), kLockViolation);
        EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
        EXPECT_EQ(GetExtendedError().error_class, 2);
    }
    // Its own region is refused at once, as LockRegion refuses it.
    start = Clock::now();
    EXPECT_EQ(LockRegionWithin(h, 0, 1, kLongWait), kLockViolation);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(kLongWait / 2));

    ASSERT_TRUE(holder.Tell('e'));
    holder.Wait();
    EXPECT_EQ(LockRegionWithin(h, 5, 1, kLongWait), kOk);
    EXPECT_EQ(Close(h), kOk);
}

// Two processes replace each of two names with the other again and again: each replace gates
// both files, and in one order, so that neither waits for the other for good.
TEST_F(DosHandles, CrossedReplacesNeverWaitForEachOther) {
    using Clock = std::chrono::steady_clock;
    MakeFile("A.DAT", "a");
    MakeFile("B.DAT", "b");
    const auto replacing = [](const char* from, const char* to) {
        return [from, to](ChildProcess&) {
            ResetForTests();
            int replaced = 0;
            const auto end = Clock::now() + std::chrono::milliseconds(1000);
            while (Clock::now() < end) {
                Handle h = kNoHandle;
                if (ReplaceFile(from, to) == kOk) ++replaced;
                if (Create(from, 0, h) == kOk) Close(h);
            }
            return replaced > 0 ? 0 : 1;
        };
    };
    ChildProcess one(replacing("A.DAT", "B.DAT")), other(replacing("B.DAT", "A.DAT"));
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    for (ChildProcess* child : {&one, &other}) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        EXPECT_EQ(child->WaitWithin(left), 0) << "the replaces waited for each other";
    }
}

std::uint16_t OpenTheName(Handle& h) { return Open("D.DIA", mode::kReadWrite | mode::kDenyNone, h); }
std::uint16_t CreateTheName(Handle& h) { return Create("D.DIA", 0, h); }

// A change one process makes to the name D.DIA again and again (true when it changed the name),
// and how the other process opens it meanwhile.
struct NameChange {
    const char* what;
    bool (*step)();
    std::uint16_t (*open)(Handle&) = OpenTheName;
};

const NameChange kNameChanges[] = {
    {"DeleteAndCreate",
     [] {
         Handle h = kNoHandle;
         if (Delete("D.DIA") != kOk || Create("D.DIA", 0, h) != kOk) return false;
         return Close(h) == kOk;
     }},
    {"RenameAwayAndBack",
     [] {
         const bool away = Rename("D.DIA", "E.DIA") == kOk;
         return Rename("E.DIA", "D.DIA") == kOk || away;
     }},
    {"ReplaceWithANewFile",
     [] {
         Handle h = kNoHandle;
         if (Create("N.DIA", 0, h) != kOk || Close(h) != kOk) return false;
         return ReplaceFile("N.DIA", "D.DIA") == kOk;
     }},
    // The name is free when the replace looks, and the other process may make it just then.
    {"ReplaceOntoANameBeingMade",
     [] {
         Handle h = kNoHandle;
         if (Create("N.DIA", 0, h) != kOk || Close(h) != kOk) return false;
         const bool replaced = ReplaceFile("N.DIA", "D.DIA") == kOk;
         return Delete("D.DIA") == kOk || replaced;
     },
     CreateTheName},
};

void PrintTo(const NameChange& change, std::ostream* out) { *out << change.what; }

class OpenAmidNameChanges : public DosDrive, public ::testing::WithParamInterface<NameChange> {};

// One process changes the name again and again while another opens it: an open that succeeds
// holds the file the name stands for, and no change takes the name from a file an open holds.
TEST_P(OpenAmidNameChanges, HoldsTheFileTheNameStandsFor) {
    constexpr auto kFor = std::chrono::milliseconds(1500);
    MakeFile("D.DIA", "x");
    ChildProcess changer([kFor](ChildProcess&) {
        ResetForTests();
        bool changed = false;
        const auto end = std::chrono::steady_clock::now() + kFor;
        while (std::chrono::steady_clock::now() < end) changed = GetParam().step() || changed;
        return changed ? 0 : 1;
    });
    int held_elsewhere = 0, opened = 0;
    const auto end = std::chrono::steady_clock::now() + kFor;
    while (std::chrono::steady_clock::now() < end) {
        Handle h = kNoHandle;
        if (GetParam().open(h) != kOk) continue;
        ++opened;
        // Marks only grow longer, so the file the name shows holds exactly the last one.
        const std::string mark = std::to_string(opened);
        if (WriteText(h, mark) == kOk && HostContent("D.DIA") != mark) ++held_elsewhere;
        Close(h);
    }
    EXPECT_EQ(changer.Wait(), 0) << "the name never changed";
    EXPECT_GT(opened, 0);
    EXPECT_EQ(held_elsewhere, 0) << "of " << opened << " opens";
}

INSTANTIATE_TEST_SUITE_P(Changes, OpenAmidNameChanges, ::testing::ValuesIn(kNameChanges),
                         [](const auto& info) { return std::string(info.param.what); });

// Run in a child so that this process keeps its own allowance: from a soft limit of 20 under a
// hard one of 100, each count asked for in turn, the answer and the soft limit after it.
TEST(SetHandleCount, RaisesTheHostsAllowanceAsFarAsItsHardLimitAndNeverLowersIt) {
    ChildProcess child([](ChildProcess&) {
        rlimit limit{20, 100};
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) return 10;
        const struct {
            std::uint16_t count, answer;
            rlim_t soft;
        } steps[] = {{50, kOk, 50}, {30, kOk, 50}, {127, kTooManyOpenFiles, 100}, {100, kOk, 100}};
        for (int i = 0; i < 4; ++i) {
            const std::uint16_t answer = SetHandleCount(steps[i].count);
            ::getrlimit(RLIMIT_NOFILE, &limit);
            if (answer != steps[i].answer || limit.rlim_cur != steps[i].soft) return i + 1;
        }
        return 0;
    });
    EXPECT_EQ(child.Wait(), 0) << "the step that went wrong, from 1";
}

}  // namespace
}  // namespace ormb::dos::testing
