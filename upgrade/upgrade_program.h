// The upgrade's one pass: title, attention, the old release, the options, the conversions in their
// order, NODEINFO.DAT and the completion window.
#pragma once

#include <cstdint>
#include <optional>

#include "upgrade/upgrade_state.h"

namespace ormb::upgrade {

// The program's main routine.
void RunUpgradeProgram();

// The release menu; Esc gives nothing.
std::optional<std::uint8_t> ShowVersionMenu();
// The release menu, the options screen and, when the upgrade is started, the conversions.
void ChooseSourceVersion();
// The configuration converter of a release.
ConfigFamily SelectConfigConverter(std::uint8_t release);
void RunUpgrade(ConfigFamily family);
// NODEINFO.DAT in the current directory with the totals, unless one is there.
void CreateNodeInfo();

}  // namespace ormb::upgrade
