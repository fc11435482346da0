/*
 * Turns a material description into a list of passes once, so that drawing only has to copy a
 * ready raster state for each pass.
 */
#include "render/SoftwareMaterial.h"

namespace KEngine::Render {

SoftwareMaterial::SoftwareMaterial(const KMaterialDesc& desc)
{
    alphaTest = (desc.flags & kMaterialAlphaTest) != 0;
    twoSided = (desc.flags & kMaterialTwoSided) != 0;
    // PackColour brings the reference to the 8-bit scale of a pixel's alpha.
    alphaReference = uint8_t(PackColour(0.0f, 0.0f, 0.0f, desc.alphaReference) >> 24);
    // There is at least one pass, which lets Width and Height read passes[0] unchecked.
    passes.resize(desc.stages.IsEmpty() ? 1 : size_t(desc.stages.Count()));
    for (int i = 0; i < desc.stages.Count(); ++i) {
        const KMaterialStage& stage = desc.stages[i];
        passes[size_t(i)].blend = BlendFromMode(stage.blendMode);
        passes[size_t(i)].texture = KUnknownPtr<SoftwareTexture>(dynamic_cast<SoftwareTexture*>(stage.texture.Live()));
    }
}

uint32_t SoftwareMaterial::Width() { return passes[0].texture.Live() ? passes[0].texture->Width() : 0; }

uint32_t SoftwareMaterial::Height() { return passes[0].texture.Live() ? passes[0].texture->Height() : 0; }

RasterState SoftwareMaterial::PassState(int pass)
{
    RasterState state;
    Pass& p = passes[size_t(pass)];
    // Without a texture the state keeps its default one.
    if (p.texture.Live()) state.texture = p.texture->View();
    state.blend = p.blend;
    state.alphaTest = alphaTest;
    state.alphaReference = alphaReference;
    return state;
}

}  // namespace KEngine::Render
