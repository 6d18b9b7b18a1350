// The interrupt event trace of the full build: while it runs, the interrupt handler and the
// transmit routines append 6-byte entries to a ring, most of them stamped from timer channel 0
// (run in mode 2 meanwhile); the dump writes the ring as a text table. The door build has no
// trace: its recording calls are empty.
#pragma once

#include <cstdint>
#include <string_view>

#include "serial/build_config.h"

namespace ormb::serial {

constexpr std::uint8_t kTimedMarker = 0xA5;
constexpr std::uint16_t kMaxTraceEntries = 10919;

// tag: the handler number 1..4 or the negated port slot (timed), or the kind; marker: A5h for
// a timed entry, 0 else; data: the timestamp, or the value in the low byte.
#pragma pack(push, 1)
struct TraceEvent {
    std::uint8_t tag = 0;
    std::uint8_t marker = 0;
    std::uint32_t data = 0;
};
#pragma pack(pop)
static_assert(sizeof(TraceEvent) == 6);

enum TraceKind : std::uint8_t {
    kTraceIsrExited = 0,
    kTraceInterruptId = 1,
    kTraceLineStatus = 2,
    kTraceReceive = 3,
    kTraceTransmit = 4,
    kTraceModemStatus = 5,
};

#if !ORMB_SERIAL_DOOR

// Starts recording into a new ring of `entries`: 8901 above 10919, 8 without heap.
void StartEventTrace(std::uint16_t entries);
// Stops recording and writes the table to `file_name`; 2940 when it cannot be created.
// Nothing happens while no trace runs.
void DumpEventTrace(std::string_view file_name);
bool EventTraceRunning();
// Timer clocks modulo 2^32: the BIOS tick word above the inverted channel 0 count.
std::uint32_t TraceTimestamp();
// The timestamp from its parts; a pending timer request with a count that just wrapped means
// the BIOS has not counted that tick yet.
std::uint32_t ComposeTimestamp(std::uint16_t tick_word, std::uint16_t inverted_count, bool timer_pending);
// Channel 0 back to mode 3 when a trace still runs (the driver's exit procedure).
void RestoreTraceTimer();

// Recording, for the handler and the transmit routines; nothing while no trace runs.
void TraceTimed(std::int8_t tag);
void TraceValue(TraceKind kind, std::uint8_t value);
void TraceIsrExited();

#else

inline void RestoreTraceTimer() {}
inline void TraceTimed(std::int8_t) {}
inline void TraceValue(TraceKind, std::uint8_t) {}
inline void TraceIsrExited() {}

#endif

}  // namespace ormb::serial
