// Terminal mode: a plain terminal on the open port with keys to hang up (F2), run a DOS shell
// (F3), answer (F4) and reset (F5) the modem. The interrupt event trace records the whole
// session and is written to QXMODEM.LOG when Esc or F10 leaves.
#pragma once

#include <cstdint>

namespace ormb::modem {

void TerminalMode();
// Queues the character once the output ring has room and shows it.
void SendCharEcho(std::uint8_t character);
// Runs the command interpreter with the port's interrupts off; DTR and RTS come back up after.
void DosShell();

}  // namespace ormb::modem
