/*
 * Feeds input to the widget tree and draws it. Each update compares the polled mouse state with
 * the last one, settles which widget is hot, and then delivers queued keys and characters to the
 * focused widget, or to the desktop when none has focus. Activation clears the shared GUI state
 * and starts listening; deactivation undoes both.
 */
#include "engine/gui/KDesktop.h"

#include "engine/platform/KRenderer2D.h"
#include "engine/scene/GuiParticleSystem.h"

namespace KEngine {

MouseState KDesktop::CurrentMouse()
{
    KInput& input = KInput::Get();
    MouseState state;
    state.x = input.MouseX();
    state.y = input.MouseY();
    // This order fixes the button indexes: 0 is left, 1 right and 2 middle.
    const int codes[kMouseButtonCount] = {kMouseLeft, kMouseRight, kMouseMiddle};
    for (int button = 0; button < kMouseButtonCount; ++button) state.buttons[button] = input.State(codes[button]) != 0;
    return state;
}

KDesktop::~KDesktop()
{
    Deactivate();
}

void KDesktop::Activate()
{
    // Starting from the present state keeps the first update from reporting old movement or
    // presses as new.
    previousMouse = CurrentMouse();
    GuiGlobals& gui = Gui();
    gui.capture = false;
    gui.hotWidget = nullptr;
    gui.focusedWidget = nullptr;
    KInput::Get().AddListener(&keyListener);
    KInput::Get().AddListener(&charListener);
}

void KDesktop::Deactivate()
{
    KInput::Get().RemoveListener(&keyListener);
    KInput::Get().RemoveListener(&charListener);
    GuiGlobals& gui = Gui();
    gui.capture = false;
    if (KWidget* hot = gui.hotWidget) {
        hot->OnMouseLeave();
        gui.hotWidget = nullptr;
    }
    if (KWidget* focused = gui.focusedWidget) {
        focused->SetFocus(false);
        gui.focusedWidget = nullptr;
    }
}

KWidget* KDesktop::FindWidgetAt(int32_t px, int32_t py)
{
    return FindChildAt(px, py, false, false);
}

// Every handler called here may hide, detach or delete any widget, so the hot and focused
// widgets are read afresh before each call; a widget leaving the tree gives both up.
void KDesktop::RouteMouse(const MouseState& current)
{
    GuiGlobals& gui = Gui();
    // While the mouse is captured the hot widget stays as it is, even when the pointer is over
    // another one.
    if (!gui.capture) {
        KWidget* found = FindWidgetAt(current.x, current.y);
        KWidget* previous = gui.hotWidget;
        gui.hotWidget = found;
        if (found != previous) {
            if (previous) previous->OnMouseLeave();
            // The leave notice may have taken the new widget out of the tree.
            if (gui.hotWidget == found && !gui.capture && Contains(found)) found->OnMouseEnter();
        }
    }
    // The previous state is copied and the member updated before the handler runs, since the
    // handler may delete the desktop.
    MouseState previous = previousMouse;
    previousMouse = current;
    if (KWidget* hot = gui.hotWidget) hot->OnMouse(previous, current);
}

void KDesktop::Update(float dt)
{
    Guard self(this);
    RouteMouse(CurrentMouse());
    if (!self.Alive()) return;
    GuiGlobals& gui = Gui();
    KeyEvent event;
    while (self.Alive() && keyListener.ring.Pop(event)) (gui.focusedWidget ? gui.focusedWidget : this)->OnKey(event);
    // All waiting key events go out before the first character, so the two kinds are not
    // interleaved.
    char16_t unit;
    while (self.Alive() && charListener.ring.Pop(unit)) (gui.focusedWidget ? gui.focusedWidget : this)->OnChar(unit);
    if (self.Alive()) KWidget::Update(dt);
}

void KDesktop::Render(KRenderer2D& renderer)
{
    // Particles are drawn after the widgets and therefore appear over them.
    Draw(0, 0, renderer);
    GuiParticleSystem::RenderAll(renderer);
}

// The argument must point to a KRenderer2D; it is dereferenced without a check.
void KDesktop::Invoke(void* argument)
{
    Render(*static_cast<KRenderer2D*>(argument));
}

}  // namespace KEngine
