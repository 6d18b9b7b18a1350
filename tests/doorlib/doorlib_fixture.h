// A temporary drive C with a virtual clock and a headless screen for the door library's tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <functional>

#include "doorlib/fatal_error.h"
#include "doorlib/utilities.h"
#include "doorlib/var_records.h"
#include "isam/isam.h"
#include "platform/clock/clock.h"
#include "platform/runtime/heap.h"
#include "platform/video/video.h"
#include "tests/platform/child_process.h"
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
    SecondProcess(const std::function<bool()>& take, int hold_ms, const std::function<void()>& before_reset = {})
        : holds_for_(hold_ms),
          child_([&](ormb::testing::ChildProcess& self) {
              if (before_reset) before_reset();
              dos::ResetForTests();
              if (!self.Tell(take() ? 'T' : 'F')) return 2;
              if (hold_ms > 0) {
                  ::usleep(static_cast<useconds_t>(hold_ms) * 1000);
              } else if (self.Hear() == 0) {
                  return 3;
              }
              return 0;
          }),
          took_(child_.Hear() == 'T') {}

    ~SecondProcess() {
        if (holds_for_ <= 0) {
            EXPECT_TRUE(child_.Tell('R'));
        }
        child_.Wait();
    }

    SecondProcess(const SecondProcess&) = delete;
    SecondProcess& operator=(const SecondProcess&) = delete;

    bool Took() const { return took_; }

private:
    int holds_for_;
    ormb::testing::ChildProcess child_;
    bool took_;
};

}  // namespace ormb::doorlib::testing
