// Door programs in forked children, each with a fresh DOS layer, that meet the test and each
// other in the installation's files. A child waits for a word from the test (Await), answers
// with a byte (Tell) and may hold on until the test ends the group (AwaitEnd). Ending the group
// closes both pipes the children wait on, so every child goes on and ends; one still running
// when the group goes is killed.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/dos/dos.h"
#include "tests/platform/child_process.h"

namespace ormb::doorlib::testing {

class DoorProcesses {
public:
    DoorProcesses() {
        EXPECT_EQ(::pipe(words_), 0);
        EXPECT_EQ(::pipe(end_), 0);
        EXPECT_EQ(::pipe(answers_), 0);
        previous_pipe_action_ = ::signal(SIGPIPE, SIG_IGN);
    }

    ~DoorProcesses() {
        Finish();
        ::close(words_[0]);
        ::close(end_[0]);
        ::close(answers_[0]);
        ::close(answers_[1]);
        ::signal(SIGPIPE, previous_pipe_action_);
    }

    DoorProcesses(const DoorProcesses&) = delete;
    DoorProcesses& operator=(const DoorProcesses&) = delete;

    // Runs `body` in a new child; its return value is the child's exit code.
    void Start(const std::function<int()>& body) {
        children_.push_back(std::make_unique<ormb::testing::ChildProcess>([&](ormb::testing::ChildProcess&) {
            ::close(words_[1]);
            ::close(end_[1]);
            ::close(answers_[0]);
            dos::ResetForTests();
            return body();
        }));
    }

    // One word for each of `count` waiting children.
    void Say(int count = 1) {
        for (int i = 0; i < count; ++i) EXPECT_EQ(::write(words_[1], "w", 1), 1);
    }

    // The next answer of any child; nothing when none came for a long while (a guard against
    // a hanging test, not a measure of time).
    std::optional<char> Receive() {
        pollfd ready{answers_[0], POLLIN, 0};
        char c = 0;
        if (::poll(&ready, 1, 60000) == 1 && ::read(answers_[0], &c, 1) == 1) return c;
        return std::nullopt;
    }

    // Lets every child go on and waits for all; their exit codes in the order started (128 +
    // the signal for one a signal ended).
    std::vector<int> Finish() {
        for (int* write_end : {&words_[1], &end_[1]}) {
            if (*write_end == -1) continue;
            ::close(*write_end);
            *write_end = -1;
        }
        for (const auto& child : children_) codes_.push_back(child->Wait());
        children_.clear();
        return codes_;
    }

    // In a child: waits for the test's word, or the end of the group.
    void Await() const {
        char c = 0;
        if (::read(words_[0], &c, 1) < 0) ::_exit(98);
    }
    // In a child: waits until the test ends the group.
    void AwaitEnd() const {
        char c = 0;
        while (::read(end_[0], &c, 1) > 0) {
        }
    }
    // In a child: answers the test.
    void Tell(char c) const {
        if (::write(answers_[1], &c, 1) != 1) ::_exit(99);
    }

private:
    int words_[2] = {-1, -1};
    int end_[2] = {-1, -1};
    int answers_[2] = {-1, -1};
    std::vector<std::unique_ptr<ormb::testing::ChildProcess>> children_;
    std::vector<int> codes_;
    sighandler_t previous_pipe_action_ = SIG_DFL;
};

}  // namespace ormb::doorlib::testing
