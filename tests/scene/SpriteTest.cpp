/*
 * Checks the scene sprite from end to end: the quad it draws, its animation clock, its frames of
 * reference, its bounding volumes and its place in the render list. SetUp writes small .sa files
 * and registers texture sizes; a test then starts the script program, makes a sprite through
 * MakeSprite and compares plain numbers. Values arrive in two ways: script variables written
 * directly are picked up at the next Update, while a setter such as SetScale marks the quad so
 * that a query like GetBounds rebuilds it. Update(0) applies a change without moving the clock.
 */
#include "engine/scene/Sprite.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/resources/SpriteAnim.h"
#include "engine/script/ScriptArray.h"
#include "engine/script/ScriptString.h"
#include "tests/support/SceneFixture.h"
#include "tools/spritegen/SpriteWriters.h"

namespace {

using namespace KEngine;
using SpriteGen::SaFile;
using SpriteGen::SaFrame;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One texture of 64 x 32 and a tag "hand". "ten": 10 frames at 10 per second, frame i at x = 4i,
// with the extents (-2, -4) .. (2, 4 + i) and the hand at (i, 100 + i). "four": 4 frames at 8 per
// second on the lower row, extents (-1, -1) .. (1, 1), hand at (-i, -i). "two": 2 frames at 5.
SaFile ThreeAnimations()
{
    SaFile file;
    file.tags = {"hand"};
    file.textures = {{64, 32}};
    // A frame is 4 x 8 texels of opaque white. Ten side by side use 40 of the 64 columns, and the
    // rows at y 0, 8 and 16 use 24 of the 32, so no two frames share texels.
    auto frame = [](int x, int y, float top, float hx, float hy) {
        return SaFrame{0, uint16_t(x), uint16_t(y), 4, 8, -2, -4, 2, top, std::vector<uint8_t>(4 * 8 * 4, 0xFF),
                       {hx, hy}};
    };
    SpriteGen::SaAnimation ten{"ten", 10, -1, {}}, four{"four", 8, -1, {}}, two{"two", 5, -1, {}};
    for (int i = 0; i < 10; ++i) ten.frames.push_back(frame(4 * i, 0, 4.0f + float(i), float(i), 100.0f + float(i)));
    for (int i = 0; i < 4; ++i) {
        // The helper sets the other three extents to -2, -4 and 2, so they are overwritten here to
        // get the square (-1, -1) .. (1, 1).
        SaFrame f = frame(4 * i, 8, 1, -float(i), -float(i));
        f.left = -1, f.bottom = -1, f.right = 1;
        four.frames.push_back(f);
    }
    for (int i = 0; i < 2; ++i) two.frames.push_back(frame(4 * i, 16, 4, 0, 0));
    // The order gives the indices: ten is 0, four is 1 and two is 2, and the tests play them by
    // these numbers.
    file.animations = {ten, four, two};
    return file;
}

class SpriteTest : public KTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        temp.Write("anim.sa", SpriteGen::WriteSa(ThreeAnimations()));
        SaFile none;
        none.textures = {{4, 4}};
        temp.Write("none.sa", SpriteGen::WriteSa(none));
        SaFile empty = ThreeAnimations();
        empty.animations = {{"empty", 10, -1, {}}};
        temp.Write("empty.sa", SpriteGen::WriteSa(empty));
        device.AddTextureFile("tex.tga", 64, 32);
        // A width of 0, to try the half-texel inset where it would divide by zero.
        device.AddTextureFile("flat.tga", 0, 32);
    }
    // A sprite of the material, set up by the caller before its Init.
    template <typename Setup>
    KUnknownPtr<Sprite> MakeSprite(const char* material, Setup setup, const char* className = "ClassSprite")
    {
        KUnknownPtr<Sprite> sprite(dynamic_cast<Sprite*>(MakeEntity(className, "sprite").Get()));
        EXPECT_TRUE(sprite);
        if (!sprite) return sprite;
        SetString(sprite.Get(), "Material", material);
        setup(sprite.Get());
        sprite->Init();
        return sprite;
    }
    KUnknownPtr<Sprite> MakeSprite(const char* material)
    {
        return MakeSprite(material, [](Sprite*) {});
    }

    static void SetVec2(KObject* object, const char* variable, Vec2 v)
    {
        Script::ScriptArena::Write(VariableAt(object, variable), v);
    }
    static bool GetBool(KObject* object, const char* variable)
    {
        return Script::ScriptArena::ReadInt(VariableAt(object, variable)) != 0;
    }
    // The CompoundBV entries {type, min, max, radius, tag}.
    struct Entry {
        int32_t type;
        Vec2 min, max;
        float radius;
        const char* tag;
    };
    // Fills the script array in the entry layout that the sprite reads: type at byte 0, min at 4,
    // max at 12, radius at 20 and the tag's string at 24. The offsets have to match the class's
    // fields, since nothing here looks them up by name.
    static void SetCompound(KObject* object, std::initializer_list<Entry> entries)
    {
        const Script::ScriptAddress variable = VariableAt(object, "CompoundBV");
        Script::ResizeScriptArray(variable, uint32_t(entries.size()), Sprite::kCompoundEntrySize);
        Script::ScriptAddress at = Script::ScriptArena::ReadWord(variable);
        for (const Entry& e : entries) {
            Script::ScriptArena::WriteInt(at, e.type);
            Script::ScriptArena::Write(at + 4, e.min);
            Script::ScriptArena::Write(at + 12, e.max);
            Script::ScriptArena::WriteFloat(at + 20, e.radius);
            const Script::ScriptAddress tag = Script::NewScriptString();
            Script::ScriptStringAt(tag) = KString(e.tag);
            Script::ScriptArena::WriteWord(at + 24, tag);
            at += Sprite::kCompoundEntrySize;
        }
    }

    struct Quad {
        float left, top, right, bottom, leftU, topV, rightU, bottomV;
    };
    static Quad QuadOf(Sprite& s)
    {
        const SpriteRenderItem& q = s.Quad();
        return {q.left, q.top, q.right, q.bottom, q.leftU, q.topV, q.rightU, q.bottomV};
    }
};

// A macro, not a function, so that a failure names the line of the test. The argument is evaluated
// once, into q_, and the do-while makes the whole a single statement.
#define EXPECT_QUAD(actual, l, t, r, b, lu, tv, ru, bv)   \
    do {                                                  \
        const auto q_ = (actual);                         \
        EXPECT_FLOAT_EQ(q_.left, l);                      \
        EXPECT_FLOAT_EQ(q_.top, t);                       \
        EXPECT_FLOAT_EQ(q_.right, r);                     \
        EXPECT_FLOAT_EQ(q_.bottom, b);                    \
        EXPECT_FLOAT_EQ(q_.leftU, lu);                    \
        EXPECT_FLOAT_EQ(q_.topV, tv);                     \
        EXPECT_FLOAT_EQ(q_.rightU, ru);                   \
        EXPECT_FLOAT_EQ(q_.bottomV, bv);                  \
    } while (0)

// [SECTION] Plain textures

TEST_F(SpriteTest, APlainTextureIsInsetByHalfATexelAndUpright)
{
    ASSERT_TRUE(Start(KTest::SceneProgram(KTest::kSpriteClasses))) << LogText();
    // 64 x 32 at scale 2 reaches 64 and 32 from the centre. Half a texel is 0.5 / 64 = 0.0078125
    // across and 0.5 / 32 = 0.015625 down, taken off at both ends.
    KUnknownPtr<Sprite> sprite = MakeSprite("tex.tga", [](Sprite* s) { SetFloat(s, "Scale", 2.0f); });
    ASSERT_TRUE(sprite);
    EXPECT_FALSE(sprite->IsAnimated());
    EXPECT_TRUE(sprite->Quad().material);
    // The top edge lies above: the texture's top row (v start) is drawn at the top.
    EXPECT_QUAD(QuadOf(*sprite.Get()), -64, 32, 64, -32, 0.0078125f, 0.015625f, 0.9921875f, 0.984375f);
    EXPECT_FLOAT_EQ(sprite->GetRadius(), std::hypot(128.0f, 64.0f) / 2.0f);

    struct Case {
        bool h, v;
        float lu, tv, ru, bv;
    };
    // A flip exchanges the start and end of one texture coordinate and leaves the corners alone.
    // The last case clears both flags, so a flip must not stick.
    const Case cases[] = {
        {true, false, 0.9921875f, 0.015625f, 0.0078125f, 0.984375f},
        {false, true, 0.0078125f, 0.984375f, 0.9921875f, 0.015625f},
        {true, true, 0.9921875f, 0.984375f, 0.0078125f, 0.015625f},
        {false, false, 0.0078125f, 0.015625f, 0.9921875f, 0.984375f},
    };
    for (const Case& c : cases) {
        SetInt(sprite.Get(), "bFlipHorizontal", c.h);
        SetInt(sprite.Get(), "bFlipVertical", c.v);
        sprite->Update(kDt);
        EXPECT_QUAD(QuadOf(*sprite.Get()), -64, 32, 64, -32, c.lu, c.tv, c.ru, c.bv);
    }

    // The offset is scaled with the image: the half sizes become 16 and 8 and the offset (5,
    // -2.5), so left is -16 + 5 = -11 and top 8 - 2.5 = 5.5.
    SetVec2(sprite.Get(), "ImageOffset", {10, -5});
    SetFloat(sprite.Get(), "Scale", 0.5f);
    sprite->Update(kDt);
    EXPECT_QUAD(QuadOf(*sprite.Get()), -11, 5.5f, 21, -10.5f, 0.0078125f, 0.015625f, 0.9921875f, 0.984375f);
}

TEST_F(SpriteTest, MaterialNamesThatAreNotAnimations)
{
    ASSERT_TRUE(Start(KTest::SceneProgram(KTest::kSpriteClasses))) << LogText();
    // A side of 0: no inset (no infinity), and nothing to draw.
    KUnknownPtr<Sprite> flat = MakeSprite("flat.tga");
    const Quad q = QuadOf(*flat.Get());
    EXPECT_EQ(q.left, q.right);
    for (float uv : {q.leftU, q.topV, q.rightU, q.bottomV}) EXPECT_TRUE(uv >= 0.0f && uv <= 1.0f) << uv;
    EXPECT_FALSE(flat->IsAnimated());

    KUnknownPtr<Sprite> upper = MakeSprite("anim.SA");
    EXPECT_FALSE(upper->IsAnimated()) << "the extension is compared with its letter case";
    EXPECT_FALSE(upper->Quad().material);
    EXPECT_NE(LogText().find("anim.SA"), std::string::npos) << LogText();

    KUnknownPtr<Sprite> none = MakeSprite("");
    EXPECT_FALSE(none->Quad().material);
}

// [SECTION] Animation

TEST_F(SpriteTest, AnimatedFramesTakeTheirRectangleAndExtents)
{
    ASSERT_TRUE(Start(KTest::SceneProgram(KTest::kSpriteClasses))) << LogText();
    KUnknownPtr<Sprite> sprite = MakeSprite("anim.sa");
    ASSERT_TRUE(sprite->IsAnimated());
    EXPECT_EQ(sprite->GetFrame(), 0);
    EXPECT_QUAD(QuadOf(*sprite.Get()), -2, 4, 2, -4, 0.5f / 64, 0.5f / 32, 3.5f / 64, 7.5f / 32);

    // Animation time counts frames, not seconds: 3.5 shows frame 3, which starts at texel 12 and
    // has its top at 4 + 3 = 7.
    sprite->SetAnimTime(3.5f);
    sprite->Update(0.0f);
    EXPECT_EQ(sprite->GetFrame(), 3);
    EXPECT_QUAD(QuadOf(*sprite.Get()), -2, 7, 2, -4, 12.5f / 64, 0.5f / 32, 15.5f / 64, 7.5f / 32);

    // Flips mirror the extents and exchange the texture coordinates.
    SetInt(sprite.Get(), "bFlipHorizontal", 1);
    SetInt(sprite.Get(), "bFlipVertical", 1);
    // The offset is mirrored with the extents before scaling: left is (-2 - 1) * 2 = -6 and right
    // (2 - 1) * 2 = 2. Upright, the frame spans -4 .. 7, which flips to -7 .. 4, so top is (4 - 1)
    // * 2 = 6 and bottom (-7 - 1) * 2 = -16.
    SetVec2(sprite.Get(), "ImageOffset", {1, 1});
    SetFloat(sprite.Get(), "Scale", 2.0f);
    sprite->Update(0.0f);
    EXPECT_QUAD(QuadOf(*sprite.Get()), -6, 6, 2, -16, 15.5f / 64, 7.5f / 32, 12.5f / 64, 0.5f / 32);

    // Flipped from the start, the first frame shows flipped before any update.
    KUnknownPtr<Sprite> flipped = MakeSprite("anim.sa", [](Sprite* s) { SetInt(s, "bFlipVertical", 1); });
    EXPECT_QUAD(QuadOf(*flipped.Get()), -2, 4, 2, -4, 0.5f / 64, 7.5f / 32, 3.5f / 64, 0.5f / 32);
}

TEST_F(SpriteTest, TheClockLoopsHoldsAndRunsBackwards)
{
    ASSERT_TRUE(Start(KTest::SceneProgram(KTest::kSpriteClasses))) << LogText();
    KUnknownPtr<Sprite> sprite = MakeSprite("anim.sa");

    sprite->PlayAnimation(0, true);
    sprite->SetAnimTime(9.95f);
    sprite->Update(0.0f);
    EXPECT_EQ(sprite->GetFrame(), 9);
    EXPECT_FALSE(GetBool(sprite.Get(), "bEndOfAnim"));
    // 0.1 s at 10 frames a second adds 1, and 10.95 passes the end at 10. The clock restarts at
    // exactly 0, not 0.95.
    sprite->Update(0.1f);
    EXPECT_EQ(sprite->GetFrame(), 0);
    EXPECT_EQ(sprite->GetAnimTime(), 0.0f) << "the fraction beyond the end is dropped";
    EXPECT_TRUE(GetBool(sprite.Get(), "bEndOfAnim"));

    sprite->PlayAnimation(0, false);
    EXPECT_FALSE(GetBool(sprite.Get(), "bEndOfAnim"));
    // Three seconds would be 30 frames; without looping the clock stops at 9, the last frame, and
    // not at the length 10.
    for (int i = 0; i < 30; ++i) sprite->Update(0.1f);
    EXPECT_EQ(sprite->GetFrame(), 9);
    EXPECT_FLOAT_EQ(sprite->GetAnimTime(), 9.0f);
    EXPECT_TRUE(GetBool(sprite.Get(), "bEndOfAnim"));

    // Speed -2: twice the rate, frames from the last down.
    struct Case {
        float time;
        int32_t frame;
    };
    // The frame fits 9 - time rounded down and held at 0: 1.5 gives 7.5 and so 7, and 9.9 gives
    // -0.9 and so 0. Frame 9 therefore shows at time 0 but no longer at 0.5.
    const Case cases[] = {{0.0f, 9}, {0.5f, 8}, {1.0f, 8}, {1.5f, 7}, {7.5f, 1}, {8.0f, 1}, {8.5f, 0}, {9.9f, 0}};
    sprite->PlayAnimation(0, true);
    sprite->SetAnimSpeed(-2.0f);
    for (const Case& c : cases) {
        sprite->SetAnimTime(c.time);
        sprite->Update(0.0f);
        EXPECT_EQ(sprite->GetFrame(), c.frame) << c.time;
    }
    sprite->SetAnimTime(0.0f);
    // The clock still counts up at a negative speed, 0.05 * 10 * 2 = 1; only the choice of frame
    // runs backwards.
    sprite->Update(0.05f);
    EXPECT_FLOAT_EQ(sprite->GetAnimTime(), 1.0f);
    EXPECT_EQ(sprite->GetFrame(), 8);

    // Played through, backwards shows every frame in turn, 9 down to 0.
    sprite->PlayAnimation(0, true);
    // PlayAnimation sets the time back to 0 but keeps the speed of -2. The update that raises
    // bEndOfAnim also shows frame 9 again, hence the last 9 in the list.
    sprite->Update(0.0f);
    std::vector<int32_t> shown{sprite->GetFrame()};
    for (int i = 0; i < 32; ++i) {
        sprite->Update(kDt);
        if (sprite->GetFrame() != shown.back()) shown.push_back(sprite->GetFrame());
        if (GetBool(sprite.Get(), "bEndOfAnim")) break;
    }
    EXPECT_EQ(shown, (std::vector<int32_t>{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 9}));
}

TEST_F(SpriteTest, AnyIndexTimeOrSpeedIsTakenIntoTheAnimation)
{
    ASSERT_TRUE(Start(KTest::SceneProgram(KTest::kSpriteClasses))) << LogText();
    struct Case {
        const char* what;
        int32_t index;
        float time, speed, dt;
        bool looped;
        int32_t shownIndex;
        float shownTime;
        int32_t frame;
        bool end;
    };
    // An index past the end wraps, 7 % 3 = 1, but -1 becomes 0 and not the last. Time wraps both
    // ways by the length of the animation taken: -0.5 gives 9.5 of ten frames and -1 gives 3 of
    // four. NaN as time reads as 0, and as speed it leaves the clock where it was.
    const Case cases[] = {
        {"index 7 of three", 7, 0.0f, 1.0f, 0.0f, true, 1, 0.0f, 0, false},
        {"index -1 of three", -1, 0.0f, 1.0f, 0.0f, true, 0, 0.0f, 0, false},
        {"time -0.5", 0, -0.5f, 1.0f, 0.0f, true, 0, 9.5f, 9, false},
        {"time 1e30", 0, 1e30f, 1.0f, 0.0f, true, 0, std::fmod(1e30f, 10.0f), int32_t(std::fmod(1e30f, 10.0f)), false},
        {"time NaN", 0, kNaN, 1.0f, 0.0f, true, 0, 0.0f, 0, false},
        {"speed NaN", 0, 2.5f, kNaN, 0.1f, true, 0, 2.5f, 2, false},
        {"dt 1e9 looped", 0, 2.5f, 1.0f, 1e9f, true, 0, 0.0f, 0, true},
        {"dt 1e9 held", 0, 2.5f, 1.0f, 1e9f, false, 0, 9.0f, 9, true},
        {"index 7, time -1 in four frames", 7, -1.0f, 1.0f, 0.0f, true, 1, 3.0f, 3, false},
    };
    for (const Case& c : cases) {
        KUnknownPtr<Sprite> sprite = MakeSprite("anim.sa");
        // PlayAnimation comes first, since it sets the time back to 0 and would undo SetAnimTime.
        sprite->PlayAnimation(c.index, c.looped);
        sprite->SetAnimTime(c.time);
        sprite->SetAnimSpeed(c.speed);
        sprite->Update(c.dt);
        EXPECT_EQ(sprite->GetAnimIndex(), c.shownIndex) << c.what;
        EXPECT_FLOAT_EQ(sprite->GetAnimTime(), c.shownTime) << c.what;
        EXPECT_EQ(sprite->GetFrame(), c.frame) << c.what;
        EXPECT_EQ(GetBool(sprite.Get(), "bEndOfAnim"), c.end) << c.what;
        sprite->Destroy();
    }
}

TEST_F(SpriteTest, TheControlsReadTheTakenValues)
{
    ASSERT_TRUE(Start(KTest::SceneProgram(KTest::kSpriteClasses))) << LogText();
    KUnknownPtr<Sprite> sprite = MakeSprite("anim.sa");
    sprite->SetAnimTime(5.0f);
    EXPECT_FLOAT_EQ(sprite->GetAnimProgress(), 0.5f);
    sprite->SetAnimTime(-2.5f);
    EXPECT_FLOAT_EQ(sprite->GetAnimTime(), 7.5f);
    EXPECT_FLOAT_EQ(sprite->GetAnimProgress(), 0.75f);
    EXPECT_EQ(sprite->GetAnimFrameCount(1), 4);
    EXPECT_EQ(sprite->GetAnimFrameRate(1), 8);
    // Unlike PlayAnimation, these queries do not wrap: 3 and -1 lie outside the file's indices 0
    // .. 2 and give 0.
    EXPECT_EQ(sprite->GetAnimFrameCount(3), 0);
    EXPECT_EQ(sprite->GetAnimFrameRate(-1), 0);

    // The tag of the animation that the index stands for, before any update applied it.
    sprite->PlayAnimation(4, true);  // "four"
    // Index 4 stands for 4 % 3 = 1, and frame 2 of that animation holds the hand at (-2, -2).
    sprite->SetAnimTime(2.0f);
    const Vec3 hand = sprite->GetTagPosition(KString("hand"));
    EXPECT_EQ(hand.x, -2.0f);
    EXPECT_EQ(hand.y, -2.0f);
    EXPECT_EQ(sprite->GetTagPosition(KString("foot")).x, 0.0f);
    SetInt(sprite.Get(), "bFlipVertical", 1);
    sprite->Update(0.0f);
    EXPECT_EQ(sprite->GetTagPosition(KString("hand")).y, 2.0f);

    // No animation, no frames and no file at all must behave alike. IsAnimated stays true, as it
    // goes by the name, so a length of 0 must not be divided by when the progress is asked for.
    for (const char* file : {"none.sa", "empty.sa", "missing.sa"}) {
        KUnknownPtr<Sprite> unloaded = MakeSprite(file);
        EXPECT_TRUE(unloaded->IsAnimated()) << file;
        unloaded->SetAnimTime(3.0f);
        unloaded->Update(1.0f);
        EXPECT_EQ(unloaded->GetAnimProgress(), 0.0f) << file;
        EXPECT_EQ(unloaded->GetAnimFrameCount(0), 0) << file;
        EXPECT_EQ(unloaded->GetAnimFrameRate(0), 0) << file;
        const Vec3 tag = unloaded->GetTagPosition(KString("hand"));
        EXPECT_EQ(tag.x, 0.0f) << file;
        EXPECT_EQ(tag.y, 0.0f) << file;
        EXPECT_FALSE(unloaded->Quad().material) << file;
        EXPECT_FALSE(GetBool(unloaded.Get(), "bEndOfAnim")) << file;
    }
}

// [SECTION] Geometry

TEST_F(SpriteTest, LocalAndParentFramesAreInverse)
{
    ASSERT_TRUE(Start(KTest::SceneProgram(KTest::kSpriteClasses))) << LogText();
    KUnknownPtr<Sprite> sprite = MakeSprite("tex.tga", [](Sprite* s) {
        s->SetPosition({100, 50, 2});
        SetFloat(s, "Angle", 30.0f);
        SetFloat(s, "Scale", 2.0f);
        SetInt(s, "bFlipHorizontal", 1);
    });
    const Vec3 v{3, 4, 5};
    // The order is flip, scale, turn, then move by the position; z takes no part in the first
    // three, so it is 5 + 2 = 7.
    const Vec3 parent = sprite->LocalToParent(v);
    // Flipped, doubled and turned 30 degrees: (-6, 8) turned.
    const float c = std::cos(30.0f * 3.14159265f / 180.0f), s = std::sin(30.0f * 3.14159265f / 180.0f);
    EXPECT_NEAR(parent.x, 100 + c * -6 - s * 8, 1e-4f);
    EXPECT_NEAR(parent.y, 50 + c * 8 + s * -6, 1e-4f);
    EXPECT_FLOAT_EQ(parent.z, 7.0f);
    const Vec3 back = sprite->ParentToLocal(parent);
    EXPECT_NEAR(back.x, v.x, 1e-4f);
    EXPECT_NEAR(back.y, v.y, 1e-4f);
    EXPECT_FLOAT_EQ(back.z, v.z);

    // A scale of 0 has no inverse; the answer is the origin rather than a division by zero, and
    // the bounds and radius shrink to 0.
    sprite->SetScale(0.0f);
    const Vec3 origin = sprite->ParentToLocal({120, 70, 2});
    EXPECT_EQ(origin.x, 0.0f);
    EXPECT_EQ(origin.y, 0.0f);
    EXPECT_EQ(origin.z, 0.0f);
    Vec2 min, max;
    sprite->GetBounds(min, max);
    EXPECT_EQ(min.x, 0.0f);
    EXPECT_EQ(max.y, 0.0f);
    EXPECT_EQ(sprite->GetRadius(), 0.0f);
}

TEST_F(SpriteTest, BoundsAndCentreFollowTheQuad)
{
    ASSERT_TRUE(Start(KTest::SceneProgram(KTest::kSpriteClasses))) << LogText();
    KUnknownPtr<Sprite> sprite = MakeSprite("tex.tga", [](Sprite* s) {
        s->SetPosition({10, 20, 0});
        SetVec2(s, "ImageOffset", {8, 0});
    });
    Vec2 min, max;
    // The bounds are relative to the sprite's position: -32 + 8 = -24 and 32 + 8 = 40. GetCenter
    // adds the position, 10 + 8 = 18.
    sprite->GetBounds(min, max);
    EXPECT_FLOAT_EQ(min.x, -24);
    EXPECT_FLOAT_EQ(min.y, -16);
    EXPECT_FLOAT_EQ(max.x, 40);
    EXPECT_FLOAT_EQ(max.y, 16);
    const Vec3 centre = sprite->GetCenter();
    EXPECT_FLOAT_EQ(centre.x, 18.0f);
    EXPECT_FLOAT_EQ(centre.y, 20.0f);

    sprite->SetAngle(90.0f);
    EXPECT_EQ(GetFloat(sprite.Get(), "Angle"), 90.0f);
    // The first axis has turned from (1, 0) to (0, 1), and the second begins at axes[3]. A point
    // (x, y) goes to (-y, x), so the x range -24 .. 40 becomes the y range.
    EXPECT_NEAR(sprite->Quad().axes[0], 0.0f, 1e-6f);
    EXPECT_NEAR(sprite->Quad().axes[1], 1.0f, 1e-6f);
    EXPECT_NEAR(sprite->Quad().axes[3], -1.0f, 1e-6f);
    sprite->GetBounds(min, max);
    EXPECT_NEAR(min.x, -16, 1e-4f);
    EXPECT_NEAR(min.y, -24, 1e-4f);
    EXPECT_NEAR(max.x, 16, 1e-4f);
    EXPECT_NEAR(max.y, 40, 1e-4f);

    SetFloat(sprite.Get(), "Scale", 3.0f);
    sprite->GetBounds(min, max);
    EXPECT_NEAR(max.y, 40, 1e-4f) << "the variables reach the quad at the update";
    // The setter takes effect without an update: 40 * 3 = 120.
    sprite->SetScale(3.0f);
    sprite->GetBounds(min, max);
    EXPECT_NEAR(max.y, 120, 1e-4f) << "a dirty quad is rebuilt first";
}

// [SECTION] Volumes

TEST_F(SpriteTest, VolumesArePlacedFromTheVariables)
{
    ASSERT_TRUE(Start(KTest::SceneProgram(KTest::kSpriteClasses))) << LogText();
    KUnknownPtr<Sprite> sprite = MakeSprite("anim.sa", [](Sprite* s) {
        s->SetPosition({100, 50, 0});
        // The type numbers used here: 1 makes a point, 2 a circle and 4 a box; 7 makes nothing.
        SetInt(s, "bv", 4);
        SetVec2(s, "bvMin", {-10, -5});
        SetVec2(s, "bvMax", {20, 5});
        SetInt(s, "bFlipHorizontal", 1);
        SetCompound(s, {{4, {-10, -5}, {20, 5}, 0, ""},
                        {2, {0, 0}, {0, 0}, 3, "hand"},
                        {7, {0, 0}, {1, 1}, 1, ""},
                        {1, {0, 0}, {2, 2}, 0, "nothing"}});
    });
    const auto* box = dynamic_cast<const BoxBV*>(sprite->SingleVolume());
    ASSERT_NE(box, nullptr);
    // The flip mirrors the x range -10 .. 20 into -20 .. 10, with the ends exchanged so that min
    // stays the smaller.
    EXPECT_EQ(box->min.x, -20.0f);
    EXPECT_EQ(box->min.y, -5.0f);
    EXPECT_EQ(box->max.x, 10.0f);
    EXPECT_EQ(box->max.y, 5.0f);
    EXPECT_EQ(box->position.x, 100.0f);

    ASSERT_EQ(sprite->CompoundCount(), 4);
    const auto* compoundBox = dynamic_cast<const BoxBV*>(sprite->CompoundVolume(0));
    ASSERT_NE(compoundBox, nullptr);
    EXPECT_EQ(compoundBox->min.x, -20.0f);
    EXPECT_EQ(compoundBox->max.x, 10.0f);
    EXPECT_EQ(compoundBox->min.y, -5.0f);
    EXPECT_EQ(compoundBox->max.y, 5.0f);
    EXPECT_EQ(sprite->CompoundTag(1), 0);
    EXPECT_EQ(sprite->CompoundVolume(2), nullptr) << "type 7 leaves its slot empty";
    EXPECT_EQ(sprite->CompoundTag(3), -1);

    // The circle follows the hand of the frame, mirrored, and the scale.
    sprite->SetAnimTime(3.0f);
    // Frame 3 has the hand at (3, 103): mirrored and doubled it is (-6, 206), and the radius grows
    // from 3 to 6.
    SetFloat(sprite.Get(), "Scale", 2.0f);
    // Two updates, so the check does not depend on whether one update places the volumes before or
    // after it applies the frame.
    sprite->Update(0.0f);
    sprite->Update(0.0f);
    const auto* circle = dynamic_cast<const CircleBV*>(sprite->CompoundVolume(1));
    ASSERT_NE(circle, nullptr);
    EXPECT_EQ(circle->centre.x, -6.0f);
    EXPECT_EQ(circle->centre.y, 206.0f);
    EXPECT_EQ(circle->radius, 6.0f);
    EXPECT_EQ(dynamic_cast<const BoxBV*>(sprite->SingleVolume())->max.x, 10.0f) << "the single volume keeps its size";

    // A point sweeps from the last position to the new one.
    KUnknownPtr<Sprite> walker = MakeSprite("tex.tga", [](Sprite* s) { SetInt(s, "bv", 1); }, "Toucher");
    // One update moves the walker from (0, 0) to (3, 4). The sweep is kept relative to the new
    // position, so it runs from (-3, -4) to (0, 0).
    SetVec2(walker.Get(), "Velocity", {3, 4});
    walker->Update(kDt);
    const auto* point = dynamic_cast<const PointBV*>(walker->SingleVolume());
    ASSERT_NE(point, nullptr);
    EXPECT_EQ(point->position.x, 3.0f);
    EXPECT_EQ(point->from.x, -3.0f);
    EXPECT_EQ(point->from.y, -4.0f);
    EXPECT_EQ(point->to.x, 0.0f);
}

TEST_F(SpriteTest, ACompoundArrayOfAnotherLayoutGivesNoCompoundVolumes)
{
    std::string classes = KTest::kSpriteClasses;
    const std::string field = "  field radius float\n";
    // int and float fields have the same size, so only the type tells this layout from the
    // expected one. If the field's text were not found, replace would throw and the test would
    // fail instead of running with the classes unchanged.
    classes.replace(classes.find(field), field.size(), "  field radius int\n");
    ASSERT_TRUE(Start(KTest::SceneProgram(classes))) << LogText();
    for (int i = 0; i < 2; ++i) {
        KUnknownPtr<Sprite> sprite = MakeSprite("tex.tga", [](Sprite* s) {
            SetCompound(s, {{2, {0, 0}, {0, 0}, 3, ""}});
        });
        EXPECT_EQ(sprite->CompoundCount(), 0);
        EXPECT_FALSE(sprite->HasBoundingVolume());
    }
    const std::string log = LogText();
    const std::string line = "Sprite: class 'ClassSprite' does not hold CompoundBV";
    ASSERT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line, log.find(line) + 1), std::string::npos) << "logged once";
}

// [SECTION] Scene

TEST_F(SpriteTest, SpawnRenderListAndVisibility)
{
    ASSERT_TRUE(Start(KTest::SceneProgram(KTest::kSpriteClasses))) << LogText();
    KUnknownPtr<Sprite> sprite = MakeSprite("tex.tga", [](Sprite*) {}, "Toucher");
    sprite->SetName("t");
    ClearLog();
    sprite->AddToContainer(nullptr);
    EXPECT_EQ(LogText(), "t: OnSpawn\n");

    RenderQueue queue;
    sprite->AddToRenderList(queue);
    // The list links the sprite's own quad, not a copy, so the queue must be cleared before the
    // sprite goes.
    EXPECT_EQ(queue.lists[kRenderListSprites].Head(), &sprite->Quad());
    queue.Clear();
    sprite->Hide();
    EXPECT_TRUE(sprite->Quad().hidden);
    sprite->AddToRenderList(queue);
    EXPECT_EQ(queue.lists[kRenderListSprites].Head(), nullptr);
    sprite->Show();
    // Hide keeps the sprite out of the queue, while the bHidden variable only marks the quad, and
    // that at the next update.
    SetInt(sprite.Get(), "bHidden", 1);
    sprite->Update(kDt);
    EXPECT_TRUE(sprite->Quad().hidden) << "bHidden hides the quad";
    sprite->AddToRenderList(queue);
    EXPECT_EQ(queue.lists[kRenderListSprites].Head(), &sprite->Quad()) << "queued, drawn hidden";

    const float red[4] = {1, 0, 0, 0.5f};
    sprite->SetColor(red);
    EXPECT_EQ(sprite->Quad().colour[3], 0.5f);
    sprite->SetFlags(6);
    EXPECT_EQ(sprite->Quad().objectFlags, 6u);
    EXPECT_EQ(GetSpriteClass(), Script::KClass::LookupClass("ClassSprite"));
    // The check goes by descent: a class derived from the sprite class counts, the plain entity
    // class does not.
    EXPECT_TRUE(IsSpriteClass(Script::KClass::LookupClass("Toucher")));
    EXPECT_FALSE(IsSpriteClass(GetEntityClass()));
}

}  // namespace
