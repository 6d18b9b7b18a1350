// The door programs' end for every unrecoverable situation, the error log, and the I/O error
// bookkeeping that follows every file operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ormb::doorlib {

// The error log's name, in the start directory; a program may change it before any fatal error.
extern std::string ErrorLogName;
// The code kept by the last IoErr; 0 = no error.
extern std::uint16_t IoErrCode;
// The error of the last directory search or other DOS call; IoErr consumes it.
extern std::uint16_t DosCallError;

// Fetches the run-time I/O result (which resets it); a pending DosCallError replaces it and is
// cleared. Keeps the code in IoErrCode and answers whether it is not 0.
bool IoErr();
// Calls IoErr until it answers false.
void WaitIoOk();
std::string IoErrorText(std::uint16_t code);
std::string LastIoErrorText();

// Shows the message in a " PROGRAM HALTED " box, appends it to the error log and halts with
// exit code 1.
[[noreturn]] void FatalError(std::string_view message);
// FatalError(LastIoErrorText + ": Error " + operation), as in "opening MAKEORMB.DAT".
[[noreturn]] void IoFatal(std::string_view operation);

}  // namespace ormb::doorlib
