// Button: the framed text button of every screen. It clicks on any mouse button going down on
// it, sounds when the pointer enters while it can be used, dims its text when the pointer is
// elsewhere and greys out when it or an ancestor is disabled. The command is KButton's.
#pragma once

#include <cstdint>

#include "engine/gui/KButton.h"
#include "game/ui/BorderFrame.h"

constexpr int32_t kButtonFramedInset = 18;
constexpr const char* kButtonClickSound = "Menuclick1";
constexpr const char* kButtonHoverSound = "Btnover";

class Button : public KEngine::KButton {
public:
    Button() = default;
    ~Button() override;

    // The label's size handling; the frame gets the same size.
    void SetSize(int32_t newWidth, int32_t newHeight) override;
    void Draw(float drawX, float drawY, KEngine::KRenderer2D& renderer) override;
    void OnMouseDown(int button) override;
    void OnMouseEnter() override;

    // A framed button loads the frame's material and keeps its text inside insets of 18.
    virtual void SetFramed(bool flag);
    // Releases the frame's material and leaves the parent; screens call it when they close.
    virtual void ReleaseResources();

    bool IsFramed() const { return framed; }
    const BorderFrame& Frame() const { return frame; }

    KEngine::KColour baseTextColour;

private:
    uint8_t framed = 0;
    BorderFrame frame;
};
