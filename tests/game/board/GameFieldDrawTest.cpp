#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/platform/KMaterialDesc.h"
#include "tests/support/BoardHarness.h"
#include "tests/support/MapBuilder.h"
#include "tests/support/RecordingRenderDevice.h"

using namespace KEngine;
using namespace KTest;

namespace {

std::vector<std::vector<float>> Quads(const GameField& field)
{
    std::vector<std::vector<float>> quads;
    for (const KQuad& q : field.borderQuads) quads.push_back({q.x, q.y, q.width, q.height, q.u, q.v, q.uWidth, q.vHeight});
    return quads;
}

}  // namespace

// [SECTION] Border

TEST(GameFieldDrawTest, BorderQuadsFollowTheCellsOfAnLShapedMapWithAHole)
{
    BoardHarness board;
    ASSERT_TRUE(board.Load(MapBuilder().Picture({"a0 a-", "a0 b0"}).Bytes()));
    // The 2 x 2 board's top-left corner is at (280, 205).
    const std::vector<std::vector<float>> wanted = {
        {273, 198, 32, 32, 0, 0, 0.25f, 0.5f},                                // outer top left
        {304, 198, 32, 32, 0.25f, 0, 0.25f, 0.5f},                            // outer top right
        {330, 230, 25, 25, 0.5546875f, 0.5f, 0.1953125f, 0.390625f},          // the hole's inner corner
        {274, 230, 6, 50, 0.953125f, 0.109375f, 0.046875f, 0.78125f},         // left edge
        {305, 305, 50, 6, 0.5546875f, 0.90625f, 0.390625f, 0.09375f},         // bottom edge
        {273, 280, 32, 32, 0, 0.5f, 0.25f, 0.5f},                             // outer bottom left
        {354, 280, 32, 32, 0.25f, 0.5f, 0.25f, 0.5f},                         // outer bottom right
        {354, 248, 32, 32, 0.25f, 0, 0.25f, 0.5f},                            // outer top right
    };
    EXPECT_EQ(Quads(board.field), wanted);

    // A full 3 x 3 board: four corners and two pieces of each edge; the middle cell adds none.
    ASSERT_TRUE(board.Load(MapBuilder().Filled(3, 3, ".0").Bytes()));
    EXPECT_EQ(board.field.borderQuads.size(), 12u);

    board.field.centreX += 10;
    board.field.centreY -= 4;
    const std::vector<std::vector<float>> before = Quads(board.field);
    board.Frame();
    const std::vector<std::vector<float>> after = Quads(board.field);
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i][0], before[i][0] + 10) << i;
        EXPECT_EQ(after[i][1], before[i][1] - 4) << i;
    }

    board.field.Unload();
    EXPECT_TRUE(board.field.borderQuads.empty());
}

// [SECTION] Hint arrow images

TEST(GameFieldDrawTest, HintArrowImagesAreCutFromTheArrowTexture)
{
    RecordingRenderDevice device;
    KUnknownPtr<KRenderTexture> texture;
    device.CreateTexture(128, 64, kTextureFormatBgra8, kTextureUsageFrames, 0, texture);
    KMaterialDesc desc;
    desc.ResizeStages(1);
    desc.stages[0].texture = texture;
    KUnknownPtr<KRenderMaterial> material;
    device.CreateMaterial(kMaterialKindStandard, desc, material);

    BoardHarness board;
    board.services.materials["Data\\Gfx\\Sprites\\Arrow\\Arrow_New.tga"] = material;
    ASSERT_TRUE(board.Load(MapBuilder().Filled(3, 3, ".0").Bytes()));
    struct Case { int image; float offsetX, offsetY, width, height, u, v, du, dv; };
    const Case cases[] = {
        {0, -10, -10, 10, 10, 0, 0, 10.0f / 128, 10.0f / 64},
        {8, -10, -7, 10, 15, 61.0f / 128, 23.0f / 64, -10.0f / 128, 15.0f / 64},  // mirrored across
        {12, 0, -3, 1, 7, 62.0f / 128, 27.0f / 64, 1.0f / 128, 7.0f / 64},
        {17, -15, 0, 31, 19, 97.0f / 128, 18.0f / 64, 31.0f / 128, -19.0f / 64},  // mirrored down
    };
    for (const Case& c : cases) {
        const SpriteImage& image = board.field.arrowImages[c.image];
        EXPECT_EQ(image.material.Get(), material.Get()) << c.image;
        const float got[] = {image.offsetX, image.offsetY, image.width, image.height, image.u, image.v, image.du, image.dv};
        const float want[] = {c.offsetX, c.offsetY, c.width, c.height, c.u, c.v, c.du, c.dv};
        for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << "image " << c.image << " field " << i;
    }
    board.field.Unload();
}
