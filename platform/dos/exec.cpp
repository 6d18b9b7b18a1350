// Child programs through the command interpreter.
#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/errors.h"
#include "platform/runtime/exit_chain.h"
#include "platform/runtime/signal_cleanup.h"

namespace ormb::dos {
namespace {

std::uint16_t g_exit_code = 0;  // what function 4Dh answers next

// The terminal's interrupt and quit keys reach its whole foreground group. While the child runs
// they are the child's: the parent ignores them and waits on, and the child starts with the
// handling the parent had.
class KeysToChild {
public:
    KeysToChild() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGINT, &ignore, &interrupt_);
        ::sigaction(SIGQUIT, &ignore, &quit_);
    }
    ~KeysToChild() { Restore(); }
    KeysToChild(const KeysToChild&) = delete;
    KeysToChild& operator=(const KeysToChild&) = delete;

    void Restore() const {
        ::sigaction(SIGINT, &interrupt_, nullptr);
        ::sigaction(SIGQUIT, &quit_, nullptr);
    }

private:
    struct sigaction interrupt_ {}, quit_ {};
};

// The lines handed on are blocking for the child's run, as a child expects its descriptors (a
// transfer program, a script's read); the program keeps its own non-blocking ones. The open file
// is shared, so its flag is set for the run and put back when the child has ended.
class LinesBlocking {
public:
    LinesBlocking() {
        for (const int fd : rt::HandedOnToChildren()) {
            const int flags = ::fcntl(fd, F_GETFL);
            if (flags >= 0 && (flags & O_NONBLOCK) != 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) {
                changed_.emplace_back(fd, flags);
            }
        }
    }
    ~LinesBlocking() {
        for (const auto& [fd, flags] : changed_) ::fcntl(fd, F_SETFL, flags);
    }
    LinesBlocking(const LinesBlocking&) = delete;
    LinesBlocking& operator=(const LinesBlocking&) = delete;

private:
    std::vector<std::pair<int, int>> changed_;
};

// The child runs in a process group of its own, so that a signal that ends the program reaches
// it and whatever it starts, and nothing of the program's caller. When the program has the
// foreground of its terminal, the child's group gets it (the interrupt and quit keys are the
// child's; its reads of the terminal do not stop it) and the program takes it back afterwards,
// also from a child that handed it on and ended without giving it back (killed).
class TerminalForeground {
public:
    TerminalForeground() : fd_(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)), given_(Ours()) {}
    ~TerminalForeground() {
        if (given_ && !Ours()) rt::SetTerminalForeground(fd_, ::getpgrp());
        if (fd_ >= 0) ::close(fd_);
    }
    TerminalForeground(const TerminalForeground&) = delete;
    TerminalForeground& operator=(const TerminalForeground&) = delete;

    // The terminal handed to the child, or -1.
    int given() const { return given_ ? fd_ : -1; }

    // In the child: its own group, in the foreground of the terminal.
    void MoveChild() const {
        ::setpgid(0, 0);
        if (given_) rt::SetTerminalForeground(fd_, ::getpid());
    }

    // A child that stopped (the suspend key, a read of the terminal from the background) stops
    // the program too, as when they shared a group. Continued, the program continues the child,
    // with the terminal when the program has it then.
    void FollowStop(pid_t child) {
        if (given_) rt::SetTerminalForeground(fd_, ::getpgrp());
        ::raise(SIGTSTP);  // discarded, as for the child, where nothing could continue the program
        given_ = Ours();
        if (given_) rt::SetTerminalForeground(fd_, child);
        ::kill(-child, SIGCONT);
    }

private:
    bool Ours() const { return fd_ >= 0 && ::tcgetpgrp(fd_) == ::getpgrp(); }

    int fd_;
    bool given_;
};

// The signals that end the program wait from before the fork until the child is known to the
// handler that ends it with the program; the child starts with the mask the program had.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        sigset_t ending;
        sigemptyset(&ending);
        sigaddset(&ending, SIGHUP);
        sigaddset(&ending, SIGTERM);
        ::pthread_sigmask(SIG_BLOCK, &ending, &previous_);
    }
    ~EndingSignalsHeld() { Release(); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

    void Release() const { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

private:
    sigset_t previous_;
};

}  // namespace

// The child starts in the current directory of the current drive, with only the standard
// handles and those handed on to children open; a failed start reaches the parent through a
// pipe closed by the exec.
std::uint16_t Exec(std::string_view command) {
    std::string comspec = rt::GetEnv("COMSPEC");
    if (comspec.empty()) comspec = "/bin/sh";
    const std::string line(command);
    const std::optional<std::string> cwd = HostPath(std::string(1, static_cast<char>('A' + CurrentDrive())) + ":");
    if (!cwd) return detail::Fail(kPathNotFound);
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return detail::Fail(detail::FromErrno(errno, kTooManyOpenFiles));
    std::fflush(nullptr);
    rt::InstallSignalCleanup();
    const KeysToChild keys;
    const LinesBlocking lines;
    TerminalForeground foreground;
    const EndingSignalsHeld held;
    const pid_t pid = ::fork();
    if (pid == 0) {
        foreground.MoveChild();
        held.Release();
        keys.Restore();
        ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
        for (const int fd : rt::HandedOnToChildren()) ::fcntl(fd, F_SETFD, 0);
        if (::chdir(cwd->c_str()) == 0) ::execl(comspec.c_str(), comspec.c_str(), "-c", line.c_str(), nullptr);
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(report[1]);
    if (pid < 0) {
        ::close(report[0]);
        return detail::Fail(kInsufficientMemory);
    }
    ::setpgid(pid, pid);  // as the child does: the group is there whichever runs first
    int ending = rt::EndChildOnSignal(pid, foreground.given());
    held.Release();
    int start_error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &start_error, sizeof start_error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    for (;;) {
        const pid_t changed = ::waitpid(pid, &status, WUNTRACED);
        if (changed < 0 && errno == EINTR) continue;
        if (changed != pid || !WIFSTOPPED(status)) break;
        foreground.FollowStop(pid);
        const EndingSignalsHeld swap;
        rt::CancelOnSignal(ending);
        ending = rt::EndChildOnSignal(pid, foreground.given());
    }
    rt::CancelOnSignal(ending);
    if (got == sizeof start_error) return detail::Fail(detail::FromErrno(start_error, kFileNotFound));
    g_exit_code = WIFSIGNALED(status) ? 0x100 : static_cast<std::uint16_t>(WEXITSTATUS(status) & 0xFF);
    return kOk;
}

// DOS answers the code once; a second call gives 0.
std::uint16_t DosExitCode() { return std::exchange(g_exit_code, 0); }

}  // namespace ormb::dos
