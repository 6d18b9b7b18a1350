// The loader of the overlaid part of the door: VARNOK.OVR, a shared object beside the program's
// image that holds the door's main procedure and the start of one of its modules
// (door/overlay_interface.h is what it is built against).
#pragma once

namespace ormb::door {

// Loads VARNOK.OVR from the directory of the program's own image, once the whole file passed
// its check (door/overlay_check.h). A missing or unusable file leaves the overlay uninstalled;
// the first call into it then ends the program with run-time error 208.
void InitOverlayUnit();

// Calls into the overlay: run-time error 208 when it is not installed.
void RequireOverlay();
void StartOverlaidModule();
void RunOverlaidMain();

}  // namespace ormb::door
