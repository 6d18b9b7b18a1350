// The call's clock: now, the minutes since a moment, and the minutes left in the call.
#pragma once

#include <cstdint>

namespace ormb::door {

#pragma pack(push, 1)
// A date (day number) and a time of day (seconds after midnight), read together.
struct Stamp {
    std::uint16_t day = 0;
    std::int32_t time = 0;
};
#pragma pack(pop)
static_assert(sizeof(Stamp) == 6);

// Today and the time of day, with no midnight between the two readings.
void ReadNow(Stamp& stamp);
std::int32_t MinutesSince(const Stamp& stamp);
// To the call's end in this node's record, with the sysop's adjustment.
std::int32_t MinutesLeft();
// The call's start in this node's record.
Stamp CallStart();

}  // namespace ormb::door
