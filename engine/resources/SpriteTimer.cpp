/*
 * Advances frame positions and cycling values by elapsed time, wrapping them when looping and
 * stopping them at a limit otherwise. A FrameTimer can hold one further run: Start stores it while
 * the current run is going, the current run then stops at its next limit even if it loops, and the
 * following Advance loads the stored one.
 */
#include "engine/resources/SpriteTimer.h"

#include <algorithm>
#include <cmath>

namespace KEngine {

namespace {

// Masks out kTimerQueued, so a run that has just been loaded does not claim another is waiting.
constexpr uint32_t kRunFlags = kTimerLoop | kTimerStopped;

// Brings x into (0, period] by whole periods: the plain subtraction for one step, a remainder for
// more, so a huge dt cannot spin.
float WrapDown(float x, float period)
{
    // With period 9.999, 12 gives 2.001 and 25 gives fmod's 5.002; an exact multiple gives the
    // period, not 0.
    if (x - period <= period) return x - period;
    const float r = std::fmod(x, period);
    return r > 0.0f ? r : period;
}

// Brings a negative x into [0, period) by whole periods.
float WrapUp(float x, float period)
{
    if (x + period >= 0.0f) return x + period;
    const float r = std::fmod(x, period);
    return r < 0.0f ? r + period : 0.0f;
}

}  // namespace

void FrameTimer::Start(FrameTimer& timer, uint32_t flags, int frameCount, float startFraction, float speed)
{
    const float fraction = std::clamp(startFraction, 0.0f, 1.0f);
    // Ending just short of the count keeps the truncated position on a real frame: 10 frames end
    // at 9.999, frame 9.
    const float end = static_cast<float>(frameCount) - 0.001f;
    uint32_t runFlags = flags & kRunFlags;
    if (speed == 0.0f || end < 0.0f) runFlags |= kTimerStopped;
    const FrameRun run{end, end * fraction, speed, runFlags, 1};

    if ((flags & kTimerQueued) && !(timer.flags & kTimerStopped)) {
        // Queueing again replaces the run already waiting.
        timer.queued = run;
        timer.flags |= kTimerQueued;
        return;
    }
    timer.end = run.end;
    timer.position = run.position;
    timer.speed = run.speed;
    // Overwriting the flags also discards a waiting run.
    timer.flags = run.flags;
    timer.started = 1;
}

void FrameTimer::Advance(FrameTimer& timer, float dt)
{
    if (timer.flags & kTimerStopped) {
        if (timer.flags & kTimerQueued) {
            // This call's dt is not applied, so the new run first shows its starting position.
            const FrameRun& run = timer.queued;
            timer.end = run.end;
            timer.position = run.position;
            timer.speed = run.speed;
            timer.flags = run.flags;
            timer.started = run.started;
        }
        return;
    }
    const float step = timer.speed * dt;
    if (!std::isfinite(step)) return;
    timer.position += step;

    const bool queued = timer.flags & kTimerQueued;
    const bool loop = timer.flags & kTimerLoop;
    if (timer.position > timer.end) {
        if (queued || !loop) {
            timer.position = timer.end;
            timer.flags |= kTimerStopped;
        } else {
            timer.position = WrapDown(timer.position, timer.end);
        }
    }
    if (timer.position < 0.0f) {
        if (queued || !loop) {
            timer.position = 0.0f;
            timer.flags |= kTimerStopped;
        } else {
            timer.position = WrapUp(timer.position, timer.end);
        }
    }
}

void CycleTimer::Advance(CycleTimer& timer, float dt, float speed)
{
    if (timer.flags & kTimerStopped) return;
    const float step = dt * speed;
    if (!std::isfinite(step)) return;
    timer.value += step;
    const bool loop = timer.flags & kTimerLoop;
    if (timer.value < 0.0f) {
        if (loop) {
            timer.value = WrapUp(timer.value, 1.0f);
        } else {
            timer.value = 0.0f;
            timer.flags |= kTimerStopped;
        }
    }
    // Tested second because WrapUp can round a tiny negative value up to exactly 1, which this
    // brings back to 0.
    if (timer.value >= 1.0f) {
        if (loop) {
            // [0, 1): one period below WrapDown's (0, 1]
            timer.value = timer.value - 1.0f < 1.0f ? timer.value - 1.0f : std::fmod(timer.value, 1.0f);
        } else {
            // A single pass ends at 0, not at 1.
            timer.value = 0.0f;
            timer.flags |= kTimerStopped;
        }
    }
}

}  // namespace KEngine
