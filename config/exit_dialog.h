// Leaving the configuration program: the exit question, the check of every configured
// directory, and the rebuild of the active-conference map from CONFDESC.DAT.
#pragma once

#include <string_view>

namespace ormb::config {

// True when the program is to end.
bool ConfirmExit();

// Offers to create every configured directory that is missing: the four of the master
// configuration, the six of each named conference and the four of each named file area.
// Rebuilds the active-conference map on the way.
bool VerifyPaths();

void RebuildActiveConferences();

}  // namespace ormb::config
