// The position of each index (the path from the root to the current item), the steps from
// it, the searches that set it, and the estimates between entries and fractions of the index.
#include <algorithm>

#include "isam/btree.h"
#include "isam/engine.h"
#include "isam/status.h"

namespace ormb::isam {
namespace {

// Results of the routines that return an entry: the key as a page holds it, so that taking
// an entry allocates nothing.
struct Entry {
    std::int32_t record = 0;
    PString<kMaxKeyLength> key;
};

class Cursor {
public:
    Cursor(IsamFileBlock& block, std::uint16_t index)
        : block_(block), index_(index), part_(block.parts[index]) {}

    IsamPartState& part() { return part_; }

    // The exact search all others start with. Not found, the path stands just before the
    // place where the key would be.
    bool Find(std::string_view key, std::int32_t record, bool& found, Entry& entry) {
        part_.position_valid = false;
        part_.cleared = false;
        part_.depth = 0;
        found = false;
        std::int32_t page = part_.root;
        while (page != 0) {
            IsamPageSlot* slot = ReadTreePage(block_, index_, page, part_.depth);
            if (slot == nullptr) return false;
            const PageSearch s = SearchPage(slot->image, key, record, part_.duplicates);
            PathEntry& step = part_.path[part_.depth++];
            step.page = page;
            if (s.equal) {
                step.item = static_cast<std::uint8_t>(s.m);
                found = true;
                Take(slot->image, s.m, entry);
                break;
            }
            step.item = static_cast<std::uint8_t>(s.hi);
            page = slot->image.Child(s.hi);
        }
        if (!found) {
            while (part_.depth > 0 && Last().item == 0) --part_.depth;
        }
        part_.position_valid = true;
        return true;
    }

    bool Next(Entry& entry) { return Step(true, entry); }
    bool Prev(Entry& entry) { return Step(false, entry); }

    // The entry the last path step names, if any.
    bool Current(Entry& entry) {
        IsamPageSlot* slot = ReadLast();
        if (slot == nullptr) return false;
        Take(slot->image, Last().item, entry);
        return true;
    }

    IsamPageSlot* Read(std::int32_t page, int level) {
        return ReadTreePage(block_, index_, page, level);
    }

private:
    PathEntry& Last() { return part_.path[part_.depth - 1]; }
    IsamPageSlot* ReadLast() { return Read(Last().page, part_.depth - 1); }

    // One entry on from the position, or back. At either end the position goes before the
    // first entry (depth 0), so the next step starts over from the other end.
    bool Step(bool forward, Entry& entry) {
        part_.cleared = false;
        std::int32_t next = part_.root;
        if (part_.depth > 0) {
            IsamPageSlot* slot = ReadLast();
            if (slot == nullptr) return false;
            // A step that failed half way may have left the path standing before a page's
            // first item; stepping back from there goes up, not below item 0.
            std::uint8_t& item = Last().item;
            item = std::min<std::uint8_t>(item, static_cast<std::uint8_t>(slot->image.count));
            next = 0;
            if (forward || item > 0) {
                if (!forward) --item;
                next = slot->image.Child(item);
            }
        }
        // Down to a leaf: forward enters each page before its first item, back after its last.
        while (next != 0) {
            IsamPageSlot* slot = Read(next, part_.depth);
            if (slot == nullptr) return false;
            const int item = forward ? 0 : slot->image.count;
            part_.path[part_.depth++] = PathEntry{next, static_cast<std::uint8_t>(item)};
            next = slot->image.Child(item);
        }
        // Up while the last step stands at its page's end.
        IsamPageSlot* slot = nullptr;
        auto at_end = [&] {
            return forward ? Last().item >= slot->image.count : Last().item == 0;
        };
        while (part_.depth > 0) {
            slot = ReadLast();
            if (slot == nullptr) return false;
            if (part_.depth < 2 || !at_end()) break;
            --part_.depth;
        }
        part_.position_valid = true;
        if (part_.depth == 0 || at_end()) {
            part_.depth = 0;
            return Fail(forward ? kErrNextNone : kErrPrevNone);
        }
        if (forward) ++Last().item;
        Take(slot->image, Last().item, entry);
        return true;
    }

    static void Take(const PageImage& page, int item, Entry& entry) {
        entry.record = page.items[item].record;
        entry.key = page.items[item].key;
    }

    IsamFileBlock& block_;
    std::uint16_t index_;
    IsamPartState& part_;
};

bool IsNotFound(std::uint16_t error) { return error == 0 || (error >= 10200 && error <= 10299); }

// A not-found result (no error, or any of the not-found numbers) becomes `error`.
bool NotFound(bool ran, std::uint16_t error) {
    if (ran || !IsNotFound(IsamError)) return false;
    return Fail(error);
}

// The first entry not smaller than the key (with record 0): its entry, or not found.
bool SearchFrom(Cursor& cursor, std::string_view key, Entry& entry) {
    bool found = false;
    if (!cursor.Find(key, 0, found, entry)) return false;
    return found || cursor.Next(entry);
}

// The smallest key greater than `key` among the keys an index of this key length holds;
// false when there is none (the key is all 255s).
bool SuccessorKey(std::string& key, int key_length) {
    if (static_cast<int>(key.size()) < key_length) {
        key.push_back('\0');
        return true;
    }
    key.resize(key_length);
    for (int i = key_length - 1; i >= 0; --i) {
        if (static_cast<unsigned char>(key[i]) != 0xFF) {
            ++key[i];
            // A carry leaves zeros behind the raised character; cut them, since the
            // shorter key sorts first.
            key.resize(i + 1);
            return true;
        }
    }
    return false;
}

// A position lost by a change is found again from the entry the caller still holds, unless
// the key flag forbids it; `found` tells whether that entry is still there.
bool Refind(Cursor& cursor, std::uint16_t not_allowed, std::string_view key,
            std::int32_t record, bool& found, Entry& entry) {
    if (cursor.part().key_flag == 0) return Fail(not_allowed);
    return cursor.Find(CutKey(key), record, found, entry);
}

void Return(const Entry& entry, std::int32_t& record, std::string& key) {
    record = entry.record;
    key.assign(entry.key.view());
}

// Runs `body` on the index under the frame of the reading routines.
template <typename Body>
void Navigate(IsamFileBlock* fb, std::uint16_t index, Body body) {
    CallFrame frame(fb, kFrameReadLock | kFrameKeyNumber, index);
    if (!frame.ok()) return;
    Cursor cursor(frame.block(), index);
    body(cursor);
}

}  // namespace

void BTClearKey(IsamFileBlock* fb, std::uint16_t index) {
    Navigate(fb, index, [](Cursor& c) {
        c.part().depth = 0;
        c.part().position_valid = true;
        c.part().cleared = true;
    });
}

void BTNextKey(IsamFileBlock* fb, std::uint16_t index, std::int32_t& record, std::string& key) {
    Navigate(fb, index, [&](Cursor& c) {
        Entry entry;
        bool found = true;
        if (!c.part().position_valid && !Refind(c, kErrNextNotAllowed, key, record, found, entry)) {
            return;
        }
        if (c.Next(entry)) Return(entry, record, key);
    });
}

void BTPrevKey(IsamFileBlock* fb, std::uint16_t index, std::int32_t& record, std::string& key) {
    Navigate(fb, index, [&](Cursor& c) {
        Entry entry;
        bool found = true;
        if (!c.part().position_valid && !Refind(c, kErrPrevNotAllowed, key, record, found, entry)) {
            return;
        }
        if (!found) {
            // The path stands on the greatest entry smaller than the one given.
            if (c.part().depth == 0) {
                Fail(kErrPrevNone);
            } else if (c.Current(entry)) {
                Return(entry, record, key);
            }
            return;
        }
        if (c.Prev(entry)) Return(entry, record, key);
    });
}

void BTFindKey(IsamFileBlock* fb, std::uint16_t index, std::int32_t& record,
               std::string_view key) {
    Navigate(fb, index, [&](Cursor& c) {
        key = CutKey(key);
        Entry entry;
        bool found = false;
        bool ran = c.Find(key, 0, found, entry);
        if (ran && !found && c.part().duplicates) {
            ran = c.Next(entry) && entry.key.view() == key;
            found = ran;
        }
        if (ran && found) {
            record = entry.record;
            return;
        }
        if (ran || IsNotFound(IsamError)) Fail(kErrNoMatchingKey);
    });
}

void BTSearchKey(IsamFileBlock* fb, std::uint16_t index, std::int32_t& record, std::string& key) {
    Navigate(fb, index, [&](Cursor& c) {
        Entry entry;
        const bool ran = SearchFrom(c, CutKey(key), entry);
        if (ran) Return(entry, record, key);
        NotFound(ran, kErrNoKeyFound);
    });
}

void BTSearchKeyAfter(IsamFileBlock* fb, std::uint16_t index, std::int32_t& record,
                      std::string& key) {
    Navigate(fb, index, [&](Cursor& c) {
        std::string after(CutKey(key));
        if (!SuccessorKey(after, c.part().key_length)) {
            c.part().depth = 0;
            c.part().position_valid = false;
            Fail(kErrSearchAfterNone);
            return;
        }
        Entry entry;
        const bool ran = SearchFrom(c, after, entry);
        if (ran) Return(entry, record, key);
        NotFound(ran, kErrSearchAfterNone);
    });
}

void BTSearchKeyOrPrev(IsamFileBlock* fb, std::uint16_t index, std::int32_t& record,
                       std::string& key) {
    Navigate(fb, index, [&](Cursor& c) {
        Entry entry;
        if (!SearchFrom(c, CutKey(key), entry)) {
            if (!IsNotFound(IsamError)) return;
            ClearIsamError();
        }
        if (c.Prev(entry)) {
            Return(entry, record, key);
            return;
        }
        ReplaceError(kErrPrevNone, kErrSearchOrPrevNone);
    });
}

void BTFindKeyAndRef(IsamFileBlock* fb, std::uint16_t index, std::int32_t& record,
                     std::string& key, int direction) {
    Navigate(fb, index, [&](Cursor& c) {
        Entry entry;
        bool found = false;
        if (!c.Find(CutKey(key), record, found, entry)) return;
        bool ok = found;
        if (!found) {
            if (direction > 0) {
                ok = c.Next(entry);
            } else if (direction < 0) {
                ok = c.part().depth > 0 ? c.Current(entry) : Fail(kErrPrevNone);
            } else {
                Fail(kErrNoKeyAndRef);
            }
        }
        if (ok) Return(entry, record, key);
    });
}

void BTSetKeyFlag(IsamFileBlock* fb, std::uint16_t index, std::uint8_t flag) {
    CallFrame frame(fb, kFrameKeyNumber, index);
    if (frame.ok()) frame.block().parts[index].key_flag = flag;
}

void BTGetKeyFlag(IsamFileBlock* fb, std::uint16_t index, std::uint8_t& flag) {
    CallFrame frame(fb, kFrameKeyNumber, index);
    if (frame.ok()) flag = frame.block().parts[index].key_flag;
}

void BTGetRelPosOfKey(IsamFileBlock* fb, std::uint16_t index, std::uint16_t& position,
                      std::uint16_t scale, std::string_view key, std::int32_t record) {
    Navigate(fb, index, [&](Cursor& c) {
        if (scale == 0) {
            Fail(kErrPosOfKeyInvalid);
            return;
        }
        if (c.part().root == 0) {
            Fail(kErrPosOfKeyEmpty);
            return;
        }
        key = CutKey(key);
        IsamPageSlot* root = c.Read(c.part().root, 0);
        if (root == nullptr) return;
        const PageSearch rs = SearchPage(root->image, key, record, c.part().duplicates);
        const std::int64_t r = rs.equal ? rs.m : rs.hi;
        const std::int64_t rc = root->image.count;
        std::int64_t s = 0;
        std::int64_t pc = 47;
        const std::int32_t child = root->image.Child(static_cast<int>(r));
        if (!rs.equal && child != 0) {
            IsamPageSlot* page = c.Read(child, 1);
            if (page == nullptr) return;
            const PageSearch ps = SearchPage(page->image, key, record, c.part().duplicates);
            s = ps.equal ? ps.m : ps.hi;
            pc = std::max<std::int64_t>(page->image.count, 1);
        }
        std::int64_t e = 1;
        if (s != 1 || r != 0) {
            const std::int64_t g = (96 * s) / pc;
            e = 48 * r + g - g / 2;
        }
        const std::int64_t p = e * (static_cast<std::int64_t>(scale) + 1) / (48 * (rc + 1));
        position = static_cast<std::uint16_t>(std::min<std::int64_t>(p, scale));
    });
}

void BTGetKeyAtRelPos(IsamFileBlock* fb, std::uint16_t index, std::uint16_t position,
                      std::uint16_t scale, std::string& key, std::int32_t& record) {
    Navigate(fb, index, [&](Cursor& c) {
        if (scale == 0 || position > scale) {
            Fail(kErrKeyAtPosInvalid);
            return;
        }
        if (c.part().root == 0) {
            Fail(kErrKeyAtPosEmpty);
            return;
        }
        IsamPageSlot* root = c.Read(c.part().root, 0);
        if (root == nullptr) return;
        const std::int64_t rc = root->image.count;
        const bool has_children = root->image.Child(0) != 0;
        const std::int64_t v = has_children ? 47 : 0;
        const std::int64_t t = (rc + 1) * (v + 1);
        const std::int64_t q = t / scale;
        std::int64_t g = t * position / (static_cast<std::int64_t>(scale) + 1) + q - q / 2;
        if (g >= t) g = t - 1;
        const auto h = static_cast<int>(g / (v + 1));
        const std::int64_t l = g % (v + 1);
        const PageImage* page = &root->image;
        int item = h;
        if (has_children && l != 0) {
            IsamPageSlot* child = c.Read(root->image.Child(h), 1);
            if (child == nullptr) return;
            page = &child->image;
            if (l == 2 && h == 0) {
                item = 2;
            } else {
                const std::int64_t u = l * page->count * 2 / 47;
                item = std::max<int>(static_cast<int>(u - u / 2), 1);
            }
            if (item > page->count) {
                Fail(kErrConsistency);
                return;
            }
        } else if (h == 0) {
            key.clear();
            record = 0;
            return;
        }
        key.assign(page->items[item].key.view());
        record = page->items[item].record;
    });
}

}  // namespace ormb::isam
