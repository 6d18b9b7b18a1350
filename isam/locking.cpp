#include "isam/locking.h"

#include <algorithm>

#include "isam/engine.h"
#include "isam/page_buffer.h"
#include "isam/save_mode.h"
#include "isam/status.h"
#include "platform/clock/clock.h"

namespace ormb::isam {
namespace {

constexpr std::int32_t kTableOffset = 3;

struct Region {
    std::int32_t offset;
    std::int32_t length;
};

Region WriteLockByte() { return {0, 1}; }
Region TableRegion(const IsamFileBlock& block) { return {kTableOffset, block.lock->table_length}; }
Region StationRegion(const IsamFileBlock& block) {
    const std::int32_t e = block.lock->bitmap_size;
    return {kTableOffset + Engine().station * e, e};
}

bool Lock(IsamFileBlock& block, Region r) {
    return NetworkLockRegion(r.offset, r.length, block.dialog.handle);
}
bool Unlock(IsamFileBlock& block, Region r) {
    return NetworkUnlockRegion(r.offset, r.length, block.dialog.handle);
}

dos::ByteRange Range(Region r) {
    return {static_cast<std::uint32_t>(r.offset), static_cast<std::uint32_t>(r.length)};
}

bool LockWithin(IsamFileBlock& block, Region r, std::uint32_t wait_ms) {
    return NetworkLockRegionWithin(r.offset, r.length, block.dialog.handle, wait_ms);
}

bool TakeWriteLock(IsamFileBlock& block) {
    if (!LockWithin(block, WriteLockByte(), kByteWaitMs)) return Fail(kErrLock);
    if (LockWithin(block, TableRegion(block), kTableWaitMs)) return true;
    Unlock(block, WriteLockByte());
    return Fail(kErrLock);
}

bool ReleaseWriteLock(IsamFileBlock& block) {
    block.lock->table_held = false;
    const dos::ByteRange both[] = {Range(TableRegion(block)), Range(WriteLockByte())};
    return NetworkUnlockRegions(block.dialog.handle, both) || Fail(kErrUnlock);
}

bool TakeStationLock(IsamFileBlock& block) {
    return LockWithin(block, StationRegion(block), kStationWaitMs) ||
           Fail(kErrAccess);
}

// A reader that holds no lock yet. While another station holds the write-lock byte it is waiting
// for the table or writing: the reader lets it go first, so that readers coming one after another
// cannot keep a writer out. Readers never wait for one another, and the wait counts against the
// station lock's own.
bool TakeReadersStationLock(IsamFileBlock& block) {
    const std::uint64_t start = clock::Milliseconds();
    const Region byte = WriteLockByte();
    NetworkWaitRegionUnlocked(byte.offset, byte.length, block.dialog.handle, kStationWaitMs);
    const std::uint64_t waited = std::min<std::uint64_t>(clock::Milliseconds() - start, kStationWaitMs);
    return LockWithin(block, StationRegion(block), kStationWaitMs - static_cast<std::uint32_t>(waited)) ||
           Fail(kErrAccess);
}

bool ReleaseStationLock(IsamFileBlock& block) { return Unlock(block, StationRegion(block)); }

bool Has(ChangeSet set, int bit) { return (set >> bit) & 1u; }
int MarkerBit(const IsamFileBlock& block) { return block.indexes + 1; }

ChangeSet BuildChangeSet(IsamFileBlock& block) {
    IsamLockDescr& lock = *block.lock;
    if (lock.table_reset) {
        lock.table_reset = false;
        return FullChangeSet(block);
    }
    if (!block.updating) return 0;
    ChangeSet set = ChangeSet{1} << MarkerBit(block);
    for (int i = 0; i <= block.indexes; ++i) {
        if (block.parts[i].dirty || block.parts[i].changed) set |= ChangeSet{1} << i;
    }
    return set;
}

// This station's bitmap, and whether the table is valid (the word 2000 at offset 1), in one
// transfer: from the word to the bitmap, or with `whole` (the write lock held) the whole table,
// which is then held until the write lock goes.
bool ReadOwnBitmap(IsamFileBlock& block, bool whole, bool& valid, ChangeSet& set) {
    // Every table is small enough to be read whole in one transfer of at most 512 bytes.
    static_assert(kMaxTableLength <= 512);
    IsamLockDescr& lock = *block.lock;
    const std::int32_t e = lock.bitmap_size;
    const std::int32_t own = kTableOffset + Engine().station * e;
    const std::int32_t end = whole ? kTableOffset + lock.table_length : own + e;
    // The descriptor's copy of the table starts at offset 1.
    std::uint8_t* bytes = lock.table.data();
    if (!ReadAtPosition(block.dialog, 1, bytes, end - 1)) return false;
    valid = Load<std::uint16_t>(bytes) == kStationTableTag;
    lock.table_held = whole && valid;
    const std::uint8_t* bitmap = bytes + (own - 1);
    set = 0;
    for (int i = 0; valid && i < e * 8; ++i) {
        if ((bitmap[i / 8] >> (i % 8)) & 1) set |= ChangeSet{1} << i;
    }
    return true;
}

// This station's bitmap, all zeros: its changes are in the caches.
bool ClearOwnBitmap(IsamFileBlock& block) {
    static constexpr std::array<std::uint8_t, kMaxBitmapSize> kZeros{};
    const std::int32_t e = block.lock->bitmap_size;
    block.lock->own_bitmap_applied = false;
    block.lock->table_held = false;
    return WriteAtPosition(block.dialog, kTableOffset + Engine().station * e, kZeros.data(), e);
}

// Brings the caches up to date with what other stations changed. Under the write lock the
// station's bitmap is cleared at the unlock, with the table it writes then.
bool ApplyChanges(IsamFileBlock& block, ChangeSet set, bool write_locked) {
    if (!Has(set, MarkerBit(block))) return true;
    bool ok = true;
    if (write_locked) {
        block.lock->own_bitmap_applied = true;
    } else if (!block.read_only) {
        ok = ClearOwnBitmap(block);
    }
    for (int i = 0; ok && i <= block.indexes; ++i) {
        if (!Has(set, i)) continue;
        ok = ReadHeader(block, i);
        if (ok && i > 0) {
            block.parts[i].LosePosition();
            block.rows = std::max(block.rows, block.parts[i].allocated);
            DropIndexPages(block, static_cast<std::uint16_t>(i));
        }
    }
    if (!ok) block.lock->refresh_all = true;
    return ok;
}

// From the write lock to this station's read lock: the table region goes, the station's region
// is taken, and only then the write-lock byte, so that no other station can write in between.
// When the station's region cannot be had, the table region is taken back and the write lock
// stays, with TakeStationLock's error.
bool WriteLockToStationLock(IsamFileBlock& block) {
    block.lock->table_held = false;
    if (!Unlock(block, TableRegion(block))) return Fail(kErrUnlock);
    if (!TakeStationLock(block)) {
        Lock(block, TableRegion(block));
        return false;
    }
    return Unlock(block, WriteLockByte()) || Fail(kErrUnlock);
}

// A table that is missing or damaged: repaired and rebuilt under the write lock.
bool RebuildTable(IsamFileBlock& block, bool write_locked) {
    if (!write_locked && !TakeWriteLock(block)) return false;
    bool ok = RepairFileBlock(block) && ApplyChanges(block, FullChangeSet(block), write_locked);
    if (ok && write_locked && block.save_mode) {
        block.lock->table_reset = true;
    } else if (ok) {
        ok = WriteStationTable(block, FullChangeSet(block));
    }
    if (write_locked) return ok;
    if (!ok) {
        KeepResult keep;
        ReleaseWriteLock(block);
        return false;
    }
    if (WriteLockToStationLock(block)) return true;
    KeepResult keep;
    ReleaseWriteLock(block);
    return false;
}

bool RefreshFromTable(IsamFileBlock& block, bool write_locked) {
    if (!write_locked && !TakeReadersStationLock(block)) return false;
    bool valid = false;
    ChangeSet set = 0;
    const bool read = ReadOwnBitmap(block, write_locked, valid, set);
    if (!write_locked && (!read || !valid)) ReleaseStationLock(block);
    if (!read && IsamError == kErrAccess) return false;
    if (read && valid) {
        if (block.lock->refresh_all) {
            set = FullChangeSet(block);
            block.lock->refresh_all = false;
        }
        if (ApplyChanges(block, set, write_locked)) return true;
        if (!write_locked) ReleaseStationLock(block);
        return false;
    }
    ClearIsamError();
    return RebuildTable(block, write_locked);
}

// Writes the changes back and tells every other station which parts changed. The data header
// with the update mark cleared comes last: a station killed before it leaves the mark set, so
// that no change is complete on disk that the other stations' tables do not name.
bool WriteBackOnUnlock(IsamFileBlock& block) {
    if (block.save_mode) {
        block.parts[0].dirty = false;
        return WriteStationTable(block, FullChangeSet(block));
    }
    if (!block.updating) return !block.lock->own_bitmap_applied || ClearOwnBitmap(block);
    const ChangeSet set = BuildChangeSet(block);
    if (!WriteBackHeaders(block) || !WriteStationTable(block, set)) return false;
    IsamPartState& data = block.parts[0];
    if (!data.dirty && !data.changed) {
        const std::uint8_t clear = 0;
        return WriteAtPosition(block.data, kUpdateMarkOffset, &clear, 1);
    }
    if (!WriteHeader(block, 0)) return false;
    data.dirty = false;
    return true;
}

// The update flag is cleared after every write-back, so that the next change marks the data
// file again; a single-user engine is no exception.
void EndUpdateCycle(IsamFileBlock& block) { block.updating = false; }

bool Downgrade(IsamFileBlock& block) {
    IsamLockDescr& lock = *block.lock;
    if (!WriteBackOnUnlock(block)) return false;
    if (!WriteLockToStationLock(block)) {
        ReplaceError(kErrAccess, kErrReadLock);
        return false;
    }
    lock.write_locked = false;
    lock.read_locked = true;
    EndUpdateCycle(block);
    return true;
}

bool Upgrade(IsamFileBlock& block) {
    IsamLockDescr& lock = *block.lock;
    if (!Lock(block, WriteLockByte())) return Fail(kErrLock);
    if (!ReleaseStationLock(block)) {
        Unlock(block, WriteLockByte());
        return Fail(kErrUnlock);
    }
    if (LockWithin(block, TableRegion(block), kTableWaitMs)) {
        lock.read_locked = false;
        return true;
    }
    if (!TakeStationLock(block)) return Fail(kErrUnlock);
    Unlock(block, WriteLockByte());
    return Fail(kErrLock);
}

// Every writer clears the update mark before it lets the write lock go, so a mark this station
// did not set is a writer's that died in the middle of a change: its pages and records are
// partly on disk. The block is refused as an open refuses it, and the mark stays.
bool LeftConsistent(IsamFileBlock& block) {
    if (block.updating) return true;
    std::uint8_t mark = 0;
    if (!ReadAtPosition(block.data, kUpdateMarkOffset, &mark, 1)) return false;
    return mark == 0 || Fail(kErrFileDefect);
}

bool LockFileBlock(IsamFileBlock& block) {
    IsamLockDescr& lock = *block.lock;
    if (lock.read_locked) {
        if (!Upgrade(block)) return false;
    } else {
        if (!TakeWriteLock(block)) return false;
        if (!RefreshFromTable(block, true)) {
            KeepResult keep;
            ReleaseWriteLock(block);
            return false;
        }
    }
    if (block.save_mode) lock.table_held = false;  // the step log takes the table's place
    if (!LeftConsistent(block) || (block.save_mode && !ClearDialogFile(block))) {
        KeepResult keep;
        ReleaseWriteLock(block);
        return false;
    }
    lock.write_locked = true;
    for (IsamPartState& part : block.parts) part.changed = false;
    return true;
}

bool UnlockFileBlock(IsamFileBlock& block) {
    IsamLockDescr& lock = *block.lock;
    if (lock.write_locked) {
        if (!block.read_only && !WriteBackOnUnlock(block)) return false;
        if (!ReleaseWriteLock(block)) return false;
        lock.write_locked = false;
        EndUpdateCycle(block);
    } else if (lock.read_locked) {
        if (!ReleaseStationLock(block)) return Fail(kErrUnlock);
        lock.read_locked = false;
    }
    return true;
}

// The block's lock descriptor when locking applies to it; nullptr otherwise.
IsamLockDescr* Lockable(IsamFileBlock& block) {
    return block.lock && !block.lock->all_read_only ? block.lock.get() : nullptr;
}

}  // namespace

ChangeSet FullChangeSet(const IsamFileBlock& block) {
    return (ChangeSet{1} << (block.indexes + 2)) - 1;
}

bool ProveNoStationActive(IsamFileBlock& block) {
    if (!LockWithin(block, TableRegion(block), kTableWaitMs)) return Fail(kErrAccess);
    Unlock(block, TableRegion(block));
    return true;
}

bool WriteStationTable(IsamFileBlock& block, ChangeSet set) {
    IsamLockDescr& lock = *block.lock;
    const std::int32_t e = lock.bitmap_size;
    // The tag and the bitmaps in one transfer.
    std::uint8_t* bytes = lock.table.data();
    std::uint8_t* table = bytes + 2;
    if (set == FullChangeSet(block)) {
        std::fill_n(table, lock.table_length, std::uint8_t{0});
    } else if (!lock.table_held && !ReadAtPosition(block.dialog, kTableOffset, table, lock.table_length)) {
        return false;
    }
    Store<std::uint16_t>(bytes, kStationTableTag);
    std::array<std::uint8_t, kMaxBitmapSize> mask{};
    for (int i = 0; i < e * 8; ++i) {
        if (Has(set, i)) mask[i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    }
    // Slots 1 to the highest station; slot 0 belongs to no station.
    const int highest = Engine().highest_station;
    for (int s = 1; s <= highest; ++s) {
        for (int b = 0; b < e; ++b) table[s * e + b] |= mask[b];
    }
    const int own = Engine().station;
    if (own >= 1 && own <= highest) std::fill_n(table + own * e, e, std::uint8_t{0});
    if (!WriteAtPosition(block.dialog, 1, bytes, 2 + lock.table_length)) {
        lock.table_held = false;
        return false;
    }
    lock.own_bitmap_applied = false;
    return true;
}

bool TakeTemporaryReadLock(IsamFileBlock& block) {
    IsamLockDescr* lock = Lockable(block);
    if (lock == nullptr) return true;
    if (lock->write_locked || lock->read_locked) return true;
    if (!RefreshFromTable(block, false)) {
        ReplaceError(kErrAccess, kErrTemporaryLock);
        return false;
    }
    lock->temporary_lock = true;
    return true;
}

bool ReleaseTemporaryReadLock(IsamFileBlock& block) {
    IsamLockDescr* lock = Lockable(block);
    if (lock == nullptr || !lock->temporary_lock) return true;
    lock->temporary_lock = false;
    return ReleaseStationLock(block) || Fail(kErrUnlockTemporary);
}

bool ReleaseLocksAtClose(IsamFileBlock& block) {
    IsamLockDescr* lock = Lockable(block);
    if (lock == nullptr || UnlockFileBlock(block)) return true;
    IsamError = kErrCloseFileBlockLock;
    return false;
}

void BTLockFileBlock(IsamFileBlock* fb) {
    CallFrame frame(fb, kFrameNone);
    if (!frame.ok()) return;
    IsamLockDescr* lock = Lockable(frame.block());
    if (lock != nullptr && !lock->write_locked) LockFileBlock(frame.block());
}

void BTReadLockFileBlock(IsamFileBlock* fb) {
    CallFrame frame(fb, kFrameNone);
    if (!frame.ok()) return;
    IsamFileBlock& block = frame.block();
    IsamLockDescr* lock = Lockable(block);
    if (lock == nullptr || lock->read_locked) return;
    if (lock->write_locked) {
        Downgrade(block);
    } else if (RefreshFromTable(block, false)) {
        lock->read_locked = true;
    } else {
        ReplaceError(kErrAccess, kErrReadLock);
    }
}

void BTUnlockFileBlock(IsamFileBlock* fb) {
    CallFrame frame(fb, kFrameNone);
    if (frame.ok() && Lockable(frame.block())) UnlockFileBlock(frame.block());
}

bool BTFileBlockIsLocked(const IsamFileBlock* block) {
    CallFrame frame(block, kFrameNone);
    return frame.ok() && frame.block().lock && frame.block().lock->write_locked;
}

bool BTFileBlockIsReadLocked(const IsamFileBlock* block) {
    CallFrame frame(block, kFrameNone);
    return frame.ok() && frame.block().lock && frame.block().lock->read_locked;
}

bool BTRecIsLocked(const IsamFileBlock* block, std::int32_t record) {
    CallFrame frame(block, kFrameNone);
    if (!frame.ok() || !frame.block().lock) return false;
    const auto& locks = frame.block().lock->record_locks;
    return std::find(locks.begin(), locks.end(), record) != locks.end();
}

bool BTLockRegion(std::int32_t offset, std::int32_t length, dos::Handle handle) {
    CallFrame frame;
    return !frame.ok() || NetworkLockRegion(offset, length, handle);
}

bool BTUnlockRegion(std::int32_t offset, std::int32_t length, dos::Handle handle) {
    CallFrame frame;
    return !frame.ok() || NetworkUnlockRegion(offset, length, handle);
}

}  // namespace ormb::isam
