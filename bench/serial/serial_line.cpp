// serial_line LINE FLOW BYTES [PAUSE_MS [BPS [PEER]]]: moves BYTES through the serial driver in
// real time at BPS (default 115200) and checks them at both ends. LINE is loop (the loop-back
// plug), pty (a pseudo-terminal, the far side a child process on its slave), tcp (the far side
// a child process connected to it) or tty (one end of a socat pseudo-terminal pair opened as a
// serial device, the far side on the other end); FLOW is rts (RTS/CTS) or xon (XON/XOFF, which
// the far side obeys). PEER is echo (the far side sends back what it reads) or flood (the far
// side sends BYTES of its own as fast as it may while it checks what it reads). Once a quarter
// of the bytes are in, the program sleeps PAUSE_MS, as a reader held up by a slow disk does,
// while the machine keeps running; a flooding far side stops reading for as long once half of
// the program's bytes are in.
// Prints "LINE FLOW PEER BPS: N/N bytes intact, X% of line rate, Y% cpu" (cpu: this process)
// and, for a flooding far side, the same figures for what the far side read.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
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
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kXon = 0x11, kXoff = 0x13;
constexpr std::uint16_t kRing = 4096;

// Printable bytes only, so that XON and XOFF never appear in the data; each side has its own.
std::uint8_t PatternAt(std::size_t i, std::size_t side) {
    return static_cast<std::uint8_t>('!' + (i * 7 + i / 94 + side * 31) % 94);
}

struct Options {
    std::string line, flow, peer = "echo";
    std::size_t bytes = 0;
    std::uint32_t pause_ms = 0;
    std::uint32_t bps = 115200;
};

// What the far side read of the program's bytes.
struct FarReport {
    std::size_t received = 0, intact = 0;
};

// The far side: reads the program's bytes and echoes them or checks them while it sends its
// own; with `obey_xon` it holds its sending from XOFF to XON. Writes its FarReport to `report`.
[[noreturn]] void FarSide(int fd, const Options& o, int report) {
    const bool obey_xon = o.flow == "xon", flood = o.peer == "flood";
    std::vector<std::uint8_t> held;
    std::size_t sent = 0;
    FarReport r;
    bool stopped = false, paused = o.pause_ms == 0;
    Clock::time_point pause_end{};
    // A flooding far side sends no faster than its line carries, as a serial peer does: what it
    // has written but the line has not yet carried stays within a few characters, so an XOFF
    // stops it within those, not behind a pseudo-terminal's or socket's whole buffer.
    const double chars_per_second = o.bps / 10.0;
    double line_credit = 0;
    auto last_credit = Clock::now();
    for (;;) {
        const auto now = Clock::now();
        const bool reading = now >= pause_end;
        if (!stopped) line_credit += std::chrono::duration<double>(now - last_credit).count() * chars_per_second;
        line_credit = std::min(line_credit, 64.0);
        last_credit = now;
        if (flood && held.size() < 64 && sent < o.bytes) {
            for (; held.size() < 256 && sent < o.bytes; ++sent) held.push_back(PatternAt(sent, 1));
        }
        const std::size_t may_write = flood ? static_cast<std::size_t>(line_credit) : held.size();
        const bool want_out = !stopped && !held.empty() && may_write > 0;
        pollfd p[1] = {{fd, static_cast<short>((reading ? POLLIN : 0) | (want_out ? POLLOUT : 0)), 0}};
        const int wait_ms = flood && !stopped && !held.empty() && may_write == 0 ? 2 : reading ? 1000 : 20;
        if (poll(p, 1, wait_ms) < 0) continue;
        if (p[0].revents & POLLIN) {
            std::uint8_t buffer[4096];
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t i = 0; i < n; ++i) {
                if (obey_xon && buffer[i] == kXoff) {
                    stopped = true;
                } else if (obey_xon && buffer[i] == kXon) {
                    stopped = false;
                } else if (flood) {
                    if (buffer[i] == PatternAt(r.received, 0)) ++r.intact;
                    ++r.received;
                } else {
                    held.push_back(buffer[i]);
                }
            }
            if (flood && !paused && r.received >= o.bytes / 2) {
                paused = true;
                pause_end = Clock::now() + std::chrono::milliseconds(o.pause_ms);
            }
            if (write(report, &r, sizeof r) < 0) break;
        } else if (p[0].revents & (POLLHUP | POLLERR)) {
            break;
        }
        if (want_out && (p[0].revents & POLLOUT)) {
            // A little at a time, so that an XOFF is obeyed within a few characters.
            const ssize_t n = write(fd, held.data(), std::min<std::size_t>({held.size(), std::size_t{64}, may_write}));
            if (n > 0) {
                held.erase(held.begin(), held.begin() + n);
                if (flood) line_credit -= static_cast<double>(n);
            }
        }
    }
    _exit(0);
}

void MakeRaw(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

int OpenFarEnd(const Options& o, pc::LineBackend& backend, const std::string& tty_far) {
    if (o.line == "pty" || o.line == "tty") {
        const std::string name = o.line == "pty" ? dynamic_cast<pc::PtyLine&>(backend).SlaveName() : tty_far;
        const int fd = open(name.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd >= 0) MakeRaw(fd);
        return fd;
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(dynamic_cast<pc::TcpLine&>(backend).Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return -1;
    fcntl(fd, F_SETFL, O_NONBLOCK);
    return fd;
}

pid_t StartFarSide(const Options& o, pc::LineBackend& backend, const std::string& tty_far, int report) {
    const pid_t child = fork();
    if (child != 0) return child;
    const int fd = OpenFarEnd(o, backend, tty_far);
    if (fd < 0) _exit(1);
    FarSide(fd, o, report);
}

// A socat pseudo-terminal pair linked from DIR/a and DIR/b; its pid, or -1.
pid_t StartSocatPair(const std::string& dir) {
    const pid_t child = fork();
    if (child == 0) {
        const std::string a = "pty,raw,echo=0,link=" + dir + "/a", b = "pty,raw,echo=0,link=" + dir + "/b";
        execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    struct stat st{};
    for (int i = 0; i < 500 && (stat((dir + "/a").c_str(), &st) != 0 || stat((dir + "/b").c_str(), &st) != 0); ++i)
        usleep(10000);
    return child;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

int Usage() {
    std::fprintf(stderr, "usage: serial_line loop|pty|tcp|tty rts|xon BYTES [PAUSE_MS [BPS [echo|flood]]]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 7) return Usage();
    Options o;
    o.line = argv[1];
    o.flow = argv[2];
    o.bytes = std::strtoull(argv[3], nullptr, 10);
    if (argc > 4) o.pause_ms = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
    if (argc > 5) o.bps = static_cast<std::uint32_t>(std::strtoul(argv[5], nullptr, 10));
    if (argc > 6) o.peer = argv[6];
    if ((o.line != "loop" && o.line != "pty" && o.line != "tcp" && o.line != "tty") ||
        (o.flow != "rts" && o.flow != "xon") || (o.peer != "echo" && o.peer != "flood") || o.bytes == 0 ||
        o.bps < 50 || o.bps > 115200 || (o.line == "loop" && o.peer == "flood"))
        return Usage();
    signal(SIGPIPE, SIG_IGN);

    std::string tty_dir;
    pid_t socat = -1;
    if (o.line == "tty") {
        char dir[] = "/tmp/serial_line.XXXXXX";
        if (mkdtemp(dir) == nullptr) return 1;
        tty_dir = dir;
        socat = StartSocatPair(tty_dir);
    }
    clock::UseRealClock();
    pc::MachineConfig config;
    const std::string setting = o.line == "tcp" ? "tcp:0" : o.line == "tty" ? "tty:" + tty_dir + "/a" : o.line;
    config.cards.push_back({0x3F8, 4, pc::UartType::k16550A, setting});
    pc::Machine& machine = pc::Boot(config);
    int report[2] = {-1, -1};
    if (pipe(report) != 0) return 1;
    fcntl(report[0], F_SETFL, O_NONBLOCK);
    const pid_t far = o.line == "loop" ? -1 : StartFarSide(o, machine.UartAt(0x3F8)->Line(), tty_dir + "/b", report[1]);
    close(report[1]);

    auto port = serial::ComPort::InitComPort(0, static_cast<std::int32_t>(o.bps), 0, 8, 1, kRing, kRing,
                                             serial::OptionRaiseLines | serial::OptionReadPartial);
    if (!port) {
        std::fprintf(stderr, "cannot open the port: %u\n", serial::SerialStatus);
        return 1;
    }
    serial::SetFifoTrigger(0x3F8, true, 8);
    if (o.flow == "rts") {
        port->EnableHardwareFlow(kRing * 3 / 4, kRing / 4, 0x0A);
    } else {
        port->EnableXonXoff(kRing / 2, kRing / 4);
    }
    // The far side is there once carrier is (at once on the loop-back plug and a tty).
    for (int i = 0; i < 2000 && !port->CheckDcd(); ++i) pc::Idle();

    const bool flood = o.peer == "flood";
    FarReport far_report;
    const auto start = Clock::now();
    const double cpu_start = CpuSeconds();
    std::size_t sent = 0, received = 0, intact = 0;
    bool paused = o.pause_ms == 0;
    auto last_progress = start, last_in = start, far_last_in = start;
    const auto done = [&] { return received >= o.bytes && (!flood || far_report.received >= o.bytes); };
    while (!done() && Clock::now() - last_progress < std::chrono::seconds(5)) {
        // The writer tops the ring up once a quarter of it is free, as a sending program does.
        std::string chunk;
        if (port->OutputRoom() >= kRing / 4) {
            for (std::uint16_t room = port->OutputRoom(); room > 0 && sent < o.bytes; --room)
                chunk.push_back(static_cast<char>(PatternAt(sent++, 0)));
        }
        if (!chunk.empty()) port->WriteString(chunk);
        bool got = false;
        while (port->CharReady()) {
            std::uint8_t c = 0;
            port->GetChar(c);
            if (c == PatternAt(received, flood ? 1 : 0)) ++intact;
            ++received;
            got = true;
        }
        if (got) last_progress = last_in = Clock::now();
        while (read(report[0], &far_report, sizeof far_report) == sizeof far_report)
            last_progress = far_last_in = Clock::now();
        if (!paused && received >= o.bytes / 4) {
            paused = true;
            clock::SleepMilliseconds(o.pause_ms);
            last_progress = Clock::now();
        }
        if (!got) pc::Idle();
    }
    const double seconds = std::chrono::duration<double>(last_in - start).count();
    const double cpu = CpuSeconds() - cpu_start;
    const double char_bits = 10;
    const auto rate = [&](std::size_t n, double s) { return s > 0 ? 100 * n * char_bits / o.bps / s : 0; };
    std::printf("%s %s %s %u: %zu/%zu bytes intact, %.1f%% of line rate, %.2f%% cpu\n", o.line.c_str(),
                o.flow.c_str(), o.peer.c_str(), o.bps, intact, o.bytes, rate(received, seconds),
                100 * cpu / std::chrono::duration<double>(Clock::now() - start).count());
    if (flood) {
        std::printf("  far side: %zu/%zu bytes intact, %.1f%% of line rate\n", far_report.intact, o.bytes,
                    rate(far_report.received, std::chrono::duration<double>(far_last_in - start).count()));
    }
    port.reset();
    pc::Boot({});
    if (far > 0) {
        kill(far, SIGTERM);
        waitpid(far, nullptr, 0);
    }
    if (socat > 0) {
        kill(socat, SIGTERM);
        waitpid(socat, nullptr, 0);
        rmdir(tty_dir.c_str());
    }
    const bool far_ok = !flood || (far_report.intact == o.bytes && far_report.received == o.bytes);
    return intact == o.bytes && received == o.bytes && far_ok ? 0 : 1;
}
