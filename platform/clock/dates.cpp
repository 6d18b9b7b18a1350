/*
 * Converts dates and times of day between calendar fields, 16-bit day numbers, picture texts and
 * DOS packed words. DaysSince1900 and CivilDateOf do the calendar arithmetic without range limits;
 * DayFromDate and DateFromDay put the 1900-2078 range around them, and the date texts, the packed
 * dates and Today go through that pair. Texts are written and read by the same picture walker,
 * which hands field runs to callbacks, so both directions agree on where a field lies. No state is
 * kept between calls, and only Today reads the clock.
 */
#include "platform/clock/dates.h"

#include <cctype>
#include <string_view>

#include "platform/clock/clock.h"

namespace ormb::clock {
namespace {

constexpr int kDosFirstYear = 1980;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The month must be 1-12, as it indexes the table; IsValidDate checks it before calling.
int DaysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Days from 1 March of year 0 (proleptic Gregorian), which puts the leap day last.
constexpr std::int64_t kEpochShift = 693901;  // 1 January 1900 counted that way

// Rounds down where plain division rounds toward zero: -1 / 4 is 0, but the floor is -1. The
// calendar arithmetic needs this for years and days before its origin.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// One field of a picture: a run of the same field letter.
struct Field {
    char letter;
    std::size_t pos, width;
};

// Calls `visit` for each field run of the picture whose letter is among `letters`, and
// `literal` for every other character.
template <typename FieldFn, typename LiteralFn>
void WalkPicture(std::string_view picture, std::string_view letters, FieldFn visit,
                 LiteralFn literal) {
    for (std::size_t i = 0; i < picture.size();) {
        char c = picture[i];
        if (letters.find(c) == std::string_view::npos) {
            literal(c);
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < picture.size() && picture[end] == c) ++end;
        visit(Field{c, i, end - i});
        i = end;
    }
}

// The value's last `width` digits, zero-padded; blanks for a negative value.
void AppendDigits(std::string& out, std::int64_t value, std::size_t width) {
    std::string digits(width, value < 0 ? ' ' : '0');
    for (std::size_t i = width; i > 0 && value > 0; --i, value /= 10) {
        digits[i - 1] = static_cast<char>('0' + value % 10);
    }
    out += digits;
}

// Fills a picture whose field letters take their values from `value_of` (-1: blank).
template <typename ValueFn>
std::string FillPicture(std::string_view picture, std::string_view letters, ValueFn value_of) {
    std::string out;
    WalkPicture(
        picture, letters, [&](const Field& f) { AppendDigits(out, value_of(f.letter), f.width); },
        [&](char c) { out += c; });
    return out;
}

// The number at a field's positions of the text: blanks before the digits allowed, at least one
// digit; -1 otherwise.
int FieldValue(std::string_view text, const Field& field) {
    // The position is tested first because substr throws when it lies past the end. A text that
    // ends inside a field still gives the digits it has.
    std::string_view part = field.pos < text.size() ? text.substr(field.pos, field.width) : "";
    std::size_t i = 0;
    while (i < part.size() && part[i] == ' ') ++i;
    if (i == part.size()) return -1;
    int value = 0;
    // Blanks count only before the digits: " 5" reads 5, "5 " gives -1.
    for (; i < part.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(part[i]))) return -1;
        value = value * 10 + (part[i] - '0');
    }
    return value;
}

// Reads every field of the picture; false when one is not a number.
template <typename StoreFn>
bool ReadPicture(std::string_view text, std::string_view picture, std::string_view letters,
                 StoreFn store) {
    // The walk goes on after a bad field and stores its -1, so callers must drop the stored values
    // when this returns false. Literals are not compared: "06-21-92" reads under "mm/dd/yy" too.
    bool ok = true;
    WalkPicture(
        picture, letters,
        [&](const Field& f) {
            int value = FieldValue(text, f);
            if (value < 0) ok = false;
            store(f, value);
        },
        [](char) {});
    return ok;
}

}  // namespace

bool IsValidDate(const CivilDate& date) {
    return date.month >= 1 && date.month <= 12 && date.day >= 1 &&
           date.day <= DaysInMonth(date.year, date.month);
}

// Years run from March, so January and February belong to the year before. 1 January 1900 is year
// 1899, month 10: 693135 + 474 - 18 + 4 + 306 + 0 = 693901, less the shift gives day 0.
std::int64_t DaysSince1900(const CivilDate& date) {
    std::int64_t year = date.month <= 2 ? date.year - 1 : date.year;
    std::int64_t month = date.month <= 2 ? date.month + 9 : date.month - 3;
    std::int64_t days = 365 * year + FloorDiv(year, 4) - FloorDiv(year, 100) + FloorDiv(year, 400) +
                        (153 * month + 2) / 5 + date.day - 1;
    return days - kEpochShift;
}

CivilDate CivilDateOf(std::int64_t days_since_1900) {
    std::int64_t days = days_since_1900 + kEpochShift;
    // 400 Gregorian years have 146097 days; flooring keeps day_of_era in 0-146096 for early dates
    // too.
    std::int64_t era = FloorDiv(days, 146097);
    std::int64_t day_of_era = days - era * 146097;
    // The corrections take out leap days before dividing by 365, so that a leap day stays in its
    // own year: day 1460 gives (1460 - 1) / 365 = 3, not 4, and becomes 29 February.
    std::int64_t year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
    std::int64_t day_of_year =
        day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    std::int64_t month = (5 * day_of_year + 2) / 153;  // 0 = March
    int day = static_cast<int>(day_of_year - (153 * month + 2) / 5 + 1);
    int civil_month = static_cast<int>(month < 10 ? month + 3 : month - 9);
    std::int64_t year = era * 400 + year_of_era + (civil_month <= 2 ? 1 : 0);
    return {static_cast<int>(year), civil_month, day};
}

// 31 December 2078 is day 65378, so the cast loses nothing and no real date collides with kNoDate.
DayNumber DayFromDate(const CivilDate& date) {
    if (date.year < kFirstYear || date.year > kLastYear || !IsValidDate(date)) return kNoDate;
    return static_cast<DayNumber>(DaysSince1900(date));
}

std::optional<CivilDate> DateFromDay(DayNumber day) {
    if (day > DayFromDate({kLastYear, 12, 31})) return std::nullopt;
    return CivilDateOf(day);
}

int DayOfWeek(DayNumber day) { return (day + 1) % 7; }

DayNumber Today() {
    DosDate now = GetDate();
    return DayFromDate({now.year, now.month, now.day});
}

std::string DateText(DayNumber day, std::string_view picture) {
    auto date = DateFromDay(day);
    return FillPicture(picture, "mdy", [&](char letter) -> std::int64_t {
        if (!date) return -1;
        return letter == 'm' ? date->month : letter == 'd' ? date->day : date->year;
    });
}

DayNumber DateFromText(std::string_view text, std::string_view picture) {
    // Zeros make a picture that lacks a month, day or year field end in kNoDate, not in a default
    // date.
    CivilDate date{0, 0, 0};
    bool ok = ReadPicture(text, picture, "mdy", [&](const Field& f, int value) {
        if (f.letter == 'm') date.month = value;
        if (f.letter == 'd') date.day = value;
        if (f.letter == 'y') date.year = f.width <= 2 ? 1900 + value : value;
    });
    return ok ? DayFromDate(date) : kNoDate;
}

std::string TimeText(std::int32_t seconds, std::string_view picture) {
    const bool valid = seconds >= 0 && seconds < kSecondsPerDay;
    const std::int32_t hour = seconds / 3600;
    const bool pm = hour >= 12;
    std::string out;
    bool after_meridiem = false;
    WalkPicture(
        picture, "hHmst",
        [&](const Field& f) {
            // Remembers a "t" run only for the character right after it, so an "e" elsewhere is
            // copied as it is.
            after_meridiem = f.letter == 't';
            if (after_meridiem) {
                out.append(f.width, valid ? (pm ? 'p' : 'a') : ' ');
                return;
            }
            std::int64_t value = -1;
            if (valid) {
                // For "H", hour 0 gives 11 % 12 + 1 = 12 and hour 14 gives 25 % 12 + 1 = 2.
                value = f.letter == 'h'   ? hour
                        : f.letter == 'H' ? (hour + 11) % 12 + 1
                        : f.letter == 'm' ? seconds / 60 % 60
                                          : seconds % 60;
            }
            AppendDigits(out, value, f.width);
        },
        [&](char c) {
            // "te" is "am" or "pm".
            out += after_meridiem && c == 'e' ? (valid ? 'm' : ' ') : c;
            after_meridiem = false;
        });
    return out;
}

std::int32_t TimeFromText(std::string_view text, std::string_view picture) {
    // A field the picture lacks stays 0, so "hh:mm" reads whole minutes. "H" and "t" are no fields
    // here.
    int hour = 0, minute = 0, second = 0;
    bool ok = ReadPicture(text, picture, "hms", [&](const Field& f, int value) {
        (f.letter == 'h' ? hour : f.letter == 'm' ? minute : second) = value;
    });
    if (!ok || hour > 23 || minute > 59 || second > 59) return kNoTime;
    return hour * 3600 + minute * 60 + second;
}

DayNumber DayFromDosDate(std::uint16_t packed) {
    return DayFromDate({kDosFirstYear + (packed >> 9), (packed >> 5) & 0x0F, packed & 0x1F});
}

// Fields are not range-checked: the largest word gives 115442, past the end of the day.
std::int32_t SecondsFromDosTime(std::uint16_t packed) {
    return (packed >> 11) * 3600 + ((packed >> 5) & 0x3F) * 60 + (packed & 0x1F) * 2;
}

DayAndTime UnpackDosDateTime(std::uint32_t packed) {
    return {DayFromDosDate(static_cast<std::uint16_t>(packed >> 16)),
            SecondsFromDosTime(static_cast<std::uint16_t>(packed & 0xFFFF))};
}

std::uint16_t DosDateOf(DayNumber day) {
    auto date = DateFromDay(day);
    if (!date || date->year < kDosFirstYear) return 0;
    return static_cast<std::uint16_t>((date->year - kDosFirstYear) << 9 | date->month << 5 |
                                      date->day);
}

// Seconds are kept in steps of two: 14:30:15 packs as 28672 + 960 + 7 = 29639 and unpacks as
// 14:30:14.
std::uint16_t DosTimeOf(std::int32_t seconds) {
    if (seconds < 0 || seconds >= kSecondsPerDay) return 0;
    return static_cast<std::uint16_t>(seconds / 3600 << 11 | seconds / 60 % 60 << 5 |
                                      seconds % 60 / 2);
}

std::uint32_t PackDosDateTime(DayNumber day, std::int32_t seconds) {
    // The date is widened to unsigned before the shift, since from 2044 on it sets the top bit.
    return std::uint32_t{DosDateOf(day)} << 16 | DosTimeOf(seconds);
}

}  // namespace ormb::clock
