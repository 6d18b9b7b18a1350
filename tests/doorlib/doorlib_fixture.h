// A temporary drive C with a virtual clock and a headless screen for the door library's tests.
#pragma once

#include <gtest/gtest.h>

#include "doorlib/fatal_error.h"
#include "doorlib/utilities.h"
#include "platform/clock/clock.h"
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

}  // namespace ormb::doorlib::testing
