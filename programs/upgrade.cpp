// UPGRADE: converts an installation of an older release to release 3.
#include "platform/runtime/exit_chain.h"
#include "upgrade/upgrade_program.h"

int main(int argc, char** argv) {
    return ormb::rt::RunProgram(argc, argv, ormb::upgrade::RunUpgradeProgram);
}
