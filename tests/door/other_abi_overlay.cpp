// An overlay built for another version of the door's interface: complete, but not to be used.
#include <cstdio>

#include "door/overlay_interface.h"

extern "C" int varnok_ovr_abi() { return ormb::door::kOverlayAbi + 1; }
extern "C" void varnok_ovr_start() { std::puts("other version started"); }
extern "C" void varnok_ovr_main() { std::puts("other version main"); }
