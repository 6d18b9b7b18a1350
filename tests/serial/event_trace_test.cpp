/*
 * Drives the event trace of the serial unit through a simulated machine: StartEventTrace takes a
 * ring from the program's heap and switches the timer, characters looped through the plug fill the
 * ring, and DumpEventTrace writes it out as a text table and ends the trace. The tests read that
 * table back from the host directory behind drive C and check its columns, times and grouping.
 * Start and dump share SerialStatus, the heap budget and the timer mode, so the tests also check
 * that each comes back as it was on success, refusal and program end. The last test checks the
 * timestamp arithmetic alone, without a machine.
 */
#include "serial/event_trace.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/heap.h"
#include "tests/platform/dos_fixture.h"
#include "tests/serial/serial_fixture.h"

namespace ormb::serial {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kHeader = "Event#        Time   ISR  Data  [Hex]    Event";
constexpr std::string_view kDashes = "------        ----   ---  ----  -----    -----";

// A loop-back plug on COM1 and drive C on a temporary directory for the log.
class EventTrace : public dos::testing::DosDriveOn<SerialTest> {
protected:
    void SetUp() override {
        DosDriveOn::SetUp();
        BootOne();
    }
    // A test that stops early or never dumps leaves its trace running, so this dump ends it while
    // the machine and drive C still exist. With no trace running it writes nothing.
    void TearDown() override {
        DumpEventTrace("C:\\LEFTOVER.LOG");
        DosDriveOn::TearDown();
    }

    // A failed open is reported with EXPECT because ASSERT needs a function returning void.
    std::unique_ptr<ComPort> Open() {
        auto com = ComPort::InitComPort(0, 115200, 0, 8, 1, 2048, 2048, 0x47);
        EXPECT_TRUE(com) << SerialStatus;
        return com;
    }
    // Sends `bytes` through the plug and lets them come back.
    static void Loop(ComPort& com, const std::string& bytes) {
        com.WriteString(bytes);
        ASSERT_TRUE(pc::IdleUntil([&] { return com.OutputCount() == 0; }));
        // An empty output ring does not mean that the last characters have crossed the plug, hence
        // the extra wait.
        IdleFor(5);
    }
    // Binary mode keeps the CR that getline leaves after taking the LF, so every line's ending can
    // be checked. A blank table line arrives as a lone CR and is returned as an empty string; a
    // missing file gives no lines.
    std::vector<std::string> Log(const std::string& name) const {
        std::ifstream in(root_ / name, std::ios::binary);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            EXPECT_FALSE(line.empty() || line.back() != '\r') << "a line without CR LF: " << line;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }
    bool Exists(const std::string& name) const { return fs::exists(root_ / name); }
    // Mode 3 is the timer's standard mode and mode 2 the one while tracing. In mode 3 the counter
    // steps by two and runs down twice per tick, so a reading does not tell which half it is in;
    // mode 2 runs down once.
    static std::uint8_t TimerMode() { return pc::CurrentMachine().Timer().Mode(); }

};

// The text of a table line after its number, time or blanks, and slot: the data field and the
// event's name.
std::string Event(const std::string& line) { return line.size() > 23 ? line.substr(23) : std::string(); }

TEST_F(EventTrace, RingSizeAndHeapDecideWhetherATraceStartsAndTheTimerChangesOnlyThen) {
    struct Case {
        std::uint16_t entries;
        std::int32_t heap;  // 0: the default budget
        std::uint16_t status;
        std::uint8_t mode;
    };
    // An entry takes 6 bytes: 100 entries need 600, so a budget of 599 is one byte short. 10919
    // entries (65514 bytes) are the most accepted here, and 10920 are refused by their number,
    // whatever the heap holds.
    const Case cases[] = {
        {10920, 0, kOutOfRange, 3}, {10919, 0, 0, 2}, {100, 599, kNoHeap, 3}, {100, 0, 0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entries);
        rt::SetHeapBudget(c.heap);
        const std::int32_t before = rt::MemAvail();
        StartEventTrace(c.entries);
        EXPECT_EQ(SerialStatus, c.status);
        EXPECT_EQ(EventTraceRunning(), c.status == 0);
        EXPECT_EQ(TimerMode(), c.mode);
        EXPECT_EQ(before - rt::MemAvail(), c.status == 0 ? c.entries * 6 : 0);
        // Refused starts are dumped too: with no trace to end, the dump must leave timer and heap
        // as they were.
        DumpEventTrace("C:\\T.LOG");
        EXPECT_EQ(TimerMode(), 3);
        EXPECT_EQ(rt::MemAvail(), before);
        rt::SetHeapBudget(0);
    }
}

TEST_F(EventTrace, ADumpWithoutATraceWritesNothingAndKeepsTheStatus) {
    // An arbitrary value that a dump setting any status, even 0, would overwrite.
    SerialStatus = 1234;
    DumpEventTrace("C:\\T.LOG");
    EXPECT_EQ(SerialStatus, 1234);
    EXPECT_FALSE(Exists("T.LOG"));
}

TEST_F(EventTrace, ASecondStartReplacesTheRingWithoutKeepingTheFirst) {
    const std::int32_t before = rt::MemAvail();
    StartEventTrace(1000);
    StartEventTrace(10);
    // Only the second ring counts: 10 entries of 6 bytes. Had the first been kept, 6060 bytes
    // would be gone.
    EXPECT_EQ(before - rt::MemAvail(), 60);
}

TEST_F(EventTrace, ASecondStartThatTheHeapRefusesEndsTheTraceWithTheTimerInItsStandardMode) {
    // The first ring takes 600 of the 1000 bytes. The second needs 1200, which does not fit even
    // once the first is released, and the full 1000 available afterwards show that it was.
    rt::SetHeapBudget(1000);
    StartEventTrace(100);
    ASSERT_EQ(TimerMode(), 2);
    StartEventTrace(200);
    EXPECT_EQ(SerialStatus, kNoHeap);
    EXPECT_FALSE(EventTraceRunning());
    EXPECT_EQ(TimerMode(), 3);
    EXPECT_EQ(rt::MemAvail(), 1000);
    rt::SetHeapBudget(0);
}

TEST_F(EventTrace, LoopedCharactersShowTheirDataFieldsInTheTable) {
    auto com = Open();
    StartEventTrace(5000);
    // One character for each form of the data field: a printable one, a control character and one
    // with the high bit set.
    Loop(*com, "A\r\xC1");
    DumpEventTrace("C:\\QXMODEM.LOG");
    EXPECT_EQ(SerialStatus, 0);
    EXPECT_EQ(TimerMode(), 3);
    EXPECT_FALSE(EventTraceRunning());
    const std::vector<std::string> log = Log("QXMODEM.LOG");
    ASSERT_GT(log.size(), 2u);
    EXPECT_EQ(log[0], kHeader);
    EXPECT_EQ(log[1], kDashes);

    std::vector<std::string> received, sent;
    for (const std::string& line : log) {
        // Column 19 is where the slot begins, so the comparison covers slot, data field and name
        // but not the number and time, which vary.
        if (line.ends_with("receive character")) received.push_back(line.substr(19));
        if (line.ends_with("transmit character")) sent.push_back(line.substr(19));
    }
    const std::vector<std::string> fields = {"   A     [41]     ", "   <CR > [0D]     ", "   <HIH> [C1]     "};
    ASSERT_EQ(received.size(), fields.size());
    ASSERT_EQ(sent.size(), fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        EXPECT_EQ(received[i], "   1" + fields[i] + "receive character");
        EXPECT_EQ(sent[i], "   1" + fields[i] + "transmit character");
    }
}

TEST_F(EventTrace, TimesNeverDecreaseOverManyTicks) {
    auto com = Open();
    StartEventTrace(kMaxTraceEntries);
    Loop(*com, std::string(1500, 'x'));  // about 130 ms: the BIOS tick count moves on twice
    DumpEventTrace("C:\\QXMODEM.LOG");
    double last = 0;
    int timed = 0;
    for (const std::string& line : Log("QXMODEM.LOG")) {
        if (line.size() < 19 || line.substr(5, 14).find_first_not_of(' ') == std::string::npos) continue;
        // Both heading lines have text in the time columns, on which std::stod would throw.
        if (line.rfind("Event#", 0) == 0 || line.rfind("------", 0) == 0) continue;
        const double time = std::stod(line.substr(5, 14));
        EXPECT_GE(time, last) << line;
        last = time;
        ++timed;
    }
    EXPECT_GT(timed, 100);
    // A tick lasts about 54.9 ms, so a time above 110 has crossed tick boundaries; the upper limit
    // catches a tick counted wrongly into the high part.
    EXPECT_GT(last, 110.0);
    EXPECT_LT(last, 1000.0);
}

TEST_F(EventTrace, ACharacterArrivingWhileTheTraceStartsIsRecorded) {
    auto com = Open();
    com->WriteString("Z");  // comes back through the plug while the start measures its overhead
    StartEventTrace(5000);
    IdleFor(5);
    DumpEventTrace("C:\\QXMODEM.LOG");
    int received = 0;
    for (const std::string& line : Log("QXMODEM.LOG")) received += line.ends_with("receive character");
    // Exactly one: the character is neither lost during the start nor recorded twice.
    EXPECT_EQ(received, 1);
}

TEST_F(EventTrace, TableLinesKeepTheirColumnsAndGroups) {
    auto com = Open();
    StartEventTrace(5000);
    Loop(*com, "AB");
    DumpEventTrace("C:\\QXMODEM.LOG");
    const std::vector<std::string> log = Log("QXMODEM.LOG");
    ASSERT_GT(log.size(), 2u);
    EXPECT_EQ(Event(log[2]).substr(18), "transmitter call");
    int number = 1;
    bool saw_exit = false, saw_id = false;
    for (std::size_t i = 2; i < log.size(); ++i) {
        const std::string& line = log[i];
        if (line.empty()) continue;
        SCOPED_TRACE(line);
        // Blank lines separate groups and take no number, so the count runs on across them.
        EXPECT_EQ(std::stoi(line.substr(0, 5)), number++);
        const std::string time = line.substr(5, 14);
        const bool timed = time.find_first_not_of(' ') != std::string::npos;
        const std::string name = Event(line).substr(18);
        if (timed) {
            // The time is right-aligned in 14 columns with three decimals.
            EXPECT_EQ(time.substr(time.size() - 4, 1), ".");
            EXPECT_EQ(Event(line).substr(0, 18), std::string(18, ' '));
        }
        // Only these three kinds of entry carry a time; the others follow a timed one in their
        // group.
        EXPECT_EQ(timed, name == "transmitter call" || name == "ISR entered" || name == "ISR exited");
        // A transmitter call forms a group of its own: the call, the character it sent, then a
        // blank line.
        if (name == "transmitter call") {
            ASSERT_LT(i + 2, log.size());
            EXPECT_TRUE(log[i + 1].ends_with("transmit character"));
            EXPECT_EQ(log[i + 2], "");
        }
        if (name == "ISR exited") {
            saw_exit = true;
            ASSERT_LT(i + 1, log.size());
            EXPECT_EQ(log[i + 1], "");
        }
        if (name == "interrupt ID") {
            saw_id = true;
            const std::string field = Event(line).substr(0, 18);
            // An interrupt ID has no character form: nine blanks, then two digits in brackets,
            // padded to the 18 columns of the data field.
            EXPECT_EQ(field.substr(0, 10), std::string(9, ' ') + "[");
            EXPECT_EQ(field.substr(12), "]     ");
        }
        EXPECT_EQ(line.substr(19, 4), "   1");
    }
    // Without these flags the checks inside the loop could pass by never running.
    EXPECT_TRUE(saw_exit);
    EXPECT_TRUE(saw_id);
}

TEST_F(EventTrace, AWrappedRingStartsAtATimedEntry) {
    auto com = Open();
    // Ten looped characters leave at least twenty entries, more than any of these rings holds.
    // Consecutive sizes move the point where the oldest entry is cut off through the groups, so
    // some rings begin in the middle of one.
    for (std::uint16_t entries : {7, 8, 9, 10, 11, 12, 13}) {
        SCOPED_TRACE(entries);
        StartEventTrace(entries);
        Loop(*com, "0123456789");
        DumpEventTrace("C:\\WRAP.LOG");
        const std::vector<std::string> log = Log("WRAP.LOG");
        ASSERT_GT(log.size(), 2u);
        const std::string name = Event(log[2]).substr(18);
        EXPECT_TRUE(name == "ISR entered" || name == "transmitter call") << name;
        EXPECT_EQ(std::stoi(log[2].substr(0, 5)), 1);
        const auto lines = std::count_if(log.begin() + 2, log.end(), [](const std::string& l) { return !l.empty(); });
        // Fewer lines than entries are allowed, since untimed entries ahead of the first timed one
        // are left out.
        EXPECT_LE(lines, entries);
    }
}

TEST_F(EventTrace, ALogThatCannotBeCreatedGives2940AndReleasesTheRing) {
    auto com = Open();
    // Taken with the port already open, so that only the ring can account for a difference.
    const std::int32_t before = rt::MemAvail();
    StartEventTrace(100);
    Loop(*com, "A");
    // The directory does not exist, so creating the file fails after the trace has recorded
    // something.
    DumpEventTrace("C:\\NOWHERE\\QXMODEM.LOG");
    EXPECT_EQ(SerialStatus, kTraceFile);
    EXPECT_FALSE(EventTraceRunning());
    EXPECT_EQ(rt::MemAvail(), before);
    EXPECT_EQ(TimerMode(), 3);
}

TEST_F(EventTrace, NothingRecordedWritesNoFile) {
    // No port is open, so no event reaches the ring; the dump must still end the trace.
    StartEventTrace(100);
    DumpEventTrace("C:\\EMPTY.LOG");
    EXPECT_FALSE(Exists("EMPTY.LOG"));
    EXPECT_FALSE(EventTraceRunning());
}

TEST_F(EventTrace, AProgramEndingWhileTracingGetsItsTimerBack) {
    // The program ends without a dump, so only the work done at its end can put the timer back.
    rt::RunProgram({"TRACE"}, [] {
        InitUartUnit();
        StartEventTrace(100);
        EXPECT_EQ(TimerMode(), 2);
    });
    EXPECT_EQ(TimerMode(), 3);
}

TEST(TraceTimestamp, APendingTickJustAfterTheWrapIsCountedAhead) {
    struct Case {
        std::uint16_t tick, inverted;
        bool pending;
        std::uint32_t expected;
    };
    // The tick is the high word and the inverted count the low one. A pending tick adds one only
    // while the count is below 0x0100, just after the wrap: 0x00FF turns 0x1234 into 0x1235,
    // 0x0100 does not. At 0xFFFF the sum wraps to 0 within 16 bits. A count of 0xFFFF was read
    // before the wrap, so its tick stays.
    const Case cases[] = {
        {0x1234, 0x00FF, true, 0x123500FF}, {0x1234, 0x0100, true, 0x12340100},
        {0x1234, 0x00FF, false, 0x123400FF}, {0xFFFF, 0x0000, true, 0x00000000},
        {0x0001, 0xFFFF, true, 0x0001FFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ComposeTimestamp(c.tick, c.inverted, c.pending), c.expected) << c.tick << " " << c.inverted;
    }
}

}  // namespace
}  // namespace ormb::serial
