// The old user list made into the user database ALLUSERS of the new user-database path.
#pragma once

#include <cstdint>
#include <string>

#include "doorlib/user_record.h"
#include "upgrade/old_record.h"
#include "upgrade/upgrade_state.h"

namespace ormb::upgrade {

// The new record of an old user of the layout.
doorlib::UserRecord UserFromOld(const OldRecord& old, ListLayout layout);

// Replaces ALLUSERS with the users of the old list `old_file` (its path and name).
void ConvertUserDatabase(std::uint8_t release, const std::string& old_file);

}  // namespace ormb::upgrade
