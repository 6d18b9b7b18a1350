// File times in DOS's packed local form: date (year - 1980) << 9 | month << 5 | day, time
// hour << 11 | minute << 5 | second / 2.
#pragma once

#include <cstdint>
#include <ctime>

namespace ormb::dos::detail {

struct PackedTime {
    std::uint16_t time = 0;
    std::uint16_t date = 0;
};

// Times before 1980 show as 1 January 1980, those after 2107 as its last second.
PackedTime PackTime(std::time_t moment);
std::time_t UnpackTime(PackedTime packed);

}  // namespace ormb::dos::detail
