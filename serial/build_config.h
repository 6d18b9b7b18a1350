// The driver is built twice from the same sources: the full build (the modem program's, with the
// XON/XOFF methods) and the door build (the door's and the maintenance program's, without them).
// The door build's targets define ORMB_SERIAL_DOOR.
#pragma once

#ifndef ORMB_SERIAL_DOOR
#define ORMB_SERIAL_DOOR 0
#endif

namespace ormb::serial {

inline constexpr bool kDoorBuild = ORMB_SERIAL_DOOR != 0;

}  // namespace ormb::serial
