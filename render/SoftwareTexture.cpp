/*
 * Allocates zeroed texel storage and hands out its pointer for direct access.
 */
#include "render/SoftwareTexture.h"

#include <new>

namespace KEngine::Render {

SoftwareTexture* SoftwareTexture::Create(int width, int height)
{
    if (width < 1 || height < 1 || width > kMaxTextureSide || height > kMaxTextureSide) return nullptr;
    std::unique_ptr<uint32_t[]> texels(new (std::nothrow) uint32_t[size_t(width) * size_t(height)]());
    if (!texels) return nullptr;
    return new SoftwareTexture(width, height, std::move(texels));
}

void* SoftwareTexture::Lock(int level, uint32_t flags)
{
    // The texture has one level and takes no lock flags, so asking for either gives null.
    if (level != 0 || flags != 0) return nullptr;
    return texels.get();
}

}  // namespace KEngine::Render
