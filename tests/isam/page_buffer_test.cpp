/*
 * Tests the buffer that keeps index pages in heap slots between the engine and the .IX files. A
 * page is made or read into a slot, marked dirty when changed, and written by a flush, a close or
 * the reuse of its slot. The tests watch this from both ends: the slots that come back and the
 * bytes in the host's files. Whether a page was held is judged by dos_.reads, so those tests first
 * flush with true, which also lets the pages go, and then reset the counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "isam/file_block.h"
#include "isam/page_buffer.h"
#include "isam_fixture.h"

namespace ormb::isam {
namespace {

using testing::Bytes;
using testing::DriveTest;

// The heap one slot takes. The sizing test checks it exactly, so it has to change whenever a
// slot's size does.
constexpr std::int32_t kSlotBytes = 2472;

struct SizeCase {
    std::int32_t budget;
    // 0 takes what the heap gives, a plain number is heap to leave free, and kEightSlots asks for
    // eight slots; added together, eight slots must fit beside the heap left free.
    std::int32_t size;
    // 0 means that InitIsam must fail.
    std::int32_t slots;
};

class BufferSizing : public DriveTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(BufferSizing, SlotsFromSizeAndHeap) {
    const SizeCase& c = GetParam();
    rt::SetHeapBudget(c.budget);
    const std::int32_t free_before = rt::MemAvail();
    EXPECT_EQ(InitIsam(kSingleUser, c.size, 0), c.slots);
    if (c.slots == 0) {
        EXPECT_EQ(IsamError, kErrPageBufferTooSmall);
        // A refused start must keep no heap, so there is nothing for ExitIsam to give back on this
        // path.
        EXPECT_EQ(rt::MemAvail(), free_before);
        return;
    }
    EXPECT_EQ(rt::MemAvail(), free_before - c.slots * kSlotBytes);
    ExitIsam();
    EXPECT_EQ(rt::MemAvail(), free_before);
}

// Slot counts round down: 400000 / 2472 is 161, and with 100000 left free 300000 / 2472 is 121.
// Eight slots is the least accepted, so room for only seven gives 0, with or without heap to leave
// free.
INSTANTIATE_TEST_SUITE_P(
    Cases, BufferSizing,
    ::testing::Values(SizeCase{400000, kEightSlots, 8},
                      SizeCase{400000, 0, 400000 / kSlotBytes},
                      SizeCase{400000, 100000, 300000 / kSlotBytes},
                      SizeCase{100000 + 7 * kSlotBytes + 100, kEightSlots + 100000, 0},
                      SizeCase{100000 + 8 * kSlotBytes, kEightSlots + 100000, 8},
                      SizeCase{7 * kSlotBytes + 2000, 0, 0}));

// A file block with one index whose pages are made through the buffer.
class PageBuffer : public testing::EngineTest {
protected:
    // Goes straight to DriveTest::SetUp, past EngineTest's, and starts the engine here with eight
    // slots. The tests that fill the buffer or force a page out depend on that number.
    void SetUp() override {
        DriveTest::SetUp();
        rt::SetHeapBudget(1 << 20);
        ASSERT_EQ(InitIsam(kSingleUser, kEightSlots, 0), 8);
        block_ = CreateAndOpen("PB", 30, {{kKeyLength, 0}});
    }

    // A new page with `count` items whose keys and records derive from `seed`.
    std::int32_t MakePage(int count, std::uint8_t seed) {
        IsamPageSlot* slot = NewPage(*block_, 1);
        EXPECT_NE(slot, nullptr);
        slot->image.count = static_cast<std::uint16_t>(count);
        slot->image.Child(0) = 0;
        for (int i = 1; i <= count; ++i) {
            PageItem& item = slot->image.items[i];
            // Seed 7 gives item 1 record 701, so a record tells both its page and its item. The
            // key depends on i alone: item 1 has "BBB" on any page.
            item.record = seed * 100 + i;
            item.right = 0;
            item.key = PString<kMaxKeyLength>{};
            item.key.assign(std::string(kKeyLength, static_cast<char>('A' + i % 26)));
        }
        MarkPageDirty(*slot);
        // Returns the page number, not the slot, since a later page may take the slot over.
        return slot->page;
    }

    // Page n starts n page sizes into the index file. The place of page 0 belongs to the header,
    // so page 1 lies one page size in.
    std::int64_t PageOffset(std::int32_t page) const {
        return static_cast<std::int64_t>(page) * PageSize(kKeyLength);
    }

    static constexpr int kKeyLength = 3;
    IsamFileBlock* block_ = nullptr;
};

TEST_F(PageBuffer, RepeatedReadsHitTheBuffer) {
    const std::int32_t page = MakePage(5, 1);
    // With true the flush also empties the slots; otherwise the first read below would be a hit
    // and the count 0.
    ASSERT_TRUE(FlushFileBlockPages(*block_, true));
    dos_.ResetCounts();
    IsamPageSlot* first = ReadPage(*block_, page, 1);
    ASSERT_NE(first, nullptr);
    IsamPageSlot* second = ReadPage(*block_, page, 1);
    EXPECT_EQ(first, second);
    EXPECT_EQ(dos_.reads, 1);
    EXPECT_EQ(second->image.count, 5);
    EXPECT_EQ(second->image.items[5].record, 105);
}

TEST_F(PageBuffer, LeastRecentlyUsedIsEvicted) {
    std::vector<std::int32_t> pages;
    // The notes below count pages from 1, so pages[i] is their page i + 1.
    for (int i = 0; i < 9; ++i) pages.push_back(MakePage(2, static_cast<std::uint8_t>(i)));
    ASSERT_TRUE(FlushFileBlockPages(*block_, true));
    dos_.ResetCounts();
    for (std::int32_t p : pages) ASSERT_NE(ReadPage(*block_, p, 1), nullptr);
    EXPECT_EQ(dos_.reads, 9);
    // Pages 2..9 are held; page 1 went out when page 9 came in.
    ASSERT_NE(ReadPage(*block_, pages[8], 1), nullptr);
    // This hit makes page 2 the newest. Without it, page 2 would be the oldest and would go out in
    // place of page 3 at the next miss.
    ASSERT_NE(ReadPage(*block_, pages[1], 1), nullptr);
    EXPECT_EQ(dos_.reads, 9);
    ASSERT_NE(ReadPage(*block_, pages[0], 1), nullptr);
    EXPECT_EQ(dos_.reads, 10);
    // That took the least recently used slot, page 3's.
    ASSERT_NE(ReadPage(*block_, pages[3], 1), nullptr);
    EXPECT_EQ(dos_.reads, 10);
    ASSERT_NE(ReadPage(*block_, pages[2], 1), nullptr);
    EXPECT_EQ(dos_.reads, 11);
}

// Hundreds of pages of two indexes and two file blocks held at once, then one index let go:
// every page held is found again without a read and with its own content, and only the pages
// let go are read again.
class LargeBuffer : public testing::EngineTest {};

TEST_F(LargeBuffer, ManyHeldPagesAreFoundAgain) {
    constexpr int kPerIndex = 100;
    IsamFileBlock* blocks[2] = {CreateAndOpen("A", 30, {{4, 0}, {7, 1}}),
                                CreateAndOpen("B", 30, {{4, 0}, {7, 1}})};
    // Where a page belongs and the record number stored in it. The numbers run from 1 to 400
    // without repeats, so a lookup that returns the wrong slot shows up as a wrong record.
    struct Made {
        IsamFileBlock* block;
        std::uint16_t index;
        std::int32_t page;
        std::int32_t record;
    };
    std::vector<Made> made;
    for (int i = 0; i < kPerIndex; ++i) {
        for (IsamFileBlock* block : blocks) {
            for (std::uint16_t index = 1; index <= 2; ++index) {
                IsamPageSlot* slot = NewPage(*block, index);
                ASSERT_NE(slot, nullptr);
                const auto record = static_cast<std::int32_t>(made.size() + 1);
                slot->image.count = 1;
                slot->image.Child(0) = 0;
                slot->image.items[1] = PageItem{record, 0, PString<kMaxKeyLength>("K")};
                MarkPageDirty(*slot);
                made.push_back({block, index, slot->page, record});
            }
        }
    }
    for (IsamFileBlock* block : blocks) ASSERT_TRUE(FlushFileBlockPages(*block, true));
    auto read_all = [&](bool index_one_only) {
        for (const Made& m : made) {
            if (index_one_only && m.index != 1) continue;
            IsamPageSlot* slot = ReadPage(*m.block, m.page, m.index);
            ASSERT_NE(slot, nullptr);
            EXPECT_EQ(slot->image.items[1].record, m.record);
        }
    };
    dos_.ResetCounts();
    read_all(false);
    // Two file blocks with two indexes of 100 pages each: 400 reads to fill the buffer, and none
    // on the second pass in reverse order.
    EXPECT_EQ(dos_.reads, 4 * kPerIndex);
    std::reverse(made.begin(), made.end());
    read_all(false);
    EXPECT_EQ(dos_.reads, 4 * kPerIndex);
    DropIndexPages(*blocks[0], 1);
    read_all(false);
    // Only the 100 pages of index 1 in the first block were let go, which brings 400 to 500.
    EXPECT_EQ(dos_.reads, 5 * kPerIndex);
    DropFileBlockPages(*blocks[1]);
    read_all(true);
    // The second block lost both its indexes, but only index 1 is read back: 100 more reads, while
    // the first block's pages are still hits.
    EXPECT_EQ(dos_.reads, 6 * kPerIndex);
}

TEST_F(PageBuffer, DirtyPageIsWrittenBeforeItsSlotIsReused) {
    const std::int32_t page = MakePage(2, 7);
    const Bytes before = HostBytes("PB.IX");
    // NewPage has already lengthened the file, so the page's place exists before its content is
    // written.
    ASSERT_GE(before.size(), static_cast<std::size_t>(PageOffset(page) + 6));
    EXPECT_EQ(before[PageOffset(page)], 0);  // not yet written
    // Seven of these pages take the free slots; the eighth needs the slot of the oldest page,
    // which must be written out first.
    for (int i = 0; i < 8; ++i) MakePage(1, 9);
    const Bytes after = HostBytes("PB.IX");
    EXPECT_EQ(after[PageOffset(page)], 2);
    EXPECT_EQ(testing::LE32(after, PageOffset(page) + 6), 701);
}

TEST_F(PageBuffer, DirtyPagesAreWrittenAtClose) {
    const std::int32_t page = MakePage(3, 4);
    IsamFileBlock* block = block_;
    BTCloseFileBlock(block);
    ASSERT_TRUE(IsamOK);
    const Bytes file = HostBytes("PB.IX");
    EXPECT_EQ(file[PageOffset(page)], 3);
    // Each item takes 4 + 4 + 1 + 3 = 12 bytes after the 6 byte head, so item 3 starts at 30 and
    // holds 4 * 100 + 3.
    EXPECT_EQ(testing::LE32(file, PageOffset(page) + 6 + 2 * 12), 403);
    // The header counts the page.
    EXPECT_EQ(testing::LE32(file, 8), 1);
}

// The disk form: count, leftmost child, then record, right child, length byte and
// key-length characters per item; nothing past the used part is written.
TEST_F(PageBuffer, WritesTheCompactForm) {
    IsamPageSlot* slot = NewPage(*block_, 1);
    ASSERT_NE(slot, nullptr);
    const std::int32_t page = slot->page;
    slot->image.count = 2;
    slot->image.Child(0) = 0;
    slot->image.items[1] = PageItem{7, 0, PString<kMaxKeyLength>("AB")};
    slot->image.items[2] = PageItem{-3, 0, PString<kMaxKeyLength>("ABC")};
    MarkPageDirty(*slot);
    // Marks the page's place on disk while the content waits in its slot, so that a byte written
    // past the used part would show.
    PatchHostBytes("PB.IX", PageOffset(page), Bytes(PageSize(kKeyLength), 0xEE));
    ASSERT_TRUE(FlushFileBlockPages(*block_, false));
    const Bytes file = HostBytes("PB.IX");
    Bytes expected = {2, 0, 0, 0, 0, 0,                       //
                      7, 0, 0, 0, 0, 0, 0, 0, 2, 'A', 'B', 0,  //
                      0xFD, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 3, 'A', 'B', 'C', 0xEE};
    // Head and two items make 6 + 2 * 12 = 30 bytes; the 31st must still be the 0xEE mark. "AB" is
    // filled up with a zero to the key length.
    EXPECT_EQ(Bytes(file.begin() + PageOffset(page), file.begin() + PageOffset(page) + 31),
              expected);
}

TEST_F(PageBuffer, FullLengthKeysAreWrittenWhole) {
    IsamFileBlock* block = CreateAndOpen("WIDE", 30, {{30, 1}});
    IsamPageSlot* slot = NewPage(*block, 1);
    ASSERT_NE(slot, nullptr);
    // 62 items fill a page: 6 + 62 * 39 is the whole page size for 30 character keys, so the
    // comparison can run to the end of the file.
    slot->image.count = 62;
    slot->image.Child(0) = 0;
    Bytes expected = {62, 0, 0, 0, 0, 0};
    for (int i = 1; i <= 62; ++i) {
        const std::string key(30, static_cast<char>('0' + i % 10));
        slot->image.items[i] = PageItem{i, 0, PString<kMaxKeyLength>(key)};
        Bytes item = {static_cast<std::uint8_t>(i), 0, 0, 0, 0, 0, 0, 0, 30};
        item.insert(item.end(), key.begin(), key.end());
        expected.insert(expected.end(), item.begin(), item.end());
    }
    MarkPageDirty(*slot);
    ASSERT_TRUE(FlushFileBlockPages(*block, false));
    const Bytes file = HostBytes("WIDE.IX");
    const auto offset = static_cast<std::ptrdiff_t>(PageSize(30));
    ASSERT_EQ(file.size(), 2u * PageSize(30));
    EXPECT_EQ(Bytes(file.begin() + offset, file.end()), expected);
}

TEST_F(PageBuffer, FreedSlotIsTakenNext) {
    // Every slot in use, so only the freed one is free.
    std::vector<IsamPageSlot*> slots;
    for (int i = 0; i < 8; ++i) {
        const std::int32_t page = MakePage(1, static_cast<std::uint8_t>(i));
        // A hit, used to get the slot pointer from the page number.
        slots.push_back(ReadPage(*block_, page, 1));
    }
    const std::int32_t freed = slots[2]->page;
    // Slot 2 is not the oldest, so choosing by age alone would take slots[0] instead.
    ASSERT_TRUE(FreePage(*slots[2]));
    IsamPageSlot* next = NewPage(*block_, 1);
    EXPECT_EQ(next, slots[2]);
    // The page number came back from the free chain.
    EXPECT_EQ(next->page, freed);
}

// A page that a damaged file gives is refused and leaves no slot holding it.
struct PageDamage {
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    std::size_t offset;  // within the page
    Bytes bytes;
};

class DamagedPage : public PageBuffer, public ::testing::WithParamInterface<PageDamage> {};

TEST_P(DamagedPage, IsAConsistencyError) {
    const PageDamage& d = GetParam();
    const std::int32_t page = MakePage(4, 1);
    ASSERT_TRUE(FlushFileBlockPages(*block_, true));
    PatchHostBytes("PB.IX", PageOffset(page) + d.offset, d.bytes);
    EXPECT_EQ(ReadPage(*block_, page, 1), nullptr);
    EXPECT_EQ(IsamError, kErrConsistency);
    ClearIsamError();
    dos_.ResetCounts();
    EXPECT_EQ(ReadPage(*block_, page, 1), nullptr);
    // A slot still holding the refused page would answer without going to the disk.
    EXPECT_EQ(dos_.reads, 1);
}

// Each value lies just outside its limit: 63 items where 62 fit, a key of 4 characters where the
// length is 3, and children -1 or 2 in an index whose only page is 1. Offset 6 is the first item,
// with its right child 4 bytes in and its length byte 8 bytes in.
INSTANTIATE_TEST_SUITE_P(
    Damage, DamagedPage,
    ::testing::Values(PageDamage{"count", 0, {63, 0}}, PageDamage{"key_length", 6 + 8, {4}},
                      PageDamage{"leftmost_child", 2, {2, 0, 0, 0}},
                      PageDamage{"right_child", 6 + 4, {0xFF, 0xFF, 0xFF, 0xFF}},
                      PageDamage{"right_child_past_the_index", 6 + 4, {2, 0, 0, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

// A header read again after the open (another station's changes) may give a page size a
// damaged file holds: a page is still read from its place in the row, by the key length.
TEST_F(PageBuffer, ReadsByTheKeyLengthNotALaterPageSize) {
    const std::int32_t page = MakePage(4, 2);
    ASSERT_TRUE(FlushFileBlockPages(*block_, true));
    const std::int32_t sound = block_->parts[1].size;
    for (std::int32_t size : {-1, 1 << 30}) {
        block_->parts[1].size = size;
        dos_.ResetCounts();
        IsamPageSlot* slot = ReadPage(*block_, page, 1);
        ASSERT_NE(slot, nullptr);
        EXPECT_EQ(dos_.reads, 1);
        EXPECT_EQ(slot->image.count, 4);
        EXPECT_EQ(slot->image.items[4].record, 204);
        // Lets the page go, so that the next size is also tried with a real read.
        DropFileBlockPages(*block_);
    }
    block_->parts[1].size = sound;
}

TEST_F(PageBuffer, PagesOutsideTheIndexAreRefused) {
    // No page has been made yet, so even 1 is past the end; 0 is the header's place.
    for (std::int32_t page : {0, 1, -1}) {
        EXPECT_EQ(ReadPage(*block_, page, 1), nullptr);
        EXPECT_EQ(IsamError, kErrConsistency);
        ClearIsamError();
    }
}

}  // namespace
}  // namespace ormb::isam
