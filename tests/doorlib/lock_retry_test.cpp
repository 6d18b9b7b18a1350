/*
 * Hands engine results to DatabaseLockRetry and checks its verdict, its wait, the retry count and
 * the notice it draws on the top screen row. The fixture fills that row with a known pattern under
 * a virtual clock, and the tests then pass results through After and compare the screen with the
 * saved row. A lock conflict answers false after a wait until the hundred and first, while success
 * or a different error answers true without waiting.
 */
#include "doorlib/lock_retry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "isam/isam.h"
#include "platform/clock/clock.h"
#include "platform/video/video.h"

namespace ormb::doorlib {
namespace {

class LockRetry : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(clock::UseVirtualClock("2026-03-04 12:00:00.00"));
        video::ResetForTests();
        // A top row of distinct characters and colours.
        for (int x = 1; x <= video::kColumns; ++x) {
            // Characters repeat after 40 columns and colours after 16, so the pair repeats only
            // after 80. Column 41 has the character of column 1, but attribute 0x19 instead of
            // 0x11.
            video::PutCell(x, 1,
                           {static_cast<std::uint8_t>('0' + x % 40),
                            static_cast<std::uint8_t>(x % 16 + 0x10)});
        }
        before_ = Row();
        LockRetryCount = 0;
    }

    void TearDown() override {
        isam::ClearIsamError();
        // With the error cleared first, this call ends any retry that a test left running, so its
        // count and notice do not reach the next test.
        DatabaseLockRetry("", "");
        clock::UseRealClock();
    }

    static std::vector<video::Cell> Row() {
        std::vector<video::Cell> row;
        for (int x = 1; x <= video::kColumns; ++x) row.push_back(video::GetCell(x, 1));
        return row;
    }

    // One engine result handed to DatabaseLockRetry; answers its verdict and the wait it took.
    static bool After(std::uint16_t error, std::uint64_t& waited) {
        isam::IsamOK = error == 0;
        isam::IsamError = error;
        std::uint64_t start = clock::Milliseconds();
        bool done = DatabaseLockRetry("BTLockFileBlock", "ALLUSERS.DAT");
        waited = clock::Milliseconds() - start;
        return done;
    }

    std::vector<video::Cell> before_;
};

TEST_F(LockRetry, ShowsTheCountWhileRetryingAndRestoresTheRow) {
    ASSERT_EQ(isam::IsamErrorClass(), 0);
    isam::IsamError = isam::kErrLock;
    ASSERT_EQ(isam::IsamErrorClass(), 2);

    std::uint64_t waited = 0;
    for (int conflict = 1; conflict <= 2; ++conflict) {
        EXPECT_FALSE(After(isam::kErrLock, waited));
        EXPECT_GE(waited, 300u);
        EXPECT_LE(waited, 699u);
        EXPECT_TRUE(LockNoticeShown);
        EXPECT_EQ(LockRetryCount, conflict);
        // The number is right-aligned in the last four of the 23 columns: 1 follows three blanks,
        // 100 follows one.
        EXPECT_EQ(video::ReadText(58, 1, 23), "Database lock retry   " + std::to_string(conflict));
        for (int x = 58; x <= 80; ++x) EXPECT_EQ(video::GetCell(x, 1).attr, 0x70) << x;
        std::vector<video::Cell> row = Row();
        EXPECT_TRUE(std::equal(row.begin(), row.begin() + 57, before_.begin()));
    }
    EXPECT_TRUE(After(0, waited));
    EXPECT_EQ(waited, 0u);
    EXPECT_EQ(Row(), before_);
    EXPECT_FALSE(LockNoticeShown);
    EXPECT_EQ(LockRetryCount, 0);
}

TEST_F(LockRetry, GivesUpAfterTheHundredAndFirstConflict) {
    std::uint64_t waited = 0, total = 0;
    int calls = 0;
    bool done = false;
    // The cap of 200 ends the loop even if the retry never gives up; the check for 101 calls then
    // fails.
    while (!done && calls < 200) {
        done = After(isam::kErrReadLock, waited);
        total += waited;
        ++calls;
        if (calls == 100) {
            EXPECT_EQ(video::ReadText(58, 1, 23), "Database lock retry 100");
        }
    }
    EXPECT_EQ(calls, 101);
    EXPECT_GE(total, 101u * 300);
    EXPECT_LE(total, 101u * 699);
    EXPECT_EQ(LockRetryCount, 0);
    EXPECT_FALSE(LockNoticeShown);
    EXPECT_EQ(Row(), before_);
    EXPECT_FALSE(isam::IsamOK);  // the caller sees the failure
}

TEST_F(LockRetry, OtherErrorsEndTheRetryAtOnce) {
    std::uint64_t waited = 0;
    EXPECT_FALSE(After(isam::kErrLock, waited));
    for (std::uint16_t error : {isam::kErrNoMatchingKey, isam::kErrRead, isam::kErrFileNotFound}) {
        // A fresh conflict puts the notice up again, so each error has something to take down.
        EXPECT_FALSE(After(isam::kErrLock, waited));
        EXPECT_TRUE(After(error, waited)) << error;
        EXPECT_EQ(waited, 0u);
        EXPECT_EQ(Row(), before_) << error;
        EXPECT_EQ(LockRetryCount, 0);
    }
}

}  // namespace
}  // namespace ormb::doorlib
