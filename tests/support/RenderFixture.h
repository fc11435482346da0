// Shared pieces of the drawing tests: a small target surface, procedural textures, materials over
// them, and the comparison of a frame with its golden image.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/KCallback.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/platform/KMaterialDesc.h"
#include "engine/platform/KRenderer2D.h"
#include "render/Rasterizer.h"
#include "render/SoftwareMaterial.h"
#include "render/SoftwareTexture.h"

namespace KTest {

// The overlay a device's RenderFrame calls back with its 2D renderer, drawing through a function.
class Overlay : public KEngine::KCallback {
public:
    explicit Overlay(std::function<void(KEngine::KRenderer2D&)> draw) : draw(std::move(draw)) {}
    void Invoke(void* argument) override { draw(*static_cast<KEngine::KRenderer2D*>(argument)); }

private:
    std::function<void(KEngine::KRenderer2D&)> draw;
};

struct TestSurface {
    TestSurface(int width, int height, uint32_t fill = 0xFF000000)
        : width(width), height(height), pixels(size_t(width) * size_t(height), fill) {}

    KEngine::Render::Surface Surface() { return {pixels.data(), width, height, width}; }
    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
    KEngine::Render::ClipBox Whole() const { return {0, 0, width, height}; }

    int width;
    int height;
    std::vector<uint32_t> pixels;
};

// width x height texels, each from texel(x, y).
template <typename TexelFn>
KEngine::KUnknownPtr<KEngine::Render::SoftwareTexture> MakeTexture(int width, int height, TexelFn texel)
{
    KEngine::KUnknownPtr<KEngine::Render::SoftwareTexture> texture(KEngine::Render::SoftwareTexture::Create(width, height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) texture->Texels()[size_t(y) * size_t(width) + size_t(x)] = texel(x, y);
    return texture;
}

// Cells of cellSize texels, alternating two colours, with a distinct texel in the top-left corner
// so that mirroring and rotation show.
KEngine::KUnknownPtr<KEngine::Render::SoftwareTexture> MakeCheckerboard(int size, int cellSize);

KEngine::KUnknownPtr<KEngine::Render::SoftwareMaterial> MakeMaterial(
    const KEngine::KUnknownPtr<KEngine::Render::SoftwareTexture>& texture, int32_t blendMode,
    uint32_t flags = 0, float alphaReference = 1.0f);

// Compares the pixels' colour (alpha ignored) with tests/render/golden/<name>.png. A mismatch
// writes <name>.actual.png and <name>.diff.png into the test's working folder. With
// KARVEX_UPDATE_GOLDEN=1 in the environment the golden image is written instead.
void ExpectGolden(const std::string& name, const std::vector<uint32_t>& pixels, int width, int height);

}  // namespace KTest
