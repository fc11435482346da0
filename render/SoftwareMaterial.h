// SoftwareMaterial: a device material as the rasteriser draws it: one pass per stage, each with
// its texture and blend mode, and the alpha test and two-sidedness of the whole material.
#pragma once

#include <vector>

#include "engine/platform/KMaterialDesc.h"
#include "engine/platform/KRenderDevice.h"
#include "render/Rasterizer.h"
#include "render/SoftwareTexture.h"

namespace KEngine::Render {

class SoftwareMaterial final : public KRenderMaterial {
public:
    // A stage's texture is kept only when it is one of this device's textures. A material without
    // stages draws one untextured pass blended by alpha.
    explicit SoftwareMaterial(const KMaterialDesc& desc);

    // The first stage's texture.
    uint32_t Width() override;
    uint32_t Height() override;

    bool TwoSided() const { return twoSided; }
    int PassCount() const { return int(passes.size()); }
    // Texture, blend and alpha test of one pass; the caller sets the filter, addressing and clip.
    RasterState PassState(int pass);

private:
    struct Pass {
        KUnknownPtr<SoftwareTexture> texture;
        Blend blend = Blend::Alpha;
    };
    std::vector<Pass> passes;
    bool alphaTest = false;
    bool twoSided = false;
    uint8_t alphaReference = 255;
};

}  // namespace KEngine::Render
