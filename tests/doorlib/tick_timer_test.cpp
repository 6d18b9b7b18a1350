/*
 * Drives the tick-count timers with a virtual clock, so that crossing midnight, when the count
 * falls back to 0, can be tested without waiting. The fixture sets the clock shortly before
 * midnight, and a test steps it to chosen ticks and checks whether a timer has expired and how
 * much time has passed. Stepping only goes forward, so the ticks within a test must follow in
 * clock order.
 */
#include "doorlib/tick_timer.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/clock/clock.h"

namespace ormb::doorlib {
namespace {

// A virtual clock a little before midnight, stepped one tick at a time.
class TickTimerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(clock::UseVirtualClock("2026-12-21 23:59:50.00")); }
    void TearDown() override { clock::UseRealClock(); }

    // Moves the clock forward to `tick` (the next time the count reads it).
    static void AdvanceTo(std::int32_t tick) {
        // The start is ten seconds, about 182 ticks, before midnight, so 200 steps reach just past
        // it. The limit keeps a tick that was already passed from looping on.
        for (int step = 0; step < 200 && BiosTicks() != tick; ++step) clock::WaitNextTick();
        ASSERT_EQ(BiosTicks(), tick);
    }
};

TEST(SecsToTicksTest, ConvertsWithoutOverflow) {
    struct Case {
        std::int64_t seconds, ticks;
    };
    // Fractions are dropped toward zero, so -10 seconds mirrors 10.
    const std::vector<Case> cases = {
        {0, 0},           {1, 18},     {10, 182},           {60, 1092}, {3600, 65543},
        {86400, 1573043}, {-10, -182}, {2000000, 36413043},  // seconds x 1675 is past 32 bits here
    };
    for (const auto& c : cases) EXPECT_EQ(SecsToTicks(c.seconds), c.ticks) << c.seconds;
}

TEST_F(TickTimerTest, RunsAcrossMidnight) {
    AdvanceTo(kTicksPerDay - 10);
    EventTimer timer;
    NewTimer(timer, 36);
    EXPECT_EQ(timer.start, kTicksPerDay - 10);
    // The expiry is not wrapped: 36 ticks from 10 before midnight is stored as a day plus 26, and
    // the timer is still running at count 26.
    EXPECT_EQ(timer.expiry, kTicksPerDay + 26);

    AdvanceTo(10);
    EXPECT_FALSE(TimerExpired(timer));
    EXPECT_EQ(ElapsedTicks(timer), 20);
    AdvanceTo(26);
    EXPECT_FALSE(TimerExpired(timer));
    AdvanceTo(27);
    EXPECT_TRUE(TimerExpired(timer));
    AdvanceTo(30);
    EXPECT_TRUE(TimerExpired(timer));
    EXPECT_EQ(ElapsedTicks(timer), 40);
}

TEST_F(TickTimerTest, ExpiresOnlyAfterTheExpiryTick) {
    AdvanceTo(kTicksPerDay - 40);
    EventTimer timer;
    NewTimer(timer, 5);
    EXPECT_FALSE(TimerExpired(timer));
    AdvanceTo(kTicksPerDay - 35);
    EXPECT_FALSE(TimerExpired(timer));
    AdvanceTo(kTicksPerDay - 34);
    EXPECT_TRUE(TimerExpired(timer));
    // Past midnight the count is below the start: still expired.
    AdvanceTo(2);
    EXPECT_TRUE(TimerExpired(timer));
}

TEST_F(TickTimerTest, TimersAreLimitedToOneDay) {
    EventTimer timer;
    // Lengths beyond a day in either direction are cut to one day. The negative length below does
    // not fit 32 bits, so it must be limited before it is narrowed.
    NewTimer(timer, 2000000);
    EXPECT_EQ(timer.expiry, timer.start + kTicksPerDay);
    NewTimerSecs(timer, 10);
    EXPECT_EQ(timer.expiry, timer.start + 182);
    NewTimerSecs(timer, 1000000);
    EXPECT_EQ(timer.expiry, timer.start + kTicksPerDay);
    NewTimer(timer, -5000000000);
    EXPECT_EQ(timer.expiry, timer.start - kTicksPerDay);
    EXPECT_TRUE(TimerExpired(timer));
}

TEST_F(TickTimerTest, ElapsedTicksWrapAtMidnight) {
    // A day has 1573040 ticks here: 40 up to midnight plus 5 after it make 45.
    const EventTimer timer{1573000, 1573100};
    AdvanceTo(1573000);
    EXPECT_EQ(ElapsedTicks(timer), 0);
    AdvanceTo(5);
    EXPECT_EQ(ElapsedTicks(timer), 45);
}

TEST_F(TickTimerTest, WaitTicksWaitsPastTheExpiry) {
    for (std::int64_t ticks : {0, -3}) {
        std::int32_t before = BiosTicks();
        std::uint64_t ms = clock::Milliseconds();
        WaitTicks(ticks);
        EXPECT_EQ(BiosTicks(), before) << ticks;
        EXPECT_EQ(clock::Milliseconds(), ms) << ticks;
    }
    AdvanceTo(kTicksPerDay - 3);
    WaitTicks(5);
    // Start is 3 before midnight, so the expiry falls on count 2 and the wait ends one tick later.
    EXPECT_EQ(BiosTicks(), 3);  // expired once the count passed start + 5
}

TEST_F(TickTimerTest, CalibrationFitsTheWholeCountIntoOneTick) {
    InitTimerUnit();
    // The 50000 loops are divided by the 55 milliseconds of a tick, giving 909 in whole numbers.
    EXPECT_EQ(DelayLoopsPerMs, 50000 / 55);
}

}  // namespace
}  // namespace ormb::doorlib
