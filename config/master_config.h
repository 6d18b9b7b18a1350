// MAKEORMB.DAT: the master configuration, one 5,379-byte record in the home directory.
#pragma once

#include "config/records/config_record.h"

namespace ormb::config {

// Reads MAKEORMB.DAT into the program's record; a missing file gives the default record (fatal
// in read-only mode). Open and read failures are fatal. The version text becomes "3.50M".
void LoadMasterConfiguration();

// Replaces MAKEORMB.DAT with the record through a temporary file, so that a failed write leaves
// the old file as it was. Failures are shown as errors; false after one.
bool SaveMasterConfiguration();

}  // namespace ormb::config
