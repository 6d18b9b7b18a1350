// Stations as real processes: each one a forked child that starts its own engine, with a pipe
// each way for the test to tell it when to go on. Reads never wait for ever: a station that
// died or a wait past a minute reads as 0.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace ormb::isam::testing {

class Station {
public:
    // Forks; the child runs `body` and ends with its result as exit code.
    explicit Station(const std::function<int(Station&)>& body) {
        int up[2];
        int down[2];
        if (::pipe(up) != 0 || ::pipe(down) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            to_other_ = up[1];
            from_other_ = down[0];
            ::_exit(body(*this));
        }
        ::close(up[1]);
        ::close(down[0]);
        from_other_ = up[0];
        to_other_ = down[1];
    }

    ~Station() {
        if (pid_ > 0 && !ended_) {
            Kill();
            Wait();
        }
        ::close(from_other_);
        ::close(to_other_);
    }
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    bool started() const { return pid_ > 0; }

    // Either side: one byte to the other, and the next byte from it (0 when it ended).
    void Tell(char c) {
        if (::write(to_other_, &c, 1) != 1) return;
    }
    char Hear() {
        pollfd p{from_other_, POLLIN, 0};
        constexpr int kPatienceMs = 60000;
        char c = 0;
        if (::poll(&p, 1, kPatienceMs) != 1 || ::read(from_other_, &c, 1) != 1) return 0;
        return c;
    }

    void Kill() { ::kill(pid_, SIGKILL); }
    // The exit code, or 128 + the signal that ended the station.
    int Wait() {
        int status = 0;
        ended_ = true;
        if (::waitpid(pid_, &status, 0) != pid_) return -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    pid_t pid_ = -1;
    bool ended_ = false;
    int from_other_ = -1;
    int to_other_ = -1;
};

}  // namespace ormb::isam::testing
