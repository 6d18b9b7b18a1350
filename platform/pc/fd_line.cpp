#include "platform/pc/fd_line.h"

#include "platform/runtime/signal_cleanup.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include "platform/pc/loopback.h"
#include "platform/runtime/exit_chain.h"

namespace ormb::pc {

namespace {

// How far ahead of the emulated line input is taken from a descriptor: enough to last from one
// pass of a busy machine to the next, with as much again to spare.
constexpr std::uint64_t kLookaheadNs = 2 * kBusyPassNs;
// Output waits for the next pass, unless this much piles up first.
constexpr std::size_t kFlushAt = 1024;
// Output the descriptor has not taken: CTS falls once this much waits and rises again when no
// more than kCtsOnAt does; at kHeldAtMost the line takes nothing more, as a modem's full buffer.
constexpr std::size_t kCtsOffAt = 2048, kCtsOnAt = 512, kHeldAtMost = 4096;

// A descriptor of its own, non-blocking, on the terminal, pipe or device behind `fd`, which
// others share blocking; -1 where there is none to take (a socket, a file, which never blocks,
// or a pseudo-terminal's master, which would open as a new pseudo-terminal).
int NonBlockingWriterFor(int fd) {
    struct stat st{};
    int number = 0;
    if (fstat(fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) || ioctl(fd, TIOCGPTN, &number) == 0)
        return -1;
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return open(path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// write() that fails with EPIPE, instead of raising SIGPIPE, on a pipe whose reader has gone.
ssize_t WriteWithoutSigpipe(int fd, const void* data, std::size_t size) {
    sigset_t pipe_signal, old;
    sigemptyset(&pipe_signal);
    sigaddset(&pipe_signal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_signal, &old);
    const ssize_t n = write(fd, data, size);
    const int error = errno;
    if (n < 0 && error == EPIPE) {
        const timespec now{};
        sigtimedwait(&pipe_signal, nullptr, &now);  // takes back the signal the write raised
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    errno = error;
    return n;
}

// The parent of process `pid`; 0 when it is not known.
pid_t ParentOf(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t name_end = line.rfind(')');  // "pid (name) state ppid ...", the name free-form
    if (name_end == std::string::npos) return 0;
    std::istringstream rest(line.substr(name_end + 1));
    char state = 0;
    pid_t parent = 0;
    rest >> state >> parent;
    return parent;
}

// The whole-file lock on the file open as `fd` is held by a process this one runs under.
bool LockedByAncestor(int fd) {
    struct stat st{};
    if (fstat(fd, &st) != 0) return false;
    char file[64];
    std::snprintf(file, sizeof file, "%02x:%02x:%lu", major(st.st_dev), minor(st.st_dev),
                  static_cast<unsigned long>(st.st_ino));
    std::ifstream locks("/proc/locks");  // "1: FLOCK  ADVISORY  WRITE <pid> <maj>:<min>:<inode> 0 EOF"
    for (std::string line; std::getline(locks, line);) {
        std::istringstream fields(line);
        std::string number, kind, mode, access, id;
        pid_t holder = 0;
        if (!(fields >> number >> kind >> mode >> access >> holder >> id) || kind != "FLOCK" || id != file) continue;
        for (pid_t p = getppid(); p > 0; p = ParentOf(p)) {  // the holder may be process 1
            if (p == holder) return true;
        }
    }
    return false;
}

enum class Claim { kOurs, kHoldersRunUs, kInUse, kFailed };

// Takes the exclusive lock on the file `path` (made when missing), as one program holds a line at
// a time; its descriptor in `fd` when the lock is ours. A holder that was closing may have removed
// the file after this one opened it: then the lock is taken on the file that is there now.
Claim ClaimLockFile(const std::string& path, int& fd) {
    for (;;) {
        fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0) return Claim::kFailed;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const bool holders = LockedByAncestor(fd);
            close(std::exchange(fd, -1));
            return holders ? Claim::kHoldersRunUs : Claim::kInUse;
        }
        struct stat held{}, named{};
        if (fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return Claim::kOurs;
        close(std::exchange(fd, -1));
    }
}

// The descriptor, among those this process was started with, of the pseudo-terminal master whose
// slave is `slave`; -1 when there is none.
int InheritedMasterOf(const std::string& slave) {
    std::error_code failed;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", failed)) {
        const auto fd = rt::NumberSetting(entry.path().filename().string(), 0, 65535);
        char name[64];
        if (fd && ptsname_r(static_cast<int>(*fd), name, sizeof name) == 0 && name == slave)
            return static_cast<int>(*fd);
    }
    return -1;
}

std::uint64_t CharNs(std::uint32_t bps, std::uint8_t lcr) {
    const unsigned bits = 1 + 5 + (lcr & 0x03) + ((lcr & 0x08) ? 1 : 0) + ((lcr & 0x04) ? 2 : 1);
    return std::uint64_t{bits} * 1000000000 / std::max<std::uint32_t>(bps, 1);
}

}  // namespace

FdLine::~FdLine() { Detach(); }

void FdLine::Attach(int in_fd, int out_fd, bool own) {
    Detach();
    in_fd_ = in_fd;
    out_fd_ = out_fd;
    own_ = own;
    struct stat st{};
    out_socket_ = fstat(out_fd, &st) == 0 && S_ISSOCK(st.st_mode);
    blocking_ = (fcntl(in_fd, F_GETFL) & O_NONBLOCK) == 0;
    // Output to a blocking descriptor goes through a non-blocking one of the line's own, so that a
    // caller who takes no more (a full pipe, a terminal stopped by Ctrl-S) never stops the program.
    if (!out_socket_ && (fcntl(out_fd, F_GETFL) & O_NONBLOCK) == 0) writer_ = NonBlockingWriterFor(out_fd);
}

// What the line closes it hands on no more.
void FdLine::Detach() {
    for (const int fd : {in_fd_, out_fd_ != in_fd_ ? out_fd_ : -1}) {
        if (!own_ || fd < 0) continue;
        rt::StopHandingOn(fd);
        close(fd);
    }
    if (writer_ >= 0) close(writer_);
    in_fd_ = out_fd_ = writer_ = -1;
    DropOutput();
}

void FdLine::DropOutput() {
    pending_.clear();
    clear_ = true;
}

void FdLine::Transmit(std::uint8_t byte, std::uint64_t) {
    if (!Attached()) return;
    pending_.push_back(byte);
    if (pending_.size() >= kFlushAt && !full_) Flush();
    if (pending_.size() >= kCtsOffAt) clear_ = false;
}

bool FdLine::TakesMore() const { return pending_.size() < kHeldAtMost; }

void FdLine::SetOutputs(bool dtr, bool rts, std::uint64_t time) {
    if (dtr_ && !dtr) hang_up_due_ = time;
    if (dtr) hang_up_due_ = kNever;
    dtr_ = dtr;
    rts_ = rts;
    HoldArrivals(!rts, time);
}

bool FdLine::TakeHangUp() { return std::exchange(hang_up_due_, kNever) != kNever; }

void FdLine::SetFormat(std::uint32_t bps, std::uint8_t lcr) { char_ns_ = CharNs(bps, lcr); }

std::size_t FdLine::Lookahead() const { return std::max<std::uint64_t>(1, kLookaheadNs / char_ns_); }

bool FdLine::WantsInput() const { return Attached() && rts_ && ArrivalsWaiting() < Lookahead(); }

// Input wakes a wait only when what the line holds runs out before a busy machine's next pass.
int FdLine::WaitFd() const {
    return WantsInput() && ArrivalsWaiting() * char_ns_ < kBusyPassNs ? in_fd_ : -1;
}

void FdLine::Flush() {
    full_ = false;
    while (!pending_.empty() && out_fd_ >= 0) {
        // A socket never blocks the machine, even one shared with others, and a socket or pipe
        // whose peer has gone must not raise SIGPIPE, which would end the program.
        ssize_t n = out_socket_ ? send(out_fd_, pending_.data(), pending_.size(), MSG_NOSIGNAL | MSG_DONTWAIT)
                                : WriteWithoutSigpipe(writer_ >= 0 ? writer_ : out_fd_, pending_.data(), pending_.size());
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EPIPE || errno == ECONNRESET)) PeerGone();
            full_ = true;
            return;  // full for now, or the peer is not there: try again at the next pass
        }
        pending_.erase(pending_.begin(), pending_.begin() + n);
        if (pending_.size() <= kCtsOnAt) clear_ = true;
    }
}

void FdLine::Exchange(std::uint64_t time) {
    if (!Attached()) return;
    Flush();
    while (WantsInput()) {
        if (blocking_) {
            pollfd p{in_fd_, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return;
        }
        std::uint8_t buffer[4096];
        const std::size_t room = Lookahead() - ArrivalsWaiting();
        const ssize_t n = read(in_fd_, buffer, std::min(room, sizeof buffer));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
        if (n <= 0) {
            PeerGone();
            return;
        }
        for (ssize_t i = 0; i < n; ++i) Arrive(time, {buffer[i], 0});
        if (static_cast<std::size_t>(n) < room) return;  // the descriptor has no more for now
    }
}

std::unique_ptr<PtyLine> PtyLine::Open(const std::string& link, std::string& error) {
    std::unique_ptr<PtyLine> line(new PtyLine);
    // One program on a link at a time: a second one would take the link, and the callers, from the
    // first. One started by the holder uses the holder's pseudo-terminal while the holder waits.
    if (!link.empty()) {
        line->lock_path_ = link + ".lock";
        switch (ClaimLockFile(line->lock_path_, line->lock_)) {
            case Claim::kOurs:
                line->undo_lock_ = rt::UnlinkOnSignal(line->lock_path_);
                break;
            case Claim::kHoldersRunUs:
                if (line->AttachToHolders(link)) return line;
                [[fallthrough]];
            case Claim::kInUse:
                error = "serial device " + link + " is in use";
                return nullptr;
            case Claim::kFailed:
                error = "cannot lock " + link;
                return nullptr;
        }
    }
    if (!line->MakePseudoTerminal(link, error)) return nullptr;
    return line;
}

bool PtyLine::MakePseudoTerminal(const std::string& link, std::string& error) {
    // Close-on-exec: a program started otherwise than with its handles handed on must not hold
    // the master, or closing it would hang no caller up.
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
        if (master >= 0) close(master);
        error = "no pseudo-terminal";
        return false;
    }
    master_ = master;
    slave_ = ptsname(master);
    Attach(master, master, true);
    // Raw on the slave side, so that bytes pass unchanged whatever the peer sets.
    int slave = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave >= 0) {
        termios t{};
        tcgetattr(slave, &t);
        cfmakeraw(&t);
        tcsetattr(slave, TCSANOW, &t);
        close(slave);
    }
    if (link.empty()) {
        std::fprintf(stderr, "pty line: %s\n", slave_.c_str());
        return true;
    }
    struct stat st{};
    if (lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode)) {
            error = link + " exists and is not a link";
            return false;
        }
        unlink(link.c_str());
    }
    if (symlink(slave_.c_str(), link.c_str()) != 0) {
        error = "cannot link " + link;
        return false;
    }
    if (link_.empty()) undo_ = rt::UnlinkOnSignal(link);
    link_ = link;
    rt::HandOnToChildren(master);  // the programs it starts reach the link's callers through it
    return true;
}

bool PtyLine::AttachToHolders(const std::string& link) {
    char target[256];
    const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
    const int master = n > 0 ? InheritedMasterOf(std::string(target, n)) : -1;
    if (master < 0) return false;
    master_ = master;
    holders_ = true;
    slave_.assign(target, n);
    Attach(master, master, false);
    rt::HandOnToChildren(master);
    return true;
}

PtyLine::~PtyLine() {
    rt::CancelOnSignal(undo_);
    char target[256];
    ssize_t n = link_.empty() ? -1 : readlink(link_.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string(target, n) == slave_) unlink(link_.c_str());
    if (lock_ >= 0) {
        rt::CancelOnSignal(undo_lock_);
        unlink(lock_path_.c_str());
        close(lock_);
    }
}

void PtyLine::HangUp() {
    if (!PeerThere()) {
        PeerGone();
        return;
    }
    peer_ = false;
    DropOutput();
    if (holders_) return;  // the holder keeps the master open: its caller stays on
    // The caller's reads end and writes fail once the master is closed, and a session whose
    // terminal the slave is gets SIGHUP. The next caller gets a fresh pseudo-terminal.
    Detach();
    master_ = -1;
    std::string error;
    if (!MakePseudoTerminal(link_, error)) {
        Detach();
        master_ = -1;
        slave_.clear();
        rt::SayAtExit("pty line: " + error + " after a hang-up");
    }
}

void PtyLine::Exchange(std::uint64_t time) {
    // No peer is taken while DTR is low, as a modem answers none.
    if (!Dtr()) {
        if (TakeHangUp()) HangUp();
        return;
    }
    // The master reports a hang-up while no peer holds the slave open. A pass that reads learns
    // it from the read (end of input), so only one that does not asks.
    if (!peer_ || !WantsInput()) {
        const bool peer = PeerThere();
        if (peer_ && !peer) PeerGone();
        peer_ = peer;
    }
    if (peer_) FdLine::Exchange(time);
}

void PtyLine::Transmit(std::uint8_t byte, std::uint64_t time) {
    if (!peer_ && Dtr()) peer_ = PeerThere();  // one may have come since the last pass
    if (peer_) FdLine::Transmit(byte, time);
}

bool PtyLine::PeerThere() const {
    pollfd p{master_, POLLIN, 0};
    return master_ >= 0 && poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
}

void PtyLine::PeerGone() {
    peer_ = false;
    DropOutput();
    // The slave's input queue outlives its peer: the next one would read what this one left.
    const int slave = open(slave_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave >= 0) {
        tcflush(slave, TCIFLUSH);
        close(slave);
    }
}

std::unique_ptr<TcpLine> TcpLine::Listen(const std::string& port, std::string& error) {
    std::unique_ptr<TcpLine> line(new TcpLine);
    line->listener_ = ListenOnLoopback(port, "tcp", line->port_, error);
    if (line->listener_ < 0) return nullptr;
    return line;
}

TcpLine::~TcpLine() {
    if (listener_ >= 0) close(listener_);
}

void TcpLine::Exchange(std::uint64_t time) {
    if (!Dtr()) {
        if (TakeHangUp()) Detach();
        return;
    }
    if (!Attached()) {
        int peer = AcceptPeer(listener_);
        if (peer >= 0) {
            Attach(peer, peer, true);
            ring_until_ = time + kRingOnNs;
        }
    }
    FdLine::Exchange(time);
}

std::unique_ptr<TtyLine> TtyLine::Open(const std::string& device, bool local, std::string& error) {
    std::unique_ptr<TtyLine> line(new TtyLine);
    int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || !isatty(fd) || !line->saved_.Read(fd)) {
        if (fd >= 0) close(fd);
        error = "cannot open serial device " + device;
        return nullptr;
    }
    // One program at a time on a device: a second one would take half of what the caller sends.
    // One started by the holder (from its shell, as a door's program) has it while the holder
    // waits for it, as on the PC.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 && !LockedByAncestor(fd)) {
        close(fd);
        error = "serial device " + device + " is in use";
        return nullptr;
    }
    line->fd_ = fd;
    line->applied_ = line->saved_;
    line->wanted_ = line->saved_;
    line->wanted_.MakeRaw();
    int bits = 0;
    line->modem_lines_ = ioctl(fd, TIOCMGET, &bits) == 0;
    if (line->modem_lines_) line->present_ = {(bits & TIOCM_DTR) != 0, (bits & TIOCM_RTS) != 0};
    line->read_inputs_ = line->modem_lines_ && !local;
    line->undo_ = rt::RestoreTtyOnSignal(fd);
    line->ReadModemLines();
    line->Attach(fd, fd, false);
    return line;
}

TtyLine::~TtyLine() {
    rt::CancelOnSignal(undo_);
    Detach();
    saved_.Write(fd_);
    close(fd_);
}

LineInputs TtyLine::Inputs() const {
    if (!Attached()) return {};
    LineInputs in = inputs_;
    in.cts = in.cts && Clear();
    return in;
}

void TtyLine::ReadModemLines() {
    int bits = 0;
    if (read_inputs_ && ioctl(fd_, TIOCMGET, &bits) == 0) {
        inputs_ = {(bits & TIOCM_CTS) != 0, (bits & TIOCM_DSR) != 0, (bits & TIOCM_RI) != 0,
                   (bits & TIOCM_CD) != 0};
    }
}

void TtyLine::Exchange(std::uint64_t time) {
    if (!(wanted_ == applied_) && wanted_.Write(fd_)) applied_ = wanted_;
    ReadModemLines();
    FdLine::Exchange(time);
}

void TtyLine::SetOutputs(bool dtr, bool rts, std::uint64_t time) {
    FdLine::SetOutputs(dtr, rts, time);
    if (!modem_lines_) return;
    const int on = (dtr && !present_.dtr ? TIOCM_DTR : 0) | (rts && !present_.rts ? TIOCM_RTS : 0);
    const int off = (!dtr && present_.dtr ? TIOCM_DTR : 0) | (!rts && present_.rts ? TIOCM_RTS : 0);
    if (on) ioctl(fd_, TIOCMBIS, &on);
    if (off) ioctl(fd_, TIOCMBIC, &off);
    present_ = {dtr, rts};
}

void TtyLine::SetBreak(bool on, std::uint64_t) { ioctl(fd_, on ? TIOCSBRK : TIOCCBRK, 0); }

void TtyLine::SetFormat(std::uint32_t bps, std::uint8_t lcr) {
    FdLine::SetFormat(bps, lcr);
    wanted_.SetFormat(bps, lcr);
}

}  // namespace ormb::pc
