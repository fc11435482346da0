/*
 * Checks the base particle system: pool sizes, emission timing, animation cells, placing, fading,
 * children, drawing and statistics. Tests build prefab text, load it with StartWith, spawn systems
 * and step them with UpdateAll, then look at the pool, the log or the drawn lines. Systems sit in
 * one global list that UpdateAll advances as a whole, so loops over cases call ClearAll between
 * them. Burst particles (EmitDelay = 0) are aged in the very update that emits them, while delayed
 * ones appear at the end of an update with age 0; many frame counts below depend on that
 * difference.
 */
#include "engine/scene/GuiParticleSystem.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "engine/foundation/Random.h"
#include "tests/scene/ParticleFixture.h"

namespace {

using namespace KEngine;
using KTest::ParticleFixture;

class GuiParticleTest : public ParticleFixture {};

// A prefab of the base class with the given assignments after common defaults.
std::string Fx(const std::string& name, const std::string& assignments, const std::string& children = "")
{
    // Both ends of Size, Mass and Color are equal, so random draws cannot change these values. The
    // fixed size of 8 gives the quad edges of -4 and 4, and white with alpha 1 lets opacity be
    // read straight from the drawn colour.
    return "ClassGuiParticleSystem \"" + name + "\" { Texture = \"fx.tga\"; Size = ( 8 ; 8 ); Mass = ( 1 ; 1 ); "
           "Color[2] = { ( 1 ; 1 ; 1 ; 1 ), ( 1 ; 1 ; 1 ; 1 ) } " + assignments + " " + children + " }\n";
}

// [SECTION] Pool and emission

TEST_F(GuiParticleTest, PoolSizesAndTheFirstUpdates)
{
    struct Case {
        const char* what;
        const char* assignments;
        int32_t pool;
        // Compared only if the system survives the first update; the same goes for
        // finishedAfterOne.
        int32_t liveAfterOne;
        bool finishedAfterOne;
        bool aliveAfterOne;
    };
    // Without MaxParticles the pool is the larger end of Lifetime divided by EmitDelay: 2 / 0.1 =
    // 20 and 10 / 0.5 = 20. For the lives -1 and -2 that is -10, which becomes an empty pool, and
    // a system with no slots ends in its first update.
    const Case cases[] = {
        {"a burst of 20", "EmitDelay = 0; MaxParticles = 20; Lifetime = ( 1 ; 1 );", 20, 20, true, true},
        {"an empty burst ends at once", "EmitDelay = 0; MaxParticles = 0; Lifetime = ( 1 ; 1 );", 0, 0, true, false},
        {"a pool computed from the lives", "EmitDelay = 0.1; Lifetime = ( 1 ; 2 );", 20, 1, false, true},
        {"a reversed life range sizes the pool by its larger end", "EmitDelay = 0.1; Lifetime = ( 2 ; 1 );", 20, 1,
         false, true},
        {"the first update emits at once", "EmitDelay = 0.5; Lifetime = ( 10 ; 10 );", 20, 1, false, true},
        {"a negative computed pool is empty", "EmitDelay = 0.1; Lifetime = ( -1 ; -2 );", 0, 0, true, false},
    };
    std::string text;
    for (size_t i = 0; i < std::size(cases); ++i) text += Fx("fx" + std::to_string(i), cases[i].assignments);
    // All prefabs are loaded in one go, and their index in the table becomes their name, which the
    // loop below uses to spawn them.
    StartWith(text);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        KUnknownPtr<GuiParticleSystem> system = SpawnAt(("fx" + std::to_string(i)).c_str(), 100, 100);
        ASSERT_TRUE(system) << c.what;
        EXPECT_EQ(system->Particles().Count(), c.pool) << c.what;
        GuiParticleSystem::UpdateAll(kDt);
        // The handle itself tells whether the system ended, so this has to come before anything is
        // read through it.
        EXPECT_EQ(bool(system), c.aliveAfterOne) << c.what;
        if (!system) continue;
        EXPECT_EQ(LiveCount(system.Get()), c.liveAfterOne) << c.what;
        EXPECT_EQ(system->IsEmissionFinished(), c.finishedAfterOne) << c.what;
        // Removes the surviving system so that the next case's UpdateAll advances that case alone.
        GuiParticleSystem::ClearAll();
    }
}

TEST_F(GuiParticleTest, AnEndlessEmitterRunsUntilItsEmissionIsStopped)
{
    // In frames of 1/64 s the delay is 2, a particle's life 16 and the timed emitter's life 32. A
    // negative EmitterLifetime means no end.
    StartWith(Fx("fxForever", "EmitterLifetime = -1; EmitDelay = 0.03125; Lifetime = ( 0.25 ; 0.25 );") +
              Fx("fxTimed", "EmitterLifetime = 0.5; EmitDelay = 0.03125; Lifetime = ( 0.25 ; 0.25 );"));
    KUnknownPtr<GuiParticleSystem> forever = SpawnAt("fxForever", 10, 10), timed = SpawnAt("fxTimed", 10, 10);
    int timedFrames = 0;
    for (int frame = 0; frame < 640; ++frame) {
        GuiParticleSystem::UpdateAll(kDt);
        if (timed) ++timedFrames;
    }
    ASSERT_TRUE(forever);
    EXPECT_FALSE(forever->IsEmissionFinished());
    // The count is taken after each update, so a system that ends in update 48 is seen alive 47
    // times.
    EXPECT_GT(LiveCount(forever.Get()), 0);
    // Emits in updates 1 to 32; the last particle, emitted at the end of update 32, dies in update 48.
    EXPECT_EQ(timedFrames, 47);
    // Stopping the emission leaves the live particles alone. The youngest was emitted at the end
    // of the last update and has 16 frames to go, so the system survives 15 more updates and ends
    // in the 16th.
    forever->StopEmission();
    for (int frame = 0; frame < 15; ++frame) GuiParticleSystem::UpdateAll(kDt);
    EXPECT_TRUE(forever);
    GuiParticleSystem::UpdateAll(kDt);
    EXPECT_FALSE(forever);
}

TEST_F(GuiParticleTest, PoolsAndGridsAreBounded)
{
    // fxComputed asks for 1000000 / 0.000001 = 1e12 particles, far more than an int32_t holds, so
    // the limit has to apply before the number becomes an integer. The grid of 100000 x 100000
    // cells would overflow in the same way if its sides were multiplied before being cut.
    StartWith(Fx("fxHuge", "EmitDelay = 0.1; MaxParticles = 2000000000; Lifetime = ( 1 ; 1 );") +
              Fx("fxComputed", "EmitDelay = 0.000001; Lifetime = ( 1000000 ; 1000000 );") +
              Fx("fxGrid", "EmitDelay = 0.1; MaxParticles = 1; NumUSubdivs = 100000; NumVSubdivs = 100000;"));
    KUnknownPtr<GuiParticleSystem> huge = SpawnAt("fxHuge", 0, 0);
    EXPECT_EQ(huge->Particles().Count(), GuiParticleSystem::kMaxPool);
    EXPECT_NE(LogText().find("asks for 2000000000 particles, cut to 65536"), std::string::npos) << LogText();
    KUnknownPtr<GuiParticleSystem> computed = SpawnAt("fxComputed", 0, 0);
    EXPECT_EQ(computed->Particles().Count(), GuiParticleSystem::kMaxPool);
    // Emptied so that the search below can only find the message about the grid.
    ClearLog();
    KUnknownPtr<GuiParticleSystem> grid = SpawnAt("fxGrid", 0, 0);
    // The cut value is written back to the property, so the property and the cell count agree.
    EXPECT_EQ(GetInt(grid.Get(), "NumUSubdivs"), 256);
    EXPECT_EQ(grid->CellCount(), 256 * 256);
    EXPECT_NE(LogText().find("grid of 100000 x 100000 cells, cut to at most 256 x 256"), std::string::npos);
}

TEST_F(GuiParticleTest, ALongFrameWithATinyDelayEmitsTheFreeParticlesInOneStep)
{
    StartWith(Fx("fxTiny", "EmitDelay = 0.000002; MaxParticles = 50; Lifetime = ( 100 ; 100 );"));
    KUnknownPtr<GuiParticleSystem> system = SpawnAt("fxTiny", 0, 0);
    // 10 s at this delay make 5,000,000 emissions due in one update, yet only 50 slots are free.
    // The work has to be bounded by the free slots and not by the emissions due.
    GuiParticleSystem::UpdateAll(10.0f);
    EXPECT_EQ(LiveCount(system.Get()), 50);
    // A full pool only pauses the emission; it does not finish it.
    EXPECT_FALSE(system->IsEmissionFinished());
}

TEST_F(GuiParticleTest, LivesBelowAMillisecondStillEnd)
{
    // A life of zero and a negative one: neither can be used as a divisor or a time limit as it
    // stands.
    const char* const lives[] = {"( 0 ; 0 )", "( -1 ; -1 )"};
    StartWith(Fx("fx0", std::string("EmitDelay = 0; MaxParticles = 1; Lifetime = ") + lives[0] + ";") +
              Fx("fx1", std::string("EmitDelay = 0; MaxParticles = 1; Lifetime = ") + lives[1] + ";"));
    for (int i = 0; i < 2; ++i) {
        const char* life = lives[i];
        KUnknownPtr<GuiParticleSystem> system = SpawnAt(i == 0 ? "fx0" : "fx1", 0, 0);
        GuiParticleSystem::UpdateAll(0);  // emitted and aged by nothing
        ASSERT_TRUE(system) << life;
        EXPECT_EQ(LiveCount(system.Get()), 1) << life;
        // Age is kept as a fraction of the life, so an unguarded step of 0 over a life of 0 would
        // be NaN. This comparison would catch it, since NaN equals nothing.
        EXPECT_EQ(system->Particles()[0].age, 0.0f) << life;
        // One frame of 1/64 s is longer than such a life, so the particle dies and the finished
        // burst ends with it.
        GuiParticleSystem::UpdateAll(kDt);
        EXPECT_FALSE(system) << life;
    }
}

// [SECTION] Cells

TEST_F(GuiParticleTest, TheAnimationRangeIsBroughtIntoTheGrid)
{
    // The end is exclusive: 2..5 covers the three cells 2, 3 and 4. The fields ending in After are
    // the property values once the range has been repaired.
    struct Case { int32_t start, end, first, count, startAfter, endAfter; };
    // The grid has 4 x 2 = 8 cells, and 0..0 stands for all of them. A reversed range such as 5..3
    // falls back to that, as does -4..-1, whose ends both become 0. In 9..8 the start is first
    // brought down to the last cell, 7, so the range is no longer reversed and keeps one cell. In
    // 0..12 only the end is cut.
    const Case cases[] = {
        {5, 3, 0, 8, 0, 0}, {9, 8, 7, 1, 7, 8}, {0, 12, 0, 8, 0, 8}, {2, 5, 2, 3, 2, 5}, {-4, -1, 0, 8, 0, 0},
    };
    std::string text;
    for (size_t i = 0; i < std::size(cases); ++i)
        text += Fx("fx" + std::to_string(i), "EmitDelay = 0.1; MaxParticles = 1; NumUSubdivs = 4; NumVSubdivs = 2; "
                                             "AnimStart = " + std::to_string(cases[i].start) +
                                             "; AnimEnd = " + std::to_string(cases[i].end) + ";");
    StartWith(text);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        KUnknownPtr<GuiParticleSystem> system = SpawnAt(("fx" + std::to_string(i)).c_str(), 0, 0);
        // Read without any update, so the repair has to be done by the time the spawn returns.
        EXPECT_EQ(system->FirstCell(), c.first) << c.start << ".." << c.end;
        EXPECT_EQ(system->CellCount(), c.count) << c.start << ".." << c.end;
        EXPECT_EQ(GetInt(system.Get(), "AnimStart"), c.startAfter) << c.start << ".." << c.end;
        EXPECT_EQ(GetInt(system.Get(), "AnimEnd"), c.endAfter) << c.start << ".." << c.end;
    }
}

TEST_F(GuiParticleTest, CellsFollowTheAgeOrArePickedOnceAtRandom)
{
    StartWith(Fx("fxAnim", "EmitDelay = 0; MaxParticles = 1; Lifetime = ( 1 ; 1 ); NumUSubdivs = 4; NumVSubdivs = 2;") +
              Fx("fxPick", "EmitDelay = 0; MaxParticles = 1; Lifetime = ( 1 ; 1 ); NumUSubdivs = 4; NumVSubdivs = 2; "
                           "AnimStart = 4; AnimEnd = 8; bRandomSubdiv = true;"));
    KUnknownPtr<GuiParticleSystem> anim = SpawnAt("fxAnim", 0, 0), pick = SpawnAt("fxPick", 0, 0);
    // Seeded after both spawns but before the first update, which is when the bursts draw their
    // numbers. The count of draws further down starts from here.
    SRand(3);
    for (int frame = 1; frame <= 40; ++frame) {
        GuiParticleSystem::UpdateAll(kDt);
        const GuiParticle& a = anim->Particles()[0];
        // Eight cells are spread over a life of 64 frames, so the cell changes every 8 frames. At
        // frame 40 it is 5, which is column 1 of row 1, giving u = 0.25 and v = 0.5.
        const int cell = int(8.0f * float(frame) / 64.0f);
        EXPECT_EQ(a.cell, cell) << frame;
        EXPECT_EQ(a.quad.u, float(cell % 4) / 4) << frame;
        EXPECT_EQ(a.quad.v, float(cell / 4) / 2) << frame;
        EXPECT_EQ(a.quad.uWidth, 0.25f);
        EXPECT_EQ(a.quad.vHeight, 0.5f);
    }
    // The draws of the first system's emission (life, mass, colour, two of the position, two of
    // the velocity, size, size speed), then the second's life, mass and colour before its cell.
    SRand(3);
    // Skips the numbers used before the cell was picked. Every draw counts, even for ranges with
    // equal ends, so adding, dropping or reordering a draw in the emission makes this replay read
    // the wrong number.
    for (int k = 0; k < 9 + 3; ++k) Rand();
    // The factor stays just below the 4 cells of 4..8, so even the largest draw, 32767, gives 4 +
    // 3 = 7 and not the excluded 8. By now the particle has aged 40 frames, so a match also shows
    // that the cell was picked once and kept.
    const int expected = 4 + int(3.999f * float(Rand()) / 32767.0f);
    EXPECT_EQ(pick->Particles()[0].cell, expected);
    // Cells 4 to 7 all lie in the second of two rows, so v is 0.5 whichever one was drawn.
    EXPECT_EQ(pick->Particles()[0].quad.v, 0.5f);
}

// [SECTION] Placing, fading, turning

TEST_F(GuiParticleTest, CoordsTypesPlaceTheParticles)
{
    struct Case { int32_t type; float x, y; };
    // Types 2 and 3 read EmitPosition as a radius of 10 and an angle of 20 degrees, which puts the
    // particle at about (109.40, 203.42).
    const float polarX = 100 + 10 * std::cos(20 * 3.14159265358979f / 180), polarY = 200 + 10 * std::sin(20 * 3.14159265358979f / 180);
    // Types 0 and 1 add the pair (10, 20) to the emitter at (100, 200). Type 4 is none of the
    // handled kinds, and the particle stays on the emitter.
    const Case cases[] = {{0, 110, 220}, {1, 110, 220}, {2, polarX, polarY}, {3, polarX, polarY}, {4, 100, 200}};
    std::string text;
    for (const Case& c : cases)
        text += Fx("fx" + std::to_string(c.type), "EmitDelay = 1; MaxParticles = 1; Lifetime = ( 10 ; 10 ); "
                                                  "EmitPosition = ( 10 ; 20 ; 10 ; 20 ); CoordsType = " +
                                                      std::to_string(c.type) + ";");
    StartWith(text);
    for (const Case& c : cases) {
        KUnknownPtr<GuiParticleSystem> system = SpawnAt(("fx" + std::to_string(c.type)).c_str(), 100, 200);
        // With a delay of 1 s and a life of 10 s the same particle is seen three times, so the
        // offset must not be added again on each update.
        for (int frame = 0; frame < 3; ++frame) {
            GuiParticleSystem::UpdateAll(kDt);
            const KRotatedQuad& quad = system->Particles()[0].quad;
            EXPECT_NEAR(quad.centreX, c.x, 1e-4) << c.type;
            EXPECT_NEAR(quad.centreY, c.y, 1e-4) << c.type;
            // The edges are relative to the centre, hence the same for each coordinate type.
            EXPECT_EQ(quad.left, -4.0f);
            EXPECT_EQ(quad.bottom, 4.0f);
        }
        GuiParticleSystem::ClearAll();
    }
}

TEST_F(GuiParticleTest, FadeFactorsByBlendMode)
{
    struct Case {
        const char* what;
        const char* assignments;
        float opacity;
        // Counted in steps of 1/64 s: 16 frames are an age of 0.25 and 48 an age of 0.75.
        int frames;  // of a 1 s life
        KColour colour;
    };
    // Opacity counts only in rows with a fade switched on. Alpha blending puts the factor into
    // alpha: fading in at 0.25 of 0.5 gives 0.5, replacing the colour's own alpha unless
    // bFadeByAlpha multiplies it in (0.5 x 0.5 = 0.25). Additive scales red, green and blue and
    // sets alpha to 1. Multiply moves towards white: 1 - 0.25 x 0.5 = 0.875. Once the factor is 1,
    // the colour is left as it is. A start time of 7 is clamped to 1, so that fade has not begun
    // at 0.75.
    const Case cases[] = {
        {"no fade", "BlendMode = 5;", 0.5f, 16, {1, 0.5f, 0.25f, 0.5f}},
        {"by alpha, alpha blend", "bFadeByAlpha = true; BlendMode = 1;", 0.5f, 16, {1, 0.5f, 0.25f, 0.25f}},
        {"by alpha, additive", "bFadeByAlpha = true; BlendMode = 5;", 1, 16, {0.5f, 0.25f, 0.125f, 1}},
        {"by alpha, multiply", "bFadeByAlpha = true; BlendMode = 2;", 1, 16, {0.5f, 0.75f, 0.875f, 1}},
        {"fading in", "bFadeIn = true; FadeInEndTime = 0.5; BlendMode = 1;", 1, 16, {1, 0.5f, 0.25f, 0.5f}},
        {"faded in", "bFadeIn = true; FadeInEndTime = 0.5; BlendMode = 1;", 1, 48, {1, 0.5f, 0.25f, 0.5f}},
        {"fading out", "bFadeOut = true; FadeOutStartTime = 0.5; BlendMode = 1;", 1, 48, {1, 0.5f, 0.25f, 0.5f}},
        {"opacity alone is a fade", "bFadeOut = true; FadeOutStartTime = 0.5; BlendMode = 5;", 0.5f, 16,
         {0.5f, 0.25f, 0.125f, 1}},
        {"fade limits clamped", "bFadeOut = true; FadeOutStartTime = 7; BlendMode = 1;", 1, 48, {1, 0.5f, 0.25f, 0.5f}},
    };
    std::string text;
    // Both colours are the same, so the random choice between them cannot disturb the expected
    // values.
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "ClassGuiParticleSystem \"fx" + std::to_string(i) +
                "\" { Texture = \"fx.tga\"; EmitDelay = 0; MaxParticles = 1; Lifetime = ( 1 ; 1 ); "
                "Color[2] = { ( 1 ; 0.5 ; 0.25 ; 0.5 ), ( 1 ; 0.5 ; 0.25 ; 0.5 ) } " + cases[i].assignments + " }\n";
    StartWith(text);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        KUnknownPtr<GuiParticleSystem> system = SpawnAt(("fx" + std::to_string(i)).c_str(), 0, 0);
        system->SetOpacity(c.opacity);
        // Emits the burst at age 0, so that the loop below sets the age to exactly c.frames / 64.
        GuiParticleSystem::UpdateAll(0);
        for (int frame = 0; frame < c.frames; ++frame) GuiParticleSystem::UpdateAll(kDt);
        const KColour& drawn = system->Particles()[0].drawColour;
        const KColour& want = c.colour;
        EXPECT_FLOAT_EQ(drawn.r, want.r) << c.what;
        EXPECT_FLOAT_EQ(drawn.g, want.g) << c.what;
        EXPECT_FLOAT_EQ(drawn.b, want.b) << c.what;
        EXPECT_FLOAT_EQ(drawn.a, want.a) << c.what;
        // The references to the particle's colour must not be used after this, as the system is
        // gone.
        GuiParticleSystem::ClearAll();
    }
}

TEST_F(GuiParticleTest, RotationAndTurning)
{
    // The delay of 0.265625 s is 17 frames and the life of 0.25 s is 16, so the pool's single slot
    // is free again when the next emission falls due.
    StartWith(Fx("fxFixed", "EmitDelay = 0; MaxParticles = 1; Lifetime = ( 1 ; 1 ); Rotation = ( 90 ; 90 );") +
              Fx("fxTurn", "EmitDelay = 0.265625; MaxParticles = 1; Lifetime = ( 0.25 ; 0.25 ); "
                           "AngularVelocity = ( 64 ; 64 );"));
    KUnknownPtr<GuiParticleSystem> fixed = SpawnAt("fxFixed", 0, 0), turn = SpawnAt("fxTurn", 0, 0);
    GuiParticleSystem::UpdateAll(kDt);
    const KRotatedQuad& q = fixed->Particles()[0].quad;
    EXPECT_NEAR(q.m00, 0, 1e-6);
    EXPECT_NEAR(q.m01, 1, 1e-6);
    EXPECT_NEAR(q.m10, -1, 1e-6);
    EXPECT_NEAR(q.m11, 0, 1e-6);
    // Emitted at the end of update 1, turned 1 degree a frame, dead in update 17 and emitted again
    // (the delay is one frame longer than the life, so the emission is due then).
    for (int frame = 2; frame <= 16; ++frame) GuiParticleSystem::UpdateAll(kDt);
    // The 15 updates from 2 to 16 turned it; the one that emitted it did not.
    EXPECT_FLOAT_EQ(turn->Particles()[0].angle, 15);
    GuiParticleSystem::UpdateAll(kDt);
    EXPECT_EQ(turn->Particles()[0].age, 0.0f);
    // The recycled particle keeps the angle it died with.
    EXPECT_FLOAT_EQ(turn->Particles()[0].angle, 15);
}

TEST_F(GuiParticleTest, ARecycledParticleIsFirstDrawnAtItsNewStart)
{
    // The velocity moves the particle by 1 pixel a frame and the acceleration bends its path, so
    // each later frame looks different from the first.
    StartWith(Fx("fxMove", "EmitDelay = 0.265625; MaxParticles = 1; Lifetime = ( 0.25 ; 0.25 ); "
                           "Velocity = ( 64 ; 0 ; 64 ; 0 ); Acceleration = ( 0 ; 640 );"));
    KUnknownPtr<GuiParticleSystem> system = SpawnAt("fxMove", 300, 200);
    GuiParticleSystem::UpdateAll(kDt);
    const std::vector<std::string> first = DrawnByAll();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_NE(first[0].find("| 300, 200 |"), std::string::npos) << first[0];
    for (int frame = 2; frame <= 16; ++frame) {
        GuiParticleSystem::UpdateAll(kDt);
        EXPECT_NE(DrawnByAll(), first) << frame;
    }
    GuiParticleSystem::UpdateAll(kDt);  // died and emitted again
    // The complete drawn line has to match, so neither the place nor the speed the particle had
    // when it died may show in its first frame after recycling.
    EXPECT_EQ(DrawnByAll(), first);
}

// [SECTION] Children, running, drawing

const char* const kFamily = R"(ClassGuiParticleSystem "fxFamily" {
  Texture = "fx.tga"; EmitDelay = 0; MaxParticles = 1; Lifetime = ( 0.125 ; 0.125 ); Size = ( 4 ; 4 );
  Color[2] = { ( 1 ; 1 ; 1 ; 1 ), ( 1 ; 1 ; 1 ; 1 ) }
  ClassGuiParticleSystem "kid" {
    Texture = "fx.tga"; EmitDelay = 0; MaxParticles = 2; Lifetime = ( 0.25 ; 0.25 ); CoordsType = 1;
    ClassGuiParticleSystem "grandkid" {
      Texture = "fx.tga"; EmitDelay = 0; MaxParticles = 3; Lifetime = ( 0.5 ; 0.5 ); CoordsType = 1;
      bFadeByAlpha = true; Color[2] = { ( 1 ; 1 ; 1 ; 1 ), ( 1 ; 1 ; 1 ; 1 ) }
    }
  }
  ClassObject "plain" { }
}
)";

TEST_F(GuiParticleTest, ChildrenFollowTheEmitterAndTheSwitchesReachGrandchildren)
{
    // The pools hold 1, 2 and 3 particles with lives of 8, 16 and 32 frames, so counts and end
    // times tell the three generations apart.
    StartWith(kFamily);
    KUnknownPtr<GuiParticleSystem> family = SpawnAt("fxFamily", 40, 50);
    GuiParticleSystem* kid = Child(family.Get(), "kid");
    GuiParticleSystem* grandkid = Child(kid, "grandkid");
    ASSERT_TRUE(kid && grandkid);
    EXPECT_EQ(family->ChildSystemCount(), 1);  // the plain object is no child system
    GuiParticleSystem::UpdateAll(kDt);
    GuiParticleSystem::UpdateAll(kDt);
    // The kid's offset is the parent's emitter; the grandkid's is the kid's.
    EXPECT_EQ(kid->EmitterPosition()[0], 40);
    EXPECT_EQ(grandkid->EmitterPosition()[1], 50);
    EXPECT_EQ(grandkid->Particles()[0].quad.centreX, 40);

    family->Stop();
    EXPECT_FALSE(grandkid->IsRunning());
    family->Start();
    EXPECT_TRUE(grandkid->IsRunning());
    family->SetOpacity(0.25f);
    // The drawn colour is worked out during an update, so the new opacity shows only after this
    // one. The grandkid is white with alpha 1 and fades by alpha, which makes its drawn alpha the
    // opacity itself.
    GuiParticleSystem::UpdateAll(kDt);
    EXPECT_EQ(grandkid->Particles()[0].drawColour.a, 0.25f);
    family->StopEmission();
    EXPECT_TRUE(grandkid->IsEmissionFinished());
}

TEST_F(GuiParticleTest, AParentEndsAfterItsLastChild)
{
    StartWith(kFamily);
    KUnknownPtr<GuiParticleSystem> family = SpawnAt("fxFamily", 40, 50);
    // Wrapped in handles and not kept as raw pointers, because the loop below goes on asking about
    // them after they have ended.
    KUnknownPtr<GuiParticleSystem> kid(Child(family.Get(), "kid"));
    KUnknownPtr<GuiParticleSystem> grandkid(Child(kid.Get(), "grandkid"));
    int frames[3] = {};
    for (int frame = 1; frame <= 64; ++frame) {
        GuiParticleSystem::UpdateAll(kDt);
        frames[0] += family ? 1 : 0;
        frames[1] += kid ? 1 : 0;
        frames[2] += grandkid ? 1 : 0;
        if (family) {
            // The family's own burst particle is aged from update 1 on and dies in update 8. The
            // system itself has to remain, as its descendants are still alive.
            EXPECT_EQ(LiveCount(family.Get()), frame < 8 ? 1 : 0) << frame;
        }
    }
    // The grandkid's particles die at update 32; it ends then, its parents with it.
    EXPECT_EQ(frames[2], 31);
    // The same count for all three means that the end travels up within a single update; a parent
    // that noticed it one frame later would show 32.
    EXPECT_EQ(frames[1], 31);
    EXPECT_EQ(frames[0], 31);
    GuiParticleStats stats;
    GuiParticleSystem::GetStatistics(&stats);
    EXPECT_EQ(stats.systems, 0);
}

TEST_F(GuiParticleTest, AnEndingChildCostsItsLaterSiblingNoFrame)
{
    // The endless parent keeps the pair going while "first", with a life of 4 frames, ends in
    // update 4 and leaves the list of children in the middle of the run.
    StartWith(R"(ClassGuiParticleSystem "fxPair" {
  EmitDelay = 1; EmitterLifetime = -1; Lifetime = ( 100 ; 100 ); MaxParticles = 1;
  ClassGuiParticleSystem "first" { EmitDelay = 0; MaxParticles = 1; Lifetime = ( 0.0625 ; 0.0625 ); }
  ClassGuiParticleSystem "second" { EmitDelay = 0; MaxParticles = 1; Lifetime = ( 100 ; 100 ); }
}
)");
    KUnknownPtr<GuiParticleSystem> pair = SpawnAt("fxPair", 0, 0);
    KUnknownPtr<GuiParticleSystem> first(Child(pair.Get(), "first")), second(Child(pair.Get(), "second"));
    for (int frame = 0; frame < 10; ++frame) GuiParticleSystem::UpdateAll(kDt);
    EXPECT_FALSE(first);
    ASSERT_TRUE(second);
    // Emitted and aged in the first update (a burst), aged in each one after.
    EXPECT_FLOAT_EQ(second->Particles()[0].age, 10 * kDt / 100);
}

TEST_F(GuiParticleTest, DrawingWithAndWithoutForce)
{
    StartWith(kFamily + Fx("fxOwn", "EmitDelay = 0; MaxParticles = 2; Lifetime = ( 1 ; 1 );"));
    KUnknownPtr<GuiParticleSystem> family = SpawnAt("fxFamily", 40, 50), own = SpawnAt("fxOwn", 0, 0);
    // Takes this system out of the common pass, so its two particles are missing from the count of
    // 6 below. Only a forced draw shows them.
    own->SetDrawnByGlobalPass(false);
    GuiParticleSystem::UpdateAll(kDt);
    // Pool order, then the children: 1 + 2 + 3 particles of the family.
    EXPECT_EQ(DrawnByAll().size(), 6u);
    EXPECT_EQ(Drawn(own.Get(), false).size(), 0u);
    EXPECT_EQ(Drawn(own.Get(), true).size(), 2u);
    // A child drawn by its owner is left out of its parent's pass, forced or not.
    GuiParticleSystem* kid = Child(family.Get(), "kid");
    kid->SetDrawnByGlobalPass(false);
    // Only the family's own particle is left: leaving out the kid also leaves out the grandkid
    // below it.
    EXPECT_EQ(Drawn(family.Get(), true).size(), 1u);
    const std::vector<std::string> lines = Drawn(kid, true);
    // Drawn directly, the kid brings its own 2 particles and the grandkid's 3.
    ASSERT_EQ(lines.size(), 5u);
    // rfind with position 0 can only match at the very beginning, so this is a test for the
    // prefix.
    EXPECT_EQ(lines[0].rfind("DrawRotatedQuads(material#", 0), 0u) << lines[0];
}

TEST_F(GuiParticleTest, StatisticsCountTheGlobalListOnly)
{
    StartWith(kFamily + Fx("fxOwn", "EmitDelay = 0; MaxParticles = 2; Lifetime = ( 1 ; 1 );") +
              Fx("fxStopped", "EmitDelay = 0; MaxParticles = 4; Lifetime = ( 1 ; 1 );"));
    KUnknownPtr<GuiParticleSystem> family = SpawnAt("fxFamily", 40, 50), own = SpawnAt("fxOwn", 0, 0),
                                   stopped = SpawnAt("fxStopped", 0, 0);
    GuiParticleSystem::UpdateAll(kDt);
    // Its 4 particles stay in the pool, so it still counts among the systems and slots but no
    // longer among the running ones or the particles.
    stopped->Stop();
    GuiParticleStats stats;
    GuiParticleSystem::GetStatistics(&stats);
    // The kid and the grandkid are not counted, neither here nor in the slots: the family adds
    // just its own single slot.
    EXPECT_EQ(stats.systems, 3);
    EXPECT_EQ(stats.slots, 1 + 2 + 4);
    EXPECT_EQ(stats.running, 2);
    EXPECT_EQ(stats.particles, 1 + 2);
}

TEST_F(GuiParticleTest, SpawnTakesOnlyParticlePrefabs)
{
    StartWith(Fx("fxBase", "EmitDelay = 0.1; MaxParticles = 1;") +
              "ClassSparkle \"fxDerived\" { EmitDelay = 0.1; MaxParticles = 3; }\n"
              "ClassObject \"notFx\" { }\n");
    // The prefab exists but is not a particle system, so the result is empty, just as for the
    // unknown name below.
    EXPECT_FALSE(GuiParticleSystem::Spawn("notFx"));
    EXPECT_FALSE(GuiParticleSystem::Spawn("missing"));
    KUnknownPtr<GuiParticleSystem> derived = GuiParticleSystem::Spawn("fxDerived");
    ASSERT_TRUE(derived);
    // The new object does not take over the name of its prefab.
    EXPECT_TRUE(derived->GetName().IsEmpty());
    EXPECT_EQ(derived->Particles().Count(), 3);
    // Released by its caller, it lives on in the global list until ClearAll.
    derived.Release();
    GuiParticleStats stats;
    GuiParticleSystem::GetStatistics(&stats);
    EXPECT_EQ(stats.systems, 1);
    GuiParticleSystem::ClearAll();
    GuiParticleSystem::GetStatistics(&stats);
    EXPECT_EQ(stats.systems, 0);
}

// [SECTION] Ranges

TEST(GuiParticleRanges, IntegerRangesDrawOnlyWhenMinIsBelowMax)
{
    // The first two numbers after seed 11 are noted as references. Each re-seeding below rewinds
    // the sequence, so a comparison tells both what a call returned and how many numbers it used.
    SRand(11);
    const int first = Rand();
    SRand(11);
    EXPECT_EQ(GuiParticleSystem::DrawIntRange(3, 3), 3);
    EXPECT_EQ(GuiParticleSystem::DrawIntRange(5, 2), 5);
    // Getting the first number here also proves that the two calls above drew nothing: equal or
    // reversed ends return the minimum at once. The width of this range is 2^31, one more than an
    // int32_t can hold.
    EXPECT_EQ(GuiParticleSystem::DrawIntRange(0, INT32_MAX), first);  // no overflow of max - min + 1
    SRand(11);
    // Both ends are included: the remainder of 3 is 0, 1 or 2, giving 10, 11 or 12.
    EXPECT_EQ(GuiParticleSystem::DrawIntRange(10, 12), 10 + first % 3);
    // A float range draws also when its ends are equal.
    SRand(11);
    Rand();
    const int second = Rand();
    SRand(11);
    // The result is fixed, but one number is used up, so the next Rand returns the second. The
    // replay of draws in CellsFollowTheAgeOrArePickedOnceAtRandom counts on this.
    EXPECT_EQ(GuiParticleSystem::DrawRange(2, 2), 2.0f);
    EXPECT_EQ(Rand(), second);
}

}  // namespace
