// The scene natives as sprite scripts call them, walked as the game's tick walks the entity list:
// 1,000 animated sprites with capsules each ask for their animation's progress (126), probe the
// ground over 100 segments (130) and test their volume against them (140) once a frame; the same
// sprites running the same loop without the calls give the cost of the three, and sprites asking
// one native each give that native's. And 100 sprites spawned from a prefab into the index by one
// sprite's script (101), then the scene cleared.
// No peer: the figures are the frame time against its budget of 1 ms, and the time per native
// (a frame less the idle frame, over the calls) and per spawn. Run pinned:
//     taskset -c 3 bench_scene_natives --benchmark_repetitions=10
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchScene.h"
#include "bench/SteppingSprite.h"
#include "engine/foundation/KMemoryStream.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/resources/KMaterial.h"
#include "engine/resources/SpriteAnim.h"
#include "engine/scene/EntityList.h"
#include "engine/scene/Prefabs.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneClasses.h"
#include "engine/scene/SceneNatives.h"
#include "engine/scene/SegmentWorld.h"
#include "engine/scene/Sprite.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/EngineNatives.h"
#include "engine/script/KClass.h"
#include "engine/script/KProgram.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptString.h"
#include "render/SoftwareDevice.h"
#include "tests/support/SceneProgram.h"
#include "tools/ksasm/Assembler.h"
#include "tools/spritegen/SpriteWriters.h"

using namespace KEngine;
using KBench::Next;

namespace {

constexpr float kDt = 1.0f / 60.0f;
constexpr int kSprites = 1000;
constexpr int kSegments = 100;
constexpr int kNativesPerSprite = 3;
constexpr int kSpawns = 100;

constexpr const char* kSpawner = R"(
class Spawner
  base ClassSprite
  function SpawnCoins
    local name string
    local coin object
    local left int
    local more int
    local at vec3
    snew f.name
    sset f.name, $sCoin
    mov f.left, 100
    mov f.at.x, 0.0
    mov f.at.y, 0.0
    mov f.at.z, 0.0
  .next:
    fadd f.at.x, f.at.x, 3.0
    call !SpawnPrefab(f.name, f.at) -> f.coin
    rrelease f.coin
    sub f.left, f.left, 1
    gt f.more, f.left, 0
    jnz f.more, @.next
    sdel f.name
    ret
  end
end
string sCoin "Coin"
)";

// A sprite class whose one state runs body once a frame, then sleeps into the next.
std::string FrameClass(const char* name, const std::string& locals, const std::string& body)
{
    return std::string("class ") + name + "\n  base ClassSprite\n  initial Frame\n  state Frame\n" + locals +
           "  .loop:\n" + body + "    sleep 0.001\n    yield\n    popwait\n    jmp @.loop\n  end\nend\n";
}

constexpr const char* kProgress = "    call !GetAnimProgress() -> f.progress\n";
constexpr const char* kGround = "    call !ProbeDown(s.Position.x, s.Position.y) -> f.ground\n";
constexpr const char* kWalls = "    addr f.at, f.normal\n    call !TestWalls(f.at, 3) -> f.hit\n";
constexpr const char* kProgressLocal = "    local progress float\n";
constexpr const char* kGroundLocal = "    local ground float\n";
constexpr const char* kWallsLocals = "    local hit int\n    local at int\n    local normal vec2\n";

// "Asker" calls the three natives each frame; "Idler" runs the same loop without them; the
// others call one native each.
std::string Classes()
{
    return FrameClass("Asker", std::string(kProgressLocal) + kGroundLocal + kWallsLocals,
                      std::string(kProgress) + kGround + kWalls) +
           FrameClass("ProgressAsker", kProgressLocal, kProgress) + FrameClass("GroundAsker", kGroundLocal, kGround) +
           FrameClass("WallsAsker", kWallsLocals, kWalls) + FrameClass("Idler", "", "") + kSpawner;
}

constexpr const char* kPrefab = "ClassSprite \"Coin\" { Material = \"count.sa\"; bv = 2; bvRadius = 8; }\n";

struct Engine {
    Engine()
    {
        KBench::EnterWorkingFolder("bench_scene_natives", false);
        // Without a device the sprites' material makes no textures and nothing animates.
        startup.objectPool = GetObjectPool();
        if (!device.Init(&startup, "Render.log")) abort();
        SetRenderDevice(&device);
        KBench::WriteFile("count.sa",
                          SpriteGen::WriteSa(SpriteGen::MakeNumberedAnimation("count", 10, 16, 0, 0xFF204060, false)));
        std::vector<uint8_t> bytes;
        std::string error;
        KTools::AssemblyOptions options;
        options.includeDirs = {std::string(KARVEX_SOURCE_DIR) + "/tools/ksasm/include"};
        if (!KTools::Assemble("include \"engine.ksi\"\n" + KTest::SceneProgram(std::string(KTest::kSpriteClasses) + Classes()),
                              bytes, error, options) ||
            !Script::LoadScriptProgramFromBytes(bytes.data(), bytes.size(), "bench")) {
            fprintf(stderr, "%s\n", error.c_str());
            abort();
        }
        RegisterMaterialClasses();
        Script::ClassFactoryList::Append("ClassEntity", &CreateEntity);
        Script::ClassFactoryList::Append("ClassSprite", &CreateSprite);
        Script::ClassFactoryList::BindFactories();
        Script::InstallEngineNatives(Script::KProgram::Get().Natives());
        InstallSceneNatives(Script::KProgram::Get().Natives());
        KMemoryStream prefabs(const_cast<char*>(kPrefab), int(std::string(kPrefab).size()));
        prefabs.OpenRead();
        ScanPrefabStream(prefabs, KString("bench.pfb"));
        if (ParsePendingPrefabs() != 1) abort();
        scene.LoadScene(KString("none.lvl"));
    }

    KUnknownPtr<Sprite> Make(const char* className, Vec3 position)
    {
        KUnknownPtr<Sprite> sprite(
            dynamic_cast<Sprite*>(KObject::FromManaged(Script::CreateNativeObjectByName(className)).Get()));
        if (!sprite) abort();
        sprite->SetName("s");
        sprite->SetPosition(position);
        const Script::ScriptAddress text = Script::NewScriptString();
        Script::ScriptStringAt(text) = KString("count.sa");
        KBench::SetWord(sprite.Get(), "Material", text);
        return sprite;
    }

    // Segments and sprites spread over 400 x 400, every capsule 24 long with a radius of 8.
    void Callers(const char* className)
    {
        EntityList::DestroyAllEntities();
        KBench::randomState = 12345;
        SegmentWorld& world = SegmentWorld::Get();
        world.Reset();
        for (int i = 0; i < kSegments; ++i) {
            const Vec2 a{Next(400), Next(400)};
            world.SetDynamicSegment(world.AllocDynamicSegment(), a, {a.x + Next(80) - 40, a.y + Next(80) - 40});
        }
        for (int i = 0; i < kSprites; ++i) {
            KUnknownPtr<Sprite> sprite = Make(className, {Next(400), Next(400), 0});
            KBench::SetWord(sprite.Get(), "bv", 3);
            Script::ScriptArena::Write(sprite->GetScriptObject()->Data() + Script::KClass::GetVarOffset("bvMin", sprite->GetClass()),
                                       Vec2{-12, 0});
            Script::ScriptArena::Write(sprite->GetScriptObject()->Data() + Script::KClass::GetVarOffset("bvMax", sprite->GetClass()),
                                       Vec2{12, 0});
            KBench::SetFloat(sprite.Get(), "bvRadius", 8.0f);
            sprite->Init();
            sprite->PlayAnimation(0, true);
            sprite->SetAnimTime(Next(10));
            if (sprite->GetAnimFrameCount(0) != 10) abort();
        }
    }

    static void Frame(float dt)
    {
        KUnknownPtr<Entity> entity(EntityList::Head());
        while (entity) {
            entity->Update(dt);
            if (entity.IsNull()) break;
            entity = KUnknownPtr<Entity>(EntityList::Next(entity.Get()));
        }
    }

    KStartupInfo startup;
    Render::SoftwareDevice device;
    Scene scene;
};

Engine& TheEngine()
{
    static Engine engine;
    return engine;
}

void SpriteFrame(benchmark::State& s, const char* className, int nativesPerSprite)
{
    Engine& engine = TheEngine();
    engine.Callers(className);
    Engine::Frame(kDt);
    for (auto _ : s) Engine::Frame(kDt);
    s.counters["sprites"] = double(EntityList::Count());
    if (nativesPerSprite)
        s.counters["frame_per_native"] = benchmark::Counter(double(kSprites * nativesPerSprite),
                                                            benchmark::Counter::kIsIterationInvariantRate |
                                                                benchmark::Counter::kInvert);
}

void BM_SpritesCallingNatives(benchmark::State& s) { SpriteFrame(s, "Asker", kNativesPerSprite); }
BENCHMARK(BM_SpritesCallingNatives)->Unit(benchmark::kMicrosecond);

void BM_SpritesCallingGetAnimProgress(benchmark::State& s) { SpriteFrame(s, "ProgressAsker", 1); }
BENCHMARK(BM_SpritesCallingGetAnimProgress)->Unit(benchmark::kMicrosecond);

void BM_SpritesCallingProbeDown(benchmark::State& s) { SpriteFrame(s, "GroundAsker", 1); }
BENCHMARK(BM_SpritesCallingProbeDown)->Unit(benchmark::kMicrosecond);

void BM_SpritesCallingTestWalls(benchmark::State& s) { SpriteFrame(s, "WallsAsker", 1); }
BENCHMARK(BM_SpritesCallingTestWalls)->Unit(benchmark::kMicrosecond);

void BM_SpritesIdle(benchmark::State& s) { SpriteFrame(s, "Idler", 0); }
BENCHMARK(BM_SpritesIdle)->Unit(benchmark::kMicrosecond);

void BM_SpawnPrefabsAndClear(benchmark::State& s)
{
    Engine& engine = TheEngine();
    EntityList::DestroyAllEntities();
    KUnknownPtr<Sprite> spawner = engine.Make("Spawner", {});
    spawner->Init();
    spawner->SetContainerRecursive(engine.scene.Index());
    Script::KThread* script = spawner->GetScriptObject();
    const uint32_t slot = uint32_t(Script::KClass::GetFunctionIndex(script->Class(), "SpawnCoins"));
    int spawned = 0;
    for (auto _ : s) {
        script->CallFunction(slot);
        spawned = EntityList::Count() - 1;
        // The coins go as a scene clear takes them, the spawner stays.
        for (Entity* e = EntityList::Head(); e;) {
            Entity* next = EntityList::Next(e);
            if (e != spawner.Get()) DestroyManaged(e);
            e = next;
        }
    }
    if (spawned != kSpawns) s.SkipWithError("the coins were not spawned");
    s.counters["per_spawn"] = benchmark::Counter(double(kSpawns), benchmark::Counter::kIsIterationInvariantRate |
                                                                      benchmark::Counter::kInvert);
    DestroyManaged(spawner.Get());
}
BENCHMARK(BM_SpawnPrefabsAndClear)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
