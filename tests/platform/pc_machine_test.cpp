#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <string>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/pc/fd_line.h"
#include "platform/pc/machine.h"
#include "tests/platform/pc_test_support.h"
#include "tests/platform/stops_program.h"

namespace ormb::pc {
namespace {

constexpr std::uint16_t kBase = 0x2F8;

std::vector<int> g_calls;
void CountingHandler() {
    g_calls.push_back(1);
    inb(kBase + 2);  // the THRE identity read clears the request
    if (CurrentMachine().Vector(0x72) == CountingHandler) outb(0xA0, 0x20);
    outb(0x20, 0x20);
}

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(clock::UseVirtualClock("2026-03-02 10:00:00.00"));
        g_calls.clear();
    }
    static Machine& BootWith(std::uint8_t irq, const std::string& line = "loop") {
        MachineConfig config;
        config.virtual_time = true;
        config.cards.push_back({kBase, irq, UartType::k16550A, line});
        return Boot(config);
    }
    // A pending THRE interrupt at the UART with OUT2 on.
    static void RaiseThre() {
        outb(kBase + 4, 0x08);
        outb(kBase + 1, 0x00);
        outb(kBase + 1, 0x02);
    }
};

TEST_F(MachineTest, HandlersRunOnlyAtDeliveryPoints) {
    Machine& m = BootWith(3);
    cli();
    m.SetVector(0x0B, CountingHandler);
    outb(0x21, inb(0x21) & ~0x08);
    RaiseThre();
    Service();
    EXPECT_TRUE(g_calls.empty()) << "interrupts are off";
    sti();
    EXPECT_EQ(g_calls.size(), 1u) << "delivered when the flag went on";
    {
        IrqGuard off;
        outb(kBase + 1, 0x00);
        outb(kBase + 1, 0x02);
        EXPECT_EQ(g_calls.size(), 1u);
        EXPECT_FALSE(InterruptsEnabled());
    }
    EXPECT_EQ(g_calls.size(), 2u) << "the guard put the flag back";
    outb(kBase + 1, 0x00);
    outb(kBase + 1, 0x02);
    EXPECT_EQ(g_calls.size(), 3u) << "after a port access with the flag on";
}

TEST_F(MachineTest, ControllerLatchesEdgesMasksAndWaitsForEndOfInterrupt) {
    struct Case {
        std::uint8_t irq, vector;
        std::uint16_t mask_port;
        std::uint8_t bit;
    };
    const Case cases[] = {{3, 0x0B, 0x21, 0x08}, {10, 0x72, 0xA1, 0x04}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.irq);
        g_calls.clear();
        Machine& m = BootWith(c.irq);
        m.SetVector(c.vector, CountingHandler);
        outb(0x21, inb(0x21) | 0x04);
        RaiseThre();
        EXPECT_TRUE(g_calls.empty()) << "masked";
        outb(c.mask_port, inb(c.mask_port) & ~c.bit);
        if (c.irq >= 8) {
            EXPECT_TRUE(g_calls.empty()) << "the cascade line is still masked";
            outb(0x21, inb(0x21) & ~0x04);
        }
        EXPECT_EQ(g_calls.size(), 1u);
        Service();
        EXPECT_EQ(g_calls.size(), 1u) << "a level that stays gives no new request";
        RaiseThre();
        EXPECT_EQ(g_calls.size(), 2u) << "a new edge";
    }
}

TEST_F(MachineTest, SlaveRequestsStallWithoutTheSlaveEndOfInterrupt) {
    Machine& m = BootWith(11);
    m.SetVector(0x73, [] {
        g_calls.push_back(1);
        inb(kBase + 2);
        outb(0x20, 0x20);  // forgets port A0h
    });
    outb(0xA1, inb(0xA1) & ~0x08);
    outb(0x21, inb(0x21) & ~0x04);
    RaiseThre();
    RaiseThre();
    EXPECT_EQ(g_calls.size(), 1u);
    EXPECT_EQ(m.Pic().Slave().InService(), 0x08);
}

TEST_F(MachineTest, UnexpectedInterruptsAreMaskedByTheBios) {
    BootWith(5);
    outb(0x21, inb(0x21) & ~0x20);
    RaiseThre();
    EXPECT_EQ(inb(0x21) & 0x20, 0x20);
    EXPECT_EQ(CurrentMachine().Pic().Master().InService(), 0);
}

// A handler that fills the holding register behind a shifting character and waits for it to
// empty, as a driver sending XOFF does.
bool g_saw_empty = false;
void WaitingHandler() {
    inb(kBase + 2);
    outb(kBase + 1, 0x00);
    outb(kBase, 'a');
    outb(kBase, 'b');
    for (int polls = 0; polls < 1000000 && !g_saw_empty; ++polls) g_saw_empty = (inb(kBase + 5) & 0x20) != 0;
    outb(0x20, 0x20);
}

TEST_F(MachineTest, AHandlersOwnAccessesMoveTimeOnTheRealClock) {
    clock::UseRealClock();
    MachineConfig config;
    config.cards.push_back({kBase, 3, UartType::k16450, "loop"});
    Machine& m = Boot(config);
    outb(kBase + 3, 0x80);
    outb(kBase, 1);
    outb(kBase + 3, 0x03);
    m.SetVector(0x0B, WaitingHandler);
    g_saw_empty = false;
    outb(0x21, inb(0x21) & ~0x08);
    RaiseThre();
    EXPECT_TRUE(g_saw_empty);
    Boot({});
}

void HookedTimer() { outb(0x20, 0x20); }

TEST_F(MachineTest, ARealTimeWaitWakesForDueEventsAndBatchesABusyMachines) {
    using Clock = std::chrono::steady_clock;
    using namespace std::chrono_literals;
    clock::UseRealClock();
    MachineConfig config;
    config.cards.push_back({kBase, 3, UartType::k16450, "loop"});
    Machine& m = Boot(config);
    std::vector<pollfd> fds;
    EXPECT_EQ(m.PrepareWait(fds), clock::WaitSource::TimePoint::max()) << "the BIOS's own tick count wakes no one";
    m.AfterWait();
    m.SetVector(0x08, HookedTimer);
    EXPECT_LE(m.PrepareWait(fds), Clock::now() + 56ms) << "a program's timer handler is waited on";
    m.AfterWait();

    Machine& busy = Boot(config);
    outb(kBase + 3, 0x80);
    outb(kBase, 1);
    outb(kBase + 3, 0x03);
    const auto first = Clock::now();
    for (int wake = 0; wake < 6; ++wake) {
        outb(kBase, 'x');  // a character leaves within 87 microseconds
        const auto at = busy.PrepareWait(fds);
        if (wake < 4) {
            EXPECT_LT(at, Clock::now() + 1ms) << "wake " << wake << " comes with the event";
        } else {
            EXPECT_GE(at, first + std::chrono::nanoseconds(kBusyPassNs)) << "wake " << wake << " waits for a pass";
        }
        busy.AfterWait();
    }
    Boot({});
}

TEST_F(MachineTest, TimerChannelZeroCountsByMode) {
    Machine& m = BootWith(4);
    struct Case {
        std::uint8_t control;
        std::uint8_t mode;
        int step;  // count change per input clock
    };
    const Case cases[] = {{0x34, 2, 1}, {0x36, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        outb(0x43, c.control);
        outb(0x40, 0);
        outb(0x40, 0);
        EXPECT_EQ(m.Timer().Mode(), c.mode);
        auto read = [] {
            outb(0x43, 0x00);
            std::uint8_t low = inb(0x40);
            return static_cast<std::uint16_t>(low | (inb(0x40) << 8));
        };
        std::uint64_t t0 = m.Now();
        std::uint16_t first = read();
        std::uint64_t t1 = m.Now();
        std::uint16_t second = read();
        // Two latches 3 port accesses apart: about 3.58 input clocks a microsecond.
        double clocks = (m.Now() - t1 + (t1 - t0)) / 2 * 1.1931816667 / 1000;
        double counted = static_cast<std::uint16_t>(first - second) / static_cast<double>(c.step);
        EXPECT_NEAR(counted, clocks, 2.0);
    }
}

TEST_F(MachineTest, EnvironmentChoosesTheLines) {
    setenv("ORMB_COM1", "loop,uart=16450,irq=5", 1);
    setenv("ORMB_COM2", "bogus", 1);
    setenv("ORMB_COM3", "none,base=3220", 1);
    MachineConfig config = ConfigFromEnvironment();
    unsetenv("ORMB_COM1");
    unsetenv("ORMB_COM2");
    unsetenv("ORMB_COM3");
    ASSERT_EQ(config.cards.size(), 3u);
    EXPECT_EQ(config.cards[0].base, 0x3F8);
    EXPECT_EQ(config.cards[0].irq, 5);
    EXPECT_EQ(config.cards[0].type, UartType::k16450);
    EXPECT_EQ(config.cards[1].line, "bogus");
    EXPECT_EQ(config.cards[2].base, 0x3220);
    config.virtual_time = true;
    Machine& m = Boot(config);
    EXPECT_NE(m.UartAt(0x3F8), nullptr);
    EXPECT_EQ(m.UartAt(0x2F8), nullptr) << "an unknown line leaves no UART";
    EXPECT_EQ(inb(0x2F8 + 1), 0xFF);
    EXPECT_EQ(m.BiosComAddress(0), 0x3F8);
    EXPECT_EQ(m.BiosComAddress(1), 0) << "3220h is not among the addresses the BIOS looks at";
}

TEST_F(MachineTest, ACardItemNotUnderstoodStopsTheProgram) {
    for (const char* setting : {"loop,uart=9999", "tcp:0,uart=16551", "loop,irq=16", "loop,irq=x", "none,base=zz",
                                "loop,base=FFFF", "loop,irq=+5", "loop,irq= 5", "loop,irq=-0", "none,base=0x3F8",
                                "none,base=+3F8", "none,base= 3F8"}) {
        SCOPED_TRACE(setting);
        setenv("ORMB_COM3", setting, 1);
        EXPECT_TRUE(ormb::testing::StopsTheProgram([] { ConfigFromEnvironment(); }));
    }
    unsetenv("ORMB_COM3");
}

// Said at exit, after the screen's restore, which a full-screen program installed at first use.
TEST_F(MachineTest, ALineThatDoesNotOpenIsSaidOnceTheTerminalHasItsScreenBack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(rt::RunProgram({"PROG"},
                                         [] {
                                             std::atexit([] { std::fputs("[screen back]\n", stderr); });
                                             BootWith(4, "tpc:2323");
                                         })),
                ::testing::ExitedWithCode(0),
                "^\\[screen back\\]\nCOM port at 2F8h: unknown serial line \"tpc:2323\"\n$");
}

TEST_F(MachineTest, EnvironmentKeepsTheLineOptionsWithTheLine) {
    setenv("ORMB_COM1", "tcp:2323,irq=5,telnet", 1);
    MachineConfig config = ConfigFromEnvironment();
    unsetenv("ORMB_COM1");
    ASSERT_FALSE(config.cards.empty());
    EXPECT_EQ(config.cards[0].irq, 5);
    EXPECT_EQ(config.cards[0].line, "tcp:2323,telnet");
}

// Sends `byte` from the UART and waits for it to leave.
void SendAndWait(std::uint8_t byte) {
    outb(kBase, byte);
    ASSERT_TRUE(IdleUntil([] { return (inb(kBase + 5) & 0x40) != 0; }, 1000));
}

std::string ReceiveUntil(std::size_t n) {
    std::string got;
    for (int spins = 0; got.size() < n && spins < 5000; ++spins) {
        Idle();
        while (inb(kBase + 5) & 0x01) got.push_back(static_cast<char>(inb(kBase)));
    }
    return got;
}

// A peer connected to a tcp line; -1 when it could not connect.
int ConnectTo(const TcpLine& line) {
    int peer = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(line.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(peer, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(peer);
        return -1;
    }
    return peer;
}

// Sends `bytes` from the peer and waits until the line's descriptor `fd` has them all.
bool SendToLine(int peer, int fd, const std::string& bytes) {
    if (write(peer, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return false;
    int queued = 0;
    for (int waited = 0; waited < 2000 && queued < static_cast<int>(bytes.size()); ++waited) {
        usleep(1000);
        ioctl(fd, FIONREAD, &queued);
    }
    return queued == static_cast<int>(bytes.size());
}

// A tcp line at 115200 bps, its FIFO control set to `fcr` and DTR, RTS and OUT2 up, on the real
// clock or the virtual one, and a peer connected to it; the peer's descriptor, -1 when it could
// not connect. On the real clock the FIFO should be on, as a busy machine may read later than
// one character time.
int BootTcpLineWithPeer(bool virtual_time, std::uint8_t fcr) {
    if (!virtual_time) clock::UseRealClock();
    MachineConfig config;
    config.virtual_time = virtual_time;
    config.cards.push_back({kBase, 3, UartType::k16550A, "tcp:0"});
    Machine& m = Boot(config);
    auto& line = dynamic_cast<TcpLine&>(m.UartAt(kBase)->Line());
    outb(kBase + 3, 0x80);
    outb(kBase, 1);
    outb(kBase + 3, 0x03);
    outb(kBase + 2, fcr);
    outb(kBase + 4, 0x0B);
    const int peer = ConnectTo(line);
    if (peer < 0) return -1;
    for (int spins = 0; !(inb(kBase + 6) & 0x80) && spins < 5000; ++spins) Idle();
    return peer;
}

TEST_F(MachineTest, TcpLineCarriesBytesAndDtrHangsUp) {
    const int peer = BootTcpLineWithPeer(false, 0x01);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(inb(kBase + 6) & 0x80, 0x80) << "carrier with a peer";
    ASSERT_EQ(write(peer, "ping", 4), 4);
    EXPECT_EQ(ReceiveUntil(4), "ping");
    for (char c : std::string("pong")) SendAndWait(static_cast<std::uint8_t>(c));
    Service();
    char buffer[8] = {};
    ASSERT_EQ(read(peer, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "pong");
    outb(kBase + 4, 0x08);
    Service();
    EXPECT_EQ(inb(kBase + 6) & 0x80, 0) << "DTR low hung up";
    EXPECT_EQ(read(peer, buffer, 1), 0);
    close(peer);
}

TEST_F(MachineTest, ADescriptorLineWakesAWaitOnlyWhileItsInputRunsShort) {
    const int peer = BootTcpLineWithPeer(false, 0x01);
    ASSERT_GE(peer, 0);
    auto& line = dynamic_cast<TcpLine&>(CurrentMachine().UartAt(kBase)->Line());
    EXPECT_GE(line.WaitFd(), 0) << "holding nothing, the line wakes a wait for input";
    ASSERT_TRUE(SendToLine(peer, line.WaitFd(), std::string(1000, 'x')));
    Service();
    EXPECT_EQ(line.WaitFd(), -1) << "what the line holds lasts past the next pass";
    close(peer);
}

// A stream of input from a line wakes a busy machine at its next pass, with its other events,
// not for each few characters of a caller's steady trickle; once the stream stops, the next
// character wakes it at once again.
TEST_F(MachineTest, ABusyMachineTakesAStreamOfInputAtItsNextPass) {
    using Clock = std::chrono::steady_clock;
    const int peer = BootTcpLineWithPeer(false, 0x01);
    ASSERT_GE(peer, 0);
    Machine& m = CurrentMachine();
    LineBackend& line = m.UartAt(kBase)->Line();
    const int input = line.WaitFd();
    ASSERT_GE(input, 0) << "holding nothing, the line wants input";
    const auto waits_on_input = [&](const std::vector<pollfd>& fds) {
        return std::any_of(fds.begin(), fds.end(), [&](const pollfd& p) { return p.fd == input; });
    };
    std::vector<pollfd> fds;
    for (int wake = 0; wake < 6; ++wake) {  // a few characters at each of a quick run of wakes
        ASSERT_TRUE(SendToLine(peer, input, "abc"));
        fds.clear();
        m.PrepareWait(fds);
        m.AfterWait();
    }
    fds.clear();
    const auto at = m.PrepareWait(fds);
    EXPECT_FALSE(waits_on_input(fds)) << "a busy machine does not wake for each arrival";
    EXPECT_LE(at, Clock::now() + std::chrono::nanoseconds(kBusyPassNs)) << "it takes the input at its next pass";
    m.AfterWait();
    // The stream stops: once the UART has what the line held, a pass brings nothing.
    while (line.NextArrival()) Idle();
    fds.clear();
    m.PrepareWait(fds);
    m.AfterWait();
    fds.clear();
    m.PrepareWait(fds);
    EXPECT_TRUE(waits_on_input(fds)) << "a line that brought nothing wakes the machine as input comes";
    m.AfterWait();
    close(peer);
}

std::string g_received;
void ReceivingHandler() {
    while (inb(kBase + 5) & 0x01) g_received.push_back(static_cast<char>(inb(kBase)));
    outb(0x20, 0x20);
}

// Input waiting at the line arrives character by character across a gap of the program's, each
// FIFO's worth served by the handler, whatever ends the gap.
TEST_F(MachineTest, InputArrivesCharacterByCharacterAfterAGap) {
    struct Case {
        const char* name;
        std::function<void()> hold, end_gap;
    };
    const Case cases[] = {
        {"RTS held the input",
         [] {
             outb(kBase + 4, 0x09);
             clock::AdvanceVirtual(5);
             Service();
             outb(kBase + 4, 0x0B);
             clock::AdvanceVirtual(100);
         },
         [] { Service(); }},
        {"the program shuts interrupts out", [] { clock::AdvanceVirtual(100); },
         [] {
             cli();
             inb(kBase + 5);
             sti();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int peer = BootTcpLineWithPeer(true, 0x81);  // an interrupt per 8 characters
        ASSERT_GE(peer, 0);
        Machine& m = CurrentMachine();
        auto& line = dynamic_cast<TcpLine&>(m.UartAt(kBase)->Line());
        outb(kBase + 1, 0x01);
        m.SetVector(0x0B, ReceivingHandler);
        outb(0x21, inb(0x21) & ~0x08);
        g_received.clear();
        std::string sent;
        for (int i = 0; i < 200; ++i) sent.push_back(static_cast<char>('!' + i % 90));
        ASSERT_TRUE(SendToLine(peer, line.WaitFd(), sent));
        Service();  // the line takes the bytes in
        c.hold();
        c.end_gap();
        Service();
        EXPECT_EQ(g_received, sent);
        EXPECT_EQ(inb(kBase + 5) & 0x02, 0) << "no overrun";
        close(peer);
    }
    Boot({});
}

TEST_F(MachineTest, TtyLineSetsTheDeviceRawAtTheUartFormat) {
    clock::UseRealClock();
    int master = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(grantpt(master), 0);
    ASSERT_EQ(unlockpt(master), 0);
    std::string device = ptsname(master);
    MachineConfig config;
    config.cards.push_back({kBase, 3, UartType::k16550A, "tty:" + device});
    Boot(config);
    outb(kBase + 3, 0x80);
    outb(kBase, 12);
    outb(kBase + 1, 0);
    outb(kBase + 3, 0x07);  // 8 data bits, 2 stop bits (a pseudo-terminal keeps 8 bits, no parity)
    Service();  // the device takes the settings at the pass
    int slave = open(device.c_str(), O_RDWR | O_NOCTTY);
    termios t{};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), B9600);
    EXPECT_EQ(t.c_cflag & CSTOPB, static_cast<tcflag_t>(CSTOPB));
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), 0u);
    // Speeds without a standard code are set all the same.
    for (std::uint8_t divisor : {8, 4}) {
        outb(kBase + 3, 0x80);
        outb(kBase, divisor);
        outb(kBase + 3, 0x07);
        Service();
        TtySettings settings;
        ASSERT_TRUE(settings.Read(slave));
        EXPECT_EQ(settings.Speed(), 115200u / divisor);
    }
    close(slave);
    outb(kBase + 3, 0x03);
    outb(kBase + 2, 0x01);  // FIFO on: on the real clock a busy machine may read later than one character time
    ASSERT_EQ(write(master, "abc", 3), 3);
    EXPECT_EQ(ReceiveUntil(3), "abc");
    SendAndWait('Z');
    Service();
    char c = 0;
    ASSERT_EQ(read(master, &c, 1), 1);
    EXPECT_EQ(c, 'Z');
    Boot({});
    close(master);
}

}  // namespace
}  // namespace ormb::pc
