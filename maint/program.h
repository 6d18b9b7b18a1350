// VRMAINT: the module starts, the data start-up, the screen frame and the main menu.
#pragma once

#include "kit/command.h"

namespace ormb::maint {

// The program's main block; ends through Halt (0, or 1 after a fatal error).
void RunMaintenance();
void DrawBanner();
void DrawMainScreen();
// The program's keys, the idle key wait and the hot keys for a command processor.
void HookCommandKeys(kit::CommandProcessor& commands);

}  // namespace ormb::maint
