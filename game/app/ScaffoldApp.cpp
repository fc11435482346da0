// Until the game's own application object exists, the executable runs this one: it opens the
// window, sets the video mode and presents empty frames until the window is closed.
#include "engine/foundation/DataFolder.h"
#include "engine/foundation/Log.h"
#include "engine/platform/KApplication.h"
#include "engine/platform/KRenderDevice.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Platform.h"
#include "engine/platform/Window.h"

namespace {

using namespace KEngine;

// Passed unchanged to SetVideoMode as its last argument.
constexpr uint32_t kWindowedVideoFlags = 4;

class ScaffoldApp final : public KApplication {
public:
    // Each step builds on the one before: the device is initialised with the startup record, which
    // by then holds the main window. A failing step returns at once and leaves whatever exists so
    // far for Shutdown to take down.
    bool Init(KStartupInfo* startup) override
    {
        Log("Creating window... ");
        window = CreateGameWindow(startup->instance, nullptr);
        if (!window) return LogStatus(1, "FAIL.\n");
        startup->mainWindow = window;
        LogStatus(0, "SUCCESS\n");

        KRenderDevice* device = GetRenderDevice();
        Log("Initialising render device... ");
        KString renderLog = GetDataFolder() + "Render.log";
        if (!device->Init(startup, renderLog.CStr())) return LogStatus(1, "FAIL.\n");
        deviceStarted = true;
        LogStatus(0, "SUCCESS\n");

        Log("Setting video mode... ");
        if (!device->SetVideoMode(kClientWidth, kClientHeight, 32, 0, kWindowedVideoFlags)) return LogStatus(1, "FAIL.\n");
        device->CreateViewport(startup, viewport);
        return LogStatus(0, "SUCCESS\n");
    }

    void Tick(float frameTime) override
    {
        KRenderDevice* device = GetRenderDevice();
        device->Update(frameTime);
        device->RenderFrame(nullptr, nullptr, nullptr, viewport, nullptr);
    }

    // Undoes Init in reverse: the viewport is let go while the device still runs, and the device
    // stops before its window is destroyed. The two checks let it run after an Init that ended at
    // an earlier step.
    void Shutdown() override
    {
        viewport.Reset();
        if (deviceStarted) GetRenderDevice()->Shutdown();
        if (window) GetWindowSystem().DestroyWindow(window);
        window = nullptr;
        Log("Shutdown complete.\n");
    }

    KString GetLogFileName() override { return GetDataFolder() + "Game.log"; }

private:
    WindowHandle window = nullptr;
    // Set as soon as the device's Init succeeds, before the video mode: a device that started but
    // refused the mode must still be shut down.
    bool deviceStarted = false;
    KUnknownPtr<KRenderViewport> viewport;
};

ScaffoldApp g_app;

}  // namespace
