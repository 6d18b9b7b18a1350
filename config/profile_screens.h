// Security profiles: definition screen 12 with the profile list, its add and delete commands,
// and the edit screen of one profile. Every change goes into the working copy at once.
#pragma once

#include <cstddef>
#include <string_view>

#include "config/records/sec_level_record.h"

namespace ormb::config {

constexpr std::size_t kMaxProfiles = 1000;
constexpr std::size_t kNoPlace = static_cast<std::size_t>(-1);

// Whether a listed profile other than the one at list place `except` (from 0) has exactly this
// name. An unreadable profile is fatal.
bool ProfileNameExists(std::string_view name, std::size_t except = kNoPlace);

// The profile at list place `place` (from 0) on the edit screen, until ESC. Every field is
// protected in read-only mode.
void EditSecurityProfile(std::size_t place, SecLevelRecord& profile);

// Screen 12; answers 4, 42 or 43.
int SecurityProfileScreen();

}  // namespace ormb::config
