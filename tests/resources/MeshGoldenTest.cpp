// Generated meshes loaded through the mesh cache and drawn by the software device from the render
// queue: turned cubes, opaque and see-through, one- and two-sided, a morph halfway between its
// frames, and a flat grid whose texture coordinates run past 1.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/KAllocator.h"
#include "engine/foundation/KMath.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMesh.h"
#include "engine/scene/RenderItem.h"
#include "render/SoftwareDevice.h"
#include "tests/support/RenderFixture.h"
#include "tests/support/TempDir.h"
#include "tools/meshgen/MeshWriter.h"

namespace {

using namespace KEngine;

// Draws all five items into one frame for the stored picture, then the morph and a cube alone to
// compare them with each other. The end takes things down in order, users before the device.
TEST(MeshGolden, CubesOneAndTwoSidedAMorphHalfwayAndAWrappedGrid)
{
    KTest::TempDir temp;
    KStartupInfo startup;
    startup.objectPool = GetObjectPool();
    Render::SoftwareDevice device;
    ASSERT_TRUE(device.Init(&startup, temp.File("Render.log").c_str()));
    SetRenderDevice(&device);
    // Writes the file and loads it by its full path, so the working folder plays no part.
    auto load = [&](const char* name, const KTools::MeshFileSpec& spec) {
        KUnknownPtr<KMesh> mesh = KMesh::GetMesh(temp.Write(name, KTools::WriteMeshFile(spec)).c_str());
        EXPECT_TRUE(mesh) << name;
        return mesh;
    };
    KUnknownPtr<KMesh> cube = load("cube.msh", KTools::MakeCube(60, 0, true));
    KUnknownPtr<KMesh> morph = load("morph.msh", KTools::MakeMorph(KTools::MakeCube(40, 1, true), 2.0f));
    KUnknownPtr<KMesh> grid = load("grid.msh", KTools::MakeGrid(4, 3, 30, 0, true, 2.5f));
    ASSERT_TRUE(cube && morph && grid);

    KUnknownPtr<KRenderMaterial> checker = KTest::MakeMaterial(KTest::MakeCheckerboard(16, 4), kBlendAlpha);
    KUnknownPtr<KRenderMaterial> twoSided =
        KTest::MakeMaterial(KTest::MakeCheckerboard(16, 4), kBlendAlpha, kMaterialTwoSided);
    // Holds references to the pointers above, so the list must not outlive them.
    struct Placed {
        const KUnknownPtr<KMesh>& mesh;
        const KUnknownPtr<KRenderMaterial>& material;
        Vec3 position;
        float alpha;
        bool turned;
    };
    const Placed placed[] = {
        {cube, checker, {70, -75, 0}, 1.0f, true},     {cube, checker, {200, -75, 0}, 0.55f, true},
        {cube, twoSided, {330, -75, 0}, 0.55f, true},  {morph, checker, {80, -215, 0}, 1.0f, true},
        {grid, checker, {270, -220, -1}, 1.0f, false},
    };
    float turn[9];
    EulerToMatrix(turn, 25, 35, 0);
    RenderQueue queue;
    // The queue is given the address of each item's record. Separate allocations keep those
    // addresses valid while the vector grows.
    std::vector<std::unique_ptr<MeshRenderItem>> items;
    for (const Placed& p : placed) {
        auto item = std::make_unique<MeshRenderItem>();
        KUnknownPtr<KRenderMesh> renderMesh = p.mesh->GetRenderMesh();
        item->SetMesh(renderMesh);
        // One slot covers all the faces, so a single material draws the whole mesh.
        item->slots.Resize(1);
        item->slots[0].material = p.material;
        item->slots[0].faceCount = renderMesh->GetFaceCount();
        item->SetPosition(p.position);
        if (p.turned) item->SetAxes(turn);
        item->colour[3] = p.alpha;
        queue.AddItem(&item->Record(), kRenderListMeshes);
        items.push_back(std::move(item));
    }
    // Index 3 is the morph's place in the list above. Blending frames 0 and 1 by 0.5 gives side
    // (40 + 80) / 2 = 60.
    items[3]->SetFrame(0, true, 1, 0.5f);  // halfway to twice the size

    Camera camera;
    // A view of 400 by 300 around (200, -150) spans x from 0 to 400 and y from -300 to 0, which
    // holds all five positions.
    camera.centreX = 200;
    camera.centreY = -150;
    camera.viewWidth = 400;
    camera.viewHeight = 300;
    FrameSettings settings;
    settings.clear = 1;
    settings.clearColour[0] = 0.15f;
    settings.clearColour[1] = 0.12f;
    settings.clearColour[2] = 0.1f;
    device.RenderFrame(&camera, &queue, &settings, KUnknownPtr<KRenderViewport>(), nullptr);
    KTest::ExpectGolden("mesh_cubes_morph_grid", device.PresentedFrame(), Render::kFrameWidth, Render::kFrameHeight);

    // Halfway from side 40 to side 80 the morph is the 60 cube, face for face.
    std::vector<uint32_t> alone[2];
    // Both items use the checker material, full alpha and the same turn, and get the same
    // position, so only the meshes could make the pictures differ. The morph goes to alone[0] and
    // the cube to alone[1].
    for (int i : {3, 0}) {
        queue.Clear();
        items[size_t(i)]->SetPosition({100, -150, 0});
        queue.AddItem(&items[size_t(i)]->Record(), kRenderListMeshes);
        device.RenderFrame(&camera, &queue, &settings, KUnknownPtr<KRenderViewport>(), nullptr);
        alone[i == 0] = device.PresentedFrame();
    }
    EXPECT_TRUE(alone[0] == alone[1]);

    // The queue refers to the items and the items hold render meshes, so they go first, then the
    // mesh pointers and the cache. Only then is the device unset and shut down.
    queue.Clear();
    items.clear();
    cube.Release();
    morph.Release();
    grid.Release();
    MeshCache::Clear();
    SetRenderDevice(nullptr);
    device.Shutdown();
    SetObjectPool(nullptr);
}

}  // namespace
