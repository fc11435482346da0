#include "render/FramePacer.h"

namespace KEngine::Render {

FramePacer::FramePacer(double refreshHz) : intervalMs(1000.0 / (refreshHz > 0.0 ? refreshHz : kDefaultRefreshHz)) {}

double FramePacer::WaitBefore(double nowMs)
{
    if (!started || nowMs >= nextMs) {
        started = true;
        nextMs = nowMs + intervalMs;
        return 0.0;
    }
    double wait = nextMs - nowMs;
    nextMs += intervalMs;
    return wait;
}

}  // namespace KEngine::Render
