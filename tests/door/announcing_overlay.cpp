// An overlay for the start-up tests: each entry says on standard output that it ran (the main
// procedure also what kind of swap file the door makes), and the main procedure leaves an exit
// handler that says so when the program ends.
#include <cstdio>

#include "door/overlay_interface.h"
#include "door/swap_exec.h"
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
    Say(ormb::door::HiddenSwapFile ? "main procedure, hidden swap file" : "main procedure, normal swap file");
    ormb::rt::AddExitHandler([] { Say("exit handler"); });
}
