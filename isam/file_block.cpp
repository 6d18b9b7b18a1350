#include "isam/file_block.h"

#include <algorithm>
#include <limits>

#include "isam/engine.h"
#include "isam/page_buffer.h"
#include "isam/save_mode.h"
#include "isam/status.h"

namespace ormb::isam {
namespace {

bool Flush(IsamFileBlock& block, IsamDosFile& file) {
    bool same_handle = true;
    return FlushHandle(file, !UnsharedOrSingleUser(block), same_handle);
}

// A link of a free chain: -1 ends it, anything else must name an allocated slot.
bool ValidLink(std::int32_t link, std::int32_t allocated) {
    return link == kNoLink || (link >= 1 && link <= allocated);
}

bool ValidChainFields(const IsamPartState& part) {
    return part.allocated >= 0 && part.free_count >= 0 && part.free_count <= part.allocated &&
           ValidLink(part.first_free, part.allocated);
}

// Closes a file if open; its failure does not count.
void CloseQuietly(IsamDosFile& file) {
    KeepResult keep;
    if (file.IsOpen()) DosClose(file);
}

// Closes a file if open and deletes it, its failures not counting.
void Discard(IsamDosFile& file) {
    KeepResult keep;
    CloseQuietly(file);
    DosDelete(file.name);
}

bool CreateDataFile(IsamFileBlock& block) {
    return DosCreate(block.data) && WriteZeros(block.data, 0, block.RecordLength()) &&
           WriteHeader(block, 0) && DosClose(block.data);
}

bool CreateIndexFile(IsamFileBlock& block, const IsamKeyDescr& keys) {
    if (!DosCreate(block.index)) return false;
    for (int k = 1; k <= block.indexes; ++k) {
        const IsamKeyEntry& entry = keys[k - 1];
        if (entry.key_length < 1 || entry.key_length > kMaxKeyLength) {
            return Fail(kErrCreateKeyTooLong);
        }
        IsamPartState& part = block.parts[k];
        part.key_length = entry.key_length;
        part.size = PageSize(entry.key_length);
        part.slot_offset = block.row_size;
        part.duplicates = entry.duplicates != 0;
        block.row_size += part.size;
    }
    if (!WriteZeros(block.index, 0, block.row_size)) return false;
    for (int k = 1; k <= block.indexes; ++k) {
        if (!WriteHeader(block, k)) return false;
    }
    return DosClose(block.index);
}

// Reads the headers of an index file opened for the block; refuses values no sound file has.
bool ReadIndexHeaders(IsamFileBlock& block) {
    for (int k = 1; k <= block.indexes; ++k) {
        IsamPartState& part = block.parts[k];
        part.slot_offset = block.row_size;
        if (!ReadHeader(block, k)) return false;
        std::uint16_t error = 0;
        part.key_length = static_cast<std::uint8_t>(KeyLengthOfPageSize(part.size, error));
        if (error != 0) return Fail(error);
        block.row_size += part.size;
        block.rows = std::max(block.rows, part.allocated);
        part.depth = 0;
        part.key_flag = Engine().default_key_flag;
        part.position_valid = false;
    }
    return true;
}

bool OpenDataAndIndex(IsamFileBlock& block, bool shared) {
    if (!DosOpen(block.data, !block.read_only, shared)) return false;
    block.parts.assign(1, IsamPartState{});
    std::uint8_t update_mark = 0;
    if (!ReadHeader(block, 0, &update_mark)) return false;
    if (block.indexes > kMaxIndexes) return Fail(kErrTooManyKeys);
    if (block.RecordLength() < kMinRecordLength) return Fail(kErrFileDefect);
    block.parts.resize(block.indexes + 1);
    if (block.indexes > 0) {
        if (!DosOpen(block.index, !block.read_only, shared)) {
            if (IsamError != kErrTooManyOpenFiles && IsamError != kErrDriveNotReady) {
                IsamError = kErrFileDefect;
            }
            return false;
        }
        if (!ReadIndexHeaders(block)) return false;
    }
    if (update_mark != 0) return Fail(kErrFileDefect);
    block.updating = false;
    return true;
}

// The free chains, trees and key counts the headers describe must fit what the files can hold
// (an index without a root holds no key), and the data file must hold every record its header
// counts. Checked once a log is replayed,
// since a write cut short may have left a header half written.
bool ValidHeaders(IsamFileBlock& block) {
    for (int k = 0; k <= block.indexes; ++k) {
        const IsamPartState& part = block.parts[k];
        const std::int64_t most_keys = std::int64_t{part.allocated} * kMaxItems;
        if (!ValidChainFields(part) || part.keys < 0 || part.keys > most_keys || part.root < 0 ||
            part.root > part.allocated || (k > 0 && part.root == 0 && part.keys != 0)) {
            return Fail(kErrFileDefect);
        }
    }
    std::int64_t size = 0;
    if (!DosFileSize(block.data, size)) return false;
    return size >= (block.parts[0].allocated + std::int64_t{1}) * block.RecordLength() ||
           Fail(kErrFileDefect);
}

enum class DialogState { kClean, kTableValid, kNeedsRepair };

bool ReadDialogState(IsamFileBlock& block, DialogState& state) {
    std::int64_t length = 0;
    if (!DosFileSize(block.dialog, length)) return false;
    state = DialogState::kNeedsRepair;
    if (length == 1) {
        state = DialogState::kClean;
    } else if (length == StationTableSize(block.indexes, Engine().highest_station)) {
        std::uint8_t tag[2];
        if (!ReadAtPosition(block.dialog, 1, tag, 2)) return false;
        if (Load<std::uint16_t>(tag) == kStationTableTag) state = DialogState::kTableValid;
    }
    return true;
}

// How a file block is opened: shared with other stations, locking its write-lock byte while
// it opens, and whether it keeps its dialog file open.
struct OpenPlan {
    bool net = false;
    bool all_read_only = false;
    bool shared = false;
    bool lock_during_open = false;
    bool dialog_needed = false;
};

// What an open did so far, undone when it fails.
struct OpenProgress {
    bool dialog_existed = false;
    bool dialog_created = false;
    bool byte_locked = false;
};

// Stations that open the block together may each find no dialog file: it is made only where
// none exists, so that one station makes it and the others open the one it made instead of
// emptying it; a station that finds it gone again (its maker's open failed and took it away)
// looks once more.
bool OpenDialog(IsamFileBlock& block, const OpenPlan& plan, OpenProgress& done) {
    constexpr int kAttempts = 3;
    for (int attempt = 1;; ++attempt) {
        done.dialog_existed = DosOpen(block.dialog, !block.read_only, plan.shared);
        if (done.dialog_existed) return true;
        if (IsamError != kErrFileNotFound) return false;
        if (attempt == kAttempts) return false;
        ClearIsamError();
        if (!plan.dialog_needed) return true;
        if (block.read_only) return Fail(kErrDialogReadOnly);
        bool existed = false;
        if (!DosCreateNew(block.dialog, existed)) return false;
        if (existed) continue;
        done.dialog_created = true;
        const std::uint8_t byte = 0;
        if (!WriteAtPosition(block.dialog, 0, &byte, 1) || !DosClose(block.dialog)) return false;
        if (DosOpen(block.dialog, true, plan.shared)) return true;
        if (IsamError != kErrFileNotFound) return false;
        done.dialog_created = false;
    }
}

void GiveLockDescriptor(IsamFileBlock& block, const OpenPlan& plan) {
    block.lock = std::make_unique<IsamLockDescr>();
    block.lock->all_read_only = plan.all_read_only;
    block.lock->bitmap_size = static_cast<std::uint16_t>(BitmapSize(block.indexes));
    block.lock->table_length =
        StationTableSize(block.indexes, Engine().highest_station) - 3;
}

bool OpenSteps(IsamFileBlock& block, const OpenPlan& plan, OpenProgress& done) {
    if (!OpenDialog(block, plan, done)) return false;
    if (plan.lock_during_open) {
        if (!NetworkLockRegion(0, 1, block.dialog.handle)) return Fail(kErrLockAtOpen);
        done.byte_locked = true;
    }
    if (!OpenDataAndIndex(block, plan.shared)) return false;
    // A dialog file this open made is read too: another station may have joined the block in
    // the moment the maker had it closed, and written its table.
    DialogState state = DialogState::kClean;
    if (block.dialog.IsOpen() && !ReadDialogState(block, state)) return false;
    if (block.read_only && state != DialogState::kTableValid &&
        !(state == DialogState::kClean && !plan.dialog_needed)) {
        return Fail(kErrDialogReadOnly);
    }
    if (plan.net) GiveLockDescriptor(block, plan);
    if (state == DialogState::kNeedsRepair) {
        if (plan.lock_during_open && !ProveNoStationActive(block)) return false;
        if (!RepairFileBlock(block)) return false;
        state = DialogState::kClean;
    }
    if (!ValidHeaders(block)) return false;
    if (plan.net && !block.read_only && state == DialogState::kClean &&
        (!WriteStationTable(block, FullChangeSet(block)) ||
         (block.save_mode && !FlushDialogFile(block)))) {
        return false;
    }
    if (done.byte_locked) {
        if (!NetworkUnlockRegion(0, 1, block.dialog.handle)) return Fail(kErrUnlockAfterOpen);
        done.byte_locked = false;
    }
    if (plan.dialog_needed || !block.dialog.IsOpen()) return true;
    if (!DosClose(block.dialog)) return false;
    return block.read_only || !done.dialog_existed || DosDelete(block.dialog.name);
}

// Undoes a failed open in reverse.
void UndoOpen(IsamFileBlock& block, const OpenProgress& done) {
    KeepResult keep;
    block.lock.reset();
    CloseQuietly(block.index);
    CloseQuietly(block.data);
    if (done.byte_locked) NetworkUnlockRegion(0, 1, block.dialog.handle);
    CloseQuietly(block.dialog);
    if (done.dialog_created) DosDelete(block.dialog.name);
}

void NameFiles(IsamFileBlock& block, std::string_view name) {
    FileBlockNames names = SplitFileBlockName(name);
    block.data.name = std::move(names.data);
    block.index.name = std::move(names.index);
    block.dialog.name = std::move(names.dialog);
}


}  // namespace

std::int64_t SlotOffset(const IsamFileBlock& block, int part, std::int32_t n) {
    if (part == 0) return static_cast<std::int64_t>(n) * block.RecordLength();
    return static_cast<std::int64_t>(n) * block.row_size + block.parts[part].slot_offset;
}

bool IsAllocatedRecord(const IsamFileBlock& block, std::int32_t n) {
    return n >= 1 && n <= block.parts[0].allocated;
}

IsamDosFile& PartFile(IsamFileBlock& block, int part) {
    return part == 0 ? block.data : block.index;
}

bool AllocSlot(IsamFileBlock& block, int part, std::int32_t& n) {
    IsamPartState& state = block.parts[part];
    state.dirty = true;
    if (state.first_free == kNoLink || !SaveStep::MayTakeFromChain(block, part)) {
        if (state.allocated == std::numeric_limits<std::int32_t>::max()) {
            return Fail(kErrConsistency);
        }
        n = ++state.allocated;
        state.took_from_chain = false;
        if (part > 0 && n > block.rows) {
            if (!WriteZeros(block.index, static_cast<std::int64_t>(block.rows + 1) * block.row_size,
                            block.row_size)) {
                --state.allocated;
                return false;
            }
            ++block.rows;
        }
        return true;
    }
    const std::int32_t head = state.first_free;
    if (head < 1 || head > state.allocated || state.free_count < 1) return Fail(kErrConsistency);
    std::uint8_t link_bytes[4];
    if (!ReadAtPosition(PartFile(block, part), SlotOffset(block, part, head), link_bytes, 4)) {
        return false;
    }
    const std::int32_t link = Load<std::int32_t>(link_bytes);
    if (!ValidLink(link, state.allocated)) return Fail(kErrConsistency);
    n = head;
    state.first_free = link;
    state.took_from_chain = true;
    --state.free_count;
    return SaveStep::LogChainTake(block, part);
}

bool FreeSlot(IsamFileBlock& block, int part, std::int32_t n) {
    IsamPartState& state = block.parts[part];
    state.dirty = true;
    std::uint8_t link_bytes[4];
    Store<std::int32_t>(link_bytes, state.first_free);
    if (!WriteAtPosition(PartFile(block, part), SlotOffset(block, part, n), link_bytes, 4)) {
        return false;
    }
    state.first_free = n;
    ++state.free_count;
    return true;
}

bool ReadHeader(IsamFileBlock& block, int part, std::uint8_t* update_mark) {
    IsamPartState& state = block.parts[part];
    // The open takes the block's shape from the headers (a part's size is 0 until then). A
    // header read again later (another station's change, a replay) that gives another shape is
    // a defect: the block's buffers and parts were made for the shape it has.
    const bool opening = state.size == 0;
    if (part == 0) {
        DataFileHeader header;
        if (!ReadAtPosition(block.data, 0, &header, sizeof header)) return false;
        const auto indexes = static_cast<std::uint8_t>(header.indexes & 0xFF);
        if (!opening && (header.record_length != state.size || indexes != block.indexes)) {
            return Fail(kErrFileDefect);
        }
        state.first_free = header.first_free;
        state.free_count = header.deleted;
        state.allocated = header.allocated;
        state.size = header.record_length;
        block.indexes = indexes;
        if (update_mark != nullptr) *update_mark = header.update_mark;
        return true;
    }
    IndexHeader header;
    if (!ReadAtPosition(block.index, state.slot_offset, &header, sizeof header)) return false;
    if (!opening && header.page_size != state.size) return Fail(kErrFileDefect);
    state.first_free = header.first_free;
    state.free_count = header.free_pages;
    state.allocated = header.allocated;
    state.size = header.page_size;
    state.root = header.root;
    state.duplicates = header.duplicates != 0;
    state.keys = header.keys;
    return true;
}

bool WriteHeader(IsamFileBlock& block, int part) {
    const IsamPartState& state = block.parts[part];
    if (part == 0) {
        DataFileHeader header{state.first_free, state.free_count, state.allocated, state.size,
                              block.indexes, 0};
        return WriteAtPosition(block.data, 0, &header, sizeof header);
    }
    IndexHeader header{state.first_free, state.free_count, state.allocated, state.size,
                       state.root, static_cast<std::uint8_t>(state.duplicates ? 1 : 0), 0,
                       state.keys};
    return WriteAtPosition(block.index, state.slot_offset, &header, sizeof header);
}

bool MarkUpdating(IsamFileBlock& block) {
    if (block.updating) return true;
    if (!block.save_mode) {
        const std::uint8_t mark = 1;
        if (!WriteAtPosition(block.data, kUpdateMarkOffset, &mark, 1)) return false;
        if (Engine().write_through && UnsharedOrSingleUser(block) && !FlushDataFile(block)) {
            return false;
        }
    }
    block.updating = true;
    return true;
}

bool WriteBackHeaders(IsamFileBlock& block) {
    if (block.indexes > 0 && !FlushFileBlockPages(block, false)) return false;
    for (int k = 1; k <= block.indexes; ++k) {
        IsamPartState& part = block.parts[k];
        if (!part.dirty) continue;
        if (!WriteHeader(block, k)) return false;
        part.dirty = false;
        part.changed = true;
    }
    return true;
}

bool FlushDataFile(IsamFileBlock& block) { return Flush(block, block.data); }
bool FlushIndexFile(IsamFileBlock& block) { return Flush(block, block.index); }

bool CreateFileBlock(std::string_view name, std::int32_t record_length, std::uint16_t indexes,
                     const IsamKeyDescr& keys) {
    std::uint16_t error = 0;
    if (record_length < kMinRecordLength) error = kErrRecordLength;
    if (indexes > kMaxIndexes) error = kErrInvalidKeyCount;
    if (error != 0) return Fail(error);
    IsamFileBlock block;
    NameFiles(block, name);
    for (const IsamDosFile* file : {&block.index, &block.dialog, &block.data}) {
        DosDelete(file->name);
    }
    ClearIsamError();
    block.indexes = static_cast<std::uint8_t>(indexes);
    block.parts.assign(indexes + 1, IsamPartState{});
    block.parts[0].size = record_length;
    if (CreateDataFile(block) && (indexes == 0 || CreateIndexFile(block, keys))) return true;
    Discard(block.data);
    if (indexes > 0) Discard(block.index);
    return false;
}

bool OpenFileBlock(IsamFileBlock*& result, std::string_view name, bool read_only,
                   bool all_read_only, bool save_mode, bool net) {
    read_only = read_only || all_read_only;
    OpenPlan plan;
    plan.net = net;
    plan.all_read_only = all_read_only;
    plan.shared = net && Engine().net_type != kSingleUser;
    plan.lock_during_open = plan.shared && !all_read_only;
    plan.dialog_needed = net ? !all_read_only : save_mode && !read_only;
    auto block = std::make_unique<IsamFileBlock>();
    NameFiles(*block, name);
    block->read_only = read_only;
    block->save_mode = save_mode && !read_only;
    OpenProgress done;
    if (!OpenSteps(*block, plan, done)) {
        UndoOpen(*block, done);
        if (plan.shared) ReplaceError(kErrAccess, kErrLockAtOpen);
        return false;
    }
    result = block.get();
    Engine().open.push_back(std::move(block));
    return true;
}

bool CloseFileBlock(IsamFileBlock& block) {
    if (!ReleaseLocksAtClose(block)) return false;
    bool written_out = true;
    if (UnsharedOrSingleUser(block) && !block.save_mode && !block.read_only) {
        if (!WriteBackHeaders(block)) return false;
        // Under buffered files the records go out first, with the update mark, then the index,
        // and only then the header that clears the mark. A write-out that fails (a full disk)
        // ends the file block with what did not reach the disk dropped and without that header,
        // so that no later close writes it: its files are left as they were before, or with the
        // mark set, never with keys and records that do not match under a clear mark.
        written_out = DosWriteOut(block.data) && (block.indexes == 0 || DosWriteOut(block.index));
        if (written_out && !WriteHeader(block, 0)) return false;
        block.parts[0].dirty = false;
    }
    bool closed = written_out;
    const auto close = written_out ? DosClose : DosCloseUnwritten;
    DropFileBlockPages(block);
    if (block.dialog.IsOpen()) closed = close(block.dialog) && closed;
    if (block.indexes > 0) closed = close(block.index) && closed;
    closed = close(block.data) && closed;
    auto& open = Engine().open;
    open.erase(std::remove_if(open.begin(), open.end(),
                              [&block](const auto& b) { return b.get() == &block; }),
               open.end());
    return closed || Fail(kErrNotClosed);
}

}  // namespace ormb::isam
