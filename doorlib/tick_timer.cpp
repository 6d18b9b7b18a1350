/*
 * Timers hold a start and an expiry on the BIOS tick count and are tested by polling it. The count
 * falls back to 0 at midnight, so a reading below the start is taken as one midnight passed.
 */
#include "doorlib/tick_timer.h"

#include <algorithm>

#include "platform/clock/clock.h"

namespace ormb::doorlib {

std::uint16_t DelayLoopsPerMs = 0;

std::int32_t BiosTicks() { return static_cast<std::int32_t>(clock::BiosTicks()); }

std::int64_t SecsToTicks(std::int64_t seconds) { return seconds * 1675 / 92; }

void NewTimer(EventTimer& timer, std::int64_t ticks) {
    timer.start = BiosTicks();
    // A negative count (expired at once) is bounded too, so that the sum cannot overflow.
    timer.expiry = timer.start + static_cast<std::int32_t>(
                                     std::clamp<std::int64_t>(ticks, -kTicksPerDay, kTicksPerDay));
}

void NewTimerSecs(EventTimer& timer, std::int64_t seconds) {
    NewTimer(timer, SecsToTicks(seconds));
}

bool TimerExpired(const EventTimer& timer) {
    std::int32_t now = BiosTicks();
    if (now > timer.expiry) return true;
    // With start 1573000 and expiry 1573100, a reading of 60 after midnight stands for 1573100 and
    // is not yet expired; 61 is.
    return now < timer.start && now + kTicksPerDay > timer.expiry;
}

std::int32_t ElapsedTicks(const EventTimer& timer) {
    std::int32_t now = BiosTicks();
    return now >= timer.start ? now - timer.start : now - timer.start + kTicksPerDay;
}

void WaitTicks(std::int64_t ticks) {
    // Expiry is a strict test, so a timer of 0 ticks would still wait for the next tick.
    if (ticks <= 0) return;
    EventTimer timer;
    NewTimer(timer, ticks);
    while (!TimerExpired(timer)) clock::WaitNextTick();
}

void CalibrateDelay() {
    constexpr std::uint16_t kMostLoops = 50000;
    constexpr std::uint16_t kMsPerTick = 55;
    // Bounds the count when the tick word does not change in time; the result is then 50000 / 55 =
    // 909.
    DelayLoopsPerMs = kMostLoops;
    clock::WaitNextTick();
    auto tick_word = [] { return static_cast<std::uint16_t>(clock::BiosTicks()); };
    std::uint16_t first = tick_word();
    std::uint16_t i = 1;
    while (i != DelayLoopsPerMs && tick_word() == first) ++i;
    DelayLoopsPerMs = i / kMsPerTick;
}

void InitTimerUnit() { CalibrateDelay(); }

}  // namespace ormb::doorlib
