/*
 * Draws quads, turned quads, tiled quads and fills into a small surface in memory, then reads the
 * pixels back, one by one or against stored golden pictures. The fixture gives each test a fresh
 * surface filled with 0xFF303030, so a pixel that still holds this value counts as untouched. The
 * pixels are read straight after a draw call, with no flush between. The clip rectangle and the
 * logical size are state of the renderer: they hold from call to call until they are set again or
 * BeginFrame resets them.
 */
#include "render/Renderer2D.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/RenderFixture.h"

namespace {

using namespace KEngine;
using namespace KEngine::Render;
using KTest::ExpectGolden;
using KTest::MakeCheckerboard;
using KTest::MakeMaterial;
using KTest::TestSurface;

constexpr KColour kWhite{1, 1, 1, 1};
constexpr int kSize = 64;

// Members are built in the order they are declared, and two of them need an earlier one: the
// renderer takes its target from surface, and material is made from checker. Moving either above
// its source would hand it an object not yet built.
struct Renderer2DTest : testing::Test {
    TestSurface surface{kSize, kSize, 0xFF303030};
    Renderer2D renderer{surface.Surface()};
    KUnknownPtr<SoftwareTexture> checker = MakeCheckerboard(16, 2);
    KUnknownPtr<SoftwareMaterial> material = MakeMaterial(checker, kBlendAlpha);

    // Rows of 16 texels follow one another, so x and y must both stay within 0 to 15; nothing
    // checks them here.
    uint32_t Texel(int x, int y) { return checker->Texels()[y * 16 + x]; }
};

// [SECTION] Golden frames

TEST_F(Renderer2DTest, CheckerboardAtOneToOneKeepsEveryTexel)
{
    const KQuad quad{8, 8, 16, 16, 0, 0, 1, 1};
    renderer.DrawQuads(material.Get(), kWhite, 1, &quad);
    // Half a pixel off the grid still shows whole texels.
    const KQuad offset{32.4f, 8.6f, 16, 16, 0, 0, 1, 1};
    // 32.4 snaps down to column 32 and 8.6 up to row 9, which is where the loop looks for the
    // second picture.
    renderer.DrawQuads(material.Get(), kWhite, 1, &offset);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(surface.At(8 + x, 8 + y), Texel(x, y)) << x << "," << y;
            ASSERT_EQ(surface.At(32 + x, 9 + y), Texel(x, y)) << x << "," << y;
        }
    // The quad covers columns 8 to 23. Column 7 and column 24 (8 + 16) must stay background, so
    // the right edge is exclusive.
    EXPECT_EQ(surface.At(7, 8), 0xFF303030u);
    EXPECT_EQ(surface.At(24, 8), 0xFF303030u);
    ExpectGolden("checker_1to1", surface.pixels, kSize, kSize);
}

TEST_F(Renderer2DTest, NegativeTextureExtentMirrors)
{
    // The first quad starts at the right end of the texture and runs back by its full width, so
    // its column 0 shows texel 15 and its column 15 texel 0. The second does the same from bottom
    // to top.
    const KQuad quads[2] = {{4, 4, 16, 16, 1, 0, -1, 1}, {36, 4, 16, 16, 0, 1, 1, -1}};
    renderer.DrawQuads(material.Get(), kWhite, 2, quads);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            ASSERT_EQ(surface.At(4 + x, 4 + y), Texel(15 - x, y));
            ASSERT_EQ(surface.At(36 + x, 4 + y), Texel(x, 15 - y));
        }
    ExpectGolden("mirrored", surface.pixels, kSize, kSize);
}

TEST_F(Renderer2DTest, RotatedQuad)
{
    const float angle = 30.0f * 3.14159265f / 180.0f;
    const float c = std::cos(angle), s = std::sin(angle);
    // The fields are the texture origin and extent, two opposite corners relative to the centre,
    // the centre on the surface, and the matrix as m00, m01, m10, m11.
    const KRotatedQuad quad{0, 0, 1, 1, -16, -16, 16, 16, 32, 32, c, s, -s, c};
    renderer.DrawRotatedQuads(material.Get(), KColour{1, 0.8f, 0.6f, 1}, 1, &quad);
    ExpectGolden("rotated", surface.pixels, kSize, kSize);
}

TEST_F(Renderer2DTest, RotationMatrixColumnsMapXThenY)
{
    // A bar to the right of the centre, turned a quarter: x' = m00 x + m10 y, y' = m01 x + m11 y
    // with m01 = 1 sends it straight down.
    const KRotatedQuad quad{0, 0, 1, 1, 0, -1, 10, 1, 32, 32, 0, 1, -1, 0};
    renderer.DrawRotatedQuads(material.Get(), KColour{1, 0, 0, 1}, 1, &quad);
    // The far end (10, 0) of the bar goes to (0, 10), which is surface row 42, so row 40 lies
    // within it.
    EXPECT_NE(surface.At(32, 40), 0xFF303030u);
    // Column 40 would be covered if the bar had not turned at all, and row 24 if m01 and m10 were
    // swapped, which sends the bar up.
    EXPECT_EQ(surface.At(40, 32), 0xFF303030u);
    EXPECT_EQ(surface.At(32, 24), 0xFF303030u);
}

TEST_F(Renderer2DTest, TiledBarCutsTheLastTileInProportion)
{
    // 60 px of 16 px tiles: three whole tiles and 12 px of the fourth.
    const KQuad bar{2, 4, 60, 8, 0, 0, 1, 0.5f};
    renderer.DrawTiledQuad(material.Get(), kWhite, bar, 16, 8, true, false);
    // The same cut downwards: 44 px hold two whole 16 px tiles and 12 px of the third. A tile is 8
    // px wide and shows half the texture's width, which keeps one texel to a pixel.
    const KQuad column{4, 16, 8, 44, 0, 0, 0.5f, 1};
    renderer.DrawTiledQuad(material.Get(), kWhite, column, 8, 16, false, true);
    for (int x = 0; x < 60; ++x)
        for (int y = 0; y < 8; ++y) ASSERT_EQ(surface.At(2 + x, 4 + y), Texel(x % 16, y)) << x << "," << y;
    EXPECT_EQ(surface.At(62, 4), 0xFF303030u);
    for (int y = 0; y < 44; ++y) ASSERT_EQ(surface.At(4, 16 + y), Texel(0, y % 16)) << y;
    EXPECT_EQ(surface.At(4, 60), 0xFF303030u);
    ExpectGolden("tiled_bar", surface.pixels, kSize, kSize);
}

TEST_F(Renderer2DTest, TilesBothWaysAndOnlyWhereVisible)
{
    // Neither side is a multiple of 16: 40 leaves 8 px for the last column of tiles and 36 leaves
    // 4 px for the last row, so the corner tile is cut both ways.
    const KQuad area{20, 20, 40, 36, 0, 0, 1, 1};
    renderer.DrawTiledQuad(material.Get(), kWhite, area, 16, 16, true, true);
    for (int y = 0; y < 36; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(surface.At(20 + x, 20 + y), Texel(x % 16, y % 16)) << x << "," << y;
    EXPECT_EQ(surface.At(60, 20), 0xFF303030u);
    EXPECT_EQ(surface.At(20, 56), 0xFF303030u);

    // A strip reaching far off the surface costs only its visible tiles and still lines up.
    const KQuad strip{-1e7f, 2, 2e7f, 16, 0, 0, 1, 1};
    renderer.DrawTiledQuad(material.Get(), kWhite, strip, 16, 16, true, false);
    for (int x = 0; x < kSize; ++x) ASSERT_EQ(surface.At(x, 2), Texel(x % 16, 0)) << x;
}

TEST_F(Renderer2DTest, ClipRectCutsLaterDrawingUntilRemoved)
{
    // Position and size, not two corners: columns 10 to 39 and rows 12 to 31 stay open.
    const KClipRect clip{10, 12, 30, 20};
    renderer.SetClipRect(&clip);
    const KQuad big{0, 0, 64, 64, 0, 0, 1, 1};
    renderer.DrawQuads(material.Get(), kWhite, 1, &big);
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const bool inside = x >= 10 && x < 40 && y >= 12 && y < 32;
            // This comparison needs a checkerboard in which no texel comes out as the background
            // colour.
            ASSERT_EQ(surface.At(x, y) != 0xFF303030u, inside) << x << "," << y;
        }
    ExpectGolden("clipped", surface.pixels, kSize, kSize);

    renderer.SetClipRect(nullptr);
    renderer.FillRect(0, 0, 2, 2, kWhite);
    EXPECT_EQ(surface.At(0, 0), 0xFFFFFFFFu);
    // A clip without width shuts out everything; it must not be taken for having no clip, which is
    // what null means.
    const KClipRect empty{5, 5, 0, 10};
    renderer.SetClipRect(&empty);
    renderer.FillRect(0, 0, 64, 64, KColour{1, 0, 0, 1});
    EXPECT_EQ(surface.At(5, 5), 0xFF303030u);
    // BeginFrame has to drop the empty clip, or the single pixel filled next would be lost as
    // well.
    renderer.BeginFrame();
    renderer.FillRect(5, 5, 1, 1, KColour{1, 0, 0, 1});
    EXPECT_EQ(surface.At(5, 5), 0xFFFF0000u);
}

TEST_F(Renderer2DTest, AlphaAdditiveAndMultiplyOverAFill)
{
    renderer.FillRect(0, 0, 64, 64, KColour{0.25f, 0.5f, 0.75f, 1});
    auto ramp = KTest::MakeTexture(32, 32, [](int x, int y) -> uint32_t {
        // Alpha climbs from 7 at the left to 255 at the right, while red falls from 255 to 7 and
        // green rises from 0 to 248 going down. One texture thus takes each blend mode through a
        // wide range of alpha and colour.
        return (uint32_t(x * 8 + 7) << 24) | (uint32_t(255 - y * 8) << 16) | (uint32_t(y * 8) << 8) | 0x80;
    });
    const KQuad quad{0, 0, 32, 32, 0, 0, 1, 1};
    const KQuad right{32, 0, 32, 32, 0, 0, 1, 1};
    const KQuad below{0, 32, 32, 32, 0, 0, 1, 1};
    // The temporary pointer holds the material only until the end of the statement, so the call
    // must be done with it when it returns.
    renderer.DrawQuads(MakeMaterial(ramp, kBlendAlpha).Get(), kWhite, 1, &quad);
    renderer.DrawQuads(MakeMaterial(ramp, kBlendAdditive).Get(), kWhite, 1, &right);
    renderer.DrawQuads(MakeMaterial(ramp, kBlendMultiply).Get(), KColour{1, 1, 1, 0.5f}, 1, &below);
    renderer.FillRect(32, 32, 32, 32, KColour{1, 0, 0, 0.5f});
    ExpectGolden("blending", surface.pixels, kSize, kSize);
}

// [SECTION] Logical size, materials

TEST_F(Renderer2DTest, LogicalSizeScalesToTheSurfaceAndResetsEachFrame)
{
    EXPECT_EQ(renderer.GetWidth(), 64u);
    renderer.SetWidth(32);
    renderer.SetHeight(16);
    renderer.SetWidth(0);  // ignored
    EXPECT_EQ(renderer.GetWidth(), 32u);
    EXPECT_EQ(renderer.GetHeight(), 16u);
    // With 32 by 16 logical units on 64 by 64 pixels, x is doubled and y is multiplied by four, so
    // 8 by 4 units fill pixels 0 to 15 both ways.
    renderer.FillRect(0, 0, 8, 4, kWhite);
    EXPECT_EQ(surface.At(15, 15), 0xFFFFFFFFu);
    EXPECT_EQ(surface.At(16, 15), 0xFF303030u);
    EXPECT_EQ(surface.At(15, 16), 0xFF303030u);
    renderer.BeginFrame();
    EXPECT_EQ(renderer.GetWidth(), 64u);
    EXPECT_EQ(renderer.GetHeight(), 64u);
}

TEST_F(Renderer2DTest, NullDeadForeignOrEmptyInputDrawsNothing)
{
    const KQuad quad{0, 0, 64, 64, 0, 0, 1, 1};
    renderer.DrawQuads(nullptr, kWhite, 1, &quad);
    renderer.DrawQuads(material.Get(), kWhite, 0, &quad);
    renderer.DrawQuads(material.Get(), kWhite, 1, nullptr);
    // Tiles of 0.001 px would come to 64,000 along each side. The picture is kept aside and the
    // surface wiped, so the check for untouched pixels covers just the calls that must draw
    // nothing.
    renderer.DrawTiledQuad(material.Get(), kWhite, quad, 0.001f, 0.001f, true, true);  // drawn stretched
    const std::vector<uint32_t> afterTiny = surface.pixels;
    std::fill(surface.pixels.begin(), surface.pixels.end(), 0xFF303030);
    KUnknownPtr<SoftwareMaterial> dead = MakeMaterial(checker, kBlendAlpha);
    DestroyManaged(dead.Get());
    renderer.DrawQuads(dead.Get(), kWhite, 1, &quad);
    // Implements the interface without being a SoftwareMaterial, so the renderer must tell the two
    // apart before using anything beyond the interface.
    struct OtherDevicesMaterial final : KRenderMaterial {
        uint32_t Width() override { return 16; }
        uint32_t Height() override { return 16; }
    };
    KUnknownPtr<KRenderMaterial> foreign(new OtherDevicesMaterial);
    renderer.DrawQuads(foreign.Get(), kWhite, 1, &quad);
    for (uint32_t p : surface.pixels) ASSERT_EQ(p, 0xFF303030u);
    // The stretched texture takes 4 px for each texel, so pixel 0 shows texel (0, 0).
    EXPECT_EQ(afterTiny[0], Texel(0, 0));
}

TEST_F(Renderer2DTest, AlphaTestDropsTexelsBelowTheReference)
{
    // Alpha 0x40 is about 0.25 and falls below the reference of 0.5; 0xC0 is about 0.75 and
    // passes. The opaque blend then writes the passing texel with full alpha.
    auto halves = KTest::MakeTexture(2, 1, [](int x, int) -> uint32_t { return x == 0 ? 0x40FFFFFF : 0xC0FFFFFF; });
    const KQuad quad{0, 0, 2, 1, 0, 0, 1, 1};
    renderer.DrawQuads(MakeMaterial(halves, kBlendOpaque, kMaterialAlphaTest, 0.5f).Get(), kWhite, 1, &quad);
    EXPECT_EQ(surface.At(0, 0), 0xFF303030u);
    EXPECT_EQ(surface.At(1, 0), 0xFFFFFFFFu);
}

TEST_F(Renderer2DTest, EveryStageDrawsInOrderAsAPassInEachCall)
{
    // Red, then green added, then a quarter of blue by alpha, the alpha test over all three.
    auto solid = [](uint32_t argb) { return KTest::MakeTexture(2, 2, [argb](int, int) { return argb; }); };
    KMaterialDesc desc;
    desc.flags = kMaterialAlphaTest;
    desc.alphaReference = 0.2f;
    desc.ResizeStages(4);
    const int32_t blends[4] = {kBlendOpaque, kBlendAdditive, kBlendAlpha, kBlendAlpha};
    // The reference of 0.2 is held against each pass by itself: 0x40 is about 0.25 and is drawn,
    // 0x20 about 0.13 and is dropped, so the white of the last stage must leave no trace.
    const uint32_t texels[4] = {0xFFFF0000, 0xFF00FF00, 0x400000FF, 0x20FFFFFF};  // the last fails the test
    for (int i = 0; i < 4; ++i) {
        desc.stages[i].blendMode = blends[i];
        desc.stages[i].texture = solid(texels[i]);
    }
    KUnknownPtr<SoftwareMaterial> layered(new SoftwareMaterial(desc));
    EXPECT_EQ(layered->PassCount(), 4);
    // Red and green are both 0xFF after two passes. Blue at alpha 0x40 then leaves 0xFF - 0x40 =
    // 0xBF of each and adds 0x40 of its own, giving 0xFFBFBF40.
    const uint32_t expected = 0xFF000000 | (0xFF - 0x40) << 16 | (0xFF - 0x40) << 8 | 0x40;
    const KQuad quad{4, 4, 8, 8, 0, 0, 1, 1};
    const KRotatedQuad turned{0, 0, 1, 1, -4, -4, 4, 4, 24, 8, 1, 0, 0, 1};
    renderer.DrawQuads(layered.Get(), kWhite, 1, &quad);
    renderer.DrawRotatedQuads(layered.Get(), kWhite, 1, &turned);
    const KQuad bar{36, 4, 16, 8, 0, 0, 1, 1};
    renderer.DrawTiledQuad(layered.Get(), kWhite, bar, 4, 4, true, true);
    EXPECT_EQ(surface.At(6, 6), expected);
    EXPECT_EQ(surface.At(24, 8), expected);
    // Column 45 and row 10 lie in the third tile across and the second down, so the passes are
    // checked beyond the first tile.
    EXPECT_EQ(surface.At(45, 10), expected);
}

}  // namespace
