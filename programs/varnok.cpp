/*
 * Hands RunDoor to RunProgram, whose result becomes the exit code.
 */
#include "door/door_startup.h"
#include "platform/runtime/exit_chain.h"

int main(int argc, char** argv) { return ormb::rt::RunProgram(argc, argv, ormb::door::RunDoor); }
