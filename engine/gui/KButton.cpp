/*
 * Follows a left press through to its release, rechecking the pointer position on mouse events in
 * between.
 */
#include "engine/gui/KButton.h"

namespace KEngine {

void KButton::OnMouseDown(int button)
{
    clickTimers[button] = 0;
    if (button != 0 || held) return;
    held = inside = 1;
    SetCapture(true);
}

void KButton::OnMouse(const MouseState& previous, const MouseState& current)
{
    if (held) {
        int32_t localX = current.x, localY = current.y;
        ScreenToLocal(localX, localY);
        inside = HitTest(localX, localY);
    }
    KWidget::OnMouse(previous, current);
}

void KButton::OnMouseUp(int button)
{
    // The base handler may destroy this button, so members are read only after the guard is asked.
    Guard self(this);
    KWidget::OnMouseUp(button);
    if (!self.Alive() || button != 0 || !held) return;
    // The press state and capture are cleared first, so the command's receiver finds the button
    // released.
    held = 0;
    if (Gui().hotWidget == this) Gui().capture = false;
    if (!inside) return;
    inside = 0;
    SendCommand(0);
}

}  // namespace KEngine
