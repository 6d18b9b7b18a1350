/*
 * Runs GabscanMain under RunProgram, with standard output as its destination.
 */
#include "utils/gabscan.h"

#include <iostream>

#include "platform/runtime/exit_chain.h"

int main(int argc, char** argv) {
    return ormb::rt::RunProgram(argc, argv, [] { ormb::utils::GabscanMain(std::cout); });
}
