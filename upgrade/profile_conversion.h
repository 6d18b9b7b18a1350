// SECLEVEL.DAT with SECLEVEL.IX, CONFDESC.DAT and FILEAREA.DAT in the current directory, built
// from the old configuration record's parallel tables.
#pragma once

#include <cstdint>
#include <vector>

#include "config/records/config_record.h"
#include "upgrade/old_record.h"
#include "upgrade/upgrade_state.h"

namespace ormb::upgrade {

// The lowest level of each old door, in door order (release 2 only; empty when the old door
// file is missing).
std::vector<std::uint16_t> ReadOldDoorLevels(const OldRecord& old, ConfigFamily family);

void WriteSecurityLevels(const OldRecord& old, ConfigFamily family,
                         const std::vector<std::uint16_t>& door_levels);
// Also makes the message directory.
void WriteConferenceDescriptions(const OldRecord& old, ConfigFamily family,
                                 const config::ConfigRecord& config);
// One area for each of the configuration's file areas.
void WriteFileAreas(const OldRecord& old, ConfigFamily family, const config::ConfigRecord& config);

}  // namespace ormb::upgrade
