// One clock per process: BIOS ticks, DOS time and date and milliseconds, all read from the same
// moment. Real (the wall clock at start, then the monotonic clock; ORMB_CLOCK starts it at a
// given moment) or virtual (tests: it starts where the test says and moves only when the
// program waits or the test advances it).
#pragma once

#include <cstdint>
#include <string_view>

namespace ormb::clock {

constexpr std::uint32_t kTicksPerDay = 1573040;  // the BIOS count wraps to 0 at midnight

struct DosTime {
    std::uint8_t hour = 0, minute = 0, second = 0, hundredths = 0;
};
struct DosDate {
    std::uint16_t year = 1980;
    std::uint8_t month = 1, day = 1;
    std::uint8_t day_of_week = 0;  // 0 = Sunday
};

// BIOS tick count since midnight (0040:006C).
std::uint32_t BiosTicks();
// The BIOS midnight flag (0040:0070): set when the count wrapped since it was last read;
// reading clears it.
bool TakeMidnightFlag();

DosTime GetTime();  // INT 21h 2Ch
DosDate GetDate();  // INT 21h 2Ah
// Milliseconds since the clock started (monotonic, never wraps at midnight).
std::uint64_t Milliseconds();
// Seconds since midnight, as the run-time's time routines give them.
std::int32_t SecondsOfDay();

// Waiting: the program gives up the processor instead of spinning. A virtual clock jumps.
void SleepMilliseconds(std::uint32_t ms);
void WaitNextTick();

// Tests: a virtual clock from "YYYY-MM-DD hh:mm:ss.cc"; false when the text is malformed.
bool UseVirtualClock(std::string_view moment);
void AdvanceVirtual(std::uint64_t ms);
bool IsVirtual();
// Back to the real clock (ORMB_CLOCK or the wall clock).
void UseRealClock();

}  // namespace ormb::clock
