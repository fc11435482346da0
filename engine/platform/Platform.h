// The system services under the engine's window and main loop: the window system with its
// message queue, and the millisecond clock. The SDL backend lives in sdl/; tests install fakes.
#pragma once

#include <cstdint>

namespace KEngine {

using WindowHandle = void*;

// The window messages that the window procedure handles.
enum class WindowMessageId : uint32_t {
    None,
    Activate,       // wParam: state (low 16 bits: 0 inactive, 1 active, 2 click-active), minimised (bit 16)
    Close,
    SettingChange,  // wParam: the setting that changed
    CancelMode,
    NonClientMouseMove,
    MouseMove,      // lParam: x in the low 16 bits, y in the next 16, each signed
    KeyDown,        // wParam: virtual-key code
    KeyUp,
    SysKeyDown,
    SysKeyUp,
    Char,           // wParam: one UTF-16 unit
    LeftButtonDown,
    LeftButtonUp,
    RightButtonDown,
    RightButtonUp,
    MiddleButtonDown,
    MiddleButtonUp,
    MouseWheel,     // wParam: the wheel delta (signed, 120 a notch) in bits 16-31
};

constexpr uint32_t kActivateInactive = 0;
constexpr uint32_t kActivateActive = 1;
constexpr uint32_t kActivateMinimisedBit = 1u << 16;
constexpr uint32_t kSettingStickyKeys = 0x3B;
constexpr int kWheelDelta = 120;

struct WindowMessage {
    WindowHandle window = nullptr;
    WindowMessageId message = WindowMessageId::None;
    uint64_t wParam = 0;
    int64_t lParam = 0;
};

enum class MessageFetch { Message, Quit, Error };

enum class ShowCommand { Show, Restore, MinimiseNoActivate };

class WindowSystem {
public:
    virtual ~WindowSystem() = default;

    // Messages: Peek tells whether one is waiting; Fetch removes it. Translate queues the character
    // messages that a key message produces.
    virtual bool PeekMessage() = 0;
    virtual MessageFetch FetchMessage(WindowMessage& message) = 0;
    virtual void TranslateMessage(const WindowMessage& message) = 0;

    // Windows: a top-level window of the given outer size; null on failure.
    virtual WindowHandle CreateWindow(const char* className, const char* caption, int width, int height) = 0;
    virtual void DestroyWindow(WindowHandle window) = 0;
    virtual void MoveWindow(WindowHandle window, int x, int y) = 0;
    virtual void ShowWindow(WindowHandle window, ShowCommand command) = 0;
    virtual bool IsMinimised(WindowHandle window) = 0;
    virtual void LeaveTopmost(WindowHandle window) = 0;
    virtual void SetWindowTitle(WindowHandle window, const char* title) = 0;
    virtual void GetScreenSize(int& width, int& height) = 0;

    // The system cursor and the screen saver.
    virtual void ShowSystemCursor(bool show) = 0;
    virtual bool IsSystemCursorShowing() = 0;
    // Whether the system pointer lies inside the window's client area, its edges included.
    virtual bool IsPointerInClientArea(WindowHandle window) = 0;
    virtual void SetScreenSaverEnabled(bool enabled) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    // A 32-bit millisecond counter that wraps.
    virtual uint32_t Milliseconds() = 0;
    virtual void Sleep(uint32_t milliseconds) = 0;
};

// The services in use: the SDL ones unless a test installed others.
WindowSystem& GetWindowSystem();
Clock& GetClock();
void SetPlatform(WindowSystem* windows, Clock* clock);

WindowSystem& SdlWindowSystem();
Clock& SdlClock();

}  // namespace KEngine
