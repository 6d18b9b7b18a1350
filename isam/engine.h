// The engine's state and the frame around every public routine: the entry check before the
// worker and the exit check after it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "isam/file_block.h"
#include "isam/status.h"

namespace ormb::isam {

struct EngineState {
    bool initialised = false;
    std::uint8_t net_type = kSingleUser;
    bool single_user = true;
    bool write_through = false;
    std::uint8_t default_key_flag = 1;
    std::uint16_t station = 0;          // taken at InitIsam, used until the next
    std::uint16_t highest_station = 0;
    std::vector<std::unique_ptr<IsamFileBlock>> open;  // in order of opening
};

namespace detail {
inline EngineState g_engine;
}
inline EngineState& Engine() { return detail::g_engine; }

// Whether the pointer is one of the open file blocks (it is not dereferenced).
inline bool IsOpenFileBlock(const IsamFileBlock* block) {
    // Runs of calls work on one block: where the last block was found is looked at first.
    static std::size_t last = 0;
    const auto& open = Engine().open;
    if (last < open.size() && open[last].get() == block) return true;
    for (std::size_t i = 0; i < open.size(); ++i) {
        if (open[i].get() == block) {
            last = i;
            return true;
        }
    }
    return false;
}
// Changes are committed at once for these file blocks.
bool UnsharedOrSingleUser(const IsamFileBlock& block);

// Entry-check flags.
enum FrameFlags : std::uint16_t {
    kFrameNone = 0,
    kFrameMustBeLocked = 0x100,
    kFrameReadLock = 0x200,
    kFrameKeyNumber = 0x400,
};

// Every routine starts with a clear result.
inline void StartCall() {
    ClearIsamError();
    ClearCriticalErrorFlags();
}

// Runs the entry check on construction and the exit check on destruction. The worker runs
// only when ok(). Inline: every routine runs it, with flags known where it is called.
class CallFrame {
public:
    // A routine without a file block.
    CallFrame();
    // A routine on a file block; with kFrameKeyNumber `key` is checked against its indexes.
    CallFrame(const IsamFileBlock* block, std::uint16_t flags, std::uint16_t key = 0);
    ~CallFrame();
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

    bool ok() const { return IsamOK; }
    IsamFileBlock& block() const { return *block_; }
    // The exit check runs as for no file block from here on.
    void Detach() { block_ = nullptr; }

private:
    IsamFileBlock* block_ = nullptr;
};

inline CallFrame::CallFrame() {
    StartCall();
    if (!Engine().initialised) Fail(kErrNotInitialised);
}

inline CallFrame::CallFrame(const IsamFileBlock* block, std::uint16_t flags, std::uint16_t key) {
    StartCall();
    if (!Engine().initialised) {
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

inline CallFrame::~CallFrame() {
    if (!Engine().initialised || IsamError == kErrInvalidFileBlock || block_ == nullptr) return;
    if (IsamError == kErrAccess && (block_->read_only || block_->lock)) IsamError = kErrLockPrevents;
    if (block_->lock) ReleaseTemporaryReadLock(*block_);
}

}  // namespace ormb::isam
