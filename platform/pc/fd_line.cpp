#include "platform/pc/fd_line.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/pc/loopback.h"

namespace ormb::pc {

FdLine::~FdLine() { Detach(); }

void FdLine::Attach(int in_fd, int out_fd, bool own) {
    Detach();
    in_fd_ = in_fd;
    out_fd_ = out_fd;
    own_ = own;
    struct stat st{};
    out_socket_ = fstat(out_fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void FdLine::Detach() {
    if (own_ && in_fd_ >= 0) close(in_fd_);
    if (own_ && out_fd_ >= 0 && out_fd_ != in_fd_) close(out_fd_);
    in_fd_ = out_fd_ = -1;
    pending_.clear();
}

void FdLine::Transmit(std::uint8_t byte, std::uint64_t) {
    if (!Attached()) return;
    pending_.push_back(byte);
    Flush();
}

void FdLine::Flush() {
    while (!pending_.empty() && out_fd_ >= 0) {
        // A socket whose peer has gone must not raise SIGPIPE, which would end the program.
        ssize_t n = out_socket_ ? send(out_fd_, pending_.data(), pending_.size(), MSG_NOSIGNAL)
                                : write(out_fd_, pending_.data(), pending_.size());
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) PeerGone();
            return;  // full for now, or the peer is not there: try again at the next poll
        }
        pending_.erase(pending_.begin(), pending_.begin() + n);
    }
}

void FdLine::Poll(std::uint64_t time) {
    if (!Attached()) return;
    Flush();
    for (;;) {
        pollfd p{in_fd_, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
        std::uint8_t buffer[4096];
        ssize_t n = read(in_fd_, buffer, sizeof buffer);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            PeerGone();
            return;
        }
        for (ssize_t i = 0; i < n; ++i) Arrive(time, {buffer[i], 0});
    }
}

std::unique_ptr<PtyLine> PtyLine::Open(const std::string& link, std::string& error) {
    std::unique_ptr<PtyLine> line(new PtyLine);
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        if (master >= 0) close(master);
        error = "no pseudo-terminal";
        return nullptr;
    }
    line->master_ = master;
    line->slave_ = ptsname(master);
    line->Attach(master, master, true);
    // Raw on the slave side, so that bytes pass unchanged whatever the peer sets.
    int slave = open(line->slave_.c_str(), O_RDWR | O_NOCTTY);
    if (slave >= 0) {
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        close(slave);
    }
    if (!link.empty()) {
        struct stat st{};
        if (lstat(link.c_str(), &st) == 0) {
            if (!S_ISLNK(st.st_mode)) {
                error = link + " exists and is not a link";
                return nullptr;
            }
            unlink(link.c_str());
        }
        if (symlink(line->slave_.c_str(), link.c_str()) != 0) {
            error = "cannot link " + link;
            return nullptr;
        }
        line->link_ = link;
    }
    return line;
}

PtyLine::~PtyLine() {
    char target[256];
    ssize_t n = link_.empty() ? -1 : readlink(link_.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, n) == slave_) unlink(link_.c_str());
}

void PtyLine::Poll(std::uint64_t time) {
    // The master reports a hang-up while no peer holds the slave open.
    pollfd p{master_, POLLIN, 0};
    poll(&p, 1, 0);
    peer_ = !(p.revents & POLLHUP);
    if (peer_) FdLine::Poll(time);
}

std::unique_ptr<TcpLine> TcpLine::Listen(const std::string& port, std::string& error) {
    std::unique_ptr<TcpLine> line(new TcpLine);
    line->listener_ = ListenOnLoopback(port, line->port_, error);
    if (line->listener_ < 0) return nullptr;
    return line;
}

TcpLine::~TcpLine() {
    if (listener_ >= 0) close(listener_);
}

void TcpLine::Poll(std::uint64_t time) {
    now_ = time;
    if (!Attached() && dtr_) {
        int peer = AcceptPeer(listener_);
        if (peer >= 0) {
            Attach(peer, peer, true);
            ring_until_ = time + kRingOnNs;
        }
    }
    FdLine::Poll(time);
}

void TcpLine::SetOutputs(bool dtr, bool, std::uint64_t) {
    dtr_ = dtr;
    if (!dtr) Detach();
}

std::unique_ptr<TtyLine> TtyLine::Open(const std::string& device, std::string& error) {
    std::unique_ptr<TtyLine> line(new TtyLine);
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || !isatty(fd) || tcgetattr(fd, &line->saved_) != 0) {
        if (fd >= 0) close(fd);
        error = "cannot open serial device " + device;
        return nullptr;
    }
    line->fd_ = fd;
    termios t = line->saved_;
    cfmakeraw(&t);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cflag &= ~CRTSCTS;  // the UART's driver does its own flow control through the lines
    tcsetattr(fd, TCSANOW, &t);
    line->Attach(fd, fd, false);
    return line;
}

TtyLine::~TtyLine() {
    Detach();
    tcsetattr(fd_, TCSANOW, &saved_);
    close(fd_);
}

void TtyLine::Poll(std::uint64_t time) {
    int bits = 0;
    if (ioctl(fd_, TIOCMGET, &bits) == 0) {
        inputs_ = {(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_RI) != 0,
                   (bits & TIOCM_CD) != 0};
    }
    FdLine::Poll(time);
}

void TtyLine::SetOutputs(bool dtr, bool rts, std::uint64_t) {
    int on = (dtr ? TIOCM_DTR : 0) | (rts ? TIOCM_RTS : 0);
    int off = (dtr ? 0 : TIOCM_DTR) | (rts ? 0 : TIOCM_RTS);
    if (on) ioctl(fd_, TIOCMBIS, &on);
    if (off) ioctl(fd_, TIOCMBIC, &off);
}

void TtyLine::SetBreak(bool on, std::uint64_t) { ioctl(fd_, on ? TIOCSBRK : TIOCCBRK, 0); }

void TtyLine::SetFormat(std::uint32_t bps, std::uint8_t lcr) {
    struct Speed {
        std::uint32_t bps;
        speed_t code;
    };
    static constexpr Speed kSpeeds[] = {{110, B110},     {300, B300},     {600, B600},
                                        {1200, B1200},   {2400, B2400},   {4800, B4800},
                                        {9600, B9600},   {19200, B19200}, {38400, B38400},
                                        {57600, B57600}, {115200, B115200}};
    termios t{};
    if (tcgetattr(fd_, &t) != 0) return;
    for (const Speed& s : kSpeeds) {
        if (s.bps == bps) cfsetspeed(&t, s.code);
    }
    static constexpr tcflag_t kSizes[] = {CS5, CS6, CS7, CS8};
    t.c_cflag &= ~(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    t.c_cflag |= kSizes[lcr & 0x03];
    if (lcr & 0x04) t.c_cflag |= CSTOPB;
    if (lcr & 0x08) t.c_cflag |= PARENB;
    if ((lcr & 0x08) && !(lcr & 0x10)) t.c_cflag |= PARODD;
    if ((lcr & 0x08) && (lcr & 0x20)) t.c_cflag |= CMSPAR;
    tcsetattr(fd_, TCSANOW, &t);
}

}  // namespace ormb::pc
