/*
 * Runs DOS path strings, drive numbers and directory calls against a small Linux tree below a
 * temporary root and compares both sides: error codes and full DOS names on one, real paths and
 * directory entries on the other. The calls share a drive mapping, a current drive and a current
 * directory for each drive, so the outcome of one call depends on those before it. The fixture
 * maps C and D and makes \MIXED current; tests that need other drives map again before their first
 * lookup. Tests that move the process's own working directory put it back, since the mapping takes
 * its starting place from there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"
#include "tests/platform/dos_fixture.h"
#include "tests/platform/stops_program.h"

namespace ormb::dos::testing {
namespace {

// The tree mixes letter cases on purpose: DOS names in capitals have to find "Mixed", "Sub" and
// "file.txt". Names without a drive or a leading backslash in these tests start from C:\MIXED
// unless a test moves first.
class DosPaths : public DosDrive {
protected:
    void SetUp() override {
        DosDrive::SetUp();
        std::filesystem::create_directories(Host("Mixed/Sub"));
        std::filesystem::create_directories(Host("other/d"));
        MakeFile("Mixed/file.txt", "x");
        // D is a directory inside C's root, so one Linux directory can be reached as C:\OTHER and
        // as the root of D. The mapping has to stand before ChDir, which looks up \MIXED through
        // it.
        MapDrives("C=" + root_.string() + ";D=" + Host("other").string());
        ASSERT_EQ(ChDir("\\MIXED"), kOk);
    }
};

// One path with the outcome expected from both FullPath and HostPath. For an error the last two
// fields are placeholders and are not compared.
struct PathCase {
    const char* path;
    std::uint16_t error;
    const char* full;  // DOS form when the path resolves
    const char* host;  // Linux path below the temporary root ("" for none to check)
};

// FullPath and HostPath have to agree: a path has a Linux form exactly when its DOS form resolves.
// A name that exists takes its spelling from the disk (FILE.TXT gives Mixed/file.txt), while a new
// one is put in capitals (x.y gives X.Y).
TEST_F(DosPaths, ResolvesAsTable) {
    // Nine components of eight letters, each a valid name by itself, so only the total length of
    // 81 characters with their backslashes can make this path fail.
    const std::string deep =
        "\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\FFFFFFFF\\GGGGGGGG\\HHHHHHHH\\IIIIIIII\\X";
    // From \MIXED one ".." reaches the root and is accepted, while a second would climb above it
    // and gives kPathNotFound. The other failing rows break the 8.3 form, hold a character not
    // accepted in a name, double a backslash, name an unmapped drive or are empty.
    const PathCase cases[] = {
        {"C:\\MIXED\\SUB\\FILE.DAT", kOk, "C:\\MIXED\\SUB\\FILE.DAT", "Mixed/Sub/FILE.DAT"},
        {"c:/mixed/sub/../SUB/./x.y", kOk, "C:\\MIXED\\SUB\\X.Y", "Mixed/Sub/X.Y"},
        {"FILE.TXT", kOk, "C:\\MIXED\\FILE.TXT", "Mixed/file.txt"},
        {"sub\\NEW", kOk, "C:\\MIXED\\SUB\\NEW", "Mixed/Sub/NEW"},
        {"\\ROOT.DAT", kOk, "C:\\ROOT.DAT", "ROOT.DAT"},
        {"C:", kOk, "C:\\MIXED", "Mixed"},
        {"C:\\", kOk, "C:\\", ""},
        {"..", kOk, "C:\\", ""},
        {"FILE.", kOk, "C:\\MIXED\\FILE", "Mixed/FILE"},
        {"D:D\\Z.Z", kOk, "D:\\D\\Z.Z", "other/d/Z.Z"},
        {"..\\..", kPathNotFound, "", ""},
        {"\\..\\X", kPathNotFound, "", ""},
        {"LONGFILENAME.TXT", kPathNotFound, "", ""},
        {"NAME.TEXT", kPathNotFound, "", ""},
        {"A.B.C", kPathNotFound, "", ""},
        {"BAD*NAME", kPathNotFound, "", ""},
        {"WITH SPACE", kPathNotFound, "", ""},
        {"C:\\MIXED\\\\FILE.TXT", kPathNotFound, "", ""},
        {"Q:\\X", kPathNotFound, "", ""},
        {"", kPathNotFound, "", ""},
        {deep.c_str(), kPathNotFound, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string full;
        ASSERT_EQ(FullPath(c.path, full), c.error);
        const auto host = HostPath(c.path);
        // Asserted rather than expected, because the optional is dereferenced below for rows that
        // resolve.
        ASSERT_EQ(host.has_value(), c.error == kOk);
        if (c.error != kOk) continue;
        EXPECT_EQ(full, c.full);
        if (*c.host) {
            EXPECT_EQ(*host, Host(c.host).string());
        }
    }
}

// FullPath judges the form only: none of these directories is created, and the path at the limit
// still resolves.
TEST_F(DosPaths, DirectoryLimitIsSixtyFourCharacters) {
    // Seven components of 8 make 62 characters; "\\X" brings the directory part to 64.
    std::string dir;
    // The loop runs from A to G, seven times a backslash and eight letters. That is 63 characters,
    // or 62 without the leading backslash, which is how the limit is counted here.
    for (char c = 'A'; c < 'H'; ++c) dir += std::string("\\") + std::string(8, c);
    std::string full;
    EXPECT_EQ(FullPath(dir + "\\X\\FILE.EXT", full), kOk);
    // "C:\" is 3, the directory part 64, the next backslash 1 and FILE.EXT 8, 76 in all. The file
    // name does not count towards the 64.
    EXPECT_EQ(full.size(), 3u + 64 + 1 + 8);
    // One more letter makes the directory part 65.
    EXPECT_EQ(FullPath(dir + "\\XY\\FILE.EXT", full), kPathNotFound);
    EXPECT_EQ(ChDir(dir + "\\XY"), kPathNotFound);
}

// The device name wins over the directory in front of it, the letter case and an extension:
// nul.txt is the device too, not a file.
TEST_F(DosPaths, NulIsTheNullDeviceInAnyDirectory) {
    for (const char* path : {"NUL", "C:\\MIXED\\SUB\\NUL", "nul.txt"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(HostPath(path).value_or(""), "/dev/null");
        Handle h = kNoHandle;
        ASSERT_EQ(Open(path, mode::kReadWrite, h), kOk);
        std::uint32_t done = 0;
        EXPECT_EQ(Write(h, "abc", 3, done), kOk);
        EXPECT_EQ(done, 3u);
        char buffer[4];
        EXPECT_EQ(Read(h, buffer, 4, done), kOk);
        // The count still held 3 from the write, so zero shows that Read sets it. The end of the
        // data is a successful read of nothing, not an error.
        EXPECT_EQ(done, 0u);
        EXPECT_EQ(Close(h), kOk);
    }
}

// Two ways of numbering drives meet here. CurrentDrive and SetCurrentDrive count from A = 0, so C
// is 2; GetCurrentDir counts from A = 1, so C is 3, and keeps 0 for the current drive. Directories
// come back without drive or leading backslash.
TEST_F(DosPaths, CurrentDirectoryPerDrive) {
    std::string dir;
    EXPECT_EQ(CurrentDrive(), 2);
    ASSERT_EQ(GetCurrentDir(0, dir), kOk);
    EXPECT_EQ(dir, "MIXED");
    ASSERT_EQ(ChDir("sub"), kOk);
    ASSERT_EQ(GetCurrentDir(3, dir), kOk);
    EXPECT_EQ(dir, "MIXED\\SUB");

    ASSERT_EQ(ChDir("D:\\d"), kOk);  // selects D as well
    EXPECT_EQ(CurrentDrive(), 3);
    ASSERT_EQ(GetCurrentDir(0, dir), kOk);
    EXPECT_EQ(dir, "D");
    ASSERT_EQ(GetCurrentDir(3, dir), kOk);
    EXPECT_EQ(dir, "MIXED\\SUB");  // C keeps its own
    std::string full;
    // A drive letter without a backslash means that drive's own current directory, even while D is
    // the current drive.
    ASSERT_EQ(FullPath("C:X", full), kOk);
    EXPECT_EQ(full, "C:\\MIXED\\SUB\\X");

    ASSERT_EQ(SetCurrentDrive(2), kOk);
    ASSERT_EQ(ChDir(".."), kOk);
    ASSERT_EQ(GetCurrentDir(0, dir), kOk);
    EXPECT_EQ(dir, "MIXED");
    // FILE.TXT exists but is a file, which gives the same error as a name that is not there.
    EXPECT_EQ(ChDir("FILE.TXT"), kPathNotFound);
    EXPECT_EQ(ChDir("MISSING"), kPathNotFound);
}

// Q is drive 16 counted from zero and 17 counted from one. Calls about the drive itself answer
// kInvalidDrive, while opening a file on it answers kPathNotFound.
TEST_F(DosPaths, UnmappedDrive) {
    std::string dir;
    std::int64_t free_bytes = 0;
    EXPECT_EQ(SetCurrentDrive(16), kInvalidDrive);
    EXPECT_EQ(GetCurrentDir(17, dir), kInvalidDrive);
    EXPECT_EQ(ChDir("Q:\\"), kInvalidDrive);
    EXPECT_EQ(DiskFree(17, free_bytes), kInvalidDrive);
    EXPECT_FALSE(DriveReady(17));
    Handle h = kNoHandle;
    EXPECT_EQ(Open("Q:\\X.DAT", mode::kRead, h), kPathNotFound);
    // The refused selections above have left C current.
    EXPECT_EQ(CurrentDrive(), 2);
    EXPECT_EQ(DiskFree(0, free_bytes), kOk);
    EXPECT_GT(free_bytes, 0);
}

TEST_F(DosPaths, NewNamesAreUpperCase) {
    ASSERT_EQ(MkDir("newdir"), kOk);
    Handle h = kNoHandle;
    ASSERT_EQ(Create("newdir\\new.dat", 0, h), kOk);
    EXPECT_EQ(Close(h), kOk);
    EXPECT_TRUE(std::filesystem::is_regular_file(Host("Mixed/NEWDIR/NEW.DAT")));
    // An existing case variant is found, not doubled.
    ASSERT_EQ(Create("Newdir\\New.Dat", 0, h), kOk);
    EXPECT_EQ(Close(h), kOk);
    // The distance between the begin and end iterators is the number of entries: one means that
    // the second Create reused NEW.DAT.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(Host("Mixed/NEWDIR")),
                            std::filesystem::directory_iterator()), 1);
}

// An existing name and a directory with something in it both give kAccessDenied, and a missing
// parent gives kPathNotFound. The current directory has an error of its own, so the test moves to
// the root before B can be removed.
TEST_F(DosPaths, DirectoryCallErrors) {
    ASSERT_EQ(MkDir("A"), kOk);
    EXPECT_EQ(MkDir("A"), kAccessDenied);
    EXPECT_EQ(MkDir("MISSING\\A"), kPathNotFound);
    ASSERT_EQ(MkDir("A\\B"), kOk);
    EXPECT_EQ(RmDir("A"), kAccessDenied);  // not empty
    ASSERT_EQ(ChDir("A\\B"), kOk);
    EXPECT_EQ(RmDir("\\MIXED\\A\\B"), kRemoveCurrentDirectory);
    ASSERT_EQ(ChDir("\\"), kOk);
    EXPECT_EQ(RmDir("\\MIXED\\A\\B"), kOk);
    EXPECT_EQ(RmDir("\\MIXED\\A\\B"), kPathNotFound);
}

// E is mapped to a Linux directory that does not exist, which stands for a drive without a disk.
// Such a mapping is accepted, and the trouble shows only when the drive is used.
TEST_F(DosPaths, MissingDriveDirectoryIsNotReady) {
    MapDrives("C=" + root_.string() + ";E=" + Host("later").string());
    int calls = 0;
    CriticalError seen;
    SetCriticalErrorHandler([&](const CriticalError& e) {
        ++calls;
        seen = e;
        return CriticalAction::kFail;
    });
    Handle h = kNoHandle;
    EXPECT_FALSE(DriveReady(5));
    EXPECT_EQ(Open("E:\\X.DAT", mode::kRead, h), kDriveNotReady);
    // One call, from Open: DriveReady answered false without asking the handler.
    EXPECT_EQ(calls, 1);
    // The handler gets the drive counted from zero, so E is 4 here and 5 for DriveReady.
    EXPECT_EQ(seen.drive, 4);
    EXPECT_EQ(seen.code, 2);
    EXPECT_EQ(seen.extended, kDriveNotReady);
    EXPECT_EQ(GetExtendedError().code, kDriveNotReady);

    // A retry after the drive came back goes on with the call.
    SetCriticalErrorHandler([&](const CriticalError&) {
        ++calls;
        std::filesystem::create_directories(Host("later"));
        return CriticalAction::kRetry;
    });
    // The handler made the directory, so the retried Open gets as far as looking for X.DAT and
    // fails on the file instead of the drive.
    EXPECT_EQ(Open("E:\\X.DAT", mode::kRead, h), kFileNotFound);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(DriveReady(5));
}

// An abort leaves the program from inside Open: the statement after it does not run, and
// RunProgram returns 255.
TEST_F(DosPaths, AbortFromTheCriticalErrorHandlerEndsTheProgram) {
    MapDrives("C=" + root_.string() + ";E=" + Host("gone").string());
    SetCriticalErrorHandler([](const CriticalError&) { return CriticalAction::kAbort; });
    bool returned = false;
    const int code = rt::RunProgram({"PROG"}, [&] {
        Handle h = kNoHandle;
        Open("E:\\X.DAT", mode::kRead, h);
        returned = true;
    });
    EXPECT_EQ(code, 255);
    EXPECT_FALSE(returned);
}

TEST_F(DosPaths, AWorkingDirectoryWithoutADosNameStopsTheProgram) {
    const auto saved = std::filesystem::current_path();
    for (const char* dir : {"not a dos name", "toolongname"}) {
        SCOPED_TRACE(dir);
        std::filesystem::create_directories(Host(dir));
        // The working directory is set before the mapping's first use, because the starting
        // directory on the drive is worked out from it. One name has spaces, the other eleven
        // letters, so neither can be written in DOS form.
        std::filesystem::current_path(Host(dir));
        MapDrives("C=" + root_.string());
        // MapDrives itself accepts the string; the stop comes from the first call that needs a
        // drive.
        EXPECT_TRUE(ormb::testing::StopsTheProgram([] { CurrentDrive(); }));
        std::filesystem::current_path(saved);
    }
}

TEST_F(DosPaths, AMappingNotUnderstoodStopsTheProgram) {
    // In order: no drive letter, no equals sign, no directory, a digit as the drive, and a good
    // first entry followed by a bad one.
    const std::vector<std::string> maps = {root_.string(), "C:" + root_.string(), "C=",
                                           "1=" + root_.string(), "C=" + root_.string() + ";D/mnt"};
    for (const std::string& map : maps) {
        SCOPED_TRACE(map);
        MapDrives(map);
        EXPECT_TRUE(ormb::testing::StopsTheProgram([] { CurrentDrive(); }));
    }
    // Small drive letters, an empty entry and a closing semicolon are accepted. Drive 4 is D
    // counted from one, so the check below shows that the second entry was taken.
    MapDrives("c=" + root_.string() + ";;d=" + Host("other").string() + ";");
    std::string dir;
    EXPECT_EQ(GetCurrentDir(4, dir), kOk);
}

TEST_F(DosPaths, FollowsTheWorkingDirectoryAtFirstUse) {
    const auto saved = std::filesystem::current_path();
    std::filesystem::create_directories(Host("ormb/nodes"));
    std::filesystem::create_directories(Host("ormb/m\xC3\xBCll"));
    struct Case {
        std::string cwd;
        std::uint8_t drive;
        const char* dir;
        bool inside;
    };
    const Case cases[] = {
        {Host("ormb").string(), 2, "ORMB", true},
        {Host("ormb/nodes").string(), 2, "ORMB\\NODES", true},
        {Host("other/d").string(), 3, "D", true},  // the longer root wins
        {Host("ormb/m\xC3\xBCll").string(), 2, "ORMB\\M\x9ALL", true},  // ü in UTF-8, Ü 9Ah
        {"/", 2, "", false},                       // outside every drive: C at its root
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cwd);
        std::filesystem::current_path(c.cwd);
        // Mapping again in each round makes the next call work out the starting drive and
        // directory anew. For other/d both roots fit: C would give OTHER\D, but D is chosen and
        // gives D.
        MapDrives("C=" + root_.string() + ";D=" + Host("other").string());
        std::string dir;
        EXPECT_EQ(StartedInsideDrive(), c.inside);
        EXPECT_EQ(CurrentDrive(), c.drive);
        EXPECT_EQ(GetCurrentDir(0, dir), kOk);
        EXPECT_EQ(dir, c.dir);
    }
    // The working directory belongs to the whole process, so later tests would otherwise start
    // from the last case's directory.
    std::filesystem::current_path(saved);
}

// A copy of a DOS disk names entries beyond ASCII in UTF-8: DOS's code page 437 names reach
// them, in any case of their ASCII letters, and no second file is made beside them.
TEST_F(DosPaths, CodePageNamesReachEntriesNamedInUtf8) {
    MakeFile("DISPL\xC3\x84Y/news.bbs", "news");  // DISPLÄY, Ä = 8Eh
    MakeFile("\x8E" "RGER.TXT", "raw");             // a name kept in code page 437 bytes
    MakeFile("\xE2\x82\xAC.TXT", "euro");          // a character the code page lacks
    // The full name stays in code page bytes with its ASCII letters in capitals, while the Linux
    // path keeps the bytes found on the disk.
    const PathCase cases[] = {
        {"C:\\DISPL\x8EY\\NEWS.BBS", kOk, "C:\\DISPL\x8EY\\NEWS.BBS", "DISPL\xC3\x84Y/news.bbs"},
        {"c:\\displ\x8Ey\\news.bbs", kOk, "C:\\DISPL\x8EY\\NEWS.BBS", "DISPL\xC3\x84Y/news.bbs"},
        {"C:\\\x8ERGER.TXT", kOk, "C:\\\x8ERGER.TXT", "\x8ERGER.TXT"},
        // Its UTF-8 bytes read in code page 437 hold an é, 82h, upper case É, 90h.
        {"C:\\\xE2\x82\xAC.TXT", kOk, "C:\\\xE2\x90\xAC.TXT", "\xE2\x82\xAC.TXT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string full;
        ASSERT_EQ(FullPath(c.path, full), c.error);
        EXPECT_EQ(full, c.full);
        EXPECT_EQ(HostPath(c.path).value_or(""), Host(c.host).string());
    }
    Handle h = kNoHandle;
    ASSERT_EQ(Create("C:\\DISPL\x8EY\\NEWS.BBS", 0, h), kOk);
    EXPECT_EQ(Close(h), kOk);
    ASSERT_EQ(MkDir("C:\\DISPL\x8EY"), kAccessDenied);  // it exists
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Host("DISPL\xC3\x84Y"))) {
        names.push_back(entry.path().filename().string());
    }
    // Still one entry under its old spelling, so Create opened the existing file through its code
    // page name.
    EXPECT_EQ(names, std::vector<std::string>{"news.bbs"});
    EXPECT_EQ(ChDir("C:\\DISPL\x8EY"), kOk);
    std::string dir;
    EXPECT_EQ(GetCurrentDir(3, dir), kOk);
    EXPECT_EQ(dir, "DISPL\x8EY");
}

// One file reached through two drives, in another case, or through a hard link has one
// identity; another file has another.
TEST_F(DosPaths, FileIdentityNamesTheFileNotTheName) {
    MakeFile("old/door.dat", "levels");
    MakeFile("old/other.dat", "other");
    // A hard link is a second directory entry for the same file, so comparing paths could not show
    // that the two are one.
    std::filesystem::create_hard_link(Host("old/door.dat"), Host("linked.dat"));
    MapDrives("C=" + root_.string() + ";D=" + Host("old").string());
    FileIdentity door;
    ASSERT_EQ(GetFileIdentity("C:\\OLD\\DOOR.DAT", door), kOk);
    for (const char* same : {"D:\\DOOR.DAT", "c:\\old\\door.dat", "C:\\LINKED.DAT"}) {
        // A fresh object in each round, so a failed call cannot pass with the identity left by the
        // round before.
        FileIdentity identity;
        EXPECT_EQ(GetFileIdentity(same, identity), kOk) << same;
        EXPECT_EQ(identity, door) << same;
    }
    FileIdentity other;
    EXPECT_EQ(GetFileIdentity("D:\\OTHER.DAT", other), kOk);
    EXPECT_NE(other, door);
    EXPECT_EQ(GetFileIdentity("D:\\NONE.DAT", other), kFileNotFound);
}

}  // namespace
}  // namespace ormb::dos::testing
