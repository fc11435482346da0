// The scene's side of the software device. Run pinned: taskset -c N bench_render_queue
// - 5,000 sprite items (16 x 16 pixels, alpha-blended, random depths, a tenth turned) linked with
//   AddItem and drawn by RenderFrame, against the same quads in depth order in one
//   Renderer2D::DrawQuads call from RenderFrame's overlay; the queue also runs with none turned,
//   whose frame must equal the peer's byte for byte.
// - Loading a generated 50,000-face smoothed mesh through the mesh cache, the file read from disk
//   each time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/KAllocator.h"
#include "engine/foundation/KMath.h"
#include "engine/platform/KMaterialDesc.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/RenderRecords.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMesh.h"
#include "engine/scene/RenderItem.h"
#include "render/SoftwareDevice.h"
#include "render/SoftwareMaterial.h"
#include "render/SoftwareTexture.h"
#include "tests/support/RenderFixture.h"
#include "tools/meshgen/MeshWriter.h"

namespace {

using namespace KEngine;

// [SECTION] Sprites through the queue against one DrawQuads call

constexpr int kSpriteCount = 5000;
constexpr int kSpriteSide = 16;

using KTest::Overlay;

struct SpriteScene {
    explicit SpriteScene(bool turnATenth)
    {
        startup.objectPool = GetObjectPool();
        started = device.Init(&startup, nullptr);
        // Every texel partly transparent, so every pixel blends.
        KUnknownPtr<Render::SoftwareTexture> texture(Render::SoftwareTexture::Create(kSpriteSide, kSpriteSide));
        for (int y = 0; y < kSpriteSide; ++y)
            for (int x = 0; x < kSpriteSide; ++x)
                texture->Texels()[y * kSpriteSide + x] =
                    uint32_t(64 + (x * 7 + y * 5) % 160) << 24 | uint32_t(x * 16) << 16 | uint32_t(y * 16) << 8 | 0x60;
        KMaterialDesc desc;
        desc.ResizeStages(1);
        desc.stages[0].blendMode = kBlendAlpha;
        desc.stages[0].texture = texture;
        material = KUnknownPtr<KRenderMaterial>(new Render::SoftwareMaterial(desc));

        // One world unit a pixel: the frame's pixel (x, y) is the world's (x, 600 - y).
        camera.centreX = 400;
        camera.centreY = 300;
        camera.viewWidth = 800;
        camera.viewHeight = 600;
        settings.clear = 1;
        uint32_t seed = 2024;
        auto next = [&seed](int range) {
            seed = seed * 214013u + 2531011u;
            return int((seed >> 16) & 0x7FFF) % range;
        };
        for (int i = 0; i < kSpriteCount; ++i) {
            auto sprite = std::make_unique<SpriteRenderItem>();
            const float x = float(next(800 - kSpriteSide)), y = float(next(600 - kSpriteSide));
            const float depth = float(next(32768)) / 32767.0f;
            sprite->SetPosition({x + kSpriteSide / 2, 600 - (y + kSpriteSide / 2), depth});
            sprite->SetScale({kSpriteSide, kSpriteSide, 1});
            sprite->SetMaterial(material);
            if (turnATenth && i % 10 == 0) {
                float axes[9];
                EulerToMatrix(axes, 0, 0, float(next(360)));
                sprite->SetAxes(axes);
            }
            // The queue draws the sprite list head to tail, and AddItem links at the head.
            peerOrder.push_back({depth, kSpriteCount - 1 - i, {x, y, kSpriteSide, kSpriteSide, 0, 0, 1, 1}});
            sprites.push_back(std::move(sprite));
        }
        std::sort(peerOrder.begin(), peerOrder.end(), [](const Peer& a, const Peer& b) {
            return a.depth != b.depth ? a.depth < b.depth : a.listPosition < b.listPosition;
        });
        for (const Peer& p : peerOrder) peerQuads.push_back(p.quad);
    }
    ~SpriteScene()
    {
        queue.Clear();
        sprites.clear();
        material.Release();
        device.Shutdown();
    }

    void QueueFrame()
    {
        queue.Clear();
        for (auto& sprite : sprites) queue.AddItem(&sprite->Record(), kRenderListSprites);
        device.RenderFrame(&camera, &queue, &settings, KUnknownPtr<KRenderViewport>(), nullptr);
    }
    void PeerFrame()
    {
        Overlay overlay([this](KRenderer2D& renderer) {
            renderer.DrawQuads(material.Get(), KColour{}, int(peerQuads.size()), peerQuads.data());
        });
        device.RenderFrame(nullptr, nullptr, &settings, KUnknownPtr<KRenderViewport>(), &overlay);
    }

    struct Peer {
        float depth;
        int listPosition;
        KQuad quad;
    };
    KStartupInfo startup;
    Render::SoftwareDevice device;
    bool started = false;
    KUnknownPtr<KRenderMaterial> material;
    Camera camera;
    FrameSettings settings;
    RenderQueue queue;
    std::vector<std::unique_ptr<SpriteRenderItem>> sprites;
    std::vector<Peer> peerOrder;
    std::vector<KQuad> peerQuads;
};

void ReportItems(benchmark::State& state)
{
    state.counters["items/s"] = benchmark::Counter(double(kSpriteCount) * double(state.iterations()),
                                                   benchmark::Counter::kIsRate);
}

void BM_QueueSprites(benchmark::State& state)
{
    SpriteScene scene(state.range(0) != 0);
    if (!scene.started) {
        state.SkipWithError("the device cannot start");
        return;
    }
    if (state.range(0) == 0) {
        // Upright, the queue must draw exactly what the peer draws.
        scene.PeerFrame();
        const std::vector<uint32_t> peer = scene.device.PresentedFrame();
        scene.QueueFrame();
        if (scene.device.PresentedFrame() != peer) {
            state.SkipWithError("the queue's frame differs from the peer's");
            return;
        }
    }
    for (auto _ : state) scene.QueueFrame();
    ReportItems(state);
}
BENCHMARK(BM_QueueSprites)->Arg(1)->Arg(0)->ArgName("turned")->Unit(benchmark::kMillisecond);

void BM_PeerDrawQuads(benchmark::State& state)
{
    SpriteScene scene(false);
    if (!scene.started) {
        state.SkipWithError("the device cannot start");
        return;
    }
    for (auto _ : state) scene.PeerFrame();
    ReportItems(state);
}
BENCHMARK(BM_PeerDrawQuads)->Unit(benchmark::kMillisecond);

// [SECTION] Mesh loading

void BM_LoadSmoothedMesh(benchmark::State& state)
{
    KEngine::KStartupInfo startup;
    startup.objectPool = KEngine::GetObjectPool();
    KEngine::Render::SoftwareDevice device;
    if (!device.Init(&startup, nullptr)) {
        state.SkipWithError("the device cannot start");
        return;
    }
    KEngine::SetRenderDevice(&device);
    // 125 x 200 cells, two faces each.
    const std::string bytes = KTools::WriteMeshFile(KTools::MakeGrid(125, 200, 1.0f, 1, true, 1.0f));
    const std::string path = "/tmp/bench_render_queue_mesh.msh";
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
    int faces = 0;
    for (auto _ : state) {
        KEngine::KUnknownPtr<KEngine::KMesh> mesh = KEngine::KMesh::GetMesh(path.c_str());
        if (mesh.IsNull()) {
            state.SkipWithError("the mesh did not load");
            break;
        }
        faces = mesh->GetRenderMesh()->GetFaceCount();
        mesh.Release();
        KEngine::MeshCache::Clear();
    }
    state.counters["faces"] = faces;
    std::remove(path.c_str());
    KEngine::SetRenderDevice(nullptr);
    device.Shutdown();
}
BENCHMARK(BM_LoadSmoothedMesh)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
