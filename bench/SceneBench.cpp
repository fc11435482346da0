// A generated level of 2,000 objects inside +-1000, loaded and run as the game's scene does it:
// 1,600 animated 32 x 32 sprites from four ".sa" files moved to and fro by their script (200 of
// them children, 100 touching each other), 300 six-point edgings and 100 models sharing two
// meshes. The load is timed while the previous load stands, so its clearing is counted; the
// frame in its parts (update, queue, draw on the software device) and whole, and the fill of the
// frame's sprites alone, which bounds what the draw can come down to. No peer: the figures are
// against the budgets of 50 ms a load and 4 ms a frame. Also the build of a land of 1,024 points,
// the most a land triangulates: its Init, which triangulates and textures it. Run pinned:
//     taskset -c 3 bench_scene --benchmark_repetitions=10 --benchmark_report_aggregates_only=true
#include <benchmark/benchmark.h>


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchScene.h"
#include "bench/SteppingSprite.h"
#include "engine/foundation/KMemoryStream.h"
#include "engine/scene/EntityList.h"
#include "engine/scene/KArchive.h"
#include "engine/scene/Land.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneClasses.h"
#include "render/Renderer2D.h"
#include "tests/support/SceneProgram.h"
#include "tools/meshgen/MeshWriter.h"
#include "tools/spritegen/SpriteWriters.h"

using namespace KEngine;
using namespace KBench;

namespace {

constexpr float kDt = 1.0f / 60.0f;


std::string Point(float x, float y) { return "( " + std::to_string(x) + " ; " + std::to_string(y) + " ; 0 )"; }

std::string StepperText(int i, float x, float y, bool touching, const std::string& child)
{
    const char* const sheets[] = {"a.sa", "b.sa", "c.sa", "d.sa"};
    std::string text = "Stepper \"m" + std::to_string(i) + "\" { Material = \"" + sheets[i % 4] +
                       "\"; Position = " + Point(x, y) + "; Velocity = ( " + std::to_string(Next(4) - 2) + " ; " +
                       std::to_string(Next(4) - 2) + " );";
    if (touching) text += " bv = 2; bvRadius = 16; bTouchEntities = true;";
    return text + child + " }\n";
}

// 1,200 plain movers, 200 with a child near them, 100 touching in a 200 x 200 square; the edgings and models.
std::string GeneratedLevel()
{
    KBench::randomState = 12345;
    std::string level;
    int sprite = 0;
    for (; sprite < 1200; ++sprite) level += StepperText(sprite, Next(1800) - 900, Next(1800) - 900, false, "");
    for (int i = 0; i < 200; ++i, sprite += 2)
        level += StepperText(sprite, Next(1800) - 900, Next(1800) - 900, false,
                           " " + StepperText(sprite + 1, Next(40) - 20, Next(40) - 20, false, ""));
    for (; sprite < 1600; ++sprite) level += StepperText(sprite, Next(200) - 100, Next(200) - 100, true, "");
    for (int i = 0; i < 300; ++i) {
        std::string points;
        for (int p = 0; p < 6; ++p) points += (p ? ", " : "") + Point(p * 20.0f, Next(40) - 20);
        level += "ClassEdging \"e" + std::to_string(i) + "\" { Material = \"trim\"; Position = " +
                 Point(Next(1700) - 900, Next(1800) - 900) + "; contour { Points[6] = { " + points + " } } }\n";
    }
    for (int i = 0; i < 100; ++i)
        level += "ClassModel \"o" + std::to_string(i) + "\" { Mesh = \"" + (i % 2 ? "box.msh" : "morph.msh") +
                 "\"; Material = \"trim\"; Position = " + Point(Next(1800) - 900, Next(1800) - 900) +
                 "; Scale = 2; AnimationLerp = true; AnimationSpeed = 0.25; }\n";
    return level;
}

struct Engine : SceneEngine {
    Engine()
    {
        EnterWorkingFolder("bench_scene", true);
        WriteSceneProgram(std::string(KTest::kSpriteClasses) + KTest::kDrawingClasses + kSteppingSprite);
        const uint32_t colours[] = {0xFF204060, 0xFF602040, 0xFF406020, 0xFF606060};
        const char* const sheets[] = {"a", "b", "c", "d"};
        for (int i = 0; i < 4; ++i)
            WriteFile(std::string(sheets[i]) + ".sa",
                      SpriteGen::WriteSa(SpriteGen::MakeNumberedAnimation(sheets[i], 10, 32, i * 10, colours[i], false)));
        WriteFile("trim.tga", SpriteGen::WriteTga(SpriteGen::MakeImage(16, 8, {}), 32, true));
        WriteFile("Data/Materials/trim.mtl", "ClassTexture \"trim\" { Texture = \"trim.tga\"; }\n");
        WriteFile("morph.msh", KTools::WriteMeshFile(KTools::MakeMorph(KTools::MakeCube(10.0f, 1, false), 2.0f)));
        WriteFile("box.msh", KTools::WriteMeshFile(KTools::MakeMorph(KTools::MakeCube(10.0f, 0, true), 1.5f)));
        WriteFile("level.lvl", GeneratedLevel());

        Start();
        Load();
    }

    void Load() { application.scene.LoadScene(KString("level.lvl")); }
    Scene& TheScene() { return application.scene; }

};

Engine& TheEngine()
{
    static Engine engine;
    return engine;
}

// The listed entities and the queued items, for the report.
void Count(benchmark::State& s, Scene& scene)
{
    s.counters["listed"] = double(EntityList::Count());
    int queued = 0;
    for (const auto& list : scene.Queue().lists) queued += list.Count();
    s.counters["queued"] = double(queued);
}

void BM_LoadScene(benchmark::State& s)
{
    Engine& engine = TheEngine();
    for (auto _ : s) engine.Load();
    engine.TheScene().UpdateVisibleObjects();
    Count(s, engine.TheScene());
}
BENCHMARK(BM_LoadScene)->Unit(benchmark::kMillisecond);

// A frame's parts on the standing level; a warm-up frame first, so every animation and mesh is live.
enum Part { kUpdate = 1, kQueue = 2, kDraw = 4 };

void BM_Frame(benchmark::State& s)
{
    Engine& engine = TheEngine();
    Scene& scene = engine.TheScene();
    const int parts = int(s.range(0));
    Scene::UpdateEntities(kDt);
    scene.UpdateVisibleObjects();
    scene.RenderFrame();
    for (auto _ : s) {
        if (parts & kUpdate) Scene::UpdateEntities(kDt);
        if (parts & kQueue) scene.UpdateVisibleObjects();
        if (parts & kDraw) scene.RenderFrame();
    }
    Count(s, scene);
}
BENCHMARK(BM_Frame)
    ->ArgName("parts")
    ->Arg(kUpdate)
    ->Arg(kQueue)
    ->Arg(kDraw)
    ->Arg(kUpdate | kQueue | kDraw)
    ->Unit(benchmark::kMicrosecond);

// The rasteriser's fill alone: the sprites of the standing level's frame as the 2D renderer's
// quads onto a frame of their own, at the frame's places and texture coordinates, so that they
// take the same filtered path; no clearing, sorting or set-up of the scene's items.
void BM_SpriteFill(benchmark::State& s)
{
    Engine& engine = TheEngine();
    Scene& scene = engine.TheScene();
    Scene::UpdateEntities(kDt);
    scene.UpdateVisibleObjects();
    const Camera& camera = scene.GetCamera();
    const double viewLeft = double(camera.centreX) - camera.viewWidth / 2.0;
    const double viewTop = double(camera.centreY) + camera.viewHeight / 2.0;
    const int width = Render::kFrameWidth, height = Render::kFrameHeight;
    const double perUnitX = width / double(camera.viewWidth), perUnitY = height / double(camera.viewHeight);
    // Pixel centres from a to b, as the rasteriser counts them.
    auto covered = [](double a, double b, int size) {
        auto first = [size](double x) { return int(std::clamp(std::ceil(x - 0.5), 0.0, double(size))); };
        return std::max(0, first(std::max(a, b)) - first(std::min(a, b)));
    };
    struct Fill {
        KRenderMaterial* material;
        KColour colour;
        KQuad quad;
    };
    std::vector<Fill> fills;
    double pixels = 0.0;
    for (const RenderItemRecord* item = scene.Queue().lists[kRenderListSprites].Head(); item;
         item = RenderItemList::Next(item)) {
        const auto& sprite = *static_cast<const SpriteItemRecord*>(item);
        if (sprite.hidden || sprite.axes[1] != 0.0f || sprite.axes[3] != 0.0f) continue;  // upright ones only
        const double x0 = (sprite.position.x + sprite.left * sprite.scale.x * sprite.axes[0] - viewLeft) * perUnitX;
        const double x1 = (sprite.position.x + sprite.right * sprite.scale.x * sprite.axes[0] - viewLeft) * perUnitX;
        const double y0 = (viewTop - (sprite.position.y + sprite.top * sprite.scale.y * sprite.axes[4])) * perUnitY;
        const double y1 = (viewTop - (sprite.position.y + sprite.bottom * sprite.scale.y * sprite.axes[4])) * perUnitY;
        const double area = double(covered(x0, x1, width)) * covered(y0, y1, height);
        if (area == 0.0) continue;
        pixels += area;
        const float* c = sprite.colour;
        fills.push_back({sprite.material.Live(), KColour{c[0], c[1], c[2], c[3]},
                         KQuad{float(x0), float(y0), float(x1 - x0), float(y1 - y0), sprite.leftU, sprite.topV,
                               sprite.rightU - sprite.leftU, sprite.bottomV - sprite.topV}});
    }
    std::vector<uint32_t> frame(size_t(width) * height, 0xFF000000);
    Render::Renderer2D renderer({frame.data(), width, height, width});
    for (auto _ : s) {
        for (const Fill& fill : fills) renderer.DrawQuads(fill.material, fill.colour, 1, &fill.quad);
        benchmark::DoNotOptimize(frame.data());
    }
    s.counters["quads"] = double(fills.size());
    s.counters["pixels"] = pixels;
    s.counters["Mpixel/s"] = benchmark::Counter(pixels * 1e-6 * double(s.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SpriteFill)->Unit(benchmark::kMicrosecond);

// A wavy outline of 768 points around eight holes of 32 points each, in a 1000 x 1000 square.
std::string LandText()
{
    KBench::randomState = 4242;
    auto ring = [](int n, float cx, float cy, float radius, float wave) {
        std::string points = "Points[" + std::to_string(n) + "] = { ";
        for (int i = 0; i < n; ++i) {
            const double angle = 2.0 * 3.14159265358979323846 * i / n;
            const double r = radius * (1.0 + wave * std::sin(7.0 * angle)) + Next(radius * 0.02f);
            points += (i ? ", " : "") + Point(float(cx + r * std::cos(angle)), float(cy + r * std::sin(angle)));
        }
        return points + " }";
    };
    std::string text = "ClassLand \"land\" { Material = \"trim\"; contour { " + ring(768, 0, 0, 500, 0.15f);
    for (int h = 0; h < 8; ++h) {
        const double angle = 2.0 * 3.14159265358979323846 * h / 8;
        text += " contour { " + ring(32, float(250 * std::cos(angle)), float(250 * std::sin(angle)), 50, 0.1f) + " }";
    }
    return text + " } }\n";
}

void BM_LandBuild(benchmark::State& s)
{
    TheEngine();
    const std::string text = LandText();
    int faces = 0;
    for (auto _ : s) {
        s.PauseTiming();
        KMemoryStream stream(const_cast<char*>(text.data()), int(text.size()));
        stream.OpenRead();
        KArchive archive;
        archive.OpenRead(&stream);
        KUnknownPtr<KObject> land = archive.ReadObject();
        s.ResumeTiming();
        land->Init();
        s.PauseTiming();
        faces = dynamic_cast<Land&>(*land.Get()).Item().slots[0].faceCount;
        DestroyManaged(land.Get());
        s.ResumeTiming();
    }
    s.counters["triangles"] = faces;
}
BENCHMARK(BM_LandBuild)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
