#include "isam/page_buffer.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>
#include <vector>

#include "isam/file_block.h"
#include "isam/save_mode.h"
#include "isam/status.h"
#include "platform/runtime/heap.h"

namespace ormb::isam {
namespace {

// Heap charged per slot: the image and the ring node at the heap's granularity.
constexpr std::int32_t kSlotHeapBytes = 2472;
constexpr std::int32_t kImageBytes = 2436;

// Links of a slot in one of the lists threaded through the slots (slot numbers, -1 at the ends).
struct SlotLinks {
    int prev = -1;
    int next = -1;
};

// A slot's place in the lists of its file block, kept apart from the page images.
struct SlotNode {
    SlotLinks held;        // the slots of the same file block and index
    SlotLinks dirty_list;  // the dirty slots of the same file block
    bool made = false;     // made when the ring first hands the slot out
};

std::vector<SlotNode> g_nodes;
// The ring in least-recently-used order, apart from the rest: every page access moves a slot
// in it, and its links for all slots lie close together.
std::vector<SlotLinks> g_ring;
// Room for every slot in one piece, left untouched (and so unmapped) until a slot is made in
// it: a large buffer costs nothing until its slots are used.
static_assert(std::is_trivially_destructible_v<IsamPageSlot>);
std::unique_ptr<std::byte[]> g_room;
int g_head = 0;  // least recently used; the slot after it is the most recently used

// Which slot holds a page: the ring's order decides only which slot is taken next. Open
// addressing with linear probing, the table kept at least twice as large as the pages held
// (and so small while few are).
class HeldPages {
public:
    void Reset() {
        entries_.assign(16, Entry{});
        mask_ = 15;
        shift_ = 60;
        count_ = 0;
    }

    int Find(const IsamFileBlock* block, std::uint16_t index, std::int32_t page) const {
        for (std::size_t i = Home(block, index, page);; i = Next(i)) {
            const Entry& e = entries_[i];
            if (e.block == nullptr) return -1;
            if (e.Is(block, index, page)) return e.Slot();
        }
    }

    void Insert(const IsamFileBlock* block, std::uint16_t index, std::int32_t page, int slot) {
        if (2 * (count_ + 1) > mask_ + 1) Grow();
        Place(Entry{block, page, static_cast<std::uint32_t>(slot) << kIndexBits | index});
        ++count_;
    }

    // Removes the page's entry and moves later entries of its probe run back into the gap,
    // so that no lookup ever stops short of an entry.
    void Erase(const IsamFileBlock* block, std::uint16_t index, std::int32_t page) {
        std::size_t gap = Home(block, index, page);
        while (!entries_[gap].Is(block, index, page)) gap = Next(gap);
        for (std::size_t i = Next(gap); entries_[i].block != nullptr; i = Next(i)) {
            const Entry& e = entries_[i];
            const std::size_t home = Home(e.block, e.Index(), e.page);
            // The entry may fill the gap when its home does not lie after the gap on the way
            // round to it.
            if (((i - home) & mask_) >= ((i - gap) & mask_)) {
                entries_[gap] = e;
                gap = i;
            }
        }
        entries_[gap] = Entry{};
        --count_;
    }

private:
    // Index numbers (at most 10) take the low bits of the word that holds the slot number.
    static constexpr int kIndexBits = 4;
    static_assert(kMaxIndexes < (1 << kIndexBits));

    struct Entry {
        const IsamFileBlock* block = nullptr;  // nullptr: empty
        std::int32_t page = 0;
        std::uint32_t slot_index = 0;
        bool Is(const IsamFileBlock* b, std::uint16_t index, std::int32_t p) const {
            return block == b && page == p && Index() == index;
        }
        std::uint16_t Index() const { return slot_index & ((1u << kIndexBits) - 1); }
        int Slot() const { return static_cast<int>(slot_index >> kIndexBits); }
    };

    void Place(const Entry& e) {
        std::size_t i = Home(e.block, e.Index(), e.page);
        while (entries_[i].block != nullptr) i = Next(i);
        entries_[i] = e;
    }

    void Grow() {
        std::vector<Entry> old(entries_.size() * 2);
        old.swap(entries_);
        mask_ = entries_.size() - 1;
        --shift_;
        for (const Entry& e : old) {
            if (e.block != nullptr) Place(e);
        }
    }

    std::size_t Next(std::size_t i) const { return (i + 1) & mask_; }
    std::size_t Home(const IsamFileBlock* block, std::uint16_t index, std::int32_t page) const {
        const std::uint64_t key = reinterpret_cast<std::uintptr_t>(block) ^
                                  (std::uint64_t{index} << 48) ^ std::uint32_t(page);
        return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15ull) >> shift_);
    }

    std::vector<Entry> entries_ = std::vector<Entry>(16);
    std::size_t mask_ = 15;  // the table size less one, kept apart for the lookups
    int shift_ = 60;         // 64 - log2 of the table size
    std::size_t count_ = 0;
};
HeldPages g_held;

SlotNode& Node(int s) { return g_nodes[s]; }
SlotLinks& Ring(int s) { return g_ring[s]; }
// A slot the ring has handed out.
IsamPageSlot& SlotAt(int s) {
    return *std::launder(
        reinterpret_cast<IsamPageSlot*>(g_room.get() + std::size_t(s) * sizeof(IsamPageSlot)));
}

void Unlink(int s) {
    Ring(Ring(s).prev).next = Ring(s).next;
    Ring(Ring(s).next).prev = Ring(s).prev;
}

void InsertAfter(int s, int at) {
    Ring(s).prev = at;
    Ring(s).next = Ring(at).next;
    Ring(Ring(at).next).prev = s;
    Ring(at).next = s;
}

void MoveToFront(int s) {
    if (s == g_head) {
        g_head = Ring(s).prev;
        return;
    }
    // Used again at once (a walk along a leaf, a page changed right after its search).
    if (s == Ring(g_head).next) return;
    Unlink(s);
    InsertAfter(s, g_head);
}

// A list threaded through the slots by the links `member` names, starting at `head`.
void Push(int& head, int s, SlotLinks SlotNode::*member) {
    SlotLinks& links = Node(s).*member;
    links.prev = -1;
    links.next = head;
    if (head != -1) (Node(head).*member).prev = s;
    head = s;
}

void Remove(int& head, int s, SlotLinks SlotNode::*member) {
    SlotLinks& links = Node(s).*member;
    if (links.prev != -1) {
        (Node(links.prev).*member).next = links.next;
    } else {
        head = links.next;
    }
    if (links.next != -1) (Node(links.next).*member).prev = links.prev;
    links = SlotLinks{};
}

void MarkClean(IsamPageSlot& slot) {
    if (!slot.dirty) return;
    Remove(slot.block->slots.dirty, slot.number, &SlotNode::dirty_list);
    slot.dirty = false;
}

// A free slot is the next one taken: it goes to the least-recently-used end of the ring, the
// slots in use keeping their order.
void MakeLeastRecent(int s) {
    if (s == g_head) return;
    Unlink(s);
    InsertAfter(s, g_head);
    g_head = s;
}

void Release(IsamPageSlot& slot) {
    if (slot.block == nullptr) return;
    MarkClean(slot);
    Remove(slot.block->slots.held[slot.index], slot.number, &SlotNode::held);
    g_held.Erase(slot.block, slot.index, slot.page);
    slot.block = nullptr;
    MakeLeastRecent(slot.number);
}

std::int64_t PageOffset(const IsamFileBlock& block, std::int32_t page, std::uint16_t index) {
    return SlotOffset(block, index, page);
}

}  // namespace

// An item's record, right child, key length and key characters lie in memory as on disk, so
// each item moves between the two forms in one copy of a whole PageItem: PageBytes keeps that
// many bytes spare after the page.
static_assert(offsetof(PageItem, record) == 0 && offsetof(PageItem, right) == 4 &&
              offsetof(PageItem, key) == 8 && offsetof(PString<kMaxKeyLength>, chars) == 1);

std::size_t CompactPage(const PageImage& image, int key_length, PageBytes& bytes) {
    const std::size_t item_bytes = static_cast<std::size_t>(ItemBytes(key_length));
    const std::uint16_t count = image.count;
    Store<std::uint16_t>(bytes.data(), count);
    Store<std::int32_t>(bytes.data() + 2, image.Child(0));
    // Each copy runs into the next item's place, which the next copy overwrites.
    std::uint8_t* p = bytes.data() + kPageHeaderBytes;
    for (int i = 1; i <= count; ++i, p += item_bytes) {
        std::memcpy(p, &image.items[i], kItemCopy);
    }
    return kPageHeaderBytes + count * item_bytes;
}

namespace {

// A page read from disk is checked before use: counts, key lengths and child page numbers
// that a damaged file could hold would otherwise lead the tree code astray.
bool Expand(const PageBytes& bytes, const IsamPartState& part, PageImage& image) {
    const int key_length = part.key_length;
    const std::size_t item_bytes = static_cast<std::size_t>(ItemBytes(key_length));
    const std::uint16_t count = Load<std::uint16_t>(bytes.data());
    if (count > kMaxItems) return Fail(kErrConsistency);
    image.count = count;
    const std::int32_t allocated = part.allocated;
    const auto left = Load<std::int32_t>(bytes.data() + 2);
    image.Child(0) = left;
    bool valid = left >= 0 && left <= allocated;
    // A negative page count fails that check, so a child number taken as unsigned is in range
    // exactly when it lies in 0..allocated: one compare, and no branch in the loop.
    const auto last_page = static_cast<std::uint32_t>(allocated);
    // The bytes of an item's copy past its key belong to the next item; nothing reads them,
    // and compacting never writes them.
    const std::uint8_t* p = bytes.data() + kPageHeaderBytes;
    for (int i = 1; i <= count; ++i, p += item_bytes) {
        PageItem& item = image.items[i];
        std::memcpy(&item, p, kItemCopy);
        valid &= (item.key.len <= key_length) &
                 (static_cast<std::uint32_t>(item.right) <= last_page);
    }
    return valid || Fail(kErrConsistency);
}

// The slot to take for another page: the least recently used, written first when dirty.
IsamPageSlot* TakeHead() {
    SlotNode& node = Node(g_head);
    if (!node.made) {
        new (g_room.get() + std::size_t(g_head) * sizeof(IsamPageSlot)) IsamPageSlot();
        SlotAt(g_head).number = g_head;
        node.made = true;
    }
    IsamPageSlot& slot = SlotAt(g_head);
    if (slot.block != nullptr && slot.dirty && !WritePage(slot, false)) return nullptr;
    Release(slot);
    return &slot;
}

void Assign(IsamPageSlot& slot, IsamFileBlock& block, std::int32_t page, std::uint16_t index) {
    g_held.Insert(&block, index, page, slot.number);
    Push(block.slots.held[index], slot.number, &SlotNode::held);
    slot.block = &block;
    slot.page = page;
    slot.index = index;
    slot.dirty = false;
}

}  // namespace

std::int32_t InitPageBuffer(std::int32_t size) {
    FreePageBuffer();
    std::int64_t allowed = INT32_MAX;
    std::int64_t reserve = size;
    if (size >= kEightSlots) {
        reserve -= kEightSlots;
        allowed = kMaxHeight;
    }
    std::int64_t count = 0;
    while (count < allowed && rt::MemAvail() >= reserve + kSlotHeapBytes &&
           rt::MaxAvail() >= kImageBytes && rt::HeapReserve(kSlotHeapBytes)) {
        ++count;
    }
    if (count < kMaxHeight) {
        rt::HeapRelease(static_cast<std::int32_t>(count * kSlotHeapBytes));
        Fail(kErrPageBufferTooSmall);
        return 0;
    }
    g_nodes.resize(count);
    g_ring.resize(count);
    g_room = std::make_unique_for_overwrite<std::byte[]>(count * sizeof(IsamPageSlot));
    // Every new slot goes in just before the head.
    for (int s = 0; s < static_cast<int>(count); ++s) {
        g_ring[s].next = static_cast<int>((s + 1) % count);
        g_ring[s].prev = static_cast<int>((s + count - 1) % count);
    }
    g_held.Reset();
    g_head = 0;
    return static_cast<std::int32_t>(count);
}

void FreePageBuffer() {
    rt::HeapRelease(static_cast<std::int32_t>(g_nodes.size()) * kSlotHeapBytes);
    g_nodes = std::vector<SlotNode>();
    g_ring = std::vector<SlotLinks>();
    g_room.reset();
    g_held.Reset();
    g_head = 0;
}

namespace {

// A page no slot holds, read into the least recently used slot. Kept out of ReadPage so that
// a page found in the buffer, by far the common case, runs through a small function.
[[gnu::noinline]] IsamPageSlot* ReadIntoSlot(IsamFileBlock& block, std::int32_t page,
                                             std::uint16_t index) {
    const IsamPartState& part = block.parts[index];
    if (page < 1 || page > part.allocated) {
        Fail(kErrConsistency);
        return nullptr;
    }
    IsamPageSlot* slot = TakeHead();
    if (slot == nullptr) return nullptr;
    // The page's place in the row: the page size a header read later holds is not used, as
    // a damaged one could exceed any page.
    static PageBytes bytes;
    if (!ReadAtPosition(block.index, PageOffset(block, page, index), bytes.data(),
                        PageSize(part.key_length)) ||
        !Expand(bytes, part, slot->image)) {
        return nullptr;
    }
    Assign(*slot, block, page, index);
    return slot;
}

}  // namespace

IsamPageSlot* ReadPage(IsamFileBlock& block, std::int32_t page, std::uint16_t index) {
    // A page found in the buffer moves in the ring by the number the table holds, without a
    // look at the slot's own number, which lies apart from the items the caller reads.
    int s = g_held.Find(&block, index, page);
    IsamPageSlot* slot = nullptr;
    if (s != -1) {
        slot = &SlotAt(s);
    } else {
        slot = ReadIntoSlot(block, page, index);
        if (slot == nullptr) return nullptr;
        s = slot->number;
    }
    MoveToFront(s);
    return SaveStep::LogPage(*slot) ? slot : nullptr;
}

IsamPageSlot* NewPage(IsamFileBlock& block, std::uint16_t index) {
    IsamPageSlot* slot = TakeHead();
    std::int32_t page = 0;
    if (slot == nullptr || !AllocSlot(block, index, page)) return nullptr;
    Assign(*slot, block, page, index);
    SaveStep::NoteNewPage(*slot);
    MoveToFront(slot->number);
    return slot;
}

void MarkPageDirty(IsamPageSlot& slot) {
    if (slot.dirty) return;
    slot.dirty = true;
    Push(slot.block->slots.dirty, slot.number, &SlotNode::dirty_list);
}

bool FreePage(IsamPageSlot& slot) {
    // The chain link goes over the page's first bytes: its old image must be on disk first.
    if (!SaveStep::BeforeWrite(*slot.block) || !FreeSlot(*slot.block, slot.index, slot.page)) return false;
    Release(slot);
    return true;
}

bool WritePage(IsamPageSlot& slot, bool keep) {
    IsamFileBlock& block = *slot.block;
    if (!SaveStep::BeforeWrite(block)) return false;
    static PageBytes bytes;
    const std::size_t size = CompactPage(slot.image, block.parts[slot.index].key_length, bytes);
    if (!WriteAtPosition(block.index, PageOffset(block, slot.page, slot.index), bytes.data(),
                         static_cast<std::int64_t>(size))) {
        return false;
    }
    MarkClean(slot);
    if (!keep) Release(slot);
    return true;
}

bool FlushFileBlockPages(IsamFileBlock& block, bool drop) {
    while (block.slots.dirty != -1) {
        if (!WritePage(SlotAt(block.slots.dirty), !drop)) return false;
    }
    if (drop) DropFileBlockPages(block);
    return true;
}

void DropFileBlockPages(IsamFileBlock& block) {
    for (std::size_t k = 0; k < block.slots.held.size(); ++k) {
        DropIndexPages(block, static_cast<std::uint16_t>(k));
    }
}

void DropIndexPages(IsamFileBlock& block, std::uint16_t index) {
    while (block.slots.held[index] != -1) Release(SlotAt(block.slots.held[index]));
}

}  // namespace ormb::isam
