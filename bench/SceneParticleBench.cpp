// Scene particle systems a frame: 10,000 live particles, 8 x 8 units of a soft disc (as many pixels
// in the 800 x 600 view), additive, half of them turning, walked as the game's tick walks the
// entity list, queued through the spatial index and drawn by the software device. Once as one
// system (5,000 still particles with a child of 5,000 turning ones) and once as 100 systems of
// 100, every other one turning; the update, the queue and the draw apart and together. The
// particles live for ever and stand still, so every frame does the whole work on the same
// picture. No peer: the figure is the frame time against its budget of 3 ms. Run pinned:
//     taskset -c 3 bench_scene_particles --benchmark_repetitions=10
#include <benchmark/benchmark.h>


#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchScene.h"
#include "bench/SteppingSprite.h"
#include "engine/scene/EntityList.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneClasses.h"
#include "tests/support/SceneProgram.h"
#include "tools/spritegen/SpriteWriters.h"

using namespace KEngine;
using namespace KBench;

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kParticles = 10000;

// A burst system of still particles that live for ever, spread over a box about its position.
std::string System(const std::string& name, float x, float y, float halfWidth, float halfHeight, int particles,
                   bool turning, const std::string& children = "")
{
    char text[1024];
    snprintf(text, sizeof text,
             "ClassParticleSystem \"%s\" { Position = ( %g ; %g ; 0 ); CoordinateSystem = 1; Texture = \"spark\"; "
             "EmitDelay = 0; MaxParticles = %d; Lifetime = ( 1000000 ; 1000000 ); Size = ( 8 ; 8 ); "
             "EmitPosition[2] = { ( %g ; %g ; 0 ), ( %g ; %g ; 0 ) } "
             "ParticleColor[2] = { ( 1 ; 0.6 ; 0.2 ; 1 ), ( 0.4 ; 0.6 ; 1 ; 1 ) } %s",
             name.c_str(), x, y, particles, -halfWidth, -halfHeight, halfWidth, halfHeight,
             turning ? "Rotation = ( 1 ; 360 ); AngularVelocity = ( -180 ; 180 );" : "");
    return text + children + " }\n";
}

std::string Level(int systems)
{
    if (systems == 1)
        return System("one", 0, 0, 396, 296, kParticles / 2, false,
                      System("turning", 0, 0, 396, 296, kParticles / 2, true));
    std::string level;
    for (int i = 0; i < systems; ++i) {
        const float x = -360.0f + 80.0f * float(i % 10), y = -270.0f + 60.0f * float(i / 10);
        level += System("s" + std::to_string(i), x, y, 36, 26, kParticles / systems, i % 2 == 1);
    }
    return level;
}

struct Engine : SceneEngine {
    Engine()
    {
        EnterWorkingFolder("bench_scene_particles", true);
        WriteSceneProgram(std::string(KTest::kSpriteClasses) + KTest::kDrawingClasses);
        SpriteGen::PatternSpec disc;
        disc.pattern = SpriteGen::Pattern::Disc;
        WriteFile("disc.tga", SpriteGen::WriteTga(SpriteGen::MakeImage(8, 8, disc), 32, true));
        WriteFile("Data/Materials/fx.mtl", "ClassTexture \"spark\" { Texture = \"disc.tga\"; BlendMode = 5; }\n");
        WriteFile("one.lvl", Level(1));
        WriteFile("hundred.lvl", Level(100));

        Start();
    }

    // The level of that many systems, its bursts emitted and one frame run.
    void Load(int systems)
    {
        if (systems == loaded) return;
        application.scene.LoadScene(KString(systems == 1 ? "one.lvl" : "hundred.lvl"));
        loaded = systems;
        Scene::UpdateEntities(kDt);
        application.scene.UpdateVisibleObjects();
        application.scene.RenderFrame();
        int live = 0, queued = 0;
        for (Entity* e = EntityList::Head(); e; e = EntityList::Next(e)) {
            auto* system = dynamic_cast<ParticleSystem*>(e);
            if (!system) continue;
            live += system->LiveCount();
            for (KObject* child = system->Children().Head(); child; child = KObjectList::Next(child))
                if (auto* inner = dynamic_cast<ParticleSystem*>(child)) live += inner->LiveCount();
        }
        for (const auto& list : application.scene.Queue().lists) queued += list.Count();
        if (live != kParticles || queued != (systems == 1 ? 2 : systems)) {
            fprintf(stderr, "%d live particles and %d batches queued\n", live, queued);
            abort();
        }
    }

    int loaded = 0;
};

Engine& TheEngine()
{
    static Engine engine;
    return engine;
}

enum Part { kUpdate = 1, kQueue = 2, kDraw = 4 };

void BM_Frame(benchmark::State& s)
{
    Engine& engine = TheEngine();
    const int systems = int(s.range(0)), parts = int(s.range(1));
    engine.Load(systems);
    Scene& scene = engine.application.scene;
    for (auto _ : s) {
        if (parts & kUpdate) Scene::UpdateEntities(kDt);
        if (parts & kQueue) scene.UpdateVisibleObjects();
        if (parts & kDraw) scene.RenderFrame();
    }
    s.counters["particles"] = kParticles;
}

}  // namespace

BENCHMARK(BM_Frame)
    ->ArgNames({"systems", "parts"})
    ->ArgsProduct({{1, 100}, {kUpdate, kQueue, kDraw, kUpdate | kQueue | kDraw}})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
