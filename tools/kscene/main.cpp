// kscene: a level loaded and shown as the game does it, for checking a level by hand.
//   kscene LEVEL [--frames N] [--dt S] [--seed N] [--png OUT]
// From the working folder: the paks of "Data", "Scripts.prg" with the scene classes and the
// engine and scene natives, the prefabs and "Data\Materials"; the software device runs in process, with no
// window and no sound. The random generator is seeded (1 unless given) before anything loads,
// so a level with particles draws the same frames each run. Then LEVEL is loaded as a scene and N frames of S seconds run (1 and 1/64
// unless given). Prints the entity list from its head, children indented two blanks a level:
//   CLASS "NAME" X Y Z [destroyed]
// The log goes to standard error; --png writes the last frame (and nothing is printed when it
// cannot).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/foundation/KAllocator.h"
#include "engine/foundation/KFile.h"
#include "engine/foundation/PakArchive.h"
#include "engine/foundation/Random.h"
#include "engine/platform/KApplication.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMaterial.h"
#include "engine/resources/KMesh.h"
#include "engine/resources/SpriteAnim.h"
#include "engine/scene/DefaultObjects.h"
#include "engine/scene/Entity.h"
#include "engine/scene/EntityList.h"
#include "engine/scene/KObjectList.h"
#include "engine/scene/Prefabs.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneClasses.h"
#include "engine/scene/SceneNatives.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/InitScripts.h"
#include "engine/script/KClass.h"
#include "engine/script/KProgram.h"
#include "render/PngWriter.h"
#include "render/SoftwareDevice.h"
#include "tools/toolargs/ToolArgs.h"
#include "tools/toollog/ToolLog.h"

using namespace KEngine;

namespace {

constexpr const char* kUsage = "usage: kscene LEVEL [--frames N] [--dt S] [--seed N] [--png OUT]\n";
constexpr long kMaxFrames = 1000000;
constexpr long kMaxSeed = 4294967295;

struct Options {
    std::string level;
    long frames = 1;
    float dt = 1.0f / 64.0f;
    uint32_t seed = 1;
    std::string png;
};

class SceneApplication : public KApplication {
public:
    bool Init(KStartupInfo*) override { return true; }
    void Tick(float) override {}
    void Shutdown() override {}
    void RegisterClasses() override { RegisterSceneClasses(*this); }
    void RegisterNatives() override
    {
        KApplication::RegisterNatives();
        InstallSceneNatives(Script::KProgram::Get().Natives());
    }
    void OnObjectLoaded(KUnknownPtr<Managed> object) override { scene.OnObjectLoaded(std::move(object)); }

    Scene scene;
};

std::string Quoted(const KString& name)
{
    std::string out = "\"";
    for (const char* c = name.CStr(); *c; ++c) out += *c == '"' ? "\"\"" : std::string(1, *c);
    return out + "\"";
}

void PrintEntity(Entity& entity, int depth)
{
    const Vec3 p = entity.GetPosition();
    const Script::KClass* scriptClass = entity.GetClass();
    // + 0.0 prints a -0 as 0.
    printf("%*s%s %s %g %g %g%s\n", depth * 2, "", scriptClass ? scriptClass->name.CStr() : "?",
           Quoted(entity.GetName()).c_str(), p.x + 0.0, p.y + 0.0, p.z + 0.0, entity.IsKilled() ? " destroyed" : "");
    for (KObject* child = entity.Children().Head(); child; child = KObjectList::Next(child))
        if (auto* childEntity = dynamic_cast<Entity*>(child)) PrintEntity(*childEntity, depth + 1);
}

int Error(const std::string& message)
{
    fprintf(stderr, "Error: %s\n", message.c_str());
    return 1;
}

int Run(const Options& options)
{
    SRand(options.seed);
    SceneApplication application;
    InstallDefaultRegistrars();
    LoadPakFiles(KString("Data"));
    int status = 0;
    if (!Script::InitScripts(application)) {
        status = Error(std::string("\"") + Script::kProgramFileName + "\" does not load");
    } else if (KFile probe{KString(options.level.c_str())}; !probe.OpenRead()) {
        status = Error("cannot open '" + options.level + "'");
    } else {
        probe.Close();
        Render::SoftwareDevice device;
        KStartupInfo startup;
        startup.objectPool = GetObjectPool();
        device.Init(&startup, nullptr);
        SetRenderDevice(&device);
        KObject::LoadPrefabs();
        MaterialList::LoadFolder(KString("Data\\Materials"));

        Scene& scene = application.scene;
        scene.LoadScene(KString(options.level.c_str()));
        for (long frame = 0; frame < options.frames; ++frame) {
            Scene::UpdateEntities(options.dt);
            scene.UpdateVisibleObjects();
            scene.RenderFrame();
        }
        if (!options.png.empty() && !Render::WritePng(options.png.c_str(), device.PresentedFrame().data(),
                                                      Render::kFrameWidth, Render::kFrameHeight, Render::kFrameWidth,
                                                      false))
            status = Error("cannot write '" + options.png + "'");
        else
            for (Entity* e = EntityList::Head(); e; e = EntityList::Next(e)) PrintEntity(*e, 0);

        scene.ReloadResources();
        scene.Queue().Clear();
        ReleaseAllMaterials();
        ClearSpriteAnimCache();
        MeshCache::Clear();
        ReleaseAllPrefabs();
        PrefabRegistry::Clear();
        SetRenderDevice(nullptr);
        device.Shutdown();
    }
    Script::UnloadScriptProgram();
    Script::ClassFactoryList::Clear();
    UnloadPakFiles();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string word = argv[i];
            const bool hasValue = i + 1 < argc;
            if (word == "--frames" && hasValue) options.frames = KTools::Integer(argv[++i], 0, kMaxFrames);
            else if (word == "--dt" && hasValue) {
                options.dt = KTools::Real(argv[++i]);
                if (!std::isfinite(options.dt) || options.dt < 0.0f) throw KTools::Failure{"the step must be 0 or more"};
            } else if (word == "--seed" && hasValue) options.seed = uint32_t(KTools::Integer(argv[++i], 0, kMaxSeed));
            else if (word == "--png" && hasValue) options.png = argv[++i];
            else if (word[0] != '-' && options.level.empty()) options.level = word;
            else throw KTools::Failure{};
        }
    } catch (const KTools::Failure& failure) {
        if (failure.message.empty()) {
            fputs(kUsage, stderr);
            return 2;
        }
        return Error(failure.message);
    }
    if (options.level.empty()) {
        fputs(kUsage, stderr);
        return 2;
    }
    int status;
    {
        KTools::ToolLog log(stderr, true);
        status = Run(options);
        fflush(stdout);
    }
    return status;
}
