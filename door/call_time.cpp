/*
 * Measures the call in whole minutes by turning day numbers and seconds after midnight into one
 * difference in seconds, so that a span across midnight comes out right.
 */
#include "door/call_time.h"

#include "door/call_state.h"
#include "doorlib/node_info.h"
#include "platform/clock/clock.h"
#include "platform/clock/dates.h"

namespace ormb::door {
namespace {

std::int64_t SecondsBetween(const Stamp& from, const Stamp& to) {
    return (std::int64_t{to.day} - from.day) * clock::kSecondsPerDay + to.time - from.time;
}

}  // namespace

void ReadNow(Stamp& stamp) {
    std::uint16_t day = 0;
    // The day is read on both sides of the time; if the two differ, midnight passed in between and
    // the readings are taken again.
    do {
        day = clock::Today();
        stamp.time = clock::SecondsOfDay();
        stamp.day = clock::Today();
    } while (stamp.day != day);
}

std::int32_t MinutesSince(const Stamp& stamp) {
    Stamp now;
    ReadNow(now);
    return static_cast<std::int32_t>(SecondsBetween(stamp, now) / 60);
}

std::int32_t MinutesLeft() {
    Stamp now;
    ReadNow(now);
    const auto& node = doorlib::OwnNodeRecord.node;
    // The adjustment is added after the division, in whole minutes, and the end time in the node
    // record stays as it is.
    return static_cast<std::int32_t>(
        SecondsBetween(now, Stamp{node.call_end_day, node.call_end_time}) / 60 + TimeAdjustment);
}

Stamp CallStart() {
    const auto& node = doorlib::OwnNodeRecord.node;
    return Stamp{node.call_start_day, node.call_start_time};
}

}  // namespace ormb::door
