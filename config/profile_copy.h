// The copy and global modify screens of the security-profile list.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "config/records/sec_level_record.h"

namespace ormb::config {

// The source's every byte with the destination's name.
SecLevelRecord CopiedProfile(const SecLevelRecord& source, const SecLevelRecord& destination);

// " COPY SECURITY ": one profile's settings onto the chosen others.
void CopySecurityScreen();

// The lines of the global modify, from 1.
constexpr std::size_t kProfileModifyLines = 25;
// What the global modify applies: the lines marked (index line - 1), the template, and the
// IGNORE/SET/CLEAR states of the access lists.
struct ProfileModify {
    std::array<bool, kProfileModifyLines> marked{};
    SecLevelRecord model{};
    std::vector<std::uint8_t> protocols, nodes, doors, conferences, uploads, downloads;

    ProfileModify();
};

// The marked lines of `modify` applied to one profile.
void ApplyGlobalProfileModify(const ProfileModify& modify, SecLevelRecord& profile);

// " GLOBAL SECURITY PROFILE MODIFY ".
void GlobalProfileModifyScreen();

}  // namespace ormb::config
