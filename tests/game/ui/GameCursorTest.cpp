/*
 * Checks the game's mouse cursor through the calls it leaves on a recording device and a fake
 * window platform. The tests write a generated sprite file into a temporary directory, load the
 * cursor from it and compare the recorded quads as text. The drawing helpers empty the call record
 * first, so a result covers a single drawing at (100, 200). The sprite file has to be in place
 * before Load, and the cursor has to go before the fixture tears down.
 */
#include "game/ui/GameCursor.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "game/player/Profile.h"
#include "tests/game/ui/UiFixture.h"
#include "tests/game/ui/UiImages.h"
#include "tests/support/FakePlatform.h"

namespace {

using namespace KEngine;

class GameCursorTest : public KTest::UiFixture {
protected:
    void TearDown() override
    {
        // The cursor goes first, while the platform, the device and the sprite cache are still
        // there.
        cursor.reset();
        ClearSpriteAnimCache();
        UiFixture::TearDown();
    }

    void WriteCursorFile(const SpriteGen::SaFile& file)
    {
        temp.Write("Data/Gfx/Ui/Cursors/Cursor_Standart.sa", SpriteGen::WriteSa(file));
    }
    // The quad drawn for a frame of the file at (x, y), its texture coordinates as the engine
    // stores the frame (pixel + 0.5, size - 1).
    static std::string FrameQuad(float x, float y, int textureX, int textureY)
    {
        // The quad starts 2 pixels up and left of the pointer, so (100, 200) gives 98, 198.
        // Texture position (16, 0) becomes 16.5 / 64 and 0.5 / 32 on the 64 by 32 texture.
        char text[160];
        std::snprintf(text, sizeof text, "[%g, %g, 16, 16 | %g, %g, %g, %g]", x - 2, y - 2, (textureX + 0.5f) / 64,
                      (textureY + 0.5f) / 32, 15.0f / 64, 15.0f / 32);
        return text;
    }
    // The DrawQuads lines of one drawing at (100, 200).
    std::vector<std::string> Drawn()
    {
        device.calls.clear();
        cursor->Draw(100, 200, device.renderer);
        return Take("DrawQuads");
    }
    std::vector<std::string> DrawnEffect()
    {
        device.calls.clear();
        cursor->Draw(100, 200, device.renderer);
        return Take("DrawRotatedQuads");
    }
    static bool Shows(const std::vector<std::string>& lines, const std::string& quad)
    {
        // Exactly one line is required, so a second quad fails the check as surely as a wrong one.
        // The quad is searched for inside the line because the material and the colour are printed
        // ahead of it.
        return lines.size() == 1 && lines[0].find(quad) != std::string::npos;
    }

    // Declared before the cursor, so it is constructed earlier and destroyed later than the object
    // whose window calls it records.
    KTest::ScopedFakePlatform platform;
    std::unique_ptr<GameCursor> cursor = std::make_unique<GameCursor>();
};

TEST_F(GameCursorTest, LoadHidesTheSystemPointerAndUnloadShowsIt)
{
    WriteCursorFile(KTest::CursorFile());
    cursor->Load();
    EXPECT_EQ(platform.windows.calls, std::vector<std::string>{"HideCursor"});
    EXPECT_EQ(cursor->Mode(), kCursorStandard);
    EXPECT_EQ(cursor->alpha, 1.0f);
    const std::vector<std::string> loads = Take("LoadTexture");
    // The standard form's sprite is not among these loads; they are the images of the two other
    // forms, drag first.
    ASSERT_EQ(loads.size(), 2u);
    EXPECT_NE(loads[0].find("Cursor_Drag.tga"), std::string::npos);
    EXPECT_NE(loads[1].find("Cursor_Magic.tga"), std::string::npos);
    EXPECT_TRUE(Shows(Drawn(), FrameQuad(100, 200, 0, 0)));

    cursor->Unload();
    EXPECT_EQ(platform.windows.calls, (std::vector<std::string>{"HideCursor", "ShowCursor"}));
    EXPECT_TRUE(Drawn().empty());

    cursor->Load();
    cursor.reset();
    EXPECT_EQ(platform.windows.calls.back(), "HideCursor") << "deleting leaves the system pointer alone";
}

TEST_F(GameCursorTest, TheIdleAnimationPlaysOnceEveryFiveSecondsInTheStandardForm)
{
    WriteCursorFile(KTest::CursorFile());
    cursor->Load();
    struct Step {
        float dt;
        const char* shows;  // "standard" or the idle frame's texture position
        int textureX, textureY;
    };
    // The times in the table hold only for these two numbers: 4 frames at 8 a second take 0.5 s.
    static_assert(KTest::kCursorIdleFrames == 4 && KTest::kCursorIdleRate == 8);
    // 8 frames a second: the idle animation lasts 0.5 s after the 5 s wait.
    const Step steps[] = {
        {4.875f, "standard", 0, 0}, {0.125f, "standard", 0, 0}, {0.0625f, "idle 0", 16, 0},
        {0.125f, "idle 1", 32, 0},  {0.125f, "idle 2", 48, 0},  {0.125f, "idle 3", 0, 16},
        {0.0625f, "back to the start", 0, 0}, {4.9375f, "standard", 0, 0}, {0.1875f, "idle 1 again", 32, 0},
    };
    // The clock runs 4.875, 5, 5.0625, 5.1875 and so on. At exactly 5 the standard form still
    // shows; at 5.1875 the frame is 0.1875 * 8 = 1.5, so idle 1. At 5.5 the clock starts over, and
    // 4.9375 + 0.1875 = 5.125 later gives frame 1 again. The steps are binary fractions, so the
    // sums are exact.
    for (const Step& step : steps) {
        cursor->Update(step.dt);
        EXPECT_TRUE(Shows(Drawn(), FrameQuad(100, 200, step.textureX, step.textureY)))
            << step.shows << " at clock " << cursor->IdleClock();
    }

    cursor->SetMode(kCursorDrag);
    EXPECT_EQ(cursor->IdleClock(), 0.0f) << "the other forms hold the clock at 0";
    EXPECT_TRUE(Shows(Drawn(), "[79, 191, 64, 64 | 0, 0, 1, 1]"));
    // Ten seconds would be enough for an idle run if the clock moved in this form.
    cursor->Update(10);
    EXPECT_EQ(cursor->IdleClock(), 0.0f);
    cursor->SetMode(kCursorStandard);
    // Stays below 5 s, so the standard form shows only if the time spent in the drag form was not
    // counted.
    cursor->Update(4.9f);
    EXPECT_TRUE(Shows(Drawn(), FrameQuad(100, 200, 0, 0)));
}

TEST_F(GameCursorTest, MagicModeSpawnsOneEffectThatFinishesAfterLeaving)
{
    WriteCursorFile(KTest::CursorFile());
    cursor->Load();
    cursor->SetMode(kCursorMagic);
    cursor->SetMode(kCursorMagic);
    GuiParticleStats stats{};
    GuiParticleSystem::GetStatistics(&stats);
    EXPECT_EQ(stats.systems, 1) << "entering twice spawns once";
    // This pointer does not keep the effect alive: it turns null when the effect is destroyed,
    // which the checks further down rely on.
    KUnknownPtr<GuiParticleSystem> first(cursor->MagicEffect());
    ASSERT_TRUE(first);

    GuiParticleSystem::UpdateAll(0.25f);
    EXPECT_TRUE(DrawnByAll().empty()) << "only the cursor draws its effect";
    EXPECT_FALSE(DrawnEffect().empty());
    EXPECT_TRUE(Shows(Drawn(), "[76, 185, 64, 64 | 0, 0, 1, 1]"));
    // Drawing is what moves the effect to the pointer, so this check has to come after a draw.
    EXPECT_EQ(GetVec2(first.Get(), "PositionOnScreen"), (std::array<float, 2>{100, 200}));

    cursor->SetMode(kCursorDrag);
    // Leaving the form stops new particles but keeps the effect, so those already in the air can
    // fade out.
    EXPECT_TRUE(first->IsEmissionFinished());
    GuiParticleSystem::UpdateAll(0.25f);
    EXPECT_FALSE(DrawnEffect().empty()) << "the particles left are still drawn";
    GuiParticleSystem::UpdateAll(0.5f);
    EXPECT_FALSE(first) << "and the effect ends when they have died";
    EXPECT_TRUE(DrawnEffect().empty());

    cursor->SetMode(kCursorMagic);
    ASSERT_TRUE(cursor->MagicEffect());
    EXPECT_FALSE(cursor->MagicEffect()->IsEmissionFinished()) << "a fresh effect";
    cursor->Unload();
    GuiParticleSystem::GetStatistics(&stats);
    EXPECT_EQ(stats.systems, 0) << "unloading destroys the effect";
}

TEST_F(GameCursorTest, InAWindowNothingIsDrawnWhileThePointerIsOutside)
{
    WriteCursorFile(KTest::CursorFile());
    cursor->Load();
    const std::string standard = FrameQuad(100, 200, 0, 0);
    struct Case {
        const char* what;
        bool clip;
        int profile;  // 0 none, 1 windowed, 2 full screen
        bool pointerInside;
        bool drawn;
    };
    const Case cases[] = {
        {"clipped, no profile, outside", true, 0, false, false},
        {"clipped, no profile, inside", true, 0, true, true},
        {"clipped, windowed, outside", true, 1, false, false},
        {"clipped, windowed, inside", true, 1, true, true},
        {"clipped, full screen, outside", true, 2, false, true},
        {"not clipped, windowed, outside", false, 1, false, true},
    };
    for (const Case& c : cases) {
        // Removes the previous case's profile, so that a case with profile 0 really runs without
        // one.
        ClearProfiles();
        if (c.profile) UseProfile(c.profile == 2);
        cursor->clip = c.clip;
        platform.windows.pointerInClientArea = c.pointerInside;
        // The cursor is left out only when clip is set, the pointer is outside and the profile is
        // not full screen. Having no profile counts as windowed.
        EXPECT_EQ(Shows(Drawn(), standard), c.drawn) << c.what;
    }
}

TEST_F(GameCursorTest, AFileWithoutTheIdleAnimationKeepsTheStandardForm)
{
    SpriteGen::SaFile one = KTest::CursorFile();
    // Keeps animation 0, the pointer, and drops animation 1, the idle one.
    one.animations.resize(1);
    SpriteGen::SaFile idleWithoutFrames = KTest::CursorFile();
    idleWithoutFrames.animations[1].frames.clear();
    SpriteGen::SaFile pointerWithoutFrames = KTest::CursorFile();
    pointerWithoutFrames.animations[0].frames.clear();
    struct Case {
        const char* what;
        const SpriteGen::SaFile* file;  // null: no file
        bool standardDrawn;
        bool idleRuns;
    };
    const Case cases[] = {
        {"no file", nullptr, false, false},
        {"one animation", &one, true, false},
        {"an idle animation without frames", &idleWithoutFrames, true, false},
        {"a pointer without frames", &pointerWithoutFrames, false, true},
    };
    for (const Case& c : cases) {
        // Without this, the animation cached for the previous case could be used in place of the
        // file written for this one.
        ClearSpriteAnimCache();
        if (c.file) WriteCursorFile(*c.file);
        else std::filesystem::remove(temp.File("Data/Gfx/Ui/Cursors/Cursor_Standart.sa"));
        cursor = std::make_unique<GameCursor>();
        cursor->Load();
        EXPECT_EQ(Shows(Drawn(), FrameQuad(100, 200, 0, 0)), c.standardDrawn) << c.what;
        // Lands 0.0625 s into the idle animation, 0.0625 * 8 = 0.5, which is its first frame at
        // texture position (16, 0). Without idle frames the clock stays at 0.
        cursor->Update(5.0625f);
        EXPECT_EQ(cursor->IdleClock() > 0, c.idleRuns) << c.what;
        EXPECT_EQ(Shows(Drawn(), FrameQuad(100, 200, 16, 0)), c.idleRuns) << c.what;
        // Another 12.5 s carry the clock over the end of the idle animation more than once; the
        // drawing after it only has to get through.
        for (int i = 0; i < 100; ++i) cursor->Update(0.125f);
        (void)Drawn();
    }
}

}  // namespace
