// Save mode: a step is all or nothing. Each prepared step is failed at every DOS call it
// makes (the step is undone at once) and a child process running it is killed at every write
// point it has, whole or torn (the next open undoes it); then children doing random steps are
// killed at random moments. Each time the file block is found as before the step or after
// it, and the integrity walk passes.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>

#include "isam/formats.h"
#include "tests/isam/crashing_dos.h"
#include "tests/isam/isam_fixture.h"
#include "tests/platform/child_process.h"

namespace ormb::isam {
namespace {

using testing::Bytes;
using ormb::testing::ChildProcess;

constexpr std::int32_t kLength = 30;
constexpr const char* kWork = "C:\\W";

std::string Key(int i) {
    char text[7];
    std::snprintf(text, sizeof text, "K%05d", i);
    return text;
}

// What a step may change: the entries of the index and the two headers.
struct BlockState {
    std::vector<IndexEntry> entries;
    Bytes data_header;
    Bytes index_header;
    bool operator==(const BlockState&) const = default;
};

void PrintTo(const BlockState& s, std::ostream* os) {
    *os << s.entries.size() << " entries, data header " << ::testing::PrintToString(s.data_header)
        << ", index header " << ::testing::PrintToString(s.index_header);
}

class SaveMode : public testing::EngineTest {
protected:
    IsamFileBlock* OpenWork(bool save_mode = true) {
        IsamFileBlock* block = nullptr;
        BTOpenFileBlock(block, kWork, false, false, save_mode, false);
        EXPECT_TRUE(IsamOK) << IsamError;
        return block;
    }

    // A fresh file block W, prepared without save mode.
    void Prepare(const std::function<void(IsamFileBlock*)>& prepare) {
        BTCreateFileBlock(kWork, kLength, 1, Keys({{6, 0}}));
        IsamFileBlock* block = OpenWork(false);
        prepare(block);
        ASSERT_TRUE(IsamOK) << IsamError;
        BTCloseFileBlock(block);
        for (const char* ext : {"DAT", "IX"}) {
            std::filesystem::copy_file(Host(std::string("W.") + ext), Host(std::string("P.") + ext),
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }

    // W as it was prepared.
    void Restore() {
        for (const char* ext : {"DAT", "IX"}) {
            std::filesystem::copy_file(Host(std::string("P.") + ext), Host(std::string("W.") + ext),
                                       std::filesystem::copy_options::overwrite_existing);
        }
        std::filesystem::remove(Host("W.DIA"));
    }

    // W's state on disk once an open has undone whatever a crash left; the walk must pass.
    BlockState Settled() {
        IsamFileBlock* block = OpenWork();
        EXPECT_EQ(HostBytes("W.DIA"), Bytes{0});
        BTCloseFileBlock(block);
        const IntegrityReport report = CheckFileBlockFiles(kWork);
        EXPECT_TRUE(report.ok()) << ::testing::PrintToString(report.problems);
        const Bytes data = HostBytes("W.DAT");
        const Bytes index = HostBytes("W.IX");
        return {report.entries.empty() ? std::vector<IndexEntry>{} : report.entries[0],
                Bytes(data.begin(), data.begin() + 12), Bytes(index.begin(), index.begin() + 26)};
    }

    // The bytes of W's live records, those off the deleted-record chain, in record order.
    Bytes LiveRecords() const {
        const Bytes data = HostBytes("W.DAT");
        std::set<std::int32_t> deleted;
        for (std::int32_t n = testing::LE32(data, 0); n > 0 && deleted.insert(n).second;) {
            n = testing::LE32(data, static_cast<std::size_t>(n) * kLength);
        }
        Bytes live;
        for (std::int32_t n = 1; n <= testing::LE32(data, 8); ++n) {
            if (deleted.count(n) != 0) continue;
            const auto at = data.begin() + static_cast<std::ptrdiff_t>(n) * kLength;
            live.insert(live.end(), at, at + kLength);
        }
        return live;
    }
};

void AddKeys(IsamFileBlock* block, int from, int to) {
    for (int i = from; i <= to && IsamOK; ++i) BTAddKey(block, 1, i + 1, Key(i));
}

void AddRecords(IsamFileBlock* block, int count) {
    std::int32_t n = 0;
    for (int i = 0; i < count && IsamOK; ++i) BTAddRec(block, n, testing::Record(kLength, 0x11));
}

void AddOneRecord(IsamFileBlock* block) {
    std::int32_t n = 0;
    BTAddRec(block, n, testing::Record(kLength, 0x22));
}

struct PreparedStep {
    const char* name;
    std::function<void(IsamFileBlock*)> prepare;
    std::function<void(IsamFileBlock*)> step;
};

const std::vector<PreparedStep>& PreparedSteps() {
    static const std::vector<PreparedStep> steps = {
        {"add_key_splitting_the_root", [](auto* b) { AddKeys(b, 0, 61); },
         [](auto* b) { BTAddKey(b, 1, 999, Key(62)); }},
        {"add_key_sharing_with_the_left_neighbour", [](auto* b) { AddKeys(b, 0, 93); },
         [](auto* b) { BTAddKey(b, 1, 999, Key(94)); }},
        {"add_key_splitting_with_pages_from_the_chain",
         [](auto* b) {
             AddKeys(b, 0, 62);
             BTDeleteKey(b, 1, 1, Key(0));
             BTAddKey(b, 1, 1, Key(0));
         },
         [](auto* b) { BTAddKey(b, 1, 999, Key(99)); }},
        {"delete_key_merging_and_collapsing_the_root", [](auto* b) { AddKeys(b, 0, 62); },
         [](auto* b) { BTDeleteKey(b, 1, 1, Key(0)); }},
        {"delete_key_borrowing", [](auto* b) { AddKeys(b, 0, 70); },
         [](auto* b) { BTDeleteKey(b, 1, 1, Key(0)); }},
        {"delete_key_of_an_inner_page", [](auto* b) { AddKeys(b, 0, 93); },
         [](auto* b) { BTDeleteKey(b, 1, 32, Key(31)); }},
        {"add_record_from_the_chain",
         [](auto* b) {
             AddRecords(b, 5);
             BTDeleteRec(b, 2);
             BTDeleteRec(b, 4);
         },
         AddOneRecord},
        {"add_record_appended", [](auto* b) { AddRecords(b, 3); },
         AddOneRecord},
        {"delete_record", [](auto* b) { AddRecords(b, 5); }, [](auto* b) { BTDeleteRec(b, 3); }},
        {"empty_index", [](auto* b) { AddKeys(b, 0, 93); }, [](auto* b) { BTEmptyIndex(b, 1); }},
    };
    return steps;
}

// W's entries and data header as the open block shows them.
BlockState SeenThrough(IsamFileBlock* block) {
    BlockState s;
    std::vector<std::byte> header(kLength);
    BTGetRec(block, 0, header, false);
    for (int i = 0; i < 12; ++i) s.data_header.push_back(static_cast<std::uint8_t>(header[i]));
    BTClearKey(block, 1);
    for (;;) {
        IndexEntry e;
        BTNextKey(block, 1, e.record, e.key);
        if (!IsamOK) break;
        s.entries.push_back(e);
    }
    return s;
}

class PreparedSaveModeStep : public SaveMode, public ::testing::WithParamInterface<PreparedStep> {
protected:
    void SetUp() override {
        SaveMode::SetUp();
        Prepare(GetParam().prepare);
        before_ = Settled();
        before_records_ = LiveRecords();
        Restore();
        // A dry run counts the step's calls, a second one its write points.
        IsamFileBlock* block = OpenWork();
        const int calls = dos_.calls;
        GetParam().step(block);
        dos_calls_ = dos_.calls - calls;
        ASSERT_TRUE(IsamOK) << IsamError;
        BTCloseFileBlock(block);
        after_ = Settled();
        after_records_ = LiveRecords();
        Restore();
        block = OpenWork();
        crashing_.points = 0;
        SetDosEntry(&crashing_);
        GetParam().step(block);
        SetDosEntry(&dos_);
        write_points_ = crashing_.points;
        BTCloseFileBlock(block);
        ASSERT_NE(before_, after_);
        ASSERT_EQ(Settled(), after_);
        ASSERT_GT(write_points_, 0);
        ASSERT_GE(dos_calls_, write_points_);
    }

    testing::CrashingDos crashing_;
    BlockState before_, after_;
    Bytes before_records_, after_records_;  // the live records' bytes
    int write_points_ = 0;
    int dos_calls_ = 0;
};

// A call that fails inside the step: the step is undone at once, reported with class 3, and
// the block goes on working; a failed commit is made up for by the flush's fallback.
TEST_P(PreparedSaveModeStep, AFailureAtAnyCallIsUndoneAtOnce) {
    for (int n = 1; n <= dos_calls_; ++n) {
        Restore();
        IsamFileBlock* block = OpenWork();
        dos_.FailNext(n, dos::kAccessDenied);
        GetParam().step(block);
        dos_.fail_at = 0;
        if (!IsamOK) {
            EXPECT_EQ(IsamErrorClass(), 3) << "call " << n << ": " << IsamError;
            EXPECT_EQ(HostBytes("W.DIA"), Bytes{0}) << "call " << n;
            const BlockState seen = SeenThrough(block);
            EXPECT_EQ(seen.entries, before_.entries) << "call " << n;
            EXPECT_EQ(seen.data_header, before_.data_header) << "call " << n;
            EXPECT_EQ(LiveRecords(), before_records_) << "call " << n;
            // The block goes on working: the step now succeeds.
            GetParam().step(block);
            EXPECT_TRUE(IsamOK) << "call " << n << ": " << IsamError;
        }
        BTCloseFileBlock(block);
        EXPECT_EQ(Settled(), after_) << "call " << n;
    }
}

// A child killed at write point n (that write done, or only half done): the next open finds
// the block before the step, or after it once the step's result was written.
TEST_P(PreparedSaveModeStep, AKillAtAnyWritePointLeavesBeforeOrAfter) {
    std::set<bool> outcomes;
    for (int n = 1; n <= write_points_; ++n) {
        for (bool torn : {false, true}) {
            Restore();
            ChildProcess child([&](ChildProcess&) {
                IsamFileBlock* block = OpenWork();
                crashing_.points = 0;
                crashing_.crash_at = n;
                crashing_.torn = torn;
                SetDosEntry(&crashing_);
                GetParam().step(block);
                return 1;
            });
            EXPECT_EQ(child.Wait(), 128 + SIGKILL) << "point " << n;
            const BlockState state = Settled();
            EXPECT_TRUE(state == before_ || state == after_) << "point " << n << " torn " << torn;
            // A record's contents are in no log, but an undone deletion gives the record back
            // the first bytes that the chain's link took.
            EXPECT_EQ(LiveRecords(), state == before_ ? before_records_ : after_records_)
                << "point " << n << " torn " << torn;
            outcomes.insert(state == after_);
        }
    }
    EXPECT_EQ(outcomes.size(), 2u) << "kills both before and after the step's end";
}

INSTANTIATE_TEST_SUITE_P(Steps, PreparedSaveModeStep, ::testing::ValuesIn(PreparedSteps()),
                         [](const auto& info) { return std::string(info.param.name); });

// A model of W: the keys of its index and its records' free chain.
struct Model {
    std::set<std::string> keys;
    std::int32_t allocated = 0;
    std::vector<std::int32_t> free;  // the chain's head last
    std::vector<std::int32_t> live;

    bool operator==(const Model&) const = default;

    BlockState State() const {
        BlockState s;
        for (const std::string& k : keys) s.entries.push_back({k, 1});
        s.data_header = Bytes(12);
        testing::PutLE32(s.data_header, 0, free.empty() ? -1 : free.back());
        testing::PutLE32(s.data_header, 4, static_cast<std::int32_t>(free.size()));
        testing::PutLE32(s.data_header, 8, allocated);
        return s;
    }
};

// One random step on the model and, when a block is given, on the block; false when the
// engine failed.
bool RandomStep(Model& model, std::mt19937& random, IsamFileBlock* block) {
    const unsigned choice = random() % 8;
    if (choice < 4 || model.keys.empty()) {
        const std::string key = Key(static_cast<int>(random() % 100000));
        if (model.keys.count(key) != 0) return true;
        if (block != nullptr) BTAddKey(block, 1, 1, key);
        model.keys.insert(key);
    } else if (choice < 6) {
        auto it = model.keys.begin();
        std::advance(it, random() % model.keys.size());
        if (block != nullptr) BTDeleteKey(block, 1, 1, *it);
        model.keys.erase(it);
    } else if (choice == 6 || model.live.empty()) {
        std::int32_t n = 0;
        if (block != nullptr) BTAddRec(block, n, testing::Record(kLength, 0x33));
        if (model.free.empty()) {
            model.live.push_back(++model.allocated);
        } else {
            model.live.push_back(model.free.back());
            model.free.pop_back();
        }
    } else {
        const std::size_t i = random() % model.live.size();
        if (block != nullptr) BTDeleteRec(block, model.live[i]);
        model.free.push_back(model.live[i]);
        model.live.erase(model.live.begin() + static_cast<std::ptrdiff_t>(i));
    }
    return block == nullptr || IsamOK;
}

int KillTrials() {
    const char* setting = std::getenv("ORMB_KILL_TRIALS");
    return setting != nullptr ? std::max(1, std::atoi(setting)) : 300;
}

// Children run random steps and report each one done; each is killed at a random moment
// after a random number of reports. The block is then as after the last step reported or the
// one after it, and the next trial goes on from there.
TEST_F(SaveMode, RandomKillsLeaveTheLastReportedStepOrTheNext) {
    BTCreateFileBlock(kWork, kLength, 1, Keys({{6, 0}}));
    Model model;
    std::mt19937 trials(20261221);
    for (int trial = 0; trial < KillTrials(); ++trial) {
        const unsigned seed = trials();
        const unsigned reports_before_kill = trials() % 12;
        ChildProcess child([&](ChildProcess& self) {
            IsamFileBlock* block = OpenWork();
            Model mine = model;
            std::mt19937 random(seed);
            for (;;) {
                if (!RandomStep(mine, random, block)) return 2;
                self.Tell('s');
            }
        });
        int reported = 0;
        while (reported < static_cast<int>(reports_before_kill) && child.Hear() == 's') ++reported;
        child.Kill();
        EXPECT_EQ(child.Wait(), 128 + SIGKILL);
        while (child.Hear() == 's') ++reported;
        std::mt19937 random(seed);
        for (int i = 0; i < reported; ++i) RandomStep(model, random, nullptr);
        Model next = model;
        RandomStep(next, random, nullptr);
        BlockState state = Settled();
        state.index_header.clear();
        const bool at_next = state == next.State();
        ASSERT_TRUE(state == model.State() || at_next) << "trial " << trial << " after " << reported;
        if (at_next) model = next;
    }
}

// Logs as a crash leaves them: replayed, refused, or ended inside an entry.
TEST_F(SaveMode, LeftoverLogsAtOpen) {
    struct Case {
        const char* name;
        Bytes dialog;
        std::uint16_t error;
        std::int32_t keys_after;
    };
    const Bytes header_entry = [] {
        // The index header of an empty index with keys of 6 bytes.
        Bytes e(34, 0);
        e[0] = 0xE8, e[1] = 0x03, e[2] = 1;
        testing::PutLE32(e, 4, -1);
        testing::PutLE32(e, 16, PageSize(6));
        testing::PutLE32(e, 30, -2);
        return e;
    }();
    Bytes logged{0};
    logged.insert(logged.end(), header_entry.begin(), header_entry.end());
    Bytes half = logged;
    half.resize(20);
    Bytes ended = logged;
    ended.insert(ended.end(), {0xD0, 0x07});
    const Case cases[] = {
        {"header_replayed", logged, 0, 0},
        {"inside_an_entry", half, 0, 10},
        {"table_word_ends_it", ended, 0, 0},
        {"unknown_word", {0, 0x88, 0x13, 0, 0}, kErrRepair, 0},
        {"page_of_no_index", {0, 1, 0, 7, 0, 0, 0}, kErrRepair, 0},
    };
    for (const Case& c : cases) {
        BTCreateFileBlock(kWork, kLength, 1, Keys({{6, 0}}));
        IsamFileBlock* block = OpenWork(false);
        AddKeys(block, 0, 9);
        BTCloseFileBlock(block);
        WriteHostBytes("W.DIA", c.dialog);
        block = nullptr;
        BTOpenFileBlock(block, kWork, false, false, true, false);
        EXPECT_EQ(IsamError, c.error) << c.name;
        if (c.error != 0) continue;
        EXPECT_EQ(HostBytes("W.DIA"), Bytes{0}) << c.name;
        EXPECT_EQ(BTUsedKeys(block, 1), c.keys_after) << c.name;
        BTCloseFileBlock(block);
    }
    // A read-only open may not replay.
    WriteHostBytes("W.DIA", logged);
    IsamFileBlock* block = nullptr;
    BTOpenFileBlock(block, kWork, true, false, true, false);
    EXPECT_EQ(IsamError, kErrDialogReadOnly);
    EXPECT_EQ(HostBytes("W.DIA"), logged);
}

// An undone delete gives the record back its first bytes, which the chain link took.
TEST_F(SaveMode, AnUndoneRecordDeleteKeepsTheRecord) {
    BTCreateFileBlock(kWork, kLength, 0, Keys({}));
    IsamFileBlock* block = OpenWork();
    AddRecords(block, 3);
    const Bytes header = HostBytes("W.DAT");
    std::vector<std::byte> record(kLength);
    int undone = 0;
    for (int n = 1; n <= 12; ++n) {
        dos_.FailNext(n, dos::kAccessDenied);
        BTDeleteRec(block, 2);
        dos_.fail_at = 0;
        if (IsamOK) break;
        undone += IsamError == kErrSaveModeDeleteRec;
        BTGetRec(block, 2, record, false);
        EXPECT_EQ(record, testing::Record(kLength, 0x11)) << "call " << n;
        EXPECT_EQ(HostBytes("W.DAT"), header) << "call " << n;
    }
    EXPECT_GT(undone, 0);
    BTCloseFileBlock(block);
}

}  // namespace
}  // namespace ormb::isam
