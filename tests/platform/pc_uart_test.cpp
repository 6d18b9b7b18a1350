/*
 * Checks the emulated serial chip of the 8250 family, mostly through port reads and writes as a
 * driver makes them. BootWith starts a machine with one card, by default on a loop plug, so what
 * the chip sends comes back to it. Characters move as virtual time passes, so the tests set the
 * speed, write, wait for some character times and then look at the status. One test instead drives
 * a Uart directly, with its own line and explicit times.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/pc/machine.h"
#include "tests/platform/pc_test_support.h"

namespace ormb::pc {
namespace {

// Offsets from the base: 0 data, 1 interrupt enable, 2 interrupt identity when read and FIFO
// control when written, 3 line control, 4 modem control, 5 line status, 6 modem status, 7 scratch.
constexpr std::uint16_t kBase = 0x3F8;

class UartModel : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(clock::UseVirtualClock("2026-03-02 10:00:00.00")); }

    Machine& BootWith(UartType type, const std::string& line = "loop", std::uint8_t irq = 4) {
        MachineConfig config;
        config.virtual_time = true;
        config.cards.push_back({kBase, irq, type, line});
        return Boot(config);
    }
    // Looked up on each call, because tests that loop over chip models boot a new machine for each
    // case.
    Uart& Chip() { return *CurrentMachine().UartAt(kBase); }
    // Works only with the line "loop": the cast to a reference throws std::bad_cast for another
    // kind of line.
    LoopPlug& Plug() { return dynamic_cast<LoopPlug&>(Chip().Line()); }

    // 9600 bps, 8 data bits, no parity, 1 stop bit.
    static void Set9600() {
        // Bit 80h puts the divisor at offsets 0 and 1, so it is set before the divisor is written
        // and cleared by the last write, or data would go into the divisor. 1843200 / (16 * 12) =
        // 9600.
        outb(kBase + 3, 0x80);
        outb(kBase + 0, 12);
        outb(kBase + 1, 0);
        outb(kBase + 3, 0x03);
    }
    // Lets virtual time pass until `ns` later.
    static void Wait(std::uint64_t ns) {
        std::uint64_t until = CurrentMachine().Now() + ns;
        while (CurrentMachine().Now() < until) Idle();
    }
};

TEST_F(UartModel, UnmappedPortsReadFFAndIgnoreWrites) {
    BootWith(UartType::k16550A);
    // All of these lie outside 3F8h-3FFh, the eight ports of the only card.
    for (std::uint16_t port : {0x2F8, 0x2FF, 0x300, 0x3E8, 0xFFFF}) {
        outb(port, 0x00);
        EXPECT_EQ(inb(port), 0xFF) << std::hex << port;
    }
}

TEST_F(UartModel, RegisterFileOfEachModel) {
    struct Case {
        UartType type;
        std::uint8_t scratch_read;  // after writing 5Ah
        std::uint8_t fifo_bits;     // IIR bits 6-7 after FCR C1h
    };
    // The 8250B has no scratch register, so its port reads as FFh. Of the two FIFO bits the 16550
    // shows only 80h, the 16550A both.
    const Case cases[] = {{UartType::k8250B, 0xFF, 0x00},
                          {UartType::k16450, 0x5A, 0x00},
                          {UartType::k16550, 0x5A, 0x80},
                          {UartType::k16550A, 0x5A, 0xC0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        BootWith(c.type);
        outb(kBase + 7, 0x5A);
        EXPECT_EQ(inb(kBase + 7), c.scratch_read);
        // Only the bits that exist read back: four interrupt enables here, five modem control bits
        // below.
        outb(kBase + 1, 0xFF);
        EXPECT_EQ(inb(kBase + 1), 0x0F);
        outb(kBase + 4, 0xFF);
        EXPECT_EQ(inb(kBase + 4), 0x1F);
        EXPECT_EQ(inb(kBase + 2) & 0x30, 0);
        outb(kBase + 1, 0);
        outb(kBase + 2, 0xC1);
        EXPECT_EQ(inb(kBase + 2) & 0xC0, c.fifo_bits);
        outb(kBase + 2, 0x00);
        EXPECT_EQ(inb(kBase + 2) & 0xC0, 0);
        // The divisor latch shares offsets 0 and 1 with the data and interrupt-enable registers.
        outb(kBase + 3, 0x80);
        outb(kBase + 0, 0x34);
        outb(kBase + 1, 0x12);
        EXPECT_EQ(inb(kBase + 0), 0x34);
        EXPECT_EQ(inb(kBase + 1), 0x12);
        // With the latch bit clear, offset 1 is interrupt enable again and still holds the 0
        // written earlier, so the 12h went to the divisor alone.
        outb(kBase + 3, 0x03);
        EXPECT_EQ(inb(kBase + 1), 0x00);
    }
}

TEST_F(UartModel, CharactersTakeTheirTimeAtTheDivisor) {
    BootWith(UartType::k16450);
    Set9600();
    const std::uint64_t char_ns = Chip().CharTime();
    // Ten bits (start, eight data, stop) of 16 * 12 clocks each: 1920 clocks at 1843200 Hz are
    // 1041666 ns, the fraction dropped.
    EXPECT_EQ(char_ns, 10ull * 16 * 12 * 1000000000 / 1843200);
    EXPECT_EQ(inb(kBase + 5) & 0x60, 0x60);
    outb(kBase, 'A');
    EXPECT_EQ(inb(kBase + 5) & 0x41, 0x00) << "shifting: not empty, nothing received yet";
    Wait(char_ns / 2);
    EXPECT_EQ(inb(kBase + 5) & 0x01, 0x00);
    // Brings the total to one and a half character times, past the arrival of the looped
    // character.
    Wait(char_ns);
    EXPECT_EQ(inb(kBase + 5) & 0x61, 0x61);
    EXPECT_EQ(inb(kBase), 'A');
    EXPECT_EQ(inb(kBase + 5) & 0x01, 0x00);
}

// A line that takes characters only while `takes` is set; what it got, and when.
class GatedLine : public LineBackend {
public:
    void Transmit(std::uint8_t byte, std::uint64_t time) override { got.emplace_back(byte, time); }
    bool TakesMore() const override { return takes; }
    LineInputs Inputs() const override { return {true, true, false, true}; }

    bool takes = true;
    std::vector<std::pair<std::uint8_t, std::uint64_t>> got;
};

TEST(UartLine, ACharacterTheLineDoesNotTakeWaitsInTheShiftRegister) {
    auto owned = std::make_unique<GatedLine>();
    // Moving the unique_ptr into the Uart leaves the object where it is, so the reference holds
    // for as long as `uart` lives.
    GatedLine& line = *owned;
    Uart uart(UartType::k16450, std::move(owned));
    uart.Write(3, 0x80);
    uart.Write(0, 12);
    uart.Write(3, 0x03);
    const std::uint64_t char_ns = uart.CharTime();
    line.takes = false;
    uart.Write(0, 'A');
    uart.Advance(char_ns);
    // 'A' is in the shift register by now, so 'B' stays in the holding register behind it and
    // neither transmit bit is set.
    uart.Write(0, 'B');
    uart.Advance(10 * char_ns);
    EXPECT_TRUE(line.got.empty());
    EXPECT_EQ(uart.Read(5) & 0x60, 0x00) << "neither the holding register nor the shift register is empty";
    EXPECT_EQ(uart.NextEvent(), kNever) << "nothing to wake for while the line takes nothing";
    line.takes = true;
    // 'A' leaves at this call's time, 20 characters. 'B' then needs a character time of its own
    // and is stamped 21, although the next call goes straight to 30.
    uart.Advance(20 * char_ns);
    uart.Advance(30 * char_ns);
    const std::vector<std::pair<std::uint8_t, std::uint64_t>> left = {{'A', 20 * char_ns}, {'B', 21 * char_ns}};
    EXPECT_EQ(line.got, left) << "they leave once the line takes them, a character time apart";
    EXPECT_EQ(uart.Read(5) & 0x60, 0x60);
}

TEST_F(UartModel, OverrunKeepsNewestWithoutFifoAndOldestWithFifo) {
    struct Case {
        UartType type;
        bool fifo;
        int sent;
        std::string kept;
    };
    // With room for one byte each arrival replaces the unread one, so A, B, C leave C. The
    // 16550A's FIFO holds 16: of 18 characters A to P stay, while Q and R are lost.
    const Case cases[] = {{UartType::k16450, false, 3, "C"},
                          {UartType::k16550, true, 3, "C"},  // its FIFO is unusable: one byte deep
                          {UartType::k16550A, true, 18, "ABCDEFGHIJKLMNOP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.type));
        BootWith(c.type);
        Set9600();
        if (c.fifo) outb(kBase + 2, 0x01);
        for (int i = 0; i < c.sent; ++i) {
            // Waiting for an empty holding register keeps the sender from overwriting its own
            // characters, so the losses counted here are the receiver's.
            ASSERT_TRUE(IdleUntil([] { return (inb(kBase + 5) & 0x20) != 0; }, 1000));
            outb(kBase, static_cast<std::uint8_t>('A' + i));
        }
        Wait(3 * Chip().CharTime());
        std::uint8_t lsr = inb(kBase + 5);
        EXPECT_EQ(lsr & 0x02, 0x02) << "overrun latched";
        EXPECT_EQ(inb(kBase + 5) & 0x02, 0x00) << "cleared by reading";
        std::string got;
        while (inb(kBase + 5) & 0x01) got.push_back(static_cast<char>(inb(kBase)));
        EXPECT_EQ(got, c.kept);
    }
}

// The identity reads 06h for line status, 04h for received data, 02h for an empty transmitter and
// 00h for modem status, in falling priority, and 01h when nothing is pending. Reading the identity
// clears only 02h; the others go when their own register is read, so the order of the reads below
// matters.
TEST_F(UartModel, InterruptIdentityByPriority) {
    BootWith(UartType::k16450);
    Set9600();
    outb(kBase + 4, 0x08);
    EXPECT_EQ(inb(kBase + 2), 0x01);
    outb(kBase + 1, 0x0F);
    EXPECT_EQ(inb(kBase + 2), 0x02) << "enabling THRE with the holding register empty";
    EXPECT_EQ(inb(kBase + 2), 0x01) << "the identity read cleared it";
    outb(kBase + 4, 0x0B);  // DTR and RTS through the plug: CTS, DSR and DCD change
    EXPECT_EQ(inb(kBase + 2), 0x00);
    // B0h is CTS, DSR and DCD active, 0Bh their change bits. This read ends the modem status
    // interrupt.
    EXPECT_EQ(inb(kBase + 6), 0xB0 | 0x0B);
    EXPECT_EQ(inb(kBase + 2), 0x01);
    Plug().MarkNext(kParityError);
    outb(kBase, 'x');
    Wait(2 * Chip().CharTime());
    EXPECT_EQ(inb(kBase + 2), 0x06) << "line status comes before received data";
    EXPECT_EQ(inb(kBase + 5) & 0x05, 0x05);
    EXPECT_EQ(inb(kBase + 2), 0x04);
    EXPECT_EQ(inb(kBase), 'x');
    EXPECT_EQ(inb(kBase + 2), 0x02) << "the transmitter emptied meanwhile";
}

TEST_F(UartModel, FifoTriggerAndCharacterTimeout) {
    struct Case {
        std::uint8_t fcr;
        int trigger;
    };
    // The top two bits of the FIFO control value choose the trigger. With a trigger of 1 nothing
    // can wait below it, so that case skips the time-out checks.
    const Case cases[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trigger);
        BootWith(UartType::k16550A);
        Set9600();
        outb(kBase + 2, c.fcr);
        outb(kBase + 1, 0x01);
        outb(kBase + 4, 0x08);
        for (int i = 0; i < c.trigger - 1; ++i) {
            ASSERT_TRUE(IdleUntil([] { return (inb(kBase + 5) & 0x20) != 0; }, 1000));
            outb(kBase, 'a');
        }
        Wait(2 * Chip().CharTime());
        if (c.trigger > 1) {
            EXPECT_EQ(inb(kBase + 2), 0xC1) << "below the trigger";
            // The time-out needs four character times in which nothing arrives and nothing is
            // read. Draining the FIFO afterwards makes the second loop count from zero.
            Wait(4 * Chip().CharTime());
            EXPECT_EQ(inb(kBase + 2), 0xCC) << "character time-out";
            while (inb(kBase + 5) & 0x01) inb(kBase);
        }
        for (int i = 0; i < c.trigger; ++i) {
            ASSERT_TRUE(IdleUntil([] { return (inb(kBase + 5) & 0x20) != 0; }, 1000));
            outb(kBase, 'b');
        }
        Wait(2 * Chip().CharTime());
        EXPECT_EQ(inb(kBase + 2), 0xC4) << "at the trigger";
    }
}

TEST_F(UartModel, LoopBackModeTurnsTheChipOnItself) {
    BootWith(UartType::k16550A);
    Set9600();
    outb(kBase + 4, 0x03);
    EXPECT_EQ(inb(kBase + 6) & 0xF0, 0xB0) << "the plug returns RTS as CTS, DTR as DSR and DCD";
    // Inside the chip OUT1 (04h) drives RI (40h) and OUT2 (08h) drives DCD (80h), together C0h.
    outb(kBase + 4, 0x10 | 0x04 | 0x08);  // loop-back with OUT1 and OUT2, DTR and RTS off
    EXPECT_EQ(inb(kBase + 6) & 0xF0, 0xC0) << "RI from OUT1, DCD from OUT2";
    EXPECT_EQ(Plug().Inputs().cts, false) << "the line sees DTR and RTS inactive";
    outb(kBase, 'L');
    Wait(2 * Chip().CharTime());
    EXPECT_EQ(inb(kBase), 'L');
    // RI and DCD fall on leaving loop-back. CTS and DSR were already off and their earlier changes
    // were cleared by the reads above, so only two change bits show.
    outb(kBase + 4, 0x00);
    EXPECT_EQ(inb(kBase + 6) & 0x0F, 0x04 | 0x08) << "RI trailing edge and DCD delta";
}

TEST_F(UartModel, BreakComesBackThroughThePlug) {
    BootWith(UartType::k16450);
    Set9600();
    // Break is switched on and off with no time between, and still comes back as one received
    // character.
    outb(kBase + 3, 0x43);
    outb(kBase + 3, 0x03);
    Wait(2 * Chip().CharTime());
    EXPECT_EQ(inb(kBase + 5) & 0x19, 0x19) << "break and framing error with a 0 byte";
    EXPECT_EQ(inb(kBase), 0);
}

}  // namespace
}  // namespace ormb::pc
