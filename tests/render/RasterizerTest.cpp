/*
 * Draws small shapes into in-memory surfaces and checks the pixels that come out. Most tests build
 * a RasterState with SolidState, add a texture or mode, draw through DrawTriangle or
 * DrawParallelogram, and read the surface back. Coverage, blending, filtering and addressing are
 * held to worked values, and the touched box to a scan of the picture. The last drawing tests
 * compare the fast paths with the general path byte for byte. That switch is set by a free
 * function and outlives a test, so a test that turns it off must turn it on again.
 */
#include "render/Rasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "engine/platform/KMaterialDesc.h"
#include "tests/support/RenderFixture.h"

namespace {

using namespace KEngine;
using namespace KEngine::Render;
using KTest::TestSurface;

// Takes the clip from the surface to be drawn on, so a state reused on a surface of another size
// needs a new clip. No texture is set here: the vertex colours alone make the picture until a test
// assigns one.
RasterState SolidState(const TestSurface& surface, Blend blend = Blend::Alpha)
{
    RasterState state;
    state.blend = blend;
    state.clip = surface.Whole();
    return state;
}

// Corners run clockwise from the top left and the texture coordinates go from 0 to 1 along both
// sides, so a texture set in the state is stretched once over the rectangle.
void FillRect(TestSurface& surface, const RasterState& state, float x0, float y0, float x1, float y1, uint32_t colour)
{
    const RasterVertex corners[4] = {{x0, y0, 0, 0, colour}, {x1, y0, 1, 0, colour}, {x1, y1, 1, 1, colour},
                                     {x0, y1, 0, 1, colour}};
    DrawParallelogram(surface.Surface(), state, corners);
}

// Pixels whose colour is not the background.
int Covered(const TestSurface& surface, uint32_t background = 0xFF000000)
{
    int count = 0;
    // The comparison adds 1 or 0. A pixel drawn in exactly the background colour is not counted,
    // so callers need a colour that differs from it.
    for (uint32_t p : surface.pixels) count += p != background;
    return count;
}

TEST(Rasterizer, RectanglesCoverThePixelsWhoseCentresTheyHoldTopLeftInclusive)
{
    struct Case {
        float x0, y0, x1, y1;
        int firstX, lastX, firstY, lastY;  // inclusive; first > last: nothing
    };
    // The centre of column x is at x + 0.5. From 0.6 to 2.4 the centres 0.5 and 2.5 fall outside
    // and 1.5 inside, so column 1 alone is drawn; from 0.4 to 1.6 both 0.5 and 1.5 are inside,
    // giving rows 0 and 1. Edges at 1e30 must be cut to the surface, which ends at pixel 15.
    const Case cases[] = {
        {2, 3, 5, 4, 2, 4, 3, 3},          // integer edges
        {0.5f, 0.5f, 2.5f, 1.5f, 0, 1, 0, 0},  // edges through pixel centres: left/top in, right/bottom out
        {0.6f, 0.4f, 2.4f, 1.6f, 1, 1, 0, 1},
        {1.2f, 1.2f, 1.7f, 1.7f, 1, 1, 1, 1},  // a sliver holding one centre
        {1.6f, 1.6f, 2.4f, 2.4f, 2, 1, 2, 1},  // holding none
        {-100, -100, 3, 2, 0, 2, 0, 1},      // off the surface on the top left
        {14, 14, 1e30f, 1e30f, 14, 15, 14, 15},
    };
    for (const Case& c : cases) {
        TestSurface surface(16, 16);
        FillRect(surface, SolidState(surface), c.x0, c.y0, c.x1, c.y1, 0xFFFFFFFF);
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // A first above its last makes this false everywhere: no x is both at least 2 and
                // at most 1, so the case holding no centre expects an untouched surface.
                const bool inside = x >= c.firstX && x <= c.lastX && y >= c.firstY && y <= c.lastY;
                ASSERT_EQ(surface.At(x, y) == 0xFFFFFFFF, inside)
                    << "rect " << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1 << " at " << x << "," << y;
            }
    }
}

TEST(Rasterizer, TrianglesSharingEdgesCoverEveryPixelOnce)
{
    // A fan around an off-grid centre; additive drawing shows any pixel covered twice.
    TestSurface surface(48, 48);
    // One layer adds 0x101010 to black and gives 0xFF101010. A second layer would give 0xFF202020,
    // which the check on the pixels refuses.
    RasterState state = SolidState(surface, Blend::Additive);
    const float cx = 23.37f, cy = 21.81f;
    const int spokes = 13;
    RasterVertex rim[spokes];
    for (int i = 0; i < spokes; ++i) {
        const double angle = i * 2.0 * M_PI / spokes;
        // The rim stays between about 4 and 43 across and 3.9 and 39.8 down, inside the 48 x 48
        // surface, so the clip cuts nothing off the fan.
        rim[i] = {float(cx + 19.3 * std::cos(angle)), float(cy + 17.9 * std::sin(angle)), 0, 0, 0xFF101010};
    }
    const RasterVertex centre{cx, cy, 0, 0, 0xFF101010};
    // The remainder joins spoke 12 back to spoke 0 and closes the fan. Neighbouring triangles take
    // their shared edge from the same two vertices, so both work from identical coordinates.
    for (int i = 0; i < spokes; ++i) DrawTriangle(surface.Surface(), state, centre, rim[i], rim[(i + 1) % spokes]);
    int covered = 0;
    for (uint32_t p : surface.pixels) {
        ASSERT_TRUE(p == 0xFF000000 || p == 0xFF101010) << std::hex << p;
        covered += p == 0xFF101010;
    }
    // The fan's area is about 1044 pixels (13 / 2 * sin(360 / 13 degrees) * 19.3 * 17.9). The
    // floor of 800 keeps a fan that drew little or nothing from passing the loop above.
    EXPECT_GT(covered, 800);
}

TEST(Rasterizer, RectangleInOnePassCoversWhatItsTwoTrianglesCover)
{
    // The first centre right of 2.37 is 2.5 and the last one left of 13.61 is 13.5. The top edge
    // lies exactly on the centres of row 1, which count as inside, and 8.5 is the last centre
    // above 9.02.
    const float x0 = 2.37f, y0 = 1.5f, x1 = 13.61f, y1 = 9.02f;
    TestSurface whole(16, 12), halves(16, 12);
    FillRect(whole, SolidState(whole, Blend::Additive), x0, y0, x1, y1, 0xFF101010);
    const RasterVertex a{x0, y0, 0, 0, 0xFF101010}, b{x1, y0, 0, 0, 0xFF101010}, c{x1, y1, 0, 0, 0xFF101010},
        d{x0, y1, 0, 0, 0xFF101010};
    RasterState state = SolidState(halves, Blend::Additive);
    // Both triangles have the diagonal from a to c as an edge. A pixel on it drawn by both would
    // become 0xFF202020 and one drawn by neither would stay black; either would differ from the
    // single pass.
    DrawTriangle(halves.Surface(), state, a, b, c);
    DrawTriangle(halves.Surface(), state, a, c, d);
    EXPECT_EQ(whole.pixels, halves.pixels);
    EXPECT_EQ(Covered(whole), 12 * 8);  // columns 2-13, rows 1-8
}

TEST(Rasterizer, BlendModesOverAKnownPixel)
{
    struct Case {
        int32_t mode;
        uint32_t source, destination, expected;
    };
    // Additive weighs the source by its alpha first: for 0x80FF4000, 255 * 128 / 255 = 128 and 64
    // * 128 / 255 = 32, which added to 16 give 0x90 and 0x30. Sums past 255 stay at 255, as for
    // 0xC0 + 0x80. Multiply scales the destination: 64 * 128 / 255 = 32, or 0x20. The expected
    // alpha is 0xFF throughout, even for the opaque source whose own alpha is 0x20.
    const Case cases[] = {
        {kBlendOpaque, 0x20123456, 0xFF808080, 0xFF123456},
        {kBlendAlpha, 0x80FF0000, 0xFF0000FF, 0xFF800080 - 0x01},  // 255 * 128 / 255 = 128, 255 * 127 / 255 = 127
        {kBlendAlpha, 0x00FFFFFF, 0xFF102030, 0xFF102030},
        {kBlendAlpha, 0xFF405060, 0xFF102030, 0xFF405060},
        {kBlendAdditive, 0xFFC0C0C0, 0xFF808080, 0xFFFFFFFF},
        {kBlendAdditive, 0x80FF4000, 0xFF101010, 0xFF903010},
        {kBlendMultiply, 0xFF808080, 0xFFFF4020, 0xFF802010},
        {kBlendMultiply, 0x00000000, 0xFFFF4020, 0xFFFF4020},  // transparent: no change
        {3, 0x80FF0000, 0xFF0000FF, 0xFF80007F},                // unknown modes blend by alpha
    };
    for (const Case& c : cases) {
        TestSurface surface(1, 1, c.destination);
        RasterState state = SolidState(surface, BlendFromMode(c.mode));
        // The source colour comes from a single texel and the vertices are white, so modulation
        // leaves it as it is and the blend alone decides the result.
        auto texel = KTest::MakeTexture(1, 1, [&](int, int) { return c.source; });
        state.texture = texel->View();
        FillRect(surface, state, 0, 0, 1, 1, 0xFFFFFFFF);
        EXPECT_EQ(surface.At(0, 0), c.expected) << "mode " << c.mode << std::hex << " src " << c.source;
    }
}

TEST(Rasterizer, ColourModulatesTheTexelAndInterpolatesAcrossVertices)
{
    TestSurface surface(8, 1);
    RasterState state = SolidState(surface, Blend::Opaque);
    auto white = KTest::MakeTexture(1, 1, [](int, int) { return 0xFFFFFFFF; });
    state.texture = white->View();
    // White texels leave the vertex colour as the result, so 0xFF808040 must arrive unchanged.
    FillRect(surface, state, 0, 0, 8, 1, 0xFF808040);
    EXPECT_EQ(surface.At(3, 0), 0xFF808040u);

    // Red falls and blue rises from left to right, by about 255 / 8 = 32 a pixel, far more than
    // rounding could hide.
    const RasterVertex corners[4] = {{0, 0, 0, 0, 0xFFFF0000}, {8, 0, 1, 0, 0xFF0000FF}, {8, 1, 1, 1, 0xFF0000FF},
                                     {0, 1, 0, 1, 0xFFFF0000}};
    DrawParallelogram(surface.Surface(), state, corners);
    // Starts at 1 because a pixel is compared with its left neighbour. The comparisons are strict,
    // so a flat fill fails as well.
    for (int x = 1; x < 8; ++x) {
        EXPECT_LT((surface.At(x, 0) >> 16) & 0xFF, (surface.At(x - 1, 0) >> 16) & 0xFF);
        EXPECT_GT(surface.At(x, 0) & 0xFF, surface.At(x - 1, 0) & 0xFF);
    }
}

TEST(Rasterizer, AlphaMaskDrawsTheTexelsAlphaInTheVertexColours)
{
    // A masked texture draws as the same alphas on white would, in flat and interpolated colour.
    auto coloured = KTest::MakeTexture(4, 1, [](int x, int) { return uint32_t(0x40 * x + 0x30) << 24 | 0x20A040; });
    // Both textures hold the alphas 0x30, 0x70, 0xB0 and 0xF0 and differ in their colour bits
    // alone, so a mask that let the texel's colour through would change the picture.
    auto white = KTest::MakeTexture(4, 1, [](int x, int) { return uint32_t(0x40 * x + 0x30) << 24 | 0xFFFFFF; });
    // The ramp goes from opaque red to half transparent blue, so the vertex alpha is interpolated
    // along with the colour.
    const uint32_t flat[2] = {0xFFFF8000, 0xFFFF8000}, ramp[2] = {0xFFFF0000, 0x800000FF};
    for (const uint32_t* colours : {flat, ramp}) {
        TestSurface masked(8, 1), reference(8, 1);
        RasterState state = SolidState(masked);
        const RasterVertex corners[4] = {{0, 0, 0, 0, colours[0]}, {8, 0, 1, 0, colours[1]},
                                         {8, 1, 1, 1, colours[1]}, {0, 1, 0, 1, colours[0]}};
        state.texture = coloured->View();
        // The state is reused for the reference picture, so both the texture and this flag have to
        // be switched before the second draw.
        state.alphaMask = true;
        DrawParallelogram(masked.Surface(), state, corners);
        state.texture = white->View();
        state.alphaMask = false;
        DrawParallelogram(reference.Surface(), state, corners);
        EXPECT_EQ(masked.pixels, reference.pixels) << std::hex << colours[1];
    }
}

TEST(Rasterizer, BilinearFilteringClampsOrWrapsAtTheTextureEdge)
{
    // Two texels, black and white, stretched over four pixels.
    auto pair = KTest::MakeTexture(2, 1, [](int x, int) -> uint32_t { return x ? 0xFFFFFFFF : 0xFF000000; });
    struct Case {
        AddressMode mode;
        uint32_t expected[4];
    };
    // Measured from the first texel's centre, the four pixels sample at -0.25, 0.25, 0.75 and 1.25
    // texels. The inner two mix to 255 / 4 = 0x3F and 255 * 3 / 4 = 0xBF. At -0.25 clamping sees
    // black alone, while wrapping takes a quarter of the white texel from the far side, again
    // 0x3F; at 1.25 it is the reverse.
    const Case cases[] = {
        {AddressMode::Clamp, {0x00, 0x3F, 0xBF, 0xFF}},
        {AddressMode::Wrap, {0x3F, 0x3F, 0xBF, 0xBF}},
    };
    for (const Case& c : cases) {
        TestSurface surface(4, 1);
        RasterState state = SolidState(surface, Blend::Opaque);
        state.texture = pair->View();
        state.filter = Filter::Bilinear;
        state.addressU = c.mode;
        FillRect(surface, state, 0, 0, 4, 1, 0xFFFFFFFF);
        for (int x = 0; x < 4; ++x) EXPECT_EQ(surface.At(x, 0) & 0xFF, c.expected[x]) << x;
    }
}

TEST(Rasterizer, NearestWrapRepeatsTheTexture)
{
    // Texels hold 1 to 3, so a pixel that was never drawn, whose low byte is 0, cannot pass for a
    // texel.
    auto ramp = KTest::MakeTexture(3, 1, [](int x, int) -> uint32_t { return 0xFF000000 | uint32_t(x + 1); });
    TestSurface surface(9, 1);
    RasterState state = SolidState(surface, Blend::Opaque);
    state.texture = ramp->View();
    state.addressU = AddressMode::Wrap;
    // u covers three turns of three texels over nine pixels, one texel to a pixel. Pixel 0 samples
    // at -2.5, which lies in texel -3 and wraps to 0. Rounding towards zero would give -2 and wrap
    // to texel 1 instead.
    const RasterVertex corners[4] = {{0, 0, -1, 0}, {9, 0, 2, 0}, {9, 1, 2, 1}, {0, 1, -1, 1}};
    DrawParallelogram(surface.Surface(), state, corners);
    for (int x = 0; x < 9; ++x) EXPECT_EQ(surface.At(x, 0) & 0xFF, uint32_t(x % 3 + 1)) << x;
}

TEST(Rasterizer, NonFiniteOrDegenerateGeometryDrawsNothing)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
    TestSurface surface(8, 8);
    RasterState state = SolidState(surface);
    // Four draws share one surface that must stay black: a NaN edge, two infinite edges, a
    // rectangle of no width, and a triangle whose corners lie on one line and so has no area.
    FillRect(surface, state, 0, 0, nan, 8, 0xFFFFFFFF);
    FillRect(surface, state, -inf, 0, inf, 8, 0xFFFFFFFF);
    FillRect(surface, state, 2, 2, 2, 8, 0xFFFFFFFF);
    DrawTriangle(surface.Surface(), state, {0, 0}, {4, 4}, {8, 8});
    EXPECT_EQ(Covered(surface), 0);

    // Enormous texture coordinates are held in range rather than overflowing.
    auto texel = KTest::MakeTexture(4, 4, [](int, int) { return 0xFFFFFFFF; });
    state.texture = texel->View();
    state.addressU = AddressMode::Wrap;
    // The coordinates are finite, but their difference of 6e38 is above the largest float, about
    // 3.4e38. All texels are white, so the test asks for the full 8 * 8 = 64 pixels without caring
    // which texel each one took.
    const RasterVertex corners[4] = {{0, 0, -3e38f, 0}, {8, 0, 3e38f, 0}, {8, 8, 3e38f, 1}, {0, 8, -3e38f, 1}};
    DrawParallelogram(surface.Surface(), state, corners);
    EXPECT_EQ(Covered(surface), 64);
}

// The smallest box holding every pixel that is not the background; the zero box when none.
ClipBox BoxOfCovered(const TestSurface& surface, uint32_t background = 0xFF000000)
{
    // Right and bottom are exclusive, so pixel (3, 4) adds the box 3, 4, 4, 5.
    ClipBox box;
    for (int y = 0; y < surface.height; ++y)
        for (int x = 0; x < surface.width; ++x)
            if (surface.At(x, y) != background) box = BoxAround(box, {x, y, x + 1, y + 1});
    return box;
}

TEST(Rasterizer, TouchedBoxHoldsExactlyThePixelsDrawn)
{
    // Every shape writes opaque colours unlike the background, so the pixels it wrote are the
    // pixels that changed; each path of the span walk is among them.
    auto texture = KTest::MakeTexture(8, 8, [](int x, int y) { return 0xFF102030u + uint32_t(x * 8 + y); });
    // The offset x * 8 + y is at most 63, and 0x30 + 63 = 0x6F does not carry out of the low byte,
    // so the texels stay opaque and unlike the black background.
    const TextureView view = texture->View();
    struct Case {
        const char* what;
        bool textured;
        Filter filter;
        ClipBox clip;  // within the 32 x 32 surface
        std::vector<RasterVertex> corners;
    };
    const ClipBox whole{0, 0, 32, 32};
    // The expected boxes are read from the picture, not listed. In the case cut by the clip,
    // columns 10 to 13 and rows 10 to 19 remain, which makes the box 10, 10, 14, 20.
    const Case cases[] = {
        {"upright rectangle", false, Filter::Nearest, whole, {{3, 4, 0, 0}, {9, 4, 1, 0}, {9, 7, 1, 1}, {3, 7, 0, 1}}},
        {"rectangle over the surface's edges", false, Filter::Nearest, whole,
         {{-5, 20, 0, 0}, {40, 20, 1, 0}, {40, 50, 1, 1}, {-5, 50, 0, 1}}},
        {"rectangle cut by the clip", false, Filter::Nearest, {10, 10, 14, 30},
         {{2, 2, 0, 0}, {20, 2, 1, 0}, {20, 20, 1, 1}, {2, 20, 0, 1}}},
        {"triangle", false, Filter::Nearest, whole, {{5.3f, 2.1f}, {27.8f, 15.5f}, {11.2f, 29.6f}}},
        {"turned square", false, Filter::Nearest, whole,
         {{16, 3, 0, 0}, {29, 16, 1, 0}, {16, 29, 1, 1}, {3, 16, 0, 1}}},
        {"texels one to a pixel", true, Filter::Nearest, whole,
         {{12, 6, 0, 0}, {20, 6, 1, 0}, {20, 14, 1, 1}, {12, 14, 0, 1}}},
        {"scaled and filtered", true, Filter::Bilinear, whole,
         {{1.5f, 9.25f, 0, 0}, {30.5f, 9.25f, 1, 0}, {30.5f, 22.75f, 1, 1}, {1.5f, 22.75f, 0, 1}}},
        {"turned and filtered", true, Filter::Bilinear, whole,
         {{16, 1.5f, 0, 0}, {30.5f, 16, 1, 0}, {16, 30.5f, 1, 1}, {1.5f, 16, 0, 1}}},
        {"nothing: off the surface", false, Filter::Nearest, whole,
         {{40, 4, 0, 0}, {50, 4, 1, 0}, {50, 9, 1, 1}, {40, 9, 0, 1}}},
        {"nothing: no pixel centre inside", false, Filter::Nearest, whole, {{1.6f, 1.6f}, {2.4f, 1.6f}, {2.4f, 2.4f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestSurface surface(32, 32);
        ClipBox touched;
        Surface target = surface.Surface();
        // The caller owns the box and the drawing calls grow it through this pointer, so it starts
        // afresh for the case. Cases that draw nothing must leave it the zero box.
        target.touched = &touched;
        RasterState state = SolidState(surface, Blend::Opaque);
        state.clip = c.clip;
        if (c.textured) state.texture = view;
        state.filter = c.filter;
        if (c.corners.size() == 4) DrawParallelogram(target, state, c.corners.data());
        else DrawTriangle(target, state, c.corners[0], c.corners[1], c.corners[2]);
        const ClipBox expected = BoxOfCovered(surface);
        EXPECT_EQ(touched.x0, expected.x0);
        EXPECT_EQ(touched.y0, expected.y0);
        EXPECT_EQ(touched.x1, expected.x1);
        EXPECT_EQ(touched.y1, expected.y1);
    }

    // Shapes add to what the box holds.
    TestSurface surface(32, 32);
    // One box is kept over two draws. The triangle supplies left and top, 2 and 3, and the square
    // right and bottom, 22 and 27, so a draw that overwrote the box would lose the first shape.
    ClipBox touched;
    Surface target = surface.Surface();
    target.touched = &touched;
    const RasterVertex first[3] = {{2, 3}, {4, 3}, {2, 5}};
    const RasterVertex second[4] = {{20, 25, 0, 0}, {22, 25, 1, 0}, {22, 27, 1, 1}, {20, 27, 0, 1}};
    DrawTriangle(target, SolidState(surface), first[0], first[1], first[2]);
    DrawParallelogram(target, SolidState(surface), second);
    EXPECT_EQ(touched.x0, 2);
    EXPECT_EQ(touched.y0, 3);
    EXPECT_EQ(touched.x1, 22);
    EXPECT_EQ(touched.y1, 27);
}

// Scrambled bits, so that every texel and background pixel differs, alpha included.
uint32_t Scramble(uint32_t x)
{
    // The steps can all be undone (xor with a right shift, multiplication by an odd number modulo
    // 2^32), so different inputs give different outputs. There is no state: the same index gives
    // the same value in both runs.
    x = (x ^ 61u) ^ (x >> 16);
    x *= 9u;
    x ^= x >> 4;
    x *= 0x27d4eb2du;
    return x ^ (x >> 15);
}

TEST(Rasterizer, FastPathsDrawTheGeneralPathsBytes)
{
    // Glyph-sized, particle-sized and large shapes, on and off the texel grid, cut by every side of
    // the surface and of the clip box, mirrored, turned; then every state over each of them.
    struct Shape {
        const char* name;
        float x0, y0, x1, y1;  // upright: the rectangle; turned: centre and half sides
        float u0, v0, u1, v1;
        float degrees;         // 0: upright
    };
    // The glyph on texels is 9 pixels wide and spans 9 / 16 of u, one texel to a pixel on the 16 x
    // 16 texture. Its v reaches 19 / 16, past the edge, so the address mode matters there too.
    const Shape shapes[] = {
        {"glyph on texels", 10, 4, 19, 20, 2.0f / 16, 3.0f / 16, 11.0f / 16, 19.0f / 16, 0},
        {"glyph at quarters", 10.25f, 4.75f, 19.25f, 20.75f, 0, 0, 9.0f / 16, 1, 0},
        {"off the 2^-20 grid", 7.3f, 5.1f, 16.3f, 21.1f, 0, 0, 9.0f / 16, 1, 0},
        {"mirrored", 30, 2, 46, 18, 1, 1, 0, 0, 0},
        {"mirrored in u only", 30.5f, 2, 46.5f, 18, 1, 0, 0, 1, 0},
        {"one pixel", 5, 5, 6, 6, 0.25f, 0.25f, 0.3125f, 0.3125f, 0},
        {"one pixel at a fraction", 60.4f, 30.6f, 61.4f, 31.6f, 0, 0, 1, 1, 0},
        {"cut on the left and top", -5.5f, -3.25f, 9, 12, 0, 0, 1, 1, 0},
        {"cut on the right and bottom", 310.5f, 55, 330, 70.5f, 0, 0, 1, 1, 0},
        {"wider than a chunk", -20, 20, 300.75f, 40, -1, 0, 2.5f, 1.5f, 0},
        {"stretched twice", 100, 8, 132, 40, 0, 0, 1, 1, 0},
        {"particle turned", 50.3f, 20.7f, 4, 4, 0, 0, 1, 1, 30},
        {"particle at 45", 70, 40, 4, 4, 0, 0, 1, 1, 45},
        {"turned and cut", 2, 62, 9, 7, 0, 1, 1, 0, 100},
        {"large turned", 200, 32, 60, 22, -0.5f, -0.5f, 1.5f, 1.5f, 17},
    };
    struct Mode {
        Blend blend;
        Filter filter;
        AddressMode address;
        uint32_t colour;
        bool alphaTest;
    };
    const Mode modes[] = {
        {Blend::Alpha, Filter::Nearest, AddressMode::Clamp, 0xFFFFFFFF, false},
        {Blend::Alpha, Filter::Nearest, AddressMode::Wrap, 0xC0FF8040, false},
        {Blend::Alpha, Filter::Bilinear, AddressMode::Clamp, 0xFFFFFFFF, false},
        {Blend::Alpha, Filter::Bilinear, AddressMode::Wrap, 0x80FF8000, false},
        {Blend::Additive, Filter::Nearest, AddressMode::Clamp, 0xFF996633, false},
        {Blend::Additive, Filter::Bilinear, AddressMode::Clamp, 0xFFFFFFFF, false},
        {Blend::Additive, Filter::Bilinear, AddressMode::Wrap, 0x7F3366FF, false},
        {Blend::Opaque, Filter::Bilinear, AddressMode::Clamp, 0xFFFFFFFF, false},
        {Blend::Multiply, Filter::Nearest, AddressMode::Wrap, 0xFF808080, false},
        {Blend::Alpha, Filter::Nearest, AddressMode::Clamp, 0xFFFFFFFF, true},
    };
    struct Texture {
        int width, height;
    };
    // The sizes cover powers of two, sides that are not, and a single texel that is its own
    // neighbour in every direction.
    const Texture textures[] = {{16, 16}, {5, 3}, {1, 1}};

    // Three textures, fifteen shapes, ten modes and two clip boxes make 900 pairs of pictures.
    for (const Texture& t : textures) {
        auto texture = KTest::MakeTexture(t.width, t.height, [&](int x, int y) { return Scramble(uint32_t(y * 977 + x)); });
        for (const Shape& shape : shapes) {
            RasterVertex corners[4];
            if (shape.degrees == 0) {
                corners[0] = {shape.x0, shape.y0, shape.u0, shape.v0};
                corners[1] = {shape.x1, shape.y0, shape.u1, shape.v0};
                corners[2] = {shape.x1, shape.y1, shape.u1, shape.v1};
                corners[3] = {shape.x0, shape.y1, shape.u0, shape.v1};
            } else {
                // Here x0, y0 is the centre and x1, y1 the half sides. For the particle turned by
                // 30 degrees, the corner (-4, -4) lands at 50.3 - 3.46 + 2 = 48.84 and 20.7 - 2 -
                // 3.46 = 15.24.
                const double c = std::cos(shape.degrees * M_PI / 180), s = std::sin(shape.degrees * M_PI / 180);
                const float sides[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
                const float uvs[4][2] = {{shape.u0, shape.v0}, {shape.u1, shape.v0}, {shape.u1, shape.v1}, {shape.u0, shape.v1}};
                for (int i = 0; i < 4; ++i) {
                    const double dx = sides[i][0] * shape.x1, dy = sides[i][1] * shape.y1;
                    corners[i] = {float(shape.x0 + c * dx - s * dy), float(shape.y0 + s * dx + c * dy), uvs[i][0], uvs[i][1]};
                }
            }
            for (const Mode& mode : modes) {
                for (int clipped = 0; clipped < 2; ++clipped) {
                    std::vector<uint32_t> pictures[2];
                    for (int fast = 0; fast < 2; ++fast) {
                        TestSurface surface(320, 64);
                        // Both runs start from the same noise. The varied background, alpha
                        // included, makes a difference in how the destination is read or blended
                        // show up in the bytes.
                        for (size_t i = 0; i < surface.pixels.size(); ++i) surface.pixels[i] = Scramble(uint32_t(i) + 12345);
                        RasterState state;
                        state.texture = texture->View();
                        state.blend = mode.blend;
                        state.filter = mode.filter;
                        state.addressU = state.addressV = mode.address;
                        state.alphaTest = mode.alphaTest;
                        state.alphaReference = 128;
                        // The smaller box lies inside the surface on all four sides, so its cuts
                        // are separate from those at the surface's own edges.
                        state.clip = clipped ? ClipBox{7, 6, 301, 50} : surface.Whole();
                        for (RasterVertex& corner : corners) corner.colour = mode.colour;
                        // Picture 0 comes from the general path and picture 1 from the fast paths.
                        SetFastPathsEnabled(fast == 1);
                        DrawParallelogram(surface.Surface(), state, corners);
                        // Turned shapes once more as the triangle of their first three corners.
                        if (shape.degrees != 0) DrawTriangle(surface.Surface(), state, corners[0], corners[1], corners[2]);
                        pictures[fast] = surface.pixels;
                    }
                    // Comes before the ASSERT, which leaves the test on failure, so later tests
                    // find the fast paths on whichever run was last.
                    SetFastPathsEnabled(true);
                    const auto differ = std::mismatch(pictures[0].begin(), pictures[0].end(), pictures[1].begin());
                    // The index is turned back into a position for the message: 650 is column 650
                    // % 320 = 10 in row 650 / 320 = 2.
                    const int at = int(differ.first - pictures[0].begin());
                    ASSERT_TRUE(differ.first == pictures[0].end())
                        << "at " << at % 320 << "," << at / 320 << ": " << std::hex << *differ.first << " (general) vs "
                        << *differ.second << " (fast); " << std::dec << shape.name << ", texture " << t.width << "x" << t.height << ", blend " << int(mode.blend)
                        << ", filter " << int(mode.filter) << ", address " << int(mode.address) << std::hex
                        << ", colour " << mode.colour << ", alpha test " << mode.alphaTest << ", clipped " << clipped;
                }
            }
        }
    }
}

TEST(Rasterizer, TallTurnedShapesKeepTheGeneralPathsBytesPastOneRunOfRows)
{
    // Fused bilinear rows are drawn in runs of 64: shapes of 79 to 140 rows, one of them 128 (two
    // whole runs), drawn over the texture's edge.
    struct Case {
        float degrees, halfWidth, halfHeight;
        Blend blend;
        AddressMode address;
        uint32_t colour;
    };
    // Height is twice halfWidth * sine + halfHeight * cosine. The first case gives 2 * (1.04 +
    // 68.94), about 140 rows, or two whole runs and a part; at 90 degrees it is 2 * 64 = 128.
    const Case cases[] = {
        {10, 6, 70, Blend::Additive, AddressMode::Clamp, 0xFFFFFFFF},
        {33, 30, 45, Blend::Alpha, AddressMode::Wrap, 0xC0FF8040},
        {90, 64, 20, Blend::Additive, AddressMode::Wrap, 0x7F3366FF},
        {80, 40, 3, Blend::Alpha, AddressMode::Clamp, 0xFFFFFFFF},
    };
    auto texture = KTest::MakeTexture(16, 16, [](int x, int y) { return Scramble(uint32_t(y * 977 + x)); });
    for (const Case& c : cases) {
        const double cosine = std::cos(c.degrees * M_PI / 180), sine = std::sin(c.degrees * M_PI / 180);
        const float sides[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        RasterVertex corners[4];
        for (int i = 0; i < 4; ++i) {
            const double dx = sides[i][0] * c.halfWidth, dy = sides[i][1] * c.halfHeight;
            corners[i] = {float(60.3 + cosine * dx - sine * dy), float(80.6 + sine * dx + cosine * dy),
                          sides[i][0] * 0.75f + 0.5f, sides[i][1] * 1.5f + 0.5f, c.colour};
        }
        std::vector<uint32_t> pictures[2];
        for (int fast = 0; fast < 2; ++fast) {
            TestSurface surface(120, 160);
            for (size_t i = 0; i < surface.pixels.size(); ++i) surface.pixels[i] = Scramble(uint32_t(i) + 777);
            RasterState state;
            state.texture = texture->View();
            state.blend = c.blend;
            state.filter = Filter::Bilinear;
            state.addressU = state.addressV = c.address;
            state.clip = surface.Whole();
            SetFastPathsEnabled(fast == 1);
            DrawParallelogram(surface.Surface(), state, corners);
            // The triangle covers half of the shape again, so the second blend reads pixels the
            // first one wrote.
            DrawTriangle(surface.Surface(), state, corners[1], corners[2], corners[3]);
            pictures[fast] = surface.pixels;
        }
        SetFastPathsEnabled(true);
        int drawn = 0;
        // The background is computed again from the index, so no copy is needed. Asking for half
        // of the shape's area, 840 pixels in the first case, rules out two pictures that agree
        // because nothing was drawn.
        for (size_t i = 0; i < pictures[0].size(); ++i) drawn += pictures[0][i] != Scramble(uint32_t(i) + 777);
        EXPECT_GT(drawn, 4 * c.halfWidth * c.halfHeight / 2) << c.degrees;
        EXPECT_TRUE(pictures[0] == pictures[1]) << "turned " << c.degrees;
    }
}

TEST(Rasterizer, PackColourClampsAndRounds)
{
    // The arguments are red, green, blue, alpha, while alpha lands in the top byte. 0.5 * 255 =
    // 127.5 rounds up to 0x80.
    EXPECT_EQ(PackColour(1, 0.5f, 0, 1), 0xFFFF8000u);
    // Values above 1 become 0xFF, negative ones and NaN become 0, and 0.2 * 255 = 51 = 0x33.
    EXPECT_EQ(PackColour(2, -1, std::nanf(""), 0.2f), 0x33FF0000u);
}

}  // namespace
