#include <gtest/gtest.h>

#include "isam/isam.h"
#include "tree_files.h"

namespace ormb::isam {
namespace {

using testing::Bytes;
using testing::EngineTest;
using testing::Join;
using testing::LE32;
using testing::NumberKey;
using testing::PageShape;
using testing::Range;
using testing::TreeShapes;

constexpr int kFirstFree = 0, kFreePages = 4, kAllocated = 8, kRoot = 16, kKeys = 22;

TEST_F(TreeShapes, AscendingAddsFillTheRootThenSplitIt) {
    IsamFileBlock* block = Open("T");
    for (int n = 1; n <= 62; ++n) Add(block, n);
    EXPECT_EQ(BTUsedKeys(block, 1), 62);
    Bytes file = CloseAndCheck(block);
    EXPECT_EQ(LE32(file, kAllocated), 1);
    EXPECT_EQ(LE32(file, kRoot), 1);
    EXPECT_EQ(LE32(file, kKeys), 62);
    EXPECT_EQ(ReadShape(file, 1), (PageShape{Range(1, 62), {}}));

    block = Open("T");
    Add(block, 63);
    file = CloseAndCheck(block);
    EXPECT_EQ(LE32(file, kAllocated), 3);
    EXPECT_EQ(LE32(file, kRoot), 3);
    EXPECT_EQ(ReadShape(file, 3), (PageShape{{32}, {1, 2}}));
    EXPECT_EQ(ReadShape(file, 1), (PageShape{Range(1, 31), {}}));
    EXPECT_EQ(ReadShape(file, 2), (PageShape{Range(33, 63), {}}));
}

// A tree written page by page, one change, and the pages it must leave.
struct ShapeCase {
    const char* name;
    std::int32_t root;
    std::vector<PageShape> pages;
    bool add;  // else delete
    int key;
    std::int32_t root_after;
    std::vector<std::pair<std::int32_t, PageShape>> expected;
    std::vector<std::int32_t> free_chain;  // from the head
};

class ShapeChanges : public TreeShapes, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(ShapeChanges, FollowTheRules) {
    const ShapeCase& c = GetParam();
    IsamFileBlock* block = WriteTree(c.root, c.pages);
    if (c.add) {
        Add(block, c.key);
    } else {
        Delete(block, c.key);
    }
    const Bytes file = CloseAndCheck(block);
    EXPECT_EQ(LE32(file, kRoot), c.root_after);
    for (const auto& [page, shape] : c.expected) {
        EXPECT_EQ(ReadShape(file, page), shape) << "page " << page;
    }
    std::vector<std::int32_t> chain;
    for (std::int32_t p = LE32(file, kFirstFree); p != -1 && chain.size() < 10;
         p = LE32(file, p * testing::kShapePageSize)) {
        chain.push_back(p);
    }
    EXPECT_EQ(chain, c.free_chain);
    EXPECT_EQ(LE32(file, kFreePages), static_cast<std::int32_t>(c.free_chain.size()));
}

PageShape Leaf(std::vector<int> keys) { return PageShape{std::move(keys), {}}; }
PageShape Inner(std::vector<int> keys, std::vector<int> children) {
    return PageShape{std::move(keys), {children.begin(), children.end()}};
}
std::vector<int> Hundreds(int first, int last) {
    std::vector<int> keys = Range(first, last);
    for (int& k : keys) k *= 100;
    return keys;
}

// 66 leaves of 31 entries (leaf i at page i + 1 holds 100i + 1 .. 100i + 31) under two inner
// pages of 31 and 33 separators (pages 67 and 68) and a root (page 69).
std::vector<PageShape> ThreeLevels() {
    std::vector<PageShape> pages;
    for (int i = 0; i < 66; ++i) pages.push_back(Leaf(Range(i * 100 + 1, i * 100 + 31)));
    pages.push_back(Inner(Hundreds(1, 31), Range(1, 32)));
    pages.push_back(Inner(Hundreds(33, 65), Range(33, 66)));
    pages.push_back(Inner({3200}, {67, 68}));
    return pages;
}

INSTANTIATE_TEST_SUITE_P(
    Rules, ShapeChanges,
    ::testing::Values(
        // A full last child shares with its left sibling; no page is added.
        ShapeCase{"add_shares_left", 3, {Leaf(Range(1, 31)), Leaf(Range(33, 94)), {{32}, {1, 2}}},
                  true, 95, 3,
                  {{1, Leaf(Range(1, 47))}, {2, Leaf(Range(49, 95))}, {3, {{48}, {1, 2}}}}, {}},
        // A full page that is not the last child shares with its right sibling.
        ShapeCase{"add_shares_right", 3, {Leaf(Range(1, 62)), Leaf(Range(101, 131)), {{100}, {1, 2}}},
                  true, 63, 3,
                  {{1, Leaf(Range(1, 47))},
                   {2, Leaf(Join({Range(49, 63), {100}, Range(101, 131)}))},
                   {3, {{48}, {1, 2}}}},
                  {}},
        // The chosen (right) neighbour is full: split, though the left one has room.
        ShapeCase{"add_splits",
                  4,
                  {Leaf(Range(1, 40)), Leaf(Range(101, 162)), Leaf(Range(201, 262)),
                   {{100, 200}, {1, 2, 3}}},
                  true, 163, 4,
                  {{1, Leaf(Range(1, 40))}, {2, Leaf(Range(101, 131))}, {5, Leaf(Range(133, 163))},
                   {3, Leaf(Range(201, 262))}, {4, {{100, 132, 200}, {1, 2, 5, 3}}}},
                  {}},
        // Underflow with a right sibling of 31: merge, and the empty root gives way.
        ShapeCase{"delete_merges_right", 3, {Leaf(Range(1, 31)), Leaf(Range(33, 63)), {{32}, {1, 2}}},
                  false, 1, 1, {{1, Leaf(Range(2, 63))}}, {3, 2}},
        // A right sibling of 34 lends two: the separator and its first item come over.
        ShapeCase{"delete_borrows_two", 3, {Leaf(Range(1, 31)), Leaf(Range(33, 66)), {{32}, {1, 2}}},
                  false, 1, 3,
                  {{1, Leaf(Range(2, 33))}, {2, Leaf(Range(35, 66))}, {3, {{34}, {1, 2}}}}, {}},
        // A right sibling of 32 lends one: only the separator comes down.
        ShapeCase{"delete_borrows_one", 3, {Leaf(Range(1, 31)), Leaf(Range(33, 64)), {{32}, {1, 2}}},
                  false, 1, 3,
                  {{1, Leaf(Range(2, 32))}, {2, Leaf(Range(34, 64))}, {3, {{33}, {1, 2}}}}, {}},
        // The last child borrows from its left sibling.
        ShapeCase{"delete_borrows_left", 3, {Leaf(Range(1, 34)), Leaf(Range(51, 81)), {{50}, {1, 2}}},
                  false, 81, 3,
                  {{1, Leaf(Range(1, 32))},
                   {2, Leaf(Join({{34, 50}, Range(51, 80)}))},
                   {3, {{33}, {1, 2}}}},
                  {}},
        // The last child merges into its left sibling.
        ShapeCase{"delete_merges_left", 3, {Leaf(Range(1, 31)), Leaf(Range(51, 81)), {{50}, {1, 2}}},
                  false, 81, 1, {{1, Leaf(Join({Range(1, 31), {50}, Range(51, 80)}))}}, {3, 2}},
        // An entry of an inner page gives way to the greatest entry of its left subtree.
        ShapeCase{"delete_inner", 3, {Leaf(Range(1, 32)), Leaf(Range(51, 81)), {{50}, {1, 2}}},
                  false, 50, 3,
                  {{1, Leaf(Range(1, 31))}, {2, Leaf(Range(51, 81))}, {3, {{32}, {1, 2}}}}, {}},
        // Replacing from a left subtree that then underflows merges below the root.
        ShapeCase{"delete_inner_merges", 3, {Leaf(Range(1, 31)), Leaf(Range(51, 81)), {{50}, {1, 2}}},
                  false, 50, 1, {{1, Leaf(Join({Range(1, 31), Range(51, 81)}))}}, {3, 2}},
        // Three levels: the leaf merge leaves its parent short, which borrows from its
        // sibling through the root.
        ShapeCase{"delete_three_levels", 69, ThreeLevels(), false, 1, 69,
                  {{1, Leaf(Join({Range(2, 31), {100}, Range(101, 131)}))},
                   {67, Inner(Join({Hundreds(2, 31), {3200}}), Join({{1}, Range(3, 33)}))},
                   {68, Inner(Hundreds(34, 65), Range(34, 66))},
                   {69, {{3300}, {67, 68}}}},
                  {2}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TreeShapes, DeletingTheOnlyEntryEmptiesTheTree) {
    IsamFileBlock* block = Open("T");
    Add(block, 5);
    Delete(block, 5);
    EXPECT_EQ(BTUsedKeys(block, 1), 0);
    Bytes file = CloseAndCheck(block);
    EXPECT_EQ(LE32(file, kRoot), 0);
    EXPECT_EQ(LE32(file, kKeys), 0);
    EXPECT_EQ(LE32(file, kFirstFree), 1);
    EXPECT_EQ(LE32(file, kFreePages), 1);
    EXPECT_EQ(LE32(file, kAllocated), 1);
    // The next root comes from the free chain.
    block = Open("T");
    Add(block, 6);
    file = CloseAndCheck(block);
    EXPECT_EQ(LE32(file, kRoot), 1);
    EXPECT_EQ(LE32(file, kFirstFree), -1);
    EXPECT_EQ(LE32(file, kFreePages), 0);
    EXPECT_EQ(LE32(file, kAllocated), 1);
}

TEST_F(TreeShapes, EmptyIndexResetsTheHeaderAndKeepsTheRows) {
    IsamFileBlock* block = Open("T");
    for (int n = 1; n <= 200; ++n) Add(block, n);
    BTEmptyIndex(block, 1);
    ASSERT_TRUE(IsamOK);
    EXPECT_EQ(BTUsedKeys(block, 1), 0);
    std::int32_t record = 0;
    std::string key;
    BTClearKey(block, 1);
    BTNextKey(block, 1, record, key);
    EXPECT_EQ(IsamError, kErrNextNone);
    Bytes file = CloseAndCheck(block);
    const std::size_t length = file.size();
    EXPECT_GT(length, 2u * testing::kShapePageSize);
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 26),
              (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0x6A, 0x03, 0, 0, 0, 0, 0, 0,
                     0, 0, 0, 0, 0, 0}));
    // New pages are numbered from 1 again, in the rows already there.
    block = Open("T");
    for (int n = 1; n <= 63; ++n) Add(block, 1000 - n);
    file = CloseAndCheck(block);
    EXPECT_EQ(file.size(), length);
    EXPECT_EQ(LE32(file, kAllocated), 3);
}

// The whole index file after a small known sequence.
TEST_F(EngineTest, SmallIndexKnownBytes) {
    IsamFileBlock* block = CreateAndOpen("KA", 22, {{2, 0}});
    BTAddKey(block, 1, 2, "B");
    BTAddKey(block, 1, 1, "A");
    BTAddKey(block, 1, 3, "CD");
    BTDeleteKey(block, 1, 99, "B");
    ASSERT_TRUE(IsamOK);
    BTCloseFileBlock(block);
    Bytes expected(2 * 688, 0);
    const Bytes header = {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0, 0, 0, 0xB0, 0x02, 0, 0,
                          1,    0,    0,    0,    0, 0, 2, 0, 0, 0};
    const Bytes page = {2, 0, 0, 0, 0, 0,                         // count, leftmost child
                        1, 0, 0, 0, 0, 0, 0, 0, 1, 'A', 0,        // record 1, "A"
                        3, 0, 0, 0, 0, 0, 0, 0, 2, 'C', 'D'};     // record 3, "CD"
    std::copy(header.begin(), header.end(), expected.begin());
    std::copy(page.begin(), page.end(), expected.begin() + 688);
    EXPECT_EQ(HostBytes("KA.IX"), expected);
}

struct EntryCase {
    const char* name;
    bool duplicates;
    std::vector<std::pair<std::string, std::int32_t>> adds;
    std::pair<std::string, std::int32_t> change;
    bool add;
    std::uint16_t error;
    std::vector<IndexEntry> after;
};

class EntryRules : public EngineTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(EntryRules, AddAndDelete) {
    const EntryCase& c = GetParam();
    IsamFileBlock* block = CreateAndOpen("E", 22, {{30, static_cast<std::uint8_t>(c.duplicates)}});
    for (const auto& [key, record] : c.adds) {
        BTAddKey(block, 1, record, key);
        ASSERT_TRUE(IsamOK);
    }
    if (c.add) {
        BTAddKey(block, 1, c.change.second, c.change.first);
    } else {
        BTDeleteKey(block, 1, c.change.second, c.change.first);
    }
    EXPECT_EQ(IsamError, c.error);
    BTCloseFileBlock(block);
    IntegrityReport report = CheckFileBlockFiles("C:\\E");
    EXPECT_TRUE(report.ok());
    ASSERT_EQ(report.entries.size(), 1u);
    EXPECT_EQ(report.entries[0], c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EntryRules,
    ::testing::Values(
        EntryCase{"dup_delete_by_record", true, {{"X", 7}, {"X", 5}, {"X", 12}}, {"X", 5}, false, 0,
                  {{"X", 7}, {"X", 12}}},
        EntryCase{"dup_delete_missing_record", true, {{"X", 7}}, {"X", 99}, false, 10220, {{"X", 7}}},
        EntryCase{"dup_add_same_record", true, {{"X", 7}}, {"X", 7}, true, 10230, {{"X", 7}}},
        EntryCase{"dup_add_other_record", true, {{"X", 7}}, {"X", -3}, true, 0, {{"X", -3}, {"X", 7}}},
        EntryCase{"unique_add_same_key", false, {{"X", 7}}, {"X", 12}, true, 10230, {{"X", 7}}},
        EntryCase{"unique_delete_any_record", false, {{"W", 1}, {"X", 7}}, {"X", 99}, false, 0,
                  {{"W", 1}}},
        EntryCase{"delete_missing_key", false, {{"W", 1}}, {"WW", 1}, false, 10220, {{"W", 1}}},
        EntryCase{"long_key_is_cut", false, {}, {std::string(30, 'K') + "LMN", 4}, true, 0,
                  {{std::string(30, 'K'), 4}}},
        EntryCase{"bytes_order_unsigned", false, {{"\x80", 1}, {"\x7F", 2}, {std::string(1, '\0'), 3}},
                  {"", 4}, true, 0,
                  {{"", 4}, {std::string(1, '\0'), 3}, {"\x7F", 2}, {"\x80", 1}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EngineTest, KeysLongerThanTheIndexAreRefused) {
    IsamFileBlock* block = CreateAndOpen("L", 22, {{19, 0}});
    BTAddKey(block, 1, 1, std::string(20, 'A'));
    EXPECT_EQ(IsamError, kErrKeyTooLong);
    BTAddKey(block, 1, 1, std::string(19, 'A'));
    EXPECT_TRUE(IsamOK);
    EXPECT_EQ(BTUsedKeys(block, 1), 1);
    for (std::uint16_t k : {0, 2}) {
        BTAddKey(block, k, 1, "A");
        EXPECT_EQ(IsamError, kErrInvalidKeyNumber);
        EXPECT_EQ(BTUsedKeys(block, k), 0);
        EXPECT_EQ(IsamError, kErrInvalidKeyNumber);
    }
}

// A page that points back at an ancestor makes a path deeper than any sound tree: refused.
TEST_F(TreeShapes, CyclicTreeIsAConsistencyError) {
    IsamFileBlock* block = WriteTree(2, {Leaf(Range(1, 31)), {{50}, {1, 2}}});
    BTAddKey(block, 1, 70, NumberKey(70));
    EXPECT_EQ(IsamError, kErrConsistency);
    std::int32_t record = 0;
    BTFindKey(block, 1, record, NumberKey(70));
    EXPECT_EQ(IsamError, kErrConsistency);
}

}  // namespace
}  // namespace ormb::isam
