// When the terminal gets what changed on the screen: a change after a quiet spell goes at once;
// in a burst of changes the terminal gets them at most once an interval, the next send due one
// interval after the last; and nothing goes while the terminal still takes what it was sent
// before (a slow link), so that the program's work never waits on screens nobody sees yet.
#pragma once

#include <chrono>

namespace ormb::video {

class FlushPacing {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr Clock::duration kInterval = std::chrono::milliseconds(50);

    // Whether a flush at `now` may send; when it may not, it is put off until one may.
    bool MaySend(Clock::time_point now, bool terminal_busy) {
        put_off_ = terminal_busy || now - last_sent_ < kInterval;
        return !put_off_;
    }
    // What changed went to the terminal at `now`.
    void Sent(Clock::time_point now) { last_sent_ = now; }
    bool PutOff() const { return put_off_; }
    // When a flush put off may send, once the terminal has taken what went before.
    Clock::time_point Due() const { return last_sent_ + kInterval; }

private:
    Clock::time_point last_sent_{};
    bool put_off_ = false;
};

}  // namespace ormb::video
