// Hostile bytes as a level: loaded through the scene over the scene tests' program, sprites,
// materials and mesh, three frames updated, then the visible objects queued and drawn on the
// software device. Each input's scene is dropped before the next.
#include <cstdint>
#include <string>

#include "engine/scene/Scene.h"
#include "fuzz/SceneFuzz.h"

using namespace KEngine;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    Scene& scene = SceneFuzz::Start("fuzz_level").scene;
    SceneFuzz::WriteFile("level.lvl", std::string(reinterpret_cast<const char*>(data), size));
    scene.LoadScene(KString("level.lvl"));
    for (int frame = 0; frame < 3; ++frame) Scene::UpdateEntities(1.0f / 64.0f);
    scene.UpdateVisibleObjects();
    scene.RenderFrame();
    scene.ReloadResources();
    scene.Queue().Clear();
    return 0;
}
