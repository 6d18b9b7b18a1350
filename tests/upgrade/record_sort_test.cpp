/*
 * Sorts generated records with SortRecords and checks the order, the result code, the heap and the
 * work file. Run joins the pieces: its input callback puts the records one by one, its output
 * callback takes them back until SortAtEnd, and a SortRun keeps what both saw. The heap budget set
 * before a run decides how many pages stay in memory, and so whether SOWRK.$$$ is written. The
 * last test makes one DOS call after another fail and follows the sort to its error codes.
 */
#include "upgrade/record_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/runtime/heap.h"
#include "tests/upgrade/drive_fixture.h"

namespace ormb::upgrade {
namespace {

using testing::DriveFixture;
using Record = std::vector<std::byte>;

// The key is the first word; the rest of the record tells equal keys apart.
std::uint16_t KeyOf(const std::byte* record) {
    // A byte pointer need not be aligned for a 16-bit read, so the key is copied out. The record
    // must hold at least two bytes.
    std::uint16_t key;
    std::memcpy(&key, record, sizeof key);
    return key;
}
bool KeyLess(const std::byte* a, const std::byte* b) { return KeyOf(a) < KeyOf(b); }

enum class Pattern { kRandom, kAscending, kDescending, kAllEqual, kOrganPipe, kFewKeys, kSawTooth };

// The seed fixes keys and filler alike, so a failing case repeats exactly. The length must be at
// least 2, as the key is copied over the first two bytes.
std::vector<Record> MakeRecords(Pattern pattern, int count, int length, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<Record> records;
    for (int i = 0; i < count; ++i) {
        std::uint16_t key = 0;
        switch (pattern) {
            case Pattern::kRandom: key = static_cast<std::uint16_t>(random()); break;
            case Pattern::kAscending: key = static_cast<std::uint16_t>(i); break;
            case Pattern::kDescending: key = static_cast<std::uint16_t>(count - i); break;
            case Pattern::kAllEqual: key = 7; break;
            case Pattern::kOrganPipe:
                // With 2,000 records the keys rise from 0 to 1,000 in the middle and fall back to
                // 1 at the end.
                key = static_cast<std::uint16_t>(std::min(i, count - i));
                break;
            case Pattern::kFewKeys: key = static_cast<std::uint16_t>(random() % 3); break;
            case Pattern::kSawTooth: key = static_cast<std::uint16_t>(i % 37); break;
        }
        Record record(static_cast<std::size_t>(length));
        for (auto& b : record) b = static_cast<std::byte>(random());
        std::memcpy(record.data(), &key, sizeof key);
        records.push_back(std::move(record));
    }
    return records;
}

struct SortRun {
    int result = -1;
    bool input_called = false;
    bool output_called = false;
    bool work_file_seen = false;  // SOWRK.$$$ existed at the end of the input
    std::vector<Record> out;
};

class SortTest : public DriveFixture {
protected:
    bool WorkFileExists() const { return std::filesystem::exists(Home("SOWRK.$$$")); }

    // Both callbacks run inside SortRecords, so they can fill run by reference. When the sort
    // refuses or fails early, the flags stay false and out stays empty or short.
    SortRun Run(const std::vector<Record>& in, int length) {
        SortRun run;
        run.result = SortRecords(
            length,
            [&] {
                run.input_called = true;
                for (const Record& r : in) SortPutRecord(r.data());
                // Looked at while the input callback still runs, because the sort has removed the
                // file by the time it returns.
                run.work_file_seen = WorkFileExists();
            },
            KeyLess,
            [&] {
                run.output_called = true;
                // Nothing else ends this loop, so after a failed read SortAtEnd has to turn true
                // as well.
                while (!SortAtEnd()) {
                    Record r(static_cast<std::size_t>(length));
                    SortGetRecord(r.data());
                    run.out.push_back(std::move(r));
                }
            });
        return run;
    }
};

struct OrderCase {
    const char* name;
    Pattern pattern;
    int count;
    int length;
    std::int32_t heap;  // budget in bytes
    // Three pages of 1,920 bytes hold 360 records of 16 bytes: 300 stay in memory, 1,500 do not.
    // Of 1,000-byte records a page takes one, so 40 of them page out too.
    bool pages_out;     // more records than the pages in memory hold
};

// 8,000 bytes give three pages of 1,920 bytes; 400,000 give seven of 56,320.
const OrderCase kOrderCases[] = {
    {"random in memory", Pattern::kRandom, 300, 16, 8000, false},
    {"random paged", Pattern::kRandom, 3000, 16, 8000, true},
    {"ascending paged", Pattern::kAscending, 2500, 16, 8000, true},
    {"descending paged", Pattern::kDescending, 2500, 16, 8000, true},
    {"all equal paged", Pattern::kAllEqual, 1500, 16, 8000, true},
    {"organ pipe paged", Pattern::kOrganPipe, 2000, 16, 8000, true},
    {"few keys paged", Pattern::kFewKeys, 2000, 16, 8000, true},
    {"saw tooth paged", Pattern::kSawTooth, 2000, 16, 8000, true},
    {"odd length paged", Pattern::kRandom, 1200, 150, 8000, true},
    {"record longer than half a page", Pattern::kRandom, 40, 1000, 8000, true},
    {"two-byte records", Pattern::kRandom, 5000, 2, 8000, true},
    {"single record", Pattern::kRandom, 1, 16, 8000, false},
    {"default heap", Pattern::kRandom, 20000, 89, 400000, true},
};

TEST_F(SortTest, OrdersAsAStableSortDoesUpToEqualKeys) {
    for (const OrderCase& c : kOrderCases) {
        SCOPED_TRACE(c.name);
        rt::SetHeapBudget(c.heap);
        const std::vector<Record> in = MakeRecords(c.pattern, c.count, c.length, 1234);
        // Taken after the budget is set and the input is built, so that any difference after the
        // run is heap the sort did not give back.
        const std::int32_t heap_before = rt::MemAvail();
        const SortRun run = Run(in, c.length);

        ASSERT_EQ(run.result, sort_result::kOk);
        EXPECT_EQ(run.work_file_seen, c.pages_out);
        EXPECT_FALSE(WorkFileExists());
        EXPECT_EQ(rt::MemAvail(), heap_before);

        std::vector<Record> expected = in;
        std::stable_sort(expected.begin(), expected.end(), [](const Record& a, const Record& b) {
            return KeyLess(a.data(), b.data());
        });
        // The sizes must agree before the loop below indexes both lists by the same number.
        ASSERT_EQ(run.out.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            ASSERT_EQ(KeyOf(run.out[i].data()), KeyOf(expected[i].data())) << "record " << i;
        }
        // The same records, each once: equal keys may come out in any order.
        std::vector<Record> got = run.out;
        // Sorting both lists by their whole bytes gives equal keys one fixed order, so a lost,
        // doubled or damaged record shows as a difference.
        std::sort(got.begin(), got.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(got, expected);
    }
}

TEST_F(SortTest, EmptyInputHandsOutNothing) {
    const SortRun run = Run({}, 16);
    EXPECT_EQ(run.result, sort_result::kOk);
    EXPECT_TRUE(run.output_called);
    EXPECT_TRUE(run.out.empty());
    EXPECT_FALSE(run.work_file_seen);
}

// A bad length or too little heap is refused before the input callback is called. Too many records
// can be noticed only while they are being put, so there input_called is true.
TEST_F(SortTest, RefusalsCallNoOutput) {
    struct Case {
        const char* name;
        int length;
        std::int32_t heap;
        int records;
        int result;
        bool input_called;
    };
    const Case cases[] = {
        {"record length 1", 1, 8000, 3, sort_result::kRecordTooShort, false},
        {"record length 0", 0, 8000, 3, sort_result::kRecordTooShort, false},
        {"no room for a record", 16, 2000, 3, sort_result::kNoMemory, false},
        {"page smaller than a record", 4000, 8000, 3, sort_result::kNoMemory, false},
        {"the 32,768th record", 2, 400000, kMostSortRecords + 1, sort_result::kTooManyRecords,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        rt::SetHeapBudget(c.heap);
        // MakeRecords needs room for the two-byte key, so lengths 0 and 1 still get two-byte
        // records; the sort itself is given the length under test.
        const SortRun run =
            Run(MakeRecords(Pattern::kRandom, c.records, std::max(c.length, 2), 5), c.length);
        EXPECT_EQ(run.result, c.result);
        EXPECT_EQ(run.input_called, c.input_called);
        EXPECT_FALSE(run.output_called);
        EXPECT_FALSE(WorkFileExists());
    }
}

// The largest count accepted, one below the count refused above. The descending keys run from
// 32,767 down to 1, so no two are equal.
TEST_F(SortTest, MostRecordsStillSort) {
    rt::SetHeapBudget(400000);
    const SortRun run = Run(MakeRecords(Pattern::kDescending, kMostSortRecords, 2, 9), 2);
    ASSERT_EQ(run.result, sort_result::kOk);
    ASSERT_EQ(run.out.size(), static_cast<std::size_t>(kMostSortRecords));
    EXPECT_TRUE(std::is_sorted(
        run.out.begin(), run.out.end(),
        [](const Record& a, const Record& b) { return KeyLess(a.data(), b.data()); }));
}

// Every DOS call of a paged sort failed in turn: creating the work file gives 12, a page that
// cannot be written 10, one that cannot be read 11; not every record is handed out and the work
// file goes.
TEST_F(SortTest, WorkFileFailuresEndTheSort) {
    rt::SetHeapBudget(8000);
    const std::vector<Record> in = MakeRecords(Pattern::kRandom, 1500, 16, 77);
    bool write_failed = false;
    bool read_failed = false;
    int nth = 1;
    // Each round fails a later DOS call than the one before, until a run succeeds in spite of it.
    for (;; ++nth) {
        SCOPED_TRACE(nth);
        dos::InjectFailure(nth, dos::kWriteFault);
        const SortRun run = Run(in, 16);
        // Disarmed before anything is checked, so a failure that was not reached cannot strike in
        // a later run.
        dos::InjectFailure(0, 0);
        if (run.result == sort_result::kOk) break;  // the failure hit the clean-up or nothing
        EXPECT_FALSE(WorkFileExists());
        // A read can fail after output has begun, so some records may have been handed out, but
        // not the full set.
        EXPECT_FALSE(run.output_called && run.out.size() == in.size());
        if (nth == 1) {
            EXPECT_EQ(run.result, sort_result::kCreateFailed);
        } else {
            EXPECT_TRUE(run.result == sort_result::kWriteFailed ||
                        run.result == sort_result::kReadFailed)
                << run.result;
        }
        write_failed |= run.result == sort_result::kWriteFailed;
        read_failed |= run.result == sort_result::kReadFailed;
    }
    // These three keep the loop from passing emptily: the first call did fail the sort, and both
    // writing and reading were hit on the way.
    EXPECT_GT(nth, 1);
    EXPECT_TRUE(write_failed);
    EXPECT_TRUE(read_failed);
}

}  // namespace
}  // namespace ormb::upgrade
