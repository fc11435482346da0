// Texture files: TGA (every common kind) and PNG, decoded through stb_image into 0xAARRGGBB.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace KEngine::Render {

struct DecodedImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // rows top to bottom, no gaps
};

// A PNG (by its signature) or a TGA whose pixel data is all there. False for anything else,
// for a truncated file, and for a side outside 1..maxSide.
bool DecodeImage(const uint8_t* bytes, size_t size, int maxSide, DecodedImage& image);

}  // namespace KEngine::Render
