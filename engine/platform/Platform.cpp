/*
 * Hands out the window system and clock in use; a null passed to SetPlatform brings that service's
 * SDL default back.
 */
#include "engine/platform/Platform.h"

namespace KEngine {

namespace {
WindowSystem* g_windows = nullptr;
Clock* g_clock = nullptr;
}

WindowSystem& GetWindowSystem() { return g_windows ? *g_windows : SdlWindowSystem(); }
Clock& GetClock() { return g_clock ? *g_clock : SdlClock(); }

void SetPlatform(WindowSystem* windows, Clock* clock)
{
    g_windows = windows;
    g_clock = clock;
}

}  // namespace KEngine
