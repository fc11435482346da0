// Scene sprites a frame, walked as the game's tick walks the entity list: 1,000 animated sprites
// of a 10-frame animation at their own times, and 100 sprites with circles that touch each other
// and 100 walls, moving to and fro across them each frame. No peer: the figure is the frame
// time against its budget of 1 ms. Run pinned:
//     taskset -c 3 bench_sprite_scene --benchmark_repetitions=10
#include <benchmark/benchmark.h>


#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchScene.h"
#include "bench/SteppingSprite.h"
#include "engine/foundation/KAllocator.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMaterial.h"
#include "engine/resources/SpriteAnim.h"
#include "engine/scene/EntityList.h"
#include "engine/scene/SceneClasses.h"
#include "engine/scene/SegmentWorld.h"
#include "engine/scene/Sprite.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/KProgram.h"
#include "engine/script/ScriptString.h"
#include "render/SoftwareDevice.h"
#include "tests/support/SceneProgram.h"
#include "tools/spritegen/SpriteWriters.h"

using namespace KEngine;
using namespace KBench;

namespace {

constexpr float kDt = 1.0f / 60.0f;


// Everything the benchmarks need around them, built once by the constructor in an order that
// matters: the working folder comes before count.sa is written by its bare name, the object pool
// goes into the start-up record before the device gets that record, and the script program is
// loaded before any sprite is created by class name. A step that reports failure ends the process
// with abort, so a run never times a half-built engine.
struct Engine {
    Engine()
    {
        EnterWorkingFolder("bench_sprite_scene", false);
        WriteFile("count.sa", SpriteGen::WriteSa(SpriteGen::MakeNumberedAnimation("count", 10, 16, 0, 0xFF204060, false)));
        startup.objectPool = GetObjectPool();
        if (!device.Init(&startup, "Render.log")) abort();
        SetRenderDevice(&device);
        // Stepper names ClassSprite as its base, so both class texts are joined and assembled as
        // one program.
        const std::vector<uint8_t> bytes = AssembleSceneProgram(std::string(KTest::kSpriteClasses) + kSteppingSprite);
        if (!Script::LoadScriptProgramFromBytes(bytes.data(), bytes.size(), "bench")) abort();
        RegisterMaterialClasses();
        Script::ClassFactoryList::Append("ClassEntity", &CreateEntity);
        Script::ClassFactoryList::Append("ClassSprite", &CreateSprite);
        Script::ClassFactoryList::BindFactories();
    }

    // Creates a script object by class name and returns its native Sprite; a result that is no
    // Sprite aborts. Init is left to the caller, so that Touching can fill in more fields before
    // it.
    KUnknownPtr<Sprite> Make(const char* className, Vec3 position, const char* material)
    {
        KUnknownPtr<Sprite> sprite(
            dynamic_cast<Sprite*>(KObject::FromManaged(Script::CreateNativeObjectByName(className)).Get()));
        if (!sprite) abort();
        sprite->SetName("s");
        sprite->SetPosition(position);
        // The Material field holds the address of a script string, not the text, so the string is
        // made first and its address stored.
        const Script::ScriptAddress text = Script::NewScriptString();
        Script::ScriptStringAt(text) = KString(material);
        SetWord(sprite.Get(), "Material", text);
        return sprite;
    }

    // Replaces the scene with animated sprites. The seed is set again on each call, so places and
    // start times are the same however often the benchmark library calls the function.
    void Animated(int count)
    {
        EntityList::DestroyAllEntities();
        KBench::randomState = 12345;
        for (int i = 0; i < count; ++i) {
            KUnknownPtr<Sprite> sprite = Make("ClassSprite", {Next(800), Next(600), 0}, "count.sa");
            sprite->Init();
            sprite->PlayAnimation(0, true);
            sprite->SetAnimTime(Next(10));
            // i % 4 is 0 for every fourth sprite, so of 1000 sprites 250 get speed -2 and 750 get
            // speed 1.
            sprite->SetAnimSpeed(i % 4 ? 1.0f : -2.0f);
        }
    }

    // Replaces the scene with walls and stepping sprites, both placed in a 400 by 400 square. The
    // old entities go before the segment world is reset, and the seed is set again so that each
    // call builds the same scene.
    void Touching(int sprites, int walls)
    {
        EntityList::DestroyAllEntities();
        KBench::randomState = 12345;
        SegmentWorld& world = SegmentWorld::Get();
        world.Reset();
        for (int i = 0; i < walls; ++i) {
            const Vec2 a{Next(400), Next(400)};
            // Next(80) - 40 lies in -40..40, so a wall's second end is at most 40 units from the
            // first on each axis.
            world.SetDynamicSegment(world.AllocDynamicSegment(), a, {a.x + Next(80) - 40, a.y + Next(80) - 40});
        }
        for (int i = 0; i < sprites; ++i) {
            KUnknownPtr<Sprite> sprite = Make("Stepper", {Next(400), Next(400), 0}, "count.sa");
            SetWord(sprite.Get(), "bv", 2);
            SetFloat(sprite.Get(), "bvRadius", 12.0f);
            SetWord(sprite.Get(), "bTouchWalls", 1);
            SetWord(sprite.Get(), "bTouchEntities", 1);
            SetFloat(sprite.Get(), "Velocity", Next(20) - 10);
            sprite->Init();
        }
    }

    // The overlapping pairs, counted once, for the report.
    static int OverlappingPairs()
    {
        // The inner loop starts behind a, so each pair is tested once and no sprite meets itself:
        // 100 sprites make 100 * 99 / 2 = 4950 tests.
        int pairs = 0;
        for (Entity* a = EntityList::Head(); a; a = EntityList::Next(a))
            for (Entity* b = EntityList::Next(a); b; b = EntityList::Next(b)) {
                // The unchecked cast relies on Animated and Touching, which empty the entity list
                // and then make nothing but sprites.
                auto* p = static_cast<Sprite*>(a);
                auto* q = static_cast<Sprite*>(b);
                if (p->SingleVolume() && p->SingleVolume()->Intersect(q->SingleVolume())) ++pairs;
            }
        return pairs;
    }

    static void Frame(float dt)
    {
        // The next entity is looked up after Update, not before, so the walk follows the list as
        // the update left it. The pointer is tested again first, because Next needs an entity to
        // start from.
        KUnknownPtr<Entity> entity(EntityList::Head());
        while (entity) {
            entity->Update(dt);
            if (entity.IsNull()) break;
            entity = KUnknownPtr<Entity>(EntityList::Next(entity.Get()));
        }
    }

    KStartupInfo startup;
    Render::SoftwareDevice device;
};

// The engine is built on the first call and shared by both benchmarks, so each must set up its own
// scene before timing.
Engine& TheEngine()
{
    static Engine engine;
    return engine;
}

void BM_AnimatedSprites(benchmark::State& s)
{
    Engine& engine = TheEngine();
    engine.Animated(int(s.range(0)));
    // One frame runs before the timed loop, which keeps the work of a first tick out of the
    // figure.
    Engine::Frame(kDt);
    for (auto _ : s) Engine::Frame(kDt);
    s.counters["sprites"] = double(EntityList::Count());
}
BENCHMARK(BM_AnimatedSprites)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_TouchingSprites(benchmark::State& s)
{
    Engine& engine = TheEngine();
    engine.Touching(int(s.range(0)), int(s.range(1)));
    Engine::Frame(kDt);
    // Counted once, outside the timed loop, at the places the sprites have after the first frame.
    s.counters["pairs"] = double(Engine::OverlappingPairs());
    for (auto _ : s) Engine::Frame(kDt);
    s.counters["sprites"] = double(EntityList::Count());
}
BENCHMARK(BM_TouchingSprites)->Args({100, 100})->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
