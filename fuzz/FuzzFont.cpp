// Bitmap fonts over hostile files: the first four bytes (little-endian) give the image's length,
// the image follows and the character list is the rest. A font that loads draws the list's
// characters through the software device.
#include <algorithm>
#include <cstdint>
#include <functional>

#include "engine/foundation/ByteReader.h"
#include "engine/foundation/KAllocator.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KFont.h"
#include "render/SoftwareDevice.h"

namespace {

using namespace KEngine;

class DrawOverlay : public KCallback {
public:
    explicit DrawOverlay(std::function<void(KRenderer2D&)> draw) : draw(std::move(draw)) {}
    void Invoke(void* argument) override { draw(*static_cast<KRenderer2D*>(argument)); }

private:
    std::function<void(KRenderer2D&)> draw;
};

Render::SoftwareDevice& Device()
{
    static Render::SoftwareDevice* device = [] {
        static KStartupInfo startup;
        startup.objectPool = GetObjectPool();
        auto* created = new Render::SoftwareDevice;
        created->Init(&startup, nullptr);
        SetRenderDevice(created);
        return created;
    }();
    return *device;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Render::SoftwareDevice& device = Device();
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
    DrawOverlay overlay([&](KRenderer2D& renderer) {
        font->DrawText(TextStyle{}, renderer, 10, 10, text, -1);
        font->DrawText(TextStyle{1, 1, 1, 1, 2.5f, -3}, renderer, -5, 300, text, 17);
    });
    device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &overlay);
    delete font;
    return 0;
}
