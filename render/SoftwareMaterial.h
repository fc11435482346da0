// SoftwareMaterial: a device material as the rasteriser draws it: the first stage's texture and
// blend mode, and the alpha test.
#pragma once

#include "engine/platform/KMaterialDesc.h"
#include "engine/platform/KRenderDevice.h"
#include "render/Rasterizer.h"
#include "render/SoftwareTexture.h"

namespace KEngine::Render {

class SoftwareMaterial final : public KRenderMaterial {
public:
    // The first stage's texture is kept only when it is one of this device's textures.
    explicit SoftwareMaterial(const KMaterialDesc& desc);

    uint32_t Width() override;
    uint32_t Height() override;

    // Texture, blend and alpha test; the caller sets the filter and the clip.
    RasterState State();

private:
    KUnknownPtr<SoftwareTexture> texture;
    Blend blend = Blend::Alpha;
    bool alphaTest = false;
    uint8_t alphaReference = 255;
};

}  // namespace KEngine::Render
