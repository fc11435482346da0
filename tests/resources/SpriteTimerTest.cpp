#include "engine/resources/SpriteTimer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using KEngine::CycleTimer;
using KEngine::FrameTimer;
using KEngine::kTimerLoop;
using KEngine::kTimerQueued;
using KEngine::kTimerStopped;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

FrameTimer Started(uint32_t flags, int frames, float fraction, float speed)
{
    FrameTimer timer;
    FrameTimer::Start(timer, flags, frames, fraction, speed);
    return timer;
}

}  // namespace

TEST(FrameTimer, Start)
{
    struct Case { uint32_t flags; int frames; float fraction, speed; float position; uint32_t runFlags; };
    const Case cases[] = {
        {kTimerLoop, 8, 0.5f, 10.0f, 3.9995f, kTimerLoop},
        {kTimerLoop, 8, 2.0f, 10.0f, 7.999f, kTimerLoop},       // fraction clamped to 1
        {0, 8, -1.0f, 10.0f, 0.0f, 0},                          // and to 0
        {kTimerLoop, 8, 0.5f, 0.0f, 3.9995f, kTimerLoop | kTimerStopped},  // speed 0: stopped at its start
        {0, 0, 0.0f, 10.0f, 0.0f, kTimerStopped},               // no frames
        {kTimerStopped | 0x10, 4, 0.0f, 1.0f, 0.0f, kTimerStopped},  // only the run's own bits are kept
    };
    for (const Case& c : cases) {
        const FrameTimer timer = Started(c.flags, c.frames, c.fraction, c.speed);
        EXPECT_FLOAT_EQ(timer.position, c.position) << c.frames << " " << c.fraction;
        EXPECT_EQ(timer.flags, c.runFlags) << c.frames << " " << c.fraction;
        EXPECT_EQ(timer.started, 1u);
    }
}

TEST(FrameTimer, AdvanceRunsWrapsAndStops)
{
    struct Case { uint32_t flags; float speed, from, dt; float position; bool stopped; };
    const Case cases[] = {
        {kTimerLoop, 10.0f, 7.99f, 0.1f, 0.991f, false},   // one wrap, the plain subtraction's result
        {0, 10.0f, 7.0f, 0.5f, 7.999f, true},              // end of a run that does not loop
        {kTimerLoop, -10.0f, 0.5f, 0.1f, 7.499f, false},   // backwards through the start
        {0, -10.0f, 0.5f, 0.1f, 0.0f, true},
        {kTimerLoop, 10.0f, 0.0f, 1e9f, -1.0f, false},     // a huge step wraps at once (position checked below)
        {kTimerLoop, -10.0f, 0.0f, 1e9f, -1.0f, false},
        {kTimerLoop, 10.0f, 2.0f, kNaN, 2.0f, false},      // a step that is no number changes nothing
        {kTimerLoop, 1e30f, 2.0f, 1e30f, 2.0f, false},     // nor one that overflows
    };
    for (const Case& c : cases) {
        FrameTimer timer = Started(c.flags, 8, 0.0f, c.speed);
        timer.position = c.from;
        FrameTimer::Advance(timer, c.dt);
        if (c.position >= 0.0f) {
            EXPECT_NEAR(timer.position, c.position, 1e-4f) << c.speed << " " << c.dt;
        } else {
            EXPECT_GE(timer.position, 0.0f);
            EXPECT_LE(timer.position, timer.end);
        }
        EXPECT_EQ((timer.flags & kTimerStopped) != 0, c.stopped) << c.speed << " " << c.dt;
    }
}

TEST(FrameTimer, QueuedRunStartsOnceTheCurrentOneStops)
{
    FrameTimer timer = Started(0, 4, 0.0f, 10.0f);
    FrameTimer::Start(timer, kTimerQueued | kTimerLoop, 8, 0.5f, -2.0f);
    EXPECT_EQ(timer.end, 3.999f) << "the current run goes on";
    EXPECT_TRUE(timer.flags & kTimerQueued);

    FrameTimer::Advance(timer, 1.0f);  // a queued run stops the current one at its end, even looping
    EXPECT_FLOAT_EQ(timer.position, 3.999f);
    EXPECT_TRUE(timer.flags & kTimerStopped);

    FrameTimer::Advance(timer, 1.0f);  // the queued run takes over, and nothing else happens
    EXPECT_FLOAT_EQ(timer.end, 7.999f);
    EXPECT_FLOAT_EQ(timer.position, 3.9995f);
    EXPECT_FLOAT_EQ(timer.speed, -2.0f);
    EXPECT_EQ(timer.flags, kTimerLoop);

    FrameTimer::Advance(timer, 0.5f);
    EXPECT_FLOAT_EQ(timer.position, 2.9995f);

    // Queued on a stopped timer, the run replaces the current one at once.
    FrameTimer stopped = Started(0, 4, 0.0f, 0.0f);
    FrameTimer::Start(stopped, kTimerQueued, 6, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(stopped.end, 5.999f);
    EXPECT_FALSE(stopped.flags & kTimerQueued);
}

TEST(CycleTimer, Advance)
{
    struct Case { uint32_t flags; float from, dt, speed; float value; bool stopped; };
    const Case cases[] = {
        {0, 0.5f, 0.25f, 1.0f, 0.75f, false},
        {0, 0.9f, 0.2f, 1.0f, 0.0f, true},              // passing 1 ends at 0, not 1
        {0, 0.1f, 0.2f, -1.0f, 0.0f, true},
        {kTimerLoop, 0.9f, 0.2f, 1.0f, 0.1f, false},
        {kTimerLoop, 0.1f, 0.2f, -1.0f, 0.9f, false},
        {kTimerLoop, 0.25f, 1e9f, 1.0f, -1.0f, false},  // huge steps wrap into [0, 1) at once
        {kTimerLoop, 0.25f, 1e9f, -1.0f, -1.0f, false},
        {kTimerLoop, 0.25f, kNaN, 1.0f, 0.25f, false},
        {kTimerStopped, 0.25f, 0.5f, 1.0f, 0.25f, true},
    };
    for (const Case& c : cases) {
        CycleTimer timer{c.from, c.flags};
        CycleTimer::Advance(timer, c.dt, c.speed);
        if (c.value >= 0.0f) {
            EXPECT_NEAR(timer.value, c.value, 1e-5f) << c.from << " " << c.dt << " " << c.speed;
        } else {
            EXPECT_GE(timer.value, 0.0f);
            EXPECT_LT(timer.value, 1.0f);
        }
        EXPECT_EQ((timer.flags & kTimerStopped) != 0, c.stopped) << c.from << " " << c.dt;
    }
}
