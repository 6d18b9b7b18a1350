/*
 * Exercises the engine's file calls over DOS and how their failures turn into IsamError numbers.
 * Most tests work on one file of a mapped drive: they change it through the engine's calls and
 * compare the bytes on the host side, or make the DOS entry fail a chosen call. The others cover a
 * drive that is not ready and a waiting loop under a virtual clock.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>

#include "isam/dos_file.h"
#include "isam/multitasker.h"
#include "isam/status.h"
#include "isam_fixture.h"
#include "platform/clock/clock.h"

namespace ormb::isam {
namespace {

using testing::Bytes;
using testing::DriveTest;

class FileAccess : public DriveTest {
protected:
    void SetUp() override {
        DriveTest::SetUp();
        ClearIsamError();
        file_.name = "C:\\FILE.DAT";
    }
    void TearDown() override {
        // A test may leave the file open, closed or never opened, so only an open handle is
        // closed, and that before the base class ends its own part.
        if (file_.IsOpen()) dos::Close(file_.handle);
        ClearIsamError();
        DriveTest::TearDown();
    }

    IsamDosFile file_;
};

// Each DOS failure of an operation maps to its engine number.
struct MappingCase {
    const char* operation;
    std::uint16_t dos_error;
    std::uint16_t expected;
};

class ErrorMapping : public FileAccess, public ::testing::WithParamInterface<MappingCase> {};

TEST_P(ErrorMapping, DosErrorGivesEngineNumber) {
    const MappingCase& c = GetParam();
    const std::string op = c.operation;
    WriteHostBytes("FILE.DAT", Bytes(8, 1));
    // Create and open are themselves under test and start from a closed file. The others need a
    // valid handle, opened before the failure is armed so that this opening is not the call that
    // fails.
    if (op != "create" && op != "open") {
        ASSERT_TRUE(DosOpen(file_, true, false));
    }
    std::uint8_t buffer[8];
    std::int64_t size = 0;
    bool same = true;
    const std::map<std::string, std::function<bool()>> operations = {
        {"create", [&] { return DosCreate(file_); }},
        {"open", [&] { return DosOpen(file_, true, false); }},
        {"close", [&] { return DosClose(file_); }},
        {"delete", [&] { return DosDelete(file_.name); }},
        {"size", [&] { return DosFileSize(file_, size); }},
        {"read", [&] { return ReadAtPosition(file_, 0, buffer, 8); }},
        {"write", [&] { return WriteAtPosition(file_, 0, buffer, 8); }},
        {"flush-close", [&] { return FlushHandle(file_, false, same); }},
    };
    // The failing call is the operation's first DOS call, or its second where a commit comes
    // first.
    int nth = 1;
    if (op == "flush-close") {
        dos_.fail_commit = true;
        nth = 2;  // duplicate, then the close of the duplicate
    }
    dos_.FailNext(nth, c.dos_error);
    EXPECT_FALSE(operations.at(op)());
    EXPECT_FALSE(IsamOK);
    EXPECT_EQ(IsamError, c.expected);
}

// The same DOS error can give different numbers by operation: 3 is 9900 for create but 9903 for
// open and delete, and 2 is 9903 for open but 10140 for create. Errors without a number of their
// own, such as 5, end as 10140.
INSTANTIATE_TEST_SUITE_P(
    Table, ErrorMapping,
    ::testing::Values(MappingCase{"create", 3, 9900}, MappingCase{"create", 4, 9901},
                      MappingCase{"create", 2, 10140}, MappingCase{"create", 5, 10140},
                      MappingCase{"open", 2, 9903}, MappingCase{"open", 3, 9903},
                      MappingCase{"open", 4, 9901}, MappingCase{"open", 12, 9908},
                      MappingCase{"open", 5, 10140}, MappingCase{"open", 32, 10140},
                      MappingCase{"close", 6, 9904}, MappingCase{"close", 5, 10140},
                      MappingCase{"delete", 2, 9903}, MappingCase{"delete", 3, 9903},
                      MappingCase{"delete", 5, 10140}, MappingCase{"size", 6, 9904},
                      MappingCase{"size", 5, 10140}, MappingCase{"read", 6, 9904},
                      MappingCase{"read", 5, 10140}, MappingCase{"write", 6, 9904},
                      MappingCase{"write", 29, 10140}, MappingCase{"flush-close", 6, 9904},
                      MappingCase{"flush-close", 5, 10140}));

TEST_F(FileAccess, RealFailuresOfOpenAndCreate) {
    IsamDosFile missing{dos::kNoHandle, "C:\\NONE.DAT"};
    EXPECT_FALSE(DosOpen(missing, false, false));
    EXPECT_EQ(IsamError, kErrFileNotFound);
    IsamDosFile nowhere{dos::kNoHandle, "C:\\NODIR\\NEW.DAT"};
    EXPECT_FALSE(DosCreate(nowhere));
    EXPECT_EQ(IsamError, kErrInvalidPathName);
}

TEST_F(FileAccess, BlockTransfersGoInPiecesOf65520) {
    ASSERT_TRUE(DosCreate(file_));
    // The bytes count up and wrap at 256. Since 65520 is 255 * 256 + 240, the second piece starts
    // with 240, so a piece put in the wrong place shows in the comparison.
    Bytes data(70000);
    std::iota(data.begin(), data.end(), 0);
    ASSERT_TRUE(WriteAtPosition(file_, 0, data.data(), 70000));
    dos_.ResetCounts();
    Bytes back(70000);
    ASSERT_TRUE(ReadAtPosition(file_, 0, back.data(), 70000));
    EXPECT_EQ(dos_.read_sizes, (std::vector<std::uint32_t>{65520, 4480}));
    EXPECT_EQ(back, data);
    EXPECT_EQ(HostBytes("FILE.DAT"), data);
}

TEST_F(FileAccess, ShortReadIsAReadError) {
    WriteHostBytes("FILE.DAT", Bytes(10, 7));
    ASSERT_TRUE(DosOpen(file_, false, false));
    std::uint8_t buffer[8];
    // From offset 4 only 6 of the 8 bytes asked for exist. DOS reports such a read as a success
    // with a smaller count, so the engine has to compare the counts itself.
    EXPECT_FALSE(ReadAtPosition(file_, 4, buffer, 8));
    EXPECT_EQ(IsamError, kErrRead);
}

TEST_F(FileAccess, WriteOfNothingCutsTheFile) {
    WriteHostBytes("FILE.DAT", Bytes(300, 7));
    ASSERT_TRUE(DosOpen(file_, true, false));
    // A DOS write of 0 bytes sets the end of the file at the write position, so offset 1 keeps 1
    // byte of the 300.
    ASSERT_TRUE(WriteAtPosition(file_, 1, nullptr, 0));
    EXPECT_EQ(HostBytes("FILE.DAT"), Bytes{7});
}

TEST_F(FileAccess, WriteZerosFillsTheRange) {
    WriteHostBytes("FILE.DAT", Bytes(3000, 7));
    ASSERT_TRUE(DosOpen(file_, true, false));
    ASSERT_TRUE(WriteZeros(file_, 10, 2500));
    Bytes expected(3000, 7);
    // Bytes 10 to 2509 become zero; the 10 before them and the 490 after them must stay 7.
    std::fill(expected.begin() + 10, expected.begin() + 2510, 0);
    EXPECT_EQ(HostBytes("FILE.DAT"), expected);
}

TEST_F(FileAccess, FlushFallsBackToDuplicateThenReopen) {
    WriteHostBytes("FILE.DAT", Bytes(4, 1));
    ASSERT_TRUE(DosOpen(file_, true, false));
    bool same = false;
    EXPECT_TRUE(FlushHandle(file_, false, same));
    EXPECT_TRUE(same);

    dos_.fail_commit = true;
    EXPECT_TRUE(FlushHandle(file_, false, same));
    EXPECT_TRUE(same);

    // The commit still fails from the step above, so with the duplicate failing too only closing
    // and reopening the file is left. Passing true rules that out and the flush fails; passing
    // false allows it, and `same` comes back false because the caller now has another handle.
    dos_.fail_duplicate = true;
    EXPECT_FALSE(FlushHandle(file_, true, same));
    EXPECT_EQ(IsamError, kErrFlushHandles);
    ClearIsamError();
    EXPECT_TRUE(FlushHandle(file_, false, same));
    EXPECT_FALSE(same);
    ASSERT_TRUE(file_.IsOpen());
    const std::uint8_t byte = 9;
    // Shows that the reopened handle can still be written through.
    EXPECT_TRUE(WriteAtPosition(file_, 0, &byte, 1));
    EXPECT_EQ(HostBytes("FILE.DAT"), (Bytes{9, 1, 1, 1}));
}

TEST_F(FileAccess, DriveNotReadyFailsTheCallWithoutAsking) {
    std::filesystem::create_directory(Host("D"));
    MapDrives(DriveMap() + ";D=" + Host("D").string());
    // The drive letter stays mapped while its directory is gone, which makes the drive not ready.
    std::filesystem::remove(Host("D"));
    bool earlier_handler_asked = false;
    dos::SetCriticalErrorHandler([&](const dos::CriticalError&) {
        earlier_handler_asked = true;
        return dos::CriticalAction::kFail;
    });
    InstallCriticalErrorHandler();
    IsamDosFile file{dos::kNoHandle, "D:\\USERS.DAT"};
    EXPECT_FALSE(DosOpen(file, false, false));
    EXPECT_EQ(IsamError, kErrDriveNotReady);
    EXPECT_FALSE(earlier_handler_asked);
    // Brings back the handler set before the install. The same open now asks it, and its answer
    // kFail ends in the general access error instead of the drive's own.
    RestoreCriticalErrorHandler();
    ClearIsamError();
    EXPECT_FALSE(DosOpen(file, false, false));
    EXPECT_EQ(IsamError, kErrAccess);
    EXPECT_TRUE(earlier_handler_asked);
}

// With no multitasker to hand the slice to, a waiting loop still lets time pass.
TEST(Waiting, GivingUpTheTimeSliceSleeps) {
    ASSERT_TRUE(clock::UseVirtualClock("2026-12-21 10:00:00.00"));
    InitMultitaskerUnit();
    const std::uint64_t start = clock::Milliseconds();
    GiveUpTimeSlice();
    // An EXPECT and not an ASSERT, so that the real clock is put back for later tests even when
    // this fails.
    EXPECT_GT(clock::Milliseconds(), start);
    clock::UseRealClock();
}

}  // namespace
}  // namespace ormb::isam
