/*
 * Checks the rules around the engine's routines and not their work: what they report before the
 * engine is started, after it has stopped, and for pointers that are not open file blocks.
 * Routines supplies one table of calls, which is run once without an engine and once with bad
 * pointers. The other tests cover key numbers, a second start, a refused network type, and the
 * closing of open file blocks by ExitIsam or at program end. Tests on DriveTest start the engine
 * themselves or leave it stopped, while those on EngineTest find it running.
 */
#include <gtest/gtest.h>

#include <functional>

#include "isam/isam.h"
#include "isam_fixture.h"
#include "platform/runtime/exit_chain.h"

namespace ormb::isam {
namespace {

using testing::DriveTest;
using testing::EngineTest;

using Call = std::function<void(IsamFileBlock*)>;

// The call gets the pointer under test; entries that need no file block ignore it.
struct RoutineCase {
    const char* name;
    Call call;
};

// Calls that return a value check it themselves, expecting false or 0, while the caller checks
// IsamOK and IsamError. A routine added here is covered by both tests that use the table.
std::vector<RoutineCase> Routines() {
    // Each lambda keeps its own copy of the record. The one for BTGetRec is mutable because that
    // routine reads into it.
    std::vector<std::byte> record(64);
    return {
        {"BTCreateFileBlock", [](IsamFileBlock*) { BTCreateFileBlock("C:\\X", 22, 0, {}); }},
        {"BTOpenFileBlock",
         [](IsamFileBlock*) {
             // Open needs a pointer variable to fill, so the pointer under test is not used here.
             IsamFileBlock* b = nullptr;
             BTOpenFileBlock(b, "C:\\X", false, false, false, false);
         }},
        {"BTCloseFileBlock", [](IsamFileBlock* b) { BTCloseFileBlock(b); }},
        {"BTCloseAllFileBlocks", [](IsamFileBlock*) { BTCloseAllFileBlocks(); }},
        {"BTFileBlockIsOpen", [](IsamFileBlock* b) { EXPECT_FALSE(BTFileBlockIsOpen(b)); }},
        {"BTFileBlockIsShared", [](IsamFileBlock* b) { EXPECT_FALSE(BTFileBlockIsShared(b)); }},
        {"BTLockFileBlock", [](IsamFileBlock* b) { BTLockFileBlock(b); }},
        {"BTFileBlockIsLocked", [](IsamFileBlock* b) { EXPECT_FALSE(BTFileBlockIsLocked(b)); }},
        {"BTRecIsLocked", [](IsamFileBlock* b) { EXPECT_FALSE(BTRecIsLocked(b, 1)); }},
        {"BTAddRec",
         [record](IsamFileBlock* b) {
             std::int32_t n = 0;
             BTAddRec(b, n, record);
         }},
        {"BTGetRec",
         [record](IsamFileBlock* b) mutable { BTGetRec(b, 1, record, false); }},
        {"BTPutRec", [record](IsamFileBlock* b) { BTPutRec(b, 1, record, true); }},
        {"BTDeleteRec", [](IsamFileBlock* b) { BTDeleteRec(b, 1); }},
        {"BTRecordLength", [](IsamFileBlock* b) { EXPECT_EQ(BTRecordLength(b), 0); }},
        {"BTIndexAllowsDuplicates",
         [](IsamFileBlock* b) { EXPECT_FALSE(BTIndexAllowsDuplicates(b, 1)); }},
    };
}

// Every routine before InitIsam reports 10455.
TEST_F(DriveTest, RoutinesBeforeStartFail) {
    IsamFileBlock* nothing = nullptr;
    for (const RoutineCase& r : Routines()) {
        r.call(nothing);
        EXPECT_FALSE(IsamOK) << r.name;
        EXPECT_EQ(IsamError, kErrNotInitialised) << r.name;
    }
    // The region locks answer true even so.
    EXPECT_TRUE(BTLockRegion(0, 1, 5));
    // The answer is true but the error is still set, so a caller has to look at IsamError to
    // notice the missing start.
    EXPECT_EQ(IsamError, kErrNotInitialised);
    EXPECT_TRUE(BTUnlockRegion(0, 1, 5));
    ExitIsam();
    EXPECT_EQ(IsamError, kErrNotInitialised);
    // The create in the table must have been refused before it touched the drive.
    EXPECT_FALSE(HostExists("X.DAT"));
}

// A pointer that is not an open file block is refused without being touched.
TEST_F(EngineTest, ForeignPointersAreInvalidFileBlocks) {
    // Large, aligned and zeroed, so the test itself gives the engine valid memory to look at even
    // if it should read from it.
    alignas(64) std::uint8_t garbage[256] = {};
    auto* foreign = reinterpret_cast<IsamFileBlock*>(garbage);
    IsamFileBlock* closed = CreateAndOpen("DB", 30, {{4, 0}});
    // BTCloseFileBlock clears the pointer it is given, so a copy is needed to keep the old
    // address.
    IsamFileBlock* stale = closed;
    BTCloseFileBlock(closed);
    for (IsamFileBlock* block : {foreign, stale, static_cast<IsamFileBlock*>(nullptr)}) {
        for (const RoutineCase& r : Routines()) {
            const std::string name = r.name;
            // These three take no existing file block, so a bad pointer cannot make them fail.
            if (name == "BTCreateFileBlock" || name == "BTOpenFileBlock" ||
                name == "BTCloseAllFileBlocks") {
                continue;
            }
            // The lambdas take the pointer by value, so a close in the table cannot clear `block`
            // for the routines after it.
            r.call(block);
            EXPECT_FALSE(IsamOK) << r.name;
            EXPECT_EQ(IsamError, kErrInvalidFileBlock) << r.name;
        }
    }
}

TEST_F(EngineTest, KeyNumbersAreChecked) {
    IsamFileBlock* block = CreateAndOpen("DB", 30, {{4, 1}, {6, 0}});
    EXPECT_TRUE(BTIndexAllowsDuplicates(block, 1));
    EXPECT_FALSE(BTIndexAllowsDuplicates(block, 2));
    EXPECT_TRUE(IsamOK);
    // Key numbers start at 1, so with two indexes 0 and 3 are the nearest wrong ones.
    for (std::uint16_t k : {0, 3}) {
        EXPECT_FALSE(BTIndexAllowsDuplicates(block, k));
        EXPECT_EQ(IsamError, kErrInvalidKeyNumber);
    }
}

// A start that is refused returns 0, and the blocks opened under the first one stay usable.
TEST_F(EngineTest, SecondStartChangesNothing) {
    IsamFileBlock* block = CreateAndOpen("DB", 30, {});
    EXPECT_EQ(InitIsam(kSingleUser, 0, 0), 0);
    EXPECT_EQ(IsamError, kErrAlreadyInitialised);
    EXPECT_TRUE(BTFileBlockIsOpen(block));
}

TEST_F(EngineTest, ExitClosesTheFileBlocks) {
    IsamFileBlock* block = CreateAndOpen("DB", 30, {});
    std::int32_t n = 0;
    BTAddRec(block, n, testing::Record(30, 3));
    ExitIsam();
    ASSERT_TRUE(IsamOK);
    EXPECT_EQ(HostBytes("DB.DAT")[20], 0);
    EXPECT_EQ(testing::LE32(HostBytes("DB.DAT"), 8), 1);
    // Without an engine the missing start is reported, not the stale pointer as after
    // BTCloseAllFileBlocks.
    EXPECT_FALSE(BTFileBlockIsOpen(block));
    EXPECT_EQ(IsamError, kErrNotInitialised);
    // Shows that the engine can start again after an exit, and gives TearDown a running one to
    // stop.
    ASSERT_GT(InitIsam(kSingleUser, 0, 0), 0);
}

TEST_F(DriveTest, OnlyTheSingleUserNetworkStarts) {
    // DriveTest sets no heap budget, so tests that start the engine themselves must do it first.
    // TearDown sets it back to 0.
    rt::SetHeapBudget(1 << 20);
    for (std::uint8_t type : {3, 255}) {
        EXPECT_EQ(InitIsam(type, 0, 0), 0);
        EXPECT_EQ(IsamError, kErrNetInit);
    }
    // A value other than 0, to show that the start really sets the station.
    IsamStation = 7;
    EXPECT_GT(InitIsam(kSingleUser, 0, 64), 0);
    EXPECT_EQ(IsamStation, 0);
    ExitIsam();
    EXPECT_TRUE(IsamOK);
}

// At program end the engine's exit handler closes what is still open.
TEST_F(DriveTest, ProgramEndClosesOpenFileBlocks) {
    rt::SetHeapBudget(1 << 20);
    const int code = rt::RunProgram({"PROG"}, [] {
        InitIsamUnit();
        InitIsam(kSingleUser, 0, 0);
        BTCreateFileBlock("C:\\END", 30, 0, {});
        IsamFileBlock* block = nullptr;
        BTOpenFileBlock(block, "C:\\END", false, false, false, false);
        std::int32_t n = 0;
        BTAddRec(block, n, testing::Record(30, 1));
        // Ends the program with the block still open, so only the exit handler can write the
        // header back.
        rt::Halt(3);
    });
    EXPECT_EQ(code, 3);
    // The cleared mark and the count of 1 together show a complete close, not just a file left
    // behind.
    EXPECT_EQ(HostBytes("END.DAT")[20], 0);
    EXPECT_EQ(testing::LE32(HostBytes("END.DAT"), 8), 1);
    // The engine stays started: the handler closes, it does not stop.
    ExitIsam();
    EXPECT_TRUE(IsamOK);
}

}  // namespace
}  // namespace ormb::isam
