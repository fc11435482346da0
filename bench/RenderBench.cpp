// Fill rate of the software rasteriser, and the same recorded stream of quads through SDL's own
// software renderer (SDL_RenderGeometry on a software renderer), in the same run.
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/platform/KMaterialDesc.h"
#include "render/Renderer2D.h"
#include "render/SoftwareMaterial.h"
#include "render/SoftwareTexture.h"

namespace {

using namespace KEngine;
using namespace KEngine::Render;

constexpr int kWidth = 800, kHeight = 600;
constexpr int kQuadCount = 2000;
constexpr int kQuadSide = 50;
constexpr int kTextureSide = 64;
constexpr int kPlayScreenQuads = 600;

// Every texel is partly transparent, so every pixel really blends.
std::vector<uint32_t> MakeTexels()
{
    std::vector<uint32_t> texels(size_t(kTextureSide) * kTextureSide);
    // Alpha runs from 32 to 223, since the remainder by 192 is at most 191, so no texel is fully
    // clear or fully opaque. Red and green reach 63 * 4 = 252 and stay within their bytes.
    for (int y = 0; y < kTextureSide; ++y)
        for (int x = 0; x < kTextureSide; ++x)
            texels[size_t(y) * kTextureSide + size_t(x)] = uint32_t(32 + (x * 3 + y * 2) % 192) << 24 |
                                                           uint32_t(x * 4) << 16 | uint32_t(y * 4) << 8 | 0x80;
    return texels;
}

// The recorded stream: 50 x 50 quads at fixed pseudo-random places, texels 1:1.
std::vector<KQuad> MakeStream(int count)
{
    std::vector<KQuad> quads;
    // The fixed seed gives each call the same sequence, so both renderers get identical quads and
    // a shorter stream is the start of a longer one.
    uint32_t state = 12345;
    auto next = [&state](int range) {
        // Unsigned arithmetic wraps, which the generator relies on. The first step gives
        // 2644521496, whose bits 16 to 30 are 7584, and 7584 % 750 puts the first quad at x = 84.
        state = state * 214013u + 2531011u;
        return int((state >> 16) & 0x7FFF) % range;
    };
    // 50 / 64 = 0.78125 of the texture, so 50 pixels span 50 texels.
    const float side = float(kQuadSide) / kTextureSide;
    for (int i = 0; i < count; ++i)
        quads.push_back({float(next(kWidth - kQuadSide)), float(next(kHeight - kQuadSide)), kQuadSide, kQuadSide, 0, 0,
                         side, side});
    return quads;
}

struct SoftwareScene {
    SoftwareScene() : frame(size_t(kWidth) * kHeight, 0xFF000000), renderer({frame.data(), kWidth, kHeight, kWidth})
    {
        const std::vector<uint32_t> texels = MakeTexels();
        texture = KUnknownPtr<SoftwareTexture>(SoftwareTexture::Create(kTextureSide, kTextureSide));
        std::copy(texels.begin(), texels.end(), texture->Texels());
        KMaterialDesc desc;
        desc.ResizeStages(1);
        desc.stages[0].blendMode = kBlendAlpha;
        desc.stages[0].texture = texture;
        material = KUnknownPtr<SoftwareMaterial>(new SoftwareMaterial(desc));
    }
    // Must stay declared before renderer, which takes its data pointer during construction, and
    // must not be resized afterwards.
    std::vector<uint32_t> frame;
    Renderer2D renderer;
    KUnknownPtr<SoftwareTexture> texture;
    KUnknownPtr<SoftwareMaterial> material;
};

void ReportPixels(benchmark::State& state, int quads)
{
    // Pixels of one iteration, overlaps counted each time: 2000 quads give 5,000,000, so 10 ms an
    // iteration reads as 500 Mpixel/s.
    const double pixels = double(quads) * kQuadSide * kQuadSide;
    state.counters["Mpixel/s"] = benchmark::Counter(pixels * 1e-6 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SoftwareRasteriser(benchmark::State& state)
{
    SoftwareScene scene;
    const std::vector<KQuad> stream = MakeStream(kQuadCount);
    for (auto _ : state) {
        scene.renderer.BeginFrame();
        // One call a quad, as in the SDL loop, so both sides carry the per-call cost.
        for (const KQuad& quad : stream) scene.renderer.DrawQuads(scene.material.Get(), KColour{}, 1, &quad);
        benchmark::DoNotOptimize(scene.frame.data());
    }
    ReportPixels(state, kQuadCount);
}
BENCHMARK(BM_SoftwareRasteriser)->Unit(benchmark::kMillisecond);

void BM_SdlSoftwareRenderer(benchmark::State& state)
{
    SDL_Surface* target = SDL_CreateRGBSurfaceWithFormat(0, kWidth, kHeight, 32, SDL_PIXELFORMAT_ARGB8888);
    // Each step runs only if the one before succeeded, so the single test of texture covers all
    // three.
    SDL_Renderer* renderer = target ? SDL_CreateSoftwareRenderer(target) : nullptr;
    SDL_Texture* texture =
        renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC, kTextureSide, kTextureSide)
                 : nullptr;
    if (!texture) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    const std::vector<uint32_t> texels = MakeTexels();
    // The pitch is in bytes: 64 texels of 4 bytes make 256.
    SDL_UpdateTexture(texture, nullptr, texels.data(), kTextureSide * 4);
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    const std::vector<KQuad> stream = MakeStream(kQuadCount);
    // Two triangles sharing the diagonal from corner 0 (top left) to corner 2 (bottom right).
    const int indices[6] = {0, 1, 2, 0, 2, 3};
    for (auto _ : state) {
        for (const KQuad& q : stream) {
            const float u1 = q.u + q.uWidth, v1 = q.v + q.vHeight;
            // White modulation leaves the texel's colour and alpha unchanged.
            const SDL_Color white{255, 255, 255, 255};
            const SDL_Vertex corners[4] = {{{q.x, q.y}, white, {q.u, q.v}},
                                           {{q.x + q.width, q.y}, white, {u1, q.v}},
                                           {{q.x + q.width, q.y + q.height}, white, {u1, v1}},
                                           {{q.x, q.y + q.height}, white, {q.u, v1}}};
            SDL_RenderGeometry(renderer, texture, corners, 4, indices, 6);
        }
        // SDL may batch geometry; flushing makes the drawing happen inside the timed iteration.
        SDL_RenderFlush(renderer);
        benchmark::DoNotOptimize(target->pixels);
    }
    ReportPixels(state, kQuadCount);
    // The texture belongs to the renderer and the renderer draws into the surface, so they go in
    // this order.
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_FreeSurface(target);
}
BENCHMARK(BM_SdlSoftwareRenderer)->Unit(benchmark::kMillisecond);

// A frame the size of the play screen's: the background, about 600 pieces and effects, a fade.
void BM_PlayScreenFrame(benchmark::State& state)
{
    SoftwareScene scene;
    const std::vector<KQuad> stream = MakeStream(kPlayScreenQuads);
    for (auto _ : state) {
        scene.renderer.BeginFrame();
        scene.renderer.FillRect(0, 0, kWidth, kHeight, KColour{0.1f, 0.2f, 0.3f, 1});
        // All 600 quads go in one call here, unlike the fill benchmark's call for each quad.
        scene.renderer.DrawQuads(scene.material.Get(), KColour{}, int(stream.size()), stream.data());
        scene.renderer.FillRect(0, 0, kWidth, kHeight, KColour{0, 0, 0, 0.4f});
        benchmark::DoNotOptimize(scene.frame.data());
    }
}
BENCHMARK(BM_PlayScreenFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
