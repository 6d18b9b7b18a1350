#include <gtest/gtest.h>

#include <chrono>

#include "platform/video/pacing.h"

namespace ormb::video {
namespace {

using std::chrono::milliseconds;
using Clock = FlushPacing::Clock;

// A send at a moment long after the clock's start, as a program sends once it runs.
constexpr Clock::time_point kSent = Clock::time_point{} + std::chrono::hours(1);

struct Case {
    const char* what;
    milliseconds after;  // since the last send
    bool busy;           // the terminal still takes what went before
    bool sends;
};

TEST(FlushPacing, AChangeGoesAtOnceAfterAQuietSpellAndAtMostOnceAnIntervalInABurst) {
    const Case cases[] = {
        {"long after the last send", milliseconds(500), false, true},
        {"one interval after", milliseconds(50), false, true},
        {"just inside the interval", milliseconds(49), false, false},
        {"right after the last send", milliseconds(1), false, false},
        {"long after, the terminal still busy", milliseconds(500), true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FlushPacing pacing;
        pacing.Sent(kSent);
        EXPECT_EQ(pacing.MaySend(kSent + c.after, c.busy), c.sends);
        EXPECT_EQ(pacing.PutOff(), !c.sends);
    }
}

TEST(FlushPacing, TheFirstFlushSendsAtOnce) {
    FlushPacing pacing;
    EXPECT_TRUE(pacing.MaySend(Clock::now(), false));
    EXPECT_FALSE(pacing.PutOff());
}

// A flush put off is due one interval after the last send, however late in the interval it
// came, and stays put off until one may send.
TEST(FlushPacing, AFlushPutOffIsDueOneIntervalAfterTheLastSend) {
    for (const milliseconds after : {milliseconds(1), milliseconds(30), milliseconds(49)}) {
        SCOPED_TRACE(after.count());
        FlushPacing pacing;
        pacing.Sent(kSent);
        ASSERT_FALSE(pacing.MaySend(kSent + after, false));
        EXPECT_EQ(pacing.Due(), kSent + milliseconds(50));
        EXPECT_TRUE(pacing.PutOff());
        EXPECT_TRUE(pacing.MaySend(pacing.Due(), false));
        EXPECT_FALSE(pacing.PutOff());
    }
}

}  // namespace
}  // namespace ormb::video
