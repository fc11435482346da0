/*
 * Checks what a software-drawn frame looks like after sprites, meshes, particle batches and lines
 * are queued, by reading single pixels or comparing whole frames with golden pictures. A test
 * builds records, hands their addresses to the queue, calls Render() and reads the presented frame
 * back through Pixel(). Sprite() and MeshItem() keep their records in the fixture, while particle
 * and line records are locals of a test, which therefore empties the queue before it returns.
 * Where the expected colour depends on blending, the same colours are blended on a one-pixel
 * reference surface. Unless a test moves the camera, one world unit is one pixel; world y runs up
 * while frame rows run down.
 */
#include "render/SoftwareQueue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/KAllocator.h"
#include "engine/foundation/KMath.h"
#include "engine/platform/KStartupInfo.h"
#include "render/Renderer2D.h"
#include "render/SoftwareDevice.h"
#include "render/SoftwareMesh.h"
#include "tests/support/RenderFixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace KEngine;
using namespace KEngine::Render;

// 0.1 of 255 is 25.5, expected as 26 (0x1A), and 0.2 of 255 is 51 (0x33), so this value also fixes
// how the clear colour is rounded.
constexpr uint32_t kBackground = 0xFF1A1A33;  // the clear colour (0.1, 0.1, 0.2)

// 8 x 10 texels: an "F" on a transparent ground, so that any turn or mirror shows.
KUnknownPtr<SoftwareTexture> MakeLetterF()
{
    // Static, so the lambda below can read the rows without capturing them.
    static const char* const rows[] = {"########", "##......", "##......", "######..", "######..",
                                       "##......", "##......", "##......", "##......", "##......"};
    return KTest::MakeTexture(8, 10, [](int x, int y) -> uint32_t {
        if (rows[y][x] != '#') return 0x00000000;
        // The row test comes first, so the two leftmost texels of the top row are red, not blue.
        return y == 0 ? 0xFFE03020 : x < 2 ? 0xFF2060E0 : 0xFF20C040;  // red top bar, blue stem, green arm
    });
}

// A soft disc: full colour at the centre, fading to transparent at the rim.
KUnknownPtr<SoftwareTexture> MakeDisc(int size)
{
    // Distances are taken from texel centres, so no texel lies exactly on the middle: at size 32
    // the nearest four are 0.022 away and get alpha 244, not 255.
    return KTest::MakeTexture(size, size, [size](int x, int y) -> uint32_t {
        const double dx = (x + 0.5) / size - 0.5, dy = (y + 0.5) / size - 0.5;
        // Corner texels lie farther than 0.5 from the middle, where the fade would be negative;
        // the clamp keeps their alpha at 0. The colour stays white throughout, so only alpha
        // carries the shape.
        const double fade = std::max(0.0, 1.0 - std::sqrt(dx * dx + dy * dy) * 2.0);
        return uint32_t(std::lround(fade * 255.0)) << 24 | 0x00FFFFFF;
    });
}

// Holds the device, the queue and the records that the helpers make. The helpers queue a record
// first and return a reference, so a test can still change it before Render(), which reads it in
// place.
struct SoftwareQueueTest : testing::Test {
    void SetUp() override
    {
        // The pool has to be in the startup info before Init() receives it.
        startup.objectPool = &pool;
        ASSERT_TRUE(device.Init(&startup, temp.File("Render.log").c_str()));
        settings.clear = 1;
        settings.clearColour[0] = 0.1f;
        settings.clearColour[1] = 0.1f;
        settings.clearColour[2] = 0.2f;
        // One world unit a pixel, world y up: (x, y) lands on pixel (x, 600 - y).
        camera.centreX = 400;
        camera.centreY = 300;
        camera.viewWidth = 800;
        camera.viewHeight = 600;
    }
    void TearDown() override
    {
        // The queue goes first because it was given the addresses of the records freed next. The
        // mesh records hold references to device meshes, so they go before the device shuts down,
        // and the global pool pointer is cleared last, before the fixture's pool is destroyed.
        queue.Clear();
        sprites.clear();
        meshes.clear();
        device.Shutdown();
        SetObjectPool(nullptr);
    }

    SpriteItemRecord& Sprite(float x, float y, float z, float size, uint32_t argb, int list = kRenderListSprites)
    {
        // Each record has its own allocation, so the address given to the queue stays valid when
        // the vector grows.
        sprites.push_back(std::make_unique<SpriteItemRecord>());
        SpriteItemRecord& s = *sprites.back();
        s.kind = kRenderItemSprite;
        s.position = {x, y, z};
        s.scale = {size, size, 1};
        // Unpacks ARGB into red, green, blue, alpha with shifts 16, 8, 0 and 24: 0x80FF4040
        // becomes 1.0, 0.251, 0.251, 0.502.
        for (int c = 0; c < 4; ++c) s.colour[c] = float((argb >> (c == 3 ? 24 : 16 - 8 * c)) & 0xFF) / 255.0f;
        queue.AddItem(&s, list);
        return s;
    }
    // Rendering leaves the queue filled, so a second call draws the same records again with
    // whatever the test changed in between.
    void Render() { device.RenderFrame(&camera, &queue, &settings, KUnknownPtr<KRenderViewport>(), nullptr); }
    // A device mesh of one frame per entry of frames (x, y, z, u, v per vertex) and the faces given.
    KUnknownPtr<KRenderMesh> Mesh(const std::vector<std::vector<float>>& frames, const std::vector<uint32_t>& faces)
    {
        // Five floats make a vertex. The first frame sets the count for all of them, so frames
        // must not be empty and every entry needs the same length.
        const int vertexCount = int(frames[0].size() / 5);
        KUnknownPtr<KRenderMesh> mesh;
        device.CreateMesh(kVertexTextureCoordinates, vertexCount, int(faces.size() / 3), int(frames.size()), 0, mesh);
        std::copy(faces.begin(), faces.end(), mesh->LockFaces());
        mesh->UnlockFaces();
        mesh->LockVertices();
        for (size_t f = 0; f < frames.size(); ++f) {
            int ps = 0, ts = 0;
            // The strides come back in bytes, so the streams are walked as char pointers and cast
            // to float only for the copy. That works whether or not the two streams are
            // interleaved.
            auto* p = reinterpret_cast<char*>(mesh->GetVertexStream(int(f), kStreamPosition, ps));
            auto* t = reinterpret_cast<char*>(mesh->GetVertexStream(int(f), kStreamTextureCoordinates, ts));
            for (int v = 0; v < vertexCount; ++v) {
                std::copy_n(&frames[f][size_t(v) * 5], 3, reinterpret_cast<float*>(p + v * ps));
                std::copy_n(&frames[f][size_t(v) * 5 + 3], 2, reinterpret_cast<float*>(t + v * ts));
            }
        }
        mesh->UnlockVertices();
        // Called once faces and vertices are both written and unlocked.
        mesh->Finish();
        return mesh;
    }
    // The item starts without material slots; AddSlot() gives ranges of its faces a material.
    MeshItemRecord& MeshItem(const KUnknownPtr<KRenderMesh>& mesh)
    {
        meshes.push_back(std::make_unique<MeshItemRecord>());
        MeshItemRecord& m = *meshes.back();
        m.kind = kRenderItemMesh;
        m.mesh = mesh;
        queue.AddItem(&m, kRenderListMeshes);
        return m;
    }
    static void AddSlot(MeshItemRecord& item, const KUnknownPtr<SoftwareMaterial>& material, int first, int count)
    {
        // Grows the array first and only then takes the reference, so it points into the resized
        // storage.
        item.slots.Resize(item.slots.Count() + 1);
        MaterialSlot& slot = item.slots[item.slots.Count() - 1];
        slot.material = material;
        // Counted in faces, not indices: first 2 with count 1 is the third triangle, indices 6 to
        // 8.
        slot.firstFace = first;
        slot.faceCount = count;
    }
    KUnknownPtr<SoftwareMaterial> Solid(uint32_t argb, uint32_t flags = 0)
    {
        // With a single texel every texture coordinate gives the same colour, so the test meshes
        // can leave u and v at 0.
        return KTest::MakeMaterial(KTest::MakeTexture(1, 1, [argb](int, int) { return argb; }), kBlendAlpha, flags);
    }
    // Row 0 is the top of the frame. There is no range check, so x and y must lie inside the
    // frame.
    uint32_t Pixel(int x, int y) const { return device.PresentedFrame()[size_t(y) * kFrameWidth + size_t(x)]; }

    KTest::TempDir temp;
    // Declared before the device, so it is destroyed after it.
    KAllocator pool;
    KStartupInfo startup;
    SoftwareDevice device;
    Camera camera;
    FrameSettings settings;
    RenderQueue queue;
    // Declared after the queue and thus destroyed before it, which is why TearDown() empties the
    // queue by hand.
    std::vector<std::unique_ptr<SpriteItemRecord>> sprites;
    std::vector<std::unique_ptr<MeshItemRecord>> meshes;
};

// [SECTION] Camera and clearing

TEST_F(SoftwareQueueTest, ViewRectangleFillsTheFrameWithWorldYUp)
{
    // Off the origin and zoomed twice: the view spans x 100..500, y -250..50.
    camera.centreX = 300;
    camera.centreY = -100;
    camera.viewWidth = 400;
    camera.viewHeight = 300;
    // The scale of 10 multiplies the rectangle set below: right 2 reaches 20 units from the
    // position, and bottom 4 reaches 40 units up, since world y grows upward.
    SpriteItemRecord& s = Sprite(0, 0, 0, 10, 0xFFFFFFFF);
    s.left = 0;  // world x 110..130, y -20..40 through the scale
    s.right = 2;
    s.top = -2;
    s.bottom = 4;
    s.position = {110, 0, 0};
    Render();
    // x 110..130 -> pixels 20..60; y 40..-20 -> rows 20..140.
    EXPECT_EQ(Pixel(20, 20), 0xFFFFFFFFu);
    // At two pixels a unit, x 130 is (130 - 100) * 2 = 60 and y -20 is (50 + 20) * 2 = 140. Those
    // far edges are exclusive: column 59 and row 139 are the last ones drawn.
    EXPECT_EQ(Pixel(59, 139), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(19, 20), kBackground);
    EXPECT_EQ(Pixel(60, 20), kBackground);
    EXPECT_EQ(Pixel(20, 19), kBackground);
    EXPECT_EQ(Pixel(20, 140), kBackground);
}

TEST_F(SoftwareQueueTest, ClearColourOnlyWithTheFlagAndNoSceneWithoutAUsableView)
{
    Sprite(400, 300, 0, 100, 0xFFFFFFFF);
    struct Case {
        const char* what;
        float width, height;
        bool scene;
    };
    const Case cases[] = {
        {"usable", 800, 600, true},   {"zero width", 0, 600, false}, {"negative height", 800, -1, false},
        {"NaN", NAN, 600, false},     {"infinite", 800, INFINITY, false},
    };
    // The centre pixel lies in the sprite and the corner pixel does not, so an unusable view must
    // drop the scene but still clear the frame.
    for (const Case& c : cases) {
        camera.viewWidth = c.width;
        camera.viewHeight = c.height;
        Render();
        EXPECT_EQ(Pixel(400, 300), c.scene ? 0xFFFFFFFFu : kBackground) << c.what;
        EXPECT_EQ(Pixel(0, 0), kBackground) << c.what;
    }
    camera.viewWidth = 800;
    camera.viewHeight = 600;
    // The view is usable again, so only the flag differs: without it the frame starts opaque black
    // rather than keeping the picture before.
    settings.clear = 0;
    Render();
    EXPECT_EQ(Pixel(0, 0), 0xFF000000u);
    // Without a camera not even the centre, which the white sprite covers, is drawn.
    device.RenderFrame(nullptr, &queue, &settings, KUnknownPtr<KRenderViewport>(), nullptr);
    EXPECT_EQ(Pixel(400, 300), 0xFF000000u);
}

TEST_F(SoftwareQueueTest, ShapesReachingInOverAFrameEdgeDrawTheirPixelsInside)
{
    // 10 x 10 white squares whose far side lies 0.6 pixels inside an edge (its pixel centres
    // covered), or on the edge itself (none covered).
    struct Case {
        const char* what;
        float x, y;  // world, centre
        int pixelX, pixelY;
        bool drawn;
    };
    // Left, inside: the right side is at -4.4 + 5 = 0.6, past the centre of column 0 at 0.5, so
    // the pixel is drawn. With the centre at -5 the side is at 0 and covers no pixel centre.
    const Case cases[] = {
        {"left, inside", -4.4f, 300, 0, 300, true},     {"left, on the edge", -5, 300, 0, 300, false},
        {"right, inside", 804.4f, 300, 799, 300, true}, {"right, on the edge", 805, 300, 799, 300, false},
        {"top, inside", 400, 604.4f, 400, 0, true},     {"top, on the edge", 400, 605, 400, 0, false},
        {"bottom, inside", 400, -4.4f, 400, 599, true}, {"bottom, on the edge", 400, -5, 400, 599, false},
    };
    for (const Case& c : cases) {
        // The queue is emptied before the records it refers to are freed.
        queue.Clear();
        sprites.clear();
        Sprite(c.x, c.y, 0, 10, 0xFFFFFFFF);
        Render();
        EXPECT_EQ(Pixel(c.pixelX, c.pixelY), c.drawn ? 0xFFFFFFFFu : kBackground) << c.what;
    }

    // No corner inside the frame and none of the edges with every corner beyond it: the face
    // still covers the corner pixel.
    queue.Clear();
    sprites.clear();
    // In pixels the corners are (-10, 12), (12, -10) and (-10, -10), so the long edge is the line
    // x + y = 2. The centre of pixel (0, 0) sums to 1 and is inside; that of (20, 20) sums to 41
    // and is outside.
    const std::vector<float> corner = {-10, 588, 0, 0, 0, 12, 610, 0, 0, 0, -10, 610, 0, 0, 0};
    // Two-sided, so the winding has no part in the result.
    AddSlot(MeshItem(Mesh({corner}, {0, 1, 2})), Solid(0xFFFF0000, kMaterialTwoSided), 0, 1);
    Render();
    EXPECT_EQ(Pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(Pixel(20, 20), kBackground);
}

// [SECTION] Order

TEST_F(SoftwareQueueTest, ListsMergeInOrderAndSortStablyByDepthNaNFirst)
{
    // All at one spot, each 50% opaque so that the order of the blends shows in the result.
    struct Case {
        const char* what;
        float z;
        uint32_t colour;
        int list;
    };
    const Case cases[] = {
        {"near", 2.0f, 0x80FF0000, kRenderListSprites},
        {"NaN", NAN, 0x8000FF00, kRenderListSprites},
        {"tie, added first", 1.0f, 0x800000FF, kRenderListSprites},
        {"tie, added last", 1.0f, 0x80FFFF00, kRenderListSprites},
        {"tie in the particle list", 1.0f, 0x8000FFFF, kRenderListParticles},
        {"tie in the mesh list", 1.0f, 0x80FF00FF, kRenderListMeshes},
        {"far", -INFINITY, 0x80FFFFFF, kRenderListSprites},
        {"hidden", 3.0f, 0xFF000000, kRenderListSprites},
        {"nearer than the ties by the last bit", std::nextafter(1.0f, 2.0f), 0x80808080, kRenderListSprites},
    };
    // Each case adds one sprite, so a case and its sprite share an index. NaN compares unequal to
    // 3, so only the last but one case is hidden.
    for (const Case& c : cases) Sprite(400, 300, c.z, 20, c.colour, c.list).hidden = c.z == 3.0f;
    Render();
    // NaN, far, the mesh list's tie, the sprite list's ties head to tail (the last added first),
    // the particle list's tie, the last bit nearer, near.
    const int drawn[] = {1, 6, 5, 3, 2, 4, 8, 0};
    // Blending the colours one by one on a single pixel gives the expected value without spelling
    // out the rounding of each blend here.
    KTest::TestSurface reference(1, 1, kBackground);
    Renderer2D blends(reference.Surface());
    for (int i : drawn) {
        const SpriteItemRecord& s = *sprites[size_t(i)];
        blends.FillRect(0, 0, 1, 1, KColour{s.colour[0], s.colour[1], s.colour[2], s.colour[3]});
    }
    EXPECT_EQ(Pixel(400, 300), reference.At(0, 0));
    // Seven of the nine cases went to the sprite list, the hidden one among them; the other two
    // are in the particle and mesh lists.
    EXPECT_EQ(queue.lists[kRenderListSprites].Count(), 7);  // read in place, nothing unlinked
}

// [SECTION] Golden frames

TEST_F(SoftwareQueueTest, GoldenSpritesOutOfOrderTurnedScaledHiddenAndOverridden)
{
    camera.centreX = -50;
    camera.centreY = 30;
    camera.viewWidth = 400;  // twice the frame's size: x -250..150, y -120..180
    camera.viewHeight = 300;
    // Overlapping half-transparent squares queued out of depth order; the last two tie.
    const struct {
        float z;
        uint32_t colour;
    } stack[] = {{0.3f, 0x80FF4040}, {0.1f, 0x8040FF40}, {0.2f, 0x804040FF}, {0.5f, 0xC0FFFF40}, {0.5f, 0xC040FFFF}};
    // Each square is 30 wide and shifted by 12 and 8, so neighbours overlap and their drawing
    // order shows. By depth they draw as 1, 2, 0, then the tie with 4 before 3, as the last added
    // goes first.
    for (int i = 0; i < 5; ++i) Sprite(-220.0f + float(i) * 12.0f, 140.0f - float(i) * 8.0f, stack[i].z, 30, stack[i].colour);

    KUnknownPtr<SoftwareMaterial> letter = KTest::MakeMaterial(MakeLetterF(), kBlendAlpha);
    auto placeLetter = [&](float x, float y) -> SpriteItemRecord& {
        SpriteItemRecord& s = Sprite(x, y, 0, 1, 0xFFFFFFFF);
        // 24 x 30 units at two pixels a unit is 48 x 60 pixels, so each texel of the 8 x 10 letter
        // becomes a 6 x 6 block.
        s.scale = {24, 30, 1};
        s.material = letter;
        return s;
    };
    placeLetter(-100, 130);
    EulerToMatrix(placeLetter(-40, 130).axes, 0, 0, 30);
    placeLetter(40, 130).scale = {48, 15, 1};
    // Leaves a gap at the right of the upper row; a letter there means that hidden was ignored.
    placeLetter(110, 130).hidden = 1;
    SpriteItemRecord& overridden = placeLetter(-100, 50);
    overridden.overrideOn = 1;
    const float orange[4] = {1.0f, 0.6f, 0.1f, 0.9f};
    std::copy_n(orange, 4, overridden.overrideColour);
    SpriteItemRecord& mirrored = placeLetter(-40, 50);
    // Swapping the two u values mirrors the letter left to right without touching its geometry.
    std::swap(mirrored.leftU, mirrored.rightU);
    SpriteItemRecord& tinted = placeLetter(40, 50);
    tinted.colour[0] = 0.4f;
    tinted.colour[3] = 0.6f;
    EulerToMatrix(tinted.axes, 0, 0, -135);
    Render();
    KTest::ExpectGolden("queue_sprites", device.PresentedFrame(), kFrameWidth, kFrameHeight);
}

TEST_F(SoftwareQueueTest, GoldenParticleBatchesTwoStageMaterialAndLines)
{
    camera.centreX = 1000;
    camera.centreY = 1000;
    camera.viewWidth = 400;
    camera.viewHeight = 300;
    KUnknownPtr<SoftwareTexture> disc = MakeDisc(32);
    ParticleItemRecord batches[2];
    const uint32_t colours[6] = {0xFFFF6040, 0xFF40FF60, 0xFF6040FF, 0xC0FFFFFF, 0xFFFFC020, 0x8020C0FF};
    // The two batches differ in blend mode and place only, so any other difference in the picture
    // comes from blending.
    for (int b = 0; b < 2; ++b) {
        ParticleItemRecord& batch = batches[b];
        batch.kind = kRenderItemParticles;
        batch.position = {b == 0 ? 880.0f : 1000.0f, 1060, 0};
        batch.material = KTest::MakeMaterial(disc, b == 0 ? kBlendAlpha : kBlendAdditive);
        batch.quads.Resize(6);
        for (int q = 0; q < 6; ++q) {
            ParticleQuad& quad = batch.quads[q];
            // The centres lie on a ring of radius 22 while the half size grows from 14 to 29, so
            // the quads overlap and their order within the batch matters.
            const float angle = float(q) * 0.9f, h = 14.0f + float(q) * 3.0f;
            quad.centre[0] = std::cos(angle) * 22.0f;
            quad.centre[1] = std::sin(angle) * 22.0f;
            quad.colour = colours[q];
            const float corners[4][2] = {{-h, -h}, {h, -h}, {h, h}, {-h, h}};
            // The corners run counter-clockwise from the lower left. v is 1 at the lower two,
            // which puts the texture's first row at the top.
            const float uv[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
            for (int c = 0; c < 4; ++c) {
                const float turn = float(q) * 0.3f;
                // The offsets are relative to the quad's centre, so turning them spins the quad in
                // place.
                quad.corners[c].offsetX = corners[c][0] * std::cos(turn) - corners[c][1] * std::sin(turn);
                quad.corners[c].offsetY = corners[c][0] * std::sin(turn) + corners[c][1] * std::cos(turn);
                quad.corners[c].u = uv[c][0];
                quad.corners[c].v = uv[c][1];
            }
        }
        queue.AddItem(&batch, kRenderListParticles);
    }

    // Checkers, then the disc added over them: one material, two passes.
    KMaterialDesc desc;
    desc.ResizeStages(2);
    desc.stages[0].blendMode = kBlendOpaque;
    desc.stages[0].texture = KTest::MakeCheckerboard(16, 4);
    desc.stages[1].blendMode = kBlendAdditive;
    desc.stages[1].texture = disc;
    SpriteItemRecord& layered = Sprite(1120, 1060, 0, 80, 0xFFFFFFFF);
    layered.material = KUnknownPtr<SoftwareMaterial>(new SoftwareMaterial(desc));

    LineItemRecord star;
    star.kind = kRenderItemLines;
    star.position = {1000, 940, 0};
    RenderLine lines[12];
    for (int i = 0; i < 12; ++i) {
        const float angle = float(i) * 3.1415927f / 6.0f;
        // The ends are relative to the star's position. Each ray starts white and ends red or blue
        // by turns, so the colour change along a line shows too.
        lines[i] = {{0, 0, 0, 0xFFFFFFFF}, {std::cos(angle) * 60.0f, std::sin(angle) * 40.0f, 0, i % 2 ? 0xFFFF2020 : 0xFF20A0FF}};
    }
    // The record only points at the array, which must stay alive until the frame is drawn.
    star.lines = lines;
    star.lineCount = 12;
    queue.AddItem(&star, kRenderListLines);
    Render();
    KTest::ExpectGolden("queue_particles_lines", device.PresentedFrame(), kFrameWidth, kFrameHeight);
    // The batches, the star and its lines are locals that are gone before TearDown() runs.
    queue.Clear();
}

// [SECTION] Sprites

TEST_F(SoftwareQueueTest, SpriteDefaultsShowTheTextureUprightTexelForPixel)
{
    KUnknownPtr<SoftwareTexture> letter = MakeLetterF();
    SpriteItemRecord& s = Sprite(404, 305, 0, 1, 0xFFFFFFFF);
    // Centred on (404, 305), this size gives edges at x 400 and 408 and y 300 and 310, all on
    // pixel borders, so each texel covers exactly one pixel.
    s.scale = {8, 10, 1};
    s.material = KTest::MakeMaterial(letter, kBlendAlpha);
    Render();
    // World y 300..310 is rows 290..300; the texture's first row at the top.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 8; ++x) {
            const uint32_t texel = letter->Texels()[y * 8 + x];
            // The letter's texels are either opaque or fully transparent, so no blending is
            // involved and the comparison can be exact.
            ASSERT_EQ(Pixel(400 + x, 290 + y), (texel >> 24) ? texel : kBackground) << x << "," << y;
        }
}

TEST_F(SoftwareQueueTest, OverrideColourReplacesTheTexelsColourAndScalesTheirAlpha)
{
    KUnknownPtr<SoftwareTexture> letter = MakeLetterF();
    SpriteItemRecord& s = Sprite(404, 305, 0, 1, 0xFFFFFFFF);
    s.scale = {8, 10, 1};
    s.material = KTest::MakeMaterial(letter, kBlendAlpha);
    s.overrideOn = 1;
    const float override[4] = {1.0f, 0.5f, 0.0f, 0.8f};
    std::copy_n(override, 4, s.overrideColour);
    // The sprite's own alpha still counts: 0.8 of the override times 0.5 here, over an opaque
    // texel, is the 0.4 used for the reference below.
    s.colour[3] = 0.5f;
    Render();
    KTest::TestSurface reference(1, 1, kBackground);
    Renderer2D(reference.Surface()).FillRect(0, 0, 1, 1, KColour{1.0f, 0.5f, 0.0f, 0.4f});
    EXPECT_EQ(Pixel(400, 290), reference.At(0, 0));  // the red bar
    EXPECT_EQ(Pixel(400, 295), reference.At(0, 0));  // the blue stem
    EXPECT_EQ(Pixel(407, 295), kBackground);          // a transparent texel stays so
}

// [SECTION] Meshes

TEST_F(SoftwareQueueTest, MeshFacesCullClockwiseUnlessTwoSidedAndDrawBackToFront)
{
    // Left: a counter-clockwise face (y up) and a clockwise one. Right: two overlapping faces, the
    // first in the file nearer.
    const std::vector<float> frame = {
        100, 100, 0, 0, 0,  150, 100, 0, 0, 0,  100, 150, 0, 0, 0,   // counter-clockwise
        200, 100, 0, 0, 0,  200, 150, 0, 0, 0,  250, 100, 0, 0, 0,   // clockwise
        400, 100, 1, 0, 0,  500, 100, 1, 0, 0,  400, 200, 1, 0, 0,   // near
        400, 100, -1, 0, 0, 500, 100, -1, 0, 0, 400, 200, -1, 0, 0,  // far
    };
    // Five faces over twelve vertices: two for the winding check, the near one, the far one, and a
    // last one whose vertex 99 does not exist.
    KUnknownPtr<KRenderMesh> mesh = Mesh({frame}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0, 1, 99});
    for (bool twoSided : {false, true}) {
        queue.Clear();
        meshes.clear();
        MeshItemRecord& item = MeshItem(mesh);
        // Only this slot changes between the passes, so the clockwise face must appear in the
        // second pass alone.
        AddSlot(item, Solid(0xFFFF0000, twoSided ? kMaterialTwoSided : 0), 0, 2);
        AddSlot(item, Solid(0xFF00FF00), 2, 1);
        // The far face is in the last slot, so drawing in slot order would leave blue on top of
        // green; the check at (410, 480) tells the two apart.
        AddSlot(item, Solid(0xFF0000FF), 3, 100);  // past the end, with a face naming vertex 99
        Render();
        EXPECT_EQ(Pixel(110, 480), 0xFFFF0000u) << twoSided;
        EXPECT_EQ(Pixel(210, 480), twoSided ? 0xFFFF0000u : kBackground) << twoSided;
        EXPECT_EQ(Pixel(410, 480), 0xFF00FF00u) << "the near face is drawn last";
    }
}

TEST_F(SoftwareQueueTest, MeshBlendsTowardItsTargetFrameAndSkipsAFrameItDoesNotHave)
{
    const std::vector<float> small = {100, 100, 0, 0, 0, 200, 100, 0, 0, 0, 100, 200, 0, 0, 0};
    std::vector<float> large = small;
    // With five floats a vertex, index 5 is the x of the second vertex.
    large[5] = 300;  // the second corner moves right
    MeshItemRecord& item = MeshItem(Mesh({small, large}, {0, 1, 2}));
    AddSlot(item, Solid(0xFFFFFFFF), 0, 1);
    item.blending = 1;
    item.blendTarget = 1;
    item.blendWeight = 0.5f;
    Render();
    // Halfway the corner is at x 250, so row 450 (world y 149.5) runs to x 175.75, not 150.5.
    EXPECT_EQ(Pixel(174, 450), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(177, 450), kBackground);

    item.blendTarget = 2;  // not a frame of the mesh: no blending
    Render();
    // Row 450 now ends at 150.5 again, the edge of the unblended frame: the centre of column 149
    // is inside, that of 152 outside.
    EXPECT_EQ(Pixel(149, 450), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(152, 450), kBackground);
    // A missing frame of the item itself, unlike a missing blend target, means that nothing is
    // drawn, even at a pixel well inside the triangle.
    item.frame = 2;
    Render();
    EXPECT_EQ(Pixel(110, 490), kBackground);
}

// [SECTION] Particles and lines

TEST_F(SoftwareQueueTest, ParticleQuadsSitAtTheBatchPositionPlusTheirCentreAndSkipHiddenOnes)
{
    ParticleItemRecord batch;
    batch.kind = kRenderItemParticles;
    // Added to the first quad's centre (300, 300) this gives (400, 300), so the quad spans columns
    // 390 to 409 and rows 290 to 309.
    batch.position = {100, 0, 0};
    batch.quads.Resize(2);
    const float offsets[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
    for (int q = 0; q < 2; ++q) {
        ParticleQuad& quad = batch.quads[q];
        quad.centre[0] = q == 0 ? 300.0f : 500.0f;
        quad.centre[1] = 300;
        quad.colour = 0xFF00FF00;
        // The second quad would be centred on pixel (600, 300), which is checked below. No
        // material is set, so the visible one shows its plain colour.
        quad.hidden = q == 1;
        for (int c = 0; c < 4; ++c) {
            quad.corners[c].offsetX = offsets[c][0];
            quad.corners[c].offsetY = offsets[c][1];
        }
    }
    queue.AddItem(&batch, kRenderListParticles);
    Render();
    EXPECT_EQ(Pixel(391, 291), 0xFF00FF00u);
    EXPECT_EQ(Pixel(408, 308), 0xFF00FF00u);
    EXPECT_EQ(Pixel(389, 300), kBackground);
    EXPECT_EQ(Pixel(300, 300), kBackground);  // the centre alone, without the batch position
    EXPECT_EQ(Pixel(600, 300), kBackground);  // hidden
    queue.Clear();
}

TEST_F(SoftwareQueueTest, AParticleQuadThatIsNoParallelogramIsDrawnAsItsTwoTriangles)
{
    // Crossed: corners 0-1-2 and 0-2-3 are the two lower triangles, and nothing lies between the
    // upper ends, where one shape through all four corners would fill the row.
    ParticleItemRecord batch;
    batch.kind = kRenderItemParticles;
    batch.quads.Resize(1);
    ParticleQuad& quad = batch.quads[0];
    quad.centre[0] = 400;
    quad.centre[1] = 300;
    quad.colour = 0xFF00FF00;
    // In a parallelogram the opposite corners have equal sums. Here 0 and 2 give (0, -20) but 1
    // and 3 give (0, 20).
    const float offsets[4][2] = {{-10, -10}, {10, 10}, {10, -10}, {-10, 10}};
    for (int c = 0; c < 4; ++c) {
        quad.corners[c].offsetX = offsets[c][0];
        quad.corners[c].offsetY = offsets[c][1];
    }
    queue.AddItem(&batch, kRenderListParticles);
    Render();
    EXPECT_EQ(Pixel(400, 308), 0xFF00FF00u);
    // This pixel's centre is at offset (0.5, 7.5), above both diagonals and so in the notch
    // between the two triangles.
    EXPECT_EQ(Pixel(400, 292), kBackground);
    queue.Clear();
}

TEST_F(SoftwareQueueTest, LinesAreOnePixelWideInEveryDirection)
{
    LineItemRecord lines;
    lines.kind = kRenderItemLines;
    RenderLine buffer[3] = {
        {{100, 100, 0, 0xFFFF0000}, {200, 100, 0, 0xFF0000FF}},  // across
        {{300, 100, 0, 0xFFFFFFFF}, {300, 200, 0, 0xFFFFFFFF}},  // down
        {{400, 100, 0, 0xFFFFFFFF}, {500, 170, 0, 0xFFFFFFFF}},  // slanted
    };
    lines.lines = buffer;
    lines.lineCount = 3;
    queue.AddItem(&lines, kRenderListLines);
    Render();
    auto drawn = [&](int x, int y) { return Pixel(x, y) != kBackground; };
    int across = 0, down = 0;
    // The scanned area is wider and taller than the line, so a second row of pixels or an overlong
    // end would push the count past 100.
    for (int x = 90; x < 210; ++x)
        for (int y = 495; y < 505; ++y) across += drawn(x, y);
    for (int y = 390; y < 410; ++y)
        for (int x = 295; x < 305; ++x) down += drawn(x, y);
    EXPECT_EQ(across, 100);
    EXPECT_EQ(down, 10);  // rows 400..409 of the 100 the line spans
    // The slanted line falls 70 rows over 100 columns, so it must light exactly one pixel in each
    // column: no gaps and no doubled steps.
    for (int x = 400; x < 500; ++x) {
        int inColumn = 0;
        for (int y = 420; y < 510; ++y) inColumn += drawn(x, y);
        ASSERT_EQ(inColumn, 1) << x;
    }
    // From red to blue.
    EXPECT_GT(Pixel(100, 499) >> 16 & 0xFF, 0xF0u);
    // World y 100 is the border between rows 499 and 500; the line is expected in row 499.
    EXPECT_LT(Pixel(100, 499) & 0xFF, 0x10u);
    EXPECT_GT(Pixel(199, 499) & 0xFF, 0xF0u);
    queue.Clear();
}

}  // namespace
