// The device presenting into a real window of the platform layer (SDL's dummy driver in tests).
#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/KAllocator.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Platform.h"
#include "render/SoftwareDevice.h"
#include "tests/support/TempDir.h"

namespace {

using namespace KEngine;
using namespace KEngine::Render;

// Fills the corner of the frame, so pixel 0 tells whether the overlay was drawn.
class RedSquare : public KCallback {
public:
    void Invoke(void* argument) override
    {
        static_cast<KRenderer2D*>(argument)->FillRect(0, 0, 10, 10, KColour{1, 0, 0, 1});
    }
};

TEST(SoftwareDeviceWindow, PresentsIntoTheWindowWindowedAndFullScreen)
{
    WindowSystem& windows = SdlWindowSystem();
    WindowHandle window = windows.CreateWindow("KarvexRenderTest", "Render test", kFrameWidth, kFrameHeight);
    ASSERT_NE(window, nullptr);
    KTest::TempDir temp;
    KStartupInfo startup;
    // The engine's own allocator serves here in place of a pool local to the test.
    startup.objectPool = &KAllocator::Engine();
    startup.mainWindow = window;
    {
        // The inner block ends the device before the window it presents into is destroyed.
        SoftwareDevice device;
        ASSERT_TRUE(device.Init(&startup, temp.File("Render.log").c_str()));
        EXPECT_NE(std::string(device.GetInfoString(kRenderInfoDevice).CStr()).find("SDL renderer"), std::string::npos);
        EXPECT_TRUE(device.SetVideoMode(kFrameWidth, kFrameHeight, 32, 0, kVideoModeDefault | kVideoModeFullscreen));
        EXPECT_TRUE(device.IsFullscreen());
        RedSquare overlay;
        // Drawn while full screen, then once more after the switch back, so presenting is
        // exercised in both states.
        device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &overlay);
        EXPECT_TRUE(device.SetVideoMode(kFrameWidth, kFrameHeight, 32, 0, kVideoModeDefault));
        EXPECT_FALSE(device.IsFullscreen());
        device.SetGamma(0.2f);
        device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &overlay);
        // Pure red has only channels of 0 and 255, which a gamma curve leaves alone, so the value
        // holds whatever gamma the device makes of 0.2.
        EXPECT_EQ(device.PresentedFrame()[0], 0xFFFF0000u);
        device.Shutdown();
    }
    windows.DestroyWindow(window);
    // Init set the process-wide pool from the start-up info; clearing it keeps later tests from
    // inheriting it.
    SetObjectPool(nullptr);
}

}  // namespace
