#include <iostream>

#include "platform/runtime/exit_chain.h"
#include "utils/gabscan.h"

int main(int argc, char** argv) {
    return ormb::rt::RunProgram(argc, argv, [] { ormb::utils::GabscanMain(std::cout); });
}
