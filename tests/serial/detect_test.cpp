/*
 * Checks how UART chips are told apart, how the FIFO trigger is set and which ports the BIOS
 * lists. A test boots a virtual machine with chosen cards, calls the routine on a base address and
 * compares the result or the recorded port writes. The door build and the full build write
 * different sequences, so some expectations depend on kDoorBuild.
 */
#include <gtest/gtest.h>

#include "serial/uart_detect.h"
#include "tests/serial/serial_fixture.h"

namespace ormb::serial {
namespace {

using pc::UartType;

class Detection : public SerialTest {};

TEST_F(Detection, EachModelIsClassifiedByName) {
    struct Case {
        UartType type;
        std::uint8_t expected;
        const char* name;
    };
    const Case cases[] = {{UartType::k8250B, kUart8250B, "8250B"},
                          {UartType::k16450, kUart16450, "8250A/16450"},
                          {UartType::k16550, kUart16550, "16550"},
                          {UartType::k16550A, kUart16550A, "16550A"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BootOne(c.type);
        EXPECT_TRUE(UartPresent(0x3F8));
        EXPECT_TRUE(UartIerTest(0x3F8));
        std::uint8_t type = ClassifyUart(0x3F8, true);
        EXPECT_EQ(type, c.expected);
        EXPECT_EQ(UartTypeName(type), c.name);
        // Names fit in 11 characters, which "8250A/16450" fills exactly.
        EXPECT_LE(UartTypeName(type).size(), 11u);
        EXPECT_FALSE(FifoEnabled(0x3F8)) << "a FIFO that was off stays off";
    }
    EXPECT_EQ(UartTypeName(kNoUartType), "No UART");
}

TEST_F(Detection, AnEmptyBaseHasNoUart) {
    BootOne();
    EXPECT_FALSE(UartPresent(0x2F8));
    EXPECT_EQ(ClassifyUart(0x2F8, true), kNoUartType);
    // BootOne places its card at 3F8h, so port 1 (COM2 at 2F8h) is empty and the open must report
    // kNoUart.
    PortRecord* r = nullptr;
    UartOpenPort(r, 1, 100, 100);
    EXPECT_EQ(SerialStatus, kNoUart);
}

TEST_F(Detection, ClassifyingAnActive16550AFifoLeavesTriggerFourteen) {
    BootOne();
    // A trigger of 8 is set beforehand to show that classifying does not bring it back: the last
    // write is C1h, FIFO on with trigger 14.
    SetFifoTrigger(0x3F8, true, 8);
    ASSERT_TRUE(FifoEnabled(0x3F8));
    pc::CurrentMachine().StartRecording();
    EXPECT_EQ(ClassifyUart(0x3F8, false), kUart16550A);
    auto writes = Writes(pc::CurrentMachine().TakeRecording());
    EXPECT_EQ(writes.back(), Out(0x3FA, 0xC1));
    EXPECT_TRUE(FifoEnabled(0x3F8));
}

TEST_F(Detection, FifoTriggerValuesAndWhichChipsGetThem) {
    struct Case {
        UartType type;
        bool on;
        std::uint8_t trigger;
        std::vector<pc::BusAccess> writes;  // besides the classification's own
    };
    const std::vector<pc::BusAccess> none;
    // The top two bits of the FIFO control byte select 1, 4, 8 or 14, and other values round down:
    // 10 gives 81h (8) and 200 gives C1h (14). On a 16450 the door build writes regardless, while
    // the full build adds nothing to its classification.
    const Case cases[] = {
        {UartType::k16550A, true, 1, {Out(0x3FA, 0x01), Out(0x3FA, 0x01)}},
        {UartType::k16550A, true, 4, {Out(0x3FA, 0x01), Out(0x3FA, 0x41)}},
        {UartType::k16550A, true, 10, {Out(0x3FA, 0x01), Out(0x3FA, 0x81)}},
        {UartType::k16550A, true, 14, {Out(0x3FA, 0x01), Out(0x3FA, 0xC1)}},
        {UartType::k16550A, true, 200, {Out(0x3FA, 0x01), Out(0x3FA, 0xC1)}},
        {UartType::k16550A, false, 14, {Out(0x3FA, 0x01), Out(0x3FA, 0x00)}},
        {UartType::k16450, true, 8, kDoorBuild ? std::vector{Out(0x3FA, 0x01), Out(0x3FA, 0x81)} : none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.type) << c.on << int(c.trigger));
        BootOne(c.type);
        pc::CurrentMachine().StartRecording();
        SetFifoTrigger(0x3F8, c.on, c.trigger);
        auto writes = Writes(pc::CurrentMachine().TakeRecording());
        std::vector<pc::BusAccess> own;
        if (!kDoorBuild) {
            // The full build classifies first (scratch, FCR C1h, FCR 01h, FCR 00h).
            ASSERT_GE(writes.size(), 4u);
            // The size check above keeps begin() + 4 within the vector.
            own.assign(writes.begin() + 4, writes.end());
        } else {
            own = writes;
        }
        EXPECT_EQ(own, c.writes);
        EXPECT_EQ(FifoEnabled(0x3F8), c.type == UartType::k16550A && c.on);
    }
}

TEST_F(Detection, BiosListsThePortsItFoundAtPost) {
    // The BIOS fills its list without gaps: with no card at 3F8h, 2F8h takes entry 0 and 2E8h
    // entry 1.
    BootCards({{0x2F8, 3, UartType::k16450, "none"}, {0x2E8, 3, UartType::k16550A, "none"}});
    EXPECT_TRUE(BiosComPortListed(0x2F8));
    EXPECT_TRUE(BiosComPortListed(0x2E8));
    EXPECT_FALSE(BiosComPortListed(0x3F8));
    EXPECT_EQ(pc::BiosComAddress(0), 0x2F8);
    EXPECT_EQ(pc::BiosComAddress(1), 0x2E8);
}

}  // namespace
}  // namespace ormb::serial
