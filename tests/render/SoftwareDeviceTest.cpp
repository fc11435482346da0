/*
 * Takes a SoftwareDevice through start-up, mode changes, gamma, whole frames and the making of
 * textures and materials, and reads the result from the frame it keeps in memory. RenderFrame
 * clears, draws the scene queue if there is one, hands a 2D renderer to the overlay callback and
 * presents the picture through the gamma table. PresentedFrame then holds the pixels and
 * PresentedChange the box that may differ from the frame before. The fixture calls Init before
 * each test with a pool of its own, and Shutdown after it.
 */
#include "render/SoftwareDevice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "engine/foundation/KAllocator.h"
#include "engine/platform/KMaterialDesc.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/RenderRecords.h"
#include "tests/support/RenderFixture.h"
#include "tests/support/TempDir.h"

namespace {

using namespace KEngine;
using namespace KEngine::Render;

// Lets a test give its drawing as a lambda and count how often the device calls it. The argument
// arrives as void* and is cast unchecked, so this callback suits only a caller that passes a
// KRenderer2D.
class Overlay : public KCallback {
public:
    explicit Overlay(std::function<void(KRenderer2D&)> draw) : draw(std::move(draw)) {}
    void Invoke(void* argument) override
    {
        ++calls;
        draw(*static_cast<KRenderer2D*>(argument));
    }
    int calls = 0;

private:
    std::function<void(KRenderer2D&)> draw;
};

// Adds nothing to the allocator. Each test owns one, so its live count covers just the objects
// made in that test.
class CountingPool : public KAllocator {};

// Members are destroyed in reverse order, so the device goes before the start-up info, the pool
// and the directory of its log.
struct SoftwareDeviceTest : testing::Test {
    void SetUp() override
    {
        // The pool has to be in the start-up info before Init, which is where the device gets it.
        startup.objectPool = &pool;
        ASSERT_TRUE(device.Init(&startup, temp.File("Render.log").c_str()));
    }
    void TearDown() override
    {
        device.Shutdown();
        // The pool is a member of the fixture and dies with it, so the global setting must not
        // keep pointing at it. This comes after Shutdown, while the pool still exists.
        SetObjectPool(nullptr);
    }
    uint32_t Pixel(int x, int y) const { return device.PresentedFrame()[size_t(y) * kFrameWidth + size_t(x)]; }

    KTest::TempDir temp;
    CountingPool pool;
    KStartupInfo startup;
    SoftwareDevice device;
};

// [SECTION] Start-up, modes, frames

TEST_F(SoftwareDeviceTest, InitLogsAndObjectsComeFromTheStartupPool)
{
    EXPECT_NE(KTest::TempDir::Read(temp.File("Render.log")).find("Render device: "), std::string::npos);
    EXPECT_FALSE(device.GetInfoString(kRenderInfoApi).IsEmpty());
    EXPECT_FALSE(device.GetInfoString(kRenderInfoDevice).IsEmpty());
    // An index that names no information yields an empty string, not an error.
    EXPECT_TRUE(device.GetInfoString(2).IsEmpty());

    KUnknownPtr<KRenderTexture> texture;
    device.CreateTexture(4, 4, kTextureFormatBgra8, kTextureUsageFrames, 0, texture);
    KUnknownPtr<KRenderViewport> viewport;
    device.CreateViewport(&startup, viewport);
    ASSERT_FALSE(texture.IsNull());
    ASSERT_FALSE(viewport.IsNull());
    // One texture and one viewport are alive; releasing both must bring the pool back to zero.
    EXPECT_EQ(pool.LiveCount(), 2);
    texture.Release();
    viewport.Release();
    EXPECT_EQ(pool.LiveCount(), 0);
}

TEST_F(SoftwareDeviceTest, NothingIsCreatedBeforeInitOrAfterShutdown)
{
    // TearDown calls Shutdown again after this one, so a second call must do no harm.
    device.Shutdown();
    KUnknownPtr<KRenderTexture> texture;
    device.CreateTexture(4, 4, kTextureFormatBgra8, kTextureUsageFrames, 0, texture);
    KUnknownPtr<KRenderMesh> mesh;
    device.CreateMesh(0, 3, 1, 1, 0, mesh);
    EXPECT_TRUE(texture.IsNull());
    EXPECT_TRUE(mesh.IsNull());
    EXPECT_FALSE(device.SetVideoMode(kFrameWidth, kFrameHeight, 32, 0, kVideoModeDefault));
    EXPECT_FALSE(device.Init(nullptr, nullptr));
}

TEST_F(SoftwareDeviceTest, VideoModeIs800By600WindowedOrFullScreen)
{
    EXPECT_TRUE(device.SetVideoMode(800, 600, 32, 0, kVideoModeDefault | kVideoModeFullscreen));
    EXPECT_TRUE(device.IsFullscreen());
    // A refused mode must leave the current one as it was, here still full screen.
    EXPECT_FALSE(device.SetVideoMode(1024, 768, 32, 0, kVideoModeDefault));
    EXPECT_TRUE(device.IsFullscreen());
    // A depth of 16 is accepted too, and leaving out the full-screen flag switches back to the
    // window.
    EXPECT_TRUE(device.SetVideoMode(800, 600, 16, 0, kVideoModeDefault));
    EXPECT_FALSE(device.IsFullscreen());
    EXPECT_NE(KTest::TempDir::Read(temp.File("Render.log")).find("1024 x 768 refused"), std::string::npos);
}

TEST_F(SoftwareDeviceTest, RenderFrameClearsThenCallsTheOverlayOnceWithAFreshRenderer)
{
    Overlay overlay([](KRenderer2D& renderer) {
        EXPECT_EQ(renderer.GetWidth(), 800u);
        EXPECT_EQ(renderer.GetHeight(), 600u);
        renderer.FillRect(10, 10, 4, 4, KColour{1, 0, 0, 1});
        // Clip and width are set after the fill, so they can only spoil the next frame, and only
        // if they outlive this one.
        const KClipRect clip{0, 0, 1, 1};
        renderer.SetClipRect(&clip);
        renderer.SetWidth(400);
    });
    device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &overlay);
    EXPECT_EQ(overlay.calls, 1);
    EXPECT_EQ(Pixel(10, 10), 0xFFFF0000u);
    // The clip and the logical size of the last frame are gone.
    device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &overlay);
    EXPECT_EQ(overlay.calls, 2);
    // Column 13 is the last of the square. A leftover clip would hide it, and a leftover width of
    // 400 would double x and move the square to columns 20 to 27.
    EXPECT_EQ(Pixel(13, 13), 0xFFFF0000u);

    // Without an overlay nothing covers the old square, so black here shows that it was cleared.
    device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), nullptr);
    EXPECT_EQ(Pixel(10, 10), 0xFF000000u);
}

TEST_F(SoftwareDeviceTest, GammaTableAppliesWhenPresenting)
{
    Overlay steps([](KRenderer2D& renderer) {
        // Sixteen steps of 4 px: the upper band runs from black to white, the lower one has red
        // rising and blue falling around a fixed green of 0.5, which is stored as 128.
        for (int i = 0; i < 16; ++i) {
            const float grey = float(i) / 15.0f;
            renderer.FillRect(float(i * 4), 0, 4, 8, KColour{grey, grey, grey, 1});
            renderer.FillRect(float(i * 4), 8, 4, 8, KColour{grey, 0.5f, 1.0f - grey, 1});
        }
    });
    device.SetGamma(1.8f);
    device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &steps);
    std::vector<uint32_t> crop;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) crop.push_back(Pixel(x, y));
    KTest::ExpectGolden("gamma_1_8", crop, 64, 16);
    // 128 brightens to 255 * (128 / 255)^(1 / 1.8).
    EXPECT_EQ(Pixel(0, 8) & 0x00FF00, uint32_t(std::lround(255.0 * std::pow(128 / 255.0, 1 / 1.8))) << 8);
    // The curve leaves both its ends in place: white stays 255 and black stays 0 at any gamma.
    EXPECT_EQ(Pixel(60, 0), 0xFFFFFFFFu);
    EXPECT_EQ(Pixel(0, 0), 0xFF000000u);

    device.SetGamma(9.0f);  // held at 1.8
    device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &steps);
    // Entry 8 * 64 of the crop is column 0 of row 8, the same pixel as it came out at 1.8.
    EXPECT_EQ(Pixel(0, 8), crop[8 * 64]);
    device.SetGamma(1.0f);
    device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &steps);
    // Back at 1.0 the green is 128 again, so the table is applied to what was drawn and not to
    // pixels already brightened.
    EXPECT_EQ(Pixel(0, 8) & 0x00FF00, 0x008000u);
}

// [SECTION] Frames after frames

// One frame of a run: the gamma, the clear colour (0: no frame settings), an overlay square and a
// turned sprite of the scene, each at its x or not drawn when below 0.
struct RunFrame {
    const char* what;
    float gamma;
    uint32_t clear;
    float squareX;
    float spriteX;
    // Compared with the entry before it in the run, not with an empty frame, so the order of the
    // entries matters.
    bool changesNothing;
};

// The picture depends on the record alone, so a used device and a new one given the same record
// must end with the same pixels.
void DrawRunFrame(SoftwareDevice& device, const RunFrame& f)
{
    device.SetGamma(f.gamma);
    FrameSettings settings;
    settings.clear = 1;
    // The shifts are 16, 8 and 0 for red, green and blue: 0xFF203040 gives 32, 48 and 64, each
    // divided by 255.
    for (int c = 0; c < 3; ++c) settings.clearColour[c] = float((f.clear >> (16 - 8 * c)) & 0xFF) / 255.0f;
    Camera camera;  // one world unit a pixel, world y up
    camera.centreX = 400;
    camera.centreY = 300;
    camera.viewWidth = 800;
    camera.viewHeight = 600;
    SpriteItemRecord sprite;
    sprite.kind = kRenderItemSprite;
    // World y points up, so 450 is 150 above the camera's centre of 300 and lands around row 150
    // of the frame.
    sprite.position = {f.spriteX, 450, 0};
    sprite.scale = {60, 30, 1};
    const float turn = 0.4f;
    // The first axis is (cos, sin) and the second (-sin, cos), a turn by 0.4 radians without any
    // stretching.
    sprite.axes[0] = std::cos(turn);
    sprite.axes[1] = std::sin(turn);
    sprite.axes[3] = -std::sin(turn);
    sprite.axes[4] = std::cos(turn);
    sprite.colour[1] = 0.5f;
    RenderQueue queue;
    if (f.spriteX >= 0) queue.AddItem(&sprite, kRenderListSprites);
    Overlay overlay([&](KRenderer2D& renderer) {
        // At 0.75 alpha the square lets what lies beneath show through, so a pixel left over from
        // the frame before would alter the result.
        if (f.squareX >= 0) renderer.FillRect(f.squareX, 100.5f, 20, 20, KColour{0.2f, 0.9f, 0.4f, 0.75f});
    });
    device.RenderFrame(&camera, &queue, f.clear ? &settings : nullptr, KUnknownPtr<KRenderViewport>(), &overlay);
    queue.Clear();
}

TEST_F(SoftwareDeviceTest, EachFrameOfARunIsTheFrameDrawnAfreshAndOnlyItsChangeIsReported)
{
    // A frame presents only what it changed, and clears only what the frame before drew: every
    // frame must still come out as it does on a device that draws it first.
    const RunFrame run[] = {
        {"nothing", 1.0f, 0, -1, -1, true},
        {"nothing again", 1.0f, 0, -1, -1, true},
        {"a square", 1.0f, 0, 100, -1, false},
        {"the square moved", 1.0f, 0, 300, -1, false},
        {"the square as it was", 1.0f, 0, 300, -1, true},
        {"the square gone, a sprite", 1.0f, 0, -1, 500, false},
        {"the sprite moved under the square", 1.0f, 0, 460, 480, false},
        {"another clear colour", 1.0f, 0xFF203040, 460, 480, false},
        {"brighter", 1.6f, 0xFF203040, 460, 480, false},
        {"brighter, the square over the frame's edge", 1.6f, 0xFF203040, 790, 480, false},
        {"brighter, the same", 1.6f, 0xFF203040, 790, 480, true},
        {"plain gamma, black, nothing", 1.0f, 0, -1, -1, false},
    };
    // Taken before any frame is drawn. The first entry of the run expects no change against it, so
    // the device must start out with the black that an empty frame gives.
    std::vector<uint32_t> before = device.PresentedFrame();
    for (const RunFrame& f : run) {
        SCOPED_TRACE(f.what);
        DrawRunFrame(device, f);
        SoftwareDevice fresh;
        // The new device writes a log of its own, as the first one is still running with
        // Render.log.
        ASSERT_TRUE(fresh.Init(&startup, temp.File("Fresh.log").c_str()));
        DrawRunFrame(fresh, f);
        ASSERT_TRUE(device.PresentedFrame() == fresh.PresentedFrame());

        const ClipBox change = device.PresentedChange();
        EXPECT_EQ(change.IsEmpty(), f.changesNothing);
        for (int y = 0; y < kFrameHeight; ++y)
            for (int x = 0; x < kFrameWidth; ++x) {
                const size_t i = size_t(y) * kFrameWidth + size_t(x);
                const bool inside = x >= change.x0 && x < change.x1 && y >= change.y0 && y < change.y1;
                // The box may be larger than the real change but never smaller: whatever differs
                // from the last frame must lie inside it, with its right and bottom edges
                // exclusive.
                if (!inside) ASSERT_EQ(device.PresentedFrame()[i], before[i]) << x << ", " << y;
            }
        before = device.PresentedFrame();
        fresh.Shutdown();
    }
}

// [SECTION] Textures and materials

TEST_F(SoftwareDeviceTest, CreateTextureRefusesBadSizesAndFormats)
{
    struct Case {
        int width, height, format, usage;
    };
    // Each row spoils a size, the format or the usage. Two sides of 2^30 would make 2^60 texels,
    // far more than a 32-bit product can hold, so the sides have to be limited before they are
    // multiplied.
    const Case refused[] = {
        {0, 4, 13, 8}, {4, -1, 13, 8}, {4097, 4, 13, 8}, {1 << 30, 1 << 30, 13, 8}, {4, 4, 21, 8}, {4, 4, 13, 0},
    };
    for (const Case& c : refused) {
        KUnknownPtr<KRenderTexture> texture;
        device.CreateTexture(c.width, c.height, c.format, c.usage, 0, texture);
        EXPECT_TRUE(texture.IsNull()) << c.width << " x " << c.height << " format " << c.format << " usage " << c.usage;
    }
    // A refusal must not leave a half-made texture behind in the pool.
    EXPECT_EQ(pool.LiveCount(), 0);
}

TEST_F(SoftwareDeviceTest, LockedTextureIsZeroedTightRowsTheRasteriserDraws)
{
    KUnknownPtr<KRenderTexture> texture;
    device.CreateTexture(5, 3, kTextureFormatBgra8, kTextureUsageVideo, 0, texture);
    ASSERT_FALSE(texture.IsNull());
    EXPECT_EQ(texture->Width(), 5u);
    EXPECT_EQ(texture->Height(), 3u);
    EXPECT_EQ(texture->Lock(1, 0), nullptr);
    auto* bytes = static_cast<uint8_t*>(texture->Lock(0, 0));
    ASSERT_NE(bytes, nullptr);
    // Five texels of 4 bytes make rows of 20 bytes and 60 bytes in all. The odd width would expose
    // any padding at the end of a row.
    for (int i = 0; i < 5 * 3 * 4; ++i) ASSERT_EQ(bytes[i], 0);
    // Bytes B, G, R, A; row y starts at y x width x 4.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            uint8_t* p = bytes + (y * 5 + x) * 4;
            p[0] = uint8_t(x * 50);
            p[1] = uint8_t(y * 100);
            p[2] = 7;
            p[3] = 255;
        }
    texture->Unlock();

    KMaterialDesc desc;
    desc.ResizeStages(1);
    desc.stages[0].blendMode = kBlendOpaque;
    desc.stages[0].texture = texture;
    KUnknownPtr<KRenderMaterial> material;
    device.CreateMaterial(kMaterialKindStandard, desc, material);
    ASSERT_FALSE(material.IsNull());
    EXPECT_EQ(material->Width(), 5u);
    EXPECT_EQ(material->Height(), 3u);
    Overlay draw([&](KRenderer2D& renderer) {
        const KQuad quad{100, 50, 5, 3, 0, 0, 1, 1};
        // A default colour must act as no tint, since the texels are expected back unchanged.
        renderer.DrawQuads(material.Get(), KColour{}, 1, &quad);
    });
    device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &draw);
    // The texel at x = 4, y = 2 has blue 200 and green 200, so it is read back as 0xFF07C8C8.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) ASSERT_EQ(Pixel(100 + x, 50 + y), 0xFF070000u | uint32_t(y * 100) << 8 | uint32_t(x * 50));
}

TEST_F(SoftwareDeviceTest, MaterialSizeIsTheFirstStagesAndOtherKindsAreRefused)
{
    KUnknownPtr<KRenderMaterial> material;
    KMaterialDesc desc;
    device.CreateMaterial(1, desc, material);
    EXPECT_TRUE(material.IsNull());
    device.CreateMaterial(kMaterialKindStandard, desc, material);  // no stage: untextured
    ASSERT_FALSE(material.IsNull());
    EXPECT_EQ(material->Width(), 0u);

    // Only the first stage's texture gives the size.
    desc.ResizeStages(2);
    // Only the second stage has a texture here, so the width must stay 0 and not be taken from it.
    desc.stages[1].texture = KTest::MakeCheckerboard(8, 1);
    device.CreateMaterial(kMaterialKindStandard, desc, material);
    EXPECT_EQ(material->Width(), 0u);
    // Both stages now share one texture, and the first one gives the width of 8.
    desc.stages[0].texture = desc.stages[1].texture;
    device.CreateMaterial(kMaterialKindStandard, desc, material);
    EXPECT_EQ(material->Width(), 8u);
}

}  // namespace
