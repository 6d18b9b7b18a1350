// serial_line LINE FLOW BYTES [READER_PAUSE_MS]: moves BYTES through the serial driver at
// 115200 bps in real time, the far side echoing them, and checks what comes back. LINE is loop
// (the loop-back plug), pty (a pseudo-terminal, a child process echoing on its slave) or tcp (a
// child process echoing over a connection); FLOW is rts (RTS/CTS) or xon (XON/XOFF, which the
// echoing side obeys). Once a quarter of the bytes are back, the program sleeps
// READER_PAUSE_MS, as a reader held up by a slow disk does, while the machine keeps running.
// Prints "LINE FLOW: N/N bytes intact, X% of line rate, Y% cpu" (cpu: this process).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/pc/fd_line.h"
#include "platform/pc/machine.h"
#include "serial/com_port.h"
#include "serial/uart_detect.h"

namespace {

using namespace ormb;

constexpr std::uint8_t kXon = 0x11, kXoff = 0x13;
constexpr std::uint32_t kBps = 115200;
constexpr std::uint16_t kRing = 4096;

// Printable bytes only, so that XON and XOFF never appear in the data.
std::uint8_t PatternAt(std::size_t i) { return static_cast<std::uint8_t>('!' + (i * 7 + i / 94) % 94); }

// The far side: echoes what it reads; with `obey_xon` it holds its echo from XOFF to XON.
[[noreturn]] void Echo(int fd, bool obey_xon) {
    std::vector<std::uint8_t> held;
    bool stopped = false;
    for (;;) {
        pollfd p[1] = {{fd, static_cast<short>(POLLIN | (!stopped && !held.empty() ? POLLOUT : 0)), 0}};
        if (poll(p, 1, 1000) < 0) continue;
        if (p[0].revents & POLLIN) {
            std::uint8_t buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) _exit(0);
            for (ssize_t i = 0; i < n; ++i) {
                if (obey_xon && buffer[i] == kXoff) {
                    stopped = true;
                } else if (obey_xon && buffer[i] == kXon) {
                    stopped = false;
                } else {
                    held.push_back(buffer[i]);
                }
            }
        } else if (p[0].revents & (POLLHUP | POLLERR)) {
            _exit(0);
        }
        if (!stopped && !held.empty() && (p[0].revents & POLLOUT)) {
            // A little at a time, so that an XOFF is obeyed within a few characters.
            const ssize_t n = write(fd, held.data(), std::min<std::size_t>(held.size(), 64));
            if (n > 0) held.erase(held.begin(), held.begin() + n);
        }
    }
}

pid_t StartEcho(const std::string& line, pc::LineBackend& backend, bool obey_xon) {
    if (line == "loop") return -1;
    const pid_t child = fork();
    if (child != 0) return child;
    int fd = -1;
    if (line == "pty") {
        fd = open(dynamic_cast<pc::PtyLine&>(backend).SlaveName().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    } else {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(dynamic_cast<pc::TcpLine&>(backend).Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) _exit(1);
        fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    if (fd < 0) _exit(1);
    Echo(fd, obey_xon);
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int Usage() {
    std::fprintf(stderr, "usage: serial_line loop|pty|tcp rts|xon BYTES [READER_PAUSE_MS]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) return Usage();
    const std::string line = argv[1], flow = argv[2];
    const std::size_t bytes = std::strtoull(argv[3], nullptr, 10);
    const std::uint32_t pause_ms = argc == 5 ? static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10)) : 0;
    if ((line != "loop" && line != "pty" && line != "tcp") || (flow != "rts" && flow != "xon") || bytes == 0)
        return Usage();
    signal(SIGPIPE, SIG_IGN);

    clock::UseRealClock();
    pc::MachineConfig config;
    config.cards.push_back({0x3F8, 4, pc::UartType::k16550A, line == "tcp" ? "tcp:0" : line});
    pc::Machine& machine = pc::Boot(config);
    const pid_t echo = StartEcho(line, machine.UartAt(0x3F8)->Line(), flow == "xon");

    auto port = serial::ComPort::InitComPort(0, kBps, 0, 8, 1, kRing, kRing,
                                             serial::OptionRaiseLines | serial::OptionReadPartial);
    if (!port) {
        std::fprintf(stderr, "cannot open the port: %u\n", serial::SerialStatus);
        return 1;
    }
    serial::SetFifoTrigger(0x3F8, true, 8);
    if (flow == "rts") {
        port->EnableHardwareFlow(kRing * 3 / 4, kRing / 4, 0x0A);
    } else {
        port->EnableXonXoff(kRing / 2, kRing / 4);
    }
    // The far side is there once carrier is (at once on the loop-back plug).
    for (int i = 0; i < 2000 && !port->CheckDcd(); ++i) pc::Idle();

    const auto start = std::chrono::steady_clock::now();
    const double cpu_start = CpuSeconds();
    std::size_t sent = 0, received = 0, intact = 0;
    bool paused = pause_ms == 0;
    auto last_progress = start;
    while (received < bytes && std::chrono::steady_clock::now() - last_progress < std::chrono::seconds(5)) {
        // The writer tops the ring up once a quarter of it is free, as a sending program does.
        std::string chunk;
        if (port->OutputRoom() >= kRing / 4) {
            for (std::uint16_t room = port->OutputRoom(); room > 0 && sent < bytes; --room)
                chunk.push_back(static_cast<char>(PatternAt(sent++)));
        }
        if (!chunk.empty()) port->WriteString(chunk);
        bool got = false;
        while (port->CharReady()) {
            std::uint8_t c = 0;
            port->GetChar(c);
            if (c == PatternAt(received)) ++intact;
            ++received;
            got = true;
        }
        if (got) last_progress = std::chrono::steady_clock::now();
        if (!paused && received >= bytes / 4) {
            paused = true;
            clock::SleepMilliseconds(pause_ms);
            last_progress = std::chrono::steady_clock::now();
        }
        if (!got) pc::Idle();
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double cpu = CpuSeconds() - cpu_start;
    const double ideal = static_cast<double>(bytes) * 10 / kBps;
    std::printf("%s %s: %zu/%zu bytes intact, %.1f%% of line rate, %.2f%% cpu\n", line.c_str(), flow.c_str(),
                intact, bytes, 100 * ideal / seconds, 100 * cpu / seconds);
    port.reset();
    pc::Boot({});
    if (echo > 0) {
        kill(echo, SIGTERM);
        waitpid(echo, nullptr, 0);
    }
    return intact == bytes ? 0 : 1;
}
