// KButton: a label that can be pressed. A left press on it takes the capture; the release fires
// its command only while the pointer is back over it. It draws as its label.
#pragma once

#include "engine/gui/KLabel.h"

namespace KEngine {

class KButton : public KLabel {
public:
    KButton() { alignment = kAlignCentreX | kAlignCentreY; }

    void OnMouse(const MouseState& previous, const MouseState& current) override;
    void OnMouseDown(int button) override;
    void OnMouseUp(int button) override;

    bool IsHeld() const { return held; }
    bool IsInside() const { return inside; }

protected:
    uint8_t inside = 0;  // the pointer is over the button while it is held
    uint8_t held = 0;    // the left button went down on it and is not yet released
};

}  // namespace KEngine
