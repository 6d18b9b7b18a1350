/*
 * Records serial interrupt and transmitter events in a ring and writes them out as a table with
 * times in milliseconds. StartEventTrace allocates the ring, sets timer channel 0 to a mode that
 * serves as a fine clock and measures what a timestamp costs. The recording functions then append,
 * overwriting the oldest entries once the ring is full, until DumpEventTrace ends the trace,
 * restores the timer and writes the entries in order. All share the one trace held by Current();
 * while that is null, recording and dumping do nothing.
 */
#include "serial/event_trace.h"

#include <cinttypes>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/rtfile.h"
#include "platform/pc/pc.h"
#include "serial/uart_driver.h"
#include "serial/uart_registers.h"

namespace ormb::serial {

using pc::inb;
using pc::outb;

namespace {

constexpr std::uint16_t kTimerData = 0x40;
constexpr std::uint16_t kTimerControl = 0x43;
constexpr std::uint8_t kLatchChannel0 = 0x00;
constexpr std::uint8_t kRateGenerator = 0x34;  // channel 0, low then high byte, mode 2
constexpr std::uint8_t kSquareWave = 0x36;     // mode 3, as the BIOS leaves it
constexpr std::uint8_t kReadRequests = 0x0A;   // OCW3: the next read of 20h gives the IRR
constexpr double kTimerHz = 1193181.667;
constexpr int kCalibrationRounds = 1000;

struct Trace {
    std::vector<TraceEvent> ring;
    HeapCharge charge;
    std::size_t write = 0;  // next entry
    bool wrapped = false;
    std::int32_t overhead = 0;
    std::uint32_t start_time = 0;
};

std::unique_ptr<Trace>& Current() {
    static std::unique_ptr<Trace> trace;
    return trace;
}

// The two zero bytes load a count of 0, which the timer takes as 65536, so the BIOS tick keeps its
// usual rate in either mode. Timestamps need mode 2, because mode 3 steps the count by two and
// runs through it twice a tick.
void SetTimerMode(std::uint8_t control) {
    outb(kTimerControl, control);
    outb(kTimerData, 0);
    outb(kTimerData, 0);
}

void Append(TraceEvent event) {
    Trace* t = Current().get();
    if (!t) return;
    pc::IrqGuard off;
    t->ring[t->write] = event;
    if (++t->write == t->ring.size()) {
        t->write = 0;
        t->wrapped = true;
    }
}

// "<CR >", "<HIH>" or the character and four blanks; received and sent characters only.
std::string CharacterPart(std::uint8_t kind, std::uint8_t value) {
    static constexpr char kControlNames[32][4] = {
        "NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL", "BS ", "TAB", "LF ", "VT ", "FF ", "CR ", "SO ", "SI ",
        "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB", "CAN", "EM ", "SUB", "ESC", "FS ", "GS ", "RS ", "US "};
    if (kind != kTraceReceive && kind != kTraceTransmit) return {};
    if (value < 0x20) return std::string("<") + kControlNames[value] + ">";
    if (value >= 0x80) return "<HIH>";
    return std::string(1, static_cast<char>(value)) + "    ";
}

// Indexed by the tag, so the order of the texts must follow the TraceKind values; Entry passes no
// tag above kTraceModemStatus.
std::string_view ValueText(std::uint8_t kind) {
    static constexpr std::string_view kTexts[] = {"", "interrupt ID", "line status", "receive character",
                                                  "transmit character", "modem status"};
    return kTexts[kind];
}

// Remembers the slot of the last timed entry, since value entries carry none of their own and are
// printed under it.
class TableWriter {
public:
    TableWriter(const Trace& trace, dos::TextFile& file) : trace_(trace), file_(file) {}

    void Entry(const TraceEvent& e) {
        if (e.marker == kTimedMarker) {
            // The tag is signed: FDh is -3, a transmitter call on slot 3, while 03h is the handler
            // entered for slot 3.
            const auto tag = static_cast<std::int8_t>(e.tag);
            transmitter_call_ = tag < 0;
            slot_ = transmitter_call_ ? -tag : tag;
            Timed(e.data, transmitter_call_ ? "transmitter call" : "ISR entered");
        } else if (e.tag == kTraceIsrExited) {
            Timed(e.data, "ISR exited");
            file_.WriteLn();
        } else if (e.tag <= kTraceModemStatus) {
            const auto value = static_cast<std::uint8_t>(e.data);
            char field[24], line[96];
            std::snprintf(field, sizeof field, "   %s [%02X]     ", CharacterPart(e.tag, value).c_str(), value);
            std::snprintf(line, sizeof line, "%5d%14s%4d%18s", number_, "", slot_, field);
            file_.WriteLn(std::string(line) + std::string(ValueText(e.tag)));
            // The blank line that ends a transmitter call's group follows the character it sent; a
            // group of the handler ends at its exit event.
            if (e.tag == kTraceTransmit && transmitter_call_) {
                file_.WriteLn();
                transmitter_call_ = false;
            }
        } else {
            file_.WriteLn("unknown eventtype " + std::to_string(e.tag));
        }
        ++number_;
    }

private:
    void Timed(std::uint32_t timestamp, std::string_view text) {
        // Unsigned arithmetic keeps the difference right when the timestamp has wrapped past zero.
        // 11932 clocks print as 10.000 ms.
        const std::uint32_t clocks = timestamp - trace_.start_time - static_cast<std::uint32_t>(trace_.overhead);
        char line[96];
        std::snprintf(line, sizeof line, "%5d%14.3f%4d%18s", number_, clocks * 1000.0 / kTimerHz, slot_, "");
        file_.WriteLn(std::string(line) + std::string(text));
    }

    const Trace& trace_;
    dos::TextFile& file_;
    int number_ = 1;
    int slot_ = 0;
    bool transmitter_call_ = false;
};

}  // namespace

// A pending timer request means the BIOS count lacks the latest tick. A small inverted count was
// latched after the counter wrapped, so the tick is added: 1234h with 0005h gives 12350005h. A
// large one was latched before the wrap and belongs to the old tick: FFF0h gives 1234FFF0h.
std::uint32_t ComposeTimestamp(std::uint16_t tick_word, std::uint16_t inverted_count, bool timer_pending) {
    if (timer_pending && inverted_count <= 0xFF) ++tick_word;
    return static_cast<std::uint32_t>(tick_word) << 16 | inverted_count;
}

std::uint32_t TraceTimestamp() {
    outb(reg::kMasterPic, kReadRequests);
    outb(kTimerControl, kLatchChannel0);
    const std::uint8_t requests = inb(reg::kMasterPic);
    const std::uint8_t low = inb(kTimerData);
    const std::uint8_t high = inb(kTimerData);
    // The counter runs down, so it is inverted to make time rise: a count of FFF0h becomes 000Fh.
    const auto inverted = static_cast<std::uint16_t>(0xFFFF - (low | high << 8));
    const std::uint8_t mask = inb(reg::kMasterMask);
    outb(reg::kMasterMask, 0xFF);
    const auto tick_word = static_cast<std::uint16_t>(pc::BiosTickCount());
    outb(reg::kMasterMask, mask);
    return ComposeTimestamp(tick_word, inverted, (requests & 0x01) != 0);
}

void StartEventTrace(std::uint16_t entries) {
    SerialStatus = 0;
    if (entries > kMaxTraceEntries) {
        SerialStatus = kOutOfRange;
        return;
    }
    // A trace already running gives up its ring, and the timer its rate mode until the new
    // ring is there.
    RestoreTraceTimer();
    Current().reset();
    auto trace = std::make_unique<Trace>();
    if (!trace->charge.Take(static_cast<std::int32_t>(entries * sizeof(TraceEvent)))) {
        SerialStatus = kNoHeap;
        return;
    }
    trace->ring.resize(entries);
    SetTimerMode(kRateGenerator);
    // The ring records from the start time on, so that nothing the handler sees while the
    // overhead is measured is missed.
    Trace& t = *trace;
    t.start_time = TraceTimestamp();
    t.overhead = 0;
    // Moving the pointer leaves the Trace where it is, so t stays valid.
    Current() = std::move(trace);
    std::int32_t overhead = 0x7FFF;
    for (int i = 0; i < kCalibrationRounds; ++i) {
        const std::uint32_t first = TraceTimestamp();
        const auto difference = static_cast<std::int32_t>(TraceTimestamp() - first);
        // The smallest difference is kept, since an interrupt between two timestamps can only
        // lengthen it.
        if (difference < overhead) overhead = difference;
    }
    t.overhead = overhead;
}

bool EventTraceRunning() { return Current() != nullptr; }

void RestoreTraceTimer() {
    if (EventTraceRunning()) SetTimerMode(kSquareWave);
}

void DumpEventTrace(std::string_view file_name) {
    if (!EventTraceRunning()) return;
    SetTimerMode(kSquareWave);
    // Taking the trace out of Current() ends the recording, so the ring holds still while it is
    // written.
    const std::unique_ptr<Trace> trace = std::move(Current());
    const std::size_t size = trace->ring.size();
    const std::size_t last = trace->write;
    std::size_t first = 0;
    std::size_t count = last;
    if (trace->wrapped) {
        count = 0;
        // The oldest entry of a full ring is at write, but its group may have lost its start, so
        // the table begins at the first timed entry. With size 8, write at 3 and that entry at 5,
        // n is 2 and the 6 entries 5, 6, 7, 0, 1, 2 are written.
        for (std::size_t n = 0; n < size; ++n) {
            const std::size_t i = (last + n) % size;
            if (trace->ring[i].marker == kTimedMarker) {
                first = i;
                count = size - n;
                break;
            }
        }
    }
    if (count == 0) return;
    dos::TextFile file;
    file.Assign(file_name);
    file.Rewrite();
    if (dos::IOResult() != 0) {
        SerialStatus = kTraceFile;
        return;
    }
    file.WriteLn("Event#        Time   ISR  Data  [Hex]    Event");
    file.WriteLn("------        ----   ---  ----  -----    -----");
    TableWriter table(*trace, file);
    for (std::size_t n = 0; n < count; ++n) table.Entry(trace->ring[(first + n) % size]);
    file.Close();
    SerialStatus = dos::IOResult();
}

void TraceTimed(std::int8_t tag) {
    // The check comes first so that no timer ports are read when no trace is running.
    if (EventTraceRunning()) Append({static_cast<std::uint8_t>(tag), kTimedMarker, TraceTimestamp()});
}

void TraceValue(TraceKind kind, std::uint8_t value) {
    if (EventTraceRunning()) Append({kind, 0, value});
}

void TraceIsrExited() {
    if (EventTraceRunning()) Append({kTraceIsrExited, 0, TraceTimestamp()});
}

}  // namespace ormb::serial
