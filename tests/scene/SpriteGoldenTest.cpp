// Scene sprites drawn through the software device's render queue: a numbered animation at its
// times and speeds, plain and animated sprites turned, scaled and flipped, and the orientation
// image, an upward arrow with a red top-left corner that must stand upright in both kinds.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/KAllocator.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMaterial.h"
#include "engine/resources/SpriteAnim.h"
#include "engine/scene/EntityList.h"
#include "engine/scene/Sprite.h"
#include "render/SoftwareDevice.h"
#include "tests/support/RenderFixture.h"
#include "tests/support/SceneFixture.h"
#include "tools/spritegen/SpriteWriters.h"

namespace {

using namespace KEngine;

constexpr int kSide = 16;
constexpr uint32_t kMarker = 0xFFFF0000;

// An upward arrow, white on transparent, with the top-left 3 x 3 texels red.
SpriteGen::Image Arrow()
{
    SpriteGen::Image image{kSide, kSide, std::vector<uint32_t>(size_t(kSide * kSide), 0)};
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x) {
            const bool head = y < 8 && x >= 7 - y && x <= 8 + y;
            const bool shaft = y >= 8 && x >= 6 && x <= 9;
            if (head || shaft) image.pixels[size_t(y * kSide + x)] = 0xFFFFFFFF;
        }
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) image.pixels[size_t(y * kSide + x)] = kMarker;
    return image;
}

struct Look {
    float angle = 0, scale = 1;
    bool flipH = false, flipV = false;
};

class SpriteGoldenTest : public KTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        startup.objectPool = GetObjectPool();
        ASSERT_TRUE(software.Init(&startup, temp.File("Render.log").c_str()));
        SetRenderDevice(&software);
        settings.clear = 1;
        settings.clearColour[0] = 0.1f, settings.clearColour[1] = 0.1f, settings.clearColour[2] = 0.2f;
        // One world unit a pixel, y up: (x, y) lands on pixel (x, 600 - y).
        camera.centreX = 400, camera.centreY = 300, camera.viewWidth = 800, camera.viewHeight = 600;

        const SpriteGen::Image arrow = Arrow();
        temp.Write("arrow.tga", SpriteGen::WriteTga(arrow, 32, true));
        SpriteGen::SaFile arrowFile;
        arrowFile.textures = {{kSide, kSide}};
        arrowFile.animations = {{"arrow", 10, -1, {{0, 0, 0, kSide, kSide, -8, -8, 8, 8,
                                                     SpriteGen::CutPixels(arrow, 0, 0, kSide, kSide), {}}}}};
        temp.Write("arrow.sa", SpriteGen::WriteSa(arrowFile));
        temp.Write("count.sa", SpriteGen::WriteSa(SpriteGen::MakeNumberedAnimation("count", 10, kSide, 0, 0xFF3050A0, false)));
        ASSERT_TRUE(Start(KTest::SceneProgram(KTest::kSpriteClasses))) << LogText();
    }
    void TearDown() override
    {
        queue.Clear();
        EntityList::DestroyAllEntities();
        ClearSpriteAnimCache();
        ReleaseAllMaterials();
        SceneFixture::TearDown();
        software.Shutdown();
    }

    Sprite& Place(const char* material, float x, float y, Look look = {})
    {
        KUnknownPtr<Entity> entity = MakeEntity("ClassSprite", "sprite", {x, y, 0});
        SetString(entity.Get(), "Material", material);
        SetFloat(entity.Get(), "Angle", look.angle);
        SetFloat(entity.Get(), "Scale", look.scale);
        SetInt(entity.Get(), "bFlipHorizontal", look.flipH);
        SetInt(entity.Get(), "bFlipVertical", look.flipV);
        entity->Init();
        // As the game's frame does before anything is drawn: the frame is applied with the flips.
        entity->Update(0.0f);
        return static_cast<Sprite&>(*entity.Get());
    }
    // Draws every listed sprite and returns the frame.
    const std::vector<uint32_t>& Draw()
    {
        queue.Clear();
        for (Entity* e = EntityList::Head(); e; e = EntityList::Next(e)) e->AddToRenderList(queue);
        software.RenderFrame(&camera, &queue, &settings, KUnknownPtr<KRenderViewport>(), nullptr);
        return software.PresentedFrame();
    }
    uint32_t Pixel(int x, int y) const { return software.PresentedFrame()[size_t(y) * Render::kFrameWidth + size_t(x)] | 0xFF000000u; }

    KStartupInfo startup;
    Render::SoftwareDevice software;
    RenderQueue queue;
    FrameSettings settings;
    Camera camera;
};

TEST_F(SpriteGoldenTest, ANumberedAnimationAtItsTimesAndSpeeds)
{
    struct Case {
        float seconds, speed;
    };
    // 0 s, 0.35 s, past the loop (1.2 s), and 0.35 s at speed -2.
    const Case cases[] = {{0.0f, 1.0f}, {0.35f, 1.0f}, {1.2f, 1.0f}, {0.35f, -2.0f}};
    for (int i = 0; i < 4; ++i) {
        Sprite& sprite = Place("count.sa", 100.0f + 200.0f * float(i), 300, {0, 4});
        sprite.PlayAnimation(0, true);
        sprite.SetAnimSpeed(cases[i].speed);
        for (float t = 0; t < cases[i].seconds - 0.001f; t += 0.05f) sprite.Update(0.05f);
        sprite.Update(0.0f);
    }
    std::vector<int32_t> frames;
    for (Entity* e = EntityList::Head(); e; e = EntityList::Next(e)) frames.insert(frames.begin(), static_cast<Sprite*>(e)->GetFrame());
    EXPECT_EQ(frames, (std::vector<int32_t>{0, 3, 2, 2}));
    KTest::ExpectGolden("scene_sprite_animation", Draw(), Render::kFrameWidth, Render::kFrameHeight);
}

TEST_F(SpriteGoldenTest, TurnedScaledAndFlippedInBothKinds)
{
    const Look looks[] = {{0, 2}, {30, 2}, {90, 2}, {0, 1}, {0, 4}, {0, 2, true}, {0, 2, false, true}, {0, 2, true, true}};
    for (int i = 0; i < 8; ++i) {
        Place("arrow.tga", 60.0f + 95.0f * float(i), 420, looks[i]);
        Place("arrow.sa", 60.0f + 95.0f * float(i), 180, looks[i]);
    }
    KTest::ExpectGolden("scene_sprite_transforms", Draw(), Render::kFrameWidth, Render::kFrameHeight);
}

TEST_F(SpriteGoldenTest, BothKindsStandUpright)
{
    Place("arrow.tga", 300, 300, {0, 8});
    Place("arrow.sa", 500, 300, {0, 8});
    Draw();
    // The marker blends with its clear neighbours: look for red over the quad's quarters.
    auto reddish = [this](int left, int top) {
        for (int y = top; y < top + 64; ++y)
            for (int x = left; x < left + 64; ++x) {
                const uint32_t p = Pixel(x, y);
                const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
                if (r > 2 * g + 16 && r > 2 * b) return true;
            }
        return false;
    };
    for (int centre : {300, 500}) {
        EXPECT_TRUE(reddish(centre - 64, 300 - 64)) << centre << ": the marked texel at the top left";
        EXPECT_FALSE(reddish(centre - 64, 300)) << centre;
        EXPECT_FALSE(reddish(centre, 300 - 64)) << centre;
        // The head's widest row lies just above the middle, the shaft below it.
        EXPECT_GT(Pixel(centre - 52, 300 - 4) & 0xFF, 0x80u) << centre;
        EXPECT_LT(Pixel(centre - 52, 300 + 4) & 0xFF, 0x80u) << centre;
    }
    KTest::ExpectGolden("scene_sprite_orientation", software.PresentedFrame(), Render::kFrameWidth, Render::kFrameHeight);
}

}  // namespace
