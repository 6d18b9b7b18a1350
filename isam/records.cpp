// The record routines: records live at n x L of the data file, deleted ones on a chain
// through their first four bytes.

#include "isam/engine.h"
#include "isam/save_mode.h"
#include "isam/status.h"

namespace ormb::isam {
namespace {

// A caller's buffer shorter than the record length would be overrun.
bool FitsRecord(const IsamFileBlock& block, std::size_t size) {
    return size >= static_cast<std::size_t>(block.RecordLength()) || Fail(kErrFileDefect);
}

// Record 0 (the header) and the records the header counts. A number past them comes from a
// damaged index or chain: a file defect, even where the file holds bytes there (an undone add
// leaves its record behind).
bool CanRead(const IsamFileBlock& block, std::int32_t record, std::size_t size) {
    if (!FitsRecord(block, size)) return false;
    if (record < 0) return Fail(kErrRead);
    return record <= block.parts[0].allocated || Fail(kErrFileDefect);
}

}  // namespace

void BTAddRec(IsamFileBlock* fb, std::int32_t& record, std::span<const std::byte> data) {
    CallFrame frame(fb, kFrameMustBeLocked);
    if (!frame.ok()) return;
    IsamFileBlock& block = frame.block();
    IsamPartState& part = block.parts[0];
    std::int32_t n = 0;
    if (!FitsRecord(block, data.size())) return;
    SaveStep step(block, 0, kErrSaveModeAddRec);
    if (!MarkUpdating(block) || !AllocSlot(block, 0, n)) {
        step.End(false);
        return;
    }
    if (!WriteAtPosition(block.data, SlotOffset(block, 0, n), data.data(), block.RecordLength())) {
        if (part.took_from_chain) {
            part.first_free = n;
            ++part.free_count;
        } else {
            --part.allocated;
        }
        step.End(false);
        return;
    }
    if (step.End(true)) record = n;
}

void BTGetRec(IsamFileBlock* fb, std::int32_t record, std::span<std::byte> data,
              bool no_read_lock) {
    CallFrame frame(fb, no_read_lock ? kFrameNone : kFrameReadLock);
    if (!frame.ok()) return;
    IsamFileBlock& block = frame.block();
    if (!CanRead(block, record, data.size())) return;
    ReadAtPosition(block.data, SlotOffset(block, 0, record), data.data(), block.RecordLength());
}

void BTGetRecLockTolerant(IsamFileBlock* fb, std::int32_t record, std::span<std::byte> data) {
    CallFrame frame(fb, kFrameNone);
    if (!frame.ok()) return;
    IsamFileBlock& block = frame.block();
    if (!CanRead(block, record, data.size())) return;
    const std::int64_t offset = SlotOffset(block, 0, record);
    if (ReadAtPosition(block.data, offset, data.data(), block.RecordLength())) return;
    if (IsamError != kErrAccess) return;
    // Another station's lock covers the record's first four bytes: read the rest.
    ClearIsamError();
    if (ReadAtPosition(block.data, offset + 4, data.data() + 4, block.RecordLength() - 4)) {
        Fail(kErrRecordLocked);
    }
}

void BTPutRec(IsamFileBlock* fb, std::int32_t record, std::span<const std::byte> data,
              bool no_lock_check) {
    CallFrame frame(fb, no_lock_check ? kFrameNone : kFrameMustBeLocked);
    if (!frame.ok()) return;
    IsamFileBlock& block = frame.block();
    // Record 0 is the header; a number beyond the allocated ones would write outside the
    // records the header accounts for.
    if (!IsAllocatedRecord(block, record)) {
        Fail(kErrPutRecordZero);
        return;
    }
    if (!FitsRecord(block, data.size())) return;
    if (WriteAtPosition(block.data, SlotOffset(block, 0, record), data.data(),
                        block.RecordLength()) &&
        block.save_mode && UnsharedOrSingleUser(block)) {
        FlushDataFile(block);
    }
}

void BTDeleteRec(IsamFileBlock* fb, std::int32_t record) {
    CallFrame frame(fb, kFrameMustBeLocked);
    if (!frame.ok()) return;
    IsamFileBlock& block = frame.block();
    // Outside the allocated records, or the chain's head (deleted just before), the link would
    // damage the chain.
    if (!IsAllocatedRecord(block, record) || record == block.parts[0].first_free) {
        Fail(kErrDeleteRecordZero);
        return;
    }
    SaveStep step(block, 0, kErrSaveModeDeleteRec);
    step.End(MarkUpdating(block) && step.FreeRecord(record));
}

}  // namespace ormb::isam
