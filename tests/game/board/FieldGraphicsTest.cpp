/*
 * Checks the board images that the game shares by reference count: the first acquire loads them,
 * the last release frees them, and callers in between read one common set. The fixture writes
 * small sprite files and registers texture sizes with a recording device, so offsets, sizes and
 * texture coordinates can be worked out by hand. The count and the sprite cache are global and
 * outlive a test, so the teardown has to empty both.
 */
#include "game/board/FieldGraphics.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/Window.h"
#include "engine/resources/KMaterial.h"
#include "tests/resources/MaterialProgram.h"
#include "tests/scene/ObjectFixture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tools/spritegen/SpriteWriters.h"

using namespace KEngine;

namespace {

class FieldGraphicsTest : public KTest::ObjectFixture {
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        // A fatal failure here makes gtest skip the test body, but TearDown still runs, so it has
        // to cope with a half-finished setup.
        ASSERT_TRUE(Start(KTest::kMaterialProgram)) << LogText();
        SetRenderDevice(&device);
        // Jewel 1 of four frames at 8 fps; jewel 2's file has an animation without frames; the
        // other jewels and bombs but the first have no file.
        temp.Write("Data/Gfx/Sprites/Jewels/Jewel_01.sa",
                   SpriteGen::WriteSa(SpriteGen::MakeNumberedAnimation("idle", 4, 16, 0, 0xFF202020, false)));
        // The animation exists but its frame list is empty, which is the input for the division by
        // zero case: a rate of 8 over a count of 0.
        SpriteGen::SaFile empty;
        empty.textures = {{16, 16}};
        empty.animations = {{"idle", 8, -1, {}}};
        temp.Write("Data/Gfx/Sprites/Jewels/Jewel_02.sa", SpriteGen::WriteSa(empty));
        SpriteGen::SaFile bomb = SpriteGen::MakeNumberedAnimation("idle", 2, 16, 0, 0xFF802020, false);
        // Two frames at 5 fps give a speed of 5 / 2 = 2.5 cycles per second.
        bomb.animations[0].frameRate = 5;
        temp.Write("Data/Gfx/Sprites/Bonuses/Bombs/Bomb_01.sa", SpriteGen::WriteSa(bomb));
        device.AddTextureFile("Data\\Gfx\\Sprites\\Bonuses\\stone_2.tga", 48, 40);
        device.AddTextureFile("Data\\Gfx\\Sprites\\Jewels\\Jewel_01_Freeze.tga", 44, 44);
        device.AddTextureFile("Data\\Gfx\\Sprites\\Bonuses\\Icons.tga", 64, 16);
        // The texture sizes are the divisors of the expected coordinates: 512 by 64 here, 64 by 16
        // for the icons.
        device.AddTextureFile("Data\\Gfx\\Ui\\GameFields_ALL.tga", 512, 64);
    }
    // A test that stops at a failed assertion can leave references behind, so they are given back
    // in a loop. The device is detached last, after the images, cache and materials that were made
    // through it.
    void TearDown() override
    {
        while (FieldGraphics::References() > 0) FieldGraphics::Release();
        ClearSpriteAnimCache();
        ReleaseAllMaterials();
        SetRenderDevice(nullptr);
        ObjectFixture::TearDown();
    }

    KTest::RecordingRenderDevice device;
};

TEST_F(FieldGraphicsTest, TheFirstAcquireLoadsAndTheLastReleaseFrees)
{
    FieldGraphics::Release();  // none to give back
    EXPECT_EQ(FieldGraphics::References(), 0);
    FieldGraphics::Acquire();
    // The number of loads after the first acquire is the baseline; the second acquire must add
    // none.
    const size_t textures = device.CallsOf("LoadTexture").size();
    FieldGraphics::Acquire();
    EXPECT_EQ(device.CallsOf("LoadTexture").size(), textures);
    FieldGraphics::Release();
    // One of the two references is still held, so the four frames must still be there.
    EXPECT_EQ(FieldGraphics::Images().pieces[0].Count(), 4);
    FieldGraphics::Release();
    EXPECT_TRUE(FieldGraphics::Images().pieces[0].IsEmpty());
    EXPECT_FALSE(FieldGraphics::Images().tileMaterial);
    EXPECT_EQ(FieldGraphics::AnimationSpeed(0), 0.0f);

    // Without clearing the cache, the second load could be served from the animations of the first
    // one.
    ClearSpriteAnimCache();
    FieldGraphics::Acquire();
    EXPECT_EQ(FieldGraphics::Images().pieces[0].Count(), 4);
}

TEST_F(FieldGraphicsTest, ImagesAndSpeedsByType)
{
    FieldGraphics::Acquire();
    const FieldImages& images = FieldGraphics::Images();
    struct Case { int type; int frames; float speed; };
    // Piece type n takes the file numbered n + 1, so type 0 shows Jewel_01. The speed is the frame
    // rate divided by the frame count, and 0 for a single still image.
    const Case cases[] = {
        {0, 4, 10.0f / 4},        // the writer's default 10 fps
        {1, 0, 0.0f},             // no frames: no speed, no division by zero
        {2, 0, 0.0f},             // no file
        {kPieceStone, 1, 0.0f},
        {kPieceMegaBomb, 2, 2.5f},
        {kPieceSuperBomb, 0, 0.0f},
        {kPieceEmpty, 0, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(images.pieces[c.type].Count(), c.frames) << "type " << c.type;
        EXPECT_FLOAT_EQ(FieldGraphics::AnimationSpeed(c.type), c.speed) << "type " << c.type;
    }
    EXPECT_EQ(images.files.Count(), 3);  // the file without frames loads
    EXPECT_EQ(FieldGraphics::AnimationSpeed(-1), 0.0f);
    EXPECT_EQ(FieldGraphics::AnimationSpeed(kPieceTypeCount), 0.0f);

    // The stone is one 48 wide texture drawn around its centre, hence the offset of -24.
    const SpriteImage& stone = images.pieces[kPieceStone][0];
    EXPECT_EQ(stone.width, 48.0f);
    EXPECT_EQ(stone.offsetX, -24.0f);
    EXPECT_EQ(images.frozen[0].width, 44.0f);
    EXPECT_FALSE(images.frozen[1].material);
    // The icon strip holds four 16 pixel icons: icon 2 starts at 32 / 64 = 0.5 and covers 16 / 64
    // = 0.25 of the width.
    const SpriteImage& icon = images.icons[2];
    const float iconFields[] = {icon.offsetX, icon.offsetY, icon.width, icon.u, icon.du, icon.dv};
    const float iconWanted[] = {-8, -8, 16, 0.5f, 0.25f, 1};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(iconFields[i], iconWanted[i]) << "icon field " << i;
    // Tiles are 50 pixels wide at a stride of 51, so tile 3 starts at 3 * 51 = 153. Unlike icons
    // and stones they are drawn from their top left corner.
    const SpriteImage& tile = images.tiles[3];
    const float tileFields[] = {tile.offsetX, tile.offsetY, tile.width, tile.height, tile.u, tile.v, tile.du, tile.dv};
    const float tileWanted[] = {0, 0, 50, 50, 153.0f / 512, 0, 50.0f / 512, 50.0f / 64};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(tileFields[i], tileWanted[i]) << "tile field " << i;
}

// The frame is the phase times the count, cut to a whole number and clamped: 0.26 * 4 = 1.04 gives
// frame 1, while 1.0 would give 4 and is held at 3. Types without frames and types out of range
// give null.
TEST_F(FieldGraphicsTest, PieceFrameFollowsThePhaseUpToTheLastFrame)
{
    FieldGraphics::Acquire();
    const KArray<SpriteImage>& jewel = FieldGraphics::Images().pieces[0];
    struct Case { float phase; int frame; };
    for (const Case& c : {Case{0.0f, 0}, Case{0.26f, 1}, Case{0.99f, 3}, Case{1.0f, 3}, Case{-0.5f, 0}})
        EXPECT_EQ(FieldGraphics::Images().PieceFrame(0, c.phase), &jewel[c.frame]) << "phase " << c.phase;
    for (int type : {1, kPieceEmpty, kPieceHole, -1, kPieceTypeCount})
        EXPECT_EQ(FieldGraphics::Images().PieceFrame(type, 0.5f), nullptr) << "type " << type;
}

}  // namespace
