// MAKEORMB: the full-screen editor of an installation's configuration, started in the
// installation's home directory.
#pragma once

#include <string>

namespace ormb::config {

// The program's main routine (run it under rt::RunProgram): command line, help file, load,
// main menu, save. Exit code 0, or 1 after a fatal error.
void RunConfigurationProgram();

// MAKEORMB.DAT, CONFDESC.DAT, FILEAREA.DAT, the security profiles, DOOR.DAT and IDLEPGM.DAT,
// in that order; missing files of a new installation are created.
void LoadConfiguration();

// Until the exit dialog lets the program end.
void MainMenu();
// The text of main menu entry 1-10.
std::string MainMenuEntryText(int entry);

// Closes the files, copies DOOR.DAT to the node directory when it lives elsewhere, rebuilds
// the profile files and writes MAKEORMB.DAT. Each failure is shown and the rest goes on.
void SaveConfiguration();

}  // namespace ormb::config
