// The overlaid part of the door: VARNOK.OVR, a shared object beside the program that holds the
// door's main procedure and the start of one of its modules. It exports, as C functions,
// `int varnok_ovr_abi()` answering kOverlayAbi, `void varnok_ovr_start()` (its module start)
// and `void varnok_ovr_main()` (the main procedure).
#pragma once

namespace ormb::door {

// The version of the interface between the door and its overlay.
inline constexpr int kOverlayAbi = 1;

// Loads VARNOK.OVR from the program's own directory. A missing or unusable file leaves the
// overlay uninstalled; the first call into it then ends the program with run-time error 208.
void InitOverlayUnit();

// Calls into the overlay: run-time error 208 when it is not installed.
void RequireOverlay();
void StartOverlaidModule();
void RunOverlaidMain();

}  // namespace ormb::door
