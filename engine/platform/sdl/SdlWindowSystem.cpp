// SDL backend of the window system and the clock: SDL events become the engine's window
// messages, SDL keycodes become virtual-key codes through our own table.
#include <SDL.h>

#include <deque>

#include "engine/platform/Platform.h"

namespace KEngine {

// [SECTION] Key table

namespace {

// Maps an SDL keycode to a virtual-key code, or 0 for a key outside the table, which Translate
// then drops. The ranges at the top rely on both numberings being consecutive: F5 is 112 + 4 =
// 116.
int VirtualKey(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z) return 'A' + (key - SDLK_a);
    if (key >= SDLK_0 && key <= SDLK_9) return '0' + (key - SDLK_0);
    if (key >= SDLK_F1 && key <= SDLK_F12) return 112 + (key - SDLK_F1);
    // SDL numbers keypad 0 after keypad 9, so it cannot join this range and has its own case
    // below.
    if (key >= SDLK_KP_1 && key <= SDLK_KP_9) return 97 + (key - SDLK_KP_1);
    switch (key) {
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_RETURN: case SDLK_KP_ENTER: return 13;
    // Left and right modifiers share one code, so the engine cannot tell them apart.
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 16;
    case SDLK_LCTRL: case SDLK_RCTRL: return 17;
    case SDLK_LALT: case SDLK_RALT: return 18;
    case SDLK_PAUSE: return 19;
    case SDLK_CAPSLOCK: return 20;
    case SDLK_ESCAPE: return 27;
    case SDLK_SPACE: return 32;
    case SDLK_PAGEUP: return 33;
    case SDLK_PAGEDOWN: return 34;
    case SDLK_END: return 35;
    case SDLK_HOME: return 36;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    case SDLK_PRINTSCREEN: return 44;
    case SDLK_INSERT: return 45;
    case SDLK_DELETE: return 46;
    case SDLK_LGUI: return 91;
    case SDLK_RGUI: return 92;
    case SDLK_APPLICATION: return 93;
    case SDLK_KP_0: return 96;
    case SDLK_KP_MULTIPLY: return 106;
    case SDLK_KP_PLUS: return 107;
    case SDLK_KP_MINUS: return 109;
    case SDLK_KP_PERIOD: return 110;
    case SDLK_KP_DIVIDE: return 111;
    case SDLK_NUMLOCKCLEAR: return 144;
    case SDLK_SCROLLLOCK: return 145;
    case SDLK_SEMICOLON: return 186;
    case SDLK_EQUALS: return 187;
    case SDLK_COMMA: return 188;
    case SDLK_MINUS: return 189;
    case SDLK_PERIOD: return 190;
    case SDLK_SLASH: return 191;
    case SDLK_BACKQUOTE: return 192;
    case SDLK_LEFTBRACKET: return 219;
    case SDLK_BACKSLASH: return 220;
    case SDLK_RIGHTBRACKET: return 221;
    case SDLK_QUOTE: return 222;
    default: return 0;
    }
}

// Keys whose press also types a control character.
bool TypesControlCharacter(uint64_t key) { return key == 8 || key == 9 || key == 13 || key == 27; }

// [SECTION] Events to messages

class SdlWindows final : public WindowSystem {
public:
    // Translates SDL events until one yields a message. Events the engine has no use for yield
    // none and are skipped; one event may yield several, and later SDL events wait until those are
    // fetched.
    bool PeekMessage() override
    {
        // Without the event subsystem SDL cannot be polled, but messages queued earlier can still
        // be fetched.
        if (!EnsureEvents()) return !pending.empty();
        SDL_Event event;
        while (pending.empty() && SDL_PollEvent(&event)) Translate(event);
        return !pending.empty();
    }

    MessageFetch FetchMessage(WindowMessage& message) override
    {
        // Does not wait: with nothing to fetch it returns Error, so callers should see PeekMessage
        // succeed first.
        if (pending.empty() && !PeekMessage()) return MessageFetch::Error;
        Pending next = pending.front();
        pending.pop_front();
        message = next.message;
        // On Quit the message has been filled in too, with the id None.
        return next.quit ? MessageFetch::Quit : MessageFetch::Message;
    }

    void TranslateMessage(const WindowMessage& message) override
    {
        bool keyDown = message.message == WindowMessageId::KeyDown || message.message == WindowMessageId::SysKeyDown;
        // SDL's text events carry printable text only, so these four keys get their character
        // here; their key codes equal the control characters. It goes to the front of the queue,
        // to follow its key press before anything already waiting.
        if (keyDown && TypesControlCharacter(message.wParam))
            pending.push_front({{message.window, WindowMessageId::Char, message.wParam, 0}, false});
    }

    WindowHandle CreateWindow(const char* className, const char* caption, int width, int height) override
    {
        if (!SDL_WasInit(SDL_INIT_VIDEO)) {
            // Has to be set before video starts, since SDL reads the class name then. The 0 keeps
            // a value that the environment already has.
            SDL_setenv("SDL_VIDEO_X11_WMCLASS", className, 0);
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
        }
        // Created hidden, so it can be moved into place before ShowWindow makes it visible.
        SDL_Window* window = SDL_CreateWindow(caption, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                                              SDL_WINDOW_HIDDEN);
        // Translate finds the window for its messages by this id, so the window created last
        // receives them.
        if (window) mainWindowId = SDL_GetWindowID(window);
        return window;
    }

    void DestroyWindow(WindowHandle window) override
    {
        if (window) SDL_DestroyWindow(static_cast<SDL_Window*>(window));
    }

    void MoveWindow(WindowHandle window, int x, int y) override
    {
        SDL_SetWindowPosition(static_cast<SDL_Window*>(window), x, y);
    }

    void ShowWindow(WindowHandle window, ShowCommand command) override
    {
        auto* w = static_cast<SDL_Window*>(window);
        switch (command) {
        case ShowCommand::Show: SDL_ShowWindow(w); break;
        case ShowCommand::Restore: SDL_RestoreWindow(w); break;
        case ShowCommand::MinimiseNoActivate: SDL_MinimizeWindow(w); break;
        }
    }

    bool IsMinimised(WindowHandle window) override
    {
        return (SDL_GetWindowFlags(static_cast<SDL_Window*>(window)) & SDL_WINDOW_MINIMIZED) != 0;
    }

    void LeaveTopmost(WindowHandle window) override
    {
        SDL_SetWindowAlwaysOnTop(static_cast<SDL_Window*>(window), SDL_FALSE);
    }

    void SetWindowTitle(WindowHandle window, const char* title) override
    {
        SDL_SetWindowTitle(static_cast<SDL_Window*>(window), title);
    }

    void GetScreenSize(int& width, int& height) override
    {
        SDL_DisplayMode mode;
        // Reads the first display. On failure both sizes are 0, which CenteredPosition turns into
        // the position 0, 0.
        if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
            width = mode.w;
            height = mode.h;
        } else {
            width = height = 0;
        }
    }

    void ShowSystemCursor(bool show) override { SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE); }
    // SDL_QUERY reads the state without changing it.
    bool IsSystemCursorShowing() override { return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE; }

    bool IsPointerInClientArea(WindowHandle window) override
    {
        if (!window) return false;
        auto* w = static_cast<SDL_Window*>(window);
        int pointerX = 0, pointerY = 0, left = 0, top = 0, width = 0, height = 0;
        // Pointer and window position are both in desktop coordinates, so they compare directly.
        // This works even when the pointer is outside the window.
        SDL_GetGlobalMouseState(&pointerX, &pointerY);
        // SDL places and sizes a window by its client area: no border to take off.
        SDL_GetWindowPosition(w, &left, &top);
        SDL_GetWindowSize(w, &width, &height);
        // Edges count as inside: a window 800 wide at 560 accepts x from 560 to 1360.
        return pointerX >= left && pointerX <= left + width && pointerY >= top && pointerY <= top + height;
    }

    void SetScreenSaverEnabled(bool enabled) override
    {
        if (enabled) SDL_EnableScreenSaver();
        else SDL_DisableScreenSaver();
    }

private:
    // A queue entry. Quit has no message id of its own, so a flag carries it.
    struct Pending {
        WindowMessage message;
        bool quit;
    };

    bool EnsureEvents()
    {
        return SDL_WasInit(SDL_INIT_EVENTS) || SDL_InitSubSystem(SDL_INIT_EVENTS) == 0;
    }

    void Push(SDL_Window* window, WindowMessageId id, uint64_t wParam = 0, int64_t lParam = 0)
    {
        pending.push_back({{window, id, wParam, lParam}, false});
    }

    // Packs a position as MouseMove expects it. Going through uint16_t stops a negative x from
    // spreading its sign bits over y: -5, 10 gives 0xAFFFB, and WndProc reads back -5 and 10.
    static int64_t PackPosition(int x, int y)
    {
        return int64_t(uint16_t(int16_t(x))) | (int64_t(uint16_t(int16_t(y))) << 16);
    }

    // Appends the messages for one SDL event to the queue, or none if the engine does not handle
    // it.
    void Translate(const SDL_Event& event)
    {
        // Looking the window up by id gives null once it is destroyed, so no message carries a
        // stale pointer.
        SDL_Window* window = SDL_GetWindowFromID(mainWindowId);
        switch (event.type) {
        case SDL_QUIT:
            // Joins the end of the queue, so messages from earlier events are delivered before the
            // quit.
            pending.push_back({{window, WindowMessageId::None, 0, 0}, true});
            break;
        case SDL_WINDOWEVENT: {
            bool minimised = window && (SDL_GetWindowFlags(window) & SDL_WINDOW_MINIMIZED);
            uint64_t minimisedBit = minimised ? kActivateMinimisedBit : 0;
            switch (event.window.event) {
            case SDL_WINDOWEVENT_FOCUS_GAINED: Push(window, WindowMessageId::Activate, kActivateActive | minimisedBit); break;
            case SDL_WINDOWEVENT_FOCUS_LOST: Push(window, WindowMessageId::Activate, kActivateInactive); break;
            // The state is inactive, so WndProc takes its deactivation branch whatever the
            // minimised bit says.
            case SDL_WINDOWEVENT_MINIMIZED: Push(window, WindowMessageId::Activate, kActivateInactive | kActivateMinimisedBit); break;
            case SDL_WINDOWEVENT_RESTORED:
                // Minimising deactivated the engine, so a restore activates it again, but only if
                // the window really has the keyboard focus.
                if (window && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS)) Push(window, WindowMessageId::Activate, kActivateActive);
                break;
            case SDL_WINDOWEVENT_CLOSE: Push(window, WindowMessageId::Close); break;
            // The pointer left the window: WndProc answers this message by showing the system
            // cursor again.
            case SDL_WINDOWEVENT_LEAVE: Push(window, WindowMessageId::NonClientMouseMove); break;
            default: break;
            }
            break;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
            int key = VirtualKey(event.key.keysym.sym);
            if (!key) break;
            bool down = event.type == SDL_KEYDOWN;
            // Alt itself is tested by its code 18, because the modifier state may no longer
            // include it when it is released.
            bool system = (event.key.keysym.mod & KMOD_ALT) != 0 || key == 18;
            WindowMessageId id = down ? (system ? WindowMessageId::SysKeyDown : WindowMessageId::KeyDown)
                                      : (system ? WindowMessageId::SysKeyUp : WindowMessageId::KeyUp);
            // Key repeats are not filtered out: a held key sends further key-down messages.
            Push(window, id, uint64_t(key));
            break;
        }
        case SDL_TEXTINPUT:
            PushText(window, event.text.text);
            break;
        case SDL_MOUSEMOTION:
            Push(window, WindowMessageId::MouseMove, 0, PackPosition(event.motion.x, event.motion.y));
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            bool down = event.type == SDL_MOUSEBUTTONDOWN;
            WindowMessageId id;
            switch (event.button.button) {
            case SDL_BUTTON_LEFT: id = down ? WindowMessageId::LeftButtonDown : WindowMessageId::LeftButtonUp; break;
            case SDL_BUTTON_RIGHT: id = down ? WindowMessageId::RightButtonDown : WindowMessageId::RightButtonUp; break;
            case SDL_BUTTON_MIDDLE: id = down ? WindowMessageId::MiddleButtonDown : WindowMessageId::MiddleButtonUp; break;
            // Leaves the function, not just the switch: other buttons have no message and id would
            // be unset.
            default: return;
            }
            // The move goes first, so that KInput has the position of the click before the button
            // changes.
            Push(window, WindowMessageId::MouseMove, 0, PackPosition(event.button.x, event.button.y));
            Push(window, id, 0, PackPosition(event.button.x, event.button.y));
            break;
        }
        case SDL_MOUSEWHEEL: {
            int delta = event.wheel.y * kWheelDelta;
            // With a flipped direction SDL gives the opposite sign; negating it makes a positive
            // delta mean the same on every system.
            if (event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) delta = -delta;
            // One notch down is -120, stored as 0xFF88 in bits 16-31. A purely horizontal scroll
            // gives 0, which WndProc ignores.
            Push(window, WindowMessageId::MouseWheel, uint64_t(uint16_t(int16_t(delta))) << 16);
            break;
        }
        default:
            break;
        }
    }

    // UTF-8 text to UTF-16 units, one character message each.
    void PushText(SDL_Window* window, const char* text)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(text);
        while (*p) {
            uint32_t code = *p++;
            // The lead byte tells how many continuation bytes follow.
            int extra = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : code >= 0xC0 ? 1 : 0;
            // Strips the length marker from the lead byte: 0xC3 with one byte to follow keeps
            // 0x03, and a next byte of 0xA9 makes that 0xE9.
            if (extra) code &= 0x3F >> extra;
            // The terminating zero is no continuation byte, so a sequence cut short at the end of
            // the text stops here without reading past it.
            for (; extra > 0 && (*p & 0xC0) == 0x80; --extra) code = (code << 6) | (*p++ & 0x3F);
            if (extra) continue;  // cut sequence
            // Codes beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600, sent
            // as 0xD83D and then 0xDE00.
            if (code >= 0x10000) {
                code -= 0x10000;
                Push(window, WindowMessageId::Char, 0xD800 + (code >> 10));
                Push(window, WindowMessageId::Char, 0xDC00 + (code & 0x3FF));
            } else {
                Push(window, WindowMessageId::Char, code);
            }
        }
    }

    // Messages ready to fetch, oldest first. A deque, because TranslateMessage also inserts at the
    // front.
    std::deque<Pending> pending;
    // 0 until a window is created; SDL gives no window that id, so the lookup then yields null.
    Uint32 mainWindowId = 0;
};

class SdlTicks final : public Clock {
public:
    uint32_t Milliseconds() override { return SDL_GetTicks(); }
    void Sleep(uint32_t milliseconds) override { SDL_Delay(milliseconds); }
};

}  // namespace

WindowSystem& SdlWindowSystem()
{
    // Built on the first call and shared by all callers, so there is a single message queue.
    static SdlWindows system;
    return system;
}

Clock& SdlClock()
{
    static SdlTicks clock;
    return clock;
}

}  // namespace KEngine
