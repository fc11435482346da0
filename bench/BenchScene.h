// What the scene benchmarks build their engine from: an application that loads levels into a
// scene and its start on the software device, a working folder of the process's own, files written into it, the scene tests' program
// assembled over a benchmark's classes, and script variables set by name.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/foundation/KAllocator.h"
#include "engine/platform/KApplication.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMaterial.h"
#include "engine/scene/DefaultObjects.h"
#include "engine/scene/KObject.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneClasses.h"
#include "engine/script/InitScripts.h"
#include "engine/script/KClass.h"
#include "engine/script/KProgram.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptArena.h"
#include "render/SoftwareDevice.h"
#include "tests/support/SceneProgram.h"
#include "tools/ksasm/Assembler.h"

namespace KBench {

class BenchApplication : public KEngine::KApplication {
public:
    bool Init(KEngine::KStartupInfo*) override { return true; }
    void Tick(float) override {}
    void Shutdown() override {}
    void RegisterClasses() override { KEngine::RegisterSceneClasses(*this); }
    void OnObjectLoaded(KEngine::KUnknownPtr<KEngine::Managed> object) override
    {
        scene.OnObjectLoaded(std::move(object));
    }

    KEngine::Scene scene;
};

// The software device installed and the application started over the program and the materials
// of the working folder.
struct SceneEngine {
    void Start()
    {
        using namespace KEngine;
        startup.objectPool = GetObjectPool();
        if (!device.Init(&startup, "Render.log")) abort();
        SetRenderDevice(&device);
        InstallDefaultRegistrars();
        if (!Script::InitScripts(application)) abort();
        MaterialList::LoadFolder(KString("Data\\Materials"));
    }

    KEngine::KStartupInfo startup;
    KEngine::Render::SoftwareDevice device;
    BenchApplication application;
};

inline std::string& WorkingFolder()
{
    static std::string folder;
    return folder;
}

// A new folder "/tmp/<name>.XXXXXX" made the working folder, with "Data/Materials" in it when asked;
// it goes when the process ends, so runs leave nothing behind in /tmp.
inline void EnterWorkingFolder(const char* name, bool withMaterials)
{
    std::string& folder = WorkingFolder();
    folder = "/tmp/" + std::string(name) + ".XXXXXX";
    if (!mkdtemp(folder.data()) || chdir(folder.c_str()) != 0) abort();
    std::atexit([] {
        std::error_code ignored;
        std::filesystem::remove_all(WorkingFolder(), ignored);
    });
    if (withMaterials && (mkdir("Data", 0700) != 0 || mkdir("Data/Materials", 0700) != 0)) abort();
}

inline void WriteFile(const std::string& path, const std::string& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    const bool written = file && std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (file) std::fclose(file);
    if (!written) {
        fprintf(stderr, "%s: not written\n", path.c_str());
        abort();
    }
}

// The scene tests' program with these classes over the engine's, assembled.
inline std::vector<uint8_t> AssembleSceneProgram(const std::string& classes)
{
    std::vector<uint8_t> program;
    std::string error;
    if (!KTools::Assemble(KTest::SceneProgram(classes), program, error)) {
        fprintf(stderr, "scene program: %s\n", error.c_str());
        abort();
    }
    return program;
}

// The same written as the program file that InitScripts loads.
inline void WriteSceneProgram(const std::string& classes)
{
    const std::vector<uint8_t> program = AssembleSceneProgram(classes);
    WriteFile(KEngine::Script::kProgramFileName, std::string(program.begin(), program.end()));
}

inline void SetWord(KEngine::KObject* object, const char* variable, uint32_t value)
{
    KEngine::Script::ScriptArena::WriteWord(
        object->GetScriptObject()->Data() + KEngine::Script::KClass::GetVarOffset(variable, object->GetClass()), value);
}

inline void SetFloat(KEngine::KObject* object, const char* variable, float value)
{
    KEngine::Script::ScriptArena::WriteFloat(
        object->GetScriptObject()->Data() + KEngine::Script::KClass::GetVarOffset(variable, object->GetClass()), value);
}

}  // namespace KBench
