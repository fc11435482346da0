// For fuzz targets over scene objects: the scene tests' program with sprites, materials and a
// mesh, the scene classes and the software device, written once to a working folder of this
// process's own and loaded through InitScripts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "bench/BenchScene.h"
#include "engine/platform/KApplication.h"
#include "engine/resources/KMaterial.h"
#include "engine/scene/DefaultObjects.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneClasses.h"
#include "engine/script/InitScripts.h"
#include "engine/script/KProgram.h"
#include "fuzz/FuzzDevice.h"
#include "tests/support/SceneProgram.h"
#include "tools/meshgen/MeshWriter.h"
#include "tools/spritegen/SpriteWriters.h"

namespace SceneFuzz {

// The test natives of the program, doing nothing but taking their arguments.
inline int TakesNothing(KEngine::Script::KThread*, KEngine::Managed*) { return 0; }
inline int TakesOneWord(KEngine::Script::KThread*, KEngine::Managed*) { return 4; }
inline int TakesTwoVec2(KEngine::Script::KThread*, KEngine::Managed*) { return 16; }

class Application : public KEngine::KApplication {
public:
    bool Init(KEngine::KStartupInfo*) override { return true; }
    void Tick(float) override {}
    void Shutdown() override {}
    void RegisterClasses() override { KEngine::RegisterSceneClasses(*this); }
    void RegisterNatives() override
    {
        KApplication::RegisterNatives();
        KEngine::Script::NativeTable& natives = KEngine::Script::KProgram::Get().Natives();
        natives.Install(200, &TakesOneWord);
        natives.Install(201, &TakesNothing);
        natives.Install(202, &TakesNothing);
        natives.Install(203, &TakesOneWord);
        natives.Install(204, &TakesTwoVec2);
    }
    void OnObjectLoaded(KEngine::KUnknownPtr<KEngine::Managed> object) override
    {
        scene.OnObjectLoaded(std::move(object));
    }

    KEngine::Scene scene;
};

using KBench::WriteFile;

// The first call sets everything up in a new folder under /tmp named after the target.
inline Application& Start(const char* target)
{
    using namespace KEngine;
    static Application application;
    static bool started = false;
    if (started) return application;
    KBench::EnterWorkingFolder(target, true);
    KBench::WriteSceneProgram(std::string(KTest::kSpriteClasses) + KTest::kDrawingClasses);
    SpriteGen::SaFile one;
    one.textures = {{4, 4}};
    one.animations = {{"still", 10, -1, {{0, 0, 0, 4, 4, -2, -2, 2, 2, std::vector<uint8_t>(64, 0xFF), {}}}}};
    WriteFile("one.sa", SpriteGen::WriteSa(one));
    WriteFile("count.sa", SpriteGen::WriteSa(SpriteGen::MakeNumberedAnimation("count", 10, 32, 0, 0xFF3050A0, false)));
    WriteFile("trim.tga", SpriteGen::WriteTga(SpriteGen::MakeImage(16, 8, {}), 32, true));
    WriteFile("Data/Materials/trim.mtl", "ClassTexture \"trim\" { Texture = \"trim.tga\"; }\n");
    WriteFile("Data/Materials/checker.mtl", "ClassTexture \"checker\" { Texture = \"trim.tga\"; BlendMode = 1; }\n");
    WriteFile("morph.msh", KTools::WriteMeshFile(KTools::MakeMorph(KTools::MakeCube(10.0f, 1, false), 2.0f)));
    WriteFile("box.msh", KTools::WriteMeshFile(KTools::MakeMorph(KTools::MakeCube(10.0f, 0, true), 1.5f)));

    FuzzDevice::Start();
    InstallDefaultRegistrars();
    if (!Script::InitScripts(application)) __builtin_trap();
    MaterialList::LoadFolder(KString("Data\\Materials"));
    started = true;
    return application;
}

}  // namespace SceneFuzz
