// The scene tests' program and fixture: the scene classes as the game's scripts declare them,
// their factories bound through RegisterSceneClasses, the engine and scene natives, the recording
// device, and test natives that log and destroy. The program is assembled in memory, written as "Scripts.prg" to a
// temporary working folder and loaded through InitScripts.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/KMath.h"
#include "engine/platform/KApplication.h"
#include "engine/scene/Entity.h"
#include "engine/scene/Scene.h"
#include "engine/script/KClass.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/SceneProgram.h"
#include "tests/support/WorkingFolder.h"

namespace KTest {

class SceneApplication : public KEngine::KApplication {
public:
    bool Init(KEngine::KStartupInfo*) override { return true; }
    void Tick(float) override {}
    void Shutdown() override {}
    void RegisterClasses() override;
    void RegisterNatives() override;
    // To the scene when one is set, else the base's.
    void OnObjectLoaded(KEngine::KUnknownPtr<KEngine::Managed> object) override;

    KEngine::Scene* scene = nullptr;

    // Factories appended after the scene classes: {class name, factory}.
    std::vector<std::pair<const char*, KEngine::Script::ClassFactory>> extraFactories;
};

class SceneFixture : public ScriptFixture {
protected:
    static constexpr float kDt = 1.0f / 64.0f;  // exact in float

    void SetUp() override;
    // Destroys every listed entity, puts the scene-wide values back, checks that no object is left.
    void TearDown() override;

    // Writes the program and runs InitScripts.
    bool Start(const std::string& program = SceneProgram());

    // An object of the class by its factory, named.
    static KEngine::KUnknownPtr<KEngine::KObject> Make(const char* className, const char* name);
    // An entity of the class at a position, not initialised.
    static KEngine::KUnknownPtr<KEngine::Entity> MakeEntity(const char* className, const char* name,
                                                             KEngine::Vec3 position = {});
    // The same, initialised.
    static KEngine::KUnknownPtr<KEngine::Entity> Spawn(const char* className, const char* name,
                                                       KEngine::Vec3 position = {});

    // Script variables by name.
    static KEngine::Script::ScriptAddress VariableAt(KEngine::KObject* object, const char* variable);
    static float GetFloat(KEngine::KObject* object, const char* variable);
    static void SetFloat(KEngine::KObject* object, const char* variable, float value);
    static void SetInt(KEngine::KObject* object, const char* variable, int32_t value);
    static void SetString(KEngine::KObject* object, const char* variable, const char* text);

    // The names of the listed entities, head to tail.
    static std::vector<std::string> ListedNames();
    // One frame of the scene as the game's tick walks it: every listed entity updated in list
    // order, a reference held on each, and the walk ends when one died in its own update.
    static void Frame(float dt = kDt);

    SceneApplication application;
    RecordingRenderDevice device;
    std::unique_ptr<WorkingFolder> working;
    int64_t liveBefore = 0;
};

}  // namespace KTest
