/*
 * Sends characters through a COM port whose plug loops output back as input, and looks at the
 * modem lines afterwards. One test blocks the output and expects the failed send to drop DTR and
 * empty the queue; the other lets three characters through and expects them back with DTR still
 * up.
 */
#include <gtest/gtest.h>

#include "door/caller_port.h"
#include "door/serial_extras.h"
#include "tests/serial/serial_fixture.h"

namespace ormb::door {
namespace {

class CallerPort : public serial::SerialTest {};

TEST_F(CallerPort, ASendThatCannotLeaveHangsTheCallerUp) {
    struct Case {
        std::string what;
        bool whole_string;
    };
    for (const auto& c : std::vector<Case>{{"character", false}, {"string", true}}) {
        SCOPED_TRACE(c.what);
        BootOne();
        auto com = serial::ComPort::InitComPort(0, 9600, 0, 8, 1, 64, 16, 0);
        ASSERT_TRUE(com);
        // The loop-back plug's CTS follows RTS: held low, nothing leaves.
        com->EnableHardwareFlow(10, 10, 0x08);
        com->SetDtr(true);
        com->SetRts(false);
        PortCallerLine line(*com);
        while (com->OutputRoom() > 0) com->PutChar('*');
        if (c.whole_string) {
            line.SendString("hello");
        } else {
            line.SendChar('x');
        }
        // Both start true, so the DTR check passes only if GetModem reports it low.
        bool dtr = true, rts = true;
        com->GetModem(dtr, rts);
        EXPECT_FALSE(dtr);
        EXPECT_EQ(com->OutputCount(), 0);
    }
}

TEST_F(CallerPort, WhatLeavesKeepsTheLineUp) {
    BootOne();
    auto com = serial::ComPort::InitComPort(0, 9600, 0, 8, 1, 64, 64, 0);
    ASSERT_TRUE(com);
    com->SetModem(true, true);
    PortCallerLine line(*com);
    line.SendChar('a');
    line.SendString("bc");
    IdleFor(100);
    std::string received;
    while (com->CharReady()) {
        std::uint8_t ch = 0;
        com->GetChar(ch);
        received += static_cast<char>(ch);
    }
    EXPECT_EQ(received, "abc");
    bool dtr = false, rts = false;
    com->GetModem(dtr, rts);
    EXPECT_TRUE(dtr);
}

}  // namespace
}  // namespace ormb::door
