// Eight stations, each a process, add, delete and re-key records of one shared file block
// under its locks; readers check that what they see is whole. At the end every committed
// change is there exactly once, the indexes match the records and the integrity walk passes.
// ORMB_STRESS_OPS sets the changes per station (default 250).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "tests/isam/shared_fixture.h"

namespace ormb::isam {
namespace {

using testing::SharedBlock;
using ormb::testing::ChildProcess;

constexpr int kStations = 8;

struct Keys {
    std::string unique;     // index 1, 10 bytes
    std::string duplicate;  // index 2, 6 bytes
    bool operator==(const Keys&) const = default;
};
using Model = std::map<std::int32_t, Keys>;

// A record holds its keys after 4 zero bytes.
std::vector<std::byte> RecordOf(const Keys& k) {
    // The vector starts as zeros, and the copies fill bytes 4-13 and 14-19. A duplicate key such
    // as "D7" is shorter than its 6 bytes, so the rest stays zero. The final comparison of whole
    // records relies on those zeros.
    std::vector<std::byte> r(SharedBlock::kLength);
    std::memcpy(r.data() + 4, k.unique.data(), k.unique.size());
    std::memcpy(r.data() + 14, k.duplicate.data(), k.duplicate.size());
    return r;
}

std::string UniqueKeyIn(const std::vector<std::byte>& r) {
    return {reinterpret_cast<const char*>(r.data()) + 4, 10};
}

// A setting that is no number reads as 0 from atoi and is raised to 1, so a station makes at least
// one change.
int OpsPerStation() {
    const char* setting = std::getenv("ORMB_STRESS_OPS");
    return setting != nullptr ? std::max(1, std::atoi(setting)) : 250;
}

struct StressCase {
    const char* name;
    std::uint8_t net_type;
    bool save_mode;
};

class Stress : public SharedBlock, public ::testing::WithParamInterface<StressCase> {
protected:
    // The station number in the name keeps the stations from writing over each other's file, and
    // lets the parent find each one again.
    std::string ModelFile(int station) const {
        return Host("STATION" + std::to_string(station) + ".TXT").string();
    }

    // A reader's check under its read lock: both indexes hold as many entries as there are
    // records, and every entry of index 1 names a record that carries that key.
    static bool SeesWholeChanges(IsamFileBlock* block) {
        // The lock is held over both counts and the whole walk, so a writer cannot slip in between
        // and make a sound block look torn.
        if (!Retrying([&] { BTReadLockFileBlock(block); })) return false;
        const std::int32_t used = BTUsedKeys(block, 1);
        // IsamOK is read here before the second count, so it speaks for the first one.
        bool whole = IsamOK && BTUsedKeys(block, 2) == used;
        BTClearKey(block, 1);
        std::int32_t seen = 0;
        std::vector<std::byte> record(kLength);
        for (;;) {
            std::int32_t n = 0;
            std::string key;
            BTNextKey(block, 1, n, key);
            if (!IsamOK) break;
            ++seen;
            BTGetRec(block, n, record, false);
            whole = whole && IsamOK && UniqueKeyIn(record) == key;
        }
        // The walk ends on whatever error BTNextKey left, and only kErrNextNone means the end of
        // the index. This must be read before the unlock below, which sets the status anew.
        whole = whole && IsamError == kErrNextNone && seen == used;
        BTUnlockFileBlock(block);
        return whole && IsamOK;
    }

    // One change under the write lock; false on any engine failure.
    static bool Change(IsamFileBlock* block, Model& mine, std::mt19937& random, int station,
                       int& counter) {
        // Station 3 with counter 12 gives "0300000012". The prefix keeps stations apart and the
        // counter only grows, so a key is not used twice even after its record was deleted.
        auto fresh_unique = [&] {
            char text[11];
            std::snprintf(text, sizeof text, "%02d%08d", station, ++counter);
            return std::string(text);
        };
        // Only 40 values, D0 to D39, shared by all stations, so index 2 soon holds many entries
        // under one key.
        auto some_duplicate = [&] { return "D" + std::to_string(random() % 40); };
        if (!Retrying([&] { BTLockFileBlock(block); })) return false;
        // Of the four choices 0 and 1 add, 2 deletes and 3 re-keys, so the block tends to grow.
        // With no record of its own a station can only add.
        const int choice = mine.empty() ? 0 : static_cast<int>(random() % 4);
        auto it = mine.begin();
        // The pick comes from this station's own model, so no other station changes or deletes the
        // record behind it.
        if (!mine.empty()) std::advance(it, random() % mine.size());
        if (choice <= 1) {
            const Keys k{fresh_unique(), some_duplicate()};
            std::int32_t n = 0;
            // The engine hands back the record number in n, which both index entries and the model
            // then use.
            BTAddRec(block, n, RecordOf(k));
            if (IsamOK) BTAddKey(block, 1, n, k.unique);
            if (IsamOK) BTAddKey(block, 2, n, k.duplicate);
            // Each step runs only if the one before succeeded, and the model follows last, so it
            // lists a change only when record and indexes all took it.
            if (IsamOK) mine[n] = k;
        } else if (choice == 2) {
            BTDeleteKey(block, 1, it->first, it->second.unique);
            if (IsamOK) BTDeleteKey(block, 2, it->first, it->second.duplicate);
            if (IsamOK) BTDeleteRec(block, it->first);
            if (IsamOK) mine.erase(it);
        } else {
            // The duplicate key stays, so index 2 needs no change. Index 1 and the record must
            // both take the new unique key under the same lock, or a reader would find an entry
            // that names a record with another key.
            const Keys k{fresh_unique(), it->second.duplicate};
            BTDeleteKey(block, 1, it->first, it->second.unique);
            if (IsamOK) BTAddKey(block, 1, it->first, k.unique);
            if (IsamOK) BTPutRec(block, it->first, RecordOf(k), false);
            if (IsamOK) it->second = k;
        }
        // Kept before the unlock, which overwrites IsamOK. The lock is released after a failed
        // change too, so the other stations can go on.
        const bool changed = IsamOK;
        if (!changed) std::fprintf(stderr, "station %d: change failed with %u\n", station, IsamError);
        BTUnlockFileBlock(block);
        return changed && IsamOK;
    }

    // Runs in the child process. Each exit code from 2 to 7 names the step that failed, and the
    // parent sees it through Wait.
    int RunStation(int station) const {
        const StressCase& c = GetParam();
        if (!StartStation(c.net_type, static_cast<std::uint16_t>(station))) return 2;
        IsamFileBlock* block = nullptr;
        if (!Retrying([&] { BTOpenFileBlock(block, kName, false, false, c.save_mode, true); })) {
            return 3;
        }
        // A fixed seed per station repeats its random numbers from run to run; the interleaving of
        // the stations still varies.
        std::mt19937 random(static_cast<unsigned>(station) * 7919u);
        Model mine;
        int counter = 0;
        const int ops = OpsPerStation();
        for (int i = 0; i < ops; ++i) {
            if (!Change(block, mine, random, station, counter)) return 4;
            // Checks after changes 16, 32 and so on, which makes 15 checks in 250 changes.
            if (i % 16 == 15 && !SeesWholeChanges(block)) return 5;
        }
        if (!Retrying([&] { BTCloseFileBlock(block); })) return 6;
        ExitIsam();
        // The model lives in the child's memory, so a file carries it to the parent, one record
        // per line.
        std::ofstream out(ModelFile(station));
        for (const auto& [n, k] : mine) out << n << ' ' << k.unique << ' ' << k.duplicate << '\n';
        return out ? 0 : 7;
    }
};

TEST_P(Stress, EveryCommittedChangeIsThereExactlyOnce) {
    std::vector<std::unique_ptr<ChildProcess>> stations;
    for (int s = 1; s <= kStations; ++s) {
        stations.push_back(std::make_unique<ChildProcess>([this, s](ChildProcess&) { return RunStation(s); }));
    }
    // All stations must have ended before their files and the block are read. EXPECT rather than
    // ASSERT lets every failing station be reported.
    for (int s = 1; s <= kStations; ++s) EXPECT_EQ(stations[s - 1]->Wait(), 0) << "station " << s;

    Model all;
    for (int s = 1; s <= kStations; ++s) {
        std::ifstream in(ModelFile(s));
        std::int32_t n = 0;
        Keys k;
        while (in >> n >> k.unique >> k.duplicate) {
            // emplace refuses a record number already present, which means two stations both
            // believe they own that record.
            EXPECT_TRUE(all.emplace(n, k).second) << "record " << n << " held twice";
        }
    }
    const IntegrityReport report = CheckFileBlockFiles(kName);
    ASSERT_TRUE(report.ok()) << ::testing::PrintToString(report.problems);
    std::vector<IndexEntry> unique;
    std::vector<IndexEntry> duplicate;
    for (const auto& [n, k] : all) {
        unique.push_back({k.unique, n});
        duplicate.push_back({k.duplicate, n});
    }
    std::sort(unique.begin(), unique.end(),
              [](const auto& a, const auto& b) { return a.key < b.key; });
    // Entries with equal duplicate keys are expected in order of record number, so the sort needs
    // both fields; unique keys need no such tie-break.
    std::sort(duplicate.begin(), duplicate.end(), [](const auto& a, const auto& b) {
        return std::tie(a.key, a.record) < std::tie(b.key, b.record);
    });
    EXPECT_EQ(report.entries[0], unique);
    EXPECT_EQ(report.entries[1], duplicate);

    // The records carry their keys, and no record is live that nobody committed. (The open
    // takes the stations' table for a log and clears it.)
    ASSERT_GT(InitIsam(kSingleUser, 0, 0), 0);
    IsamFileBlock* block = nullptr;
    BTOpenFileBlock(block, kName, false, false, false, false);
    ASSERT_TRUE(IsamOK) << IsamError;
    std::vector<std::byte> record(kLength);
    for (const auto& [n, k] : all) {
        BTGetRec(block, n, record, false);
        EXPECT_EQ(record, RecordOf(k)) << "record " << n;
    }
    // Record 0 is read as the header. The number at offset 8 less the one at offset 4 must equal
    // the records held: 130 and 10 would fit 120.
    BTGetRec(block, 0, record, false);
    const auto header = [&](int offset) {
        std::int32_t v;
        std::memcpy(&v, record.data() + offset, 4);
        return v;
    };
    EXPECT_EQ(header(8) - header(4), static_cast<std::int32_t>(all.size()));
    BTCloseFileBlock(block);
    ExitIsam();
}

// Each lock type runs with save mode off and on. The name becomes part of the test's name, so it
// may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Stations, Stress,
                         ::testing::Values(StressCase{"dos_region_locks", kDosRegionLocks, false},
                                           StressCase{"dos_region_locks_save_mode", kDosRegionLocks, true},
                                           StressCase{"netware", kNetWare, false},
                                           StressCase{"netware_save_mode", kNetWare, true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ormb::isam
