// PNG files of frames and textures, for tests and screenshots of the frame.
#pragma once

#include <cstdint>

namespace KEngine::Render {

// 0xAARRGGBB pixels, pitch in pixels. Written with alpha 255 unless keepAlpha.
bool WritePng(const char* path, const uint32_t* pixels, int width, int height, int pitch, bool keepAlpha);

}  // namespace KEngine::Render
