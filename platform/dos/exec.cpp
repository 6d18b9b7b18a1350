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

// An interactive child takes the terminal for its own group and gives it back as it ends; one
// that ends without (killed) leaves the program in the background, where its next use of the
// terminal would stop it. The program takes back what it had.
class TerminalForeground {
public:
    TerminalForeground() : ours_(::isatty(STDIN_FILENO) && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) {}
    ~TerminalForeground() {
        if (!ours_ || ::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) return;
        sigset_t stop, old;
        sigemptyset(&stop);
        sigaddset(&stop, SIGTTOU);  // sent to a background group that takes the terminal
        ::pthread_sigmask(SIG_BLOCK, &stop, &old);
        ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
        ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
    }
    TerminalForeground(const TerminalForeground&) = delete;
    TerminalForeground& operator=(const TerminalForeground&) = delete;

private:
    bool ours_;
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
    const KeysToChild keys;
    const LinesBlocking lines;
    const TerminalForeground foreground;
    const pid_t pid = ::fork();
    if (pid == 0) {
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
    int start_error = 0;
    ssize_t got;
    do {
        got = ::read(report[0], &start_error, sizeof start_error);
    } while (got < 0 && errno == EINTR);
    ::close(report[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (got == sizeof start_error) return detail::Fail(detail::FromErrno(start_error, kFileNotFound));
    g_exit_code = WIFSIGNALED(status) ? 0x100 : static_cast<std::uint16_t>(WEXITSTATUS(status) & 0xFF);
    return kOk;
}

// DOS answers the code once; a second call gives 0.
std::uint16_t DosExitCode() { return std::exchange(g_exit_code, 0); }

}  // namespace ormb::dos
