/*
 * Checks how a rectangle of a material's texture becomes a drawn quad, both for a single
 * SpriteImage and for a table of SpriteFrame entries. The fixture supplies a recording device and
 * a 64 x 32 texture, so expected texture coordinates are simple fractions and draws can be
 * compared as text. Some tests look at the computed fields, others at the recorded quads after
 * scaling, clipping or loss of the material. The last one writes an animation file, loads it with
 * the recording device made current, and expects the same numbers from both forms.
 */
#include "engine/resources/SpriteImage.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/platform/KMaterialDesc.h"
#include "engine/platform/Window.h"
#include "engine/resources/SpriteAnim.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/TempDir.h"
#include "tools/spritegen/SpriteWriters.h"

namespace {

using namespace KEngine;

// The four components differ, so a swapped or dropped channel shows in the recorded text. Quad()
// spells the same numbers out and has to change with them.
constexpr KColour kTint{0.5f, 0.25f, 1.0f, 0.75f};

struct SpriteImageTest : testing::Test {
    void SetUp() override
    {
        KUnknownPtr<KRenderTexture> texture;
        device.CreateTexture(64, 32, kTextureFormatBgra8, kTextureUsageFrames, 0, texture);
        KMaterialDesc desc;
        desc.ResizeStages(1);
        desc.stages[0].texture = texture;
        device.CreateMaterial(kMaterialKindStandard, desc, material);  // material#2, 64 x 32
        // Without a stage there is no texture to take a size from, which is the case SetTexture
        // and AddRect must refuse.
        device.CreateMaterial(kMaterialKindStandard, KMaterialDesc{}, untextured);
        device.calls.clear();
    }
    std::vector<std::string> Drawn() const { return device.CallsOf("DrawQuads"); }
    // Builds the text of one recorded draw with the fixture's material and kTint. The argument
    // reads as [x, y, width, height | u, v, du, dv], with position and size in pixels and the rest
    // as fractions of the texture.
    static std::string Quad(const char* quad) { return std::string("DrawQuads(material#2, (0.5, 0.25, 1, 0.75), 1, ") + quad + ")"; }

    // Declared first because renderer binds to a member of it, and because members are destroyed
    // in reverse, so the two material references go before the device does.
    KTest::RecordingRenderDevice device;
    KRenderer2D& renderer = device.renderer;
    KUnknownPtr<KRenderMaterial> material;
    KUnknownPtr<KRenderMaterial> untextured;
};

// [SECTION] SpriteImage

TEST_F(SpriteImageTest, SetTextureTakesARectangleOrTheWholeTexture)
{
    const SpriteRect mirrored{0, 0, -32, 32}, part{16, 8, 16, 16};
    const SpriteOffset corner{0, 0};
    struct Case { const SpriteRect* rect; const SpriteOffset* offset; SpriteImage expected; };
    // With no offset the image is centred on the drawing point, at minus half its size. The part
    // rectangle gives u = 16/64, v = 8/32, du = 16/64 and dv = 16/32. A negative width turns only
    // du negative: the width on screen stays 32.
    const Case cases[] = {
        {&mirrored, nullptr, {{}, -16, -16, 32, 32, 0, 0, -0.5f, 1}},
        {&part, nullptr, {{}, -8, -8, 16, 16, 0.25f, 0.25f, 0.25f, 0.5f}},
        {&part, &corner, {{}, 0, 0, 16, 16, 0.25f, 0.25f, 0.25f, 0.5f}},
        {nullptr, nullptr, {{}, -32, -16, 64, 32, 0, 0, 1, 1}},
    };
    for (const Case& c : cases) {
        SpriteImage image;
        SpriteImage::SetTexture(image, material, c.rect, c.offset);
        const SpriteImage& e = c.expected;
        EXPECT_EQ(image.material.Get(), material.Get());
        const float got[] = {image.offsetX, image.offsetY, image.width, image.height, image.u, image.v, image.du, image.dv};
        const float want[] = {e.offsetX, e.offsetY, e.width, e.height, e.u, e.v, e.du, e.dv};
        // Exact comparison works because the texture's sides are powers of two, so these divisions
        // do not round.
        for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i], want[i]) << "field " << i << " of case " << &c - cases;
    }
}

TEST_F(SpriteImageTest, AMaterialWithoutATextureSizeLeavesTheImageAlone)
{
    SpriteImage image;
    // A good material goes in first, so that a refused one can be seen to leave both the reference
    // and the width of 64 untouched.
    SpriteImage::SetTexture(image, material, nullptr, nullptr);
    for (const KUnknownPtr<KRenderMaterial>& other : {untextured, KUnknownPtr<KRenderMaterial>()}) {
        SpriteImage::SetTexture(image, other, nullptr, nullptr);
        EXPECT_EQ(image.material.Get(), material.Get());
        EXPECT_EQ(image.width, 64.0f);
    }
}

TEST_F(SpriteImageTest, DrawingMakesOneQuadACall)
{
    SpriteImage image;
    const SpriteRect mirrored{0, 0, -32, 32};
    SpriteImage::SetTexture(image, material, &mirrored, nullptr);
    // The offset of -16 scales with the size, which keeps the image centred on (100, 50). Plain
    // drawing starts at 84, 34. Scaled by 2 and 0.5 it starts at 100 - 32 = 68 and 50 - 8 = 42,
    // with a size of 64 x 16.
    SpriteImage::Draw(image, renderer, kTint, 100, 50);
    SpriteImage::DrawScaled(image, renderer, kTint, 100, 50, 2, 0.5f);
    SpriteImage::DrawClipped(renderer, image, nullptr, 100, 50, 2, kTint);
    EXPECT_EQ(Drawn(), (std::vector<std::string>{
                           Quad("[84, 34, 32, 32 | 0, 0, -0.5, 1]"),
                           Quad("[68, 42, 64, 16 | 0, 0, -0.5, 1]"),
                           Quad("[68, 18, 64, 64 | 0, 0, -0.5, 1]"),
                       }));
}

TEST_F(SpriteImageTest, ClippedDrawingDrawsOnlyAPositiveOverlap)
{
    SpriteImage image;
    const SpriteOffset corner{0, 0};
    SpriteImage::SetTexture(image, material, nullptr, &corner);  // 64 x 32 at the drawing point
    struct Case { SpriteClip clip; const char* quad; };
    // The image covers 10 to 74 across and 10 to 42 down. A clip from 42 cuts 32 of its 64 pixels,
    // so u moves to 0.5 and du shrinks to 0.5 along with the quad. A negative height reaches from
    // 100 up to 0. Clips that only share an edge leave a width or height of zero and draw nothing.
    const Case cases[] = {
        {{0, 0, 100, 100}, "[10, 10, 64, 32 | 0, 0, 1, 1]"},
        {{42, 0, 100, 100}, "[42, 10, 32, 32 | 0.5, 0, 0.5, 1]"},      // right half
        {{42, 100, 100, -100}, "[42, 10, 32, 32 | 0.5, 0, 0.5, 1]"},   // the same, reaching up
        {{0, 26, 100, 100}, "[10, 26, 64, 16 | 0, 0.5, 1, 0.5]"},      // bottom half
        {{0, 0, 42, 26}, "[10, 10, 32, 16 | 0, 0, 0.5, 0.5]"},         // top-left quarter
        {{74, 0, 10, 100}, nullptr},                                   // touches the right edge
        {{0, 0, 10, 100}, nullptr},                                    // touches the left edge
        {{0, 42, 100, 10}, nullptr},                                   // touches the bottom edge
        {{20, 20, 0, 10}, nullptr},                                    // empty
    };
    for (const Case& c : cases) {
        device.calls.clear();
        SpriteImage::DrawClipped(renderer, image, &c.clip, 10, 10, 1, kTint);
        EXPECT_EQ(Drawn(), c.quad ? std::vector<std::string>{Quad(c.quad)} : std::vector<std::string>{})
            << "clip " << c.clip.x << " " << c.clip.y << " " << c.clip.width << " " << c.clip.height;
    }
}

TEST_F(SpriteImageTest, NothingIsDrawnWithoutALiveMaterial)
{
    SpriteImage image;
    SpriteImage::SetTexture(image, material, nullptr, nullptr);
    KArray<SpriteFrame> table;
    ASSERT_TRUE(SpriteFrameArray::AddRect(table, material, nullptr, nullptr));
    // The image and the table keep their references to the destroyed material. Index 0, the null
    // clip and scale 1 are all valid, so the dead material is the only reason left for drawing
    // nothing.
    DestroyManaged(material.Get());
    SpriteImage::Draw(image, renderer, kTint, 0, 0);
    SpriteFrame::Draw(table, renderer, kTint, 0, 0);
    SpriteFrame::DrawClipped(0, renderer, table, nullptr, 0, 0, 1, kTint);
    EXPECT_TRUE(Drawn().empty());
}

// [SECTION] SpriteFrame tables

TEST_F(SpriteImageTest, AddRectClampsToTheTexture)
{
    const SpriteRect inside{8, 4, 16, 8}, leftOut{-5, 0, 10, 10}, rightOut{60, 30, 10, 10}, backwards{10, 0, -4, 32};
    struct Case { const SpriteRect* rect; float left, top, width, height; };
    // Edges are clamped, not shifted: -5 to 5 becomes 0 to 5, and 60 to 70 becomes 60 to 64. The
    // backwards rectangle ends up with a positive width, from 5 to 11, whereas SetTexture would
    // keep it mirrored.
    const Case cases[] = {
        {&inside, 8, 4, 16, 8},  {&leftOut, 0, 0, 5, 10},      {&rightOut, 60, 30, 4, 2},
        {&backwards, 5, 0, 6, 32}, {nullptr, 0, 0, 64, 32},
    };
    for (const Case& c : cases) {
        KArray<SpriteFrame> table;
        ASSERT_TRUE(SpriteFrameArray::AddRect(table, material, c.rect, nullptr));
        ASSERT_EQ(table.Count(), 1);
        const SpriteFrame& f = table[0];
        const float got[] = {f.u, f.v, f.du, f.dv, f.width, f.height, f.offsetX, f.offsetY, f.inverseWidth};
        const float want[] = {c.left / 64, c.top / 32, c.width / 64, c.height / 32, c.width, c.height,
                              -c.width / 2, -c.height / 2, 1 / c.width};
        // Widths such as 5 and 6 have inverses that round, hence the comparison with a small
        // tolerance.
        for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(got[i], want[i]) << "field " << i << " of case " << &c - cases;
    }
    KArray<SpriteFrame> table;
    EXPECT_FALSE(SpriteFrameArray::AddRect(table, untextured, nullptr, nullptr));
    EXPECT_FALSE(SpriteFrameArray::AddRect(table, KUnknownPtr<KRenderMaterial>(), nullptr, nullptr));
    EXPECT_TRUE(table.IsEmpty());
}

TEST_F(SpriteImageTest, FrameTablesDrawTheirFramesPlainAndClipped)
{
    KArray<SpriteFrame> table;
    const SpriteRect left{0, 0, 32, 32}, right{32, 0, 32, 32};
    const SpriteOffset corner{0, 0};
    SpriteFrameArray::AddRect(table, material, &left, &corner);
    SpriteFrameArray::AddRect(table, material, &right, &corner);

    // Ends at 26, so a frame drawn from 10 to 42 keeps 16 of its 32 pixels and du drops from 0.5
    // to 0.25.
    const SpriteClip half{0, 0, 26, 100};
    SpriteFrame::Draw(table, renderer, kTint, 10, 10);
    SpriteFrame::DrawClipped(1, renderer, table, nullptr, 10, 10, 2, kTint);
    SpriteFrame::DrawClipped(1, renderer, table, &half, 10, 10, 1, kTint);
    // From here on nothing may be recorded: the scale leaves 0.032 of a pixel, the indices 2 and
    // -1 lie outside the table of two, and the last table is empty.
    SpriteFrame::DrawClipped(1, renderer, table, nullptr, 10, 10, 0.001f, kTint);
    SpriteFrame::DrawClipped(2, renderer, table, nullptr, 10, 10, 1, kTint);
    SpriteFrame::DrawClipped(-1, renderer, table, nullptr, 10, 10, 1, kTint);
    SpriteFrame::Draw(KArray<SpriteFrame>(), renderer, kTint, 10, 10);
    EXPECT_EQ(Drawn(), (std::vector<std::string>{
                           Quad("[10, 10, 32, 32 | 0, 0, 0.5, 1]"),
                           Quad("[10, 10, 64, 64 | 0.5, 0, 0.5, 1]"),
                           Quad("[10, 10, 16, 32 | 0.5, 0, 0.25, 1]"),
                       }));
}

TEST_F(SpriteImageTest, AnimationFramesConvertWithTheirHalfTexelInset)
{
    SpriteGen::SaFile file;
    file.textures = {{256, 64}};
    SpriteGen::SaFrame frame{0, 10, 20, 4, 3, -2, -1, 2, 3, std::vector<uint8_t>(48), {}};
    // The same frame goes in twice so that the checks can use index 1 and cover the step past the
    // first entry.
    file.animations = {{"walk", 12, -1, {frame, frame}}};
    KTest::TempDir temp;
    SetRenderDevice(&device);
    KUnknownPtr<KSpriteAnim> anim = GetSpriteAnim(temp.Write("walk.sa", SpriteGen::WriteSa(file)).c_str());
    // The reference in anim keeps the animation alive after the cache lets go of it.
    ClearSpriteAnimCache();
    SetRenderDevice(nullptr);
    ASSERT_TRUE(anim);
    const SpriteAnimation& walk = anim->Animations()[0];

    KArray<SpriteImage> images;
    // Starts with more entries than the animation has frames, so the conversion must also shrink
    // the list to 2.
    images.Resize(5);
    SpriteImageArray::FromAnimation(walk, images);
    KArray<SpriteFrame> table;
    SpriteFrameArray::FromAnimation(walk, table);
    ASSERT_EQ(images.Count(), 2);
    ASSERT_EQ(table.Count(), 2);
    const SpriteImage& i = images[1];
    const SpriteFrame& f = table[1];
    EXPECT_EQ(i.material.Get(), anim->Materials()[0].Get());
    EXPECT_EQ(f.material.Get(), anim->Materials()[0].Get());
    // Half a texel is cut from each side of the 4 x 3 block at (10, 20), so that sampling starts
    // at texel centres: u is 10.5/256 and the size shrinks to 3 x 2.
    const float wanted[] = {-2, -3, 3, 2, 10.5f / 256, 20.5f / 64, 3.0f / 256, 2.0f / 64};
    const float fromImage[] = {i.offsetX, i.offsetY, i.width, i.height, i.u, i.v, i.du, i.dv};
    const float fromFrame[] = {f.offsetX, f.offsetY, f.width, f.height, f.u, f.v, f.du, f.dv};
    for (int k = 0; k < 8; ++k) {
        EXPECT_FLOAT_EQ(fromImage[k], wanted[k]) << "field " << k;
        EXPECT_FLOAT_EQ(fromFrame[k], wanted[k]) << "field " << k;
    }
    EXPECT_FLOAT_EQ(f.inverseWidth, 1.0f / 3);
    EXPECT_FLOAT_EQ(f.inverseHeight, 0.5f);

    SpriteFrameArray::FromAnimation(anim->Animations()[0], table);  // replaces, never appends
    EXPECT_EQ(table.Count(), 2);
}

}  // namespace
