#include "render/FramePacer.h"

#include <gtest/gtest.h>

using KEngine::Render::FramePacer;

TEST(FramePacer, HoldsFramesToTheRefreshWithoutBursts)
{
    FramePacer pacer(50.0);  // 20 ms
    EXPECT_DOUBLE_EQ(pacer.IntervalMs(), 20.0);
    // An idle loop that comes back at once waits out the rest of every frame.
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(1000.0), 0.0);
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(1001.0), 19.0);
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(1020.5), 19.5);
    // A frame on time or a little late goes at once.
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(1061.0), 0.0);
    // After a long stall the rhythm starts from the late frame: no frames at once to catch up.
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(1500.0), 0.0);
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(1500.0), 20.0);
}

TEST(FramePacer, AnUnknownRateIsSixtyHertz)
{
    for (double unknown : {0.0, -1.0}) EXPECT_DOUBLE_EQ(FramePacer(unknown).IntervalMs(), 1000.0 / 60.0);
}
