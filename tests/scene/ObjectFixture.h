// The object-model tests' program and application: the program is assembled in memory, written
// as "Scripts.prg" to a temporary working folder and loaded through InitScripts with the engine's
// base factories, plus "Probe", whose native class logs what its script constructor and
// destructor see.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/KAllocator.h"
#include "engine/foundation/KMemoryStream.h"
#include "engine/platform/KApplication.h"
#include "engine/scene/KArchive.h"
#include "engine/scene/KObject.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/WorkingFolder.h"

namespace KTest {

// Offsets of "ClassObject"'s variables.
constexpr uint32_t kAtInt = 8, kAtFloat = 12, kAtString = 16, kAtPair = 68, kAtDynamic = 76, kAtRef = 84,
                   kAtHidden = 88, kAtItem = 92;
// Where "Probe" keeps its Color; the value its constructor stores and the native default.
constexpr uint32_t kAtColor = 4;
constexpr int32_t kConstructorColor = 5, kNativeColor = 7;

extern const char* const kObjectProgram;

// The native class of "Probe": native state that the script constructor and destructor log.
class ProbeObject : public KEngine::KObject {
public:
    ProbeObject(KEngine::Script::KClass* scriptClass, const char* name);
    ~ProbeObject() override;
    int nativeState = 0;

protected:
    void WriteScriptDefaults() override;
    void Dispose() override;
};

class ObjectApplication : public KEngine::KApplication {
public:
    bool Init(KEngine::KStartupInfo*) override { return true; }
    void Tick(float) override {}
    void Shutdown() override {}
    void RegisterClasses() override;
    void RegisterNatives() override;
    void OnObjectLoaded(KEngine::KUnknownPtr<KEngine::Managed> object) override;

    // Factories appended after the engine's: {class name, factory}.
    std::vector<std::pair<const char*, KEngine::Script::ClassFactory>> extraFactories;
    std::vector<KEngine::KUnknownPtr<KEngine::KObject>> loaded;
};

class ObjectFixture : public ScriptFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes the program (kObjectProgram unless told) and runs InitScripts.
    bool Start(const std::string& program = kObjectProgram);

    static KEngine::KUnknownPtr<KEngine::KObject> Make(const char* className, const char* name = "");
    static int32_t IntAt(const KEngine::KObject* object, uint32_t offset);
    static void SetIntAt(KEngine::KObject* object, uint32_t offset, int32_t value);

    // Every object of a text, read from memory to its end.
    static std::vector<KEngine::KUnknownPtr<KEngine::KObject>> ReadAll(const std::string& text);
    // An object written by KArchive, CR LF read back as "\n".
    static std::string Written(KEngine::KObject* object, bool headerOnly = false);
    // The prefabs of a text, scanned as the file fileName and parsed.
    static int LoadPrefabText(const std::string& text, const char* fileName = "Data\\Prefabs\\test.pfb");

    ObjectApplication application;
    std::unique_ptr<WorkingFolder> working;
    int64_t liveBefore = 0;
};

}  // namespace KTest
