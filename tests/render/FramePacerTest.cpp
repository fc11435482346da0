#include "render/FramePacer.h"

#include <gtest/gtest.h>

using KEngine::Render::FramePacer;

TEST(FramePacer, HoldsFramesToTheRefreshWithoutBursts)
{
    FramePacer pacer(50.0);  // 20 ms
    EXPECT_DOUBLE_EQ(pacer.IntervalMs(), 20.0);
    // An idle loop that comes back at once waits out the rest of every frame.
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(1000.0, false), 0.0);
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(1001.0, false), 19.0);
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(1020.5, false), 19.5);
    // A frame on time or a little late goes at once.
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(1061.0, false), 0.0);
    // After a long stall the rhythm starts from the late frame: no frames at once to catch up.
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(1500.0, false), 0.0);
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(1500.0, false), 20.0);
}

TEST(FramePacer, AFrameForAWaitingPresentIsHeldOnlyToTheFloor)
{
    // A present that waits for vsync does the pacing: the pacer only keeps a vsync that does not
    // really wait from spinning. Frames that are not sent, or sent without vsync, get the whole
    // frame time, so an idle game sleeps through its frames either way.
    FramePacer pacer(50.0);
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(0.0, true), 0.0);
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(0.0, true), 20.0 * FramePacer::kVsyncFloorShare);
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(15.0, false), 20.0);    // due at 15 + 20
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(40.0, true), 10.0);     // due at 35 + 15
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(70.0, true), 0.0);      // late: goes at once, the rhythm from 70
    EXPECT_DOUBLE_EQ(pacer.WaitBefore(71.0, false), 19.0);
}

TEST(FramePacer, AnUnknownRateIsSixtyHertz)
{
    for (double unknown : {0.0, -1.0}) EXPECT_DOUBLE_EQ(FramePacer(unknown).IntervalMs(), 1000.0 / 60.0);
}
