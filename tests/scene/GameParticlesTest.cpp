/*
 * Steps the homing and moving particle systems frame by frame and compares them with motion worked
 * out by hand. Each test hands prefab text to StartWith, spawns systems at a screen point,
 * advances them all together with UpdateAll and reads properties or particles back. A step of kDt
 * is 1/64 s, so 64 updates make one second. A handle turns false once its system has ended, which
 * is how a test sees the end. The last test hashes the drawn text of a seeded run instead, so
 * there the order of spawns and random draws matters too.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "engine/foundation/Random.h"
#include "engine/scene/HomingEmitter.h"
#include "engine/scene/HomingParticles.h"
#include "engine/scene/MovingParticleSystem.h"
#include "tests/scene/ParticleFixture.h"

namespace {

using namespace KEngine;
using KTest::ParticleFixture;

class GameParticleTest : public ParticleFixture {};

std::string Homing(const std::string& name, const std::string& assignments)
{
    // The caller's assignments follow the defaults so that a repeated name overrides them:
    // fxForever relies on this to replace EmitterLifetime = 1 by 0.
    return "ClassHomingEmitter \"" + name + "\" { Texture = \"fx.tga\"; EmitDelay = 0.1; MaxParticles = 4; "
           "Lifetime = ( 0.5 ; 0.5 ); Size = ( 8 ; 8 ); EmitterLifetime = 1; TargetPosition = ( 400 ; 100 ); " +
           assignments + " }\n";
}

// [SECTION] HomingEmitter

TEST_F(GameParticleTest, AHomingEmitterFliesFromItsStartToItsTarget)
{
    // The target lies 300 pixels to the right of the spawn point, so a heading of 0 degrees
    // already points at it, while -90 points up the screen.
    StartWith(Homing("fxStraight", "InitialAngle = ( 0 ; 0 );") +
              Homing("fxWave", "InitialAngle = ( 0 ; 0 ); DistortionAmplitude = ( 20 ; 20 ); DistortionDepth[2] = { 1, 1 }") +
              Homing("fxBent", "InitialAngle = ( -90 ; -90 );") +
              Homing("fxForever", "InitialAngle = ( 0 ; 0 ); EmitterLifetime = 0;") +
              Homing("fxHuge", "InitialAngle = ( 1e30 ; 1e30 );"));
    KUnknownPtr<GuiParticleSystem> straight = SpawnAt("fxStraight", 100, 100), wave = SpawnAt("fxWave", 100, 100),
                                   bent = SpawnAt("fxBent", 100, 100), forever = SpawnAt("fxForever", 100, 100),
                                   huge = SpawnAt("fxHuge", 100, 100);
    float maxSide = 0, maxBend = 0;
    // That is 65 updates, because the position shown belongs to the age before the update: frame 0
    // still shows the start, frame 32 the middle at x = 250, and only frame 64 the target at x =
    // 400.
    for (int frame = 0; frame <= 64; ++frame) {
        GuiParticleSystem::UpdateAll(kDt);
        const float t = float(frame) / 64;  // the emitter's age before this update
        const std::array<float, 2> s = GetVec2(straight.Get(), "PositionOnScreen");
        EXPECT_FLOAT_EQ(s[0], 100 + 300 * t) << frame;
        EXPECT_FLOAT_EQ(s[1], 100) << frame;
        const std::array<float, 2> w = GetVec2(wave.Get(), "PositionOnScreen");
        EXPECT_NEAR(w[0], 100 + 300 * t, 1e-3) << frame;
        maxSide = std::max(maxSide, std::fabs(w[1] - 100));
        // Screen y grows downwards, so the difference is negated to make an upward bend positive.
        maxBend = std::max(maxBend, -(GetVec2(bent.Get(), "PositionOnScreen")[1] - 100));
        // With a life of 0 there is no fraction of the path to cover, and the emitter has to stay
        // at its spawn point.
        EXPECT_EQ(GetVec2(forever.Get(), "PositionOnScreen"), (std::array<float, 2>{100, 100}));
        // No particular path is expected for an angle of 1e30, only that the arithmetic yields
        // neither infinity nor NaN.
        for (float v : GetVec2(huge.Get(), "PositionOnScreen")) EXPECT_TRUE(std::isfinite(v)) << frame;
    }
    // One half wave of 20 pixels: on the path at both ends, its crest in the middle.
    EXPECT_NEAR(maxSide, 20, 0.1);
    const std::array<float, 2> end = GetVec2(wave.Get(), "PositionOnScreen");
    EXPECT_NEAR(end[0], 400, 1e-3);
    EXPECT_NEAR(end[1], 100, 1e-3);
    const std::array<float, 2> bentEnd = GetVec2(bent.Get(), "PositionOnScreen");
    EXPECT_NEAR(bentEnd[0], 400, 1e-3);
    EXPECT_NEAR(bentEnd[1], 100, 1e-3);
    EXPECT_GT(maxBend, 30);  // it set off upwards
}

// [SECTION] HomingParticles

TEST_F(GameParticleTest, HomingParticlesReachTheTargetAtTheEndOfTheirLife)
{
    StartWith(R"(ClassHomingParticles "fxHome" {
  Texture = "fx.tga"; EmitDelay = 0; MaxParticles = 3; Lifetime = ( 1 ; 1 ); Size = ( 8 ; 8 );
  EmitPosition = ( -20 ; -20 ; 20 ; 20 ); Velocity = ( -50 ; -50 ; 50 ; 50 ); CoordsType = 1;
  TargetPosition = ( 500 ; 300 ); DistortionAmplitude = ( 0 ; 30 ); DistortionDepth[2] = { -3, -5 }
}
ClassHomingParticles "fxDirect" {
  Texture = "fx.tga"; EmitDelay = 0; MaxParticles = 1; Lifetime = ( 1 ; 1 ); Size = ( 8 ; 8 );
  Velocity = ( 400 ; 200 ; 400 ; 200 ); TargetPosition = ( 500 ; 300 );
}
ClassHomingParticles "fxEmpty" { EmitDelay = 0; MaxParticles = 0; }
)");
    // The Velocity of fxDirect, (400, 200), is exactly the way from this spawn point to the target
    // at (500, 300), so its path has no curve.
    KUnknownPtr<GuiParticleSystem> home = SpawnAt("fxHome", 100, 100), direct = SpawnAt("fxDirect", 100, 100);
    // The depth range repaired: {0, 0}.
    EXPECT_EQ(GetInt(home.Get(), "DistortionDepth"), 0);
    // A step of zero emits the burst without ageing it, so the spawn points can be recorded before
    // the particles travel.
    GuiParticleSystem::UpdateAll(0);
    float spawn[3][2];
    for (int i = 0; i < 3; ++i) {
        const GuiParticle& p = home->Particles()[i];
        // Spawn points are screen positions whatever the CoordsType, drawn at first where they are.
        EXPECT_GE(p.position[0], 80);
        EXPECT_LE(p.position[0], 120);
        EXPECT_EQ(p.quad.centreX, p.position[0]);
        EXPECT_EQ(p.velocity[1], 0);  // the depth
        spawn[i][0] = p.position[0];
        spawn[i][1] = p.position[1];
    }
    // Only 63 updates: the age reaches 63/64, the last one at which particles with a life of 1 s
    // can still be inspected.
    for (int frame = 1; frame < 64; ++frame) GuiParticleSystem::UpdateAll(kDt);
    for (int i = 0; i < 3; ++i) {
        const GuiParticle& p = home->Particles()[i];
        ASSERT_FALSE(p.dead);
        // The travelled place is found in the quad alone; position keeps the start from which the
        // path is worked out.
        EXPECT_EQ(p.position[0], spawn[i][0]);  // the spawn point stays
        const float dx = 500 - spawn[i][0], dy = 300 - spawn[i][1];
        // One frame of the life short of the target, whatever the initial heading: at most the
        // rest of the way along a heading at most one turn away from the target's direction.
        EXPECT_LT(std::hypot(p.quad.centreX - 500, p.quad.centreY - 300), std::hypot(dx, dy) / 64 * 7.3f) << i;
    }
    // Heading straight at the target: a straight line, 63/64 of the way.
    EXPECT_NEAR(direct->Particles()[0].quad.centreX, 100 + 400 * 63.0f / 64, 1e-3);
    // In numbers, the particle is at (493.75, 296.875) here.
    EXPECT_NEAR(direct->Particles()[0].quad.centreY, 100 + 200 * 63.0f / 64, 1e-3);
    // The 64th step completes the life. A burst emits nothing afterwards, so the system ends in
    // the same update as its particles.
    GuiParticleSystem::UpdateAll(kDt);
    EXPECT_FALSE(home);

    // No free particle: nothing happens, no number is drawn.
    KUnknownPtr<GuiParticleSystem> empty = GuiParticleSystem::Spawn("fxEmpty");
    // Seeding twice with the same value exposes hidden draws: had Emit taken a number, the Rand
    // after it would return the second of the sequence and differ from the first one fetched
    // below.
    SRand(5);
    empty->Emit();
    const int next = Rand();
    SRand(5);
    EXPECT_EQ(Rand(), next);
}

// [SECTION] MovingParticleSystem

TEST_F(GameParticleTest, AMovingSystemIntegratesItsVelocityAndAcceleration)
{
    StartWith(R"(ClassMovingParticleSystem "fxMove" {
  EmitDelay = 0.1; MaxParticles = 2; Lifetime = ( 1 ; 1 ); EmitterVelocity = ( 100 ; 0 );
}
ClassMovingParticleSystem "fxFall" {
  EmitDelay = 0.1; MaxParticles = 2; Lifetime = ( 1 ; 1 ); EmitterAcceleration = ( 0 ; 64 );
}
)");
    KUnknownPtr<GuiParticleSystem> move = SpawnAt("fxMove", 10, 20), fall = SpawnAt("fxFall", 10, 20);
    for (int frame = 0; frame < 64; ++frame) GuiParticleSystem::UpdateAll(kDt);
    // Exact equality works because a step of 100/64 = 1.5625 pixels has an exact float value, and
    // so do its sums.
    EXPECT_EQ(GetVec2(move.Get(), "PositionOnScreen"), (std::array<float, 2>{110, 20}));
    EXPECT_EQ(GetVec2(move.Get(), "EmitterVelocity"), (std::array<float, 2>{100, 0}));
    // Each update adds 64/64 = 1 to the velocity before moving the emitter. The sum below is
    // therefore 32.5 pixels; moving with the old velocity would give 31.5.
    EXPECT_EQ(GetVec2(fall.Get(), "EmitterVelocity"), (std::array<float, 2>{0, 64}));
    // The new velocity moves it: 64 x (1 + 2 + ... + 64) / 64^2 pixels.
    EXPECT_FLOAT_EQ(GetVec2(fall.Get(), "PositionOnScreen")[1], 20 + 65.0f / 2);
    EXPECT_EQ(move->EmitterPosition()[0], 110);
}

// [SECTION] Determinism

uint64_t Fnv1a(uint64_t hash, const std::string& text)
{
    // The byte is mixed in before the multiplication, as FNV-1a demands, and unsigned arithmetic
    // wraps by definition. Reading bytes as unsigned char keeps values above 127 from being
    // sign-extended into the upper bits.
    for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

TEST_F(GameParticleTest, ASeededRunDrawsTheSameEveryTime)
{
    StartWith(R"(ClassGuiParticleSystem "fxFire" {
  Texture = "fx.tga"; EmitDelay = 0.02; EmitterLifetime = 8; Lifetime = ( 0.5 ; 1.5 ); Mass = ( 0.5 ; 2 );
  Size = ( 4 ; 12 ); SizeSpeed = ( -2 ; 2 ); Rotation = ( 0 ; 360 ); AngularVelocity = ( -90 ; 90 );
  EmitPosition = ( -10 ; -5 ; 10 ; 5 ); Velocity = ( -20 ; -80 ; 20 ; -40 ); Acceleration = ( 0 ; 30 );
  Color[2] = { ( 1 ; 0.5 ; 0 ; 1 ), ( 1 ; 1 ; 0.5 ; 0.5 ) } bFadeIn = true; FadeInEndTime = 0.2;
  bFadeOut = true; FadeOutStartTime = 0.6; BlendMode = 5; NumUSubdivs = 4; NumVSubdivs = 2;
  ClassGuiParticleSystem "sparks" {
    Texture = "fx.tga"; EmitDelay = 0.05; EmitterLifetime = 6; Lifetime = ( 0.2 ; 0.4 ); Size = ( 2 ; 3 );
    CoordsType = 2; EmitPosition = ( 0 ; 0 ; 30 ; 360 ); Velocity = ( 10 ; -90 ; 40 ; 90 ); bRandomSubdiv = true;
    NumUSubdivs = 4; NumVSubdivs = 2; Color[2] = { ( 1 ; 1 ; 1 ; 1 ), ( 0.5 ; 0.5 ; 1 ; 1 ) } bFadeByAlpha = true;
  }
}
ClassHomingEmitter "fxComet" {
  Texture = "fx.tga"; EmitDelay = 0.03; EmitterLifetime = 3; Lifetime = ( 0.3 ; 0.6 ); Size = ( 6 ; 6 );
  InitialAngle = ( -120 ; -60 ); TargetPosition = ( 700 ; 80 ); DistortionAmplitude = ( 10 ; 40 );
  DistortionDepth[2] = { 1, 4 } Color[2] = { ( 1 ; 1 ; 1 ; 1 ), ( 1 ; 1 ; 1 ; 1 ) }
}
ClassHomingParticles "fxToCounter" {
  Texture = "fx.tga"; EmitDelay = 0.1; EmitterLifetime = 2; Lifetime = ( 0.8 ; 1.2 ); Size = ( 10 ; 10 );
  EmitPosition = ( -30 ; -30 ; 30 ; 30 ); Velocity = ( -1 ; -1 ; 1 ; 1 ); TargetPosition = ( 100 ; 50 );
  DistortionAmplitude = ( -20 ; 20 ); DistortionDepth[2] = { 0, 3 } Color[2] = { ( 1 ; 1 ; 1 ; 1 ), ( 1 ; 1 ; 1 ; 1 ) }
}
ClassMovingParticleSystem "fxRocket" {
  Texture = "fx.tga"; EmitDelay = 0.01; EmitterLifetime = 4; Lifetime = ( 0.2 ; 0.5 ); Size = ( 3 ; 5 );
  EmitterVelocity = ( 60 ; -120 ); EmitterAcceleration = ( 0 ; 40 ); Velocity = ( -5 ; -5 ; 5 ; 5 );
  Color[2] = { ( 1 ; 0 ; 0 ; 1 ), ( 1 ; 1 ; 0 ; 1 ) }
}
)");
    // Seeding comes before the spawns, and the systems share one random sequence, so swapping two
    // of the spawns below would hand them different numbers and change the hash.
    SRand(2024);
    SpawnAt("fxFire", 400, 500);
    SpawnAt("fxComet", 100, 500);
    SpawnAt("fxToCounter", 600, 400);
    SpawnAt("fxRocket", 200, 550);
    uint64_t hash = 14695981039346656037ull;
    size_t draws = 0;
    // 600 frames are 9.375 s: fxFire emits for 8 s with lives of up to 1.5 s, so the run covers
    // the whole emission of all four effects and nearly all of their dying out.
    for (int frame = 0; frame < 600; ++frame) {
        GuiParticleSystem::UpdateAll(kDt);
        for (const std::string& line : DrawnByAll()) {
            hash = Fnv1a(hash, line);
            ++draws;
        }
    }
    // Guards against a hash taken over a run that hardly drew anything.
    EXPECT_GT(draws, 10000u);
    // The hash covers every drawn line in order, so a change in draw order, rounding, text format
    // or the number of Rand calls shows up here. The draw count is printed to help tell a
    // different number of lines from different contents.
    EXPECT_EQ(hash, 11709965946171465377ull) << draws;
}

}  // namespace
