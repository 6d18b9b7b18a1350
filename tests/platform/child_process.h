// A forked child for the tests, with a socket pair between it and the test: the child runs a
// body and ends with its result as exit code. Reads never wait for ever (a side that ended, or
// a minute without a byte, reads as 0), a byte to a side that ended is lost without a signal,
// and a child still running when the object goes is killed.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

namespace ormb::testing {

class ChildProcess {
public:
    // Forks; the child runs `body` and ends with its result as exit code.
    explicit ChildProcess(const std::function<int(ChildProcess&)>& body) {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, ends) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ends[0]);
            other_ = ends[1];
            ::_exit(body(*this));
        }
        ::close(ends[1]);
        other_ = ends[0];
    }

    ~ChildProcess() {
        if (pid_ > 0 && !ended_) {
            Kill();
            Wait();
        }
        if (other_ >= 0) ::close(other_);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool started() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    // Either side: one byte to the other (false when it did not go), and the next byte from
    // it (0 when the other side ended or kept silent for a minute).
    bool Tell(char c) { return ::send(other_, &c, 1, MSG_NOSIGNAL) == 1; }
    char Hear() {
        pollfd p{other_, POLLIN, 0};
        constexpr int kPatienceMs = 60000;
        char c = 0;
        if (::poll(&p, 1, kPatienceMs) != 1 || ::read(other_, &c, 1) != 1) return 0;
        return c;
    }

    void Kill() { ::kill(pid_, SIGKILL); }
    // The exit code, or 128 + the signal that ended the child.
    int Wait() {
        int status = 0;
        ended_ = true;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        return Code(status);
    }
    // As Wait, but a child still running after `patience` is killed first.
    int WaitWithin(std::chrono::milliseconds patience) {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        int status = 0;
        pid_t ended = 0;
        while ((ended = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        if (ended == 0) {
            Kill();
            return Wait();
        }
        ended_ = true;
        return ended == pid_ ? Code(status) : -1;
    }

private:
    static int Code(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

    pid_t pid_ = -1;
    bool ended_ = false;
    int other_ = -1;
};

}  // namespace ormb::testing
