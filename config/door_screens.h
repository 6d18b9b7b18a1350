// Doors and menu hooks: DOOR.DAT's state bytes, definition screen 15, and the two editors of
// door access, over all profiles for one door and over all doors for one profile.
#pragma once

#include <cstdint>

#include "config/records/bit_set.h"
#include "config/records/door_state.h"

namespace ormb::config {

// Entry n of DOOR.DAT, hooks included. Failures are fatal.
DoorStateByte ReadDoorState(std::uint32_t entry);
void WriteDoorState(std::uint32_t entry, DoorStateByte state);
// From `old_entries` to `new_entries` (hooks included): cut, or zero entries added. Fatal on
// failure, the file then as it was.
void AdjustDoorFile(std::uint16_t old_entries, std::uint16_t new_entries);

// Screen 1's door and idle-program counts resize DOOR.DAT and IDLEPGM.DAT when they change.
void FollowDoorAndIdleProgramCounts();

// Screen 15; answers 4, 42 or 43.
int DoorDefinitionScreen();
// The box of one entry; leaving it with ESC writes the entry unless read-only.
void EditDoorState(std::uint32_t entry);
// Which profiles may use door k: bit k of every profile's door set.
void DoorProfileAccessEditor(std::uint32_t door);
// Doors 1 to `doors` of one profile's door set.
void DoorAccessEditor(AccessSet& doors_allowed, std::uint32_t doors);

}  // namespace ormb::config
