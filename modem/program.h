// QXMODEM: the main routine, from start-up through the menu to the end.
#pragma once

namespace ormb::modem {

// The program's main routine, run under rt::RunProgram.
void RunModemProgram();

}  // namespace ormb::modem
