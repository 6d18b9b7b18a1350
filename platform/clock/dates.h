// Dates as records keep them: word day numbers counted from 1 January 1900 (day 0), years 1900
// to 2078, 65535 for no date. Times of day are seconds after midnight. Texts follow pictures
// such as "mm/dd/yy" and "hh:mm:ss"; DOS keeps file dates and times packed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ormb::clock {

using DayNumber = std::uint16_t;
constexpr DayNumber kNoDate = 65535;
constexpr int kFirstYear = 1900;
constexpr int kLastYear = 2078;
constexpr std::int32_t kNoTime = -1;
constexpr std::int32_t kSecondsPerDay = 86400;

struct CivilDate {
    int year = kFirstYear, month = 1, day = 1;
    bool operator==(const CivilDate&) const = default;
};

// Days from 1 January 1900 to a date of the Gregorian calendar, without range limits (negative
// before 1900). The date must be valid.
std::int64_t DaysSince1900(const CivilDate& date);
CivilDate CivilDateOf(std::int64_t days_since_1900);
bool IsValidDate(const CivilDate& date);

// The day number of a date; kNoDate when the date is invalid or outside 1900-2078.
DayNumber DayFromDate(const CivilDate& date);
// The date of a day number; nothing for kNoDate or a day past 31 December 2078.
std::optional<CivilDate> DateFromDay(DayNumber day);
// 0 = Sunday. Day 0 was a Monday.
int DayOfWeek(DayNumber day);

// Today's day number from the process clock (its time of day is SecondsOfDay in clock.h).
DayNumber Today();

// A date in a picture: each run of "m", "d" or "y" is that field, zero-padded to the run's
// width ("yy" is the year's last two digits); other characters are copied. kNoDate gives
// blanks in the fields.
std::string DateText(DayNumber day, std::string_view picture = "mm/dd/yy");
// Reads a date at the positions of the picture's fields (blanks before the digits allowed). A
// year field of one or two letters reads 19yy. kNoDate when a field is not a number or the date
// is invalid.
DayNumber DateFromText(std::string_view text, std::string_view picture = "mm/dd/yy");

// A time of day in a picture: runs of "h" (hours of 24), "H" (hours of 12, 01-12), "m" and "s"
// zero-padded; "t" is "a" or "p" and "te" "am" or "pm". A value outside 0-86399 gives blanks.
std::string TimeText(std::int32_t seconds, std::string_view picture = "hh:mm:ss");
// Seconds after midnight; kNoTime unless hours 0-23, minutes and seconds 0-59.
std::int32_t TimeFromText(std::string_view text, std::string_view picture = "hh:mm:ss");

// DOS packed forms: date (year - 1980) << 9 | month << 5 | day, time hour << 11 | minute << 5 |
// second / 2, and the longint of both with the date in the high word.
struct DayAndTime {
    DayNumber day = kNoDate;
    std::int32_t seconds = 0;
    bool operator==(const DayAndTime&) const = default;
};
DayNumber DayFromDosDate(std::uint16_t packed);  // kNoDate for an invalid packed date
std::int32_t SecondsFromDosTime(std::uint16_t packed);
DayAndTime UnpackDosDateTime(std::uint32_t packed);
// DOS dates start in 1980: kNoDate and earlier days pack as 0, as does a time outside the day.
std::uint16_t DosDateOf(DayNumber day);
std::uint16_t DosTimeOf(std::int32_t seconds);
std::uint32_t PackDosDateTime(DayNumber day, std::int32_t seconds);

}  // namespace ormb::clock
