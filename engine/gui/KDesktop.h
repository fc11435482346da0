// KDesktop: the root of the widget tree. Each update turns the input system's state into widget
// calls (hot widget, mouse, keys, characters), then updates the tree; the render device calls it
// back once per frame to draw the tree and the GUI particles over the scene.
#pragma once

#include "engine/foundation/KCallback.h"
#include "engine/gui/KWidget.h"
#include "engine/platform/KInput.h"

namespace KEngine {

class KDesktop : public KWidget, public KCallback {
public:
    KDesktop() = default;
    ~KDesktop() override;

    void SetVisible(bool) override {}
    void SetEnabled(bool) override {}
    bool IsActive() override { return true; }
    void SetFocus(bool) override {}
    void SetPosition(int32_t, int32_t) override {}
    void SetSize(int32_t, int32_t) override {}
    bool HitTest(int32_t, int32_t) override { return true; }
    // The routing of one frame's input, then the tree's update.
    void Update(float dt) override;

    // Takes the input system's mouse as the last one handed on and registers both rings.
    virtual void Activate();
    // Unregisters both rings and lets go of the hot and focused widgets.
    virtual void Deactivate();

    // The deepest enabled, visible widget under the point; the desktop when there is none.
    KWidget* FindWidgetAt(int32_t px, int32_t py);
    virtual void Render(KRenderer2D& renderer);
    // The render device's overlay call: the argument is the frame's KRenderer2D.
    void Invoke(void* argument) override;

    const MouseState& PreviousMouse() const { return previousMouse; }

protected:
    // The input system's mouse position and buttons now.
    static MouseState CurrentMouse();

    KInputListener keyListener;
    KCharListener charListener;  // accepts 32 to 0xFFFF
    MouseState previousMouse;

private:
    // Steps 2 to 4 of the routing: the hot widget, then the mouse.
    void RouteMouse(const MouseState& current);
};

}  // namespace KEngine
