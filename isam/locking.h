// Multi-user locking: the network back-end chosen by InitIsam, the lock descriptor of a file
// block opened with Net, the lock regions of its dialog file and the station table through
// which each station learns what the others changed.
//
// Regions of the dialog file: the write-lock byte at 0; the table region from 3 over every
// station's bitmap; station s's bitmap at 3 + s x e, its read lock. A writer holds the byte
// and the table region, so while it writes no station holds a read lock or opens the block.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "isam/formats.h"
#include "isam/isam.h"
#include "platform/dos/dos.h"

namespace ormb::isam {

struct IsamFileBlock;

// The highest station number of either multi-user back-end.
constexpr std::uint16_t kMaxStation = 250;
// The largest bitmap and station table: 10 indexes, stations 0 to 250.
constexpr std::int32_t kMaxBitmapSize = BitmapSize(kMaxIndexes);
constexpr std::int32_t kMaxTableLength = kMaxBitmapSize * (kMaxStation + 1);

struct IsamLockDescr {
    bool write_locked = false;
    bool read_locked = false;
    bool temporary_lock = false;
    bool all_read_only = false;
    bool refresh_all = false;
    bool table_reset = false;
    bool own_bitmap_applied = false;  // under the write lock: cleared with the table at unlock
    // The table's bytes from offset 1 (the tag, then the bitmaps) as this station last read or
    // wrote them. With table_held they are the file's, as they stay while this station holds the
    // write lock: no other station writes the table then.
    bool table_held = false;
    std::array<std::uint8_t, 2 + kMaxTableLength> table{};
    std::int32_t table_length = 0;
    std::uint16_t bitmap_size = 0;
    std::vector<std::int32_t> record_locks;  // nothing in this system adds to it
};

// Starts the back-end of the network type: sets the engine's station and highest station.
bool StartNetwork(std::uint8_t net_type);
bool StopNetwork();
bool NetworkLockRegion(std::int32_t offset, std::int32_t length, dos::Handle handle);
// The same, waiting up to `wait_ms` while another station holds the region: the lock comes as
// soon as that station lets go.
bool NetworkLockRegionWithin(std::int32_t offset, std::int32_t length, dos::Handle handle,
                             std::uint32_t wait_ms);
// Waits up to `wait_ms` while another station holds the region, locking nothing.
bool NetworkWaitRegionUnlocked(std::int32_t offset, std::int32_t length, dos::Handle handle,
                               std::uint32_t wait_ms);
bool NetworkUnlockRegion(std::int32_t offset, std::int32_t length, dos::Handle handle);
// Unlocks the regions as NetworkUnlockRegion does each, in one step where the platform can.
bool NetworkUnlockRegions(dos::Handle handle, std::span<const dos::ByteRange> regions);

// How long each lock step waits for the region: the delays of its attempts. The write-lock
// byte: 3 attempts with a delay between each two; the table: 41, each failed one followed by a
// delay; a station's region: 2 with one delay between. Instead of sleeping out each delay the
// step waits for the region itself, so it has the lock the moment its holder lets go.
constexpr std::uint32_t kLockDelayMs = 50;
constexpr std::uint32_t kByteWaitMs = 2 * kLockDelayMs;
constexpr std::uint32_t kTableWaitMs = 41 * kLockDelayMs;
constexpr std::uint32_t kStationWaitMs = 1 * kLockDelayMs;

// A change set: bit i for part i (0 the data file, k index k), bit K + 1 that anything changed.
using ChangeSet = std::uint32_t;
ChangeSet FullChangeSet(const IsamFileBlock& block);

// Locks the table region with its attempts and lets it go at once: no other station is active.
bool ProveNoStationActive(IsamFileBlock& block);
// Writes the station table: every other station's bitmap gains the set, this one's is cleared.
bool WriteStationTable(IsamFileBlock& block, ChangeSet set);
// The entry check's temporary read lock and its release by the exit check.
bool TakeTemporaryReadLock(IsamFileBlock& block);
bool ReleaseTemporaryReadLock(IsamFileBlock& block);
// Releases the write or read lock held at close (10322 when that fails).
bool ReleaseLocksAtClose(IsamFileBlock& block);

}  // namespace ormb::isam
