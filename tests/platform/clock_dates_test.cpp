/*
 * Checks the conversions between dates, times of day, picture texts and DOS packed words against
 * known values, at the edges of their ranges and by round trips. A day number counts from 1
 * January 1900 as 0 and ends with 2078; kNoDate and kNoTime stand for input that is no date or
 * time, and they are written as blanks. The conversions take their whole input as arguments; only
 * Today reads the clock, so its test sets a virtual one and then returns to the real one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/clock/dates.h"

namespace ormb::clock {
namespace {

// Days of the week count from Sunday as 0, so day 0, a Monday, gives 1. 1900 had no 29 February:
// the 28th is day 58 and 1 March day 59. 2000 had one, day 36583.
TEST(DayNumberTest, CountsDaysFromTheFirstOf1900) {
    struct Case {
        CivilDate date;
        DayNumber day;
        int day_of_week;
    };
    const std::vector<Case> cases = {
        {{1900, 1, 1}, 0, 1},       {{1900, 1, 31}, 30, 3},     {{1900, 2, 28}, 58, 3},
        {{1900, 3, 1}, 59, 4},      {{1967, 11, 17}, 24791, 5}, {{1980, 1, 1}, 29219, 2},
        {{1991, 12, 31}, 33601, 2}, {{2000, 2, 29}, 36583, 2},  {{2000, 3, 1}, 36584, 3},
        {{2026, 12, 21}, 46375, 1}, {{2078, 12, 31}, 65378, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DayFromDate(c.date), c.day) << c.date.year << "-" << c.date.month;
        EXPECT_EQ(DateFromDay(c.day), c.date) << c.day;
        EXPECT_EQ(DayOfWeek(c.day), c.day_of_week) << c.day;
    }
}

TEST(DayNumberTest, RefusesDatesOutsideTheCalendarOrTheRange) {
    // Just outside the range at both ends, then days and months that do not exist; 2023 and 1900
    // are no leap years.
    const std::vector<CivilDate> bad = {
        {1899, 12, 31}, {2079, 1, 1},  {1900, 2, 29}, {2023, 2, 29}, {2026, 0, 1},
        {2026, 13, 1},  {2026, 4, 31}, {2026, 1, 0},  {2026, 1, 32},
    };
    for (const auto& date : bad) {
        EXPECT_EQ(DayFromDate(date), kNoDate) << date.year << "-" << date.month << "-" << date.day;
    }
    EXPECT_FALSE(DateFromDay(kNoDate));
    // 31 December 2078 is day 65378, so this is the first number past the range.
    EXPECT_FALSE(DateFromDay(65379));
}

// Walks the whole range, so a slip in one leap year or month length cannot hide between the chosen
// cases.
TEST(DayNumberTest, EveryDayRoundTrips) {
    DayNumber last = DayFromDate({kLastYear, 12, 31});
    // The day before day 0, so the first pass is checked like the others.
    CivilDate previous{1899, 12, 31};
    for (std::uint32_t day = 0; day <= last; ++day) {
        auto date = DateFromDay(static_cast<DayNumber>(day));
        ASSERT_TRUE(date) << day;
        ASSERT_EQ(DayFromDate(*date), day);
        // Consecutive days: the next day of the month, or the first of the next month.
        bool next_in_month = date->year == previous.year && date->month == previous.month &&
                             date->day == previous.day + 1;
        // The remainder takes December to January: 12 % 12 + 1 = 1.
        bool first_of_next = date->day == 1 && (date->month == previous.month % 12 + 1);
        ASSERT_TRUE(next_in_month || first_of_next) << day;
        previous = *date;
    }
}

// The wide count is signed and has no marker for "no date". It goes below 0 before 1900 and past
// 65535, the largest 16-bit number, which falls on 6 June 2079.
TEST(DayNumberTest, WideCountsReachPastTheWordRange) {
    EXPECT_EQ(DaysSince1900({1899, 12, 31}), -1);
    EXPECT_EQ(DaysSince1900({2079, 6, 6}), 65535);
    EXPECT_EQ(CivilDateOf(-1), (CivilDate{1899, 12, 31}));
    EXPECT_EQ(CivilDateOf(73049), (CivilDate{2100, 1, 1}));
}

TEST(DateTextTest, WritesPictures) {
    struct Case {
        DayNumber day;
        std::string picture, text;
    };
    // Each pair of letters is filled where it stands in the picture, and other characters are
    // copied. yy keeps the last two digits, so 2000 writes 00. No date leaves the separators with
    // blanks between them.
    const std::vector<Case> cases = {
        {24791, "mm/dd/yy", "11/17/67"},     {0, "mm/dd/yy", "01/01/00"},
        {46375, "mm-dd-yy", "12-21-26"},     {46375, "dd/mm/yyyy", "21/12/2026"},
        {36583, "yyyy/mm/dd", "2000/02/29"}, {36583, "yy/dd/mm", "00/29/02"},
        {33601, "mm/dd", "12/31"},           {kNoDate, "mm/dd/yy", "  /  /  "},
    };
    for (const auto& c : cases) EXPECT_EQ(DateText(c.day, c.picture), c.text) << c.picture;
    // Without a picture the text is written as mm/dd/yy.
    EXPECT_EQ(DateText(24791), "11/17/67");
}

TEST(DateTextTest, ReadsPictures) {
    struct Case {
        std::string text, picture;
        DayNumber day;
    };
    // The picture gives the positions, and the separators in the text need not match it: 12-31-91
    // reads under mm/dd/yy. A leading blank counts as a zero, but a blank after a digit is
    // refused, as is a text shorter than its picture.
    const std::vector<Case> cases = {
        {"12/31/91", "mm/dd/yy", 33601},
        {"12/31/91 09:15", "mm/dd/yy", 33601},  // characters past the picture are ignored
        {"12-31-91", "mm/dd/yy", 33601},
        {" 1/ 1/00", "mm/dd/yy", 0},
        {"01/02/26", "mm/dd/yy", DayFromDate({1926, 1, 2})},  // two-digit years are 19yy
        {"21/12/2026", "dd/mm/yyyy", 46375},
        {"2000/02/29", "yyyy/mm/dd", 36583},
        {"02/29/00", "mm/dd/yy", kNoDate},  // 1900 had no leap day
        {"13/01/91", "mm/dd/yy", kNoDate},
        {"12/31/2079", "mm/dd/yyyy", kNoDate},
        {"1a/31/91", "mm/dd/yy", kNoDate},
        {"12/3 /91", "mm/dd/yy", kNoDate},
        {"12/31", "mm/dd/yy", kNoDate},
        {"", "mm/dd/yy", kNoDate},
        {"  /  /  ", "mm/dd/yy", kNoDate},
    };
    for (const auto& c : cases) EXPECT_EQ(DateFromText(c.text, c.picture), c.day) << c.text;
}

TEST(DateTextTest, TextsOfTheTwentiethCenturyRoundTrip) {
    // Stops before 2000, because 1 January 2000 writes as 01/01/00 and would read back as day 0 of
    // 1900.
    for (DayNumber day = 0; day < DayFromDate({2000, 1, 1}); ++day) {
        ASSERT_EQ(DateFromText(DateText(day)), day) << DateText(day);
    }
}

TEST(TimeTextTest, WritesAndReadsTimesOfDay) {
    struct Case {
        std::int32_t seconds;
        std::string picture, text;
    };
    // 33300 is 9 * 3600 + 15 * 60. A blank at the end of the picture is carried into the text and
    // accepted on reading.
    const std::vector<Case> cases = {
        {0, "hh:mm:ss", "00:00:00"},     {33300, "hh:mm:ss", "09:15:00"},
        {86399, "hh:mm:ss", "23:59:59"}, {64800, "hh:mm", "18:00"},
        {55800, "hh:mm ", "15:30 "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TimeText(c.seconds, c.picture), c.text) << c.seconds;
        EXPECT_EQ(TimeFromText(c.text, c.picture), c.seconds) << c.text;
    }
    // 86400 is one second past the last of the day, and no time of day is negative; both write
    // blanks around the colons.
    EXPECT_EQ(TimeText(86400), "  :  :  ");
    EXPECT_EQ(TimeText(-1, "hh:mm"), "  :  ");
}

// The country time formats of the configuration: "HH" counts the hours of 12 from 01, "t" is
// a or p and "te" am or pm; "hh" counts the hours of 24.
TEST(TimeTextTest, WritesTheCountryTimeFormats) {
    struct Case {
        std::int32_t seconds;
        std::string picture, text;
    };
    // Midnight and noon both show 12, told apart by am and pm. Seconds the picture leaves out are
    // cut, not rounded: 43199 is 11:59:59 and writes 11:59a.
    const std::vector<Case> cases = {
        {55800, "HH:mmte", "03:30pm"}, {55800, "HH:mmt", "03:30p"}, {55800, "hh:mm", "15:30"},
        {0, "HH:mmte", "12:00am"},     {43200, "HH:mmte", "12:00pm"}, {43199, "HH:mmt", "11:59a"},
        {3540, "HH:mm:ss te", "12:59:00 am"},
    };
    for (const auto& c : cases) EXPECT_EQ(TimeText(c.seconds, c.picture), c.text) << c.picture;
    // The am or pm is blanked too, so the text keeps the width of its picture.
    EXPECT_EQ(TimeText(kNoTime, "HH:mmte"), "  :    ");
}

TEST(TimeTextTest, RefusesTimesThatAreNone) {
    // Hours end at 23 and minutes at 59; letters, a sign, a short text and an all-blank one are
    // refused as well.
    const std::vector<std::string> bad = {"24:00", "12:60", "ab:cd", "", "7", "-1:00", "  :  "};
    for (const auto& text : bad) EXPECT_EQ(TimeFromText(text, "hh:mm"), kNoTime) << text;
    EXPECT_EQ(TimeFromText("10:20:61"), kNoTime);
    // A blank in place of the leading zero is accepted, as it is in dates.
    EXPECT_EQ(TimeFromText(" 9:05", "hh:mm"), 9 * 3600 + 5 * 60);
}

TEST(DosPackedTest, ConvertsDatesAndTimes) {
    struct Case {
        DayNumber day;
        std::int32_t seconds;
        std::uint32_t packed;
    };
    // The date is the high word: years since 1980 shifted by 9, month by 5, then the day, so 2026
    // goes in as 46. The time is the low word: hour shifted by 11, minute by 5, then half the
    // seconds, so 58 goes in as 29.
    const std::vector<Case> cases = {
        {29219, 0, 0x00210000},  // 1 January 1980, midnight
        {46375, 33300, (46u << 9 | 12 << 5 | 21) << 16 | (9u << 11 | 15 << 5)},
        {65378, 86398, (98u << 9 | 12 << 5 | 31) << 16 | (23u << 11 | 59 << 5 | 29)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PackDosDateTime(c.day, c.seconds), c.packed) << c.day;
        EXPECT_EQ(UnpackDosDateTime(c.packed), (DayAndTime{c.day, c.seconds})) << c.day;
    }
    // Two-second steps: an odd second packs down.
    EXPECT_EQ(SecondsFromDosTime(DosTimeOf(33301)), 33300);
    // Dates DOS cannot hold pack as 0; packed dates that are no date unpack as none.
    EXPECT_EQ(DosDateOf(29218), 0);
    // DOS dates begin in 1980, at day 29219. A word of 0 has month 0 and day 0, so it cannot be
    // taken for a real date.
    EXPECT_EQ(DosDateOf(kNoDate), 0);
    EXPECT_EQ(DosTimeOf(86400), 0);
    // In turn: month 0 and day 0, day 0 of January, month 13, and the year 1980 + 99 = 2079, which
    // is past the range of day numbers.
    for (std::uint16_t packed : {0x0000, 0x0020, 0x0021 | 13 << 5, 99 << 9 | 1 << 5 | 1}) {
        EXPECT_EQ(DayFromDosDate(packed), kNoDate) << packed;
    }
}

TEST(TodayTest, FollowsTheClock) {
    // Ten milliseconds before midnight the day's last tick is running, so the next tick is already
    // the new day.
    ASSERT_TRUE(UseVirtualClock("2026-12-21 23:59:59.99"));
    EXPECT_EQ(Today(), 46375);
    WaitNextTick();
    EXPECT_EQ(Today(), 46376);
    // The clock is shared by the whole test program, so a virtual one left behind would reach
    // later tests.
    UseRealClock();
}

}  // namespace
}  // namespace ormb::clock
