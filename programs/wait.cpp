/*
 * Makes two set-up calls, then hands WaitMain to RunProgram for the exit code.
 */
#include "platform/runtime/exit_chain.h"
#include "utils/wait_utils.h"

int main(int argc, char** argv) {
    ormb::utils::StopBatchFileAfterCtrlC();
    ormb::utils::PauseOnTheTerminal();
    return ormb::rt::RunProgram(argc, argv, ormb::utils::WaitMain);
}
