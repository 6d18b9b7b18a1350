/*
 * Checks the driver beneath the port object: what opening, running and closing a port do to the
 * UART, the interrupt controllers, the vectors, the heap and the port tables. Tests boot a virtual
 * machine and either record the port writes or read registers back. An open port holds a table
 * slot, a handler slot, a vector and heap memory, and the tests verify that a close or a refused
 * open gives them back. The address and IRQ tables outlive a single open, so a test that alters
 * them for several cases restores the entries it changed.
 */
#include <gtest/gtest.h>

#include "platform/runtime/exit_chain.h"
#include "platform/runtime/heap.h"
#include "serial/uart_detect.h"
#include "tests/serial/serial_fixture.h"

namespace ormb::serial {
namespace {

using pc::UartType;

class Driver : public SerialTest {};

TEST_F(Driver, OpenWritesTheSetUpSequenceAndCloseTakesItBack) {
    pc::Machine& m = BootOne(UartType::k16550A, "none");  // no line changes, so no interrupts
    // Kept so that the close can be shown to put back the handler found before the open. Vector
    // 0Ch belongs to IRQ 4.
    auto before_vector = pc::GetVector(0x0C);
    m.StartRecording();
    PortRecord* r = nullptr;
    UartInitPort(r, 0, 115200, 0, 8, 1, 2048, 2048, kDefaultOptions);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(SerialStatus, 0);
    // The list is compared whole, so an extra, missing or reordered write fails. Offsets from 3F8h
    // are 1 for interrupt enable, 2 for FIFO control, 3 for line control, 4 for modem control and
    // 7 for scratch. Port 21h is the master controller's mask.
    std::vector<pc::BusAccess> open = {
        Out(0x3F9, 0x00), Out(0x3F9, 0x00),                                      // IER test
        Out(0x3FB, 0x80), Out(0x3FB, 0x00),                                      // saved divisor
        Out(0x3FF, 0xF0)};                                                       // classification
    if (kDoorBuild) open.push_back(Out(0x3FF, 0x00));                            // scratch put back
    open.insert(open.end(), {Out(0x3FA, 0xC1), Out(0x3FA, 0x01), Out(0x3FA, 0x00)});
    if (!kDoorBuild) {                                                           // the re-arm test
        open.insert(open.end(), {Out(0x3FF, 0xF0), Out(0x3FA, 0xC1), Out(0x3FA, 0x01), Out(0x3FA, 0x00)});
    }
    // The chip is silenced and IRQ 4 masked before activation. A8h differs from B8h by bit 10h,
    // which unmasks IRQ 4. 0Dh enables the receive, line and modem status interrupts but not
    // transmit (02h). In modem control 08h is OUT2, and 0Bh adds DTR and RTS. The divisor can be
    // written only while line control has bit 80h set.
    open.insert(open.end(), {
        Out(0x3FB, 0x80), Out(0x3FB, 0x00),                                      // line read back
        Out(0x3FC, 0x00), Out(0x3F9, 0x00), Out(0x21, 0xB8),                     // deactivation
        Out(0x3F9, 0x00), Out(0x3F9, 0x0D), Out(0x21, 0xA8),                     // activation
        Out(0x3FC, kDoorBuild ? 0x08 : 0x0B),
        Out(0x3FB, 0x80), Out(0x3F8, 0x01), Out(0x3F9, 0x00), Out(0x3FB, 0x00),  // divisor 1
        Out(0x3FB, 0x03),                                                        // 8 N 1
        Out(0x3FC, 0x0B)});                                                      // DTR and RTS raised
    EXPECT_EQ(Writes(m.TakeRecording()), open);
    EXPECT_EQ(pc::GetVector(0x0C), UartEntryPoints[0]);
    EXPECT_EQ(r->port_slot, 1);
    EXPECT_EQ(r->handler_slot, 1);
    EXPECT_EQ(r->options & OptionSlaveIrq, 0);

    m.StartRecording();
    UartDonePort(r);
    EXPECT_EQ(r, nullptr);
    // Deactivation turns OUT2 off first and leaves DTR and RTS up (03h). Then the state saved at
    // the open returns: line control 0 and divisor 0Ch, which is 9600.
    std::vector<pc::BusAccess> close = {Out(0x3FC, 0x03), Out(0x3F9, 0x00), Out(0x21, 0xB8),  // deactivation
                                        Out(0x3F9, 0x00), Out(0x3FC, 0x00),                   // IER, MCR
                                        Out(0x3FB, 0x80), Out(0x3F8, 0x0C), Out(0x3F9, 0x00), Out(0x3FB, 0x00)};
    const std::vector<pc::BusAccess> classify = {Out(0x3FF, 0xF0), Out(0x3FA, 0xC1), Out(0x3FA, 0x01),
                                                 Out(0x3FA, 0x00)};
    if (kDoorBuild) {
        close.insert(close.end(), {Out(0x3FF, 0xF0), Out(0x3FF, 0x00), Out(0x3FA, 0xC1), Out(0x3FA, 0x01),
                                   Out(0x3FA, 0x00), Out(0x3FA, 0x01), Out(0x3FA, 0x00)});
    } else {
        close.insert(close.end(), classify.begin(), classify.end());  // 16550A?
        close.insert(close.end(), classify.begin(), classify.end());  // the FIFO routine's own test
        close.insert(close.end(), {Out(0x3FA, 0x01), Out(0x3FA, 0x00), Out(0x21, 0xB8)});
    }
    close.push_back(Out(0x3FC, 0x00));  // OptionDropLines
    EXPECT_EQ(Writes(m.TakeRecording()), close);
    EXPECT_EQ(pc::GetVector(0x0C), before_vector);
    EXPECT_FALSE(PortTable[0]);
    EXPECT_FALSE(HandlerSlotUsed[0]);
}

TEST_F(Driver, SlaveIrqsUseVectors70To77TheCascadeAndBothEndsOfInterrupt) {
    struct Case {
        std::uint8_t irq;
        std::uint8_t vector;
        std::uint16_t mask_port;
        std::uint8_t bit;
    };
    // IRQs 8 to 15 map to vectors 70h to 77h and to mask bits in A1h counted from IRQ 8: IRQ 10 is
    // vector 72h and bit 2, 04h. IRQ 3 is the master case for comparison, vector 0Bh and bit 08h
    // in 21h.
    const Case cases[] = {{8, 0x70, 0xA1, 0x01}, {10, 0x72, 0xA1, 0x04}, {15, 0x77, 0xA1, 0x80},
                          {3, 0x0B, 0x21, 0x08}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.irq);
        BootOne(UartType::k16550A, "loop", 0x2F8, c.irq);
        // The table entry must be set before the open, which takes the address, IRQ and vector
        // from it.
        SetUart(1, 0x2F8, c.irq, c.vector);
        auto com = ComPort::InitComPort(1, 9600, 0, 8, 1, 100, 100, 0x47);
        ASSERT_TRUE(com);
        EXPECT_EQ(pc::GetVector(c.vector), UartEntryPoints[0]);
        EXPECT_EQ(pc::inb(c.mask_port) & c.bit, 0) << "unmasked";
        EXPECT_EQ(com->Record()->options & OptionSlaveIrq, c.irq >= 8 ? OptionSlaveIrq : 0);
        // The slave reaches the processor through IRQ 2 of the master, so that bit (04h) must be
        // clear as well.
        if (c.irq >= 8) {
            EXPECT_EQ(pc::inb(0x21) & 0x04, 0) << "cascade unmasked";
        }
        // Interrupt after interrupt gets through: each one acknowledged at both controllers.
        std::string text = "slave line";
        // Without an end of interrupt the controller would hold back the next one, so the full
        // text coming back shows that the acknowledgements work.
        com->WriteString(text);
        IdleFor(30);
        std::string got;
        com->GetStringDelim(got, static_cast<std::uint8_t>(text.size()), {}, 18);
        EXPECT_EQ(got, text);
        EXPECT_EQ(pc::CurrentMachine().Pic().Slave().InService(), 0);
        EXPECT_EQ(pc::CurrentMachine().Pic().Master().InService(), 0);
        com.reset();
        EXPECT_EQ(pc::inb(c.mask_port) & c.bit, c.bit) << "masked again";
    }
}

TEST_F(Driver, OpenRefusesBadArgumentsAndLeavesNothingAllocated) {
    BootOne();
    struct Case {
        const char* name;
        std::uint8_t port;
        std::uint16_t in, out;
        std::uint16_t status;
    };
    // Ring sizes from 10 to 65521 are accepted, and both ends are tried. Port numbers count from
    // 0, so 8 is COM9 and out of range.
    const Case cases[] = {
        {"input ring 9", 0, 9, 100, kOutOfRange},     {"output ring 65522", 0, 100, 65522, kOutOfRange},
        {"COM9", 8, 100, 100, kOutOfRange},           {"port 255", 255, 100, 100, kOutOfRange},
        {"no UART at COM2", 1, 100, 100, kNoUart},    {"smallest rings", 0, 10, 10, 0},
        {"largest rings", 0, 65521, 65521, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::int32_t free_before = rt::MemAvail();
        // Starts as a non-null junk pointer to show that a refused open sets it to null itself.
        // UartDonePort below then gets null and must leave the heap as it is.
        PortRecord* r = reinterpret_cast<PortRecord*>(this);
        UartOpenPort(r, c.port, c.in, c.out);
        EXPECT_EQ(SerialStatus, c.status);
        EXPECT_EQ(r == nullptr, c.status != 0);
        UartDonePort(r);
        EXPECT_EQ(rt::MemAvail(), free_before);
    }
}

TEST_F(Driver, HeapExhaustionAtEachAllocationGivesCode8) {
    BootOne();
    const std::int32_t record = sizeof(PortRecord);
    // The open needs the record and two rings of 100 bytes. One byte is missing for the record,
    // then for one ring, then for the second, so each allocation fails in turn. The available
    // memory must equal the budget afterwards, which means the blocks already taken were returned.
    for (std::int32_t budget : {record - 1, record + 99, record + 100 + 99}) {
        SCOPED_TRACE(budget);
        rt::SetHeapBudget(budget);
        PortRecord* r = nullptr;
        UartOpenPort(r, 0, 100, 100);
        EXPECT_EQ(SerialStatus, kNoHeap);
        EXPECT_EQ(r, nullptr);
        EXPECT_EQ(rt::MemAvail(), budget);
    }
}

TEST_F(Driver, AFifthOpenFindsNoHandlerSlot) {
    std::vector<pc::UartCard> cards;
    for (int i = 0; i < 5; ++i) cards.push_back({ComBase[i], ComIrq[i], UartType::k16550A, "none"});
    BootCards(cards);
    std::vector<std::unique_ptr<ComPort>> open;
    // Four ports take up the four handler slots although a fifth UART is present. Slots are
    // numbered from 1, while port numbers start at 0.
    for (int i = 0; i < 4; ++i) {
        open.push_back(ComPort::InitComPort(static_cast<std::uint8_t>(i), 9600, 0, 8, 1, 64, 64, 0x47));
        ASSERT_TRUE(open.back()) << i;
        EXPECT_EQ(open.back()->Record()->port_slot, i + 1);
    }
    EXPECT_FALSE(ComPort::InitComPort(4, 9600, 0, 8, 1, 64, 64, 0x47));
    EXPECT_EQ(SerialStatus, kNoSlot);
    // open[1] holds slot 2, so after its close COM5 must get that same slot in both tables.
    open[1].reset();
    auto again = ComPort::InitComPort(4, 9600, 0, 8, 1, 64, 64, 0x47);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Record()->port_slot, 2);
    EXPECT_EQ(again->Record()->handler_slot, 2);
}

TEST_F(Driver, SpeedRangeAndDivisors) {
    BootOne();
    struct Case {
        std::int32_t speed;
        std::uint16_t status;
        std::uint16_t divisor;
    };
    // The divisor is 115200 / speed with the fraction dropped: 110 gives 1047. Speeds outside 110
    // to 115200 are refused, and the port opened up to that point is taken back, with its memory
    // and table entry.
    const Case cases[] = {{115200, 0, 1}, {110, 0, 1047}, {2400, 0, 48}, {109, 18903, 0}, {115201, 18903, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        PortRecord* r = nullptr;
        std::int32_t free_before = rt::MemAvail();
        UartInitPort(r, 0, c.speed, 0, 8, 1, 100, 100, kDefaultOptions);
        EXPECT_EQ(SerialStatus, c.status);
        if (c.status != 0) {
            EXPECT_EQ(r, nullptr);
            EXPECT_EQ(rt::MemAvail(), free_before);
            EXPECT_FALSE(PortTable[0]);
            continue;
        }
        // 83h opens the divisor latch at 3F8h and 3F9h while keeping 8N1. It is closed again with
        // 03h, or those addresses would go on showing the divisor in place of the data and
        // interrupt enable registers.
        pc::outb(0x3FB, 0x83);
        EXPECT_EQ(pc::inb(0x3F8) | (pc::inb(0x3F9) << 8), c.divisor);
        pc::outb(0x3FB, 0x03);
        std::int32_t speed;
        std::uint8_t parity, data, stop;
        UartGetLine(r, speed, parity, data, stop, true);
        // The speed is worked out from the divisor, so it need not equal the requested one
        // exactly. 115200 / 1047 happens to give 110 again.
        EXPECT_EQ(speed, 115200 / c.divisor);
        UartDonePort(r);
    }
}

TEST_F(Driver, LineFormatsAndOutOfRangeFormats) {
    BootOne();
    auto com = ComPort::InitComPort(0, 9600, 0, 8, 1, 100, 100, 0x47);
    ASSERT_TRUE(com);
    struct Case {
        std::uint8_t parity, data, stop;
        std::uint16_t status;
        std::uint8_t lcr;
    };
    // The low two bits are data bits less 5, 04h is two stop bits, and parity 1 to 4 adds 08h,
    // 18h, 28h or 38h. Parity 4 with 6 data and 2 stop bits is 38h + 04h + 01h = 3Dh, and that
    // value must survive the four refused formats after it.
    const Case cases[] = {{0, 8, 1, 0, 0x03},     {1, 7, 1, 0, 0x0A},     {2, 7, 2, 0, 0x1E},
                          {3, 5, 1, 0, 0x28},     {4, 6, 2, 0, 0x3D},     {5, 8, 1, 18901, 0x3D},
                          {0, 9, 1, 18901, 0x3D}, {0, 4, 1, 18901, 0x3D}, {0, 8, 3, 18901, 0x3D}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.parity) << int(c.data) << int(c.stop));
        // A speed of 0 leaves the speed alone, so GetLine still reports 9600.
        com->SetLine(0, c.parity, c.data, c.stop);
        EXPECT_EQ(SerialStatus, c.status);
        EXPECT_EQ(pc::inb(0x3FB), c.lcr) << "a refused format changes nothing";
        EXPECT_EQ(com->LineControl(), c.lcr);
        std::int32_t speed;
        std::uint8_t parity, data, stop;
        com->GetLine(speed, parity, data, stop, true);
        EXPECT_EQ(speed, 9600);
        // After a refusal the previous format is still in force, so it is not compared with the
        // case.
        if (c.status == 0) {
            EXPECT_EQ(parity, c.parity);
            EXPECT_EQ(data, c.data);
            EXPECT_EQ(stop, c.stop);
        }
    }
}

TEST_F(Driver, ModemLinesAfterOpenAndAfterClose) {
    struct Case {
        std::uint16_t options;
        std::uint8_t open_mcr, closed_mcr;
    };
    // Option 40h raises DTR and RTS at the open, and OUT2 is on either way. A close without the
    // 30h bits just removes OUT2: 0Bh becomes 03h and 08h becomes 00h.
    const Case cases[] = {{0x0077, 0x0B, 0x00},  // raise; restore the UART and drop the lines
                          {0x0037, 0x08, 0x00},  // no raise
                          {0x0047, 0x0B, 0x03},  // DTR and RTS stay up, OUT2 off
                          {0x0007, 0x08, 0x00}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        BootOne();
        auto com = ComPort::InitComPort(0, 2400, 0, 8, 1, 100, 100, c.options);
        ASSERT_TRUE(com);
        EXPECT_EQ(pc::inb(0x3FC), c.open_mcr);
        com.reset();
        EXPECT_EQ(pc::inb(0x3FC), c.closed_mcr);
    }
}

TEST_F(Driver, TablesAreChosenForCom3AndCom4) {
    struct Case {
        const char* name;
        std::uint8_t mode;
        pc::MachineProfile profile;
        std::uint8_t port;
        std::uint16_t base;
        std::uint8_t irq, vector;
    };
    // Mode 0 gives the PS/2 addresses even on an AT, mode 1 the PC ones even on a PS/2, and mode 2
    // goes by the machine. Mode 3 leaves the tables as SetUart filled them.
    const Case cases[] = {
        {"mode 2 on a PS/2", 2, pc::kPs2Model50Profile, 2, 0x3220, 3, 0x0B},
        {"mode 2 on a PS/2 model 80", 2, pc::kPs2Model80Profile, 3, 0x3228, 3, 0x0B},
        {"mode 2 on a PC", 2, pc::kPcProfile, 2, 0x3E8, 4, 0x0C},
        {"mode 2 on an AT", 2, pc::kAtProfile, 3, 0x2E8, 3, 0x0B},
        {"mode 0", 0, pc::kAtProfile, 2, 0x3220, 3, 0x0B},
        {"mode 1 on a PS/2", 1, pc::kPs2Model50Profile, 2, 0x3E8, 4, 0x0C},
        {"mode 3 keeps SetUart", 3, pc::kPs2Model50Profile, 2, 0x2E8, 5, 0x0D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The only card sits at the address the case expects, so an open that picked the wrong
        // table would find no UART there.
        BootCards({{c.base, c.irq, UartType::k16550A, "none"}}, c.profile);
        Com34Mode = c.mode;
        SetUart(2, 0x2E8, 5, 0x0D);
        auto com = ComPort::InitComPort(c.port, 2400, 0, 8, 1, 64, 64, 0x47);
        ASSERT_TRUE(com) << SerialStatus;
        EXPECT_EQ(com->Record()->base, c.base);
        EXPECT_EQ(com->Record()->irq, c.irq);
        EXPECT_EQ(com->Record()->vector, c.vector);
        com.reset();
        // The tables are global and keep their contents across boots, so COM3's usual entry is put
        // back for the next case.
        ComBase[2] = 0x3E8;
        ComIrq[2] = 4;
        ComVector[2] = 0x0C;
    }
}

TEST_F(Driver, SetUartRefusesPortsAndIrqsOutsideTheTables) {
    BootOne();
    const auto base = ComBase;
    const auto irq = ComIrq;
    struct Case {
        std::uint8_t port, irq;
        std::uint16_t status;
    };
    const Case cases[] = {{8, 4, kOutOfRange}, {255, 4, kOutOfRange}, {0, 16, kOutOfRange},
                          {0, 99, kOutOfRange}, {0, 15, 0}};
    for (const Case& c : cases) {
        // Cleared first, so that a code left by the preceding case cannot pass for the result of
        // this one.
        SerialStatus = 0;
        PortResourceHook(c.port, 0x1234, c.irq, 0x77);
        EXPECT_EQ(SerialStatus, c.status) << int(c.port) << " " << int(c.irq);
    }
    EXPECT_EQ(ComBase[0], 0x1234);
    EXPECT_EQ(ComIrq[0], 15);
    // Ports 8 and 255 lie beyond the tables, so a refused call must not write there or into
    // another port's entry.
    for (int i = 1; i < kComPorts; ++i) {
        EXPECT_EQ(ComBase[i], base[i]);
        EXPECT_EQ(ComIrq[i], irq[i]);
    }
}

TEST_F(Driver, RegistryDefaultsAndRangeTest) {
    struct Case {
        std::uint16_t value, low, high;
        bool in;
    };
    // Both limits belong to the range: 10 and 65521 are in, 9 and 65522 are out.
    const Case cases[] = {{10, 10, 65521, true}, {65521, 10, 65521, true}, {9, 10, 65521, false},
                          {65522, 10, 65521, false}};
    for (const Case& c : cases) EXPECT_EQ(InRange(c.value, c.low, c.high), c.in) << c.value;
    std::uint16_t code = 1;
    DefaultErrorProc(nullptr, code);
    EXPECT_EQ(code, 1);
    EXPECT_FALSE(DefaultAbortFunc());
    SerialStatus = 0;
    NoPortResources(0, 0, 0, 0);
    EXPECT_EQ(SerialStatus, kNoResourceHook);
}

std::vector<std::uint16_t> g_reported;
// Expects user to point at a live int, so the test sets it before provoking an error. Zeroing the
// code shows that the procedure works on a copy and cannot hide the error from SerialStatus.
void RecordError(void* user, std::uint16_t& code) {
    g_reported.push_back(code);
    *static_cast<int*>(user) += 1;
    code = 0;
}

TEST_F(Driver, ErrorPathCallsTheErrorProcedureAndCanReduceCodes) {
    BootOne();
    auto com = ComPort::InitComPort(0, 9600, 0, 8, 1, 100, 100, 0x47);
    ASSERT_TRUE(com);
    int calls = 0;
    g_reported.clear();
    com->Record()->error_proc = RecordError;
    com->Record()->user = &calls;
    std::uint8_t c;
    com->GetChar(c);
    EXPECT_EQ(SerialStatus, kInputEmpty);
    com->SetLine(50, 0, 8, 1);
    EXPECT_EQ(SerialStatus, 18903) << "what the procedure did to its copy does not count";
    // Reduced codes are 10000 lower in SerialStatus, 18903 becoming 8903. The error procedure is
    // still given the full code, as the list of reported codes shows.
    com->Record()->reduce_codes = true;
    com->SetLine(50, 0, 8, 1);
    EXPECT_EQ(SerialStatus, 8903);
    EXPECT_EQ(g_reported, (std::vector<std::uint16_t>{12922, 18903, 18903}));
    EXPECT_EQ(calls, 3);
}

TEST_F(Driver, ExitProcedureClosesEveryOpenPortSlotOneFirst) {
    pc::Machine& m = BootCards({{0x3F8, 4, UartType::k16550A, "loop"}, {0x2F8, 3, UartType::k16450, "loop"}});
    auto com1_vector = pc::GetVector(0x0C), com2_vector = pc::GetVector(0x0B);
    // The units are initialised inside the run and both ports are left open when the body returns,
    // so that ending the program has to close them. An ASSERT that fails in here leaves the lambda
    // and not the test.
    rt::RunProgram({"SERIAL"}, [&] {
        InitPortRegistryUnit();
        InitUartUnit();
        PortRecord* first = nullptr;
        PortRecord* second = nullptr;
        UartInitPort(first, 0, 9600, 0, 8, 1, 100, 100, kDefaultOptions);
        UartInitPort(second, 1, 9600, 0, 8, 1, 100, 100, kDefaultOptions);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
        // Recording starts last, so the log holds what the exit procedure writes and nothing from
        // the opens.
        m.StartRecording();
    });
    auto log = Writes(m.TakeRecording());
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), Out(0x3FC, 0x03)) << "COM1 in slot 1 is closed first";
    EXPECT_EQ(log.back(), Out(0x2FC, 0x00));
    EXPECT_FALSE(PortTable[0]);
    EXPECT_FALSE(PortTable[1]);
    EXPECT_EQ(pc::GetVector(0x0C), com1_vector);
    EXPECT_EQ(pc::GetVector(0x0B), com2_vector);
}

TEST_F(Driver, InterruptsSwitchOffAndOnWhileThePortStaysOpen) {
    BootOne();
    auto com = ComPort::InitComPort(0, 9600, 0, 8, 1, 100, 100, 0x47);
    ASSERT_TRUE(com);
    auto previous = com->Record()->saved_state.previous_vector;
    com->DisableInterrupts(true);
    // Switching off restores the old vector, clears interrupt enable, drops OUT2 but keeps DTR and
    // RTS, and masks IRQ 4 (10h).
    EXPECT_EQ(pc::GetVector(0x0C), previous);
    EXPECT_EQ(pc::inb(0x3F9), 0);
    EXPECT_EQ(pc::inb(0x3FC), 0x03);
    EXPECT_EQ(pc::inb(0x21) & 0x10, 0x10);
    com->WriteString("lost");
    IdleFor(20);
    EXPECT_EQ(com->InputCount(), 0) << "nothing moves while switched off";
    com->EnableInterrupts(true);
    EXPECT_EQ(pc::GetVector(0x0C), UartEntryPoints[0]);
    EXPECT_EQ(pc::inb(0x3FC), 0x0B);
    // "lost" is still in the output ring. Unless it is flushed it would go out first, and the
    // four-character read would return it in place of "back".
    com->FlushOutput();
    com->WriteString("back");
    std::string got;
    com->GetStringDelim(got, 4, {}, 18);
    EXPECT_EQ(got, "back");
}

TEST_F(Driver, An8250BRunsWithoutTheReArm) {
    BootOne(UartType::k8250B);
    auto com = ComPort::InitComPort(0, 19200, 0, 8, 1, 256, 256, OptionRaiseLines | OptionReadPartial);
    ASSERT_TRUE(com);
    // The full build marks an 8250B as not to be re-armed, while the door build leaves the flag
    // false. Either way the whole text must make it through the loop.
    EXPECT_EQ(com->Record()->no_rearm, !kDoorBuild);
    const std::string text = "through an 8250B, one interrupt edge at a time";
    com->WriteString(text);
    std::string got;
    com->GetStringDelim(got, static_cast<std::uint8_t>(text.size()), {}, 18);
    EXPECT_EQ(got, text);
}

#if ORMB_SERIAL_DOOR
TEST_F(Driver, DoorBuildCountsInterruptsAndActivationClearsTheCount) {
    BootOne();
    auto com = ComPort::InitComPort(0, 19200, 0, 8, 1, 256, 256, OptionRaiseLines | OptionReadPartial);
    ASSERT_TRUE(com);
    com->WriteString("counted");
    IdleFor(20);
    // "counted" has seven characters, so at least seven interrupts are expected. Switching off and
    // on again starts the count from 0 while the port stays open.
    EXPECT_GE(com->Record()->interrupt_count, 7u);
    com->DisableInterrupts(false);
    com->EnableInterrupts(false);
    EXPECT_EQ(com->Record()->interrupt_count, 0u);
}
#endif

TEST_F(Driver, StrayInterruptOnAnEmptySlotIsOnlyAcknowledged) {
    BootOne(UartType::k16550A, "loop", 0x2F8, 11);
    // No port is open, so this handler's slot is empty. Vector 73h is IRQ 11, which the next line
    // unmasks as bit 08h of the slave.
    pc::SetVector(0x73, UartEntryPoints[2]);
    pc::outb(0xA1, pc::inb(0xA1) & ~0x08);
    // OUT2 must be on before the transmit interrupt is enabled, or the request would not get out
    // of the card. A handler that returned early without acknowledging would leave its in-service
    // bit set at a controller.
    pc::outb(0x2FC, 0x08);
    pc::outb(0x2F9, 0x02);  // THRE pending, nobody's port
    EXPECT_EQ(pc::CurrentMachine().Pic().Slave().InService(), 0);
    EXPECT_EQ(pc::CurrentMachine().Pic().Master().InService(), 0);
}

}  // namespace
}  // namespace ormb::serial
