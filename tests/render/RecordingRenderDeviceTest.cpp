/*
 * Drives the recording device as a game would and compares the text it keeps of the calls, in
 * order, with the expected lines. Objects are named by kind and a running number, so a line can
 * refer to what an earlier one made. The second test shows operations failing on request through
 * the list of names in the device.
 */
#include "tests/support/RecordingRenderDevice.h"

#include <gtest/gtest.h>

namespace {

using namespace KEngine;
using KTest::RecordingRenderDevice;

// Draws during RenderFrame, so its three calls are listed after the frame's own line. It keeps a
// plain pointer, and the material must outlive it.
class DrawOverlay : public KCallback {
public:
    explicit DrawOverlay(KRenderMaterial* material) : material(material) {}
    void Invoke(void* argument) override
    {
        auto* renderer = static_cast<KRenderer2D*>(argument);
        const KClipRect clip{1, 2, 3, 4};
        renderer->SetClipRect(&clip);
        const KQuad quad{10, 20, 30, 40, 0, 0, 0.5f, 1};
        renderer->DrawQuads(material, KColour{1, 0.5f, 0, 1}, 1, &quad);
        renderer->DrawTiledQuad(material, KColour{}, quad, 8, 8, true, false);
    }
    KRenderMaterial* material;
};

TEST(RecordingRenderDevice, ListsDeviceAndRendererCallsInOrder)
{
    RecordingRenderDevice device;
    // Registers the name and size first: the 16 x 8 given here is what the texture and the
    // material later report.
    device.AddTextureFile("Data\\Tile.tga", 16, 8);
    KUnknownPtr<KRenderTexture> texture;
    device.LoadTexture("Data\\Tile.tga", texture);
    ASSERT_FALSE(texture.IsNull());
    EXPECT_EQ(texture->Width(), 16u);
    ASSERT_NE(texture->Lock(0, 0), nullptr);

    KMaterialDesc desc;
    desc.ResizeStages(1);
    desc.stages[0].blendMode = kBlendAlpha;
    desc.stages[0].texture = texture;
    KUnknownPtr<KRenderMaterial> material;
    device.CreateMaterial(kMaterialKindStandard, desc, material);
    EXPECT_EQ(material->Height(), 8u);

    DrawOverlay overlay(material.Get());
    device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &overlay);
    const std::vector<std::string> expected = {
        "LoadTexture(\"Data\\Tile.tga\") -> texture#1",
        "CreateMaterial(2, flags 0x0, alpha 1, stages [blend 1, texture#1]) -> material#2",
        "RenderFrame(null, null, null, null, overlay)",
        "SetClipRect(1, 2, 3, 4)",
        "DrawQuads(material#2, (1, 0.5, 0, 1), 1, [10, 20, 30, 40 | 0, 0, 0.5, 1])",
        "DrawTiledQuad(material#2, (1, 1, 1, 1), [10, 20, 30, 40 | 0, 0, 0.5, 1], 8, 8, 1, 0)",
    };
    EXPECT_EQ(device.calls, expected);
    EXPECT_EQ(device.CallsOf("DrawQuads").size(), 1u);
}

TEST(RecordingRenderDevice, ListedOperationsFail)
{
    RecordingRenderDevice device;
    // Names listed here make the matching calls fail until the list is cleared.
    device.failing = {"SetVideoMode", "CreateMesh", "LoadTexture"};
    EXPECT_FALSE(device.SetVideoMode(800, 600, 32, 0, kVideoModeDefault | kVideoModeFullscreen));
    EXPECT_FALSE(device.IsFullscreen());
    KUnknownPtr<KRenderMesh> mesh;
    device.CreateMesh(6, 3, 1, 1, 0, mesh);
    EXPECT_TRUE(mesh.IsNull());
    device.failing.clear();
    device.CreateMesh(6, 3, 1, 1, 0, mesh);
    ASSERT_FALSE(mesh.IsNull());
    int stride = 0;
    EXPECT_TRUE(mesh->LockVertices());
    EXPECT_NE(mesh->GetVertexStream(0, kStreamTextureCoordinates, stride), nullptr);
    KUnknownPtr<KRenderTexture> texture;
    // The list is empty by now; this load fails because the name was never registered with
    // AddTextureFile.
    device.LoadTexture("unknown.tga", texture);
    EXPECT_TRUE(texture.IsNull());
    EXPECT_EQ(device.calls.back(), "LoadTexture(\"unknown.tga\") -> null");
}

}  // namespace
