/*
 * Converts between the host's seconds since the epoch and DOS's packed date and time, by way of
 * local time in both directions and to two seconds.
 */
#include "platform/dos/dos_time.h"

#include <algorithm>

namespace ormb::dos::detail {

PackedTime PackTime(std::time_t moment) {
    std::tm local = {};
    ::localtime_r(&moment, &local);
    if (local.tm_year < 80) return {0, (1 << 5) | 1};
    if (local.tm_year > 207) return {(23 << 11) | (59 << 5) | 29, (127 << 9) | (12 << 5) | 31};
    // A leap second 60 would halve to 30, past the field's last value 29.
    return {static_cast<std::uint16_t>(local.tm_hour << 11 | local.tm_min << 5 | std::min(local.tm_sec, 59) / 2),
            static_cast<std::uint16_t>((local.tm_year - 80) << 9 | (local.tm_mon + 1) << 5 | local.tm_mday)};
}

std::time_t UnpackTime(PackedTime packed) {
    std::tm local = {};
    local.tm_year = (packed.date >> 9) + 80;
    local.tm_mon = ((packed.date >> 5) & 0x0F) - 1;
    local.tm_mday = packed.date & 0x1F;
    local.tm_hour = packed.time >> 11;
    local.tm_min = (packed.time >> 5) & 0x3F;
    local.tm_sec = (packed.time & 0x1F) * 2;
    // Negative lets mktime work out whether daylight saving held.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

}  // namespace ormb::dos::detail
