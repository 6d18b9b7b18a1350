/*
 * Checks the driver's input and output rings: what happens when one is empty or full, how errors
 * travel with characters, and how both kinds of flow control stop and resume. Most tests open a
 * port on an emulated card whose loop plug returns the sent characters, push text through it with
 * Loop, then compare counts, flow states and SerialStatus. SerialStatus is shared and overwritten
 * by later calls, so it is read right after the call it belongs to. The last part sends a megabyte
 * through the same path and counts how often input was stopped.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/pc/line.h"
#include "serial/uart_detect.h"
#include "tests/serial/serial_fixture.h"

namespace ormb::serial {
namespace {

using pc::UartType;

class Rings : public SerialTest {
protected:
    // Boots a new machine each time, so a port from an earlier Open has to be gone by then; the
    // tests that open in a loop let it go out of scope at the end of the round.
    std::unique_ptr<ComPort> Open(std::uint16_t input_size = 2048, std::uint16_t output_size = 2048,
                                  std::int32_t speed = 115200, UartType type = UartType::k16550A) {
        BootOne(type);
        auto com = ComPort::InitComPort(0, speed, 0, 8, 1, input_size, output_size, 0x47);
        EXPECT_TRUE(com) << SerialStatus;
        return com;
    }
    // Looked up anew on each call because every boot brings another machine. The reference cast
    // throws if the card's line is not a loop plug.
    static pc::LoopPlug& Plug() { return dynamic_cast<pc::LoopPlug&>(pc::CurrentMachine().UartAt(0x3F8)->Line()); }
    // Sends `text` through the plug and waits until it is all in the input ring (or lost).
    static void Loop(ComPort& com, const std::string& text) {
        com.WriteString(text);
        ASSERT_EQ(SerialStatus, 0);
        ASSERT_TRUE(pc::IdleUntil([&] { return com.OutputCount() == 0; }));
        // An empty output ring does not mean that everything has arrived: the last characters are
        // still in the chip or on the line. At 9600 bps one takes about 1.04 ms, so 5 ms cover the
        // rest.
        IdleFor(5);
    }
};

std::vector<std::uint16_t> g_errors;
// The driver calls a plain function, so the codes go to a global, which a test clears before use.
// The code comes by reference and is left as it was.
void KeepError(void*, std::uint16_t& code) { g_errors.push_back(code); }

TEST_F(Rings, EmptyInputGivesFFAnd2922AfterTheErrorProcedureSaw12922) {
    auto com = Open();
    g_errors.clear();
    com->Record()->error_proc = KeepError;
    std::uint8_t c = 0;
    UartGetChar(com->Record(), c);
    EXPECT_EQ(c, 0xFF);
    EXPECT_EQ(SerialStatus, kInputEmpty);
    // The procedure runs once and gets 12922, while the caller finds kInputEmpty in SerialStatus
    // and 0xFF as the character.
    EXPECT_EQ(g_errors, std::vector<std::uint16_t>{12922});
}

TEST_F(Rings, ACharacterArrivingAtAFullRingIsLostAndReportedOnce) {
    auto com = Open(10, 64, 9600);
    // Eleven characters for a ring of ten: the X finds no room and is dropped, and what was
    // waiting stays. The first GetChar still delivers '0' but carries the 12921; the second is
    // back to status 0.
    Loop(*com, "0123456789X");
    EXPECT_EQ(com->InputCount(), 10);
    EXPECT_EQ(com->Record()->overflow_count, 1);
    std::uint8_t c;
    com->GetChar(c);
    EXPECT_EQ(c, '0');
    EXPECT_EQ(SerialStatus, 12921);
    com->GetChar(c);
    EXPECT_EQ(c, '1');
    EXPECT_EQ(SerialStatus, 0);
}

TEST_F(Rings, LineErrorsAreReportedWithTheCharacterTheyCameWith) {
    struct Case {
        std::uint8_t mark;
        std::uint16_t status;
    };
    const Case cases[] = {{pc::kParityError, 12902}, {pc::kFramingError, 12903}};
    for (const Case& c : cases) {
        auto com = Open(64, 64, 9600);
        // The mark applies to one character, the next on the line. So 'a' brings the error code
        // and 'b' reads with status 0.
        Plug().MarkNext(c.mark);
        Loop(*com, "ab");
        EXPECT_TRUE(com->LineErrorPending());
        std::uint8_t ch;
        com->GetChar(ch);
        EXPECT_EQ(ch, 'a');
        EXPECT_EQ(SerialStatus, c.status);
        com->GetChar(ch);
        EXPECT_EQ(ch, 'b');
        EXPECT_EQ(SerialStatus, 0);
        Plug().MarkNext(c.mark);
        Loop(*com, "c");
        // Asking for the error directly gives the same code and clears the pending state, without
        // taking the character out first.
        EXPECT_EQ(com->GetLineError(), c.status);
        EXPECT_FALSE(com->LineErrorPending());
    }
}

TEST_F(Rings, PeekCountsFromOneAndWrapsPastTheRingEnd) {
    auto com = Open(10, 64, 9600);
    Loop(*com, "abcdefgh");
    std::string taken;
    for (int i = 0; i < 7; ++i) {
        std::uint8_t c;
        com->GetChar(c);
        taken.push_back(static_cast<char>(c));
    }
    Loop(*com, "ij");  // the read position sits at 7: "h" "i" "j", the last at the ring start
    struct Case {
        std::uint16_t n;
        std::uint8_t c;
        std::uint16_t status;
    };
    // Position 1 is the oldest waiting character and 3 the newest here. Position 4 lies past the
    // three waiting and gives the same answer as an empty ring; 0 is no position and has a status
    // of its own. The count below shows that peeking takes nothing out.
    const Case cases[] = {{1, 'h', 0}, {3, 'j', 0}, {4, 0xFF, kInputEmpty}, {0, 0xFF, 18904}};
    for (const Case& c : cases) {
        std::uint8_t got = 0;
        com->PeekChar(got, c.n);
        EXPECT_EQ(got, c.c) << c.n;
        EXPECT_EQ(SerialStatus, c.status) << c.n;
    }
    EXPECT_EQ(com->InputCount(), 3);
}

TEST_F(Rings, AFullOutputRingRefusesTheCharacter) {
    auto com = Open(64, 10, 9600);
    com->SetModem(true, false);
    com->EnableHardwareFlow(10, 10, 0x08);  // CTS watched; the plug holds it low with RTS
    // With CTS low nothing leaves, so ten characters fill the ring exactly and the tenth is still
    // accepted. The eleventh is refused with 12921 and must not replace an earlier one: ten come
    // back in the end.
    for (int i = 0; i < 10; ++i) com->PutChar('x');
    EXPECT_EQ(SerialStatus, 0);
    EXPECT_FALSE(com->TransmitReady());
    com->PutChar('y');
    EXPECT_EQ(SerialStatus, 12921);
    EXPECT_EQ(com->HardwareFlowState(), 2);
    // The plug returns RTS as CTS, so raising the port's own RTS is what lets its output go.
    com->SetRts(true);  // CTS comes up: the modem-status interrupt restarts output
    ASSERT_TRUE(pc::IdleUntil([&] { return com->OutputCount() == 0; }));
    IdleFor(5);
    EXPECT_EQ(com->InputCount(), 10);
}

TEST_F(Rings, HardwareInputFlowDropsAtTheFullThresholdAndResumesBelowTheResumeThreshold) {
    auto com = Open(2048, 2048, 115200);
    com->EnableHardwareFlow(1800, 240, 0x02);
    // Exactly the threshold. RTS stays up with 1800 waiting and drops when one more character
    // arrives, which is what the single "s" is for. On the way down 240 is still too many and 239
    // raises it again.
    std::string block(1800, 'r');
    Loop(*com, block);
    EXPECT_EQ(com->InputCount(), 1800);
    EXPECT_EQ(pc::inb(0x3FC) & 0x02, 0x02) << "1800 waiting, none arrived on top";
    Loop(*com, "s");
    // Bit 1 of the modem control register is RTS, read from the chip rather than from the driver's
    // own state.
    EXPECT_EQ(pc::inb(0x3FC) & 0x02, 0x00);
    EXPECT_EQ(com->HardwareFlowState(), 3);
    std::uint8_t c;
    while (com->InputCount() > 240) com->GetChar(c);
    EXPECT_EQ(pc::inb(0x3FC) & 0x02, 0x00) << "240 left";
    com->GetChar(c);
    EXPECT_EQ(pc::inb(0x3FC) & 0x02, 0x02) << "239 left";
    EXPECT_EQ(com->HardwareFlowState(), 1);
}

#if !ORMB_SERIAL_DOOR
TEST_F(Rings, XoffWithTheTopBitSetHoldsOutputUntilResumed) {
    auto com = Open(64, 64, 9600);
    com->EnableXonXoff(50, 20);
    // 0x93 is XOFF (0x13) with bit 7 set. The plug returns it as if a peer had sent it, and the
    // driver takes it for XOFF all the same.
    Loop(*com, "\x93");
    EXPECT_EQ(com->InputCount(), 0) << "XOFF is not stored";
    EXPECT_EQ(com->XonXoffState(), 2);
    com->WriteString("held");
    // Four characters need about 4 ms at 9600 bps, so after 20 ms a full count shows that output
    // is really held.
    IdleFor(20);
    EXPECT_EQ(com->OutputCount(), 4);
    EXPECT_EQ(com->Record()->hold_reason, 2);
    com->ResumeOutput();
    ASSERT_TRUE(pc::IdleUntil([&] { return com->OutputCount() == 0; }));
    IdleFor(5);
    EXPECT_EQ(com->InputCount(), 4);
    EXPECT_EQ(com->XonXoffState(), 1);
}
#endif

TEST_F(Rings, BreakIsOneZeroByteLongAndQueuedOutputFollows) {
    auto com = Open(64, 64, 9600);
    com->SendBreak();
    EXPECT_EQ(SerialStatus, 0);
    EXPECT_EQ(pc::inb(0x3FB) & 0x40, 0) << "break bit cleared";
    Loop(*com, "after");
    EXPECT_TRUE(com->Record()->break_received);
    std::string got;
    while (com->CharReady()) {
        std::uint8_t c;
        com->GetChar(c);
        got.push_back(static_cast<char>(c));
    }
    // Two zero bytes come ahead of the text. The length has to be given, since a string built from
    // the literal alone would end at the first zero.
    EXPECT_EQ(got, std::string("\0\0after", 7));
}

void (*g_uart_entry)() = nullptr;
int g_deliveries = 0;
// Stands in front of the driver's handler to count interrupts and then passes each one on. A
// vector takes a bare function, so the handler it calls is kept in a global.
void CountDelivery() {
    ++g_deliveries;
    g_uart_entry();
}

TEST_F(Rings, FifoIsDrainedInOneInterruptAtItsTrigger) {
    struct Case {
        std::uint8_t trigger;
        int sent;
    };
    const Case cases[] = {{8, 8}, {14, 14}, {14, 5}};  // five wait for the character time-out
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.trigger) << " " << c.sent);
        BootOne();
        auto com = ComPort::InitComPort(0, 9600, 0, 8, 1, 64, 64, 0x47);
        ASSERT_TRUE(com);
        // The trigger decides when the chip interrupts: at 8 or 14 received characters, or after a
        // time-out when fewer wait.
        SetFifoTrigger(0x3F8, true, c.trigger);
        pc::outb(0x3FC, 0x1B);  // the chip's own loop-back: received characters pile up in its FIFO
        for (int i = 0; i < c.sent; ++i) {
            pc::IrqGuard off;  // no transmitter interrupt in between
            WaitLineStatus(0x3F8, 0x20, 9600);
            pc::outb(0x3F8, static_cast<std::uint8_t>('a' + i));
        }
        g_uart_entry = UartEntryPoints[0];
        // IRQ 4 arrives at vector 8 + 4 = 0x0C. The last character has just been given to the
        // transmitter, so the trigger level is not reached yet and the interrupt that drains the
        // FIFO is still to come.
        pc::SetVector(0x0C, CountDelivery);
        g_deliveries = 0;
        // About nine character times at 9600 bps: enough for the last character and for the
        // 16550A's time-out of about four.
        IdleFor(10);
        EXPECT_EQ(com->InputCount(), c.sent);
        EXPECT_EQ(g_deliveries, 1);
    }
}

// On the real clock the handler's XOFF waits for the transmitter like any other byte.
#if !ORMB_SERIAL_DOOR
TEST_F(Rings, XonXoffLoopBackOnTheRealClock) {
    clock::UseRealClock();
    // Booted by hand because the fixture's BootOne always asks for virtual time.
    pc::MachineConfig config;
    config.cards.push_back({0x3F8, 4, UartType::k16550A, "loop"});
    pc::Boot(config);
    auto com = ComPort::InitComPort(0, 115200, 0, 8, 1, 256, 2048, OptionRaiseLines | OptionReadPartial);
    ASSERT_TRUE(com);
    com->EnableXonXoff(100, 20);
    std::string text;
    for (int i = 0; i < 40; ++i) text += "0123456789";
    com->WriteString(text);
    std::string got;
    // In each round output runs until the port's own XOFF comes back through the plug and stops it
    // too (state 4), or until all is sent. Emptying the ring then lets both directions go on. With
    // a stop at 100 waiting, 400 characters need about four rounds; ten keep a stuck line from
    // looping for ever.
    for (int round = 0; round < 10 && got.size() < text.size(); ++round) {
        ASSERT_TRUE(pc::IdleUntil([&] { return com->XonXoffState() == 4 || com->OutputCount() == 0; }, 5000));
        // The condition never holds, so this is a plain wait of 2 ms, some 23 characters at this
        // speed.
        pc::IdleUntil([&] { return false; }, 2);  // what was on its way arrives
        while (com->CharReady()) {
            std::uint8_t c;
            com->GetChar(c);
            got.push_back(static_cast<char>(c));
        }
    }
    EXPECT_EQ(got, text);
    com.reset();
    pc::Boot({});
}
#endif

// A megabyte through the plug at 115,200 bps; the reader lets the ring fill before it reads, so
// that input flow stops and resumes at its thresholds again and again.
struct Transfer {
    std::size_t received = 0;
    // Counts the changes from running to stopped, not the turns spent stopped.
    int stops = 0;
    bool lost = false;
};

// Writes as much as the output ring takes, but reads only while `stopped` says that input is held
// or once everything is sent. The second case is needed for the rest at the end, which may never
// reach the threshold. Ends early, with `lost` set, on an overflow or the first difference.
Transfer LoopAMegabyte(ComPort& com, const std::vector<std::uint8_t>& data, bool (*stopped)(ComPort&)) {
    Transfer t;
    std::size_t sent = 0;
    std::vector<std::uint8_t> in(4096);
    bool was_stopped = false;
    const std::uint64_t start = pc::CurrentMachine().Now();
    // Now() counts nanoseconds, so this is 1000 s of machine time; a transfer that hangs ends here
    // with too few bytes received.
    const std::uint64_t limit = 1000ull * 1000000000;  // the megabyte needs about 91 s of line time
    while (t.received < data.size() && pc::CurrentMachine().Now() - start < limit) {
        if (sent < data.size()) {
            std::uint16_t n = 0;
            std::size_t chunk = std::min<std::size_t>(com.OutputRoom(), data.size() - sent);
            if (chunk) com.WriteBlockDirect({data.data() + sent, chunk}, n);
            sent += n;
        }
        bool now_stopped = stopped(com);
        if (now_stopped && !was_stopped) ++t.stops;
        was_stopped = now_stopped;
        if (now_stopped || sent == data.size()) {
            std::uint16_t count = 0;
            com.ReadBlockDirect(in, static_cast<std::uint16_t>(in.size()), count, {});
            // Compared with the sent data at the place already reached: one missing character
            // shifts all that follow, so it shows at once.
            if (com.Record()->overflow_count || !std::equal(in.begin(), in.begin() + count, data.begin() + t.received)) {
                t.lost = true;
                return t;
            }
            t.received += count;
        }
        pc::Idle();
    }
    return t;
}

// A fixed seed gives the same data on every run. Bits 16 to 23 are used because the low bits of
// such a generator repeat after a short period. Values in `avoid` are drawn again.
std::vector<std::uint8_t> MegabyteWithout(std::initializer_list<std::uint8_t> avoid) {
    std::vector<std::uint8_t> data(1 << 20);
    std::uint32_t x = 12345;
    for (auto& b : data) {
        do {
            x = x * 1103515245 + 12345;
            b = static_cast<std::uint8_t>(x >> 16);
        } while (std::find(avoid.begin(), avoid.end(), b) != avoid.end());
    }
    return data;
}

TEST_F(Rings, MegabyteUnderHardwareFlowLosesNothing) {
    auto com = Open(2048, 2048, 115200);
    com->EnableHardwareFlow(1800, 240, 0x0A);  // RTS for input, CTS for output
    auto data = MegabyteWithout({});
    Transfer t = LoopAMegabyte(*com, data, [](ComPort& c) { return c.Record()->lines_lowered; });
    EXPECT_FALSE(t.lost);
    EXPECT_EQ(t.received, data.size());
    // A stop takes at least 1800 waiting characters, so a megabyte makes some 580 of them; 100 is
    // a loose lower bound that still proves the flow control worked.
    EXPECT_GT(t.stops, 100);
    EXPECT_EQ(com->InputCount(), 0);
}

#if !ORMB_SERIAL_DOOR
TEST_F(Rings, XoffThresholdsAbove32767AreComparedUnsigned) {
    auto com = Open(40000, 2048, 115200);
    // As signed 16 bit numbers 35000 would be -30536 and 34000 would be -31536, and an almost
    // empty ring would already count as over the limit.
    com->EnableXonXoff(35000, 34000);
    std::string block(1000, 'u');
    for (int i = 0; i < 35 && com->XonXoffState() == 1; ++i) Loop(*com, block);
    EXPECT_EQ(com->InputCount(), 35000);
    EXPECT_EQ(com->XonXoffState(), 1);
    // One character on top of 35000 brings the XOFF. The plug returns it, so the port's own output
    // is held as well, which is state 4.
    Loop(*com, "v");
    EXPECT_EQ(com->XonXoffState(), 4) << "XOFF sent at 35000 waiting, and it came back";
    EXPECT_EQ(com->Record()->overflow_count, 0);
}

TEST_F(Rings, MegabyteUnderXonXoffLosesNothing) {
    auto com = Open(2048, 2048, 115200);
    com->EnableXonXoff(1800, 240);
    // XON and XOFF, with and without the top bit, would be taken as flow control and not stored,
    // so the data must not contain them.
    auto data = MegabyteWithout({0x11, 0x13, 0x91, 0x93});
    Transfer t = LoopAMegabyte(*com, data, [](ComPort& c) { return c.XonXoffState() == 4; });
    EXPECT_FALSE(t.lost);
    EXPECT_EQ(t.received, data.size());
    EXPECT_GT(t.stops, 100);
}
#endif

}  // namespace
}  // namespace ormb::serial
