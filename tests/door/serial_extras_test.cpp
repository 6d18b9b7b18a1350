/*
 * Tests the serial extras on a simulated PC port: block checks, option bits, and writing
 * characters or strings with a time limit. The full-ring tests go through Blocked, which keeps
 * characters from leaving until RTS is raised, and Received then reads what came back round the
 * loop-back plug. Outcomes are judged by SerialStatus, by the codes gathered in g_reported and by
 * the number of characters left in the output ring. Blocked resets the shared report list and
 * abort flag, so a test must set g_abort after calling it, not before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "door/serial_extras.h"
#include "doorlib/tick_timer.h"
#include "platform/pc/modem_line.h"
#include "tests/door/port_reports.h"
#include "tests/serial/serial_fixture.h"

namespace ormb::door {
namespace {

using serial::ComPort;
using serial::SerialStatus;

using testing::AbortWhenAsked;
using testing::g_abort;
using testing::g_abort_asked;
using testing::g_reported;
using testing::KeepReport;

constexpr std::uint16_t kTimedOut = 12923;
constexpr std::uint16_t kAbortedByUser = 12926;

class SerialExtras : public serial::SerialTest {
protected:
    void SetUp() override {
        SerialTest::SetUp();
    }
    // A port on the loop-back plug whose output ring of `output_size` holds `queued` characters
    // that cannot leave: CTS is watched and kept low.
    std::unique_ptr<ComPort> Blocked(std::uint16_t output_size, std::uint16_t queued, std::uint16_t options) {
        g_reported.clear();
        g_abort_asked = 0;
        g_abort = false;
        BootOne();
        auto com = ComPort::InitComPort(0, 9600, 0, 8, 1, 64, output_size, options);
        EXPECT_TRUE(com);
        com->EnableHardwareFlow(10, 10, 0x08);
        // The plug returns RTS as CTS, so lowering RTS stops the transmitter before the first
        // character is queued. Raising it later lets the ring drain.
        com->SetRts(false);
        for (std::uint16_t i = 0; i < queued; ++i) com->PutChar('*');
        // Attached only once the ring is filled, so g_reported holds just what the call under test
        // reports.
        com->Record()->error_proc = KeepReport;
        SetAbortFunction(AbortWhenAsked, *com);
        return com;
    }
    // Takes only what has already arrived and does not wait, so callers first idle until the
    // characters are in.
    static std::string Received(ComPort& com) {
        std::string text;
        while (com.CharReady()) {
            std::uint8_t c;
            com.GetChar(c);
            text.push_back(static_cast<char>(c));
        }
        return text;
    }
};

TEST_F(SerialExtras, BlockChecksOverTheCheckText) {
    const std::string check = "123456789";
    std::uint16_t sum = 0, crc = 0, kermit = 0;
    for (char c : check) {
        const auto b = static_cast<std::uint8_t>(c);
        sum = UpdateChecksum(b, sum);
        crc = UpdateCrc16(b, crc);
        kermit = UpdateCrcKermit(b, kermit);
    }
    // This CRC form takes message bits in at the low end, so two zero bytes must follow the text
    // to push its last 16 bits through. The Kermit form needs no such padding.
    crc = UpdateCrc16(0, UpdateCrc16(0, crc));
    // The digits' codes 49 to 57 add up to 477, which is 0x01DD.
    EXPECT_EQ(sum, 0x01DD);
    EXPECT_EQ(crc, 0x31C3);
    EXPECT_EQ(kermit, 0x2189);
    EXPECT_EQ(Crc16Table[0], 0x0000);
    EXPECT_EQ(Crc16Table[1], 0x1021);
    EXPECT_EQ(Crc16Table[255], 0x1EF0);
    EXPECT_EQ(UpdateChecksum(0xFF, 0xFFF0), 0x00EF) << "the sum wraps at 65536";
}

TEST_F(SerialExtras, OptionBitsLeaveTheDriversOwn) {
    BootOne();
    struct Case {
        std::uint16_t start;
        bool set;
        std::uint16_t bits, result;
    };
    // Bit 0x1000 keeps its starting value whichever call is made: setting 0xFFFF on 0x0077 gives
    // 0xEFFF, and clearing 0xFFFF from 0x1077 leaves 0x1000. The last two rows show that a single
    // bit changes without touching its neighbours.
    const Case cases[] = {
        {0x0077, true, 0xFFFF, 0xEFFF},  {0x1077, true, 0xFFFF, 0xFFFF}, {0x1077, false, 0xFFFF, 0x1000},
        {0x0077, false, 0xFFFF, 0x0000}, {0x0070, true, 0x0004, 0x0074}, {0x0077, false, 0x0004, 0x0073},
    };
    for (const Case& c : cases) {
        auto com = ComPort::InitComPort(0, 9600, 0, 8, 1, 64, 64, 0x0070);
        ASSERT_TRUE(com);
        com->Record()->options = c.start;
        if (c.set) {
            SetPortOptions(c.bits, *com);
        } else {
            ClearPortOptions(c.bits, *com);
        }
        EXPECT_EQ(com->Record()->options, c.result) << std::hex << c.start << " " << c.set << " " << c.bits;
    }
}

TEST_F(SerialExtras, ACharacterWithRoomGoesOutWithoutWaiting) {
    auto com = Blocked(10, 0, serial::OptionRaiseLines);
    g_abort = true;  // would end any wait at once
    PutCharTimeout('A', 18, *com);
    EXPECT_EQ(SerialStatus, 0);
    EXPECT_EQ(g_abort_asked, 0) << "no wait was started";
    EXPECT_EQ(com->OutputCount(), 1);
    // CTS rises with RTS, so the held character leaves and comes back through the plug.
    com->SetRts(true);
    ASSERT_TRUE(pc::IdleUntil([&] { return com->CharReady(); }));
    EXPECT_EQ(Received(*com), "A");
}

TEST_F(SerialExtras, ACharacterWithoutRoomTimesOutOrIsAborted) {
    struct Case {
        const char* name;
        bool abort;
        std::uint16_t status;
        std::int32_t least_ticks;
    };
    // 18 timer ticks are about one second. The time-out must use them up, while an abort must end
    // the wait almost at once; two ticks of slack are allowed for both.
    const Case cases[] = {{"time-out", false, kTimedOut, 18}, {"abort", true, kAbortedByUser, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto com = Blocked(10, 10, serial::OptionRaiseLines);
        g_abort = c.abort;
        doorlib::EventTimer clock;
        // Used only as a stopwatch: the test reads the elapsed ticks and not the timer's expiry.
        doorlib::NewTimer(clock, 0);
        PutCharTimeout('B', 18, *com);
        EXPECT_EQ(SerialStatus, c.status);
        EXPECT_EQ(g_reported, std::vector<std::uint16_t>{c.status});
        EXPECT_EQ(com->OutputCount(), 10) << "the character was not put";
        EXPECT_GE(doorlib::ElapsedTicks(clock), c.least_ticks);
        EXPECT_LE(doorlib::ElapsedTicks(clock), c.least_ticks + 2);
    }
}

TEST_F(SerialExtras, ACharacterWaitsForRoomThatComes) {
    BootOne();
    // At 2400 baud a character takes roughly 4 ms, so a place in the ring comes free long before
    // the 18 ticks are over.
    auto com = ComPort::InitComPort(0, 2400, 0, 8, 1, 64, 10, serial::OptionRaiseLines);
    ASSERT_TRUE(com);
    std::string queued;
    {
        pc::IrqGuard off;  // nothing drains while the ring fills
        while (com->TransmitReady()) {
            com->PutChar('*');
            queued.push_back('*');
        }
    }
    doorlib::EventTimer clock;
    doorlib::NewTimer(clock, 0);
    PutCharTimeout('C', 18, *com);
    EXPECT_EQ(SerialStatus, 0);
    EXPECT_LT(doorlib::ElapsedTicks(clock), 18);
    ASSERT_TRUE(pc::IdleUntil([&] { return com->OutputCount() == 0; }));
    // The ring is empty as soon as the last character is handed to the UART, which still has to
    // send it round the plug.
    serial::SerialTest::IdleFor(10);
    EXPECT_EQ(Received(*com), queued + "C");
}

TEST_F(SerialExtras, StringsWaitForRoomForTheWholeString) {
    struct Case {
        const char* name;
        std::uint16_t options;
        bool abort;
        std::uint16_t queued;
        std::string text;
        std::uint16_t status;
        std::vector<std::uint16_t> reported;
        std::uint16_t count;  // in the output ring afterwards
    };
    const std::uint16_t plain = serial::OptionRaiseLines;
    const std::uint16_t no_check = plain | serial::OptionNoRoomCheck;
    // The ring holds 10. With 4 queued, 6 more just fit; with 6 queued, the string needs 12
    // places, so nothing is put and the count stays 6. Under OptionNoRoomCheck the shortage is
    // reported as 12921 first, then characters go in until the ring is full and the wait for the
    // next one ends in a time-out or abort, whose code is the one left in SerialStatus. An empty
    // string succeeds even with a full ring and an abort pending.
    const Case cases[] = {
        {"room", plain, false, 4, "abcdef", 0, {}, 10},
        {"no room", plain, false, 6, "abcdef", kTimedOut, {kTimedOut}, 6},
        {"no room, aborted", plain, true, 6, "abcdef", kAbortedByUser, {kAbortedByUser}, 6},
        {"no room, written anyway", no_check, false, 6, "abcdef", kTimedOut, {12921, kTimedOut}, 10},
        {"no room, aborted, written anyway", no_check, true, 6, "abcdef", kAbortedByUser, {12921, kAbortedByUser}, 10},
        {"longer than the ring", no_check, false, 0, std::string(12, 's'), kTimedOut, {12921, kTimedOut}, 10},
        {"empty", plain, true, 10, "", 0, {}, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto com = Blocked(10, c.queued, c.options);
        g_abort = c.abort;
        PutStringTimeout(c.text, 9, *com);
        EXPECT_EQ(SerialStatus, c.status);
        EXPECT_EQ(g_reported, c.reported);
        EXPECT_EQ(com->OutputCount(), c.count);
    }
}

TEST_F(SerialExtras, CodesReducedByThePortRecordStillReachTheReport) {
    auto com = Blocked(10, 6, serial::OptionRaiseLines);
    com->Record()->reduce_codes = true;
    PutStringTimeout("abcdef", 9, *com);
    // The record's setting takes 10000 off the code left in SerialStatus, 12923 becoming 2923,
    // while the error procedure still gets the full code.
    EXPECT_EQ(SerialStatus, 2923);
    EXPECT_EQ(g_reported, std::vector<std::uint16_t>{kTimedOut});
}

TEST_F(SerialExtras, WithoutDirectAccessStringsGoCharacterByCharacter) {
    auto com = Blocked(10, 7, serial::OptionRaiseLines);
    com->Record()->direct_access = false;
    // With 7 of 10 places taken, "abc" fits and "d" times out. The whole-string room check would
    // have put nothing; here the part that fitted stays queued, and the single report shows that
    // "e" and "f" were not tried.
    PutStringTimeout("abcdef", 9, *com);
    EXPECT_EQ(SerialStatus, kTimedOut);
    EXPECT_EQ(g_reported, std::vector<std::uint16_t>{kTimedOut}) << "stops at the first failed character";
    EXPECT_EQ(com->OutputCount(), 10);
    com->SetRts(true);
    ASSERT_TRUE(pc::IdleUntil([&] { return com->OutputCount() == 0; }));
    serial::SerialTest::IdleFor(10);
    EXPECT_EQ(Received(*com), "*******abc");
}

TEST_F(SerialExtras, TheCallerGetsWhatTheDoorSends) {
    BootOne(pc::UartType::k16550A, "modem");
    auto com = ComPort::InitComPort(0, 9600, 0, 8, 1, 512, 512, serial::OptionRaiseLines | serial::OptionReadPartial);
    ASSERT_TRUE(com);
    // The cast to a reference throws if the machine was not booted with a modem on COM1, so a
    // wrong set-up cannot go unnoticed.
    auto& modem = dynamic_cast<pc::ModemLine&>(pc::CurrentMachine().UartAt(0x3F8)->Line());
    // Turns the modem's echo off and has it answer on the first ring. Its reply must arrive before
    // the call comes in.
    PutStringTimeout("ATE0S0=1\r", 18, *com);
    ASSERT_TRUE(pc::IdleUntil([&] { return com->CharReady(); }));
    modem.Ring();
    ASSERT_TRUE(pc::IdleUntil([&] { return com->CheckDcd(); }));
    // Throws away the modem's own messages once carrier is up, before the door's text is sent.
    com->FlushInput();
    PutStringTimeout("Welcome", 18, *com);
    EXPECT_EQ(SerialStatus, 0);
    PutCharTimeout('!', 18, *com);
    EXPECT_EQ(SerialStatus, 0);
    ASSERT_TRUE(pc::IdleUntil([&] { return com->OutputCount() == 0; }));
    serial::SerialTest::IdleFor(10);
    EXPECT_EQ(modem.TakeRemoteReceived(), "Welcome!");
}

}  // namespace
}  // namespace ormb::door
