// Bitmap fonts over hostile files: the first four bytes (little-endian) give the image's length,
// the image follows and the character list is the rest. A font that loads draws the list's
// characters through the software renderer into a small frame.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/foundation/ByteReader.h"
#include "engine/foundation/KAllocator.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KFont.h"
#include "render/Renderer2D.h"
#include "render/SoftwareDevice.h"

namespace {

using namespace KEngine;

constexpr int kFrameSide = 128;

// The device only makes the fonts' textures and materials; drawing goes to a frame of our own.
void InitOnce()
{
    static bool done = [] {
        static KStartupInfo startup;
        startup.objectPool = GetObjectPool();
        static Render::SoftwareDevice device;
        device.Init(&startup, nullptr);
        SetRenderDevice(&device);
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    InitOnce();
    if (size < 4) return 0;
    const size_t imageSize = std::min<size_t>(ReadLE32(data), size - 4);
    const uint8_t* image = data + 4;
    const uint8_t* map = image + imageSize;
    const size_t mapSize = size - 4 - imageSize;
    KFont* font = KFont::FromBytes("Fuzz", image, imageSize, map, mapSize);
    if (!font) return 0;

    char16_t text[65] = {};
    for (size_t i = 0; i < 64 && 2 + 2 * i + 1 < mapSize; ++i) text[i] = char16_t(ReadLE16(map + 2 + 2 * i));
    float width = 0;
    if (!font->MeasureText(TextStyle{}, text, width, -1)) __builtin_trap();
    static std::vector<uint32_t> frame(size_t(kFrameSide) * kFrameSide);
    Render::Renderer2D renderer({frame.data(), kFrameSide, kFrameSide, kFrameSide});
    renderer.BeginFrame();
    font->DrawText(TextStyle{}, renderer, 10, 10, text, -1);
    font->DrawText(TextStyle{1, 1, 1, 1, 2.5f, -3}, renderer, -5, 300, text, 17);
    delete font;
    return 0;
}
