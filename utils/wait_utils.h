// HOLDTIL and WAIT: batch-file pauses until a clock time or for a number of seconds, with a
// count on the screen, an early end on Enter or Ctrl-C, and after Ctrl-C the Ctrl-C keys left
// in the keyboard buffer so that the command interpreter offers to stop the batch file.
#pragma once

#include <cstdint>
#include <string_view>

namespace ormb::utils {

// Polls the BIOS tick count until more than ms div 55 ticks (at most 65,536) have passed,
// across midnight, giving up the time slice between polls. 1000 ms last 19 ticks.
void WaitMilliseconds(std::int32_t ms);

// The run-time's longint conversion: leading blanks, an optional sign, then decimal digits or
// "$" and hex digits, nothing after. False (and `value` untouched) when it does not convert.
bool ValLongint(std::string_view text, std::int32_t& value);

// The programs' main routines; both end with exit code 0.
void HoldtilMain();  // HOLDTIL hh:mm
void WaitMain();     // WAIT [seconds]

// For the programs' own processes, called first: once a routine has left Ctrl-C keys for the
// command interpreter, its process group gets SIGINT at the very exit, after the terminal is given
// back, as from a Ctrl-C typed into the terminal: the program ends by it, and the shell script
// that ran it stops. A process that started with SIGINT ignored just ends.
void StopBatchFileAfterCtrlC();

// For the programs' own processes, called first: with its keys from a terminal, in the
// foreground, and its output going elsewhere (a file, a pipe), a pause shows on that terminal all
// the same, as a batch file's pause cannot be redirected away from the screen, and Enter ends it.
void PauseOnTheTerminal();

}  // namespace ormb::utils
