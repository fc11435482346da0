// The texture decoder over hostile files: TGA of every kind and PNG, as LoadTexture reads them.
#include <cstdint>

#include "render/SoftwareTexture.h"
#include "render/TextureLoader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    KEngine::Render::DecodedImage image;
    if (KEngine::Render::DecodeImage(data, size, KEngine::Render::kMaxTextureSide, image)) {
        if (image.width < 1 || image.height < 1 || image.width > KEngine::Render::kMaxTextureSide ||
            image.height > KEngine::Render::kMaxTextureSide ||
            image.pixels.size() != size_t(image.width) * size_t(image.height))
            __builtin_trap();
    }
    return 0;
}
