/*
 * Runs a port object against a real peer over a pseudo-terminal, in real time. A forked socat
 * joins the terminal to a loopback TCP connection, so what the port writes is read from
 * `connection_` and what is written there arrives at the port. The machine is booted and the
 * socket listening before the fork, since socat needs both ends to exist. The fixture holds the
 * child and the sockets, so TearDown also releases them when an ASSERT leaves the test early.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/clock/clock.h"
#include "tests/serial/serial_fixture.h"

namespace ormb::serial {
namespace {

class PseudoTerminal : public SerialTest {
protected:
    void TearDown() override {
        // The guard matters: kill with -1 would signal every process the user may signal, and with
        // 0 the whole process group.
        if (peer_ > 0) {
            kill(peer_, SIGTERM);
            waitpid(peer_, nullptr, 0);
        }
        if (listener_ >= 0) close(listener_);
        if (connection_ >= 0) close(connection_);
        SerialTest::TearDown();
        pc::Boot({});
        clock::UseRealClock();
    }
    pid_t peer_ = -1;
    int listener_ = -1, connection_ = -1;
};

// socat joins the port's pseudo-terminal to a TCP connection of the test's own.
TEST_F(PseudoTerminal, SocatExchangesDataWithThePortObjectBothWays) {
    if (system("command -v socat >/dev/null 2>&1") != 0) FAIL() << "socat is not installed (.ci/run installs it)";
    clock::UseRealClock();
    char dir[] = "/tmp/ormb_pty_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/com1";
    pc::MachineConfig config;
    config.cards.push_back({0x3F8, 4, pc::UartType::k16550A, "pty:" + link});
    pc::Boot(config);

    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener_, 1), 0);
    socklen_t length = sizeof address;
    // The zeroed address bound port 0, so the kernel chose a free port; socat needs the number
    // read back here.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    const std::string tcp = "TCP:127.0.0.1:" + std::to_string(ntohs(address.sin_port));

    peer_ = fork();
    ASSERT_GE(peer_, 0);
    if (peer_ == 0) {
        // Raw mode passes CR and LF unchanged, and without echo the port doesn't get its own
        // output back.
        std::string pty = "OPEN:" + link + ",raw,echo=0";
        execlp("socat", "socat", pty.c_str(), tcp.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    pollfd p{listener_, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 10000), 1) << "socat did not connect";
    connection_ = accept(listener_, nullptr, nullptr);
    ASSERT_GE(connection_, 0);

    auto com = ComPort::InitComPort(0, 115200, 0, 8, 1, 2048, 2048, OptionRaiseLines | OptionReadPartial);
    ASSERT_TRUE(com);
    const std::string to_peer = "from the port object\r\n";
    com->WriteString(to_peer);
    com->DrainOutput(91);
    std::string got;
    // TCP may deliver the 22 bytes in pieces, so they are gathered for up to 500 polls of 10 ms,
    // about 5 s.
    for (int spins = 0; got.size() < to_peer.size() && spins < 500; ++spins) {
        pc::Idle();
        pollfd r{connection_, POLLIN, 0};
        if (poll(&r, 1, 10) == 1) {
            char buffer[256];
            ssize_t n = read(connection_, buffer, sizeof buffer);
            if (n <= 0) break;
            got.append(buffer, n);
        }
    }
    EXPECT_EQ(got, to_peer);

    const std::string from_peer = "from socat\r";
    ASSERT_EQ(write(connection_, from_peer.data(), from_peer.size()), static_cast<ssize_t>(from_peer.size()));
    std::string text;
    DelimiterSet cr;
    cr['\r'] = true;
    // Of the 11 bytes sent, 10 are expected back: the CR ends the string but isn't part of it.
    com->GetStringDelim(text, 0, cr, 91);
    EXPECT_EQ(SerialStatus, 0);
    EXPECT_EQ(text, "from socat");
    EXPECT_TRUE(com->CheckDcd()) << "a peer holds the terminal open";
    com.reset();
    pc::Boot({});
    rmdir(dir);
}

}  // namespace
}  // namespace ormb::serial
