// An overlay that needs a service VARNOK does not have, as one dropped by the linker would be.
#include "door/overlay_interface.h"

namespace ormb::door {
void ServiceTheDoorLacks();
}  // namespace ormb::door

extern "C" int varnok_ovr_abi() { return ormb::door::kOverlayAbi; }
extern "C" void varnok_ovr_start() {}
extern "C" void varnok_ovr_main() { ormb::door::ServiceTheDoorLacks(); }
