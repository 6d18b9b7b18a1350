/*
 * Checks the routines that step through, search and estimate positions in an index against results
 * worked out by hand. Small helpers run one engine call each and fold its output parameters and
 * IsamError into a Result, so an expectation fits on one line. The engine keeps a current position
 * for each index between calls, so the order of calls within a test is part of what is tested. The
 * searches run as a table of cases over one fixed set of keys. The position estimates use a tree
 * written page by page, because their numbers depend on its shape.
 */
#include <gtest/gtest.h>

#include "isam/isam.h"
#include "tree_files.h"

namespace ormb::isam {
namespace {

using testing::NumberKey;
using testing::PageShape;
using testing::Range;

// Index 1: key length 2 without duplicates; index 2: key length 10 with duplicates.
class Navigation : public testing::EngineTest {
protected:
    // Indexes are numbered from 1, in the order of the list given to CreateAndOpen.
    static constexpr std::uint16_t kUnique = 1;
    static constexpr std::uint16_t kDups = 2;

    void SetUp() override {
        EngineTest::SetUp();
        block_ = CreateAndOpen("N", 22, {{2, 0}, {10, 1}});
    }

    void Add(std::uint16_t index, const std::string& key, std::int32_t record) {
        BTAddKey(block_, index, record, key);
        ASSERT_TRUE(IsamOK) << IsamError;
    }

    // The entry a routine returned, or its error.
    struct Result {
        std::uint16_t error = 0;
        std::string key;
        std::int32_t record = 0;
        bool operator==(const Result&) const = default;
    };
    static Result Ok(std::string key, std::int32_t record) { return {0, std::move(key), record}; }
    static Result Err(std::uint16_t error) { return {error, "", 0}; }

    // Reads the state of the latest engine call, so it has to follow that call directly.
    Result Got(const std::string& key, std::int32_t record) const {
        return IsamOK ? Ok(key, record) : Err(IsamError);
    }

    // The defaults suit a valid position, which the engine steps from without help. After the
    // position is lost, the key and record passed in say where to go on from.
    Result Next(std::uint16_t index, std::string key = "", std::int32_t record = 0) {
        BTNextKey(block_, index, record, key);
        return Got(key, record);
    }
    Result Prev(std::uint16_t index, std::string key = "", std::int32_t record = 0) {
        BTPrevKey(block_, index, record, key);
        return Got(key, record);
    }
    Result Search(std::uint16_t index, std::string key) {
        std::int32_t record = 0;
        BTSearchKey(block_, index, record, key);
        return Got(key, record);
    }
    Result After(std::uint16_t index, std::string key) {
        std::int32_t record = 0;
        BTSearchKeyAfter(block_, index, record, key);
        return Got(key, record);
    }
    Result OrPrev(std::uint16_t index, std::string key) {
        std::int32_t record = 0;
        BTSearchKeyOrPrev(block_, index, record, key);
        return Got(key, record);
    }
    // BTFindKey does not hand back a key, so on success the Result repeats the key asked for and
    // only the record is news.
    Result Find(std::uint16_t index, const std::string& key) {
        std::int32_t record = 0;
        BTFindKey(block_, index, record, key);
        return Got(key, record);
    }
    // The record goes in as the one wanted and comes out as the one found.
    Result FindRef(std::uint16_t index, std::string key, std::int32_t record, int direction) {
        BTFindKeyAndRef(block_, index, record, key, direction);
        return Got(key, record);
    }

    IsamFileBlock* block_ = nullptr;
};

// Each routine reports an empty index with a code of its own. The scale of 100 is a valid one, so
// the last two errors come from the missing entries.
TEST_F(Navigation, EmptyIndex) {
    BTClearKey(block_, kUnique);
    EXPECT_EQ(Next(kUnique), Err(10250));
    EXPECT_EQ(Prev(kUnique), Err(10260));
    EXPECT_EQ(Find(kUnique, "A"), Err(10200));
    EXPECT_EQ(Search(kUnique, "A"), Err(10210));
    EXPECT_EQ(After(kUnique, "A"), Err(10240));
    EXPECT_EQ(OrPrev(kUnique, "A"), Err(10245));
    EXPECT_EQ(FindRef(kUnique, "A", 1, 0), Err(10270));
    std::string key;
    std::int32_t record = 0;
    std::uint16_t position = 0;
    BTGetKeyAtRelPos(block_, kUnique, 0, 100, key, record);
    EXPECT_EQ(IsamError, kErrKeyAtPosEmpty);
    BTGetRelPosOfKey(block_, kUnique, position, 100, "A", 1);
    EXPECT_EQ(IsamError, kErrPosOfKeyEmpty);
}

TEST_F(Navigation, StepsWrapAtTheEnds) {
    // Added out of order, with the character code as record, so that the order returned must come
    // from the index.
    for (const char* key : {"C", "A", "B"}) Add(kUnique, key, key[0]);
    BTClearKey(block_, kUnique);
    EXPECT_EQ(Next(kUnique), Ok("A", 'A'));
    EXPECT_EQ(Next(kUnique), Ok("B", 'B'));
    EXPECT_EQ(Next(kUnique), Ok("C", 'C'));
    EXPECT_EQ(Next(kUnique), Err(10250));
    // After the end the position stands before the first entry again.
    EXPECT_EQ(Next(kUnique), Ok("A", 'A'));
    // The entries behave like a ring with one gap between the last and the first. Stepping back
    // from A enters the gap and reports an error, and the next step back leaves it at C.
    EXPECT_EQ(Prev(kUnique), Err(10260));
    EXPECT_EQ(Prev(kUnique), Ok("C", 'C'));
    EXPECT_EQ(Prev(kUnique), Ok("B", 'B'));
}

TEST_F(Navigation, FailedFindLeavesThePositionBeforeTheKey) {
    Add(kUnique, "B", 2);
    Add(kUnique, "D", 4);
    // After the miss the position stands on B, the last entry below C. Next therefore gives D,
    // while Prev steps off B and finds nothing. For E the position is on D, so Prev gives B.
    EXPECT_EQ(Find(kUnique, "C"), Err(10200));
    EXPECT_EQ(Next(kUnique), Ok("D", 4));
    EXPECT_EQ(Find(kUnique, "C"), Err(10200));
    EXPECT_EQ(Prev(kUnique), Err(10260));
    EXPECT_EQ(Find(kUnique, "E"), Err(10200));
    EXPECT_EQ(Prev(kUnique), Ok("B", 2));
}

TEST_F(Navigation, LostPositionIsFoundAgainFromTheEntryHeld) {
    for (int n = 10; n < 90; n += 2) Add(kUnique, std::to_string(n), n);
    BTClearKey(block_, kUnique);
    Result held = Next(kUnique);
    ASSERT_EQ(held, Ok("10", 10));
    Add(kUnique, "11", 11);  // the change clears the position
    // The position is gone, so the engine searches for the entry passed in and steps from there:
    // after (10,10) comes the new 11.
    EXPECT_EQ(Next(kUnique, held.key, held.record), Ok("11", 11));
    Add(kUnique, "13", 13);
    EXPECT_EQ(Prev(kUnique, "13", 13), Ok("12", 12));
    // The entry held was deleted meanwhile: stepping goes on from where it stood.
    BTDeleteKey(block_, kUnique, 12, "12");
    EXPECT_EQ(Next(kUnique, "12", 12), Ok("13", 13));
    BTDeleteKey(block_, kUnique, 13, "13");
    EXPECT_EQ(Prev(kUnique, "13", 13), Ok("11", 11));
    // With 10 deleted nothing smaller is left, so stepping back from where it stood ends at the
    // front.
    BTDeleteKey(block_, kUnique, 10, "10");
    EXPECT_EQ(Prev(kUnique, "10", 10), Err(10260));

    // Starts at 9, neither of the values expected, so the test notices if the call does not write
    // the flag.
    std::uint8_t flag = 9;
    BTGetKeyFlag(block_, kUnique, flag);
    EXPECT_EQ(flag, 1);
    // With the flag at 0 a lost position is no longer looked up from the entry held. Entry 14 does
    // exist, so the errors 10255 and 10265 come from the flag and not from a missing key.
    BTSetKeyFlag(block_, kUnique, 0);
    BTGetKeyFlag(block_, kUnique, flag);
    EXPECT_EQ(flag, 0);
    Add(kUnique, "15", 15);
    EXPECT_EQ(Next(kUnique, "14", 14), Err(10255));
    EXPECT_EQ(Prev(kUnique, "14", 14), Err(10265));
    EXPECT_EQ(IsamErrorClass(), 1);
    // A valid position steps whatever the flag.
    BTClearKey(block_, kUnique);
    // 10, 12 and 13 have been deleted, so 11 is now the first entry.
    EXPECT_EQ(Next(kUnique), Ok("11", 11));
}

TEST_F(Navigation, ChangesClearOnlyTheirIndexPosition) {
    Add(kUnique, "A", 1);
    Add(kUnique, "B", 2);
    Add(kDups, "X", 1);
    Add(kDups, "Y", 2);
    BTClearKey(block_, kUnique);
    BTClearKey(block_, kDups);
    EXPECT_EQ(Next(kUnique), Ok("A", 1));
    EXPECT_EQ(Next(kDups), Ok("X", 1));
    // Both positions are valid at this point, and the add touches one index only.
    Add(kDups, "Z", 3);
    // Flag 0 makes a lost position visible as error 10255; otherwise the engine would search again
    // from the blank key and hide the loss.
    BTSetKeyFlag(block_, kUnique, 0);
    BTSetKeyFlag(block_, kDups, 0);
    EXPECT_EQ(Next(kUnique), Ok("B", 2));
    EXPECT_EQ(Next(kDups), Err(10255));
}

// The order is (W,20), (X,3), (X,9), (XA,1): the key decides first and the record only among equal
// keys. A search by key alone lands on the lowest record.
TEST_F(Navigation, DuplicatesAreOrderedByRecord) {
    Add(kDups, "X", 9);
    Add(kDups, "X", 3);
    Add(kDups, "W", 20);
    Add(kDups, "XA", 1);
    EXPECT_EQ(Find(kDups, "X"), Ok("X", 3));
    EXPECT_EQ(Next(kDups), Ok("X", 9));
    EXPECT_EQ(Search(kDups, "X"), Ok("X", 3));
    EXPECT_EQ(Find(kDups, "XB"), Err(10200));
    EXPECT_EQ(Find(kDups, "V"), Err(10200));
    EXPECT_EQ(FindRef(kDups, "X", 9, 0), Ok("X", 9));
    EXPECT_EQ(FindRef(kDups, "X", 5, 0), Err(10270));
    // (X,5) falls between (X,3) and (X,9), so direction 1 gives 9 and direction -1 gives 3. With
    // record 10 no X is left above it, and the next entry is XA.
    EXPECT_EQ(FindRef(kDups, "X", 5, 1), Ok("X", 9));
    EXPECT_EQ(FindRef(kDups, "X", 5, -1), Ok("X", 3));
    EXPECT_EQ(FindRef(kDups, "X", 10, 1), Ok("XA", 1));
    EXPECT_EQ(FindRef(kDups, "W", 1, -1), Err(10260));
    EXPECT_EQ(FindRef(kDups, "XA", 2, 1), Err(10250));
    EXPECT_EQ(OrPrev(kDups, "X"), Ok("W", 20));
    EXPECT_EQ(After(kDups, "X"), Ok("XA", 1));
}

// The searches on an index of key length 2.
struct SearchCase {
    const char* name;
    char routine;  // s search, a after, p or previous, f find
    std::string key;
    std::uint16_t error;
    std::string found;
};

class Searches : public Navigation, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(Searches, FindTheRightEntry) {
    const SearchCase& c = GetParam();
    // Listed in ascending order by unsigned byte, a shorter key coming before its extensions. The
    // explicit length 2 keeps the zero byte, which would otherwise end the literal. The character
    // [ directly follows Z, so "A[" is the very next two-byte key after "AZ".
    const std::vector<std::string> keys = {"A", std::string("A\0", 2), "AZ", "A[", "A\xFF", "B",
                                           "\x80", "\xFF"};
    for (std::size_t i = 0; i < keys.size(); ++i) Add(kUnique, keys[i], static_cast<int>(i + 1));
    Result r;
    switch (c.routine) {
    case 's': r = Search(kUnique, c.key); break;
    case 'a': r = After(kUnique, c.key); break;
    case 'p': r = OrPrev(kUnique, c.key); break;
    default: r = Find(kUnique, c.key); break;
    }
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.key, c.error == 0 ? c.found : "");
}

// AB lies between A,0 and AZ, so or-previous gives A,0. AZZZ is longer than the index allows and
// searches on from AZ, giving "A[". The key 255,255 cannot be raised, so nothing can follow it. An
// over-long key that merely begins with "A[" must not be found as "A[".
INSTANTIATE_TEST_SUITE_P(
    KeyLengthTwo, Searches,
    ::testing::Values(SearchCase{"search_exact", 's', "AZ", 0, "AZ"},
                      SearchCase{"search_between", 's', "AA", 0, "AZ"},
                      SearchCase{"search_prefix", 's', "", 0, "A"},
                      SearchCase{"search_past_all", 's', "\xFF\x01", 10210, ""},
                      // A shorter key is followed by the character 0.
                      SearchCase{"after_short", 'a', "A", 0, std::string("A\0", 2)},
                      // A full-length key has its last character raised.
                      SearchCase{"after_full", 'a', "AZ", 0, "A["},
                      // Raising 255 carries: the successor of A,255 is B itself.
                      SearchCase{"after_carry", 'a', "A\xFF", 0, "B"},
                      SearchCase{"after_long_key", 'a', "AZZZ", 0, "A["},
                      SearchCase{"after_all_255", 'a', "\xFF\xFF", 10240, ""},
                      SearchCase{"after_last", 'a', "\xFF", 10240, ""},
                      SearchCase{"or_prev_between", 'p', "AB", 0, std::string("A\0", 2)},
                      SearchCase{"or_prev_past_all", 'p', "\xFF\xFF", 0, "\xFF"},
                      SearchCase{"or_prev_first", 'p', "A", 10245, ""},
                      SearchCase{"find_exact", 'f', "\x80", 0, "\x80"},
                      SearchCase{"find_cut", 'f', "A[" + std::string(40, 'x'), 10200, ""},
                      SearchCase{"find_missing", 'f', "C", 10200, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Navigation, AfterSearchOnTheLastKeyEnds) {
    Add(kUnique, "\xFF", 1);
    // The one-byte key 255 is followed by 255,0, which lies beyond the only entry. For 254,255 the
    // raise carries into the first byte and gives 255, which is itself in the index and so is
    // returned.
    EXPECT_EQ(After(kUnique, "\xFF"), Err(10240));
    EXPECT_EQ(After(kUnique, "\xFE\xFF"), Ok("\xFF", 1));
}

// The estimates on a tree of three leaves of 31 entries under a root of two.
class RelativePositions : public testing::TreeShapes {
protected:
    void SetUp() override {
        TreeShapes::SetUp();
        // Entries 32 and 64 are held in the root and therefore missing from the leaves, which
        // makes 95 entries in all. Entry n has n as both its key and its record.
        block_ = WriteTree(4, {{Range(1, 31), {}}, {Range(33, 63), {}}, {Range(65, 95), {}},
                               {{32, 64}, {1, 2, 3}}});
    }
    std::uint16_t PositionOf(int n, std::uint16_t scale) {
        // A starting value that differs from the expected estimates, so an output left unwritten
        // is noticed.
        std::uint16_t position = 9999;
        BTGetRelPosOfKey(block_, 1, position, scale, NumberKey(n), n);
        EXPECT_TRUE(IsamOK) << IsamError;
        return position;
    }
    int KeyAt(std::uint16_t position, std::uint16_t scale) {
        // std::stoi throws on "junk", so a key the engine did not set fails the test. An empty key
        // must come with record 0, and KeyAt then returns 0 for "no entry".
        std::string key = "junk";
        std::int32_t record = -1;
        BTGetKeyAtRelPos(block_, 1, position, scale, key, record);
        EXPECT_TRUE(IsamOK) << IsamError;
        EXPECT_EQ(key.empty() ? 0 : std::stoi(key), record);
        return record;
    }
    IsamFileBlock* block_ = nullptr;
};

TEST_F(RelativePositions, EstimateTheEntryPosition) {
    // (entry, scale, estimate) worked out from the rules: 96 s div pc halves, 48 per root item.
    struct Case {
        int entry;
        std::uint16_t scale;
        std::uint16_t position;
    };
    // The root entries 32 and 64 sit at one and two thirds of the scale, 333 and 667 of 1000, and
    // the last entry reaches the full scale. Scale 65535 is the largest the 16-bit parameter can
    // take.
    for (const Case& c : {Case{10, 1000, 104}, Case{1, 1000, 6}, Case{32, 1000, 333},
                          Case{64, 1000, 667}, Case{95, 1000, 1000}, Case{50, 1, 1},
                          Case{95, 65535, 65535}}) {
        EXPECT_EQ(PositionOf(c.entry, c.scale), c.position) << c.entry;
    }
    std::uint16_t last = 0;
    // Over the whole tree the estimates may repeat but must not fall, also where the walk passes
    // from a leaf to a root entry and back.
    for (int n = 1; n <= 95; ++n) {
        const std::uint16_t p = PositionOf(n, 32768);
        EXPECT_LE(p, 32768);
        EXPECT_GE(p, last);
        last = p;
    }
}

TEST_F(RelativePositions, FindTheEntryAtAPosition) {
    struct Case {
        std::uint16_t position;
        std::uint16_t scale;
        int entry;
    };
    // Position 0 means before the first entry and gives 0. The two estimates are not exact
    // inverses: entry 32 is placed at 333 of 1000, but position 333 leads back to entry 31.
    for (const Case& c : {Case{500, 1000, 47}, Case{0, 1000, 0}, Case{1000, 1000, 95},
                          Case{0, 32768, 0}, Case{333, 1000, 31}, Case{1, 1, 95}}) {
        EXPECT_EQ(KeyAt(c.position, c.scale), c.entry) << c.position << "/" << c.scale;
    }
}

TEST_F(RelativePositions, InvalidScalesAreRefused) {
    std::uint16_t position = 0;
    std::string key;
    std::int32_t record = 0;
    // A scale of 0 is refused by both routines, and a position above its scale, such as 11 of 10,
    // is refused as well.
    BTGetRelPosOfKey(block_, 1, position, 0, "00001", 1);
    EXPECT_EQ(IsamError, kErrPosOfKeyInvalid);
    BTGetKeyAtRelPos(block_, 1, 0, 0, key, record);
    EXPECT_EQ(IsamError, kErrKeyAtPosInvalid);
    BTGetKeyAtRelPos(block_, 1, 11, 10, key, record);
    EXPECT_EQ(IsamError, kErrKeyAtPosInvalid);
}

}  // namespace
}  // namespace ormb::isam
