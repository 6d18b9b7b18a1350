// The page buffer: one ring of page slots in least-recently-used order for the pages of every
// open file block. Pages are held in an expanded form (room for a 30-character key in every
// item), changed in place and written back when their slot is reused or the file block's
// changes are written back. With at least 8 slots, the pages an operation is working on (at
// most four, each used within its last few page accesses) are never the ones taken.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "isam/formats.h"
#include "platform/runtime/pstring.h"

namespace ormb::isam {

struct IsamFileBlock;

// An item in expanded form: room for a key of the longest length whatever the index's.
struct PageItem {
    std::int32_t record = 0;
    std::int32_t right = 0;  // child page after this item; 0 in a leaf
    PString<kMaxKeyLength> key;
};

// Items 1..count; item 0 carries only the leftmost child, so child i is items[i].right.
struct PageImage {
    std::uint16_t count = 0;
    std::array<PageItem, kMaxItems + 1> items{};

    std::int32_t& Child(int i) { return items[i].right; }
    std::int32_t Child(int i) const { return items[i].right; }
};

struct IsamPageSlot {
    PageImage image;
    IsamFileBlock* block = nullptr;  // nullptr: the slot is free
    std::int32_t page = 0;
    std::uint16_t index = 0;
    bool dirty = false;
    int number = 0;  // its place in the buffer
};

// The slots a file block holds, so that writing back or dropping its pages visits only them:
// the first slot of each index's list and of its dirty list, -1 when empty.
struct BlockSlots {
    BlockSlots() { held.fill(-1); }
    std::array<int, kMaxIndexes + 1> held;
    int dirty = -1;
};

// Room for a page's disk form and, past it, the whole copy of a PageItem that moves its last
// item.
constexpr std::size_t kItemCopy = sizeof(PageItem);
using PageBytes = std::array<std::uint8_t, PageSize(kMaxKeyLength) + kItemCopy>;

// The page's disk form into `bytes`: count, leftmost child and the used items; answers its
// length.
std::size_t CompactPage(const PageImage& image, int key_length, PageBytes& bytes);

// Builds the ring; answers the number of slots, 0 with 10000 when fewer than 8 fit.
std::int32_t InitPageBuffer(std::int32_t size);
void FreePageBuffer();

// The slot holding page `page` of index `index`, read from the file when no slot holds it;
// nullptr on failure.
IsamPageSlot* ReadPage(IsamFileBlock& block, std::int32_t page, std::uint16_t index);
// A slot for a new page number of the index; the caller fills its image.
IsamPageSlot* NewPage(IsamFileBlock& block, std::uint16_t index);
void MarkPageDirty(IsamPageSlot& slot);
// Puts the page on the index's free chain and frees its slot.
bool FreePage(IsamPageSlot& slot);
// Writes the used part of the page; without keep the slot becomes free.
bool WritePage(IsamPageSlot& slot, bool keep);
// Writes every dirty page of the file block; with drop its slots become free.
bool FlushFileBlockPages(IsamFileBlock& block, bool drop);
// Frees the slots of the file block (of one index) without writing.
void DropFileBlockPages(IsamFileBlock& block);
void DropIndexPages(IsamFileBlock& block, std::uint16_t index);

}  // namespace ormb::isam
