// fuzz_machine's random programs (MachineProgram.h) with the scene natives within reach: every
// immediate native call goes to one of them or to the engine's, whatever its arguments. The code
// runs as a global function and in objects of each caller kind (a sprite with a capsule, a
// killed sprite, an entity, a particle system, a plain "ClassObject") filed in a scene, which
// runs three frames.
// Their tags name a class and a prefab, so that strings a spawn can find lie in their data.
// After each input script memory is reset, so every input meets the arena, the strings and the
// objects of a new process, whatever the one before it left.
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/foundation/KMemoryStream.h"
#include "engine/platform/KApplication.h"
#include "engine/scene/DefaultObjects.h"
#include "engine/scene/Entity.h"
#include "engine/scene/Prefabs.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneClasses.h"
#include "engine/scene/SceneNatives.h"
#include "engine/scene/SegmentWorld.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/KClass.h"
#include "engine/script/KProgram.h"
#include "engine/script/ScriptObject.h"
#include "engine/script/ScriptString.h"
#include "fuzz/MachineProgram.h"
#include "tests/support/SceneProgram.h"
#include "tools/ksasm/Assembler.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace {

constexpr int kFrames = 3;
constexpr float kDt = 1.0f / 64.0f;

// The caller kinds, each running the input's code in its functions 2 and 3 (slot 1 is the
// sprite's constructor) and its state 1.
constexpr const char* kActors = R"(
class SpriteActor
  base ClassSprite
  function Top 2 32 @fuzz_start
  function Half 3 16 @fuzz_middle
  state Go 1 32 @fuzz_start
  end
  initial 1
end
class EntityActor
  base ClassEntity
  function Top 2 32 @fuzz_start
  function Half 3 16 @fuzz_middle
  state Go 1 32 @fuzz_start
  end
  initial 1
end
class ParticleActor
  base ClassParticleSystem
  function Top 2 32 @fuzz_start
  function Half 3 16 @fuzz_middle
  state Go 1 32 @fuzz_start
  end
  initial 1
end
class ObjectActor
  base ClassObject
  function Top 2 32 @fuzz_start
  function Half 3 16 @fuzz_middle
  state Go 1 32 @fuzz_start
  end
  initial 1
end
)";
constexpr const char* kGlobalFunctions = "  function Run 1 64 @fuzz_start\n  function Half 2 32 @fuzz_middle\n";
constexpr const char* kPrefabs = "ClassSprite \"Coin\" { bv = 2; bvRadius = 5; }\nClassObject \"Crate\" { }\n";

// The scene natives, then the engine's logging and maths: an operand picks one of them.
constexpr uint32_t kNatives[] = {80,  85,  86,  90,  91,  92,  100, 101, 105, 106, 120, 121, 122, 123, 124, 125,
                                 126, 127, 128, 130, 135, 136, 137, 140, 149, 150, 151, 152, 153, 154, 155, 156,
                                 170, 171, 20,  21,  22,  30,  38,  40,  54};

uint32_t ChooseNative(uint32_t operand) { return kNatives[operand % (sizeof(kNatives) / sizeof(kNatives[0]))]; }

// The scene tests' test natives, taking their arguments and nothing more.
int TakesNothing(KThread*, Managed*) { return 0; }
int TakesOneWord(KThread*, Managed*) { return 4; }
int TakesTwoVec2(KThread*, Managed*) { return 16; }

class NativesApplication : public KApplication {
public:
    bool Init(KStartupInfo*) override { return true; }
    void Tick(float) override {}
    void Shutdown() override {}
    void RegisterClasses() override { RegisterSceneClasses(*this); }
    void RegisterNatives() override
    {
        KApplication::RegisterNatives();
        NativeTable& natives = KProgram::Get().Natives();
        InstallSceneNatives(natives);
        natives.Install(200, &TakesOneWord);
        natives.Install(201, &TakesNothing);
        natives.Install(202, &TakesNothing);
        natives.Install(203, &TakesOneWord);
        natives.Install(204, &TakesTwoVec2);
        natives.Install(KFuzz::kBudgetNative, &KFuzz::SpendMachineBudget);
    }
    void OnObjectLoaded(KUnknownPtr<Managed> object) override { scene.OnObjectLoaded(std::move(object)); }

    Scene scene;
};

// Nothing here reads or writes files of its own, so no working folder: crash inputs land where
// libFuzzer is told.
NativesApplication& Start()
{
    static NativesApplication application;
    static bool started = false;
    if (started) return application;
    InstallDefaultRegistrars();
    application.RegisterClasses();
    started = true;
    return application;
}

void SetVariable(KObject& object, const char* name, uint32_t word)
{
    KThread* script = object.GetScriptObject();
    if (!script || !KClass::LookupVariable(object.GetClass(), name)) return;
    ScriptArena::WriteWord(script->Data() + KClass::GetVarOffset(name, object.GetClass()), word);
}

// The tag's string goes with the rest of script memory after the input.
void SetTag(KObject& object, const char* text)
{
    const ScriptAddress tag = NewScriptString();
    ScriptStringAt(tag) = KString(text);
    SetVariable(object, "Tag", tag);
}

// An actor of the class, initialised and filed in the scene's index when it is an entity.
KUnknownPtr<KObject> MakeActor(Scene& scene, const char* className, const char* name, const char* tag)
{
    KUnknownPtr<KObject> actor = KObject::FromManaged(CreateNativeObjectByName(className));
    if (!actor) return actor;
    actor->SetName(name);
    if (*tag) SetTag(*actor.Get(), tag);
    if (std::string(className) == "SpriteActor") {
        SetVariable(*actor.Get(), "bv", 3);
        SetVariable(*actor.Get(), "bvRadius", std::bit_cast<uint32_t>(4.0f));
    }
    actor->Init();
    if (auto* entity = dynamic_cast<Entity*>(actor.Get())) entity->SetContainerRecursive(scene.Index());
    return actor;
}

void Call(KThread* thread, uint32_t slot)
{
    if (!thread) return;
    try {
        thread->CallFunction(slot);
    } catch (const Exception&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string code = KFuzz::MachineCode(data, size, &ChooseNative);
    if (code.empty()) return 0;
    static std::vector<uint8_t> bytes;
    std::string error;
    const std::string text =
        KTest::SceneProgram(std::string(KTest::kSpriteClasses) + KTest::kDrawingClasses + kActors, kGlobalFunctions) + code;
    if (!KTools::Assemble(text, bytes, error)) return 0;
    NativesApplication& application = Start();
    if (!LoadScriptProgramFromBytes(bytes.data(), bytes.size(), "Scripts.prg")) return 0;
    ClassFactoryList::BindFactories();
    application.RegisterNatives();
    KFuzz::g_machineCallsLeft = KFuzz::kMachineCallBudget;

    Scene& scene = application.scene;
    scene.LoadScene(KString("none.lvl"));
    {
        KMemoryStream prefabs(const_cast<char*>(kPrefabs), int(std::string(kPrefabs).size()));
        prefabs.OpenRead();
        ScanPrefabStream(prefabs, KString("fuzz.pfb"));
        ParsePendingPrefabs();
    }
    std::vector<KUnknownPtr<KObject>> actors = {
        MakeActor(scene, "SpriteActor", "sprite", "ClassSprite"),
        MakeActor(scene, "SpriteActor", "killed", "Coin"),
        MakeActor(scene, "EntityActor", "entity", "Crate"),
        MakeActor(scene, "ParticleActor", "particles", "ClassParticleSystem"),
        MakeActor(scene, "ObjectActor", "object", ""),
    };
    if (auto* killed = dynamic_cast<Entity*>(actors[1].Get())) killed->Destroy();

    Call(GetGlobalScriptObject(), 1);
    for (const KUnknownPtr<KObject>& actor : actors)
        if (actor) Call(actor->GetScriptObject(), 2);
    for (int frame = 0; frame < kFrames; ++frame) {
        Scene::UpdateEntities(kDt);
        // The plain object is in no entity list: its code runs on ticks of its own.
        if (actors[4] && actors[4]->GetScriptObject()) actors[4]->GetScriptObject()->Tick(kDt);
        scene.UpdateVisibleObjects();
    }
    for (const KUnknownPtr<KObject>& actor : actors)
        if (actor) Call(actor->GetScriptObject(), 3);
    Call(GetGlobalScriptObject(), 2);

    actors.clear();
    scene.ReloadResources();
    scene.Queue().Clear();
    ReleaseAllPrefabs();
    PrefabRegistry::Clear();
    SegmentWorld::Get().Reset();
    UnloadScriptProgram();
    // Refused only while the host holds a script object: a fault of this teardown.
    if (!ResetScriptMemory()) __builtin_trap();
    return 0;
}
