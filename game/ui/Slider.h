// Slider: a horizontal 0..1 slider drawn from the image "mtlSlider" (128 pixels wide): two caps,
// a tiled track between them and a knob. A drag with the left button moves the value and sends
// the command with argument 0 whenever the value read changes.
//
// The stored value may leave 0..1 (a drag past an end keeps it there); every reader clamps it.
#pragma once

#include "engine/foundation/KUnknownPtr.h"
#include "engine/gui/KWidget.h"
#include "engine/platform/KRenderDevice.h"
#include "engine/platform/KRenderer2D.h"

constexpr const char* kSliderMaterialName = "mtlSlider";

class Slider : public KEngine::KWidget {
public:
    Slider() = default;
    ~Slider() override;

    void Draw(float drawX, float drawY, KEngine::KRenderer2D& renderer) override;
    void OnMouse(const KEngine::MouseState& previous, const KEngine::MouseState& current) override;

    // Loads "mtlSlider" when the slider holds no live material.
    void LoadSliderMaterial();
    float GetValue() const;

    float value = 0.0f;
    KEngine::KColour colour;

private:
    KEngine::KUnknownPtr<KEngine::KRenderMaterial> material;
};
