// Adding and deleting entries: the descent, sharing with a neighbour before a split, the
// split and the new root; deleting with the predecessor, borrowing, merging and the collapse
// of an empty root.
#include "isam/btree.h"

#include <algorithm>
#include <array>

#include "isam/engine.h"
#include "isam/save_mode.h"
#include "isam/status.h"

namespace ormb::isam {
namespace {

struct TreeStep {
    TreeStep(IsamFileBlock& b, std::uint16_t k, std::string_view key_, std::int32_t rec)
        : block(b), index(k), key(key_), record(rec), pending(MakeItem(rec, 0, key_)) {}

    IsamFileBlock& block;
    std::uint16_t index;
    std::string_view key;
    std::int32_t record;
    // Page and child position taken at each level of the descent.
    std::array<PathEntry, kMaxHeight> trail{};
    // Adding: the item the level below hands up, first the new one. It is made before the
    // descent, so that its bytes are settled in memory by the time a page takes it.
    PageItem pending;
    bool pending_set = false;
    bool found_equal = false;
    // Deleting.
    bool underflow = false;
    bool found = true;

    IsamPartState& part() { return block.parts[index]; }
    IsamPageSlot* Read(std::int32_t page, int level) {
        return ReadTreePage(block, index, page, level);
    }
};

// Items of two sibling pages, the separator between them and a pending item, in order: a
// copy, so that the pages can be rewritten from it. Each tree routine keeps one of its own
// between calls, so that a run costs no allocation and no clearing.
class ItemRun {
public:
    void Clear() { size_ = 0; }
    void Add(const PageItem* first, std::size_t count) {
        std::copy(first, first + count, items_.begin() + size_);
        size_ += count;
    }
    void Add(const PageItem& item) { items_[size_++] = item; }
    // Items 1..count of a page.
    void AddPage(const PageImage& page) { Add(&page.items[1], page.count); }
    // The same with the pending item after item k.
    void AddPage(const PageImage& page, int k, const PageItem& pending) {
        Add(&page.items[1], static_cast<std::size_t>(k));
        Add(pending);
        Add(&page.items[k + 1], static_cast<std::size_t>(page.count - k));
    }
    // The separator between a left and a right page takes the right page's leftmost child.
    void AddSeparator(const PageItem& separator, std::int32_t right_leftmost) {
        Add(separator);
        items_[size_ - 1].right = right_leftmost;
    }

    const PageItem* data() const { return items_.data(); }
    std::size_t size() const { return size_; }
    const PageItem& operator[](std::size_t i) const { return items_[i]; }

private:
    std::array<PageItem, 2 * kMaxItems + 2> items_;
    std::size_t size_ = 0;
};

// A page damaged on disk can make a run too long for a page or a position fall outside one;
// the tree code then stops with a consistency error instead of writing past the page.
bool SetItems(PageImage& page, const PageItem* first, std::size_t count) {
    if (count > kMaxItems) return Fail(kErrConsistency);
    std::copy(first, first + count, page.items.begin() + 1);
    page.count = static_cast<std::uint16_t>(count);
    return true;
}

// Child position c of a page with a neighbour to share with.
bool ValidChildPosition(const PageImage& page, int c) {
    return (c >= 0 && c <= page.count && page.count > 0) || Fail(kErrConsistency);
}

// Shares a run between two sibling pages: the left keeps `keep` items, the next one becomes
// the separator in the parent, the right takes the rest.
bool Share(IsamPageSlot& left, IsamPageSlot& parent, int separator, IsamPageSlot& right,
           const ItemRun& run, std::size_t keep) {
    if (keep >= run.size()) return Fail(kErrConsistency);
    const PageItem up = run[keep];
    if (!SetItems(left.image, run.data(), keep) ||
        !SetItems(right.image, run.data() + keep + 1, run.size() - keep - 1)) {
        return false;
    }
    right.image.Child(0) = up.right;
    parent.image.items[separator] = PageItem{up.record, right.page, up.key};
    MarkPageDirty(left);
    MarkPageDirty(right);
    MarkPageDirty(parent);
    return true;
}

// The key count of an index, counted as a 32-bit word that wraps.
void CountKeys(IsamPartState& part, std::int32_t change) {
    part.keys = static_cast<std::int32_t>(static_cast<std::uint32_t>(part.keys) +
                                          static_cast<std::uint32_t>(change));
    part.dirty = true;
}

// ---- Adding --------------------------------------------------------------------------------

// Moves items of a full page into its one chosen neighbour; false when that neighbour is
// full too.
bool Redistribute(TreeStep& step, int level, bool& shared) {
    shared = false;
    const PathEntry at = step.trail[level];
    const PathEntry up = step.trail[level - 1];
    IsamPageSlot* parent = step.Read(up.page, level - 1);
    if (parent == nullptr) return false;
    const int c = up.item;
    if (!ValidChildPosition(parent->image, c)) return false;
    const bool right_neighbour = c < parent->image.count;
    const std::int32_t neighbour_page = parent->image.Child(right_neighbour ? c + 1 : c - 1);
    IsamPageSlot* neighbour = step.Read(neighbour_page, level);
    IsamPageSlot* page = neighbour ? step.Read(at.page, level) : nullptr;
    if (page == nullptr) return false;
    const int m = neighbour->image.count;
    if (m == kMaxItems) return true;
    if (at.item > page->image.count) return Fail(kErrConsistency);
    const std::size_t full_keeps = static_cast<std::size_t>((m + 64) / 2);
    static ItemRun run;
    run.Clear();
    if (right_neighbour) {
        run.AddPage(page->image, at.item, step.pending);
        run.AddSeparator(parent->image.items[c + 1], neighbour->image.Child(0));
        run.AddPage(neighbour->image);
    } else {
        run.AddPage(neighbour->image);
        run.AddSeparator(parent->image.items[c], page->image.Child(0));
        run.AddPage(page->image, at.item, step.pending);
    }
    const bool ok = right_neighbour
                        ? Share(*page, *parent, c + 1, *neighbour, run, full_keeps)
                        : Share(*neighbour, *parent, c, *page, run, m + 63 - full_keeps);
    if (!ok) return false;
    step.pending_set = false;
    shared = true;
    return true;
}

// Splits a full page and the pending item into 31, one going up, 31.
bool Split(TreeStep& step, int level) {
    const PathEntry at = step.trail[level];
    IsamPageSlot* right = NewPage(step.block, step.index);
    IsamPageSlot* page = right ? step.Read(at.page, level) : nullptr;
    if (page == nullptr) return false;
    if (at.item > page->image.count) return Fail(kErrConsistency);
    static ItemRun items;
    items.Clear();
    items.AddPage(page->image, at.item, step.pending);
    PageItem up = items[kMinItems];
    if (!SetItems(page->image, items.data(), kMinItems) ||
        !SetItems(right->image, items.data() + kMinItems + 1, items.size() - kMinItems - 1)) {
        return false;
    }
    right->image.Child(0) = up.right;
    up.right = right->page;
    step.pending = up;
    MarkPageDirty(*page);
    MarkPageDirty(*right);
    return true;
}

// Puts the pending item after item k of the page at this level, read by the caller.
bool PutItem(TreeStep& step, int level, IsamPageSlot& page) {
    const PathEntry at = step.trail[level];
    PageImage& image = page.image;
    if (at.item > image.count) return Fail(kErrConsistency);
    if (image.count < kMaxItems) {
        std::copy_backward(image.items.begin() + at.item + 1,
                           image.items.begin() + image.count + 1,
                           image.items.begin() + image.count + 2);
        image.items[at.item + 1] = step.pending;
        ++image.count;
        step.pending_set = false;
        MarkPageDirty(page);
        return true;
    }
    if (level > 0) {
        bool shared = false;
        if (!Redistribute(step, level, shared)) return false;
        if (shared) return true;
    }
    return Split(step, level);
}

// The descent to the leaf where the key belongs, then the new item put in there, and the
// item each full page hands up put in the page above, as far as one is handed up.
bool InsertItem(TreeStep& step) {
    const bool duplicates = step.part().duplicates;
    int level = 0;
    IsamPageSlot* page = nullptr;
    for (std::int32_t page_number = step.part().root; page_number != 0; ++level) {
        page = step.Read(page_number, level);
        if (page == nullptr) return false;
        const PageSearch s = SearchPage(page->image, step.key, step.record, duplicates);
        if (s.equal) {
            step.found_equal = true;
            return true;
        }
        step.trail[level] = PathEntry{page_number, static_cast<std::uint8_t>(s.hi)};
        page_number = page->image.Child(s.hi);
    }
    step.pending_set = true;
    // The leaf, read last, is still the most recently used page and takes the new item as it
    // is; each page above is read again.
    while (step.pending_set && level > 0) {
        --level;
        if (page == nullptr) page = step.Read(step.trail[level].page, level);
        if (page == nullptr || !PutItem(step, level, *page)) return false;
        page = nullptr;
    }
    return true;
}

bool AddKey(TreeStep& step) {
    IsamPartState& part = step.part();
    if (!MarkUpdating(step.block)) return false;
    part.position_valid = false;
    if (!InsertItem(step)) return false;
    if (step.found_equal) return Fail(kErrDuplicateKey);
    if (step.pending_set) {
        IsamPageSlot* root = NewPage(step.block, step.index);
        if (root == nullptr) return false;
        root->image.count = 1;
        root->image.Child(0) = part.root;
        root->image.items[1] = step.pending;
        part.root = root->page;
        MarkPageDirty(*root);
    }
    CountKeys(part, 1);
    return true;
}

// ---- Deleting ------------------------------------------------------------------------------

// Child c of the parent holds too few items: borrow from its one chosen neighbour, or merge
// with it when the neighbour can spare none.
bool FixUnderflow(TreeStep& step, std::int32_t parent_page, int c, int level) {
    IsamPageSlot* parent = step.Read(parent_page, level);
    if (parent == nullptr || !ValidChildPosition(parent->image, c)) return false;
    const bool right_neighbour = c < parent->image.count;
    const std::int32_t child_page = parent->image.Child(c);
    const std::int32_t neighbour_page = parent->image.Child(right_neighbour ? c + 1 : c - 1);
    IsamPageSlot* neighbour = step.Read(neighbour_page, level + 1);
    IsamPageSlot* child = neighbour ? step.Read(child_page, level + 1) : nullptr;
    if (child == nullptr) return false;
    IsamPageSlot& left = right_neighbour ? *child : *neighbour;
    IsamPageSlot& right = right_neighbour ? *neighbour : *child;
    const int separator = right_neighbour ? c + 1 : c;
    const int m = neighbour->image.count;
    const int k = (m - 30) / 2;
    static ItemRun run;
    run.Clear();
    run.AddPage(left.image);
    run.AddSeparator(parent->image.items[separator], right.image.Child(0));
    run.AddPage(right.image);
    step.underflow = false;
    if (k >= 1) {
        const int child_gets = child->image.count + k;
        const std::size_t left_keeps =
            static_cast<std::size_t>(right_neighbour ? child_gets : m - k);
        return Share(left, *parent, separator, right, run, left_keeps);
    }
    if (!SetItems(left.image, run.data(), run.size())) return false;
    MarkPageDirty(left);
    PageImage& p = parent->image;
    std::copy(p.items.begin() + separator + 1, p.items.begin() + p.count + 1,
              p.items.begin() + separator);
    --p.count;
    MarkPageDirty(*parent);
    step.underflow = p.count <= 30;
    return FreePage(right);
}

// Replaces item `pos` of the target page by the greatest entry of the subtree at page q.
bool ReplaceByPredecessor(TreeStep& step, std::int32_t q, std::int32_t target, int pos,
                          int level) {
    IsamPageSlot* page = step.Read(q, level);
    if (page == nullptr) return false;
    const int n = page->image.count;
    if (n == 0) return Fail(kErrConsistency);
    const std::int32_t last_child = page->image.Child(n);
    if (last_child != 0) {
        if (!ReplaceByPredecessor(step, last_child, target, pos, level + 1)) return false;
        return !step.underflow || FixUnderflow(step, q, n, level);
    }
    IsamPageSlot* replaced = step.Read(target, level - 1);
    page = replaced ? step.Read(q, level) : nullptr;
    if (page == nullptr) return false;
    if (pos < 1 || pos > replaced->image.count || page->image.count != n) {
        return Fail(kErrConsistency);
    }
    PageItem& item = replaced->image.items[pos];
    const PageItem& last = page->image.items[n];
    item = PageItem{last.record, item.right, last.key};
    --page->image.count;
    step.underflow = page->image.count <= 30;
    MarkPageDirty(*page);
    MarkPageDirty(*replaced);
    return true;
}

bool DeleteItem(TreeStep& step, std::int32_t page_number, int level) {
    if (page_number == 0) {
        step.found = false;
        step.underflow = false;
        return true;
    }
    IsamPageSlot* page = step.Read(page_number, level);
    if (page == nullptr) return false;
    const PageSearch s = SearchPage(page->image, step.key, step.record, step.part().duplicates);
    if (!s.equal) {
        if (!DeleteItem(step, page->image.Child(s.hi), level + 1)) return false;
        return !step.underflow || FixUnderflow(step, page_number, s.hi, level);
    }
    const std::int32_t left_child = page->image.Child(s.m - 1);
    if (left_child == 0) {
        PageImage& image = page->image;
        std::copy(image.items.begin() + s.m + 1, image.items.begin() + image.count + 1,
                  image.items.begin() + s.m);
        --image.count;
        step.underflow = image.count <= 30;
        MarkPageDirty(*page);
        return true;
    }
    if (!ReplaceByPredecessor(step, left_child, page_number, s.m, level + 1)) return false;
    return !step.underflow || FixUnderflow(step, page_number, s.m - 1, level);
}

bool DeleteKey(TreeStep& step) {
    IsamPartState& part = step.part();
    if (!MarkUpdating(step.block)) return false;
    part.position_valid = false;
    if (!DeleteItem(step, part.root, 0)) return false;
    if (step.underflow) {
        IsamPageSlot* root = step.Read(part.root, 0);
        if (root == nullptr) return false;
        if (root->image.count == 0) {
            part.root = root->image.Child(0);
            if (!FreePage(*root)) return false;
        }
    }
    if (!step.found) return Fail(kErrKeyToDeleteNotFound);
    CountKeys(part, -1);
    return true;
}

}  // namespace

std::string_view CutKey(std::string_view key) { return key.substr(0, kMaxKeyLength); }

PageItem MakeItem(std::int32_t record, std::int32_t right, std::string_view key) {
    PageItem item;
    item.record = record;
    item.right = right;
    item.key.assign(key);
    return item;
}

IsamPageSlot* ReadTreePage(IsamFileBlock& block, std::uint16_t index, std::int32_t page,
                           int level) {
    if (level >= kMaxHeight) {
        Fail(kErrConsistency);
        return nullptr;
    }
    return ReadPage(block, page, index);
}

void BTAddKey(IsamFileBlock* fb, std::uint16_t index, std::int32_t record, std::string_view key) {
    CallFrame frame(fb, kFrameMustBeLocked | kFrameKeyNumber, index);
    if (!frame.ok()) return;
    key = CutKey(key);
    if (key.size() > frame.block().parts[index].key_length) {
        Fail(kErrKeyTooLong);
        return;
    }
    TreeStep step(frame.block(), index, key, record);
    SaveStep save(frame.block(), index, kErrSaveModeAddKey);
    save.End(AddKey(step) || IsamError == kErrDuplicateKey);
}

void BTDeleteKey(IsamFileBlock* fb, std::uint16_t index, std::int32_t record,
                 std::string_view key) {
    CallFrame frame(fb, kFrameMustBeLocked | kFrameKeyNumber, index);
    if (!frame.ok()) return;
    TreeStep step(frame.block(), index, CutKey(key), record);
    SaveStep save(frame.block(), index, kErrSaveModeDeleteKey);
    save.End(DeleteKey(step) || IsamError == kErrKeyToDeleteNotFound);
}

void BTEmptyIndex(IsamFileBlock* fb, std::uint16_t index) {
    CallFrame frame(fb, kFrameMustBeLocked | kFrameKeyNumber, index);
    if (!frame.ok()) return;
    IsamFileBlock& block = frame.block();
    SaveStep save(block, index, kErrSaveModeEmptyIndex);
    if (!MarkUpdating(block)) {
        save.End(false);
        return;
    }
    DropIndexPages(block, index);
    IsamPartState& part = block.parts[index];
    part.keys = 0;
    part.first_free = kNoLink;
    part.free_count = 0;
    part.allocated = 0;
    part.root = 0;
    part.depth = 0;
    part.position_valid = false;
    part.dirty = true;
    save.End(true);
}

std::int32_t BTUsedKeys(IsamFileBlock* fb, std::uint16_t index) {
    CallFrame frame(fb, kFrameReadLock | kFrameKeyNumber, index);
    return frame.ok() ? frame.block().parts[index].keys : 0;
}

}  // namespace ormb::isam
