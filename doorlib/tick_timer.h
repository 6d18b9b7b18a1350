// Timers in BIOS ticks (about 18.2 a second, back to 0 at midnight after 1,573,040), tested
// across midnight.
#pragma once

#include <cstdint>

namespace ormb::doorlib {

constexpr std::int32_t kTicksPerDay = 1573040;

// Start and expiry tick; the expiry may lie past kTicksPerDay when the timer runs over midnight.
struct EventTimer {
    std::int32_t start = 0;
    std::int32_t expiry = 0;
};
static_assert(sizeof(EventTimer) == 8);

// The BIOS tick count since midnight.
std::int32_t BiosTicks();

// seconds x 1675 div 92, without overflow.
std::int64_t SecsToTicks(std::int64_t seconds);

// Starts the timer now; `ticks` is limited to one day.
void NewTimer(EventTimer& timer, std::int64_t ticks);
void NewTimerSecs(EventTimer& timer, std::int64_t seconds);
bool TimerExpired(const EventTimer& timer);
// Ticks since the start, over one midnight.
std::int32_t ElapsedTicks(const EventTimer& timer);
// Waits `ticks` (at most a day) giving up the processor; nothing for 0 or less.
void WaitTicks(std::int64_t ticks);

// Counting-loop iterations per millisecond, measured by CalibrateDelay.
extern std::uint16_t DelayLoopsPerMs;
void CalibrateDelay();
void InitTimerUnit();

}  // namespace ormb::doorlib
