/*
 * Runs the doorlib utility routines against DOS drives that the fixture maps onto a host
 * directory, so a result can be checked both through DOS calls and on the host files. Failures
 * travel by shared state: a DOS call leaves its code in DosCallError, and IoErr or ShareRetry
 * moves it into IoErrCode. Tests of locks and waits read the clock and the BIOS tick count to tell
 * how long a routine kept trying. Copy and move tests compare content, dates and directory
 * entries, since a failure must leave the existing files as they were. The key tests at the end
 * need no drive, only an empty key queue.
 */
#include "doorlib/utilities.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "doorlib/fatal_error.h"
#include "doorlib/tick_timer.h"
#include "platform/clock/clock.h"
#include "platform/keyboard/keyboard.h"
#include "platform/runtime/heap.h"
#include "tests/doorlib/doorlib_fixture.h"

namespace ormb::doorlib {
namespace {

using namespace std::string_literals;

using Utilities = testing::DoorDrive;

// Repeats an operation that fails with `code` for its first `failures` attempts, as callers
// repeat theirs under ShareRetry; answers the attempts made.
int RetryFailing(int failures, std::uint16_t code) {
    int attempts = 0;
    do {
        // A successful pass leaves DosCallError untouched instead of zeroing it, so the loop can
        // end only because ShareRetry consumed the code of the pass before. With three failures
        // the fourth pass sets nothing and the answer is 4.
        if (attempts++ < failures) DosCallError = code;
    } while (!ShareRetry());
    return attempts;
}

// InitUtilityUnit must run after the first ChDir, because it is what captures StartDirectory. The
// later change to the root moves CurrentDirectory alone.
TEST_F(Utilities, StartDirectoryIsTheDirectoryAtStart) {
    std::filesystem::create_directories(Host("QXWORK/NODE1"));
    ASSERT_EQ(dos::ChDir("C:\\QXWORK\\NODE1"), 0);
    InitUtilityUnit();
    EXPECT_EQ(StartDirectory, "C:\\QXWORK\\NODE1");
    ASSERT_EQ(dos::ChDir("C:\\"), 0);
    EXPECT_EQ(CurrentDirectory(), "C:\\");
    EXPECT_EQ(StartDirectory, "C:\\QXWORK\\NODE1");
}

TEST_F(Utilities, ShareRetryRepeatsSharingConflictsOnEachTick) {
    struct Case {
        std::uint16_t code;
        int failures;
        int attempts;        // calls of the operation
        std::uint16_t kept;  // IoErrCode at the end
    };
    // The limit is 101 attempts. A hundred conflicts still end in success on the 101st attempt
    // with the code cleared, while 101 conflicts give up there and keep the code. Codes 2 and 100
    // are no sharing conflicts and end after one attempt.
    const std::vector<Case> cases = {
        {5, 0, 1, 0},     {5, 3, 4, 0},         {162, 3, 4, 0}, {163, 100, 101, 0},
        {5, 101, 101, 5}, {163, 500, 101, 163}, {2, 3, 1, 2},   {100, 3, 1, 100},
    };
    for (const auto& c : cases) {
        std::uint64_t before = clock::Milliseconds();
        std::int32_t ticks = BiosTicks();
        EXPECT_EQ(RetryFailing(c.failures, c.code), c.attempts) << c.code << " x" << c.failures;
        EXPECT_EQ(IoErrCode, c.kept) << c.code << " x" << c.failures;
        // The count is back at zero after success and after giving up alike, so the next operation
        // starts with its full allowance.
        EXPECT_EQ(ShareRetryCount, 0);
        // The conflict that ends the retries costs a tick too: 500 failures give 101 attempts and
        // 101 ticks, whereas 100 failures give 101 attempts but 100 ticks.
        int waits = std::min(c.failures, 101);
        if (c.code != 5 && c.code < 162) waits = 0;
        EXPECT_EQ(BiosTicks() - ticks, waits) << c.code << " x" << c.failures;
        // A BIOS tick lasts just under 55 ms. One extra tick is allowed for, so three waits must
        // take less than 220 ms.
        EXPECT_LT(clock::Milliseconds() - before, (waits + 1) * 55u);
    }
}

// Two handles of one process conflict like two nodes do. The last argument of LockRegion chooses
// between taking the region (true) and releasing it (false).
TEST_F(Utilities, LockRegionRetriesAConflictThenGivesUp) {
    MakeFile("NODEINFO.DAT", std::string(1000, 'n'));
    dos::Handle other, own;
    ASSERT_EQ(dos::Open("NODEINFO.DAT", dos::mode::kReadWrite | dos::mode::kDenyNone, other), 0);
    ASSERT_EQ(dos::Open("NODEINFO.DAT", dos::mode::kReadWrite | dos::mode::kDenyNone, own), 0);
    ASSERT_EQ(dos::LockRegion(other, 238, 238), 0);

    std::int32_t ticks = BiosTicks();
    // The other handle holds bytes 238 to 475, so even ten bytes from 300 on overlap it, and the
    // call uses up its full run of 101 ticks before it fails.
    EXPECT_FALSE(LockRegion(own, 300, 10, true));
    EXPECT_EQ(IoErrCode, 5);
    EXPECT_EQ(BiosTicks() - ticks, 101);

    EXPECT_TRUE(LockRegion(own, 0, 238, true));  // beside the other's region
    ASSERT_EQ(dos::UnlockRegion(other, 238, 238), 0);
    EXPECT_TRUE(LockRegion(own, 238, 238, true));
    EXPECT_EQ(IoErrCode, 0);
    EXPECT_TRUE(LockRegion(own, 238, 238, false));
    EXPECT_FALSE(LockRegion(own, 238, 238, false));  // no longer held
    dos::Close(own);
    dos::Close(other);
}

// Another node holding a region of NODEINFO.DAT.
testing::SecondProcess RegionHolder(std::uint32_t start, std::uint32_t length, int hold_ms) {
    // The lambda copies start and length, so it doesn't depend on this call's parameters still
    // existing when it runs. It never closes the handle, which leaves the lock in place until the
    // process ends.
    return testing::SecondProcess(
        [=] {
            dos::Handle handle;
            return dos::Open("C:\\NODEINFO.DAT", dos::mode::kReadWrite | dos::mode::kDenyNone,
                             handle) == 0 &&
                   dos::LockRegion(handle, start, length) == 0;
        },
        hold_ms);
}

TEST_F(Utilities, LockRegionAgainstAnotherProcess) {
    MakeFile("NODEINFO.DAT", std::string(1000, 'n'));
    dos::Handle own;
    ASSERT_EQ(dos::Open("NODEINFO.DAT", dos::mode::kReadWrite | dos::mode::kDenyNone, own), 0);
    {
        auto holder = RegionHolder(476, 238, 0);
        // Without proof that the other process has the region, the result of the LockRegion below
        // would say nothing about a conflict.
        ASSERT_TRUE(holder.Took());
        EXPECT_FALSE(LockRegion(own, 476, 238, true));  // the virtual clock runs out the retries
        EXPECT_EQ(IoErrCode, 5);
    }
    // On the real clock the lock is taken once the other process ends, a few ticks later.
    clock::UseRealClock();
    {
        // A hold of 150 ms is about three ticks, far below the 101 ticks (some 5.5 seconds) after
        // which LockRegion gives up.
        auto holder = RegionHolder(476, 238, 150);
        ASSERT_TRUE(holder.Took());
        EXPECT_TRUE(LockRegion(own, 476, 238, true));
        EXPECT_EQ(IoErrCode, 0);
    }
    dos::Close(own);
}

// The wait ends at a change of the seconds, not after a measured span, and takes one change more
// than asked for. From 10.50, WaitSeconds(1) passes the changes to 11 and to 12; WaitSeconds(0)
// then waits for the change to 13. The hundredths stay below 6 because the change is noticed
// within about one tick.
TEST_F(Utilities, WaitSecondsCountsChangesOfTheSeconds) {
    ASSERT_TRUE(clock::UseVirtualClock("2026-03-04 10:00:10.50"));
    WaitSeconds(1);
    EXPECT_EQ(clock::GetTime().second, 12);
    EXPECT_LT(clock::GetTime().hundredths, 6);
    WaitSeconds(0);
    EXPECT_EQ(clock::GetTime().second, 13);
}

TEST_F(Utilities, DirectorySearches) {
    MakeFile("DATA/FILE.TXT", "12345");
    std::filesystem::create_directories(Host("DATA/SUB"));

    EXPECT_TRUE(FileExists("C:\\DATA\\FILE.TXT"));
    EXPECT_EQ(DosCallError, 0);
    EXPECT_TRUE(FileExists("data\\file.txt"));
    EXPECT_EQ(FileSizeOf("C:\\DATA\\FILE.TXT"), 5);
    dos::SearchRec rec;
    ASSERT_EQ(dos::FindFirst("C:\\DATA\\FILE.TXT", 0, rec), 0);
    // The date word is the high half and the time word the low half: 0x5C64 and 0x5000 give
    // 0x5C645000. Widening to unsigned first keeps the shift defined for dates from 2044 on, whose
    // top bit is set.
    EXPECT_EQ(FileTimeOf("C:\\DATA\\FILE.TXT"),
              static_cast<std::int32_t>(std::uint32_t{rec.date} << 16 | rec.time));
    // Rules out that the comparison above held merely because of the failure answer.
    EXPECT_NE(FileTimeOf("C:\\DATA\\FILE.TXT"), -1);

    // Directories are not normal files.
    EXPECT_FALSE(FileExists("C:\\DATA\\SUB"));
    EXPECT_FALSE(FileExists("C:\\DATA\\NONE.TXT"));
    EXPECT_EQ(FileSizeOf("C:\\DATA\\NONE.TXT"), -1);
    EXPECT_EQ(FileTimeOf("C:\\DATA\\NONE.TXT"), -1);
    // The failed search is reported by the next IoErr, once.
    std::uint16_t search_error = DosCallError;
    // The code is saved first because IoErr takes it away. The last search above, by FileTimeOf,
    // is the one that left it.
    EXPECT_NE(search_error, 0);
    EXPECT_TRUE(IoErr());
    EXPECT_EQ(IoErrCode, search_error);
    EXPECT_FALSE(IoErr());
}

// The test starts in C:\DATA and not in the root, so that a call which ended up in the directory
// it was asked about, or in the root, would show. The check follows each case, including the paths
// that are no directory.
TEST_F(Utilities, IsDirectoryKeepsTheCurrentDirectory) {
    MakeFile("DATA/FILE.TXT", "x");
    struct Case {
        std::string path;
        bool directory;
    };
    const std::vector<Case> cases = {
        {"C:\\DATA", true}, {"C:\\DATA\\", true},          {"..\\DATA\\", true},
        {"C:\\", true},     {"C:\\DATA\\FILE.TXT", false}, {"C:\\NONE\\", false},
        {"", false},
    };
    ASSERT_EQ(dos::ChDir("C:\\DATA"), 0);
    for (const auto& c : cases) {
        EXPECT_EQ(IsDirectory(c.path), c.directory) << c.path;
        EXPECT_EQ(CurrentDirectory(), "C:\\DATA") << c.path;
    }
}

// EraseFile answers true for an error, the reverse of FileExists or CopyFile. EraseFiles answers
// the code that ended its search, so kNoMoreFiles is the normal end of a run that erased its
// matches.
TEST_F(Utilities, ErasingFiles) {
    MakeFile("ONE.TMP", "1");
    MakeFile("SUB/TWO.TMP", "2");
    MakeFile("SUB/THREE.TMP", "3");
    MakeFile("SUB/KEEP.DAT", "4");
    std::filesystem::create_directories(Host("SUB/DIR.TMP"));

    EXPECT_FALSE(EraseFile("C:\\ONE.TMP"));
    EXPECT_FALSE(std::filesystem::exists(Host("ONE.TMP")));
    EXPECT_TRUE(EraseFile("C:\\ONE.TMP"));
    EXPECT_EQ(IoErrCode, 2);

    EXPECT_EQ(EraseFiles("C:\\SUB\\*.TMP"), dos::kNoMoreFiles);
    EXPECT_FALSE(std::filesystem::exists(Host("SUB/TWO.TMP")));
    EXPECT_FALSE(std::filesystem::exists(Host("SUB/THREE.TMP")));
    EXPECT_TRUE(std::filesystem::exists(Host("SUB/KEEP.DAT")));
    // The directory matches *.TMP as well but is passed over, which also leaves the second
    // EraseFiles below with nothing to erase.
    EXPECT_TRUE(std::filesystem::is_directory(Host("SUB/DIR.TMP")));
    EXPECT_NE(EraseFiles("C:\\SUB\\*.TMP"), 0);
}

TEST(AddBackslashTest, AppendsOnlyWhereNeeded) {
    struct Case {
        std::string path, result;
    };
    // "C:" stays as it is because it means the current directory of the drive; with a backslash it
    // would name the root. An empty path stays empty for a like reason: a lone backslash would be
    // the root.
    const std::vector<Case> cases = {
        {"", ""},         {"C:", "C:"}, {"C:\\", "C:\\"}, {"C:\\QX", "C:\\QX\\"},
        {"QX\\", "QX\\"}, {"A", "A\\"},
    };
    for (const auto& c : cases) EXPECT_EQ(AddBackslash(c.path), c.result) << c.path;
}

class CopyAndMove : public testing::DoorDrive {
protected:
    // TearDown runs even when an assertion ends the test early, so a heap budget set by one test
    // can't reach the next.
    void TearDown() override {
        rt::SetHeapBudget(0);
        DoorDrive::TearDown();
    }

    // Sets a file's modification time to a DOS-representable moment.
    void SetTime(const std::string& relative, std::filesystem::file_time_type when) {
        std::filesystem::last_write_time(Host(relative), when);
    }

    // The values repeat only every 251 bytes, a prime, so a block of a power-of-two size that is
    // lost, doubled or swapped shifts the pattern and is noticed. At 200000 bytes the largest
    // product is still well inside an int.
    std::string Big() const {
        std::string data;
        for (int i = 0; i < 200000; ++i) data.push_back(static_cast<char>(i * 7 % 251));
        return data;
    }
};

TEST_F(CopyAndMove, CopyKeepsContentAndDate) {
    MakeFile("SRC.DAT", Big());
    // Fifty hours back is far enough that a copy stamped with the present time could not pass.
    SetTime("SRC.DAT", std::filesystem::file_time_type::clock::now() - std::chrono::hours(50));
    EXPECT_TRUE(CopyFile("C:\\SRC.DAT", "C:\\DST.DAT"));
    EXPECT_EQ(HostContent("DST.DAT"), Big());
    EXPECT_EQ(FileTimeOf("C:\\DST.DAT"), FileTimeOf("C:\\SRC.DAT"));
    // A copy replaces an existing destination.
    MakeFile("SMALL.DAT", "abc");
    // The old destination is 200000 bytes long, so any tail left behind the three new bytes would
    // show.
    EXPECT_TRUE(CopyFile("C:\\SMALL.DAT", "C:\\DST.DAT"));
    EXPECT_EQ(HostContent("DST.DAT"), "abc");
}

TEST_F(CopyAndMove, AppendAddsToAnExistingFileOnly) {
    MakeFile("A.TXT", "first ");
    MakeFile("B.TXT", "second");
    EXPECT_TRUE(CopyOrAppendFile("C:\\B.TXT", "C:\\A.TXT", true));
    EXPECT_EQ(HostContent("A.TXT"), "first second");
    EXPECT_FALSE(CopyOrAppendFile("C:\\B.TXT", "C:\\NONE.TXT", true));
    EXPECT_FALSE(std::filesystem::exists(Host("NONE.TXT")));
}

// Each call must answer true and do nothing: a copy that truncated its destination would empty the
// source, an append would double it and a move could erase the only file. The cases share one
// file, so damage done by one would persist into those after it.
TEST_F(CopyAndMove, OneFileUnderTwoNamesIsLeftAlone) {
    MakeFile("SAME.TXT", "content");
    std::filesystem::create_directories(Host("D"));
    std::filesystem::create_symlink(Host("SAME.TXT"), Host("D/LINK.TXT"));
    MapDrives("C=" + root_.string() + ";D=" + root_.string());
    struct Case {
        std::string source, destination;
    };
    const std::vector<Case> cases = {
        {"C:\\SAME.TXT", "C:\\SAME.TXT"},    {"C:\\SAME.TXT", "c:\\same.txt"},
        {"C:\\SAME.TXT", "D:\\SAME.TXT"},     // two drives over one directory
        {"C:\\SAME.TXT", "C:\\D\\LINK.TXT"},  // a link
        {"C:\\D\\..\\SAME.TXT", "SAME.TXT"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(CopyFile(c.source, c.destination)) << c.destination;
        EXPECT_TRUE(CopyOrAppendFile(c.source, c.destination, true)) << c.destination;
        EXPECT_TRUE(MoveFile(c.source, c.destination)) << c.destination;
        EXPECT_EQ(HostContent("SAME.TXT"), "content") << c.destination;
    }
}

TEST_F(CopyAndMove, FailuresAnswerFalse) {
    MakeFile("SRC.DAT", "data");
    EXPECT_FALSE(CopyFile("C:\\NONE.DAT", "C:\\DST.DAT"));
    EXPECT_FALSE(std::filesystem::exists(Host("DST.DAT")));
    EXPECT_FALSE(CopyFile("C:\\SRC.DAT", "C:\\NODIR\\DST.DAT"));
    rt::SetHeapBudget(1000);
    // The copy buffer can't be had from 1000 bytes, and the refusal comes before the destination
    // is created. With 1100 bytes the same copy succeeds.
    EXPECT_FALSE(CopyFile("C:\\SRC.DAT", "C:\\DST.DAT"));
    EXPECT_FALSE(std::filesystem::exists(Host("DST.DAT")));
    rt::SetHeapBudget(1100);
    EXPECT_TRUE(CopyFile("C:\\SRC.DAT", "C:\\DST.DAT"));
    EXPECT_EQ(HostContent("DST.DAT"), "data");
    EXPECT_EQ(rt::MaxAvail(), 1100);  // the buffer went back
}

TEST_F(CopyAndMove, MoveOnOneDriveRenames) {
    MakeFile("SRC.DAT", "new");
    MakeFile("DST.DAT", "old");
    EXPECT_TRUE(MoveFile("C:\\SRC.DAT", "C:\\DST.DAT"));
    EXPECT_EQ(HostContent("DST.DAT"), "new");
    EXPECT_FALSE(std::filesystem::exists(Host("SRC.DAT")));
    // The one remaining entry is DST.DAT; the replaced file has not been left behind under some
    // other name.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 1);

    std::filesystem::create_directories(Host("SUB"));
    EXPECT_TRUE(MoveFile("C:\\DST.DAT", "C:\\SUB\\MOVED.DAT"));
    EXPECT_EQ(HostContent("SUB/MOVED.DAT"), "new");
}

TEST_F(CopyAndMove, AFailedMoveKeepsTheDestination) {
    MakeFile("SRC.DAT", "new");
    MakeFile("DST.DAT", "old");
    dos::Handle busy;
    // Even a handle that denies nothing to others blocks the rename. It is closed before the
    // contents are compared.
    ASSERT_EQ(dos::Open("C:\\SRC.DAT", dos::mode::kRead | dos::mode::kDenyNone, busy), 0);
    EXPECT_FALSE(MoveFile("C:\\SRC.DAT", "C:\\DST.DAT"));  // an open file cannot be renamed
    dos::Close(busy);
    EXPECT_EQ(HostContent("DST.DAT"), "old");
    EXPECT_EQ(HostContent("SRC.DAT"), "new");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(root_), {}), 2);

    EXPECT_FALSE(MoveFile("C:\\NONE.DAT", "C:\\DST.DAT"));
    EXPECT_EQ(HostContent("DST.DAT"), "old");
}

TEST_F(CopyAndMove, MoveAcrossDrivesCopiesAndErases) {
    std::filesystem::create_directories(Host("OTHER"));
    MapDrives("C=" + root_.string() + ";D=" + Host("OTHER").string());
    MakeFile("SRC.DAT", Big());
    SetTime("SRC.DAT", std::filesystem::file_time_type::clock::now() - std::chrono::hours(30));
    // The date has to be read before the move, which erases the source.
    std::int32_t time = FileTimeOf("C:\\SRC.DAT");
    EXPECT_TRUE(MoveFile("C:\\SRC.DAT", "D:\\DST.DAT"));
    EXPECT_EQ(HostContent("OTHER/DST.DAT"), Big());
    EXPECT_EQ(FileTimeOf("D:\\DST.DAT"), time);
    EXPECT_FALSE(std::filesystem::exists(Host("SRC.DAT")));
    // The source is gone by now, so this second move fails, and it must do so without touching the
    // destination.
    EXPECT_FALSE(MoveFile("C:\\SRC.DAT", "D:\\DST.DAT"));
    EXPECT_EQ(HostContent("OTHER/DST.DAT"), Big());
}

TEST_F(Utilities, ArchiveTypeBySignature) {
    struct Case {
        std::string content, type;
    };
    // The s suffix keeps the zero bytes that a plain literal would end at. The ARC case is joined
    // from two pieces because "\x08abc" would be read as a single hex escape. In "\x1A\x00-lh" the
    // first byte alone suggests ARC, but the "-lh" at offset 2 is tested later and decides.
    const std::vector<Case> cases = {
        {"PK\x03\x04xyz"s, "ZIP"},
        {"PK\x05\x06\x00"s, "ZIP"},
        {"PK\x03\x05\x00"s, ""},
        {"\x1A\x08"s + "abc", "ARC"},
        {"xx-lh5-"s, "LZH"},
        {"ZOO 2.10"s, "ZOO"},
        {"\x60\xEA\x00\x00\x00"s, "ARJ"},
        {"\x1A\x00-lh"s, "LZH"},  // a later match wins
        {"PK\x03\x04"s, ""},      // shorter than five bytes
        {""s, ""},
        {"hello"s, ""},
    };
    for (const auto& c : cases) {
        MakeFile("FILE.ARC", c.content);
        EXPECT_EQ(ArchiveType("C:\\FILE.ARC"), c.type) << c.content;
    }
    EXPECT_EQ(ArchiveType("C:\\NONE.ARC"), "");
}

// A stuffed key holds the scan code in its high byte and the character in its low byte. F1 has no
// character, so it takes two reads, zero and then 0x3B, and KeyPressedDos has to answer true
// between them for a caller that polls before each read.
TEST(DosKeys, ExtendedKeysComeAsZeroThenTheScanCode) {
    kbd::DiscardKeys();
    EXPECT_FALSE(KeyPressedDos());
    ASSERT_TRUE(kbd::StuffKey(0x1E61));  // "a"
    ASSERT_TRUE(kbd::StuffKey(kbd::keys::kF1));
    ASSERT_TRUE(kbd::StuffKey(kbd::keys::kEnter));
    EXPECT_TRUE(KeyPressedDos());
    EXPECT_EQ(ReadKeyDos(), 'a');
    EXPECT_EQ(ReadKeyDos(), '\0');
    EXPECT_TRUE(KeyPressedDos());  // the scan code still waits
    EXPECT_EQ(ReadKeyDos(), '\x3B');
    EXPECT_EQ(ReadKeyDos(), '\r');
    EXPECT_FALSE(KeyPressedDos());
}

}  // namespace
}  // namespace ormb::doorlib
