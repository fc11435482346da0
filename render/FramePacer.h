// FramePacer: holds presented frames to the display's rhythm when presenting does not wait for
// the display itself, so a game with nothing to do sleeps instead of spinning a core.
#pragma once

namespace KEngine::Render {

class FramePacer {
public:
    static constexpr double kDefaultRefreshHz = 60.0;

    // refreshHz 0 or less: the display's rate is unknown.
    explicit FramePacer(double refreshHz);

    double IntervalMs() const { return intervalMs; }
    // The milliseconds to wait before the frame due at nowMs goes out; moves the schedule on. A
    // frame that comes late goes at once and the rhythm starts again from it: no burst follows.
    double WaitBefore(double nowMs);

private:
    double intervalMs;
    double nextMs = 0.0;
    bool started = false;
};

}  // namespace KEngine::Render
