/*
 * Starts and stops the engine and offers the public routines that work on whole file blocks.
 * InitIsamUnit must run before InitIsam, since it clears the initialised flag that the later calls
 * test. InitIsam brings up the network, then the page buffer; ExitIsam closes the open blocks
 * before it lets go of either. The BT routines build a CallFrame, whose entry check decides
 * whether the worker runs, and leave the outcome in IsamError.
 */
#include "isam/engine.h"

#include "isam/page_buffer.h"
#include "isam/status.h"
#include "platform/runtime/exit_chain.h"

namespace ormb::isam {

bool IsamOK = true;
std::uint16_t IsamError = 0;
std::uint16_t IsamStation = 0;

namespace {

// Closes every open file block in order; the first error stays.
bool CloseAll() {
    std::uint16_t first_error = 0;
    // Close walks the list, so work on a copy of the pointers.
    std::vector<IsamFileBlock*> blocks;
    for (auto& b : Engine().open) blocks.push_back(b.get());
    for (IsamFileBlock* block : blocks) {
        // Cleared for each block, so that the error read after a failed close is that block's own.
        // If the first of three closes fails with 10322 and the third with 10075, all three are
        // tried and 10322 is reported.
        ClearIsamError();
        if (!CloseFileBlock(*block) && first_error == 0) first_error = IsamError;
    }
    ClearIsamError();
    return first_error == 0 || Fail(first_error);
}

}  // namespace

bool UnsharedOrSingleUser(const IsamFileBlock& block) {
    // Both tests are needed: a block opened with `net` gets a lock descriptor even when the engine
    // runs single-user.
    return block.lock == nullptr || Engine().single_user;
}

void InitIsamUnit() {
    InstallCriticalErrorHandler();
    IsamStation = 0;
    Engine().initialised = false;
    rt::AddExitHandler([] {
        if (Engine().initialised) CloseAll();
        RestoreCriticalErrorHandler();
    });
}

std::int32_t InitIsam(std::uint8_t net_type, std::int32_t page_buffer_size, std::uint16_t) {
    StartCall();
    EngineState& engine = Engine();
    if (engine.initialised) {
        Fail(kErrAlreadyInitialised);
        return 0;
    }
    engine.open.clear();
    engine.write_through = false;
    if (!StartNetwork(net_type)) return 0;
    engine.net_type = net_type;
    engine.single_user = net_type == kSingleUser;
    std::int32_t slots = InitPageBuffer(page_buffer_size);
    if (slots == 0) {
        // Saved first, so that the caller gets the page buffer's error whatever StopNetwork leaves
        // in IsamError.
        std::uint16_t error = IsamError;
        StopNetwork();
        Fail(error);
        return 0;
    }
    engine.initialised = true;
    return slots;
}

void ExitIsam() {
    StartCall();
    if (!Engine().initialised) {
        Fail(kErrNotInitialised);
        return;
    }
    // A failed close leaves the engine initialised with its page buffer and network, so ExitIsam
    // can be called again.
    if (!CloseAll()) return;
    Engine().initialised = false;
    FreePageBuffer();
    if (!StopNetwork()) Fail(kErrNetExit);
}

void SetIsamWriteThrough(std::uint16_t option) {
    CallFrame frame;
    if (frame.ok()) Engine().write_through = option != 0;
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
    // A completed close destroys the block, so frame.block() must not be used after this.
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
    // A false answer also leaves the entry check's error in IsamError.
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
    // Indexes count from 1, as parts[0] describes the data file; the key-number check refuses 0
    // and numbers above the block's count.
    CallFrame frame(block, kFrameKeyNumber, index);
    return frame.ok() && frame.block().parts[index].duplicates;
}

std::uint8_t BTKeyLength(IsamFileBlock* block, std::uint16_t index) {
    CallFrame frame(block, kFrameKeyNumber, index);
    return frame.ok() ? frame.block().parts[index].key_length : 0;
}

void BTReadDataFile(IsamFileBlock* block, std::int64_t offset, std::span<std::byte> data) {
    CallFrame frame(block, kFrameNone);
    // The offset counts bytes from the start of the file, header included: with 100-byte records,
    // record 3 starts at 300.
    if (frame.ok()) ReadAtPosition(frame.block().data, offset, data.data(), data.size());
}

}  // namespace ormb::isam
