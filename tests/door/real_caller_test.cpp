// The door in real time with a caller on a real connection: a telnet client on a tcp line, and
// a caller who dialled the listening modem. The door waits for keys in GetKey and writes through
// its caller output device; nothing but the door's own waits runs the machine.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <unistd.h>

#include "door/caller_port.h"
#include "platform/pc/fd_line.h"
#include "platform/pc/listening_modem.h"
#include "platform/pc/telnet_line.h"
#include "tests/door/call_fixture.h"
#include "tests/serial/peer_support.h"

namespace ormb::door {
namespace {

using serial::Dial;
using serial::PeerReads;
using serial::Send;

class RealCaller : public testing::Call {
protected:
    void SetUp() override {
        Call::SetUp();
        alarm(60);  // a key wait that never wakes ends the test instead of hanging it
    }
    void TearDown() override {
        alarm(0);
        if (caller_ >= 0) close(caller_);
        SetCallerLine(nullptr);
        Call::TearDown();
        pc::Boot({});
        clock::UseRealClock();
    }
    // Inside the door: COM1 on `line` in real time, the caller's line and output device on it.
    void OpenLine(const std::string& line) {
        clock::UseRealClock();
        SetUpCaller();  // the call's times on this clock
        port_.reset();
        pc::MachineConfig config;
        config.cards.push_back({0x3F8, 4, pc::UartType::k16550A, line});
        pc::Boot(config);
        port_ = serial::ComPort::InitComPort(0, 38400, 0, 8, 1, 2048, 2048,
                                             serial::OptionRaiseLines | serial::OptionReadPartial);
        ASSERT_TRUE(port_);
        CallerPort = port_.get();
        line_ = std::make_unique<PortCallerLine>(*port_);
        SetCallerLine(line_.get());
        output_->Stop();
        AssignCaller();
    }
    static pc::LineBackend& Line() { return pc::CurrentMachine().UartAt(0x3F8)->Line(); }
    // The caller types, the door reads the keys in its key wait, greets, and sees the hang-up.
    void Converse(const std::string& typed) {
        Send(caller_, typed);
        EXPECT_EQ(GetKey(), 'Y');
        EXPECT_EQ(GetKey(), '\r');
        WriteOut("Goodbye!");
        EXPECT_EQ(PeerReads(caller_, 8), "Goodbye!");
        close(std::exchange(caller_, -1));
        for (int keys = 0; keys < 40 && !CallEnded; ++keys) GetKey();  // the modem's words may come first
        EXPECT_TRUE(CallEnded);
        EXPECT_EQ(EndReason, 1) << "carrier lost";
    }

    std::unique_ptr<PortCallerLine> line_;
    int caller_ = -1;
};

TEST_F(RealCaller, ATelnetClientTalksToTheDoorInItsKeyWait) {
    InCall([&] {
        OpenLine("tcp:0,telnet");
        caller_ = Dial(dynamic_cast<pc::TcpLine&>(dynamic_cast<pc::TelnetLine&>(Line()).Wire()).Port());
        constexpr char kIac = '\xFF', kDo = '\xFD', kWill = '\xFB';
        EXPECT_EQ(PeerReads(caller_, 15).size(), 15u) << "the offers";
        Send(caller_, std::string{kIac, kDo, 1, kIac, kDo, 3, kIac, kWill, 3, kIac, kDo, 0, kIac, kWill, 0});
        Converse("y\r");
    });
}

TEST_F(RealCaller, ACallerWhoDialledTheModemTalksToTheDoor) {
    InCall([&] {
        OpenLine("modem,listen=0");
        std::string said;
        const auto modem_says = [&](const std::string& words) {
            return serial::RunUntil(
                [&] {
                    std::uint8_t c = 0;
                    while (port_->CharReady()) {
                        port_->GetChar(c);
                        said.push_back(static_cast<char>(c));
                    }
                    return said.ends_with(words);
                },
                5000);
        };
        port_->WriteString("ATE0S0=1\r");
        ASSERT_TRUE(modem_says("OK\r\n")) << said;
        caller_ = Dial(dynamic_cast<pc::ListeningModem&>(Line()).Port());
        ASSERT_TRUE(modem_says("CONNECT 38400\r\n")) << said;
        Converse("y\r");
    });
}

}  // namespace
}  // namespace ormb::door
