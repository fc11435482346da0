/*
 * Turns window messages into input calls and activation changes, and creates the window they
 * concern. The quit and active flags, the window, the render device and the sticky-keys setting
 * sit together in g_window, which the accessors and WndProc share. CreateGameWindow places and
 * shows the window before storing it there. WndProc passes keys, buttons, wheel, characters and
 * pointer positions to KInput and tells the application, if there is one, when activation comes or
 * goes. Its fullscreen steps apply only after SetRenderDevice has supplied a device.
 */
#include "engine/platform/Window.h"

#include "engine/platform/KApplication.h"
#include "engine/platform/KInput.h"
#include "engine/platform/KRenderDevice.h"

namespace KEngine {

// [SECTION] Engine-wide state

namespace {

struct WindowState {
    bool quit = false;
    bool active = false;
    WindowHandle mainWindow = nullptr;
    KRenderDevice* device = nullptr;
    // The sticky-keys setting as the system holds it, and the user's own, saved once.
    StickyKeys system{8, kStickyKeysHotKeyFlag};
    StickyKeys saved;
    // Guards saved: until this is true, saved holds only defaults and must not be copied back into
    // system.
    bool stickyKeysSaved = false;
};

WindowState g_window;

// No device counts as windowed, so messages that arrive before SetRenderDevice leave the window's
// placement alone.
bool DeviceIsFullscreen() { return g_window.device && g_window.device->IsFullscreen(); }

// KInput ignores codes from 341 up.
void PressCode(int code) { KInput::Get().KeyDown(code); }
void ReleaseCode(int code) { KInput::Get().KeyUp(code); }

}  // namespace

void SetQuitFlag() { g_window.quit = true; }
bool IsQuitFlagSet() { return g_window.quit; }
bool IsWindowActive() { return g_window.active; }
WindowHandle GetMainWindow() { return g_window.mainWindow; }
KRenderDevice* GetRenderDevice() { return g_window.device; }
void SetRenderDevice(KRenderDevice* device) { g_window.device = device; }
// Only forgets the window and device pointers; neither object is destroyed.
void ResetWindowState() { g_window = WindowState{}; }

// [SECTION] Sticky keys

void DisableStickyKeysHotkey()
{
    // Only the first call may save. On later calls system may already have the hot key off, and
    // saving that would lose the user's setting.
    if (!g_window.stickyKeysSaved) g_window.saved = g_window.system;
    StickyKeys off = g_window.saved;
    // Clears one bit and keeps the user's other flags: the initial flags 4 become 0, while 5 would
    // become 1.
    off.flags &= ~kStickyKeysHotKeyFlag;
    g_window.system = off;
    g_window.stickyKeysSaved = true;
}

StickyKeys CurrentStickyKeys() { return g_window.system; }

// [SECTION] Window procedure

int64_t WndProc(WindowHandle window, WindowMessageId message, uint64_t wParam, int64_t lParam)
{
    WindowSystem& system = GetWindowSystem();
    switch (message) {
    case WindowMessageId::Activate: {
        uint32_t state = wParam & 0xFFFF;
        bool minimised = (wParam & kActivateMinimisedBit) != 0;
        if (state != kActivateInactive && !minimised) {
            g_window.active = true;
            system.SetScreenSaverEnabled(false);
            DisableStickyKeysHotkey();
            if (KApplication* app = KApplication::Get()) app->OnActivate();
        } else if (state != kActivateInactive) {
            // Active but minimised: a fullscreen window is asked to come back, yet the engine
            // stays inactive until an Activate message arrives without the minimised bit.
            if (DeviceIsFullscreen()) system.ShowWindow(window, ShowCommand::Restore);
            g_window.active = false;
        } else {
            g_window.active = false;
            // A key released while another window has the focus sends no release here, so held
            // keys would otherwise stay down.
            KInput::Get().ClearStates();
            if (KApplication* app = KApplication::Get()) app->OnDeactivate();
            system.SetScreenSaverEnabled(true);
            // stickyKeysSaved stays true, so the next activation starts again from the same saved
            // setting.
            if (g_window.stickyKeysSaved) g_window.system = g_window.saved;
            if (DeviceIsFullscreen()) {
                system.LeaveTopmost(window);
                system.ShowWindow(window, ShowCommand::MinimiseNoActivate);
            }
        }
        return 0;
    }
    case WindowMessageId::Close:
        SetQuitFlag();
        return 0;
    case WindowMessageId::SettingChange:
        // The setting was changed while running, so the hot key is switched off again.
        if (wParam == kSettingStickyKeys) DisableStickyKeysHotkey();
        return 0;
    case WindowMessageId::CancelMode:
        if (DeviceIsFullscreen()) system.ShowWindow(window, ShowCommand::MinimiseNoActivate);
        return 0;
    case WindowMessageId::NonClientMouseMove:
        if (!system.IsSystemCursorShowing()) system.ShowSystemCursor(true);
        return 0;
    case WindowMessageId::MouseMove:
        if (system.IsSystemCursorShowing()) system.ShowSystemCursor(false);
        // The 16-bit casts restore the sign: 0xFFFB in the low half is x = -5, not 65531.
        KInput::Get().SetMousePosition(static_cast<int16_t>(lParam & 0xFFFF), static_cast<int16_t>((lParam >> 16) & 0xFFFF));
        return 0;
    case WindowMessageId::KeyDown:
    case WindowMessageId::SysKeyDown:
        PressCode(static_cast<int>(wParam & 0xFFFF));
        return 0;
    case WindowMessageId::KeyUp:
    case WindowMessageId::SysKeyUp:
        ReleaseCode(static_cast<int>(wParam & 0xFFFF));
        return 0;
    case WindowMessageId::Char:
        KInput::Get().PushChar(static_cast<char16_t>(wParam & 0xFFFF));
        return 0;
    case WindowMessageId::LeftButtonDown: PressCode(kMouseLeft); return 0;
    case WindowMessageId::LeftButtonUp: ReleaseCode(kMouseLeft); return 0;
    case WindowMessageId::RightButtonDown: PressCode(kMouseRight); return 0;
    case WindowMessageId::RightButtonUp: ReleaseCode(kMouseRight); return 0;
    case WindowMessageId::MiddleButtonDown: PressCode(kMouseMiddle); return 0;
    case WindowMessageId::MiddleButtonUp: ReleaseCode(kMouseMiddle); return 0;
    case WindowMessageId::MouseWheel: {
        // The signed cast makes 0xFF88 equal -120, which gives -1 notch; a delta of 120 gives +1.
        float notches = static_cast<int16_t>((wParam >> 16) & 0xFFFF) / float(kWheelDelta);
        if (notches == 0.0f) return 0;
        int code = notches > 0.0f ? kWheelUp : kWheelDown;
        // A wheel has no held state, so one message is a press and release together, whatever the
        // number of notches.
        PressCode(code);
        ReleaseCode(code);
        return 0;
    }
    case WindowMessageId::None:
        break;
    }
    return 0;
}

// [SECTION] Creation and placement

void CenteredPosition(int screenWidth, int screenHeight, int width, int height, int& x, int& y)
{
    // Truly centred on every screen shape: the window is not pushed left on wide screens.
    x = (screenWidth - width) / 2;
    y = (screenHeight - height) / 2;
    // A window larger than the screen keeps its top left corner visible: 640 - 800 halves to -80
    // and becomes 0, while a 1920 x 1080 screen puts 800 x 600 at 560, 240.
    if (x < 0) x = 0;
    if (y < 0) y = 0;
}

void CenterWindow(WindowHandle window, int width, int height)
{
    WindowSystem& system = GetWindowSystem();
    int screenWidth = 0, screenHeight = 0, x = 0, y = 0;
    system.GetScreenSize(screenWidth, screenHeight);
    CenteredPosition(screenWidth, screenHeight, width, height, x, y);
    system.MoveWindow(window, x, y);
    system.ShowWindow(window, ShowCommand::Show);
}

WindowHandle CreateGameWindow(void*, void*)
{
    // The window system's windows have no frame of their own to add to the client size.
    WindowHandle window = GetWindowSystem().CreateWindow(kWindowClassName, kDefaultWindowCaption, kClientWidth, kClientHeight);
    // On failure the stored main window stays as it was.
    if (!window) return nullptr;
    CenterWindow(window, kClientWidth, kClientHeight);
    g_window.mainWindow = window;
    return window;
}

}  // namespace KEngine
