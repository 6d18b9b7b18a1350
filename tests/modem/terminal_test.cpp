/*
 * Runs terminal mode on a simulated UART whose far end is a modem or a loop plug, and checks the
 * screen, the lines and the event trace. A test opens the port, lets Screens play the keys with
 * idle passes for the answers to arrive, and reads the last screen. On leaving, the trace is
 * written to QXMODEM.LOG, which LogLines takes apart. The port has to be open before TerminalMode
 * runs.
 */
#include "modem/terminal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "modem/screen.h"
#include "platform/pc/line.h"
#include "platform/pc/pc.h"
#include "platform/runtime/heap.h"
#include "serial/event_trace.h"
#include "tests/modem/modem_fixture.h"

namespace ormb::modem::testing {
namespace {

using Terminal = ModemTest;

constexpr std::string_view kHeader = "Event#        Time   ISR  Data  [Hex]    Event";
constexpr std::string_view kDashes = "------        ----   ---  ----  -----    -----";
constexpr std::string_view kLegend = "[F2] - Hang Up  │[F3] - DOS  │[F4] - Answer Phone │[F5] - Reset  │[F10] - Menu  ";

// Reads in binary and drops the carriage return itself, so the lines compare without their CR LF.
// A file that cannot be opened gives no lines.
std::vector<std::string> LogLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// For a blank row find_last_not_of gives npos, and npos + 1 is 0, so the whole row is erased.
std::string Trimmed(std::string row) { return row.erase(row.find_last_not_of(' ') + 1); }

TEST_F(Terminal, TypedCommandsGoToTheModemAndEitherWayOutWritesTheTrace) {
    for (const char* leave : {"<F10>", "<Esc>"}) {
        SCOPED_TRACE(leave);
        Boot("modem");
        OpenPort();
        // Makes sure that the log read below was written by this pass.
        fs::remove(Host("QXMODEM.LOG"));
        const auto screens = Screens("AT<Enter>" + Idles(200) + leave, TerminalMode);
        ASSERT_FALSE(screens.empty());
        const Screen& s = screens.back();
        EXPECT_EQ(Trimmed(s.Row(2)), "AT");
        EXPECT_EQ(Trimmed(s.Row(3)), "OK");
        EXPECT_EQ(s.Row(24), kLegend);
        EXPECT_EQ(s.AttrAt(1, 24), 0x70);
        EXPECT_FALSE(serial::EventTraceRunning());
        const std::vector<std::string> log = LogLines(Host("QXMODEM.LOG"));
        ASSERT_GT(log.size(), 2u);
        EXPECT_EQ(log[0], kHeader);
        EXPECT_EQ(log[1], kDashes);
        std::vector<std::string> sent, received;
        for (const std::string& line : log) {
            // Columns 23 to 27 reach into the Data column, whose text begins at 26. The entry sent
            // for Enter is longer and is cut after "<C".
            if (line.ends_with("transmit character")) sent.push_back(line.substr(23, 5));
            if (line.ends_with("receive character")) received.push_back(line.substr(23, 5));
        }
        EXPECT_EQ(sent, (std::vector<std::string>{"   A ", "   T ", "   <C"}));
        // Three characters of echo, A, T and CR, and six of answer, CR LF O K CR LF, make nine.
        EXPECT_GE(received.size(), 9u);  // the echo and "OK" with its line ends
        // Lets go of the port before the next pass boots the machine and opens it again.
        State().port.reset();
        serial::PortRegistryExitProc();
    }
}

TEST_F(Terminal, ALongSessionKeepsTheLastEventsFromATimedOne) {
    Boot("loop");
    OpenPort();
    // The loop plug sends each typed character back, so 1000 characters cause more events than the
    // trace keeps.
    const auto screens = Screens(std::string(1000, 'a') + Idles(6000) + "<F10>", TerminalMode);
    const std::vector<std::string> log = LogLines(Host("QXMODEM.LOG"));
    ASSERT_GT(log.size(), 2u);
    const std::string first = log[2].substr(23);
    EXPECT_TRUE(first.ends_with("ISR entered") || first.ends_with("transmitter call")) << first;
    int last_number = 0;
    // Looks backwards for the last line with text; its first five columns hold the event number,
    // and stoi skips their leading blanks.
    for (auto it = log.rbegin(); it != log.rend() && last_number == 0; ++it) {
        if (!it->empty()) last_number = std::stoi(it->substr(0, 5));
    }
    EXPECT_LE(last_number, 5000);
    // Events dropped to begin at a timed one leave the last number a little under 5000.
    EXPECT_GT(last_number, 4990);
    const auto received = std::count_if(log.begin(), log.end(), [](const std::string& l) {
        return l.ends_with("receive character");
    });
    EXPECT_GT(received, 0);
    // Fewer than were typed, as the oldest events have gone from the trace.
    EXPECT_LT(received, 1000);
}

TEST_F(Terminal, WithoutHeapForTheTraceTheTerminalRunsAndWritesNoLog) {
    OpenPort();
    rt::SetHeapBudget(10000000);
    // A known budget less what is still available gives the heap in use.
    const std::int32_t used = 10000000 - rt::MemAvail();
    // Leaves 1000 bytes free, too few for the trace.
    rt::SetHeapBudget(used + 1000);
    const auto screens = Screens("AT<Enter>" + Idles(200) + "<F10>", TerminalMode);
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(Trimmed(screens.back().Row(3)), "OK");
    EXPECT_FALSE(fs::exists(Host("QXMODEM.LOG")));
    // Mode 3 is the square wave the BIOS sets for its timer tick.
    EXPECT_EQ(pc::CurrentMachine().Timer().Mode(), 3);
}

TEST_F(Terminal, ALineErrorIsReportedAndTheInputFlushed) {
    Boot("loop");
    OpenPort();
    // The cast to a reference throws unless the line is a loop plug, so booting with "loop" has to
    // come first. The mark is set before the key is typed, so the returned "a" carries the parity
    // error.
    dynamic_cast<pc::LoopPlug&>(pc::CurrentMachine().UartAt(0x3F8)->Line()).MarkNext(pc::kParityError);
    const auto screens = Screens("a" + Idles(100) + "<F10>", TerminalMode);
    ASSERT_FALSE(screens.empty());
    const Screen& s = screens.back();
    EXPECT_EQ(Trimmed(s.Row(3)), "Line error - 12902");
    EXPECT_EQ(State().port->InputCount(), 0);
}

TEST_F(Terminal, AfterTheDosShellTheLinesAreUpAndTheTerminalWorksOn) {
    OpenPort();
    const auto screens = Screens("<F3>AT<Enter>" + Idles(200) + "<F10>", TerminalMode);
    ASSERT_FALSE(screens.empty());
    EXPECT_EQ(Trimmed(screens.back().Row(3)), "OK");
    // OUT2 matters as much as the modem lines: on a PC it gates the UART's interrupt, without
    // which no answer would be received.
    EXPECT_EQ(pc::inb(0x3FC) & 0x0B, 0x0B);  // DTR, RTS and OUT2
    EXPECT_EQ(State().port->ModemControl() & 0x03, 0x03);
}

}  // namespace
}  // namespace ormb::modem::testing
