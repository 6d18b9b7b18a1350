#include "isam/engine.h"

#include "isam/page_buffer.h"
#include "isam/status.h"
#include "platform/runtime/exit_chain.h"

namespace ormb::isam {

bool IsamOK = true;
std::uint16_t IsamError = 0;
std::uint16_t IsamStation = 0;

namespace {

EngineState g_engine;

// Closes every open file block in order; the first error stays.
bool CloseAll() {
    std::uint16_t first_error = 0;
    // Close walks the list, so work on a copy of the pointers.
    std::vector<IsamFileBlock*> blocks;
    for (auto& b : g_engine.open) blocks.push_back(b.get());
    for (IsamFileBlock* block : blocks) {
        ClearIsamError();
        if (!CloseFileBlock(*block) && first_error == 0) first_error = IsamError;
    }
    ClearIsamError();
    return first_error == 0 || Fail(first_error);
}

void StartCall() {
    ClearIsamError();
    ClearCriticalErrorFlags();
}

}  // namespace

EngineState& Engine() { return g_engine; }

bool IsOpenFileBlock(const IsamFileBlock* block) {
    // Runs of calls work on one block: where the last block was found is looked at first.
    static std::size_t last = 0;
    const auto& open = g_engine.open;
    if (last < open.size() && open[last].get() == block) return true;
    for (std::size_t i = 0; i < open.size(); ++i) {
        if (open[i].get() == block) {
            last = i;
            return true;
        }
    }
    return false;
}

bool UnsharedOrSingleUser(const IsamFileBlock& block) {
    return block.lock == nullptr || g_engine.single_user;
}

CallFrame::CallFrame() {
    StartCall();
    if (!g_engine.initialised) Fail(kErrNotInitialised);
}

CallFrame::CallFrame(const IsamFileBlock* block, std::uint16_t flags, std::uint16_t key) {
    StartCall();
    if (!g_engine.initialised) {
        Fail(kErrNotInitialised);
        return;
    }
    if (!IsOpenFileBlock(block)) {
        Fail(kErrInvalidFileBlock);
        return;
    }
    block_ = const_cast<IsamFileBlock*>(block);
    if ((flags & kFrameMustBeLocked) && block_->lock && !block_->lock->write_locked) {
        Fail(kErrMustBeLocked);
        return;
    }
    if ((flags & kFrameKeyNumber) && (key == 0 || key > block_->indexes)) {
        Fail(kErrInvalidKeyNumber);
        return;
    }
    if (block_->lock) {
        block_->lock->temporary_lock = false;
        if (flags & kFrameReadLock) TakeTemporaryReadLock(*block_);
    }
}

CallFrame::~CallFrame() {
    if (!g_engine.initialised || IsamError == kErrInvalidFileBlock || block_ == nullptr) return;
    if (IsamError == kErrAccess && (block_->read_only || block_->lock)) IsamError = kErrLockPrevents;
    if (block_->lock) ReleaseTemporaryReadLock(*block_);
}

void InitIsamUnit() {
    InstallCriticalErrorHandler();
    IsamStation = 0;
    g_engine.initialised = false;
    rt::AddExitHandler([] {
        if (g_engine.initialised) CloseAll();
        RestoreCriticalErrorHandler();
    });
}

std::int32_t InitIsam(std::uint8_t net_type, std::int32_t page_buffer_size, std::uint16_t) {
    StartCall();
    if (g_engine.initialised) {
        Fail(kErrAlreadyInitialised);
        return 0;
    }
    g_engine.open.clear();
    g_engine.write_through = false;
    if (!StartNetwork(net_type)) return 0;
    g_engine.net_type = net_type;
    g_engine.single_user = net_type == kSingleUser;
    std::int32_t slots = InitPageBuffer(page_buffer_size);
    if (slots == 0) {
        std::uint16_t error = IsamError;
        StopNetwork();
        Fail(error);
        return 0;
    }
    g_engine.initialised = true;
    return slots;
}

void ExitIsam() {
    StartCall();
    if (!g_engine.initialised) {
        Fail(kErrNotInitialised);
        return;
    }
    if (!CloseAll()) return;
    g_engine.initialised = false;
    FreePageBuffer();
    if (!StopNetwork()) Fail(kErrNetExit);
}

void ClearIsamError() {
    IsamOK = true;
    IsamError = 0;
}

void SetIsamWriteThrough(std::uint16_t option) {
    CallFrame frame;
    if (frame.ok()) g_engine.write_through = option != 0;
}

void BTCreateFileBlock(std::string_view name, std::int32_t record_length, std::uint16_t indexes,
                       const IsamKeyDescr& keys) {
    CallFrame frame;
    if (frame.ok()) CreateFileBlock(name, record_length, indexes, keys);
}

void BTOpenFileBlock(IsamFileBlock*& block, std::string_view name, bool read_only,
                     bool all_read_only, bool save_mode, bool net) {
    CallFrame frame;
    if (frame.ok()) OpenFileBlock(block, name, read_only, all_read_only, save_mode, net);
}

void BTCloseFileBlock(IsamFileBlock*& block) {
    CallFrame frame(block, kFrameNone);
    if (!frame.ok()) return;
    CloseFileBlock(frame.block());
    // The exit check of a close runs as for no file block, even when the block stays open: a
    // failed write-back is reported as it is, not as a lock in the way.
    frame.Detach();
    // A close that failed late still ended the file block.
    if (!IsOpenFileBlock(block)) block = nullptr;
}

void BTCloseAllFileBlocks() {
    CallFrame frame;
    if (frame.ok()) CloseAll();
}

bool BTFileBlockIsOpen(const IsamFileBlock* block) {
    CallFrame frame(block, kFrameNone);
    return frame.ok();
}

bool BTFileBlockIsShared(const IsamFileBlock* block) {
    CallFrame frame(block, kFrameNone);
    return frame.ok() && frame.block().lock != nullptr;
}

std::int32_t BTRecordLength(IsamFileBlock* block) {
    CallFrame frame(block, kFrameNone);
    return frame.ok() ? frame.block().RecordLength() : 0;
}

std::string BTDataFileName(IsamFileBlock* block) {
    CallFrame frame(block, kFrameNone);
    return frame.ok() ? frame.block().data.name : std::string();
}

bool BTIndexAllowsDuplicates(IsamFileBlock* block, std::uint16_t index) {
    CallFrame frame(block, kFrameKeyNumber, index);
    return frame.ok() && frame.block().parts[index].duplicates;
}

std::uint8_t BTKeyLength(IsamFileBlock* block, std::uint16_t index) {
    CallFrame frame(block, kFrameKeyNumber, index);
    return frame.ok() ? frame.block().parts[index].key_length : 0;
}

void BTReadDataFile(IsamFileBlock* block, std::int64_t offset, std::span<std::byte> data) {
    CallFrame frame(block, kFrameNone);
    if (frame.ok()) ReadAtPosition(frame.block().data, offset, data.data(), data.size());
}

}  // namespace ormb::isam
