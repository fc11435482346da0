// BorderFrame: a nine-part frame around a widget's rectangle, cut from the 64 x 64 image
// "mtlFrame" and drawn twice as wide as the image: it reaches 3 pixels beyond the widget left and
// right and 10 above and below. Buttons and edit boxes embed one; it also stands on its own.
#pragma once

#include "engine/foundation/KUnknownPtr.h"
#include "engine/gui/KWidget.h"
#include "engine/platform/KRenderDevice.h"
#include "engine/platform/KRenderer2D.h"

constexpr const char* kFrameMaterialName = "mtlFrame";

class BorderFrame : public KEngine::KWidget {
public:
    BorderFrame() = default;
    ~BorderFrame() override;

    // Nothing without a live material; then the frame's children.
    void Draw(float drawX, float drawY, KEngine::KRenderer2D& renderer) override;

    // Loads "mtlFrame" when the frame holds no live material.
    void LoadFrameMaterial();
    void ReleaseFrameMaterial() { material.Release(); }

    KEngine::KRenderMaterial* Material() const { return material.Live(); }

    KEngine::KColour tint;

private:
    KEngine::KUnknownPtr<KEngine::KRenderMaterial> material;
};
