// Animated sprite images against plain quads: N images a frame, each a FrameTimer::Advance and a
// SpriteFrame::DrawClipped through the software renderer, against the same N quads given
// straight to DrawQuads, one call each. Both sides draw the same pixels (checked once). Run pinned
// and interleaved:
//     taskset -c 3 bench_sprite --benchmark_repetitions=10 --benchmark_enable_random_interleaving=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/platform/KMaterialDesc.h"
#include "engine/resources/SpriteImage.h"
#include "engine/resources/SpriteTimer.h"
#include "render/Renderer2D.h"
#include "render/SoftwareMaterial.h"
#include "render/SoftwareTexture.h"

namespace {

using namespace KEngine;
using namespace KEngine::Render;

constexpr int kWidth = 800, kHeight = 600;
constexpr int kFrames = 8;
constexpr float kFrameRate = 12.0f;

struct Scene {
    explicit Scene(int count, int side)
        : frame(size_t(kWidth) * kHeight, 0xFF000000), renderer({frame.data(), kWidth, kHeight, kWidth})
    {
        texture = KUnknownPtr<SoftwareTexture>(SoftwareTexture::Create(kFrames * side, side));
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < kFrames * side; ++x)
                texture->Texels()[size_t(y) * size_t(kFrames * side) + size_t(x)] =
                    uint32_t(64 + (x * 5 + y * 3) % 160) << 24 | uint32_t(x * 7 % 256) << 16 | uint32_t(y * 9 % 256) << 8;
        KMaterialDesc desc;
        desc.ResizeStages(1);
        desc.stages[0].blendMode = kBlendAlpha;
        desc.stages[0].texture = KUnknownPtr<KRenderTexture>(texture.Get());
        material = KUnknownPtr<KRenderMaterial>(new SoftwareMaterial(desc));
        for (int f = 0; f < kFrames; ++f) {
            const SpriteRect rect{f * side, 0, side, side};
            SpriteFrameArray::AddRect(table, material, &rect, nullptr);
        }
        // Fixed pseudo-random places inside the screen, each sprite at its own frame.
        uint32_t state = 12345;
        auto next = [&state](int range) {
            state = state * 214013u + 2531011u;
            return int((state >> 16) & 0x7FFF) % range;
        };
        for (int i = 0; i < count; ++i) {
            places.push_back({float(side / 2 + next(kWidth - side)), float(side / 2 + next(kHeight - side))});
            FrameTimer timer;
            FrameTimer::Start(timer, kTimerLoop, kFrames, float(i % kFrames) / kFrames + 0.01f, kFrameRate);
            timers.push_back(timer);
        }
        // The peer's quads: what the sprite layer draws for these timers.
        for (int i = 0; i < count; ++i) {
            const SpriteFrame& f = table[timers[size_t(i)].Frame()];
            quads.push_back({places[size_t(i)].x + f.offsetX, places[size_t(i)].y + f.offsetY, f.width, f.height, f.u,
                             f.v, f.du, f.dv});
        }
    }

    // dt 0 keeps every timer on its frame, so both sides draw the same picture every frame; the
    // timers still do their whole step.
    void DrawSprites()
    {
        renderer.BeginFrame();
        for (size_t i = 0; i < timers.size(); ++i) {
            FrameTimer::Advance(timers[i], 0.0f);
            SpriteFrame::DrawClipped(timers[i].Frame(), renderer, table, &screen, places[i].x, places[i].y, 1.0f,
                                     KColour{});
        }
    }
    void DrawQuads()
    {
        renderer.BeginFrame();
        for (const KQuad& quad : quads) renderer.DrawQuads(material.Get(), KColour{}, 1, &quad);
    }

    std::vector<uint32_t> frame;
    Renderer2D renderer;
    KUnknownPtr<SoftwareTexture> texture;
    KUnknownPtr<KRenderMaterial> material;
    KArray<SpriteFrame> table;
    std::vector<SpriteOffset> places;
    std::vector<FrameTimer> timers;
    std::vector<KQuad> quads;
    const SpriteClip screen{0, 0, kWidth, kHeight};
};

bool SamePictures(int count, int side)
{
    Scene sprites(count, side), plain(count, side);
    sprites.DrawSprites();
    plain.DrawQuads();
    return sprites.frame == plain.frame;
}

// The time column is the time of one frame. The counter is printed as a rate ("/s") but counts the
// images that fit in one 60 fps frame (1/60 s) on this core.
void Report(benchmark::State& state, int count)
{
    state.counters["images_per_60fps_frame"] =
        benchmark::Counter(double(state.iterations()) * count / 60.0, benchmark::Counter::kIsRate);
}

void BM_SpriteImages(benchmark::State& state)
{
    const int count = int(state.range(0)), side = int(state.range(1));
    if (!SamePictures(count, side)) return state.SkipWithError("the two sides drew different pictures");
    Scene scene(count, side);
    for (auto _ : state) {
        scene.DrawSprites();
        benchmark::DoNotOptimize(scene.frame.data());
    }
    Report(state, count);
}

void BM_PlainQuads(benchmark::State& state)
{
    const int count = int(state.range(0)), side = int(state.range(1));
    Scene scene(count, side);
    for (auto _ : state) {
        scene.DrawQuads();
        benchmark::DoNotOptimize(scene.frame.data());
    }
    Report(state, count);
}

}  // namespace

BENCHMARK(BM_SpriteImages)->Args({1000, 50})->Args({4000, 16})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainQuads)->Args({1000, 50})->Args({4000, 16})->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
