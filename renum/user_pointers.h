// Moves every user's last-read pointer for one conference in ALLUSERS through the run's map.
#pragma once

#include <cstdint>
#include <string_view>

#include "renum/run.h"

namespace ormb::renum {

// `directory` is the user-database directory.
void RemapLastRead(Run& run, std::string_view directory, std::uint16_t conference);

}  // namespace ormb::renum
