// VARNOK's main block: the module starts in their order, the larger file-handle table, the
// overlay, and the hand-over to the overlaid main procedure.
#pragma once

namespace ormb::door {

// The number of files the door may hold open at once.
inline constexpr unsigned kExtendedHandles = 127;

// Lets the process hold at least kExtendedHandles open files (as far as its hard limit allows);
// a larger allowance is kept. Files already open stay as they are.
void ExtendHandles();

// Starts the modules, calls the overlaid main procedure once and halts with exit code 0. A
// hang-up of the console does not end the door (see rt::OutliveHangUp).
[[noreturn]] void RunDoor();

}  // namespace ormb::door
