// The engine's state and the frame around every public routine: the entry check before the
// worker and the exit check after it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "isam/file_block.h"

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

EngineState& Engine();

// Whether the pointer is one of the open file blocks (it is not dereferenced).
bool IsOpenFileBlock(const IsamFileBlock* block);
// Changes are committed at once for these file blocks.
bool UnsharedOrSingleUser(const IsamFileBlock& block);

// Entry-check flags.
enum FrameFlags : std::uint16_t {
    kFrameNone = 0,
    kFrameMustBeLocked = 0x100,
    kFrameReadLock = 0x200,
    kFrameKeyNumber = 0x400,
};

// Runs the entry check on construction and the exit check on destruction. The worker runs
// only when ok().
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

}  // namespace ormb::isam
