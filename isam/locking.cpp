#include "isam/locking.h"

#include <algorithm>

#include "isam/engine.h"
#include "isam/status.h"

namespace ormb::isam {

bool StartNetwork(std::uint8_t net_type) {
    if (net_type != kSingleUser) return Fail(kErrNetInit);
    IsamStation = 0;
    Engine().station = 0;
    Engine().highest_station = 0;
    return true;
}

bool StopNetwork() { return true; }

bool NetworkLockRegion(std::int32_t, std::int32_t, dos::Handle) { return true; }
bool NetworkUnlockRegion(std::int32_t, std::int32_t, dos::Handle) { return true; }

// Without a lock descriptor the lock routines have nothing to do.
void BTLockFileBlock(IsamFileBlock* block) { CallFrame frame(block, kFrameNone); }
void BTReadLockFileBlock(IsamFileBlock* block) { CallFrame frame(block, kFrameNone); }
void BTUnlockFileBlock(IsamFileBlock* block) { CallFrame frame(block, kFrameNone); }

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
