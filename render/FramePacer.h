// FramePacer: holds presented frames to the display's rhythm when presenting does not wait for
// the display itself, so a game with nothing to do sleeps instead of spinning a core.
#pragma once

namespace KEngine::Render {

class FramePacer {
public:
    static constexpr double kDefaultRefreshHz = 60.0;
    // Vsync that a renderer reports is not always real (an X server without a display, some
    // drivers): a frame that goes to such a present is still held to this share of the frame
    // time, a floor that a working vsync never reaches.
    static constexpr double kVsyncFloorShare = 0.75;

    // refreshHz 0 or less: the display's rate is unknown.
    explicit FramePacer(double refreshHz);

    double IntervalMs() const { return intervalMs; }
    // The milliseconds to wait before the frame due at nowMs goes out; moves the schedule on.
    // presentWaits: the frame goes to a present that waits for the display, so only the floor
    // applies. A frame that comes late goes at once and the rhythm starts again from it: no burst
    // follows.
    double WaitBefore(double nowMs, bool presentWaits);

private:
    double intervalMs;
    double lastMs = 0.0;  // when the previous frame was due
    bool started = false;
};

}  // namespace KEngine::Render
