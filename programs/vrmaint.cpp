/*
 * Hands RunMaintenance to RunProgram, whose result becomes the exit code.
 */
#include "maint/program.h"
#include "platform/runtime/exit_chain.h"

int main(int argc, char** argv) {
    return ormb::rt::RunProgram(argc, argv, ormb::maint::RunMaintenance);
}
