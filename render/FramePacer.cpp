/*
 * Works out how long each frame has to wait, from the time the previous one was due.
 */
#include "render/FramePacer.h"

namespace KEngine::Render {

FramePacer::FramePacer(double refreshHz) : intervalMs(1000.0 / (refreshHz > 0.0 ? refreshHz : kDefaultRefreshHz)) {}

double FramePacer::WaitBefore(double nowMs, bool presentWaits)
{
    const double dueMs = lastMs + (presentWaits ? kVsyncFloorShare * intervalMs : intervalMs);
    if (!started || nowMs >= dueMs) {
        started = true;
        lastMs = nowMs;
        return 0.0;
    }
    // At 100 Hz without vsync, a frame at 4 after one at 0 waits 6, and the next is due at 20.
    lastMs = dueMs;
    return dueMs - nowMs;
}

}  // namespace KEngine::Render
