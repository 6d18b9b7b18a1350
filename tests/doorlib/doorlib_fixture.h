// A temporary drive C with a virtual clock and a headless screen for the door library's tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

#include "doorlib/fatal_error.h"
#include "doorlib/utilities.h"
#include "doorlib/var_records.h"
#include "isam/isam.h"
#include "platform/clock/clock.h"
#include "platform/runtime/heap.h"
#include "platform/video/video.h"
#include "tests/platform/dos_fixture.h"

namespace ormb::doorlib::testing {

class DoorDrive : public dos::testing::DosDrive {
protected:
    void SetUp() override {
        DosDrive::SetUp();
        ASSERT_TRUE(clock::UseVirtualClock("2026-03-04 12:34:56.00"));
        video::ResetForTests();
        InitUtilityUnit();
        IoErrCode = 0;
        ShareRetryCount = 0;
    }

    void TearDown() override {
        clock::UseRealClock();
        DosDrive::TearDown();
    }
};

// The drive with room on the heap for the engine, which each test starts its own way; the
// engine and the section buffer are stopped afterwards.
class EngineDrive : public DoorDrive {
protected:
    void SetUp() override {
        DoorDrive::SetUp();
        rt::SetHeapBudget(1 << 20);
    }

    void TearDown() override {
        isam::BTCloseAllFileBlocks();
        isam::ExitIsam();
        FreeSectionBuffer();
        rt::SetHeapBudget(0);
        DoorDrive::TearDown();
    }
};

// A second process (another node) that takes a lock with `take` on a fresh DOS layer and holds
// it until this object is destroyed, or for `hold_ms` of real time; then it ends, which frees it.
class SecondProcess {
public:
    // `before_reset` runs in the child while it still has the parent's DOS handles.
    SecondProcess(const std::function<bool()>& take, int hold_ms,
                  const std::function<void()>& before_reset = {}) {
        int taken[2], release[2];
        if (::pipe(taken) != 0 || ::pipe(release) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            if (before_reset) before_reset();
            dos::ResetForTests();
            char byte = 0;
            if (::write(taken[1], take() ? "T" : "F", 1) != 1) ::_exit(2);
            if (hold_ms > 0) {
                ::usleep(static_cast<useconds_t>(hold_ms) * 1000);
            } else if (::read(release[0], &byte, 1) != 1) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        ::close(taken[1]);
        ::close(release[0]);
        if (hold_ms > 0) {
            ::close(release[1]);  // it lets go by itself
        } else {
            release_ = release[1];
        }
        char answer = 0;
        took_ = ::read(taken[0], &answer, 1) == 1 && answer == 'T';
        ::close(taken[0]);
    }

    ~SecondProcess() {
        if (release_ >= 0) {
            EXPECT_EQ(::write(release_, "R", 1), 1);
            ::close(release_);
        }
        if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
    }

    SecondProcess(const SecondProcess&) = delete;
    SecondProcess& operator=(const SecondProcess&) = delete;

    bool Took() const { return took_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    bool took_ = false;
};

}  // namespace ormb::doorlib::testing
