#include "platform/runtime/signal_cleanup.h"

// The kernel's termios2 keeps any speed a device was set to, standard or not.
#include <asm/termbits.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <csignal>
#include <ctime>
#include <iterator>
#include <string_view>

namespace ormb::rt {
namespace {

constexpr int kSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGILL, SIGABRT, SIGBUS, SIGFPE, SIGSEGV};

// How long a write waits for a device to take bytes: a terminal that takes nothing (a stalled
// link) does not keep the signal from ending the program.
constexpr int kWriteWaitMs = 1000;

// How long a child has to end on the signal passed on, and then after SIGKILL: a child that
// ignores the signal (an interactive shell ignores SIGTERM) must not go on holding the caller's
// line and the node's files.
constexpr int kChildEndMs = 2000;
constexpr int kChildKilledMs = 1000;

enum class Kind { RestoreTty, Unlink, Write, ClearFileBits, EndChild, Call };

// Filled while not ready, then published; the handler reads only ready ones.
struct Action {
    std::atomic<bool> ready = false;
    unsigned long order = 0;  // the registration's number: the newest runs first
    Kind kind = Kind::Write;
    pid_t owner = 0;  // a child between fork and exec must not undo its parent's state
    int fd = -1;
    pid_t child = 0;
    termios2 tty{};
    std::size_t length = 0;
    char text[256] = {};  // the path (with its terminating zero) or the bytes
    std::uint32_t offset = 0;
    std::uint8_t mask = 0;
    void (*call)() = nullptr;
};

std::array<Action, 16> g_actions;
unsigned long g_registered = 0;
struct sigaction g_previous[std::size(kSignals)];
bool g_installed = false;
volatile std::sig_atomic_t g_outlive_hangup = 0;

// The first byte's write lock, tried for a second: a holder may be this very program, stopped
// by the signal inside its own change of the file.
bool LockFirstByte(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    constexpr timespec kPause = {0, 10'000'000};
    for (int tries = 0; tries < 100; ++tries) {
        if (fcntl(fd, F_OFD_SETLK, &lock) == 0) return true;
        nanosleep(&kPause, nullptr);
    }
    return false;
}

// Whether the bits were cleared.
bool ClearBits(const Action& a) {
    const int fd = open(a.text, O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    std::uint8_t byte = 0;
    bool cleared = LockFirstByte(fd) && pread(fd, &byte, 1, a.offset) == 1;
    if (cleared) {
        byte = static_cast<std::uint8_t>(byte & ~a.mask);
        cleared = pwrite(fd, &byte, 1, a.offset) == 1;
    }
    close(fd);  // and its lock with it
    return cleared;
}

std::int64_t MonotonicMs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t{now.tv_sec} * 1000 + now.tv_nsec / 1'000'000;
}

// Whether `fd` takes bytes within kWriteWaitMs. A signal the handler lets through (a resize)
// does not end the wait early.
bool WaitToWrite(int fd) {
    const std::int64_t until = MonotonicMs() + kWriteWaitMs;
    for (;;) {
        pollfd p{fd, POLLOUT, 0};
        const std::int64_t left = until - MonotonicMs();
        const int ready = poll(&p, 1, static_cast<int>(left > 0 ? left : 0));
        if (ready < 0 && errno == EINTR) continue;
        return ready == 1 && (p.revents & POLLOUT) != 0;
    }
}

// The group `group` gets `sig` once, and SIGCONT, so that a stopped one takes it.
void SignalGroup(pid_t group, int sig) {
    kill(-group, sig);
    kill(-group, SIGCONT);
}

// The child's group, and a job in the terminal's foreground that is neither the program's nor
// the child's group, get `sig`.
void SignalChild(const Action& a, int sig) {
    SignalGroup(a.child, sig);
    if (a.fd < 0) return;
    const pid_t front = tcgetpgrp(a.fd);
    if (front > 0 && front != getpgrp() && front != a.child) SignalGroup(front, sig);
}

// Whether the child ended (and was reaped) within `ms`.
bool ChildEndsWithin(pid_t child, int ms) {
    const std::int64_t until = MonotonicMs() + ms;
    constexpr timespec kPause = {0, 10'000'000};
    for (;;) {
        const pid_t ended = waitpid(child, nullptr, WNOHANG);
        if (ended == child || (ended < 0 && errno != EINTR)) return true;
        if (MonotonicMs() >= until) return false;
        nanosleep(&kPause, nullptr);
    }
}

void EndChild(const Action& a, int sig) {
    SignalChild(a, sig == SIGHUP ? SIGHUP : SIGTERM);
    if (!ChildEndsWithin(a.child, kChildEndMs)) {
        SignalChild(a, SIGKILL);
        ChildEndsWithin(a.child, kChildKilledMs);
    }
    if (a.fd >= 0) SetTerminalForeground(a.fd, getpgrp());
}

void Run(const Action& a, int sig) {
    switch (a.kind) {
        case Kind::RestoreTty:
            ioctl(a.fd, TCSETS2, &a.tty);
            break;
        case Kind::Unlink:
            unlink(a.text);
            break;
        case Kind::Write:
            for (std::size_t done = 0; done < a.length;) {
                if (!WaitToWrite(a.fd)) break;
                const ssize_t n = write(a.fd, a.text + done, a.length - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            break;
        case Kind::ClearFileBits:
            ClearBits(a);
            break;
        case Kind::EndChild:
            EndChild(a, sig);
            break;
        case Kind::Call:
            a.call();
            break;
    }
}

void OnSignal(int sig) {
    if (sig == SIGHUP && g_outlive_hangup) return;
    const pid_t self = getpid();
    for (unsigned long below = ~0UL;;) {
        const Action* next = nullptr;
        for (const Action& a : g_actions) {
            if (a.ready.load(std::memory_order_acquire) && a.owner == self && a.order < below && (!next || a.order > next->order)) {
                next = &a;
            }
        }
        if (!next) break;
        Run(*next, sig);
        below = next->order;
    }
    // What was there before ends the program (the default action, or a sanitizer's report); the
    // signal is blocked here and arrives as the handler returns.
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (kSignals[i] != sig) continue;
        // The first process of a process namespace (a container's) ignores the default action
        // of a signal it raises: it ends here instead, with the code a shell gives such an end.
        if (getpid() == 1 && g_previous[i].sa_handler == SIG_DFL) _exit(128 + sig);
        sigaction(sig, &g_previous[i], nullptr);
    }
    raise(sig);
}

// A free slot with the parts every action has filled in, or null when the table is full.
Action* Take(Kind kind, int fd, std::string_view text) {
    if (text.size() >= sizeof Action::text) return nullptr;
    for (Action& a : g_actions) {
        if (a.ready.load(std::memory_order_relaxed)) continue;
        a.kind = kind;
        a.owner = getpid();
        a.fd = fd;
        a.order = ++g_registered;
        a.length = text.size();
        text.copy(a.text, text.size());
        a.text[text.size()] = '\0';
        return &a;
    }
    return nullptr;
}

int Publish(Action* a) {
    if (!a) return -1;
    InstallSignalCleanup();
    a->ready.store(true, std::memory_order_release);
    return static_cast<int>(a - g_actions.data());
}

}  // namespace

int RestoreTtyOnSignal(int fd) {
    Action* a = Take(Kind::RestoreTty, fd, {});
    if (a && ioctl(fd, TCGETS2, &a->tty) != 0) return -1;
    return Publish(a);
}

int UnlinkOnSignal(std::string_view path) { return Publish(Take(Kind::Unlink, -1, path)); }

int WriteOnSignal(int fd, std::string_view bytes) { return Publish(Take(Kind::Write, fd, bytes)); }

int ClearFileBitsOnSignal(std::string_view path, std::uint32_t offset, std::uint8_t mask) {
    Action* a = Take(Kind::ClearFileBits, -1, path);
    if (a) {
        a->offset = offset;
        a->mask = mask;
    }
    return Publish(a);
}

int EndChildOnSignal(pid_t pid, int terminal) {
    Action* a = Take(Kind::EndChild, terminal, {});
    if (a) a->child = pid;
    return Publish(a);
}

int CallOnSignal(void (*action)()) {
    Action* a = Take(Kind::Call, -1, {});
    if (a) a->call = action;
    return Publish(a);
}

void CancelOnSignal(int ticket) {
    if (ticket >= 0) g_actions[static_cast<std::size_t>(ticket)].ready.store(false, std::memory_order_release);
}

void InstallSignalCleanup() {
    if (g_installed) return;
    g_installed = true;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    action.sa_flags = SA_RESTART;  // only an outlived hang-up returns to the program
    sigemptyset(&action.sa_mask);
    for (int sig : kSignals) sigaddset(&action.sa_mask, sig);  // one signal's cleanup at a time
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        sigaction(kSignals[i], nullptr, &g_previous[i]);
        if (g_previous[i].sa_handler != SIG_IGN) sigaction(kSignals[i], &action, nullptr);
    }
}

void OutliveHangUp() {
    g_outlive_hangup = 1;
    InstallSignalCleanup();
}

void SetTerminalForeground(int fd, pid_t group) {
    sigset_t stop, old;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTTOU);  // sent to a background group that changes the terminal
    pthread_sigmask(SIG_BLOCK, &stop, &old);
    tcsetpgrp(fd, group);
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

SignalsBlocked::SignalsBlocked() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous_);
}

SignalsBlocked::~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace ormb::rt
