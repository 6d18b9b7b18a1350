/*
 * Runs the port and modem tests of QXMODEM against an emulated UART and reads the results off the
 * screens, by row, text and attribute. A typical test opens the port, runs one body under a key
 * script whose last key answers the closing prompt, and checks the screen that waited for it. The
 * line booted decides the outcome: `modem` answers commands, `loop` returns what is written and
 * `none` stays silent. Time is virtual, so measured milliseconds can be compared with exact values
 * or narrow ranges.
 */
#include "modem/port_tests.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "modem/screen.h"
#include "platform/keyboard/keyboard.h"
#include "platform/pc/pc.h"
#include "serial/port_registry.h"
#include "serial/uart_driver.h"
#include "tests/modem/modem_fixture.h"
#include "tests/platform/pc_test_support.h"

namespace ormb::modem::testing {
namespace {

using PortTests = ModemTest;

TEST(ModemArithmetic, TicksRoundToSecondsAtEighteenPointTwoATick) {
    // At 18.2 ticks a second, 9 ticks are 0.49 s and round to 0, while 10 are 0.55 s and round to
    // 1; 182 and 1092 come out at exactly 10 and 60.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{0, 0}, {9, 0}, {10, 1}, {18, 1}, {182, 10}, {1092, 60}};
    for (const auto& [ticks, secs] : cases) EXPECT_EQ(TicksToSecs(ticks), secs) << ticks;
}

TEST(ModemArithmetic, ReceivedTextIsShownInVisibleForm) {
    // CR, LF and space get names and other characters outside the range ! to z their decimal code,
    // so z stays and { becomes [123]. The string with the zero byte is built with its length, as
    // it would otherwise end at that byte.
    const std::pair<std::string, std::string> cases[] = {
        {"ATZ\r\r\nOK\r\n", "ATZ[CR][CR][LF]OK[CR][LF]"},
        {"a b", "a[SPACE]b"},
        {"!z{", "!z[123]"},
        {std::string("\x00\x7F\xFF", 3), "[0][127][255]"},
        {"", ""},
    };
    for (const auto& [text, shown] : cases) EXPECT_EQ(VisibleForm(text), shown);
}

TEST_F(PortTests, OpeningFollowsTheSetUpRecordOrSaysWhyNot) {
    struct Case {
        const char* name;
        // What the set-up record asks for; card_irq below is the line the emulated card really
        // uses.
        std::uint8_t port, irq;
        std::uint16_t base;
        std::uint8_t card_irq;
        std::uint16_t status;  // 0: opens
        // The interrupt vector that must lead to the driver: 8 + IRQ on the first controller (IRQ
        // 4 gives 0x0C) and 0x70 + IRQ - 8 on the second (IRQ 10 gives 0x72).
        std::uint8_t vector;
    };
    const Case cases[] = {
        {"COM1", 1, 4, 0x3F8, 4, 0, 0x0C},
        {"IRQ 0 keeps the table's line", 1, 0, 0x3F8, 4, 0, 0x0C},
        {"COM2 set to the COM1 card", 2, 5, 0x3F8, 5, 0, 0x0D},
        {"IRQ 10", 1, 10, 0x3F8, 10, 0, 0x72},
        {"port 0", 0, 4, 0x3F8, 4, serial::kOutOfRange, 0},
        {"port 9", 9, 4, 0x3F8, 4, serial::kOutOfRange, 0},
        {"the keyboard's IRQ", 1, 1, 0x3F8, 4, serial::kOutOfRange, 0},
        {"IRQ 20", 1, 20, 0x3F8, 4, serial::kOutOfRange, 0},
        {"no UART", 1, 4, 0x2E8, 4, serial::kNoUart, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own machine and freshly started units. In the last one the card stays
        // at 3F8h while the record points to 2E8h, so no UART is found there.
        Boot("loop", pc::UartType::k16550A, c.card_irq);
        StartUnits();
        State().nram.port = c.port;
        State().nram.irq = c.irq;
        State().nram.base_address = c.base;
        // Kept to show that opening leaves the timer interrupt's handler in place, whether it
        // succeeds or fails.
        const pc::Handler timer = pc::GetVector(0x08);
        // The x answers the prompt of a failed open; a successful one does not wait for it.
        const auto screens = Screens("x", OpenModemPort);
        EXPECT_EQ(pc::GetVector(0x08), timer);
        if (c.status != 0) {
            EXPECT_FALSE(State().port);
            ASSERT_EQ(screens.size(), 1u);
            EXPECT_TRUE(screens[0].Shows("Failed to open port, error: " + std::to_string(c.status) + ". "));
            continue;
        }
        ASSERT_TRUE(State().port) << serial::SerialStatus;
        serial::PortRecord* r = State().port->Record();
        // Handler slots count from 1, the entry point table from 0.
        EXPECT_EQ(pc::GetVector(c.vector), serial::UartEntryPoints[r->handler_slot - 1]);
        EXPECT_EQ(r->control_flow_mask, 0x02);  // RTS
        EXPECT_EQ(r->status_watch_mask, 0x10);  // CTS
        EXPECT_EQ(r->full_threshold, 1800);
        EXPECT_EQ(r->resume_threshold, 240);
        // The two characters come back over the loop through the receive interrupt, which shows
        // that the handler is really connected to the chosen line.
        State().port->WriteString("AB");
        ASSERT_TRUE(pc::IdleUntil([] { return State().port->InputCount() == 2; }, 1000));
        // A bit still in service would mean an interrupt without its end-of-interrupt command,
        // which would hold back those of equal or lower priority. IRQ 10 passes through both
        // controllers, so both are checked.
        EXPECT_EQ(pc::CurrentMachine().Pic().Master().InService(), 0);
        EXPECT_EQ(pc::CurrentMachine().Pic().Slave().InService(), 0);
        // Close the port and shut the registry down before the next case boots another machine.
        State().port.reset();
        serial::PortRegistryExitProc();
    }
}

TEST_F(PortTests, WritingTheModemMemorySendsEachCommandAndShowsTheAnswers) {
    OpenPort();
    NramRecord& r = State().nram;
    // setup[1] stays unset: an empty string is skipped, but the numbers shown follow the slots, so
    // #3 comes right after #1.
    r.reset_command = "ATZ";
    r.setup[0] = "ATS0=1";
    r.setup[2] = "ATV1";
    r.write_command = "AT&W";
    const auto screens = Screens("x", WriteNvram);
    ASSERT_EQ(screens.size(), 1u);
    const Screen& s = screens[0];
    const std::string expected[] = {
        "Resetting NRam", "Sent: ATZ", "Modem response: ATZ[CR][CR][LF]OK[CR][LF]", "",
        "Sending Setup String #1", "Sent: ATS0=1", "Modem response: ATS0=1[CR][CR][LF]OK[CR][LF]", "",
        "Sending Setup String #3", "Sent: ATV1", "Modem response: ATV1[CR][CR][LF]OK[CR][LF]", "",
        "Writing to Non Volatile Memory", "Sent: AT&W", "Modem response: AT&W[CR][CR][LF]OK[CR][LF]", "",
        "-- Completed -- Press any key for menu..."};
    // Entry i stands on screen row 2 + i, so the 17 entries fill rows 2 to 18. Only the start of a
    // row is compared, as blanks may follow the text.
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(s.Row(2 + static_cast<int>(i)).substr(0, expected[i].size()), expected[i]);
    }
    EXPECT_EQ(s.AttrAt(1, 2), 0x07);
}

TEST_F(PortTests, AModemThatStaysSilentIsReportedSo) {
    // Replaces the machine SetUp booted, so it must come before OpenPort.
    Boot("none");
    OpenPort();
    State().nram.reset_command = "ATZ";
    const auto screens = Screens("x", WriteNvram);
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(screens[0].Row(4).starts_with("Modem response: [NO RESPONSE FROM MODEM] ")) << screens[0].Row(4);
}

TEST_F(PortTests, TheMemoryListingIsShownUntilTheModemFallsSilent) {
    OpenPort();
    State().nram.dump_command = "AT&V";
    const auto screens = Screens("x", DumpNvram);
    ASSERT_EQ(screens.size(), 1u);
    const Screen& s = screens[0];
    EXPECT_TRUE(s.Shows("Dumping NRam"));
    EXPECT_TRUE(s.Shows("Sent: AT&V"));
    EXPECT_TRUE(s.Shows("ACTIVE PROFILE:"));
    EXPECT_TRUE(s.Shows("STORED PROFILE:"));
    EXPECT_TRUE(s.Shows("-- Completed --, Press any key for menu..."));
}

TEST_F(PortTests, AModemThatAnswersAtOnceGivesTheShortestCommandSpacing) {
    OpenPort();
    // <Esc> at the prompt for the answer test ends the run there, which is why there is a single
    // screen.
    const auto screens = Screens("<Esc>", ModemTimingTests);
    ASSERT_EQ(screens.size(), 1u);
    const Screen& s = screens[0];
    EXPECT_TRUE(s.Row(2).starts_with("Test modem delay times between commands, please wait..."));
    const std::string minimum = "MINIMUM - Milliseconds between command strings: 550";
    ASSERT_EQ(s.Row(4).substr(0, minimum.size()), minimum);
    EXPECT_EQ(s.AttrAt(1, 4), 0x0E);
    EXPECT_EQ(s.AttrAt(1, 6), 0x07);
    EXPECT_TRUE(s.Row(3).starts_with("Modem response: ATS7=30"));
    // The heading's words start at columns 61, 64, 67, 71 and 75; the cells checked below are the
    // first letters, dark for a signal that is down and inverted for one that is up.
    EXPECT_NE(s.Row(1).find("CD MR DTR RTS CTS"), std::string::npos);
    // No carrier yet; DSR, DTR, RTS and CTS up.
    const std::pair<int, std::uint8_t> indicators[] = {{61, 0x0F}, {64, 0x70}, {67, 0x70}, {71, 0x70}, {75, 0x70}};
    for (const auto& [col, a] : indicators) EXPECT_EQ(s.AttrAt(col, 1), a) << col;
    EXPECT_TRUE(s.Shows("-- Completed -- Press any key for Modem Answer test..."));
    EXPECT_FALSE(s.Shows("READY for Modem Answer Test"));
}

TEST_F(PortTests, AModemThatNeverAnswersEndsTheSpacingTestPastTenSeconds) {
    Boot("none");
    OpenPort();
    const auto screens = Screens("<Esc>", ModemTimingTests);
    ASSERT_EQ(screens.size(), 1u);
    // With no answer at any spacing the search gives up once it is past 10000 ms.
    EXPECT_TRUE(screens[0].Shows("MINIMUM - Milliseconds between command strings: 10050"));
    EXPECT_TRUE(screens[0].Shows("Modem response: "));
}

TEST_F(PortTests, TheAnswerTestsTimeACallFromRingToHangUp) {
    OpenPort();
    bool rang = false;
    // Rings on the first idle poll only: std::exchange answers the old value of `rang` and sets it
    // in the same step.
    kbd::SetIdleHook([&rang] {
        if (!std::exchange(rang, true)) Modem().Ring();
    });
    // Each <Idle> is a poll without a key, which lets virtual time pass so that the call can
    // proceed between the keys.
    const std::string pad = Idles(20000);
    const auto screens = Screens("<Idle>a" + pad + "b" + pad + "c", ModemTimingTests);
    // The hook refers to the local `rang` and must be gone before the test returns.
    kbd::SetIdleHook({});
    ASSERT_NE(FirstShowing(screens, "READY for Modem Answer Test, call now"), nullptr);
    EXPECT_NE(FirstShowing(screens, "Modem Response: \"[CR][LF]RING[CR][LF]\""), nullptr);
    EXPECT_NE(FirstShowing(screens, "Sent: ATA"), nullptr);
    EXPECT_NE(FirstShowing(screens, "MINIMUM - Milliseconds before answering: "), nullptr);
    EXPECT_NE(FirstShowing(screens, "Time before Carrier Detected: "), nullptr);
    EXPECT_NE(FirstShowing(screens, "MINIMUM - Milliseconds to wait for result code: "), nullptr);
    const Screen& last = screens.back();
    ASSERT_TRUE(last.Shows("-- Tests Completed -- Press any key for menu..."));
    // Stays -1 if no row carries the result, which then fails the lower bound below.
    int ms = -1;
    for (const std::string& row : last.rows) {
        constexpr std::string_view kHangUp = "MINIMUM - Milliseconds to lower DTR for hangup: ";
        if (row.starts_with(kHangUp)) ms = std::stoi(row.substr(kHangUp.size()));
    }
    // The modem hangs up after 50 ms of low DTR; each try keeps DTR low until a tick boundary
    // at least ms div 55 ticks on, so the first try that reaches 50 ms comes by 125 ms.
    EXPECT_GE(ms, 25);
    // Up to 100, ms div 55 is at most 1 and the next tick boundary can come in under 50 ms; 125
    // div 55 is 2, which spans at least one whole tick of about 55 ms.
    EXPECT_LE(ms, 125);
    EXPECT_EQ(ms % 25, 0);
    EXPECT_FALSE(Modem().Carrier());
    // Bit 0 of the modem control register is DTR: the test must raise it again after the last
    // drop.
    EXPECT_TRUE(State().port->ModemControl() & 0x01);
}

TEST_F(PortTests, WithoutACarrierTheHangUpTestStopsAfterItsFirstStep) {
    OpenPort();
    std::int32_t ms = 0;
    const auto screens = Screens("", [&ms] {
        // The body opens the work window itself, because DtrDropTest is called here without the
        // test sequence around it.
        OpenWorkWindow(2, 23);
        DtrDropTest(ms);
    });
    // With no carrier to lose, the first step of 25 ms already counts as hung up.
    EXPECT_EQ(ms, 25);
    // Nothing waited for a key, so the row is read from the screen itself and not from a dump. The
    // blank after 25 rules out a longer number.
    EXPECT_EQ(video::RowText(2).substr(0, 18), "DTR Drop Time: 25 ");
    EXPECT_TRUE(State().port->ModemControl() & 0x01);
}

TEST_F(PortTests, TheUartClassificationNamesEachModel) {
    struct Case {
        pc::UartType type;
        const char* name;
        bool fifo;
    };
    // Only the 16550A is expected to report a working FIFO; the plain 16550 counts as having none.
    const Case cases[] = {{pc::UartType::k16550A, "16550A", true},
                          {pc::UartType::k16550, "16550", false},
                          {pc::UartType::k16450, "8250A/16450", false},
                          {pc::UartType::k8250B, "8250B", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Boot("loop", c.type);
        OpenPort();
        const auto screens = Screens("x", ShowUartClass);
        ASSERT_EQ(screens.size(), 1u);
        const Screen& s = screens[0];
        // "UART found: " is 12 characters long, and the blank after the name keeps 16550 from
        // matching 16550A.
        EXPECT_EQ(s.Row(2).substr(0, 12 + std::strlen(c.name) + 1), "UART found: " + std::string(c.name) + " ");
        // Comparing with c.fifo also requires the text to be absent for the models without a FIFO.
        EXPECT_EQ(s.Shows("This UART does have a send/receive FIFO buffer"), c.fifo);
        EXPECT_EQ(s.Shows("Current FIFO State: On "), c.fifo);
        for (int test = 1; test <= 3; ++test) {
            EXPECT_TRUE(s.Shows("Detailed UART Test #" + std::to_string(test) + ": Passed")) << test;
        }
        EXPECT_TRUE(s.Shows("-- Tests Completed -- Press any key for menu..."));
        State().port.reset();
        serial::PortRegistryExitProc();
    }
}

TEST_F(PortTests, ALoopBackRunReceivesWhatItSent) {
    // Nothing on the line sends anything back, so what is received can only come from the UART's
    // own loop-back mode.
    Boot("none");
    OpenPort();
    // The idle polls give the run time to send, x stops it and y answers the closing prompt; the
    // second screen holds the final counts.
    const auto screens = Screens(Idles(300) + "xy", LoopBackTest);
    ASSERT_EQ(screens.size(), 2u);
    const Screen& s = screens[1];
    EXPECT_TRUE(s.Row(2).starts_with("Overrun Errors: 0  Parity Errors: 0  Framing Errors: 0  Misc Errors: 0"));
    const std::string row = s.Row(3);
    ASSERT_TRUE(row.starts_with("Sent: ")) << row;
    const int sent = std::stoi(row.substr(6, 8));
    const int received = std::stoi(row.substr(20));
    EXPECT_GT(sent, 0);
    // The run stops only after a whole block of 93 characters: a count of 186 passes, 100 does
    // not.
    EXPECT_EQ(sent % 93, 0);
    EXPECT_EQ(received, sent);
    EXPECT_TRUE(s.Shows("-- Completed --, Press any key for menu..."));
    // 0x3FC is the modem control register of the card at 3F8h and bit 0x10 its loop-back mode;
    // left on, it would keep the port cut off from the line.
    EXPECT_EQ(pc::inb(0x3FC) & 0x10, 0);
}

}  // namespace
}  // namespace ormb::modem::testing
