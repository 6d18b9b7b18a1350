// A small overlay for tests and demonstrations: each entry says on standard output that it ran,
// and the main procedure leaves an exit handler that says so when the program ends.
#include <cstdio>

#include "door/overlay.h"
#include "platform/runtime/exit_chain.h"

namespace {

void Say(const char* what) {
    std::printf("VARNOK.OVR: %s\n", what);
    std::fflush(stdout);
}

}  // namespace

extern "C" int varnok_ovr_abi() { return ormb::door::kOverlayAbi; }

extern "C" void varnok_ovr_start() { Say("module started"); }

extern "C" void varnok_ovr_main() {
    Say("main procedure");
    ormb::rt::AddExitHandler([] { Say("exit handler"); });
}
