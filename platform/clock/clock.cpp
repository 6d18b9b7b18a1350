#include "platform/clock/clock.h"

#include <charconv>
#include <chrono>
#include <ctime>
#include <algorithm>
#include <array>
#include <optional>

#include "platform/clock/dates.h"
#include "platform/runtime/exit_chain.h"

namespace ormb::clock {
namespace {

constexpr std::int64_t kMsPerDay = 86400000;
constexpr std::uint64_t kMsPerTick = 55;

// A moment is local time in milliseconds since 1 January 1900 00:00.
using Moment = std::int64_t;

struct ClockState {
    bool is_virtual = false;
    bool on_wall_clock = false;  // the time of day is the system's at every reading
    Moment start = 0;
    std::chrono::steady_clock::time_point real_start;
    std::uint64_t virtual_elapsed = 0;
    std::int64_t midnight_day = 0;  // the day the midnight flag was last taken on
};

std::int64_t DayOf(Moment m) { return m / kMsPerDay; }
std::int64_t MsOfDay(Moment m) { return m % kMsPerDay; }
std::uint32_t TickOf(std::int64_t ms_of_day) {
    return static_cast<std::uint32_t>(ms_of_day * kTicksPerDay / kMsPerDay);
}
// The first millisecond of the day at which `tick` reads.
std::int64_t TickStart(std::int64_t tick) {
    return (tick * kMsPerDay + kTicksPerDay - 1) / kTicksPerDay;
}

std::optional<int> Digits(std::string_view text, std::size_t pos, std::size_t count) {
    int value = 0;
    auto first = text.data() + pos, last = first + count;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec != std::errc() || end != last || *first == '-' || *first == '+') return std::nullopt;
    return value;
}

// "YYYY-MM-DD hh:mm:ss.cc"
std::optional<Moment> ParseMoment(std::string_view text) {
    constexpr std::string_view kShape = "0000-00-00 00:00:00.00";
    if (text.size() != kShape.size()) return std::nullopt;
    for (std::size_t i = 0; i < kShape.size(); ++i) {
        if (kShape[i] != '0' && text[i] != kShape[i]) return std::nullopt;
    }
    auto year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    auto hour = Digits(text, 11, 2), minute = Digits(text, 14, 2), second = Digits(text, 17, 2);
    auto hundredths = Digits(text, 20, 2);
    if (!year || !month || !day || !hour || !minute || !second || !hundredths) return std::nullopt;
    const CivilDate date{*year, *month, *day};
    if (*year < 1980 || !IsValidDate(date) || *hour > 23 || *minute > 59 || *second > 59) {
        return std::nullopt;
    }
    return DaysSince1900(date) * kMsPerDay +
           ((*hour * 3600 + *minute * 60 + *second) * 1000 + *hundredths * 10);
}

Moment WallClockNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    const CivilDate date{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
    return DaysSince1900(date) * kMsPerDay +
           (local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * std::int64_t{1000} +
           now.tv_nsec / 1000000;
}

ClockState StartedAt(Moment start, bool is_virtual) {
    ClockState state;
    state.is_virtual = is_virtual;
    state.start = start;
    state.real_start = std::chrono::steady_clock::now();
    state.midnight_day = DayOf(start);
    return state;
}

// ORMB_CLOCK when it holds a valid moment, else the wall clock.
ClockState RealClock() {
    auto preset = ParseMoment(rt::GetEnv("ORMB_CLOCK"));
    ClockState state = StartedAt(preset ? *preset : WallClockNow(), false);
    state.on_wall_clock = !preset;
    return state;
}

// A setting not of its form stops the program, rather than leave it on the wall clock unsaid.
// Called once the clock is set, so that exit handlers that read it find the wall clock.
void RefuseMalformedSetting() {
    const std::string setting = rt::GetEnv("ORMB_CLOCK");
    if (setting.empty() || ParseMoment(setting)) return;
    rt::RefuseSetting("ORMB_CLOCK: \"" + setting +
                      "\" is not a moment such as 1992-06-21 14:30:00.00.");
}

ClockState& State() {
    static ClockState state = RealClock();
    static bool checked = false;
    if (!checked) {
        checked = true;
        RefuseMalformedSetting();
    }
    return state;
}

std::uint64_t Elapsed(const ClockState& state) {
    if (state.is_virtual) return state.virtual_elapsed;
    auto since = std::chrono::steady_clock::now() - state.real_start;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// The moment the ticks count from: it runs on from the start, so that a change of the system's
// clock cuts no wait or timer short and stretches none.
Moment Now() {
    const ClockState& state = State();
    return state.start + static_cast<Moment>(Elapsed(state));
}

// The moment the time and date are read from: on the wall clock the system's, so that they follow
// its clock when it is set or daylight saving time begins or ends.
Moment TimeOfDayNow() {
    return State().on_wall_clock ? WallClockNow() : Now();
}

// Trivially destructible, so that a source leaving at process exit finds the list still there.
struct SourceList {
    std::array<WaitSource*, 8> items{};
    std::size_t count = 0;
    WaitSource** begin() { return items.data(); }
    WaitSource** end() { return items.data() + count; }
};

SourceList& Sources() {
    static SourceList sources;
    return sources;
}

// Sleeps until `until` or until one of the sources' descriptors has input.
void SleepReal(WaitSource::TimePoint until) {
    std::vector<pollfd> fds;
    for (WaitSource* source : Sources()) until = std::min(until, source->PrepareWait(fds));
    const auto left = std::max(until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero());
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    const timespec timeout{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    ::ppoll(fds.data(), fds.size(), &timeout, nullptr);  // an interrupted wait ends early, as any wake does
}

}  // namespace

void AddWaitSource(WaitSource* source) {
    SourceList& list = Sources();
    if (list.count < list.items.size()) list.items[list.count++] = source;
}

void RemoveWaitSource(WaitSource* source) {
    SourceList& list = Sources();
    list.count = static_cast<std::size_t>(std::remove(list.begin(), list.end(), source) - list.begin());
}

bool WaitUntil(std::uint64_t deadline_ms) {
    ClockState& state = State();
    if (state.is_virtual) {
        state.virtual_elapsed = std::max(state.virtual_elapsed, deadline_ms);
    } else if (Elapsed(state) < deadline_ms) {
        SleepReal(state.real_start + std::chrono::milliseconds(deadline_ms));
    }
    for (WaitSource* source : Sources()) source->AfterWait();
    return Milliseconds() >= deadline_ms;
}

std::uint32_t BiosTicks() { return TickOf(MsOfDay(Now())); }

bool TakeMidnightFlag() {
    std::int64_t today = DayOf(Now());
    bool wrapped = today != State().midnight_day;
    State().midnight_day = today;
    return wrapped;
}

DosTime GetTime() {
    std::int64_t ms = MsOfDay(TimeOfDayNow());
    return {static_cast<std::uint8_t>(ms / 3600000), static_cast<std::uint8_t>(ms / 60000 % 60),
            static_cast<std::uint8_t>(ms / 1000 % 60), static_cast<std::uint8_t>(ms % 1000 / 10)};
}

DosDate GetDate() {
    std::int64_t days = DayOf(TimeOfDayNow());
    CivilDate date = CivilDateOf(days);
    // 1 January 1900 was a Monday.
    return {static_cast<std::uint16_t>(date.year), static_cast<std::uint8_t>(date.month),
            static_cast<std::uint8_t>(date.day), static_cast<std::uint8_t>((days + 1) % 7)};
}

std::uint64_t Milliseconds() { return Elapsed(State()); }

std::int32_t SecondsOfDay() { return static_cast<std::int32_t>(MsOfDay(TimeOfDayNow()) / 1000); }

// On the virtual clock nothing ends a wait early, so a slice there is a millisecond.
void GiveUpTimeSlice() { WaitUntil(Milliseconds() + (State().is_virtual ? 1 : kMsPerTick)); }

void SleepMilliseconds(std::uint32_t ms) {
    const std::uint64_t deadline = Milliseconds() + ms;
    while (!WaitUntil(deadline)) {
    }
}

void WaitNextTick() {
    const std::uint32_t tick = BiosTicks();
    while (BiosTicks() == tick) {
        const std::int64_t ms = MsOfDay(Now());
        WaitUntil(Milliseconds() + static_cast<std::uint64_t>(TickStart(TickOf(ms) + std::int64_t{1}) - ms));
    }
}

bool UseVirtualClock(std::string_view moment) {
    auto start = ParseMoment(moment);
    if (!start) return false;
    State() = StartedAt(*start, true);
    return true;
}

void AdvanceVirtual(std::uint64_t ms) {
    if (State().is_virtual) State().virtual_elapsed += ms;
}

bool IsVirtual() { return State().is_virtual; }

void UseRealClock() {
    State() = RealClock();
    RefuseMalformedSetting();
}

}  // namespace ormb::clock
