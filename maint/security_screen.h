// The network security screen: which security profiles may use the door's network functions.
#pragma once

#include <cstdint>

#include "config/records/sec_level_record.h"

namespace ormb::maint {

void NetworkSecurityScreen();
// Writes the record over profile `position` (from 1) of SECLEVEL.DAT.
void WriteSecLevel(std::uint16_t position, const config::SecLevelRecord& record);
// WriteSecLevel of the current profile.
void SaveSecLevel(std::uint16_t position);

}  // namespace ormb::maint
