/*
 * Tests the clock behind the BIOS ticks, the DOS date and time, the millisecond count and the
 * midnight flag, first as a virtual clock and then as the real one. A virtual clock starts at a
 * given moment and moves only by waits, sleeps and AdvanceVirtual, so its readings can be compared
 * exactly. The real clock runs on by itself, from the moment in ORMB_CLOCK or else on the wall
 * clock, so its readings are mostly checked as lower bounds. UseRealClock reads that setting when
 * it is called, so a test sets the variable first, and both fixtures return to the real clock
 * afterwards.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "tests/platform/stops_program.h"

namespace ormb::clock {
namespace {

// Each test sets its own moment with Start; the clock belongs to the process, not to the fixture,
// so TearDown has to put it back.
class VirtualClockTest : public ::testing::Test {
protected:
    void TearDown() override { UseRealClock(); }
    static void Start(const std::string& moment) { ASSERT_TRUE(UseVirtualClock(moment)) << moment; }
};

TEST_F(VirtualClockTest, ReadsTicksTimeAndDateOfOneMoment) {
    struct Case {
        std::string moment;
        std::uint32_t ticks;
        DosTime time;
        DosDate date;
        std::int32_t seconds;
    };
    // A day has 1573040 ticks of about 54.93 ms, and the count is cut to whole ticks: 0.05 s is
    // still tick 0, 0.06 s is tick 1, and 1 s, 18.2 ticks, gives 18. One hour is 65543.3 ticks and
    // gives 65543. The last number of a date is the day of the week, with Sunday as 0.
    const std::vector<Case> cases = {
        {"2026-12-21 00:00:00.00", 0, {0, 0, 0, 0}, {2026, 12, 21, 1}, 0},
        {"2026-12-21 00:00:00.05", 0, {0, 0, 0, 5}, {2026, 12, 21, 1}, 0},
        {"2026-12-21 00:00:00.06", 1, {0, 0, 0, 6}, {2026, 12, 21, 1}, 0},
        {"2026-12-21 00:00:01.00", 18, {0, 0, 1, 0}, {2026, 12, 21, 1}, 1},
        {"2026-12-21 01:00:00.00", 65543, {1, 0, 0, 0}, {2026, 12, 21, 1}, 3600},
        {"2026-12-21 12:00:00.00", 786520, {12, 0, 0, 0}, {2026, 12, 21, 1}, 43200},
        {"2024-02-29 18:30:15.42", 1212832, {18, 30, 15, 42}, {2024, 2, 29, 4}, 66615},
        {"1980-01-01 23:59:59.99", 1573039, {23, 59, 59, 99}, {1980, 1, 1, 2}, 86399},
        {"2099-12-31 09:15:00.00", 606275, {9, 15, 0, 0}, {2099, 12, 31, 4}, 33300},
    };
    for (const auto& c : cases) {
        Start(c.moment);
        EXPECT_EQ(BiosTicks(), c.ticks) << c.moment;
        DosTime t = GetTime();
        EXPECT_EQ(t.hour, c.time.hour) << c.moment;
        EXPECT_EQ(t.minute, c.time.minute) << c.moment;
        EXPECT_EQ(t.second, c.time.second) << c.moment;
        EXPECT_EQ(t.hundredths, c.time.hundredths) << c.moment;
        DosDate d = GetDate();
        EXPECT_EQ(d.year, c.date.year) << c.moment;
        EXPECT_EQ(d.month, c.date.month) << c.moment;
        EXPECT_EQ(d.day, c.date.day) << c.moment;
        EXPECT_EQ(d.day_of_week, c.date.day_of_week) << c.moment;
        EXPECT_EQ(SecondsOfDay(), c.seconds) << c.moment;
        // Milliseconds count from the start of the clock, not from midnight, so they are 0 at
        // whatever moment it starts.
        EXPECT_EQ(Milliseconds(), 0u) << c.moment;
    }
}

TEST_F(VirtualClockTest, RefusesMalformedMoments) {
    // A valid moment comes first, so that a refused one can be seen to change nothing: 10:00 is
    // 36000 seconds.
    Start("2026-12-21 10:00:00.00");
    // The form is fixed to the character: a blank between date and time, dashes and colons, and
    // two digits of hundredths. The values must exist too, and years before 1980 are refused.
    const std::vector<std::string> bad = {
        "",
        "2026-12-21 10:00:00",
        "2026-12-21T10:00:00.00",
        "2026/12/21 10:00:00.00",
        "2026-13-01 10:00:00.00",
        "2026-02-29 10:00:00.00",
        "2026-12-00 10:00:00.00",
        "2026-12-21 24:00:00.00",
        "2026-12-21 10:60:00.00",
        "2026-12-21 10:00:60.00",
        "2026-12-21 10:00:00.-1",
        "2026-12-21 1a:00:00.00",
        "1979-12-31 10:00:00.00",
        "2026-12-21 10:00:00.000",
    };
    for (const auto& moment : bad) {
        EXPECT_FALSE(UseVirtualClock(moment)) << moment;
        EXPECT_EQ(SecondsOfDay(), 36000) << moment;  // the clock is left as it was
    }
}

TEST_F(VirtualClockTest, WaitNextTickStepsOneTickAtATime) {
    Start("2026-12-21 12:00:00.00");
    // Noon falls exactly on tick 786520, so the first wait ends on 786521.
    for (std::uint32_t tick = 786521; tick < 786521 + 40; ++tick) {
        WaitNextTick();
        EXPECT_EQ(BiosTicks(), tick);
    }
    // 40 ticks are 2197 ms and a fraction; the clock stops at the first millisecond of the tick.
    EXPECT_EQ(Milliseconds(), 2198u);
}

TEST_F(VirtualClockTest, SleepAndAdvanceMoveTheClockExactly) {
    Start("2026-12-21 12:00:00.00");
    SleepMilliseconds(1000);
    EXPECT_EQ(Milliseconds(), 1000u);
    // A second is 18.2 ticks: 786520 + 18 = 786538.
    EXPECT_EQ(BiosTicks(), 786538u);
    AdvanceVirtual(59000);
    // The 1000 ms slept and the 59000 advanced add up to one minute on the same clock.
    EXPECT_EQ(Milliseconds(), 60000u);
    EXPECT_EQ(GetTime().minute, 1);
    // A sleep of zero must not move the clock, not even to the next tick.
    SleepMilliseconds(0);
    EXPECT_EQ(Milliseconds(), 60000u);
}

TEST_F(VirtualClockTest, WrapsAtMidnightAndRaisesTheFlagOnce) {
    struct Case {
        std::string moment;
        DosDate next_day;
    };
    // An ordinary midnight, the end of a year, and the end of 28 February in a leap year and in a
    // plain one.
    const std::vector<Case> cases = {
        {"2026-12-21 23:59:59.90", {2026, 12, 22, 2}},
        {"2026-12-31 23:59:59.90", {2027, 1, 1, 5}},
        {"2024-02-28 23:59:59.90", {2024, 2, 29, 4}},
        {"2023-02-28 23:59:59.90", {2023, 3, 1, 3}},
    };
    for (const auto& c : cases) {
        Start(c.moment);
        EXPECT_FALSE(TakeMidnightFlag()) << c.moment;
        // 100 ms are 1.8 ticks, so the clock stands in the last tick but one.
        EXPECT_EQ(BiosTicks(), kTicksPerDay - 2) << c.moment;
        WaitNextTick();
        EXPECT_EQ(BiosTicks(), kTicksPerDay - 1) << c.moment;
        // The flag belongs to the passing of midnight, not to the day's last tick.
        EXPECT_FALSE(TakeMidnightFlag()) << c.moment;
        WaitNextTick();
        EXPECT_EQ(BiosTicks(), 0u) << c.moment;
        // Tick 0 begins exactly at midnight, 100 ms after the start, and the count of milliseconds
        // is not reset there.
        EXPECT_EQ(Milliseconds(), 100u) << c.moment;
        EXPECT_EQ(SecondsOfDay(), 0) << c.moment;
        DosDate d = GetDate();
        EXPECT_EQ(d.year, c.next_day.year) << c.moment;
        EXPECT_EQ(d.month, c.next_day.month) << c.moment;
        EXPECT_EQ(d.day, c.next_day.day) << c.moment;
        EXPECT_EQ(d.day_of_week, c.next_day.day_of_week) << c.moment;
        EXPECT_TRUE(TakeMidnightFlag()) << c.moment;
        EXPECT_FALSE(TakeMidnightFlag()) << c.moment;  // reading cleared it
    }
}

TEST_F(VirtualClockTest, MillisecondsRunOnPastMidnight) {
    Start("2026-12-21 23:00:00.00");
    // Two hours from 23:00 lead to 01:00 of the next day: the seconds and ticks start again at
    // midnight, the milliseconds do not.
    AdvanceVirtual(2 * 3600 * 1000);
    EXPECT_EQ(Milliseconds(), 7200000u);
    EXPECT_EQ(SecondsOfDay(), 3600);
    EXPECT_EQ(BiosTicks(), 65543u);
    // Two midnights passed unread still make one flag.
    AdvanceVirtual(48u * 3600 * 1000);
    EXPECT_TRUE(TakeMidnightFlag());
    EXPECT_FALSE(TakeMidnightFlag());
    // 21 December 23:00 plus 2 and 48 hours is 01:00 on the 24th; the date counts each midnight
    // although the flag does not.
    EXPECT_EQ(GetDate().day, 24);
}

TEST_F(VirtualClockTest, WaitsTakeNoRealTime) {
    Start("2026-12-21 23:59:00.00");
    auto before = std::chrono::steady_clock::now();
    SleepMilliseconds(5000);
    // 100 ticks are about 5492 ms, which with the 5000 slept passes the 10000 expected below,
    // while the real time stays under two seconds.
    for (int i = 0; i < 100; ++i) WaitNextTick();
    auto real = std::chrono::steady_clock::now() - before;
    EXPECT_LT(real, std::chrono::seconds(2));
    EXPECT_GT(Milliseconds(), 10000u);
}

class RealClockTest : public ::testing::Test {
protected:
    // The variable has to go before the clock is reset. UseRealClock would otherwise take up the
    // test's setting again, and a malformed one would stop the test program.
    void TearDown() override {
        unsetenv("ORMB_CLOCK");
        UseRealClock();
    }
};

TEST_F(RealClockTest, StartsAtTheMomentOfTheSetting) {
    setenv("ORMB_CLOCK", "2031-07-04 10:20:30.00", 1);
    UseRealClock();
    // The setting leaves half a minute before 10:21 and hours before midnight, so the date, hour
    // and minute can be compared exactly although the clock is running.
    DosDate d = GetDate();
    EXPECT_EQ(d.year, 2031);
    EXPECT_EQ(d.month, 7);
    EXPECT_EQ(d.day, 4);
    EXPECT_EQ(d.day_of_week, 5);
    DosTime t = GetTime();
    EXPECT_EQ(t.hour, 10);
    EXPECT_EQ(t.minute, 20);
    // The clock has run on since it was set, so the seconds and ticks have only a lower bound.
    EXPECT_GE(t.second, 30);
    std::uint32_t tick = BiosTicks();
    EXPECT_GE(tick, 677827u);  // 10:20:30.00
    WaitNextTick();
    // On the real clock more than one tick may pass before the reading, so the test asks for a
    // later tick, not the next one.
    EXPECT_GT(BiosTicks(), tick);
    EXPECT_GT(Milliseconds(), 0u);
}

TEST_F(RealClockTest, VirtualAdvanceLeavesTheRealClockAlone) {
    setenv("ORMB_CLOCK", "2031-07-04 10:20:30.00", 1);
    UseRealClock();
    AdvanceVirtual(3600 * 1000);
    // An hour added by mistake would read 11.
    EXPECT_EQ(GetTime().hour, 10);
}

// Compares the year alone, which stays the same between the two readings unless a new year begins
// just then.
TEST_F(RealClockTest, WithoutASettingItRunsOnTheWallClock) {
    unsetenv("ORMB_CLOCK");
    UseRealClock();
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(GetDate().year, local.tm_year + 1900);
}

// The system's clock put forward by an hour, as daylight saving time begins: the time of day
// follows it, the ticks that time the waits and timers run on.
TEST_F(RealClockTest, OnTheWallClockTheTimeFollowsTheSystemsClockAndTheTicksRunOn) {
    unsetenv("ORMB_CLOCK");
    const char* zone = std::getenv("TZ");
    // Copied, because the setenv below may overwrite the text that getenv points to.
    const std::string saved = zone != nullptr ? zone : "";
    // A zone without offset. Changing the zone moves local time without touching the system's
    // clock, which the test could not set.
    setenv("TZ", "XST0", 1);
    tzset();
    UseRealClock();
    const int hour = GetTime().hour;
    const std::uint32_t tick = BiosTicks();
    // In TZ the sign counts westward, so -1 is one hour ahead of UTC: the local time jumps forward
    // by an hour.
    setenv("TZ", "XST-1", 1);
    tzset();
    const int later = GetTime().hour;
    // Had the ticks followed the jump, about 65543 would have passed; 100 ticks are some five and
    // a half seconds.
    const std::uint32_t ticks_passed = BiosTicks() - tick;
    // The zone is put back before the checks; a variable that was not set is removed, not set to
    // an empty text.
    if (zone != nullptr) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    // Read within a few ticks; the hour may also have turned on its own meanwhile.
    EXPECT_TRUE(later == (hour + 1) % 24 || later == (hour + 2) % 24) << hour << " then " << later;
    EXPECT_LT(ticks_passed, 100u);
}

TEST_F(RealClockTest, AMalformedSettingStopsTheProgram) {
    // A word, a time without hundredths, one without seconds, a date in the wrong order, and a day
    // that February does not have.
    for (const char* setting : {"tomorrow", "2031-07-04 10:20:30", "2031-07-04 10:20",
                                "04-07-2031 10:20:30.00", "2031-02-30 10:20:30.00"}) {
        SCOPED_TRACE(setting);
        setenv("ORMB_CLOCK", setting, 1);
        // A bad setting must end the program instead of letting it run on another time, so the
        // call is made through a helper that reports whether it stopped.
        EXPECT_TRUE(ormb::testing::StopsTheProgram([] { UseRealClock(); }));
    }
}

}  // namespace
}  // namespace ormb::clock
