// Multi-user locking: the network back-end chosen by InitIsam and the lock descriptor of a
// file block opened with Net. The single-user back-end is the one built so far; the others
// refuse to start.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/dos/dos.h"

namespace ormb::isam {

struct IsamLockDescr {
    bool write_locked = false;
    bool read_locked = false;
    bool temporary_lock = false;
    bool all_read_only = false;
    bool refresh_all = false;
    bool table_reset = false;
    std::int32_t table_length = 0;
    std::uint16_t bitmap_size = 0;
    std::vector<std::int32_t> record_locks;  // nothing in this system adds to it
};

// Starts the back-end of the network type: sets the engine's station and highest station.
bool StartNetwork(std::uint8_t net_type);
bool StopNetwork();
bool NetworkLockRegion(std::int32_t offset, std::int32_t length, dos::Handle handle);
bool NetworkUnlockRegion(std::int32_t offset, std::int32_t length, dos::Handle handle);

}  // namespace ormb::isam
