#include "render/SoftwareMaterial.h"

namespace KEngine::Render {

SoftwareMaterial::SoftwareMaterial(const KMaterialDesc& desc)
{
    alphaTest = (desc.flags & kMaterialAlphaTest) != 0;
    alphaReference = uint8_t(PackColour(0.0f, 0.0f, 0.0f, desc.alphaReference) >> 24);
    if (desc.stages.IsEmpty()) return;
    const KMaterialStage& stage = desc.stages[0];
    blend = BlendFromMode(stage.blendMode);
    texture = KUnknownPtr<SoftwareTexture>(dynamic_cast<SoftwareTexture*>(stage.texture.Live()));
}

uint32_t SoftwareMaterial::Width() { return texture.Live() ? texture->Width() : 0; }

uint32_t SoftwareMaterial::Height() { return texture.Live() ? texture->Height() : 0; }

RasterState SoftwareMaterial::State()
{
    RasterState state;
    if (texture.Live()) state.texture = texture->View();
    state.blend = blend;
    state.alphaTest = alphaTest;
    state.alphaReference = alphaReference;
    return state;
}

}  // namespace KEngine::Render
