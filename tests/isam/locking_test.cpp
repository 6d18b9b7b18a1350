// Locks between stations that are real processes: the parent is one station on a virtual
// clock, so the retry times of a refused lock are exact; a child is the other.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "isam/formats.h"
#include "isam/isam.h"
#include "platform/clock/clock.h"
#include "platform/dos/netware_standin.h"
#include "tests/isam/crashing_dos.h"
#include "tests/isam/shared_fixture.h"
#include "tests/platform/stops_program.h"

namespace ormb::isam {
namespace {

using testing::SharedBlock;
using testing::Bytes;
using ormb::testing::ChildProcess;

constexpr const char* kStart = "2026-01-01 12:00:00.00";

// How a child station holds the file block while the parent tries it.
enum class Hold { kReadLock, kWriteLock };

class StationLocks : public SharedBlock {
protected:
    // A child station 1 that opens the block, waits for 'g', takes the lock, says 'L' and
    // holds it until it hears anything more.
    static int Holder(ChildProcess& self, Hold hold, bool save_mode) {
        if (!StartStation(kDosRegionLocks, 1)) return 2;
        IsamFileBlock* block = OpenShared(save_mode);
        if (block == nullptr) return 3;
        self.Tell('O');
        if (self.Hear() != 'g') return 4;
        if (hold == Hold::kReadLock) {
            BTReadLockFileBlock(block);
        } else {
            BTLockFileBlock(block);
        }
        if (!IsamOK) return 5;
        self.Tell('L');
        self.Hear();
        BTUnlockFileBlock(block);
        BTCloseFileBlock(block);
        ExitIsam();
        return IsamOK ? 0 : 6;
    }

    // A child station 1 that opens the block, waits for 'g' and adds the entries ("K101", 1),
    // ("K102", 2) ... to index 1 under one write lock.
    static int KeyAdder(ChildProcess& self, std::int32_t count) {
        if (!StartStation(kDosRegionLocks, 1)) return 2;
        IsamFileBlock* b = OpenShared(false);
        if (b == nullptr) return 3;
        self.Tell('O');
        if (self.Hear() != 'g') return 4;
        BTLockFileBlock(b);
        for (std::int32_t n = 1; n <= count && IsamOK; ++n) {
            BTAddKey(b, 1, n, "K" + std::to_string(100 + n));
        }
        BTUnlockFileBlock(b);
        BTCloseFileBlock(b);
        return IsamOK ? 0 : 5;
    }

    // Milliseconds of the virtual clock that `step` waited.
    template <typename Step>
    static std::uint64_t Waited(Step step) {
        const std::uint64_t start = clock::Milliseconds();
        step();
        return clock::Milliseconds() - start;
    }

    void KillHolder(bool save_mode);

    // This station (2) opens the block once the holder has, then lets the holder lock it.
    IsamFileBlock* OpenThenLetHolderLock(ChildProcess& holder) {
        EXPECT_EQ(holder.Hear(), 'O');
        StartParentStation();
        IsamFileBlock* block = OpenShared(false);
        EXPECT_NE(block, nullptr) << IsamError;
        holder.Tell('g');
        EXPECT_EQ(holder.Hear(), 'L');
        return block;
    }

    void StartParentStation() {
        ASSERT_TRUE(clock::UseVirtualClock(kStart));
        ASSERT_TRUE(StartStation(kDosRegionLocks, 2));
    }
};

TEST_F(StationLocks, AHeldReadLockRefusesAWriteLockAfterTheTableAttempts) {
    ChildProcess holder([](ChildProcess& self) { return Holder(self, Hold::kReadLock, false); });
    IsamFileBlock* block = OpenThenLetHolderLock(holder);
    ASSERT_NE(block, nullptr);
    // The byte is free; the table region is tried 41 times with a delay after each.
    EXPECT_EQ(Waited([&] { BTLockFileBlock(block); }), 41u * 50u);
    EXPECT_EQ(IsamError, kErrLock);
    EXPECT_EQ(IsamErrorClass(), 2);
    EXPECT_FALSE(BTFileBlockIsLocked(block));
    // Readers share.
    EXPECT_EQ(Waited([&] { BTReadLockFileBlock(block); }), 0u);
    EXPECT_TRUE(IsamOK) << IsamError;
    BTUnlockFileBlock(block);
    holder.Tell('e');
    EXPECT_EQ(holder.Wait(), 0);
    // With the holder gone the write lock comes at once.
    EXPECT_EQ(Waited([&] { BTLockFileBlock(block); }), 0u);
    EXPECT_TRUE(BTFileBlockIsLocked(block));
    BTCloseFileBlock(block);
    ExitIsam();
    EXPECT_TRUE(IsamOK) << IsamError;
}

TEST_F(StationLocks, AHeldWriteLockBlocksReadersWritersAndOpeners) {
    ChildProcess holder([](ChildProcess& self) { return Holder(self, Hold::kWriteLock, false); });
    IsamFileBlock* block = OpenThenLetHolderLock(holder);
    ASSERT_NE(block, nullptr);
    struct Refusal {
        const char* what;
        std::function<void()> call;
        std::uint16_t error;
        std::uint64_t waited;
    };
    std::vector<std::byte> record(kLength);
    IsamFileBlock* second = nullptr;
    const Refusal refusals[] = {
        // The station region: 2 attempts, one delay.
        {"read lock", [&] { BTReadLockFileBlock(block); }, kErrReadLock, 50},
        {"temporary read lock", [&] { BTGetRec(block, 0, record, false); }, kErrTemporaryLock, 50},
        {"key search", [&] { BTUsedKeys(block, 1); }, kErrTemporaryLock, 50},
        // The write-lock byte: 3 attempts, a delay after each but the last.
        {"write lock", [&] { BTLockFileBlock(block); }, kErrLock, 100},
        // An open locks the byte once.
        {"open", [&] { BTOpenFileBlock(second, kName, false, false, false, true); }, kErrLockAtOpen, 0},
    };
    for (const Refusal& r : refusals) {
        EXPECT_EQ(Waited(r.call), r.waited) << r.what;
        EXPECT_EQ(IsamError, r.error) << r.what;
        EXPECT_EQ(IsamErrorClass(), 2) << r.what;
    }
    EXPECT_EQ(second, nullptr);
    // A read that takes no lock is not refused.
    BTGetRec(block, 0, record, true);
    EXPECT_TRUE(IsamOK) << IsamError;
    holder.Tell('e');
    EXPECT_EQ(holder.Wait(), 0);
    BTOpenFileBlock(second, kName, false, false, false, true);
    EXPECT_TRUE(IsamOK) << IsamError;
    BTCloseAllFileBlocks();
    ExitIsam();
}

// A writer that holds the write-lock byte while a reader keeps it from the table goes first: a
// new reader waits for it, though no longer than its station lock would (and then reads beside
// the first reader, as readers never wait for readers). The writer gets the table as soon as
// both readers let go.
TEST_F(StationLocks, ANewReaderLetsAWaitingWriterGoFirst) {
    ChildProcess writer([](ChildProcess& self) {
        if (!StartStation(kDosRegionLocks, 3)) return 2;
        IsamFileBlock* block = OpenShared(false);
        if (block == nullptr) return 3;
        self.Tell('O');
        if (self.Hear() != 'g') return 4;
        self.Tell('w');
        if (!Retrying([&] { BTLockFileBlock(block); })) return 5;
        BTUnlockFileBlock(block);
        BTCloseFileBlock(block);
        return IsamOK ? 0 : 6;
    });
    // One open at a time: an open meeting another's is refused.
    ASSERT_EQ(writer.Hear(), 'O');
    ChildProcess reader([](ChildProcess& self) { return Holder(self, Hold::kReadLock, false); });
    IsamFileBlock* block = OpenThenLetHolderLock(reader);
    ASSERT_NE(block, nullptr);
    writer.Tell('g');
    ASSERT_EQ(writer.Hear(), 'w');
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the writer holds the byte
    EXPECT_EQ(Waited([&] { BTReadLockFileBlock(block); }), 50u);
    EXPECT_TRUE(BTFileBlockIsReadLocked(block)) << IsamError;
    BTUnlockFileBlock(block);
    reader.Tell('e');
    EXPECT_EQ(reader.Wait(), 0);
    EXPECT_EQ(writer.Wait(), 0);
    BTCloseFileBlock(block);
    ExitIsam();
    EXPECT_TRUE(IsamOK) << IsamError;
}

// The kernel frees a killed station's locks. Without save mode the update mark tells of the
// half-written block; in save mode the next opener replays the step the killed one left.
void StationLocks::KillHolder(bool save_mode) {
    ChildProcess holder([save_mode](ChildProcess& self) {
        if (!StartStation(kDosRegionLocks, 1)) return 2;
        IsamFileBlock* block = OpenShared(save_mode);
        if (block == nullptr) return 3;
        BTLockFileBlock(block);
        std::int32_t n = 0;
        BTAddRec(block, n, std::vector<std::byte>(kLength));
        if (!IsamOK) return 4;
        if (!save_mode) {
            self.Tell('L');
            self.Hear();
            return 5;
        }
        // Dies writing the new root page: the index header is in the log.
        static testing::CrashingDos crash;
        crash.crash_at = 3;
        SetDosEntry(&crash);
        BTAddKey(block, 1, n, "KILLED");
        return 6;
    });
    if (!save_mode) {
        ASSERT_EQ(holder.Hear(), 'L');
        holder.Kill();
    }
    EXPECT_EQ(holder.Wait(), 128 + SIGKILL);
    StartParentStation();
    IsamFileBlock* block = OpenShared(save_mode);
    if (!save_mode) {
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(IsamError, kErrFileDefect);
        ExitIsam();
        return;
    }
    ASSERT_NE(block, nullptr) << IsamError;
    EXPECT_EQ(Waited([&] { BTLockFileBlock(block); }), 0u);
    EXPECT_TRUE(IsamOK) << IsamError;
    EXPECT_EQ(BTUsedKeys(block, 1), 0);
    BTUnlockFileBlock(block);
    BTCloseFileBlock(block);
    ExitIsam();
    const IntegrityReport report = CheckFileBlockFiles(kName);
    EXPECT_TRUE(report.ok()) << ::testing::PrintToString(report.problems);
    EXPECT_EQ(testing::LE32(HostBytes("SH.DAT"), 8), 1) << "the completed add stays";
}

TEST_F(StationLocks, AKilledHolderFreesItsLocks) { KillHolder(false); }
TEST_F(StationLocks, AKilledSaveModeWriterIsUndoneByTheNextOpener) { KillHolder(true); }

// A station killed under the write lock leaves its half-written change on disk, here pages of a
// page buffer too small to hold them and records beyond the header's count, and the update
// mark set. A station that has the block open already refuses to write it from then on, as an
// open refuses it, instead of building on the damage and clearing the mark over it.
TEST_F(StationLocks, AStationThatOutlivesAKilledWriterRefusesTheDamagedBlock) {
    ChildProcess killed([](ChildProcess& self) {
        IsamStation = 1;
        if (InitIsam(kDosRegionLocks, kEightSlots, 0) <= 0) return 2;
        IsamFileBlock* block = OpenShared(false);
        if (block == nullptr) return 3;
        self.Tell('O');
        if (self.Hear() != 'g') return 4;
        BTLockFileBlock(block);
        for (int i = 0; i < 400 && IsamOK; ++i) {
            std::int32_t n = 0;
            BTAddRec(block, n, std::vector<std::byte>(kLength));
            if (IsamOK) BTAddKey(block, 1, n, "K" + std::to_string(1000 + i));
        }
        if (!IsamOK) return 5;
        self.Tell('L');
        self.Hear();
        return 6;
    });
    IsamFileBlock* block = OpenThenLetHolderLock(killed);
    ASSERT_NE(block, nullptr);
    killed.Kill();
    EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
    ASSERT_EQ(HostBytes("SH.DAT")[20], 1);

    BTLockFileBlock(block);
    EXPECT_EQ(IsamError, kErrFileDefect);
    EXPECT_FALSE(BTFileBlockIsLocked(block));
    BTCloseFileBlock(block);
    EXPECT_TRUE(IsamOK) << IsamError;
    EXPECT_EQ(HostBytes("SH.DAT")[20], 1) << "the mark stays for the rebuild";
    EXPECT_EQ(OpenShared(false), nullptr);
    EXPECT_EQ(IsamError, kErrFileDefect);
    ExitIsam();
}

// A writer killed at each write of its unlock in turn. A station that read the block before
// either refuses it (the update mark is still set) or, when the change is complete on disk,
// knows of it from the table: its own add comes after the killed one's and keeps it.
TEST_F(StationLocks, AWriterKilledInItsUnlockLeavesNoCompleteChangeUnknown) {
    for (int crash_at = 1; crash_at <= 5; ++crash_at) {
        SCOPED_TRACE(crash_at);
        CreateBlock();
        ChildProcess killed([crash_at](ChildProcess& self) {
            if (!StartStation(kDosRegionLocks, 1)) return 2;
            IsamFileBlock* block = OpenShared(false);
            if (block == nullptr) return 3;
            self.Tell('O');
            if (self.Hear() != 'g') return 4;
            BTLockFileBlock(block);
            std::int32_t n = 0;
            BTAddRec(block, n, std::vector<std::byte>(kLength));
            if (IsamOK) BTAddKey(block, 1, n, "KILLED");
            if (!IsamOK) return 5;
            static testing::CrashingDos crash;
            crash.crash_at = crash_at;
            SetDosEntry(&crash);
            BTUnlockFileBlock(block);
            return IsamOK ? 0 : 6;
        });
        ASSERT_EQ(killed.Hear(), 'O');
        ASSERT_TRUE(StartStation(kDosRegionLocks, 2));
        IsamFileBlock* block = OpenShared(false);
        ASSERT_NE(block, nullptr) << IsamError;
        EXPECT_EQ(BTUsedKeys(block, 1), 0);
        killed.Tell('g');
        const int end = killed.Wait();
        EXPECT_TRUE(end == 0 || end == 128 + SIGKILL) << end;
        BTLockFileBlock(block);
        const bool refused = !IsamOK;
        if (refused) {
            EXPECT_EQ(IsamError, kErrFileDefect);
        } else {
            std::int32_t n = 0;
            BTAddRec(block, n, std::vector<std::byte>(kLength));
            BTAddKey(block, 1, n, "SURVIV");
            EXPECT_TRUE(IsamOK) << IsamError;
            BTUnlockFileBlock(block);
        }
        BTCloseFileBlock(block);
        ExitIsam();
        const IntegrityReport report = CheckFileBlockFiles(kName);
        if (refused) {
            EXPECT_EQ(HostBytes("SH.DAT")[20], 1);
            continue;
        }
        EXPECT_TRUE(report.ok()) << ::testing::PrintToString(report.problems);
        const std::vector<IndexEntry> both = {{"KILLED", 1}, {"SURVIV", 2}};
        EXPECT_EQ(report.entries[0], both);
    }
}

TEST_F(StationLocks, UnlockWithoutALockSucceedsAndChangesNothing) {
    StartParentStation();
    IsamFileBlock* block = OpenShared(false);
    ASSERT_NE(block, nullptr) << IsamError;
    const Bytes dialog = HostBytes("SH.DIA");
    BTUnlockFileBlock(block);
    EXPECT_TRUE(IsamOK) << IsamError;
    EXPECT_EQ(HostBytes("SH.DIA"), dialog);
    BTCloseFileBlock(block);
    ExitIsam();
}

// The station table: a fresh one on the first shared open, and a writer's unlock or
// downgrade writes its changes back and marks what it changed in every other station's
// bitmap; in save mode every part is marked.
TEST_F(StationLocks, AnUnlockMarksTheChangedPartsForTheOtherStations) {
    struct Case {
        const char* how;
        bool save_mode;
        bool downgrade;
        std::uint8_t marked;
    };
    StartParentStation();
    // Parts 0 and 2 and the marker (bit 3); every part is 0x0F.
    for (const Case& c : {Case{"unlock", false, false, 0x0D}, Case{"downgrade", false, true, 0x0D},
                          Case{"save mode", true, false, 0x0F}}) {
        IsamFileBlock* block = OpenShared(c.save_mode);
        ASSERT_NE(block, nullptr) << IsamError;
        // Two indexes: bitmaps of 1 byte for 251 slots, after the write-lock byte and 2000.
        Bytes dialog = HostBytes("SH.DIA");
        ASSERT_EQ(dialog.size(), 3u + 251u);
        EXPECT_EQ(dialog[1], 0xD0);
        EXPECT_EQ(dialog[2], 0x07);
        for (std::size_t s = 3; s < dialog.size(); ++s) dialog[s] = 0;
        WriteHostBytes("SH.DIA", dialog);
        BTLockFileBlock(block);
        std::int32_t n = 0;
        BTAddRec(block, n, std::vector<std::byte>(kLength));
        BTAddKey(block, 2, n, "AB");
        if (c.downgrade) {
            BTReadLockFileBlock(block);
            EXPECT_TRUE(BTFileBlockIsReadLocked(block)) << c.how;
        } else {
            BTUnlockFileBlock(block);
        }
        ASSERT_TRUE(IsamOK) << c.how << ": " << IsamError;
        EXPECT_FALSE(BTFileBlockIsLocked(block)) << c.how;
        dialog = HostBytes("SH.DIA");
        EXPECT_EQ(dialog[3 + 2], 0) << c.how << ": this station's own bitmap";
        EXPECT_EQ(dialog[3 + 1], c.marked) << c.how;
        EXPECT_EQ(dialog[3 + 250], c.marked) << c.how;
        EXPECT_EQ(dialog[3 + 0], 0) << c.how << ": slot 0 belongs to no station";
        EXPECT_EQ(HostBytes("SH.DAT")[20], 0) << c.how << ": update mark cleared";
        EXPECT_EQ(testing::LE32(HostBytes("SH.IX"), PageSize(10) + 22), 1) << c.how;
        BTDeleteKey(block, 2, n, "AB");
        EXPECT_EQ(IsamError, kErrMustBeLocked) << c.how;
        BTCloseFileBlock(block);
        BTOpenFileBlock(block, kName, false, false, false, false);
        BTDeleteKey(block, 2, n, "AB");
        BTCloseFileBlock(block);
        ASSERT_TRUE(IsamOK) << c.how << ": " << IsamError;
    }
    ExitIsam();
}

// A writer that finds another station's change takes it into its caches and clears its own
// bitmap by the time it lets go, whether or not it changed anything itself.
TEST_F(StationLocks, AWriterClearsItsBitmapAtTheUnlock) {
    ChildProcess writer([](ChildProcess& self) { return KeyAdder(self, 1); });
    ASSERT_EQ(writer.Hear(), 'O');
    StartParentStation();
    IsamFileBlock* block = OpenShared(false);
    ASSERT_NE(block, nullptr) << IsamError;
    writer.Tell('g');
    ASSERT_EQ(writer.Wait(), 0);
    constexpr std::size_t kOwnBitmap = 3 + 2;  // station 2, bitmaps of 1 byte
    EXPECT_NE(HostBytes("SH.DIA")[kOwnBitmap], 0);
    BTLockFileBlock(block);
    EXPECT_EQ(BTUsedKeys(block, 1), 1);
    BTUnlockFileBlock(block);
    EXPECT_TRUE(IsamOK) << IsamError;
    EXPECT_EQ(HostBytes("SH.DIA")[kOwnBitmap], 0);
    BTCloseFileBlock(block);
    ExitIsam();
}

// What other stations did to the table since this station last held the write lock is kept at
// its next unlock, however it came to the write lock: here station 7 took in this station's
// change (parts 0 and 1) and cleared its bitmap, so it is told only of the second (parts 0, 2).
TEST_F(StationLocks, AnUnlockWritesTheTableAsItIsNow) {
    enum class Path { kFromNoLock, kUpgrade, kAfterDowngrade };
    StartParentStation();
    IsamFileBlock* block = OpenShared(false);
    ASSERT_NE(block, nullptr) << IsamError;
    constexpr std::size_t kOther = 3 + 7;  // station 7's bitmap
    std::int32_t n = 0;
    for (const Path path : {Path::kFromNoLock, Path::kUpgrade, Path::kAfterDowngrade}) {
        const int p = static_cast<int>(path);
        PatchHostBytes("SH.DIA", kOther, {0x00});
        BTLockFileBlock(block);
        BTAddRec(block, n, std::vector<std::byte>(kLength));
        BTAddKey(block, 1, n, "K" + std::to_string(n));
        if (path == Path::kAfterDowngrade) {
            BTReadLockFileBlock(block);
        } else {
            BTUnlockFileBlock(block);
        }
        ASSERT_TRUE(IsamOK) << p << ": " << IsamError;
        EXPECT_EQ(HostBytes("SH.DIA")[kOther], 0x0B) << p;
        PatchHostBytes("SH.DIA", kOther, {0x00});
        if (path == Path::kUpgrade) BTReadLockFileBlock(block);
        BTLockFileBlock(block);
        BTAddRec(block, n, std::vector<std::byte>(kLength));
        BTAddKey(block, 2, n, "A" + std::to_string(n));
        BTUnlockFileBlock(block);
        ASSERT_TRUE(IsamOK) << p << ": " << IsamError;
        EXPECT_EQ(HostBytes("SH.DIA")[kOther], 0x0D) << p;
    }
    BTCloseFileBlock(block);
    ExitIsam();
}

// The other station's change reaches this one's caches when it next reads.
TEST_F(StationLocks, AReaderSeesAnotherStationsChangeAtItsNextRead) {
    ChildProcess writer([](ChildProcess& self) { return KeyAdder(self, 70); });
    ASSERT_EQ(writer.Hear(), 'O');
    StartParentStation();
    IsamFileBlock* block = OpenShared(false);
    ASSERT_NE(block, nullptr) << IsamError;
    BTAddKey(block, 1, 1, "X");
    EXPECT_EQ(IsamError, kErrMustBeLocked);
    EXPECT_EQ(BTUsedKeys(block, 1), 0);
    std::int32_t record = 0;
    std::string key;
    BTClearKey(block, 1);
    writer.Tell('g');
    EXPECT_EQ(writer.Wait(), 0);
    EXPECT_EQ(BTUsedKeys(block, 1), 70);
    // The position before the first entry stands through the change: the step back from it
    // reaches the last entry the other station added.
    BTPrevKey(block, 1, record, key);
    EXPECT_EQ(key, "K170");
    EXPECT_EQ(record, 70);
    BTClearKey(block, 1);
    BTPrevKey(block, 1, record, key);
    EXPECT_EQ(key, "K170");
    EXPECT_EQ(record, 70);
    BTCloseFileBlock(block);
    ExitIsam();
}

// A station walking index 1 goes on from the entry it holds after another station changed that
// index around it; its position in index 2, which the other station left alone, stays where it
// was, except in save mode, where every unlock reports every part as changed.
TEST_F(StationLocks, AWalkGoesOnFromItsEntryAfterAnotherStationsChange) {
    constexpr int kEntries = 200;  // K0010, K0020 ... K2000 in index 1; "D" for each in index 2
    auto key = [](int n) {
        char text[8];
        std::snprintf(text, sizeof text, "K%04d", n);
        return std::string(text);
    };
    using Change = std::function<void(IsamFileBlock*)>;
    auto add = [key](IsamFileBlock* b, int from, int to) {
        for (int n = from; n <= to && IsamOK; ++n) {
            if (n % 10 != 0) BTAddKey(b, 1, 1000 + n, key(n));
        }
    };
    auto remove = [key](IsamFileBlock* b, int from, int to) {
        for (int n = from; n <= to && IsamOK; n += 10) BTDeleteKey(b, 1, n / 10, key(n));
    };
    struct Case {
        const char* change;
        Change apply;
        std::int32_t used;     // index 1's entries afterwards
        std::string next;      // what the walk's next step returns, empty for its end
    };
    const Case cases[] = {
        {"an entry added before it", [&](auto* b) { add(b, 5, 5); }, kEntries + 1, key(40)},
        {"its own entry deleted", [&](auto* b) { remove(b, 30, 30); }, kEntries - 1, key(40)},
        {"the next entry deleted", [&](auto* b) { remove(b, 40, 40); }, kEntries - 1, key(50)},
        {"pages split around it", [&](auto* b) { add(b, 31, 39); add(b, 11, 29); },
         kEntries + 9 + 18, key(31)},
        {"pages merged around it", [&](auto* b) { remove(b, 40, 1500); }, kEntries - 147,
         key(1510)},
        {"the index emptied", [](auto* b) { BTEmptyIndex(b, 1); }, 0, ""},
    };
    for (const bool save_mode : {false, true}) {
        for (const Case& c : cases) {
            const std::string what = std::string(c.change) + (save_mode ? ", save mode" : "");
            CreateBlock();
            ASSERT_TRUE(StartStation(kSingleUser, 0));
            IsamFileBlock* block = nullptr;
            BTOpenFileBlock(block, kName, false, false, false, false);
            for (std::int32_t n = 1; n <= kEntries && IsamOK; ++n) {
                std::int32_t record = 0;
                BTAddRec(block, record, std::vector<std::byte>(kLength));
                BTAddKey(block, 1, record, key(10 * n));
                BTAddKey(block, 2, record, "D");
            }
            BTCloseFileBlock(block);
            ExitIsam();
            ASSERT_TRUE(IsamOK) << what << ": " << IsamError;

            ChildProcess other([&](ChildProcess& self) {
                if (!StartStation(kDosRegionLocks, 1)) return 2;
                IsamFileBlock* b = OpenShared(save_mode);
                if (b == nullptr) return 3;
                self.Tell('O');
                if (self.Hear() != 'g') return 4;
                BTLockFileBlock(b);
                if (IsamOK) c.apply(b);
                if (IsamOK) BTUnlockFileBlock(b);
                if (IsamOK) BTCloseFileBlock(b);
                return IsamOK ? 0 : 5;
            });
            ASSERT_EQ(other.Hear(), 'O') << what;
            StartParentStation();
            block = OpenShared(save_mode);
            ASSERT_NE(block, nullptr) << what << ": " << IsamError;
            std::int32_t record = 0;
            std::string held;
            BTClearKey(block, 1);
            for (int step = 0; step < 3; ++step) BTNextKey(block, 1, record, held);
            ASSERT_EQ(held, key(30)) << what;
            std::int32_t second = 0;
            std::string d;
            BTClearKey(block, 2);
            for (int step = 0; step < 5; ++step) BTNextKey(block, 2, second, d);
            ASSERT_EQ(second, 5) << what;

            other.Tell('g');
            ASSERT_EQ(other.Wait(), 0) << what;
            EXPECT_EQ(BTUsedKeys(block, 1), c.used) << what;
            BTNextKey(block, 1, record, held);
            if (c.next.empty()) {
                EXPECT_EQ(IsamError, kErrNextNone) << what;
            } else {
                EXPECT_TRUE(IsamOK) << what << ": " << IsamError;
                EXPECT_EQ(held, c.next) << what;
            }
            // The entry passed in counts only where the position was lost: it stands before
            // record 2, while the position kept stands on record 5.
            second = 1;
            d = "D";
            BTNextKey(block, 2, second, d);
            EXPECT_TRUE(IsamOK) << what << ": " << IsamError;
            EXPECT_EQ(second, save_mode ? 2 : 6) << what;
            BTCloseFileBlock(block);
            ExitIsam();
            ASSERT_TRUE(IsamOK) << what << ": " << IsamError;
        }
    }
}

// A station that finds the table lost rebuilds it under the write lock and ends read-locked. No
// other station writes between the two: a writer that tries it then is refused, so that the
// rebuilder's caches are the block's as long as it reads; the writer's later change reaches it.
TEST_F(StationLocks, NoStationWritesBetweenARebuildAndTheReadLockAfterIt) {
    // Two indexes: bitmaps of one byte for stations 0 to 250; this station is 2.
    static constexpr std::uint32_t kTableBytes = 2 + 251;
    static constexpr std::uint32_t kOwnRegion = 3 + 2;
    // Runs `in_switch` once, when this station next locks its own region after writing the table.
    class SwitchDos : public testing::WatchingDos {
    public:
        std::function<void()> in_switch;
        std::uint16_t WriteAt(dos::Handle handle, std::uint32_t offset, const void* buffer,
                              std::uint32_t count, std::uint32_t& done) override {
            if (offset == 1 && count == kTableBytes) table_written_ = true;
            return WatchingDos::WriteAt(handle, offset, buffer, count, done);
        }
        std::uint16_t LockRegionWithin(dos::Handle handle, std::uint32_t offset,
                                       std::uint32_t length, std::uint32_t wait_ms) override {
            if (table_written_ && offset == kOwnRegion && in_switch) std::exchange(in_switch, nullptr)();
            return WatchingDos::LockRegionWithin(handle, offset, length, wait_ms);
        }

    private:
        bool table_written_ = false;
    };

    ChildProcess writer([](ChildProcess& self) {
        if (!StartStation(kDosRegionLocks, 1)) return 2;
        IsamFileBlock* b = OpenShared(false);
        if (b == nullptr) return 3;
        self.Tell('O');
        for (const char* key : {"K1", "K2"}) {
            if (self.Hear() != 'g') return 4;
            BTLockFileBlock(b);
            if (!IsamOK) {
                self.Tell(IsamError == kErrLock ? 'R' : 'E');
                continue;
            }
            BTAddKey(b, 1, 1, key);
            BTUnlockFileBlock(b);
            self.Tell(IsamOK ? 'C' : 'E');
        }
        BTCloseFileBlock(b);
        return IsamOK ? 0 : 5;
    });
    ASSERT_EQ(writer.Hear(), 'O');
    StartParentStation();
    IsamFileBlock* block = OpenShared(false);
    ASSERT_NE(block, nullptr) << IsamError;
    WriteHostBytes("SH.DIA", {0});  // the table lost, as a save-mode writer's kill leaves it

    SwitchDos dos;
    char answer = 0;
    dos.in_switch = [&] {
        writer.Tell('g');
        answer = writer.Hear();
    };
    SetDosEntry(&dos);
    const std::int32_t used = BTUsedKeys(block, 1);
    EXPECT_TRUE(IsamOK) << IsamError;
    EXPECT_EQ(answer, 'R') << "a writer got in between the rebuild and the read lock";
    EXPECT_EQ(used, answer == 'C' ? 1 : 0) << "the count read is not the block's";

    writer.Tell('g');
    EXPECT_EQ(writer.Hear(), 'C');
    EXPECT_EQ(BTUsedKeys(block, 1), answer == 'C' ? 2 : 1);
    SetDosEntry(&dos_);
    EXPECT_EQ(writer.Wait(), 0);
    BTCloseFileBlock(block);
    ExitIsam();
}

// A position BTClearKey set names no page, so another station's change of the index leaves it
// standing: the next BTPrevKey gives the last entry, the one that station added too, also after
// the block was repaired behind a writer killed under its lock. A walk that ran off the end is
// lost as any other position, and its next step goes on from the entry passed in.
TEST_F(StationLocks, AClearedPositionOutlastsAnotherStationsChange) {
    struct Case {
        const char* change;
        bool save_mode;
        bool killed;
    };
    const Case cases[] = {
        {"a key added", false, false},
        {"a key added in save mode", true, false},
        {"a key added by a save-mode writer killed under its lock", true, true},
    };
    for (const bool walked : {false, true}) {
        for (const Case& c : cases) {
            const std::string what =
                std::string(c.change) + (walked ? ", after a walk off the end" : "");
            CreateBlock();
            ASSERT_TRUE(StartStation(kSingleUser, 0));
            IsamFileBlock* block = nullptr;
            BTOpenFileBlock(block, kName, false, false, false, false);
            for (int n = 1; n <= 5 && IsamOK; ++n) BTAddKey(block, 1, n, "K00" + std::to_string(n));
            BTCloseFileBlock(block);
            ExitIsam();
            ASSERT_TRUE(IsamOK) << what << ": " << IsamError;

            ChildProcess other([&c](ChildProcess& self) {
                if (!StartStation(kDosRegionLocks, 1)) return 2;
                IsamFileBlock* b = OpenShared(c.save_mode);
                if (b == nullptr) return 3;
                self.Tell('O');
                if (self.Hear() != 'g') return 4;
                BTLockFileBlock(b);
                if (IsamOK) BTAddKey(b, 1, 9, "K009");
                if (!IsamOK) return 5;
                if (c.killed) {
                    self.Tell('L');
                    self.Hear();
                    return 6;
                }
                BTUnlockFileBlock(b);
                BTCloseFileBlock(b);
                return IsamOK ? 0 : 7;
            });
            ASSERT_EQ(other.Hear(), 'O') << what;
            StartParentStation();
            block = OpenShared(c.save_mode);
            ASSERT_NE(block, nullptr) << what << ": " << IsamError;
            std::int32_t record = 0;
            std::string key;
            BTClearKey(block, 1);
            if (walked) {
                for (int step = 0; step < 6; ++step) BTNextKey(block, 1, record, key);
                ASSERT_EQ(IsamError, kErrNextNone) << what;
                ASSERT_EQ(key, "K005") << what;
            }
            other.Tell('g');
            if (c.killed) {
                ASSERT_EQ(other.Hear(), 'L') << what;
                other.Kill();
                ASSERT_EQ(other.Wait(), 128 + SIGKILL) << what;
            } else {
                ASSERT_EQ(other.Wait(), 0) << what;
            }
            if (walked) {
                BTNextKey(block, 1, record, key);
            } else {
                BTPrevKey(block, 1, record, key);
            }
            EXPECT_TRUE(IsamOK) << what << ": " << IsamError;
            EXPECT_EQ(key, "K009") << what;
            EXPECT_EQ(record, 9) << what;
            BTCloseFileBlock(block);
            ExitIsam();
            ASSERT_TRUE(IsamOK) << what << ": " << IsamError;
        }
    }
}

// Every write-back at an unlock ends the update cycle, a single-user engine's too: the next
// change marks the data file again, so a crash before the next unlock is seen at open.
TEST_F(SharedBlock, EachLockedChangeMarksTheDataFileAgain) {
    ASSERT_TRUE(StartStation(kSingleUser, 0));
    IsamFileBlock* block = OpenShared(false);
    ASSERT_NE(block, nullptr) << IsamError;
    for (int round = 0; round < 2; ++round) {
        BTLockFileBlock(block);
        std::int32_t n = 0;
        BTAddRec(block, n, std::vector<std::byte>(kLength));
        ASSERT_TRUE(IsamOK) << IsamError;
        EXPECT_EQ(HostBytes("SH.DAT")[20], 1) << "round " << round;
        BTUnlockFileBlock(block);
        EXPECT_EQ(HostBytes("SH.DAT")[20], 0) << "round " << round;
    }
    BTCloseFileBlock(block);
    ExitIsam();
}

TEST_F(SharedBlock, NetWareStationIsTheShellsConnection) {
    struct Case {
        std::uint8_t connection;
        std::uint16_t max_connections;
        bool starts;
        std::uint16_t highest;
    };
    for (const Case& c : {Case{5, 100, true, 100}, Case{5, 1000, true, 250}, Case{0, 100, false, 0},
                          Case{251, 100, false, 0}}) {
        dos::NetWareStandIn shell(c.connection, c.max_connections);
        dos::InstalledNetShell() = &shell;
        IsamStation = 9;
        EXPECT_EQ(InitIsam(kNetWare, 0, 0) > 0, c.starts) << int(c.connection);
        if (c.starts) {
            EXPECT_EQ(IsamStation, c.connection);
            IsamFileBlock* block = OpenShared(false);
            ASSERT_NE(block, nullptr) << IsamError;
            EXPECT_EQ(HostBytes("SH.DIA").size(), 3u + (c.highest + 1u));
            BTCloseFileBlock(block);
            ExitIsam();
            std::filesystem::remove(Host("SH.DIA"));
        } else {
            EXPECT_EQ(IsamError, kErrNetInit);
        }
        dos::InstalledNetShell() = nullptr;
    }
    // Without a shell NetWare does not start.
    EXPECT_EQ(InitIsam(kNetWare, 0, 0), 0);
    EXPECT_EQ(IsamError, kErrNetInit);
}

TEST_F(SharedBlock, ANetWareSettingNotOfItsFormStopsTheProgram) {
    for (const char* setting : {"abc", "0", "300", "2,x", "2,0", "2;250", " 2", "2,"}) {
        SCOPED_TRACE(setting);
        ::setenv("ORMB_NETWARE", setting, 1);
        EXPECT_TRUE(ormb::testing::StopsTheProgram([] { InitIsam(kNetWare, 0, 0); }));
        ExitIsam();
        EXPECT_EQ(dos::InstalledNetShell(), nullptr);
    }
    ::setenv("ORMB_NETWARE", "7,100", 1);
    EXPECT_GT(InitIsam(kNetWare, 0, 0), 0);
    EXPECT_EQ(IsamStation, 7);
    ExitIsam();
    dos::InstalledNetShell() = nullptr;
    ::unsetenv("ORMB_NETWARE");
}

TEST_F(SharedBlock, DosRegionLocksNeedAStationNumber) {
    for (std::uint16_t station : {0, 251}) {
        IsamStation = station;
        EXPECT_EQ(InitIsam(kDosRegionLocks, 0, 0), 0);
        EXPECT_EQ(IsamError, kErrNetInit);
    }
}

// A single-user engine gives a Net block a table of one slot and takes every lock at once.
TEST_F(SharedBlock, SingleUserNetBlockLocksAtOnce) {
    ASSERT_TRUE(clock::UseVirtualClock(kStart));
    ASSERT_TRUE(StartStation(kSingleUser, 0));
    IsamFileBlock* block = OpenShared(false);
    ASSERT_NE(block, nullptr) << IsamError;
    EXPECT_EQ(HostBytes("SH.DIA").size(), 4u);
    const std::uint64_t start = clock::Milliseconds();
    BTLockFileBlock(block);
    EXPECT_TRUE(BTFileBlockIsLocked(block));
    BTReadLockFileBlock(block);
    EXPECT_TRUE(BTFileBlockIsReadLocked(block));
    EXPECT_FALSE(BTFileBlockIsLocked(block));
    BTUnlockFileBlock(block);
    EXPECT_TRUE(IsamOK) << IsamError;
    EXPECT_EQ(clock::Milliseconds(), start);
    EXPECT_TRUE(BTLockRegion(0, 10, 5));
    BTCloseFileBlock(block);
    ExitIsam();
}

// Stations that open the block together when it has no dialog file yet: one makes it, the others
// open the one it made, and every open succeeds (lock conflicts retried as the database layer does).
TEST_F(SharedBlock, StationsOpeningAtOnceWithoutADialogFileAllOpen) {
    constexpr int kRounds = 60;
    constexpr int kStations = 6;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<ChildProcess>> stations;
        for (int s = 1; s <= kStations; ++s) {
            stations.push_back(std::make_unique<ChildProcess>([s](ChildProcess& self) {
                if (!StartStation(kDosRegionLocks, static_cast<std::uint16_t>(s))) return 1;
                if (self.Hear() != 'g') return 2;
                IsamFileBlock* block = nullptr;
                const bool opened = Retrying([&] { block = OpenShared(false); });
                if (!opened) std::fprintf(stderr, "station %d: open failed with %u\n", s, IsamError);
                if (opened) BTCloseFileBlock(block);
                ExitIsam();
                return opened ? 0 : 3;
            }));
            ASSERT_TRUE(stations.back()->started());
        }
        for (auto& station : stations) station->Tell('g');
        for (auto& station : stations) EXPECT_EQ(station->Wait(), 0) << "round " << round;
        std::filesystem::remove(Host("SH.DIA"));
    }
}

// A station that made the dialog file closes it before it opens it shared: another station
// that opens the block just then joins it first and writes its table. The maker then finds that
// table and keeps it, as any station that joins an open block does, instead of writing a table of
// its own over the marks the other left for it.
TEST_F(SharedBlock, TheMakerOfTheDialogFileKeepsTheTableOfAStationThatJoinedFirst) {
    // Runs `joined` just before the engine opens a dialog file it made itself.
    class MakerDos : public DosEntry {
    public:
        std::function<void()> joined;
        std::uint16_t Create(std::string_view path, Creating creating, dos::Handle& handle) override {
            const std::uint16_t error = DosEntry::Create(path, creating, handle);
            made_ = made_ || (error == dos::kOk && creating == Creating::kNew && path.ends_with(".DIA"));
            return error;
        }
        std::uint16_t Open(std::string_view path, std::uint8_t mode, dos::Handle& handle) override {
            if (made_ && path.ends_with(".DIA")) {
                made_ = false;
                joined();
            }
            return DosEntry::Open(path, mode, handle);
        }

    private:
        bool made_ = false;
    };
    std::filesystem::remove(Host("SH.DIA"));
    ChildProcess other([](ChildProcess& self) {
        if (!StartStation(kDosRegionLocks, 1) || self.Hear() != 'g') return 1;
        IsamFileBlock* block = OpenShared(false);
        if (block == nullptr) return 2;
        self.Tell('O');
        self.Hear();
        BTCloseFileBlock(block);
        ExitIsam();
        return IsamOK ? 0 : 3;
    });
    ASSERT_TRUE(other.started());
    ASSERT_TRUE(StartStation(kDosRegionLocks, 2));
    MakerDos maker;
    Bytes table_of_the_other;
    maker.joined = [&] {
        other.Tell('g');
        EXPECT_EQ(other.Hear(), 'O');
        table_of_the_other = HostBytes("SH.DIA");
    };
    SetDosEntry(&maker);
    IsamFileBlock* block = OpenShared(false);
    SetDosEntry(&dos_);
    ASSERT_NE(block, nullptr) << IsamError;
    ASSERT_GT(table_of_the_other.size(), 1u);
    EXPECT_EQ(HostBytes("SH.DIA"), table_of_the_other);
    other.Tell('e');
    EXPECT_EQ(other.Wait(), 0);
    BTCloseFileBlock(block);
    ExitIsam();
    EXPECT_TRUE(IsamOK) << IsamError;
}

// A header that another station's change leads this one to read again holds the shape the block
// was opened with: record length, index count and page sizes never change, so a header that
// gives others (damaged, or the file made anew) is a defect, and the block keeps its shape.
TEST_F(SharedBlock, AHeaderReadAgainThatChangesTheBlocksShapeIsADefect) {
    struct Damage {
        const char* what;
        const char* file;
        std::streamoff offset;  // of a little-endian 32-bit field
        std::uint32_t value;
    };
    const Damage damages[] = {
        {"index count", "SH.DAT", 16, 200},
        {"record length", "SH.DAT", 12, 2},
        {"page size", "SH.IX", 12, 0x7FFF},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        ASSERT_TRUE(StartStation(kDosRegionLocks, 2));
        IsamFileBlock* block = OpenShared(false);
        ASSERT_NE(block, nullptr) << IsamError;
        const Bytes sound = HostBytes(d.file);
        Bytes damaged = sound;
        for (int i = 0; i < 4; ++i) damaged[d.offset + i] = static_cast<std::uint8_t>(d.value >> (8 * i));
        WriteHostBytes(d.file, damaged);
        // Every part changed, for this station (2) to read again.
        Bytes dialog = HostBytes("SH.DIA");
        dialog[3 + 2] = 0xFF;
        WriteHostBytes("SH.DIA", dialog);
        std::array<std::byte, kLength> record{};
        BTGetRec(block, 0, record, false);
        EXPECT_EQ(IsamError, kErrFileDefect);
        EXPECT_EQ(BTRecordLength(block), kLength);
        WriteHostBytes(d.file, sound);
        BTCloseAllFileBlocks();
        ExitIsam();
    }
}

}  // namespace
}  // namespace ormb::isam
