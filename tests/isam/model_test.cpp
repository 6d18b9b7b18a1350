// Long random sequences of index operations checked against an ordered set, with the whole
// structure walked on disk after every round.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <set>
#include <utility>

#include "isam/formats.h"
#include "isam/isam.h"
#include "isam_fixture.h"

namespace ormb::isam {
namespace {

// One run of the random test: the index to create, the seed and the length of the run. The last
// `shrink` of the `rounds` rounds use a different mix of operations, so with 12 rounds and a
// shrink of 4, rounds 0 to 7 grow the index and rounds 8 to 11 shrink it.
struct ModelConfig {
    const char* name;
    int key_length;
    bool duplicates;
    unsigned seed;
    int rounds;
    int grow;    // adds per round while growing
    int shrink;  // rounds at the end that mostly delete
};

// Holds the entries an index should contain, in the order the index should return them. The tests
// change the set alongside the engine and use its iterators as expected positions, with end()
// standing for "no such entry".
class Model {
public:
    explicit Model(bool duplicates) : entries_(Less{duplicates}) {}

    // One comparison decides both order and equality: std::set takes two entries as equal when
    // neither is less than the other, and insert() then refuses the second. Add turns that refusal
    // into the expected kErrDuplicateKey.
    struct Less {
        bool duplicates;
        bool operator()(const IndexEntry& a, const IndexEntry& b) const {
            return CompareKeys(a.key, a.record, b.key, b.record, duplicates) < 0;
        }
    };
    using Set = std::set<IndexEntry, Less>;

    Set& entries() { return entries_; }
    // The first entry not smaller than (key, record).
    Set::iterator LowerBound(const std::string& key, std::int32_t record) {
        return entries_.lower_bound(IndexEntry{key, record});
    }
    // The first entry whose key is greater than `key`.
    Set::iterator AfterKey(const std::string& key) {
        // Record 0 is below the 1 to 40 of RandomRecord, so the search lands on the key's first
        // entry and the loop passes its duplicates. With (A,3), (A,9) and (B,1), asking for A ends
        // on (B,1).
        auto it = entries_.lower_bound(IndexEntry{key, 0});
        while (it != entries_.end() && it->key == key) ++it;
        return it;
    }

private:
    Set entries_;
};

// Drives index 1 and a Model side by side, while index 2 is mirrored in second_. Outcomes arrive
// through IsamError and IsamOK, so they must be checked before the next engine call.
class RandomSequences : public testing::EngineTest,
                        public ::testing::WithParamInterface<ModelConfig> {
protected:
    void SetUp() override {
        // Goes to DriveTest's set-up directly, passing over EngineTest's, because the heap budget
        // and the InitIsam arguments are chosen here.
        DriveTest::SetUp();
        rt::SetHeapBudget(1 << 20);
        // The smallest buffer the engine accepts, so pages are evicted all the time.
        ASSERT_EQ(InitIsam(kSingleUser, kEightSlots, 0), 8);
        const ModelConfig& c = GetParam();
        // Index 1 takes its key length and duplicates flag from the parameter. Index 2 is fixed at
        // length 4 without duplicates, and second_ has to be built with the same flag.
        BTCreateFileBlock("C:\\M", 22, 2,
                          Keys({{static_cast<std::uint8_t>(c.key_length),
                                 static_cast<std::uint8_t>(c.duplicates)},
                                {4, 0}}));
        ASSERT_TRUE(IsamOK);
        block_ = Open("M");
        // A fixed seed lets a failing sequence be repeated with the same build.
        rng_.seed(c.seed);
    }

    // Keys may be empty and may hold zero bytes, so their length counts and they cannot be handled
    // as C strings. The bytes 0x7F and 0x80 lie on either side of the sign bit, so comparing bytes
    // as signed would show up as a wrong order.
    std::string RandomKey(int max_length) {
        // Few distinct bytes give shared prefixes; short keys give the whole byte range.
        static constexpr char kBytes[] = {'\0', 'A', 'B', '\x7F', '\x80', '\xFF'};
        // Half the keys take the full length, so that unique indexes grow as well.
        const int length = std::uniform_int_distribution<int>(0, 1)(rng_) == 0
                               ? max_length
                               : std::uniform_int_distribution<int>(0, max_length)(rng_);
        std::string key;
        for (int i = 0; i < length; ++i) {
            key.push_back(max_length <= 2
                              ? static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng_))
                              : kBytes[std::uniform_int_distribution<int>(0, 5)(rng_)]);
        }
        return key;
    }

    // Never 0, which leaves 0 free as a lower bound before a key's first entry. The narrow range
    // makes the same key and record come up again and gives one key several records.
    std::int32_t RandomRecord() { return std::uniform_int_distribution<std::int32_t>(1, 40)(rng_); }

    // Index 2 gets keys of its own alongside, so both share the index file's rows.
    void AddToSecond() {
        const std::string key = RandomKey(4);
        // The record is constantly 1, so a repeated key is a repeated entry and must be refused.
        const bool fresh = second_.entries().insert(IndexEntry{key, 1}).second;
        BTAddKey(block_, 2, 1, key);
        EXPECT_EQ(IsamError, fresh ? 0 : kErrDuplicateKey);
    }

    void Add(Model& model, std::uint16_t index, const std::string& key, std::int32_t record) {
        // The model is changed first because its answer foretells the engine's. If the two then
        // disagree they are out of step, so the failure is fatal and callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        const bool fresh = model.entries().insert(IndexEntry{key, record}).second;
        BTAddKey(block_, index, record, key);
        ASSERT_EQ(IsamError, fresh ? 0 : kErrDuplicateKey) << Describe(key, record);
    }

    void Delete(Model& model, const std::string& key, std::int32_t record) {
        // Looked up before the engine call, since the result decides which outcome is required.
        // The entry leaves the model only after the engine has reported success.
        auto it = model.entries().find(IndexEntry{key, record});
        BTDeleteKey(block_, 1, record, key);
        if (it == model.entries().end()) {
            ASSERT_EQ(IsamError, kErrKeyToDeleteNotFound) << Describe(key, record);
        } else {
            ASSERT_EQ(IsamError, 0) << Describe(key, record);
            model.entries().erase(it);
        }
    }

    // An entry the engine returned must be the model's at `it`.
    void Expect(Model& model, Model::Set::iterator it, std::uint16_t none, std::int32_t record,
                const std::string& key, const std::string& what) {
        // At end() the engine must have failed with the code `none`, and key and record are not
        // compared.
        if (it == model.entries().end()) {
            EXPECT_EQ(IsamError, none) << what;
            return;
        }
        EXPECT_EQ(IsamError, 0) << what;
        EXPECT_EQ(key, it->key) << what;
        EXPECT_EQ(record, it->record) << what;
    }

    // Steps from the entry at `it` both ways and compares each step.
    void Walk(Model& model, Model::Set::iterator it, std::string key, std::int32_t record) {
        auto& set = model.entries();
        // `key` and `record` are the routine's own copies. The engine overwrites them at each
        // step, so the entry last returned is what the next step passes in.
        const int steps = std::uniform_int_distribution<int>(1, 6)(rng_);
        const bool forward = std::uniform_int_distribution<int>(0, 1)(rng_) == 1;
        for (int i = 0; i < steps && it != set.end(); ++i) {
            if (forward) {
                BTNextKey(block_, 1, record, key);
                ++it;
                Expect(model, it, kErrNextNone, record, key, "next");
            } else {
                BTPrevKey(block_, 1, record, key);
                // Tested before the decrement, because stepping a set iterator back from begin()
                // is undefined. The first entry has no predecessor, so the engine must report
                // kErrPrevNone.
                if (it == set.begin()) {
                    EXPECT_EQ(IsamError, kErrPrevNone);
                    return;
                }
                --it;
                Expect(model, it, kErrPrevNone, record, key, "prev");
            }
            if (!IsamOK) return;
        }
    }

    void Search(Model& model) {
        const std::string key = RandomKey(GetParam().key_length);
        std::int32_t record = 0;
        std::string found = key;
        // Routines 0 to 2 search and then walk on from the position found; 3 and 4 look up an
        // exact key, or a key with its record.
        const int routine = std::uniform_int_distribution<int>(0, 4)(rng_);
        if (routine < 3) {
            // The three searches that set a position, then steps from it.
            auto& set = model.entries();
            Model::Set::iterator it;
            std::uint16_t none = 0;
            if (routine == 0) {
                BTSearchKey(block_, 1, record, found);
                it = model.LowerBound(key, 0);
                none = kErrNoKeyFound;
            } else if (routine == 1) {
                BTSearchKeyAfter(block_, 1, record, found);
                it = model.AfterKey(key);
                none = kErrSearchAfterNone;
            } else {
                BTSearchKeyOrPrev(block_, 1, record, found);
                it = model.LowerBound(key, 0);
                // The entry before the lower bound is the largest one below the key. With entries
                // A and C, asking for B gives A, while asking for A starts at begin() and becomes
                // end(), meaning none.
                it = it == set.begin() ? set.end() : std::prev(it);
                none = kErrSearchOrPrevNone;
            }
            // The routine number is printed in the place of the record, which tells the three
            // searches apart in a failure message.
            Expect(model, it, none, record, found, "search " + Describe(key, routine));
            if (IsamOK) Walk(model, it, found, record);
            return;
        }
        switch (routine) {
        case 3: {
            BTFindKey(block_, 1, record, key);
            auto it = model.LowerBound(key, 0);
            // The lower bound may be a larger key, which does not count as a match here. When the
            // key exists, the expected entry is the one with its smallest record.
            if (it != model.entries().end() && it->key != key) it = model.entries().end();
            Expect(model, it, kErrNoMatchingKey, record, it == model.entries().end() ? "" : key,
                   "find " + Describe(key, 0));
            break;
        }
        default: {
            const int direction = std::uniform_int_distribution<int>(-1, 1)(rng_);
            const std::int32_t asked = RandomRecord();
            // The engine replaces `record` with the one it found, so the number asked for is kept
            // in `asked` for the model.
            record = asked;
            BTFindKeyAndRef(block_, 1, record, found, direction);
            auto it = model.entries().find(IndexEntry{key, asked});
            std::uint16_t none = kErrNoKeyAndRef;
            // Without an exact match the direction decides: above 0 the next larger entry is
            // expected, below 0 the next smaller one, and at 0 `it` stays at end() with
            // kErrNoKeyAndRef.
            if (it == model.entries().end()) {
                auto at = model.LowerBound(key, asked);
                if (direction > 0) {
                    it = at;
                    none = kErrNextNone;
                } else if (direction < 0) {
                    it = at == model.entries().begin() ? model.entries().end() : std::prev(at);
                    none = kErrPrevNone;
                }
            }
            Expect(model, it, none, record, found, "find and ref");
            break;
        }
        }
    }

    // Closes the block, walks the files and compares every index with its model.
    void CheckFiles(Model& model) {
        // The block is closed before its files are walked and opened again afterwards. block_
        // therefore changes here, and positions set earlier do not carry over.
        BTCloseFileBlock(block_);
        ASSERT_TRUE(IsamOK) << IsamError;
        IntegrityReport report = CheckFileBlockFiles("C:\\M");
        for (const std::string& problem : report.problems) ADD_FAILURE() << problem;
        ASSERT_EQ(report.entries.size(), 2u);
        EXPECT_TRUE(std::equal(report.entries[0].begin(), report.entries[0].end(),
                               model.entries().begin(), model.entries().end()));
        // The four-iterator std::equal already fails on different lengths; this line adds both
        // sizes to the failure output.
        EXPECT_EQ(report.entries[0].size(), model.entries().size());
        EXPECT_TRUE(std::equal(report.entries[1].begin(), report.entries[1].end(),
                               second_.entries().begin(), second_.entries().end()));
        // Keeps the greatest height seen at the end of a round, since the tree is lower again once
        // the shrinking rounds have run.
        heights_ = std::max(heights_, report.heights[0]);
        block_ = Open("M");
        ASSERT_EQ(BTUsedKeys(block_, 1), static_cast<std::int32_t>(model.entries().size()));
    }

    static std::string Describe(const std::string& key, std::int32_t record) {
        std::string text;
        // Bytes are printed as decimal numbers because many have no printable form; unsigned char
        // keeps 0x80 at 128. The key A,255 with record 7 reads "(65.255. / 7)".
        for (unsigned char c : key) text += std::to_string(c) + ".";
        return "(" + text + " / " + std::to_string(record) + ")";
    }

    IsamFileBlock* block_ = nullptr;
    std::mt19937 rng_;
    Model second_{false};
    int heights_ = 0;
};

TEST_P(RandomSequences, MatchTheModel) {
    const ModelConfig& c = GetParam();
    Model model(c.duplicates);
    for (int round = 0; round < c.rounds; ++round) {
        const bool shrinking = round >= c.rounds - c.shrink;
        for (int op = 0; op < c.grow; ++op) {
            const int what = std::uniform_int_distribution<int>(0, 9)(rng_);
            // While growing, 2 draws in 10 delete and 6 add; while shrinking, 7 delete and 1 adds.
            // In both phases one draw adds to index 2 and one searches.
            const bool deleting = shrinking ? what < 7 : what < 2;
            // The test for an empty model must come first, because size() - 1 would wrap around
            // below. One deletion in five takes a random key instead, which often does not exist.
            if (deleting && !model.entries().empty() &&
                std::uniform_int_distribution<int>(0, 4)(rng_) > 0) {
                // Mostly existing entries, picked at random.
                auto it = model.entries().begin();
                std::advance(it, std::uniform_int_distribution<std::size_t>(
                                     0, model.entries().size() - 1)(rng_));
                // A copy, because Delete erases this very node from the set.
                const IndexEntry entry = *it;
                ASSERT_NO_FATAL_FAILURE(Delete(model, entry.key, entry.record));
            } else if (deleting) {
                ASSERT_NO_FATAL_FAILURE(Delete(model, RandomKey(c.key_length), RandomRecord()));
            } else if (what < 8) {
                ASSERT_NO_FATAL_FAILURE(Add(model, 1, RandomKey(c.key_length), RandomRecord()));
            } else if (what == 8) {
                AddToSecond();
            } else {
                Search(model);
            }
        }
        ASSERT_NO_FATAL_FAILURE(CheckFiles(model));
    }
    // The sequences reach trees of several levels.
    EXPECT_GE(heights_, c.key_length <= 1 ? 2 : 3);
    // Deleting every entry in random order collapses the tree level by level.
    std::vector<IndexEntry> rest(model.entries().begin(), model.entries().end());
    std::shuffle(rest.begin(), rest.end(), rng_);
    for (std::size_t i = 0; i < rest.size(); ++i) {
        ASSERT_NO_FATAL_FAILURE(Delete(model, rest[i].key, rest[i].record));
        if (i % 997 == 0) Search(model);
        // The + 1 avoids a division by zero with fewer than 8 entries. With 1000 entries the step
        // is 126, giving checks at 0, 126 and so on up to 882, eight in all.
        if (i % (rest.size() / 8 + 1) == 0) {
            ASSERT_NO_FATAL_FAILURE(CheckFiles(model));
        }
    }
    ASSERT_NO_FATAL_FAILURE(CheckFiles(model));
    // CheckFiles left the block open again, so it is closed once more before the last walk, which
    // must find an empty tree of height 0.
    BTCloseFileBlock(block_);
    const IntegrityReport report = CheckFileBlockFiles("C:\\M");
    EXPECT_TRUE(report.ok());
    EXPECT_EQ(report.heights[0], 0);
    EXPECT_TRUE(report.entries[0].empty());
}

// The names become part of the test names, so they must be unique and keep to letters, digits and
// underscores. The larger configurations run 32 rounds of 700 operations, 22400 in all, before the
// final deletion.
INSTANTIATE_TEST_SUITE_P(
    Configs, RandomSequences,
    ::testing::Values(ModelConfig{"length1_unique", 1, false, 11, 12, 150, 4},
                      ModelConfig{"length2_dups", 2, true, 12, 32, 700, 10},
                      ModelConfig{"length6_unique", 6, false, 13, 32, 700, 10},
                      ModelConfig{"length9_dups", 9, true, 14, 32, 700, 10},
                      ModelConfig{"length30_unique", 30, false, 15, 32, 700, 10},
                      ModelConfig{"length30_dups", 30, true, 16, 32, 700, 10}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ormb::isam
