// One clock per process: BIOS ticks, DOS time and date and milliseconds. Real (the wall clock at
// start, then the monotonic clock; ORMB_CLOCK starts it at a given moment) or virtual (tests: it
// starts where the test says and moves only when the program waits or the test advances it). On
// the wall clock, time and date are the system's at each reading, so that they follow its clock
// when it is set or daylight saving time begins or ends, while the ticks, which time the waits
// and timers, run on unchanged.
#pragma once

#include <chrono>
#include <cstdint>
#include <poll.h>
#include <string_view>
#include <vector>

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

// What must keep running while the program waits: the emulated hardware, the keyboard. Every
// wait of the program goes through WaitUntil, which wakes a source when its input arrives or its
// next event is due and lets every source catch up after it.
class WaitSource {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    virtual ~WaitSource() = default;
    // Adds the descriptors whose input ends a wait; returns when the source next has something
    // due (TimePoint::max() for nothing).
    virtual TimePoint PrepareWait(std::vector<pollfd>& fds) = 0;
    // After each wait: takes in what arrived and brings the source up to the present.
    virtual void AfterWait() = 0;
};
void AddWaitSource(WaitSource* source);
void RemoveWaitSource(WaitSource* source);

// The program's one way of waiting: sleeps until Milliseconds() reaches `deadline_ms`, until a
// source's descriptor has input or until a source has an event due, whichever comes first, then
// lets the sources catch up. A virtual clock jumps to the deadline. True once the deadline passed.
bool WaitUntil(std::uint64_t deadline_ms);
// The time-slice release of a waiting loop: one wait of at most a tick (a millisecond on the
// virtual clock).
void GiveUpTimeSlice();
// Waits that last their whole time, the sources running meanwhile.
void SleepMilliseconds(std::uint32_t ms);
void WaitNextTick();

// Tests: a virtual clock from "YYYY-MM-DD hh:mm:ss.cc"; false when the text is malformed.
bool UseVirtualClock(std::string_view moment);
void AdvanceVirtual(std::uint64_t ms);
bool IsVirtual();
// Back to the real clock (ORMB_CLOCK or the wall clock).
void UseRealClock();

}  // namespace ormb::clock
