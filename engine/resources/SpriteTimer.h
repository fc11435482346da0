// The two timers that animate images drawn straight through the 2D renderer: a frame position that
// runs through an animation, and a value that cycles from 0 to 1.
#pragma once

#include <cstdint>

namespace KEngine {

enum : uint32_t {
    kTimerLoop = 1u << 0,
    kTimerStopped = 1u << 1,
    kTimerQueued = 1u << 2,  // FrameTimer only: a queued run waits for the current one to stop
};

struct FrameRun {
    float end = 0.0f;       // frame count - 0.001
    float position = 0.0f;  // its integer part is the frame
    float speed = 0.0f;     // frames per second; negative runs backwards
    uint32_t flags = kTimerStopped;
    uint32_t started = 0;
};

struct FrameTimer {
    float end = 0.0f;
    float position = 0.0f;
    float speed = 0.0f;
    uint32_t flags = kTimerStopped;
    uint32_t started = 0;
    FrameRun queued;

    // flags: kTimerLoop, and kTimerQueued to start only once the current run has stopped.
    static void Start(FrameTimer& timer, uint32_t flags, int frameCount, float startFraction, float speed);
    static void Advance(FrameTimer& timer, float dt);

    int Frame() const { return static_cast<int>(position); }
};

struct CycleTimer {
    float value = 0.0f;  // 0 to 1
    uint32_t flags = 0;

    static void Advance(CycleTimer& timer, float dt, float speed);
};

}  // namespace KEngine
