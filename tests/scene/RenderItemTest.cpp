/*
 * Exercises render items and the queue that links them: meshes come from Render::SoftwareMesh, and
 * a recording device writes down what it is shown. Items are linked into the queue's lists, so an
 * item is in one list at a time and leaves it on destruction. The mesh tests set a mesh, then a
 * frame with an optional blend target and weight, and check the bounds and picks that follow from
 * that state. Sprite picks depend on position, scale and axes instead.
 */
#include "engine/scene/RenderItem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "engine/foundation/Status.h"
#include "render/SoftwareMesh.h"
#include "tests/support/RecordingRenderDevice.h"

namespace {

using namespace KEngine;

// A device mesh of one triangle per frame, frame f's triangle being `triangles[f]` (9 floats).
KUnknownPtr<KRenderMesh> TriangleMesh(const std::vector<std::vector<float>>& triangles)
{
    KUnknownPtr<KRenderMesh> mesh(Render::SoftwareMesh::Create(0, 3, 1, int(triangles.size())));
    uint32_t* faces = mesh->LockFaces();
    faces[0] = 0, faces[1] = 1, faces[2] = 2;
    mesh->UnlockFaces();
    mesh->LockVertices();
    for (size_t f = 0; f < triangles.size(); ++f) {
        int stride = 0;
        float* p = mesh->GetVertexStream(int(f), kStreamPosition, stride);
        for (int v = 0; v < 3; ++v) {
            // The stride counts bytes, hence the step through char pointers. The source is packed:
            // y of vertex 2 is float 2 * 3 + 1 = 7.
            float* at = reinterpret_cast<float*>(reinterpret_cast<char*>(p) + v * stride);
            for (int i = 0; i < 3; ++i) at[i] = triangles[f][size_t(v) * 3 + size_t(i)];
        }
    }
    mesh->UnlockVertices();
    return mesh;
}

std::vector<RenderItemRecord*> HeadToTail(const RenderItemList& list)
{
    std::vector<RenderItemRecord*> found;
    for (RenderItemRecord* item = list.Head(); item; item = RenderItemList::Next(item)) found.push_back(item);
    return found;
}

// [SECTION] Queue

TEST(RenderQueueTest, ItemsAreAddedAtTheHeadAndMoveBetweenLists)
{
    // Declared before the items and so destroyed after them: an item that ends while queued still
    // has a list to leave.
    RenderQueue queue;
    SpriteRenderItem first, second, third;
    queue.AddItem(&first, kRenderListSprites);
    queue.AddItem(&second, kRenderListSprites);
    queue.AddItem(&third, kRenderListSprites);
    EXPECT_EQ(HeadToTail(queue.lists[1]), (std::vector<RenderItemRecord*>{&third, &second, &first}));

    MeshRenderItem mesh;
    queue.AddItem(&mesh, kRenderListMeshes);
    EXPECT_EQ(queue.lists[0].Count(), 1);
    queue.AddItem(&mesh, kRenderListParticles);
    EXPECT_EQ(queue.lists[0].Count(), 0);
    EXPECT_EQ(HeadToTail(queue.lists[5]), (std::vector<RenderItemRecord*>{&mesh}));

    queue.AddItem(&first, kRenderListCount);  // no such list: left where it is
    EXPECT_EQ(queue.lists[1].Count(), 3);

    queue.Clear();
    for (const RenderItemList& list : queue.lists) EXPECT_TRUE(list.IsEmpty());
    EXPECT_EQ(first.link.list, nullptr);
    EXPECT_EQ(second.link.next, nullptr);
    EXPECT_EQ(third.link.prev, nullptr);
}

TEST(RenderQueueTest, TheDeviceReadsEveryListInPlaceHiddenItemsIncluded)
{
    RenderQueue queue;
    Camera camera;
    FrameSettings settings;
    MeshRenderItem mesh;
    SpriteRenderItem shown, hidden;
    ParticleRenderItem particles;
    mesh.SetPosition({1, 2, 3});
    hidden.Hide();
    queue.AddItem(&particles, kRenderListParticles);
    queue.AddItem(&shown, kRenderListSprites);
    queue.AddItem(&hidden, kRenderListSprites);
    queue.AddItem(&mesh, kRenderListMeshes);
    KTest::RecordingRenderDevice device;
    // The items were added in reverse of the list order, yet the device sees the lists by index
    // and each from its head, so the hidden sprite, added last, comes before the shown one. Hidden
    // items are passed along with their flag, so the queue itself filters nothing.
    device.RenderFrame(&camera, &queue, &settings, KUnknownPtr<KRenderViewport>(), nullptr);
    EXPECT_EQ(device.calls, (std::vector<std::string>{
                                "RenderFrame(camera, queue, settings, null, null)",
                                "QueueItem(list 0, kind 1, hidden 0, at (1, 2, 3))",
                                "QueueItem(list 1, kind 5, hidden 1, at (0, 0, 0))",
                                "QueueItem(list 1, kind 5, hidden 0, at (0, 0, 0))",
                                "QueueItem(list 5, kind 7, hidden 0, at (0, 0, 0))",
                            }));
    EXPECT_EQ(camera.viewWidth, 256.0f);
    EXPECT_EQ(settings.value68, 1.0f);
}

TEST(RenderQueueTest, AnItemDestroyedWhileQueuedLeavesItsList)
{
    RenderQueue queue;
    SpriteRenderItem kept;
    queue.AddItem(&kept, kRenderListSprites);
    {
        auto dying = std::make_unique<ParticleRenderItem>();
        auto lines = std::make_unique<LineRenderItem>();
        queue.AddItem(dying.get(), kRenderListSprites);
        queue.AddItem(lines.get(), kRenderListLines);
        lines->Resize(2);
    }
    EXPECT_EQ(HeadToTail(queue.lists[1]), (std::vector<RenderItemRecord*>{&kept}));
    EXPECT_TRUE(queue.lists[2].IsEmpty());
}

TEST(RenderItemTest, KindsAndInitialValues)
{
    MeshRenderItem mesh;
    SpriteRenderItem sprite;
    LineRenderItem lines;
    ParticleRenderItem particles;
    EXPECT_EQ(mesh.kind, 1);
    EXPECT_EQ(lines.kind, 2);
    EXPECT_EQ(sprite.kind, 5);
    EXPECT_EQ(particles.kind, 7);
    EXPECT_EQ(sprite.deviceFlag1, 1);
    EXPECT_EQ(sprite.left, -0.5f);
    EXPECT_EQ(sprite.topV, 1.0f);
    EXPECT_EQ(particles.quads.GrowBy(), 32);
    EXPECT_EQ(mesh.slots.GrowBy(), 2);

    RenderItem& base = sprite;
    base.Hide();
    EXPECT_EQ(sprite.hidden, 1);
    base.Show();
    EXPECT_EQ(sprite.hidden, 0);
    base.SetPosition({1, 2, 3});
    base.SetScale({4, 5, 6});
    const float axes[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    base.SetAxes(axes);
    EXPECT_EQ(sprite.position.z, 3.0f);
    EXPECT_EQ(sprite.scale.y, 5.0f);
    EXPECT_EQ(sprite.axes[3], -1.0f);

    // Starts at 7 to show that a miss writes the outputs too: distance becomes 0 and the normal
    // gets a z of 1.
    float distance = 7.0f;
    Vec3 normal;
    EXPECT_FALSE(lines.Pick({}, distance, normal));
    EXPECT_EQ(distance, 0.0f);
    EXPECT_EQ(normal.z, 1.0f);
}

TEST(RenderItemTest, PackColorClampsBeforeTruncating)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Channels pack as alpha, red, green, blue from the top byte down. 0.5 * 255 is 127.5 and
    // truncates to 0x7F. Without the clamp 1.01 would give 257, more than a byte holds, and spill
    // into alpha. NaN ends as 0, in alpha as in the colours.
    struct Case {
        float rgba[4];
        uint32_t packed;
    } cases[] = {
        {{1.0f, 0.5f, 0.0f, 1.0f}, 0xFFFF7F00},
        {{0.0f, 0.0f, 0.0f, 0.0f}, 0},
        {{1.01f, 0.0f, 0.0f, 1.0f}, 0xFFFF0000},
        {{-0.2f, 0.0f, 0.0f, 1.0f}, 0xFF000000},
        {{nan, 1.0f, nan, nan}, 0x0000FF00},
    };
    for (const Case& c : cases) EXPECT_EQ(PackColor(c.rgba), c.packed) << std::hex << c.packed;
}

TEST(RenderItemTest, LinesAreResizedZeroedAndSetWithinTheirCount)
{
    LineRenderItem item;
    item.Resize(2);
    const float red[4] = {1, 0, 0, 1};
    item.SetLine(1, {1, 2, 3}, {4, 5, 6}, red);
    // With a count of 2 the last index is 1, so this call changes nothing.
    item.SetLine(2, {9, 9, 9}, {9, 9, 9}, red);
    EXPECT_EQ(item.lineCount, 2u);
    EXPECT_EQ(item.lines[0].to.colour, 0u);
    EXPECT_EQ(item.lines[1].from.y, 2.0f);
    EXPECT_EQ(item.lines[1].to.x, 4.0f);
    EXPECT_EQ(item.lines[1].to.colour, 0xFFFF0000u);
    item.Resize(1);
    EXPECT_EQ(item.lines[0].from.x, 0.0f);
}

// [SECTION] Mesh items

TEST(MeshItemTest, SetFrameReducesAndBlendsOnlyTowardAnotherExistingFrame)
{
    const std::vector<float> tri = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    MeshRenderItem item;
    item.SetFrame(3, false, 0, 0);  // no mesh: nothing
    EXPECT_EQ(item.frame, 0u);
    item.SetMesh(TriangleMesh({tri, tri, tri}));

    // The frame is reduced by the frame count, 7 % 3 = 1, but the target is not: 5 names no frame
    // and turns blending off, though 5 % 3 = 2 would be a valid other frame. Blending toward the
    // frame itself is off too. The last case needs unsigned arithmetic: 4000000000 % 3 is 1, while
    // the same bits as a signed 32-bit int are -294967296, which leaves 0.
    struct Case {
        uint32_t frame;
        bool blend;
        uint32_t target;
        uint32_t frameAfter;
        bool blending;
    } cases[] = {
        {7, false, 0, 1, false},
        {1, true, 5, 1, false},
        {2, true, 2, 2, false},
        {2, true, 0, 2, true},
        {4000000000u, false, 0, 4000000000u % 3, false},
    };
    for (const Case& c : cases) {
        item.SetFrame(c.frame, c.blend, c.target, 0.25f);
        EXPECT_EQ(item.frame, c.frameAfter) << c.frame;
        EXPECT_EQ(item.blending != 0, c.blending) << c.frame;
    }

    MeshRenderItem single;
    single.SetMesh(TriangleMesh({tri}));
    single.SetFrame(4000000000u, false, 0, 0);
    EXPECT_EQ(single.frame, 0u);

    // A mesh without frames (the software device makes none) leaves the item as it is.
    struct FramelessMesh final : KRenderMesh {
        int GetFrameCount() override { return 0; }
        int GetFaceCount() override { return 0; }
        bool GetFrameBounds(int, float*, float*) override { return false; }
        uint32_t* LockFaces() override { return nullptr; }
        void UnlockFaces() override {}
        bool LockVertices() override { return false; }
        void UnlockVertices() override {}
        float* GetVertexStream(int, int, int&) override { return nullptr; }
        void Finish() override {}
    };
    MeshRenderItem empty;
    empty.SetMesh(KUnknownPtr<KRenderMesh>(new FramelessMesh));
    // A value other than 0 shows that nothing was written. A remainder by a count of zero is
    // undefined, so SetFrame has to leave before it reduces the frame.
    empty.frame = 5;
    empty.SetFrame(9, true, 0, 0.5f);
    EXPECT_EQ(empty.frame, 5u);
    EXPECT_EQ(empty.blending, 0);
}

TEST(MeshItemTest, SetMeshResetsTheFrameOnlyForAnotherMesh)
{
    const std::vector<float> tri = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    KUnknownPtr<KRenderMesh> mesh = TriangleMesh({tri, tri});
    MeshRenderItem item;
    item.SetMesh(mesh);
    item.SetFrame(1, true, 0, 0.5f);
    // Setting the same mesh again keeps frame and blend. The mesh set after it has a single frame,
    // where a kept index of 1 would point past the end.
    item.SetMesh(mesh);
    EXPECT_EQ(item.frame, 1u);
    EXPECT_EQ(item.blending, 1);
    item.SetMesh(TriangleMesh({tri}));
    EXPECT_EQ(item.frame, 0u);
    EXPECT_EQ(item.blending, 0);
}

TEST(MeshItemTest, FrameBoundsBlendBothFrames)
{
    MeshRenderItem item;
    Vec3 lo, hi;
    SetStatus(0);
    EXPECT_FALSE(item.GetFrameBounds(lo, hi));
    EXPECT_EQ(GetStatus(), 1);

    item.SetMesh(TriangleMesh({{0, 0, 0, 2, 0, 0, 0, 2, 0}, {0, 0, 0, 4, 0, 0, 0, 4, 2}}));
    ASSERT_TRUE(item.GetFrameBounds(lo, hi));
    EXPECT_EQ(GetStatus(), 0);
    EXPECT_EQ(hi.x, 2.0f);
    // A weight of 0.25 moves each bound a quarter of the way to frame 1: x between 2 and 4 gives
    // 2.5, z between 0 and 2 gives 0.5.
    item.SetFrame(0, true, 1, 0.25f);
    ASSERT_TRUE(item.GetFrameBounds(lo, hi));
    EXPECT_FLOAT_EQ(hi.x, 2.5f);
    EXPECT_FLOAT_EQ(hi.y, 2.5f);
    EXPECT_FLOAT_EQ(hi.z, 0.5f);
    EXPECT_FLOAT_EQ(lo.x, 0.0f);
}

TEST(MeshItemTest, PicksTestTheBlendedBoxThenTheNearerFramesTriangles)
{
    // Frame 0: a triangle near x = 0..2; frame 1: the same moved up to x = 10..12. Both in z = 0.
    MeshRenderItem item;
    item.SetMesh(TriangleMesh({{0, 0, 0, 2, 0, 0, 0, 2, 0}, {10, 0, 0, 12, 0, 0, 10, 2, 0}}));
    auto pickAt = [&](float x, float y) {
        // The ray starts 10 above the plane of the triangles and runs straight down, so with no
        // scale a hit is at distance 10, and x and y alone decide whether there is one.
        PickQuery query{{x, y, 10}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}};
        float distance = 0;
        Vec3 normal;
        const bool hit = item.Pick(query, distance, normal);
        return hit ? distance : -1.0f;
    };
    EXPECT_FLOAT_EQ(pickAt(0.5f, 0.5f), 10.0f);
    EXPECT_EQ(pickAt(1.5f, 1.5f), -1.0f);  // inside the box, beside the triangle
    EXPECT_EQ(pickAt(5.0f, 0.5f), -1.0f);  // outside the box

    // Blended half way the box spans x = 5..7; weight 0.5 still tests frame 0's triangle.
    item.SetFrame(0, true, 1, 0.5f);
    EXPECT_EQ(pickAt(10.5f, 0.5f), -1.0f);
    // At 0.51 the box spans x = 5.1 to 7.1, a stretch that neither triangle touches, so the box
    // test alone turns the pick down.
    item.SetFrame(0, true, 1, 0.51f);
    EXPECT_EQ(pickAt(0.5f, 0.5f), -1.0f);  // outside the blended box
    item.SetFrame(0, false, 0, 0);
    item.SetScale({2, 2, 2});
    EXPECT_FLOAT_EQ(pickAt(1.5f, 1.5f), 5.0f);  // local (0.75, 0.75), distance in local units
    // Neither scale can be undone to bring the ray into local space: 1 / 0 is infinite and 1 /
    // infinity is 0. Pick has to report a miss for both.
    for (float zero : {0.0f, std::numeric_limits<float>::infinity()}) {
        item.SetScale({1, zero, 1});
        EXPECT_EQ(pickAt(0.5f, 0.5f), -1.0f) << zero;
    }
}

TEST(MeshItemTest, BlendedPicksUseTheTargetAboveHalfWeight)
{
    // Both frames share one box; frame 0 covers the lower-left half, frame 1 the upper-right.
    MeshRenderItem item;
    // Frame 1's triangle is frame 0's after half a turn about (1, 1), so box and winding are the
    // same and blending leaves the box where it is. The pick then depends on the chosen triangle
    // alone: (0.5, 0.5) lies below the diagonal x + y = 2, (1.5, 1.5) above it.
    item.SetMesh(TriangleMesh({{0, 0, 0, 2, 0, 0, 0, 2, 0}, {2, 2, 0, 0, 2, 0, 2, 0, 0}}));
    auto hits = [&](float x, float y) {
        PickQuery query{{x, y, 5}, {0, 0, -1}, {1, 0, 0}, {0, 1, 0}};
        float distance = 0;
        Vec3 normal;
        return item.Pick(query, distance, normal);
    };
    item.SetFrame(0, true, 1, 0.5f);
    EXPECT_TRUE(hits(0.5f, 0.5f));
    EXPECT_FALSE(hits(1.5f, 1.5f));
    item.SetFrame(0, true, 1, 0.51f);
    EXPECT_FALSE(hits(0.5f, 0.5f));
    EXPECT_TRUE(hits(1.5f, 1.5f));
}

// [SECTION] Sprite items

TEST(SpriteItemTest, PicksEitherTriangleOfTheQuadInTheQueryPlane)
{
    SpriteRenderItem item;
    item.SetPosition({10, 20, 0});
    item.SetScale({4, 2, 1});
    // Scaled 4 by 2 about (10, 20), the quad spans x 8 to 12 and y 19 to 21. The two hits mirror
    // each other through the centre, so each falls in a different triangle. Rays start at z = -10,
    // which makes the distance 10.
    struct Case {
        float x, y;
        bool hit;
    } cases[] = {
        {11.5f, 20.5f, true},   // one triangle
        {8.5f, 19.5f, true},    // the other
        {12.5f, 20.0f, false},  // beside
        {10.0f, 21.5f, false},  // above
    };
    for (const Case& c : cases) {
        PickQuery query{{c.x, c.y, -10}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}};
        float distance = 0;
        Vec3 normal;
        EXPECT_EQ(item.Pick(query, distance, normal), c.hit) << c.x << ", " << c.y;
        if (c.hit) EXPECT_FLOAT_EQ(distance, 10.0f);
    }

    // Turned a quarter about z: the wide quad stands upright.
    const float quarter[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    item.SetAxes(quarter);
    float distance = 0;
    Vec3 normal;
    // The quad now spans x 9 to 11 and y 18 to 22. This point would have missed before the turn;
    // the next one is the first hit from the table above, now beside the quad.
    EXPECT_TRUE(item.Pick({{10.5f, 21.5f, -10}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, distance, normal));
    EXPECT_FALSE(item.Pick({{11.5f, 20.5f, -10}, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}}, distance, normal));
}

TEST(SpriteItemTest, SetMaterialHoldsTheNewMaterialOnly)
{
    struct Material final : KRenderMaterial {
        uint32_t Width() override { return 0; }
        uint32_t Height() override { return 0; }
    };
    KUnknownPtr<KRenderMaterial> a(new Material), b(new Material);
    SpriteRenderItem item;
    item.SetMaterial(a);
    // One reference is the local handle's, the other the item's. The count falling back to 1 shows
    // that the item let go of the old material.
    EXPECT_EQ(a->RefCount(), 2);
    item.SetMaterial(b);
    EXPECT_EQ(a->RefCount(), 1);
    EXPECT_EQ(item.material.Get(), b.Get());
}

}  // namespace
