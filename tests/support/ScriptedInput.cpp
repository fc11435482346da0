/*
 * Turns scripted mouse and keyboard steps into window messages for the main window, which the
 * desktop acts on at its next update. Each step returns the object, so a whole gesture chains in
 * one expression.
 */
#include "tests/support/ScriptedInput.h"

#include "engine/platform/KInput.h"
#include "engine/platform/Window.h"

using namespace KEngine;

namespace KTest {

namespace {

void Send(WindowMessageId message, uint64_t wParam = 0, int64_t lParam = 0)
{
    WndProc(GetMainWindow(), message, wParam, lParam);
}

}  // namespace

ScriptedInput::ScriptedInput(KDesktop& desktop) : desktop(desktop)
{
    // Cleared before activation, so the desktop does not start with a key or button left down by
    // an earlier test.
    KInput::Get().ClearStates();
    desktop.Activate();
}

ScriptedInput::~ScriptedInput()
{
    desktop.Deactivate();
    KInput::Get().ClearStates();
}

ScriptedInput& ScriptedInput::Move(int x, int y)
{
    // x goes in the low 16 bits and y in the next 16; the masks keep a negative x out of y's half.
    // Move(120, 40) sends 0x00280078.
    Send(WindowMessageId::MouseMove, 0, (static_cast<int64_t>(y & 0xFFFF) << 16) | (x & 0xFFFF));
    return *this;
}

ScriptedInput& ScriptedInput::Press(int button)
{
    // The button indexes the table directly, so it must be 0, 1 or 2.
    const WindowMessageId downs[] = {WindowMessageId::LeftButtonDown, WindowMessageId::RightButtonDown,
                                     WindowMessageId::MiddleButtonDown};
    Send(downs[button]);
    return *this;
}

ScriptedInput& ScriptedInput::Release(int button)
{
    const WindowMessageId ups[] = {WindowMessageId::LeftButtonUp, WindowMessageId::RightButtonUp,
                                   WindowMessageId::MiddleButtonUp};
    Send(ups[button]);
    return *this;
}

ScriptedInput& ScriptedInput::KeyDown(int key, int repeats)
{
    // The bound is inclusive: repeats = 2 sends three messages, the press and two repeats.
    for (int i = 0; i <= repeats; ++i) Send(WindowMessageId::KeyDown, static_cast<uint64_t>(key));
    return *this;
}

ScriptedInput& ScriptedInput::KeyUp(int key)
{
    Send(WindowMessageId::KeyUp, static_cast<uint64_t>(key));
    return *this;
}

ScriptedInput& ScriptedInput::Type(const std::u16string& text)
{
    for (char16_t unit : text) Send(WindowMessageId::Char, unit);
    return *this;
}

ScriptedInput& ScriptedInput::Frame(float dt)
{
    desktop.Update(dt);
    return *this;
}

}  // namespace KTest
