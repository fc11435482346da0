// GUI particles: update and draw of 10,000 live particles a frame, 8 x 8 pixels of a soft disc,
// additive, half of them turning, drawn by the software renderer into an 800 x 600 frame. Once
// as one spawned system (5,000 still particles with a child of 5,000 turning ones) and once as
// 100 systems of 100 (half of them turning); update, draw and both apart. The particles live
// for ever and stand still, so every frame does the whole work on the same picture. Run pinned:
//     taskset -c 3 bench_particles --benchmark_repetitions=10
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/BenchScene.h"
#include "engine/foundation/KAllocator.h"
#include "engine/foundation/KMemoryStream.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMaterial.h"
#include "engine/scene/GuiParticleSystem.h"
#include "engine/scene/HomingEmitter.h"
#include "engine/scene/HomingParticles.h"
#include "engine/scene/MovingParticleSystem.h"
#include "engine/scene/Prefabs.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/KProgram.h"
#include "render/Renderer2D.h"
#include "render/SoftwareDevice.h"
#include "tests/scene/ParticleProgram.h"
#include "tools/ksasm/Assembler.h"
#include "tools/spritegen/SpriteWriters.h"

using namespace KEngine;

namespace {

constexpr int kWidth = 800, kHeight = 600;
constexpr float kDt = 1.0f / 60.0f;

std::string Prefab(const std::string& name, int particles, bool turning, const std::string& children = "")
{
    return "ClassGuiParticleSystem \"" + name + "\" { Texture = \"mtlSparkAdd\"; EmitDelay = 0; MaxParticles = " +
           std::to_string(particles) +
           "; Lifetime = ( 1000000 ; 1000000 ); Size = ( 8 ; 8 ); Mass = ( 1 ; 1 ); "
           "EmitPosition = ( 4 ; 4 ; 796 ; 596 ); Color[2] = { ( 1 ; 0.6 ; 0.2 ; 1 ), ( 0.4 ; 0.6 ; 1 ; 1 ) } " +
           (turning ? "AngularVelocity = ( -180 ; 180 ); Rotation = ( 0 ; 360 );" : "") + children + " }\n";
}

void WriteFile(const std::string& path, const std::string& bytes)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path().empty()
                                            ? std::filesystem::path(".")
                                            : std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The engine as the game runs it, in a temporary working folder: the software device, the
// program, the material and the prefabs.
struct Engine {
    Engine()
    {
        KBench::EnterWorkingFolder("bench_particles", false);
        SpriteGen::PatternSpec disc;
        disc.pattern = SpriteGen::Pattern::Disc;
        WriteFile("disc.tga", SpriteGen::WriteTga(SpriteGen::MakeImage(8, 8, disc), 32, true));
        WriteFile("Data/Materials/fx.mtl", "ClassTexture \"mtlSparkAdd\" { Texture = \"disc.tga\"; BlendMode = 5; }\n");

        startup.objectPool = GetObjectPool();
        if (!device.Init(&startup, "Render.log")) abort();
        SetRenderDevice(&device);
        std::vector<uint8_t> bytes;
        std::string error;
        const std::string program = KTest::ParticleProgram();
        if (!KTools::Assemble(program, bytes, error) ||
            !Script::LoadScriptProgramFromBytes(bytes.data(), bytes.size(), "bench"))
            abort();
        RegisterMaterialClasses();
        Script::ClassFactoryList::Append("ClassGuiParticleSystem", &CreateGuiParticleSystem);
        Script::ClassFactoryList::BindFactories();
        if (!MaterialList::LoadFolder("Data\\Materials")) abort();

        std::string text = Prefab("fxOne", 5000, false, Prefab("turning", 5000, true)) + Prefab("fxStill", 100, false) +
                           Prefab("fxTurning", 100, true);
        KMemoryStream stream(text.data(), int(text.size()));
        stream.OpenRead();
        ScanPrefabStream(stream, KString("Data\\Prefabs\\bench.pfb"));
        if (ParsePendingPrefabs() != 3) abort();
    }

    // The systems of one layout, their bursts emitted.
    void Spawn(int systems)
    {
        GuiParticleSystem::ClearAll();
        if (systems == 1) {
            GuiParticleSystem::Spawn("fxOne");
        } else {
            for (int i = 0; i < systems; ++i) GuiParticleSystem::Spawn(i % 2 ? "fxTurning" : "fxStill");
        }
        GuiParticleSystem::UpdateAll(kDt);
        GuiParticleStats stats;
        GuiParticleSystem::GetStatistics(&stats);
        if (stats.running != systems) abort();
    }

    KStartupInfo startup;
    Render::SoftwareDevice device;
    std::vector<uint32_t> frame = std::vector<uint32_t>(size_t(kWidth) * kHeight, 0xFF000000);
    Render::Renderer2D renderer{{frame.data(), kWidth, kHeight, kWidth}};
};

Engine& TheEngine()
{
    static Engine engine;
    return engine;
}

void Draw(Engine& engine)
{
    engine.renderer.BeginFrame();
    GuiParticleSystem::RenderAll(engine.renderer);
    benchmark::DoNotOptimize(engine.frame.data());
}

void BM_Update(benchmark::State& state)
{
    Engine& engine = TheEngine();
    engine.Spawn(int(state.range(0)));
    for (auto _ : state) GuiParticleSystem::UpdateAll(kDt);
    state.counters["particles"] = 10000;
}

void BM_Draw(benchmark::State& state)
{
    Engine& engine = TheEngine();
    engine.Spawn(int(state.range(0)));
    for (auto _ : state) Draw(engine);
    state.counters["particles"] = 10000;
}

void BM_UpdateAndDraw(benchmark::State& state)
{
    Engine& engine = TheEngine();
    engine.Spawn(int(state.range(0)));
    for (auto _ : state) {
        GuiParticleSystem::UpdateAll(kDt);
        Draw(engine);
    }
    state.counters["particles"] = 10000;
}

}  // namespace

BENCHMARK(BM_Update)->ArgName("systems")->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Draw)->ArgName("systems")->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpdateAndDraw)->ArgName("systems")->Arg(1)->Arg(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
