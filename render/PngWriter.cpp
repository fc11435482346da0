/*
 * Repacks 0xAARRGGBB pixels into tightly packed R, G, B, A bytes and has stb_image_write store
 * them as a PNG.
 */
#include "render/PngWriter.h"

#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include "stb_image_write.h"
#pragma GCC diagnostic pop

namespace KEngine::Render {

bool WritePng(const char* path, const uint32_t* pixels, int width, int height, int pitch, bool keepAlpha)
{
    // With a pitch below the width, rows would overlap.
    if (!path || !pixels || width < 1 || height < 1 || pitch < width) return false;
    std::vector<uint8_t> rgba(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Source rows lie pitch pixels apart, output rows width pixels; the size_t casts keep
            // the products from overflowing int.
            const uint32_t p = pixels[size_t(y) * size_t(pitch) + size_t(x)];
            uint8_t* out = &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
            // 0x80FF0000 gives the bytes FF 00 00, then 80 with keepAlpha or FF without.
            out[0] = uint8_t(p >> 16);
            out[1] = uint8_t(p >> 8);
            out[2] = uint8_t(p);
            out[3] = keepAlpha ? uint8_t(p >> 24) : 255;
        }
    }
    return stbi_write_png(path, width, height, 4, rgba.data(), width * 4) != 0;
}

}  // namespace KEngine::Render
