/*
 * Builds sprite animation files from SaFile descriptions, loads them through GetSpriteAnim and
 * checks the textures, materials, frames and tag points that result. Two small sample files serve
 * nearly all tests, which change a field or cut the bytes to reach one particular rule. The
 * recording device keeps both the list of calls, which shows how often and how far a load went,
 * and the texels, which are read back through a lock. The fixture installs it for each test and
 * clears the animation cache before removing it.
 */
#include "engine/resources/SpriteAnim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "engine/foundation/Status.h"
#include "engine/platform/Window.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/TempDir.h"
#include "tools/spritegen/SpriteWriters.h"

namespace {

using namespace KEngine;
using SpriteGen::SaFile;
using SpriteGen::SaFrame;

// Bytes count up from the seed, so pixel k starts with seed + 4 * k and a misplaced pixel shows by
// its value. Past 255 they wrap to 0.
std::vector<uint8_t> Bgra(int count, uint8_t seed)
{
    std::vector<uint8_t> bytes;
    for (int i = 0; i < count * 4; ++i) bytes.push_back(uint8_t(seed + i));
    return bytes;
}

// Two tags, a texture 256 wide and 64 high and one of 8 x 8; "walk" has a frame in each texture,
// "idle" has none.
SaFile TwoTextureFile()
{
    SaFile file;
    file.tags = {"hand", "foot"};
    file.textures = {{256, 64}, {8, 8}};
    // Texture 0, corner (10, 20), size 4 x 3 and so 12 pixels, then left, bottom, right and top.
    // The last list holds an x and y per tag: hand at (1, 2), foot at (3, 4).
    SaFrame first{0, 10, 20, 4, 3, -2, -1, 2, 3, Bgra(12, 1), {1, 2, 3, 4}};
    // Fills its 8 x 8 texture completely, so moving it by a single texel already breaks the
    // bounds.
    SaFrame second{1, 0, 0, 8, 8, -4, -4, 4, 4, Bgra(64, 100), {5, 6, 7, 8}};
    file.animations = {{"walk", 12, -1, {first, second}}, {"idle", 5, -1, {}}};
    return file;
}

// Palette of five entries; the frame's first pixel is {index 3, alpha 128}.
SaFile PalettedFile()
{
    SaFile file;
    file.textures = {{4, 4}};
    file.paletted = true;
    file.palette = {0x000000, 0x112233, 0x445566, 0xAABBCC, 0xFFFFFF};
    // Each pixel is a pair of palette index and alpha, so this 2 x 1 frame has four bytes. There
    // are no tags, hence no tag points.
    SaFrame frame{0, 1, 2, 2, 1, 0, 0, 2, 1, {3, 128, 4, 255}, {}};
    file.animations = {{"glow", 8, -1, {frame}}};
    return file;
}

struct SpriteAnimTest : testing::Test {
    void SetUp() override { SetRenderDevice(&device); }
    // Emptied while the device is still set, and so that no animation of this test is found by the
    // next.
    void TearDown() override
    {
        ClearSpriteAnimCache();
        SetRenderDevice(nullptr);
    }
    std::string Write(const std::string& name, const SaFile& file) { return temp.Write(name, SpriteGen::WriteSa(file)); }
    // The texel at (x, y), bytes B, G, R, A.
    static std::vector<uint8_t> Texel(KRenderTexture* texture, int x, int y)
    {
        // Four bytes per texel and rows without padding: the texel (x, y) starts at (y * width +
        // x) * 4. It is copied out before the unlock.
        const auto* bytes = static_cast<const uint8_t*>(texture->Lock(0, 0)) + (size_t(y) * texture->Width() + x) * 4;
        std::vector<uint8_t> texel(bytes, bytes + 4);
        texture->Unlock();
        return texel;
    }

    KTest::TempDir temp;
    KTest::LogCapture log;
    KTest::RecordingRenderDevice device;
};

// [SECTION] Loading

TEST_F(SpriteAnimTest, LoadsTexturesMaterialsFramesAndTagPoints)
{
    KUnknownPtr<KSpriteAnim> anim = GetSpriteAnim(Write("walk.sa", TwoTextureFile()).c_str());
    ASSERT_TRUE(anim);
    // The whole call list is compared, so the order counts too: each texture is followed at once
    // by the material that uses it.
    EXPECT_EQ(device.calls, (std::vector<std::string>{
                                "CreateTexture(256, 64, 13, 8, 0) -> texture#1",
                                "CreateMaterial(2, flags 0x0, alpha 1, stages [blend 1, texture#1]) -> material#2",
                                "CreateTexture(8, 8, 13, 8, 0) -> texture#3",
                                "CreateMaterial(2, flags 0x0, alpha 1, stages [blend 1, texture#3]) -> material#4",
                            }));
    ASSERT_EQ(anim->TextureCount(), 2);
    ASSERT_EQ(anim->TagNames().Count(), 2);
    EXPECT_STREQ(anim->TagNames()[1].CStr(), "foot");
    ASSERT_EQ(anim->Animations().Count(), 2);

    const SpriteAnimation& walk = anim->Animations()[0];
    EXPECT_STREQ(walk.name.CStr(), "walk");
    EXPECT_EQ(walk.frameRate, 12);
    ASSERT_EQ(walk.frameCount, 2);
    const SpriteAnimFrame& frame = walk.frames[0];
    // The frame refers to the same objects as the animation's own lists, at the index given in the
    // file.
    EXPECT_EQ(frame.texture.Get(), anim->Textures()[0].Get());
    EXPECT_EQ(frame.material.Get(), anim->Materials()[0].Get());
    EXPECT_EQ(walk.frames[1].material.Get(), anim->Materials()[1].Get());
    const float fields[] = {frame.x, frame.y, frame.width, frame.height, frame.left, frame.bottom, frame.right, frame.top};
    // The texture rectangle is drawn in by half a texel on each side: x = 10 with width 4 becomes
    // 10.5 with width 3, from the centre of the first texel to the centre of the last.
    const float expected[] = {10.5f, 20.5f, 3.0f, 2.0f, -2.0f, -1.0f, 2.0f, 3.0f};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(fields[i], expected[i]) << "field " << i;

    // An animation without frames is kept in its place, so the indices of the others don't shift.
    EXPECT_EQ(anim->Animations()[1].frameCount, 0);
    EXPECT_TRUE(anim->Animations()[1].frames.IsEmpty());
}

TEST_F(SpriteAnimTest, PixelsLandAtTheFramesRectangle)
{
    KUnknownPtr<KSpriteAnim> anim = GetSpriteAnim(Write("walk.sa", TwoTextureFile()).c_str());
    ASSERT_TRUE(anim);
    KRenderTexture* texture = anim->Textures()[0].Get();
    EXPECT_EQ(Texel(texture, 10, 20), (std::vector<uint8_t>{1, 2, 3, 4}));
    // Column 3 of row 2 is pixel 2 * 4 + 3 = 11, whose first byte is 1 + 11 * 4 = 45.
    EXPECT_EQ(Texel(texture, 13, 22), (std::vector<uint8_t>{45, 46, 47, 48}));  // last pixel of row 2
    // The texels just left of the rectangle and just past its last row stay zero.
    EXPECT_EQ(Texel(texture, 9, 20), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_EQ(Texel(texture, 10, 23), (std::vector<uint8_t>{0, 0, 0, 0}));

    KUnknownPtr<KSpriteAnim> paletted = GetSpriteAnim(Write("glow.sa", PalettedFile()).c_str());
    ASSERT_TRUE(paletted);
    texture = paletted->Textures()[0].Get();
    // Palette entry 3, 0xAABBCC, is stored with its lowest byte first, and the alpha of 128 comes
    // from the pixel, not from the palette.
    EXPECT_EQ(Texel(texture, 1, 2), (std::vector<uint8_t>{0xCC, 0xBB, 0xAA, 128}));
    EXPECT_EQ(Texel(texture, 2, 2), (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 255}));
}

TEST_F(SpriteAnimTest, TagsAreFoundByExactName)
{
    KUnknownPtr<KSpriteAnim> anim = GetSpriteAnim(Write("walk.sa", TwoTextureFile()).c_str());
    ASSERT_TRUE(anim);
    EXPECT_EQ(anim->FindTag("foot"), 1);
    EXPECT_EQ(anim->FindTag("Foot"), -1);

    // Every ordered comparison with NaN is false, so a test for "too small or too large" alone
    // would let it through.
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    // The time counts frames and its whole part picks one: 0.99 is still frame 0, 1.5 is frame 1
    // with foot at (7, 8). A time of 2.0 is past the two frames, and -0.5 must not be cut to 0.
    // Unknown tags and animations outside the list give the origin as well.
    struct Case { int animation; float time; const char* tag; float x, y; };
    const Case cases[] = {
        {0, 0.0f, "hand", 1, 2},   {0, 0.99f, "foot", 3, 4}, {0, 1.5f, "foot", 7, 8},
        {0, 0.0f, "knee", 0, 0},   {0, 2.0f, "hand", 0, 0},  {0, -0.5f, "hand", 0, 0},
        {0, kNaN, "hand", 0, 0},   {2, 0.0f, "hand", 0, 0},  {-1, 0.0f, "hand", 0, 0},
        {1, 0.0f, "hand", 0, 0},  // no frames at all
    };
    for (const Case& c : cases) {
        const Vec3 at = anim->GetTagPosition(c.animation, c.time, c.tag);
        EXPECT_EQ(at.x, c.x) << c.animation << " " << c.time << " " << c.tag;
        EXPECT_EQ(at.y, c.y) << c.animation << " " << c.time << " " << c.tag;
        EXPECT_EQ(at.z, 0.0f);
    }
}

TEST_F(SpriteAnimTest, WithoutTagsFramesHaveNoTagPoints)
{
    SaFile file = TwoTextureFile();
    file.tags.clear();
    // The file holds one point per tag in each frame, so the points have to go together with the
    // tags.
    for (SaFrame& frame : file.animations[0].frames) frame.tagPoints.clear();
    KUnknownPtr<KSpriteAnim> anim = GetSpriteAnim(Write("plain.sa", file).c_str());
    ASSERT_TRUE(anim);
    EXPECT_TRUE(anim->Animations()[0].frames[0].tagPoints.IsEmpty());
    const Vec3 at = anim->GetTagPosition(0, 0.0f, "hand");
    EXPECT_EQ(at.x, 0.0f);
    EXPECT_EQ(at.y, 0.0f);
}

TEST_F(SpriteAnimTest, AnEmptyTagNameIsLoggedAndLoadingGoesOn)
{
    SaFile file = TwoTextureFile();
    // An empty tag name only leaves a line in the log, whereas an empty animation name makes the
    // whole load fail.
    file.tags[0] = "";
    const std::string path = Write("blank.sa", file);
    EXPECT_TRUE(GetSpriteAnim(path.c_str()));
    EXPECT_EQ(log.Text(), "KSpriteAnim::LoadAnimated('" + path + "'): Empty tag name.\n");
}

// [SECTION] The cache

TEST_F(SpriteAnimTest, PathsDifferingInLetterCaseShareOneLoad)
{
    const std::string path = Write("Walk.sa", TwoTextureFile());
    KUnknownPtr<KSpriteAnim> first = GetSpriteAnim(path.c_str());
    std::string shouted = path;
    // The last seven characters are the file name "Walk.sa", so the folder part keeps its
    // spelling.
    shouted.replace(shouted.size() - 7, 7, "WALK.SA");
    KUnknownPtr<KSpriteAnim> second = GetSpriteAnim(shouted.c_str());
    ASSERT_TRUE(first);
    EXPECT_EQ(first.Get(), second.Get());
    // The file has two textures, so two calls mean it was loaded once.
    EXPECT_EQ(device.CallsOf("CreateTexture").size(), 2u);
    EXPECT_FALSE(GetSpriteAnim(nullptr));
}

TEST_F(SpriteAnimTest, AFlushedAnimationStaysWithItsHolderWhileTheNextRequestLoadsAnew)
{
    const std::string path = Write("walk.sa", TwoTextureFile());
    KUnknownPtr<KSpriteAnim> held = GetSpriteAnim(path.c_str());
    ASSERT_TRUE(held);
    FlushSpriteAnimCache();
    KUnknownPtr<KSpriteAnim> fresh = GetSpriteAnim(path.c_str());
    ASSERT_TRUE(fresh);
    // The held animation is still alive, so the new one can't have been given its address by
    // chance.
    EXPECT_NE(held.Get(), fresh.Get());
    EXPECT_TRUE(held->Materials()[0]);
    EXPECT_EQ(held->Animations()[0].frameCount, 2);
    // The test's own pointer is the only reference left after the flush.
    EXPECT_EQ(held->RefCount(), 1);  // the cache let go of it
}

TEST_F(SpriteAnimTest, FailuresAreNotRememberedAndLogEachTime)
{
    const std::string path = temp.File("missing.sa");
    const std::string message = "KSpriteAnim::LoadAnimated(): Couldn't load animation file '" + path + "'.\n";
    EXPECT_FALSE(GetSpriteAnim(path.c_str()));
    EXPECT_EQ(GetStatus(), kStatusFailure);
    EXPECT_FALSE(GetSpriteAnim(path.c_str()));
    // The same message twice shows that the second request tried the file again.
    EXPECT_EQ(log.Text(), message + message);

    // Once the file exists, the path that failed twice loads without any flush in between.
    Write("missing.sa", TwoTextureFile());
    EXPECT_TRUE(GetSpriteAnim(path.c_str()));
}

// [SECTION] Refused files

TEST_F(SpriteAnimTest, ATextureTheDeviceRefusesFailsTheLoad)
{
    device.failing.insert("CreateTexture");
    EXPECT_FALSE(GetSpriteAnim(Write("walk.sa", TwoTextureFile()).c_str()));
    EXPECT_EQ(log.Text(), "KSpriteAnim::LoadAnimated(): Can not create texture.\n");
}

TEST_F(SpriteAnimTest, EveryTruncationIsRefusedBeforeAnyTextureIsMade)
{
    // Both pixel formats are cut at every length, since paletted files carry a palette and shorter
    // pixels.
    for (const SaFile& file : {TwoTextureFile(), PalettedFile()}) {
        const std::string bytes = SpriteGen::WriteSa(file);
        for (size_t size = 0; size < bytes.size(); ++size) {
            const std::string path = temp.Write("cut" + std::to_string(size) + ".sa", bytes.substr(0, size));
            EXPECT_FALSE(GetSpriteAnim(path.c_str())) << size << " of " << bytes.size() << " bytes";
        }
        EXPECT_TRUE(GetSpriteAnim(temp.Write("whole.sa", bytes).c_str()));
        // Both rounds use the name whole.sa, so without this the second would get the first file's
        // animation from the cache.
        ClearSpriteAnimCache();
    }
    // Two textures from the first file and one from the second. A cut file that got as far as the
    // device would raise the count.
    EXPECT_EQ(device.CallsOf("CreateTexture").size(), 3u);  // the two whole files only
}

TEST_F(SpriteAnimTest, AnEmptyAnimationNameIsRefusedSilently)
{
    SaFile file = TwoTextureFile();
    // The unnamed animation is the second one, yet no texture of the first has been made: the
    // names are checked before the device is called.
    file.animations[1].name = "";
    EXPECT_FALSE(GetSpriteAnim(Write("noname.sa", file).c_str()));
    EXPECT_EQ(log.Text(), "");
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(SpriteAnimTest, AFileBreakingALimitIsRefusedAsCorrupt)
{
    // Each change is applied to a fresh copy of the two-texture file, so a case breaks just its
    // own limit.
    struct Case { const char* what; std::function<void(SaFile&)> Break; };
    const Case cases[] = {
        {"texture index equal to the count", [](SaFile& f) { f.animations[0].frames[1].texture = 2; }},
        {"one texel past the right edge", [](SaFile& f) { f.animations[0].frames[1].x = 1; }},
        {"one texel past the bottom edge", [](SaFile& f) { f.animations[0].frames[1].y = 1; }},
        {"x + width past 65535",
         [](SaFile& f) {
             // 65535 + 2 is 65537, which would wrap to 1 in 16 bits and seem to fit. The sum has
             // to be made in a wider type.
             SaFrame& frame = f.animations[0].frames[0];
             frame.x = 65535;
             frame.width = 2;
             // The pixels are made to match the new width, so the file is not refused merely for
             // having too few of them.
             frame.pixels = Bgra(2 * frame.height, 0);
         }},
        {"a 1023-byte tag name", [](SaFile& f) { f.tags[0] = std::string(1023, 'h'); }},
        {"a 1023-byte animation name", [](SaFile& f) { f.animations[1].name = std::string(1023, 'i'); }},
        {"more tags than bytes", [](SaFile& f) { f.tagCount = 65535; }},
        {"more textures than bytes", [](SaFile& f) { f.textureCount = 65535; }},
        {"more animations than bytes", [](SaFile& f) { f.animationCount = 65535; }},
        {"more frames than bytes", [](SaFile& f) { f.animations[0].frameCount = 65535; }},
        {"more pixel rows than bytes",
         [](SaFile& f) {
             // The texture is made tall enough for rows 20 to 4019, which leaves the missing pixel
             // data as the reason to refuse.
             f.textures[0] = {256, 4096};
             f.animations[0].frames[0].height = 4000;
         }},
        {"too much texture area", [](SaFile& f) { f.textures = {{4096, 4096}, {4096, 1}}; }},
        {"a texture side of 0", [](SaFile& f) { f.textures[1] = {8, 0}; }},
        {"a texture side past 4096", [](SaFile& f) { f.textures[0] = {4097, 64}; }},
    };
    for (const Case& c : cases) {
        SaFile file = TwoTextureFile();
        c.Break(file);
        // A capture of its own for each case, so the text compared holds the message of this file
        // alone.
        KTest::LogCapture caseLog;
        const std::string path = Write("broken.sa", file);
        EXPECT_FALSE(GetSpriteAnim(path.c_str())) << c.what;
        EXPECT_EQ(caseLog.Text(), "KSpriteAnim::LoadAnimated(): Corrupt animation file '" + path + "'.\n") << c.what;
    }

    SaFile paletted = PalettedFile();
    // Byte 2 is the palette index of the second pixel. Five entries allow 0 to 4, so 5 is the
    // first bad value and 4, tried next, must load.
    paletted.animations[0].frames[0].pixels[2] = 5;  // n is 4
    const std::string path = Write("palette.sa", paletted);
    EXPECT_FALSE(GetSpriteAnim(path.c_str()));
    paletted.animations[0].frames[0].pixels[2] = 4;
    EXPECT_TRUE(GetSpriteAnim(Write("palette4.sa", paletted).c_str()));
    // The single texture belongs to the valid file, so none of the refused ones, here or in the
    // list above, reached the device.
    EXPECT_EQ(device.CallsOf("CreateTexture"), std::vector<std::string>{"CreateTexture(4, 4, 13, 8, 0) -> texture#1"});
}

}  // namespace
