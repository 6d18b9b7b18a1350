// The old CONFIGQX.BBS made into MAKEORMB.DAT and DOOR.DAT in the current directory, followed by
// the profiles, conferences and file areas; or, when the configuration is not converted, the
// existing MAKEORMB.DAT loaded for the database conversions.
#pragma once

#include <cstddef>

#include "config/records/config_record.h"
#include "upgrade/old_record.h"
#include "upgrade/upgrade_state.h"

namespace ormb::upgrade {

// The size of the old record of a family: 3,928, 4,442, 5,325 or 11,769 bytes.
std::size_t OldConfigSize(ConfigFamily family);

// The old configuration directory's CONFIGQX.BBS; a short file leaves zeros after what it
// holds. False after a message box when it cannot be opened or read.
bool LoadOldConfig(OldRecord& record, std::size_t size);

// The record a conversion starts from.
config::ConfigRecord UpgradeDefaultConfig();

// Fills the program's configuration from the old record of the family (no files written).
void FillConfigFromOld(config::ConfigRecord& config, const OldRecord& old, ConfigFamily family);

// The configuration step of the upgrade; false when MAKEORMB.DAT could not be written.
bool ConvertConfig(ConfigFamily family);

}  // namespace ormb::upgrade
