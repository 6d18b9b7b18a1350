// The driver on the real clock against real peers: a program that only waits (as a key wait
// does) keeps its line moving, and a reader that falls behind loses nothing under either flow
// control.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <functional>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/clock/clock.h"
#include "platform/pc/fd_line.h"
#include "serial/uart_detect.h"
#include "tests/serial/serial_fixture.h"

namespace ormb::serial {
namespace {

// The two flow control characters as the sending peer finds them among the bytes it reads back.
constexpr std::uint8_t kXon = 0x11, kXoff = 0x13;

class RealTime : public SerialTest {
protected:
    // The base SetUp turns the virtual clock on, so the switch to the real one has to come after
    // it.
    void SetUp() override {
        SerialTest::SetUp();
        clock::UseRealClock();
    }
    // The port closes first, while its machine is still the booted one. The child is killed only
    // while peer_ holds a process number: kill with -1 would signal every process this user may
    // signal. Waiting for it afterwards leaves no zombie.
    void TearDown() override {
        port_.reset();
        if (peer_ > 0) {
            kill(peer_, SIGKILL);
            waitpid(peer_, nullptr, 0);
        }
        SerialTest::TearDown();
        pc::Boot({});
    }
    pc::LineBackend& Boot(const std::string& line) {
        pc::MachineConfig config;
        config.cards.push_back({0x3F8, 4, pc::UartType::k16550A, line});
        return pc::Boot(config).UartAt(0x3F8)->Line();
    }
    void Open() {
        port_ = ComPort::InitComPort(0, 115200, 0, 8, 1, 2048, 2048, OptionRaiseLines | OptionReadPartial);
        ASSERT_TRUE(port_);
        // An interrupt at 8 characters leaves half of the 16550A's 16 byte FIFO for what arrives
        // before the handler runs, about 0.7 ms at 115200 bps.
        SetFifoTrigger(0x3F8, true, 8);
    }
    // The peer's exit code once it ended, -1 while it runs on.
    int PeerEnded(int wait_ms) {
        // Looks every 10 ms. 99 stands for an end by a signal; the peers here never exit with it.
        // Clearing peer_ keeps TearDown from killing a process number the system may have given
        // out again.
        for (int waited = 0; waited <= wait_ms; waited += 10) {
            int status = 0;
            if (waitpid(peer_, &status, WNOHANG) == peer_) {
                peer_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
            }
            usleep(10000);
        }
        return -1;
    }
    // Waits on the real clock as a key wait does, until `done` or `ms` passed.
    static bool WaitFor(const std::function<bool()>& done, std::uint64_t ms) {
        const std::uint64_t until = clock::Milliseconds() + ms;
        // The condition is asked before the limit, so it is tried at least once, even with 0 ms.
        // Between two tries the loop only gives up its time slice.
        while (!done()) {
            if (clock::Milliseconds() > until) return false;
            clock::GiveUpTimeSlice();
        }
        return true;
    }

    std::unique_ptr<ComPort> port_;
    pid_t peer_ = -1;
};

int ConnectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? fd : -1;
}

// Reads `n` bytes within `ms`.
std::string ReadSome(int fd, std::size_t n, int ms) {
    std::string got;
    // `ms` limits the wait for each piece, not the whole. A time-out, end of file or error returns
    // the shorter text that came so far. No read asks for more than is missing, so later bytes
    // stay for the next call.
    while (got.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, ms) != 1) break;
        char buffer[256];
        const ssize_t r = read(fd, buffer, std::min(sizeof buffer, n - got.size()));
        if (r <= 0) break;
        got.append(buffer, static_cast<std::size_t>(r));
    }
    return got;
}

TEST_F(RealTime, AProgramInAKeyWaitSendsItsOutputAndSeesTheCallersKeysAndHangUp) {
    auto& line = dynamic_cast<pc::TcpLine&>(Boot("tcp:0"));
    Open();
    const int tcp_port = line.Port();
    // The child inherits the port number and works with plain sockets. It leaves through _exit, so
    // it neither runs the test's teardown nor flushes output buffers copied from the parent.
    peer_ = fork();
    ASSERT_GE(peer_, 0);
    if (peer_ == 0) {
        const int fd = ConnectTo(tcp_port);
        if (fd < 0) _exit(2);
        if (ReadSome(fd, 6, 3000) != "Hello ") _exit(3);
        if (write(fd, "k", 1) != 1) _exit(4);
        if (ReadSome(fd, 6, 3000) != "caller") _exit(5);
        close(fd);
        _exit(0);
    }
    ASSERT_TRUE(WaitFor([&] { return port_->CheckDcd(); }, 5000)) << "carrier once the caller is there";
    port_->WriteString("Hello ");
    // The caller sends its key only after all six characters of the greeting, so a key here also
    // proves that the output left during a wait.
    ASSERT_TRUE(WaitFor([&] { return port_->CharReady(); }, 5000)) << "the caller's key";
    std::uint8_t key = 0;
    port_->GetChar(key);
    EXPECT_EQ(key, 'k');
    port_->WriteString("caller");
    EXPECT_TRUE(WaitFor([&] { return !port_->CheckDcd(); }, 5000)) << "the caller hung up";
    EXPECT_EQ(PeerEnded(3000), 0) << "what the peer saw: 3 no greeting, 5 no second part";
}

// The peer sends `count` bytes of a pattern at about the line's rate, as a serial sender
// does, obeying XOFF and XON when asked.
[[noreturn]] void SendPattern(int fd, std::size_t count, bool obey_xon) {
    bool stopped = false;
    for (std::size_t sent = 0; sent < count;) {
        std::uint8_t c = 0;
        // Needs a non-blocking descriptor: the loop ends when read finds nothing more, and would
        // hang on a blocking one. While stopped the peer still comes through here every 2.9 ms,
        // which is how it finds the XON.
        while (read(fd, &c, 1) == 1) {
            if (obey_xon && c == kXoff) stopped = true;
            if (obey_xon && c == kXon) stopped = false;
        }
        if (!stopped) {
            char chunk[32];
            std::size_t n = 0;
            // The letter follows from the position in the whole stream, so a short write continues
            // correctly: with 64 sent and 20 of 32 taken, the next chunk starts at 84, an 'f' + 1
            // = 'g'. A failed write leaves `sent` alone and the same bytes are built again.
            for (; n < sizeof chunk && sent + n < count; ++n) chunk[n] = static_cast<char>('a' + (sent + n) % 26);
            pollfd p{fd, POLLOUT, 0};
            poll(&p, 1, 1000);
            const ssize_t w = write(fd, chunk, n);
            if (w > 0) sent += static_cast<std::size_t>(w);
        }
        usleep(2900);  // 32 characters take 2.8 ms at 115200: no faster than a line carries them
    }
    // Keeps the peer's end open until the parent kills it, so that no hang-up reaches the line
    // while the reader is still behind.
    pause();
    _exit(0);
}

TEST_F(RealTime, AReaderThatFallsBehindLosesNothingOverTcpAndPtyUnderEitherFlowControl) {
    struct Case {
        std::string line, flow;
    };
    const Case cases[] = {{"tcp", "rts"}, {"tcp", "xon"}, {"pty", "rts"}, {"pty", "xon"}};
    constexpr std::size_t kBytes = 6000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line + " " + c.flow);
        pc::LineBackend& line = Boot(c.line == "tcp" ? "tcp:0" : "pty");
        Open();
        if (c.flow == "rts") {
            // Stopping at 1536 leaves 512 bytes of the 2048 byte input ring for what is already on
            // its way.
            port_->EnableHardwareFlow(1536, 512, 0x0A);
        } else {
            // XOFF leaves more room, 1024 bytes, since the peer goes on sending until it has read
            // the character.
            port_->EnableXonXoff(1024, 512);
        }
        const bool obey_xon = c.flow == "xon";
        const int tcp_port = c.line == "tcp" ? dynamic_cast<pc::TcpLine&>(line).Port() : 0;
        const std::string slave = c.line == "pty" ? dynamic_cast<pc::PtyLine&>(line).SlaveName() : "";
        peer_ = fork();
        ASSERT_GE(peer_, 0);
        if (peer_ == 0) {
            int fd = -1;
            if (c.line == "tcp") {
                fd = ConnectTo(tcp_port);
            } else {
                fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
                termios t{};
                tcgetattr(fd, &t);
                // Raw mode passes bytes unchanged. Otherwise the terminal layer could act on XON
                // and XOFF itself, echo input back to the line or hold it until a line end.
                cfmakeraw(&t);
                tcsetattr(fd, TCSANOW, &t);
            }
            if (fd < 0) _exit(2);
            fcntl(fd, F_SETFL, O_NONBLOCK);
            SendPattern(fd, kBytes, obey_xon);
        }
        std::string got;
        bool paused = false;
        WaitFor(
            [&] {
                while (port_->CharReady()) {
                    std::uint8_t ch = 0;
                    port_->GetChar(ch);
                    got.push_back(static_cast<char>(ch));
                }
                // Falls behind once, at 1500 bytes. What the line can carry in the 300 ms is more
                // than the 2048 byte ring holds, so only flow control can save it.
                if (!paused && got.size() >= kBytes / 4) {
                    paused = true;
                    clock::SleepMilliseconds(300);  // 3.4 KB arrive meanwhile at full speed
                }
                return got.size() >= kBytes;
            },
            10000);
        // A time-out of the wait shows up here as a short count; the check also keeps the
        // comparison below within the text.
        ASSERT_EQ(got.size(), kBytes);
        std::size_t wrong = 0;
        for (std::size_t i = 0; i < kBytes; ++i) wrong += got[i] != static_cast<char>('a' + i % 26);
        EXPECT_EQ(wrong, 0u);
        // Bit 1 of the line status is the chip's overrun flag: characters lost in the chip before
        // the handler could put them into the ring.
        EXPECT_EQ(port_->LineStatus() & 0x02, 0) << "no overrun";
        // Closed before the next round boots another machine. With peer_ back at -1, TearDown
        // leaves the reaped child alone.
        port_.reset();
        kill(peer_, SIGKILL);
        waitpid(peer_, nullptr, 0);
        peer_ = -1;
    }
}

}  // namespace
}  // namespace ormb::serial
