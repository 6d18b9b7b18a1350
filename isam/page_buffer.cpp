#include "isam/page_buffer.h"

#include <unordered_map>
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

std::vector<IsamPageSlot> g_slots;
int g_head = 0;  // least recently used; the slot after it is the most recently used

// Which slot holds a page: the ring's order decides only which slot is taken next.
struct PageId {
    const IsamFileBlock* block;
    std::uint16_t index;
    std::int32_t page;
    bool operator==(const PageId&) const = default;
};
struct PageIdHash {
    std::size_t operator()(const PageId& id) const {
        return std::hash<const void*>()(id.block) ^ (std::size_t(id.index) << 40) ^
               (std::size_t(std::uint32_t(id.page)) * 0x9E3779B97F4A7C15ull);
    }
};
std::unordered_map<PageId, int, PageIdHash> g_held;

void Unlink(int s) {
    g_slots[g_slots[s].prev].next = g_slots[s].next;
    g_slots[g_slots[s].next].prev = g_slots[s].prev;
}

void InsertAfter(int s, int at) {
    g_slots[s].prev = at;
    g_slots[s].next = g_slots[at].next;
    g_slots[g_slots[at].next].prev = s;
    g_slots[at].next = s;
}

void MoveToFront(int s) {
    if (s == g_head) {
        g_head = g_slots[s].prev;
        return;
    }
    Unlink(s);
    InsertAfter(s, g_head);
}

int SlotNumber(const IsamPageSlot& slot) { return static_cast<int>(&slot - g_slots.data()); }

// A list threaded through the slots by the links `member` names, starting at `head`.
void Push(int& head, int s, SlotLinks IsamPageSlot::*member) {
    SlotLinks& links = g_slots[s].*member;
    links.prev = -1;
    links.next = head;
    if (head != -1) (g_slots[head].*member).prev = s;
    head = s;
}

void Remove(int& head, int s, SlotLinks IsamPageSlot::*member) {
    SlotLinks& links = g_slots[s].*member;
    if (links.prev != -1) {
        (g_slots[links.prev].*member).next = links.next;
    } else {
        head = links.next;
    }
    if (links.next != -1) (g_slots[links.next].*member).prev = links.prev;
    links = SlotLinks{};
}

void MarkClean(IsamPageSlot& slot) {
    if (!slot.dirty) return;
    Remove(slot.block->slots.dirty, SlotNumber(slot), &IsamPageSlot::dirty_list);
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
    Remove(slot.block->slots.held[slot.index], SlotNumber(slot), &IsamPageSlot::held);
    g_held.erase(PageId{slot.block, slot.index, slot.page});
    slot.block = nullptr;
    MakeLeastRecent(SlotNumber(slot));
}

std::int64_t PageOffset(const IsamFileBlock& block, std::int32_t page, std::uint16_t index) {
    return SlotOffset(block, index, page);
}

}  // namespace

std::vector<std::uint8_t> CompactPage(const PageImage& image, int key_length) {
    std::vector<std::uint8_t> bytes(kPageHeaderBytes + image.count * ItemBytes(key_length));
    Store<std::uint16_t>(bytes.data(), image.count);
    Store<std::int32_t>(bytes.data() + 2, image.Child(0));
    std::uint8_t* p = bytes.data() + kPageHeaderBytes;
    for (int i = 1; i <= image.count; ++i, p += ItemBytes(key_length)) {
        const PageItem& item = image.items[i];
        Store<std::int32_t>(p, item.record);
        Store<std::int32_t>(p + 4, item.right);
        p[8] = item.key.len;
        std::memcpy(p + 9, item.key.chars, key_length);
    }
    return bytes;
}

namespace {

// A page read from disk is checked before use: counts, key lengths and child page numbers
// that a damaged file could hold would otherwise lead the tree code astray.
bool Expand(const std::vector<std::uint8_t>& bytes, const IsamPartState& part, PageImage& image) {
    const int key_length = part.key_length;
    std::uint16_t count = Load<std::uint16_t>(bytes.data());
    if (count > kMaxItems) return Fail(kErrConsistency);
    image.count = count;
    image.Child(0) = Load<std::int32_t>(bytes.data() + 2);
    const std::uint8_t* p = bytes.data() + kPageHeaderBytes;
    for (int i = 1; i <= count; ++i, p += ItemBytes(key_length)) {
        PageItem& item = image.items[i];
        item.record = Load<std::int32_t>(p);
        item.right = Load<std::int32_t>(p + 4);
        if (p[8] > key_length) return Fail(kErrConsistency);
        item.key.len = p[8];
        std::memcpy(item.key.chars, p + 9, key_length);
        std::memset(item.key.chars + key_length, 0, kMaxKeyLength - key_length);
    }
    for (int i = 0; i <= count; ++i) {
        if (image.Child(i) < 0 || image.Child(i) > part.allocated) return Fail(kErrConsistency);
    }
    return true;
}

// The slot to take for another page: the least recently used, written first when dirty.
IsamPageSlot* TakeHead() {
    IsamPageSlot& slot = g_slots[g_head];
    if (slot.block != nullptr && slot.dirty && !WritePage(slot, false)) return nullptr;
    Release(slot);
    return &slot;
}

void Assign(IsamPageSlot& slot, IsamFileBlock& block, std::int32_t page, std::uint16_t index) {
    g_held[PageId{&block, index, page}] = SlotNumber(slot);
    Push(block.slots.held[index], SlotNumber(slot), &IsamPageSlot::held);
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
    g_slots.assign(count, IsamPageSlot{});
    // Every new slot goes in just before the head.
    for (int s = 0; s < static_cast<int>(count); ++s) {
        g_slots[s].next = static_cast<int>((s + 1) % count);
        g_slots[s].prev = static_cast<int>((s + count - 1) % count);
    }
    g_head = 0;
    return static_cast<std::int32_t>(count);
}

void FreePageBuffer() {
    rt::HeapRelease(static_cast<std::int32_t>(g_slots.size()) * kSlotHeapBytes);
    g_slots.clear();
    g_held.clear();
    g_head = 0;
}

IsamPageSlot* ReadPage(IsamFileBlock& block, std::int32_t page, std::uint16_t index) {
    if (auto held = g_held.find(PageId{&block, index, page}); held != g_held.end()) {
        MoveToFront(held->second);
        IsamPageSlot* slot = &g_slots[held->second];
        return SaveStep::LogPage(*slot) ? slot : nullptr;
    }
    const IsamPartState& part = block.parts[index];
    if (page < 1 || page > part.allocated) {
        Fail(kErrConsistency);
        return nullptr;
    }
    IsamPageSlot* slot = TakeHead();
    if (slot == nullptr) return nullptr;
    std::vector<std::uint8_t> bytes(part.size);
    if (!ReadAtPosition(block.index, PageOffset(block, page, index), bytes.data(), part.size) ||
        !Expand(bytes, part, slot->image)) {
        return nullptr;
    }
    Assign(*slot, block, page, index);
    MoveToFront(SlotNumber(*slot));
    return SaveStep::LogPage(*slot) ? slot : nullptr;
}

IsamPageSlot* NewPage(IsamFileBlock& block, std::uint16_t index) {
    IsamPageSlot* slot = TakeHead();
    std::int32_t page = 0;
    if (slot == nullptr || !AllocSlot(block, index, page)) return nullptr;
    Assign(*slot, block, page, index);
    SaveStep::NoteNewPage(*slot);
    MoveToFront(SlotNumber(*slot));
    return slot;
}

void MarkPageDirty(IsamPageSlot& slot) {
    if (slot.dirty) return;
    slot.dirty = true;
    Push(slot.block->slots.dirty, SlotNumber(slot), &IsamPageSlot::dirty_list);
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
    std::vector<std::uint8_t> bytes = CompactPage(slot.image, block.parts[slot.index].key_length);
    if (!WriteAtPosition(block.index, PageOffset(block, slot.page, slot.index), bytes.data(),
                         static_cast<std::int64_t>(bytes.size()))) {
        return false;
    }
    MarkClean(slot);
    if (!keep) Release(slot);
    return true;
}

bool FlushFileBlockPages(IsamFileBlock& block, bool drop) {
    while (block.slots.dirty != -1) {
        if (!WritePage(g_slots[block.slots.dirty], !drop)) return false;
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
    while (block.slots.held[index] != -1) Release(g_slots[block.slots.held[index]]);
}

}  // namespace ormb::isam
