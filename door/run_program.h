// Running packers, unpackers and the command interpreter while a caller is on line: the
// databases are closed and reopened around the child, the caller's port is set aside with its
// lines kept up, and the door's work directory can be emptied.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "serial/com_port.h"

namespace ormb::door {

// Set by the main procedure: the caller's port (unused in local mode), the page-buffer size the
// engine first started with, and the status line's redraw.
extern serial::ComPort* CallerPort;
extern std::int32_t EnginePageBufferSize;
extern std::function<void()> RedrawStatusLine;
// The door's own work directory (relative names count from the home directory) and whether
// something was left in it.
extern std::string DoorWorkDirectory;
extern bool WorkDirectoryDirty;

// Runs the command line through the command interpreter (an empty one: the interpreter for the
// sysop). 0, a DOS error code (1 also when swapping out failed), or -5 without swap space.
int RunProgram(std::string_view command);
// RunProgram, ending the program with a fatal error when it failed, or when the child's
// errorlevel is above 0 and `check_errorlevel` asks.
void ExecuteChecked(std::string_view name, std::string_view command, bool check_errorlevel);
// Erases every normal file matching the mask.
void EraseMatching(std::string_view mask);
// Empties DoorWorkDirectory; fatal when it is the home or the node directory.
void CleanWorkDirectory();

}  // namespace ormb::door
