/*
 * Checks a particle system from the outside: pool size, emission, motion, colours, cells, ending
 * and drawing. A test writes a system as object text, reads and initialises it, advances the scene
 * with Frame and then looks at the pool entries, the quads of the batch and the log. Values that
 * object text cannot hold are written between Read and Init, because Init sizes the pool and fires
 * a burst. A frame without an argument lasts 1/64 s, an exact binary fraction, so many cases can
 * count whole frames. Random draws come from one shared sequence, so a test that predicts them
 * seeds it again just before making its system.
 */
#include "engine/scene/ParticleSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "engine/foundation/Random.h"
#include "engine/scene/EntityList.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptArena.h"
#include "tests/scene/ObjectFixture.h"
#include "tests/support/SceneFixture.h"

namespace {

using namespace KEngine;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Logs "<name>: <Code>" from its "OnDestroy".
constexpr const char* kMortalSystem = R"(
class MortalSystem
  base ClassParticleSystem
  var Code int serialised
  function OnDestroy
    call !TestLog(s.Code)
    ret
  end
end
)";

// The object-text helpers of the object tests.
struct ObjectText : KTest::ObjectFixture {
    using ObjectFixture::ReadAll;
};

// Its static Make hides the one of SceneFixture, so a test that wants the plain object has to name
// the base class. Read stops before Init; Make goes on through it, after which a burst has already
// emitted.
class ParticleSystemTest : public KTest::SceneFixture {
protected:
    void SetUp() override
    {
        // The base goes first: the lines below use the device and the script start it provides.
        SceneFixture::SetUp();
        device.AddTextureFile("fx.tga", 64, 32);
        const std::string classes = std::string(KTest::kSpriteClasses) + KTest::kDrawingClasses + kMortalSystem;
        // An ASSERT, since without the compiled classes no object text could be read; the log is
        // printed to show what the script compiler said.
        ASSERT_TRUE(Start(KTest::SceneProgram(classes))) << LogText();
        // Gives the tests the same start of the random sequence, whatever ran before them in the
        // process.
        SRand(1);
    }

    // A system read from object text, not initialised.
    static KUnknownPtr<ParticleSystem> Read(const std::string& body, const char* name = "fx",
                                            const char* className = "ClassParticleSystem")
    {
        // Read("EmitDelay = 0;") becomes: ClassParticleSystem "fx" { EmitDelay = 0; }. The body
        // needs its own semicolons.
        const std::string text = std::string(className) + " \"" + name + "\" { " + body + " }\n";
        std::vector<KUnknownPtr<KObject>> objects = ObjectText::ReadAll(text);
        EXPECT_EQ(objects.size(), 1u) << text;
        // Null when nothing was read or the object is of another class. The EXPECT above does not
        // end the function, so the empty case has to be handled here.
        return KUnknownPtr<ParticleSystem>(objects.empty() ? nullptr : dynamic_cast<ParticleSystem*>(objects[0].Get()));
    }
    // The same, initialised.
    static KUnknownPtr<ParticleSystem> Make(const std::string& body, const char* name = "fx",
                                            const char* className = "ClassParticleSystem")
    {
        KUnknownPtr<ParticleSystem> system = Read(body, name, className);
        // Read may have returned null; the failure is then left for the caller to meet.
        if (system) system->Init();
        return system;
    }
    static int32_t GetInt(KObject* object, const char* variable)
    {
        return Script::ScriptArena::ReadInt(VariableAt(object, variable));
    }
    // How often the log holds that line.
    std::size_t LogCount(const std::string& line) const
    {
        const std::string log = LogText();
        std::size_t count = 0;
        // Finds the text anywhere, not just at the start of a line. Callers end it with a newline,
        // so that "mortal: 7" is not also counted in "mortal: 70". The next search starts one
        // character on, which ends the loop at the last match.
        for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++count;
        return count;
    }
    // The quad of the only live particle.
    static const ParticleQuad* OnlyQuad(ParticleSystem& system)
    {
        const ParticleQuad* found = nullptr;
        for (const ParticleQuad& quad : system.Batch().quads) {
            if (quad.hidden) continue;
            // A second shown quad gives null as well, so a caller's null check fails both for no
            // particle and for more than one.
            if (found) return nullptr;
            found = &quad;
        }
        return found;
    }
    static int32_t ShownQuads(ParticleSystem& system)
    {
        int32_t shown = 0;
        for (const ParticleQuad& quad : system.Batch().quads) shown += quad.hidden ? 0 : 1;
        return shown;
    }
};

// [SECTION] Pool and burst

TEST_F(ParticleSystemTest, TheConstructorWritesItsDefaultsOverTheScripts)
{
    // Named through SceneFixture because the Make of this class takes a body first and would
    // initialise the object.
    KUnknownPtr<KObject> made = SceneFixture::Make("ClassParticleSystem", "fresh");
    ASSERT_TRUE(dynamic_cast<ParticleSystem*>(made.Get()));
    struct Expected {
        const char* variable;
        std::vector<float> values;
    };
    // Pairs are the low and high end of a range; ParticleColor holds two colours of four floats.
    // Mass and Size have a high end of 0, below their low end of 1.
    const Expected expected[] = {
        {"Lifetime", {1, 1}},
        {"Mass", {1, 0}},
        {"Size", {1, 0}},
        {"SizeSpeed", {0, 0}},
        {"ParticleColor", {1, 1, 1, 1, 1, 1, 1, 1}},
        {"Color", {1, 1, 1, 1}},
    };
    for (const Expected& e : expected)
        for (size_t i = 0; i < e.values.size(); ++i)
            EXPECT_EQ(Script::ScriptArena::ReadFloat(VariableAt(made.Get(), e.variable) + 4 * uint32_t(i)), e.values[i])
                << e.variable << "[" << i << "]";
}

TEST_F(ParticleSystemTest, ThePoolIsGivenOrComputedAndCapped)
{
    struct Case {
        const char* what;
        std::string body;
        int32_t pool;
        bool logged;
        float emitDelay = 0.05f;  // set before Init when NaN, which object text cannot write
    };
    // A computed pool is the longest life over the delay, rounded up, plus one: 2 / 0.05 gives 40,
    // so 41. A life of -5 gives -100 + 1, which ends as 0 and not as a negative count. A burst
    // without a given size takes 100. Only the sizes cut to kMaxPool leave a message.
    const Case cases[] = {
        {"a burst", "EmitDelay = 0; MaxParticles = 0;", 100, false},
        {"life over delay, plus one", "EmitDelay = 0.05; Lifetime = ( 1 ; 2 ); MaxParticles = 0;", 41, false},
        {"given", "EmitDelay = 0.05; MaxParticles = 7;", 7, false},
        {"given, a burst", "EmitDelay = 0; MaxParticles = 3;", 3, false},
        {"the largest int", "EmitDelay = 0.05; MaxParticles = 2147483647;", ParticleSystem::kMaxPool, true},
        {"a life of 1e30", "EmitDelay = 0.05; Lifetime = ( 1 ; 1e30 );", ParticleSystem::kMaxPool, true},
        {"a negative life", "EmitDelay = 0.05; Lifetime = ( -5 ; -5 );", 0, false},
        {"a NaN delay", "Lifetime = ( 1 ; 1 );", 0, false, kNaN},
    };
    for (const Case& c : cases) {
        // The message is searched for in the whole log, so one left by an earlier case would count
        // for this one.
        ClearLog();
        KUnknownPtr<ParticleSystem> system = Read(c.body);
        ASSERT_TRUE(system) << c.what;
        // Only a NaN is written. The 0.05 in the other cases is just the default of the struct and
        // never reaches the system, whose delay comes from the body.
        if (std::isnan(c.emitDelay)) SetFloat(system.Get(), "EmitDelay", c.emitDelay);
        system->Init();
        EXPECT_EQ(system->Pool().Count(), c.pool) << c.what;
        EXPECT_EQ(system->Batch().quads.Count(), c.pool) << c.what;
        // Init stores the size it settled on in the script variable, so a script sees 41 where it
        // had given 0.
        EXPECT_EQ(GetInt(system.Get(), "MaxParticles"), c.pool) << c.what << ": written back";
        EXPECT_EQ(LogText().find("particles, cut to 65536") != std::string::npos, c.logged) << c.what << LogText();
        system->Destroy();
        Frame();
        EntityList::PurgeDestroyedEntities();
    }
}

TEST_F(ParticleSystemTest, ABurstEmitsThePoolAtInitAndNothingLater)
{
    // The life of 10 s outlasts the 64 frames, one second in all, so a changed count could only
    // come from a further emission.
    KUnknownPtr<ParticleSystem> system = Make("EmitDelay = 0; MaxParticles = 0; Lifetime = ( 10 ; 10 );");
    EXPECT_TRUE(system->IsBurst());
    EXPECT_EQ(GetFloat(system.Get(), "EmitDelay"), 0.0f);
    EXPECT_EQ(system->LiveCount(), 100);
    for (int i = 0; i < 64; ++i) Frame();
    EXPECT_EQ(system->LiveCount(), 100);
    EXPECT_EQ(ShownQuads(*system.Get()), 100);
}

// [SECTION] Emission

TEST_F(ParticleSystemTest, TheTimerEmitsWhileTheDelayIsStrictlyBelowIt)
{
    struct Case {
        const char* what;
        std::string body;
        float dt;
        int32_t emitted;
        float timer;
    };
    // The first case takes 0.12 to 0.07 to 0.02 and stops there. In the second, 0.125 drops to
    // 0.0625, which equals the delay and so waits. In the third, three emissions leave 7/64 s and
    // no free entry; whole delays are then taken off at once down to 1/64, not 0, as the strict
    // comparison would leave it. The last goes from 1.1 to 0.1 in four delays without emitting.
    const Case cases[] = {
        {"two delays and a rest", "EmitDelay = 0.05; MaxParticles = 10;", 0.12f, 2, 0.12f - 0.05f - 0.05f},
        {"a timer equal to the delay waits", "EmitDelay = 0.0625; MaxParticles = 10;", 0.125f, 1, 0.0625f},
        {"the pool runs out: the rest in one step", "EmitDelay = 0.015625; MaxParticles = 3;", 10 / 64.0f, 3,
         1 / 64.0f},
        {"an empty pool still runs the timer down", "EmitDelay = 0.25; MaxParticles = 0; Lifetime = ( -1 ; -1 );",
         1.1f, 0, 0.1f},
    };
    for (const Case& c : cases) {
        // The life of 10 s keeps what was emitted alive for the count. It stands before the case's
        // body, so that a body can give its own Lifetime.
        KUnknownPtr<ParticleSystem> system = Make("Lifetime = ( 10 ; 10 ); " + c.body);
        Frame(c.dt);
        EXPECT_EQ(system->LiveCount(), c.emitted) << c.what;
        EXPECT_NEAR(system->GetEmitTimer(), c.timer, 1e-6) << c.what;
        system->Destroy();
    }
}

TEST_F(ParticleSystemTest, AHugeFrameEmitsThePoolAndEnds)
{
    // Taking off one delay at a time would need about 1e12 steps for 1e9 s and would never end for
    // infinity, so the test also hangs if the rest is not taken off in one go.
    for (float dt : {1e9f, std::numeric_limits<float>::infinity()}) {
        KUnknownPtr<ParticleSystem> system = Make("EmitDelay = 0.001; Lifetime = ( 1 ; 1 );");
        // One second over 0.001 is 1000 entries, plus one.
        ASSERT_EQ(system->Pool().Count(), 1001);
        Frame(dt);
        EXPECT_EQ(system->LiveCount(), 0) << dt << ": all emitted, and all past their life at once";
        // What is left is above 0 and at most one delay, the same range that ordinary emission
        // leaves.
        EXPECT_GT(system->GetEmitTimer(), 0.0f) << dt;
        EXPECT_LE(system->GetEmitTimer(), 0.001f) << dt;
        // With a rest between 0 and 0.001 the timer now stands between 0.0105 and 0.0115, which
        // holds ten or eleven delays. An infinite or NaN timer left by the frame before would show
        // here.
        Frame(0.0105f);
        EXPECT_GE(system->LiveCount(), 10) << dt << ": emission goes on";
        EXPECT_LE(system->LiveCount(), 11) << dt;
        system->Destroy();
    }
    // A script may set the delay to 0 or below after Init: each frame then fills the pool.
    for (float delay : {0.0f, -1.0f}) {
        KUnknownPtr<ParticleSystem> system = Make("EmitDelay = 0.5; MaxParticles = 5; Lifetime = ( 10 ; 10 );");
        // Written after Init, so the system has been set up as a timed emitter with a pool of 5
        // and not as a burst.
        SetFloat(system.Get(), "EmitDelay", delay);
        Frame();
        EXPECT_EQ(system->LiveCount(), 5) << delay;
        // With no positive delay to take off, the timer is set to 0 and does not pile up from
        // frame to frame.
        EXPECT_EQ(system->GetEmitTimer(), 0.0f) << delay;
        system->Destroy();
    }
}

TEST_F(ParticleSystemTest, TheLastPoolEntryIsEmittedFirstAndDeadOnesAreReused)
{
    // The timer of 0.015 holds one delay of 0.01, so the first frame emits just one particle and
    // shows which entry is taken first.
    KUnknownPtr<ParticleSystem> system = Make("EmitDelay = 0.01; MaxParticles = 3; Lifetime = ( 0.03 ; 0.03 );");
    Frame(0.015f);
    ASSERT_EQ(system->LiveCount(), 1);
    EXPECT_FALSE(system->Pool()[2].dead);
    EXPECT_EQ(system->Batch().quads[2].hidden, 0u);
    EXPECT_EQ(system->Batch().quads[0].hidden, 1u);
    // About 40 emissions go through three entries, which works only if dead ones are taken again.
    for (int i = 0; i < 40; ++i) {
        Frame(0.01f);
        EXPECT_LE(system->LiveCount(), 3);
    }
    EXPECT_EQ(system->Pool().Capacity(), 32) << "one step of the pool, never grown";
}

TEST_F(ParticleSystemTest, ALifeBelowAMillisecondCountsAsOne)
{
    struct Case {
        const char* what;
        float life;
    };
    const Case cases[] = {{"0", 0.0f}, {"negative", -3.0f}, {"NaN", kNaN}, {"a microsecond", 1e-6f}};
    for (const Case& c : cases) {
        // Read and not Make, because a burst takes its particles' lives during Init and a NaN has
        // to be written before that.
        KUnknownPtr<ParticleSystem> system = Read("EmitDelay = 0; MaxParticles = 1;");
        const Script::ScriptAddress life = VariableAt(system.Get(), "Lifetime");
        Script::ScriptArena::WriteFloat(life, c.life);
        // Both ends of the range get the value, so the drawn life is the same whatever the random
        // number; the high end lies one float, 4 bytes, further on.
        Script::ScriptArena::WriteFloat(life + 4, c.life);
        system->Init();
        // The rate is one over the life: 1 / 0.001 s is 1000 per second. Without the lower limit a
        // life of 0 would divide by zero and a NaN would spread into the age.
        EXPECT_FLOAT_EQ(system->Pool()[0].ageRate, 1000.0f) << c.what;
        Frame(0.0f);
        EXPECT_EQ(system->Pool()[0].age, 0.0f) << c.what << ": a frame of no time ages nothing";
        EXPECT_EQ(system->LiveCount(), 1) << c.what;
        // 0.002 s at a rate of 1000 makes an age of 2, past the end of life at 1.
        Frame(0.002f);
        EXPECT_EQ(system->LiveCount(), 0) << c.what;
        system->Destroy();
    }
}

TEST_F(ParticleSystemTest, EachRangeAndComponentIsOneDrawInEmitsOrder)
{
    // Every range wide, box emission, rotating, random cells of a 4 x 2 grid.
    const std::string wide =
        "EmitDelay = 0; MaxParticles = 1; Lifetime = ( 1 ; 3 ); Mass = ( 1 ; 2 ); "
        "ParticleColor[2] = { ( 0 ; 0 ; 0 ; 0 ), ( 1 ; 1 ; 1 ; 1 ) } bRandomSubdiv = true; NumUSubdivs = 4; "
        "NumVSubdivs = 2; EmitPosition[2] = { ( 0 ; 0 ; 0 ), ( 10 ; 20 ; 30 ) } "
        "Velocity[2] = { ( 0 ; 0 ; 0 ), ( 1 ; 2 ; 3 ) } Rotation = ( 10 ; 20 ); AngularVelocity = ( 5 ; 6 ); "
        "Size = ( 1 ; 2 ); SizeSpeed = ( 3 ; 4 ); CoordinateSystem = 1;";
    SRand(7);
    KUnknownPtr<ParticleSystem> system = Make(wide);
    // The first number after the system's own draws. It is compared below with the number that
    // follows seventeen draws from the same seed.
    const int next = Rand();
    SRand(7);
    float r[17];
    // Repeats the draws in order, so r[n] is the number behind the n-th random value of the
    // particle. A draw added, dropped or moved in the emission shifts the ones after it and fails
    // the lines below.
    for (float& value : r) value = RandomUnit();
    const Particle& p = system->Pool()[0];
    // The life is drawn between 1 and 3, and the age rate is its inverse: r[0] of 0.5 gives a life
    // of 2 s and a rate of 0.5.
    EXPECT_FLOAT_EQ(p.ageRate, 1.0f / (1.0f + 2.0f * r[0]));
    EXPECT_FLOAT_EQ(p.mass, 1.0f + r[1]);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(p.colour[i], r[2 + i]) << i;
    // Eight cells, but the factor is the last index, 7: a number of 0.99 gives 6.93 and so cell 6.
    EXPECT_EQ(p.cell, int32_t(7.0f * r[6]));
    EXPECT_FLOAT_EQ(p.position.x, 10 * r[7]);
    EXPECT_FLOAT_EQ(p.position.y, 20 * r[8]);
    EXPECT_FLOAT_EQ(p.position.z, 30 * r[9]);
    EXPECT_FLOAT_EQ(p.velocity.x, r[10]);
    EXPECT_FLOAT_EQ(p.velocity.y, 2 * r[11]);
    EXPECT_FLOAT_EQ(p.velocity.z, 3 * r[12]);
    EXPECT_FLOAT_EQ(p.angle, 10 + 10 * r[13]);
    EXPECT_FLOAT_EQ(p.angularVelocity, 5 + r[14]);
    EXPECT_FLOAT_EQ(p.size, 1 + r[15]);
    EXPECT_FLOAT_EQ(p.sizeSpeed, 3 + r[16]);
    SRand(7);
    for (int i = 0; i < 17; ++i) Rand();
    EXPECT_EQ(next, Rand()) << "seventeen draws in all";

    // Equal ends still draw; a point emitter, no rotation and no random cells do not.
    SRand(7);
    KUnknownPtr<ParticleSystem> narrow = Make("EmitDelay = 0; MaxParticles = 1; CoordinateSystem = 1;");
    const int afterNarrow = Rand();
    SRand(7);
    // Eleven draws, against seventeen above: the cell, the three of the position, the angle and
    // the angular velocity fall away.
    for (int i = 0; i < 2 + 4 + 3 + 2; ++i) Rand();
    EXPECT_EQ(afterNarrow, Rand()) << "life, mass, four colours, three velocities, size, size speed";
    system->Destroy();
    narrow->Destroy();
}

// [SECTION] One particle's quad

TEST_F(ParticleSystemTest, FadesByBlendMode)
{
    // The particle's own colour is (1, 0.5, 0.25, 0.5); its life is 1 s, one frame takes it to `age`.
    struct Case {
        const char* what;
        std::string body;
        float age;
        float expected[4];
    };
    // Fade in at age 0.1 of 0.25 gives 0.4, which becomes the alpha or, by alpha, scales it to 0.4
    // x 0.5 = 0.2. Fade out at 0.75 from 0.5 gives (1 - 0.75) / (1 - 0.5) = 0.5. Mode 5 multiplies
    // the colour by that and sets alpha to 1; mode 2 takes the scaled colour from 1, so 0.25
    // becomes 1 - 0.125 = 0.875. By alpha alone in mode 5, the particle's own alpha of 0.5 is the
    // factor.
    const Case cases[] = {
        {"no fade", "", 0.1f, {1, 0.5f, 0.25f, 0.5f}},
        {"fade in, alpha replaced", "bFadeIn = true; FadeInEndTime = 0.25; BlendMode = 1;", 0.1f,
         {1, 0.5f, 0.25f, 0.4f}},
        {"fade in by alpha", "bFadeIn = true; FadeInEndTime = 0.25; bFadeByAlpha = true;", 0.1f,
         {1, 0.5f, 0.25f, 0.2f}},
        {"fade in done: the colour as it is", "bFadeIn = true; FadeInEndTime = 0.25; BlendMode = 5;", 0.5f,
         {1, 0.5f, 0.25f, 0.5f}},
        {"fade out, mode 5 scales", "bFadeOut = true; FadeOutStartTime = 0.5; BlendMode = 5;", 0.75f,
         {0.5f, 0.25f, 0.125f, 1}},
        {"fade out, mode 2 inverts", "bFadeOut = true; FadeOutStartTime = 0.5; BlendMode = 2;", 0.75f,
         {0.5f, 0.75f, 0.875f, 1}},
        {"fade out replaces fade in",
         "bFadeIn = true; FadeInEndTime = 0.9; bFadeOut = true; FadeOutStartTime = 0.5; BlendMode = 5;", 0.75f,
         {0.5f, 0.25f, 0.125f, 1}},
        {"by alpha alone", "bFadeByAlpha = true; BlendMode = 5;", 0.1f, {0.5f, 0.25f, 0.125f, 1}},
    };
    for (const Case& c : cases) {
        // Both ends of the colour range are equal, so the random numbers drawn for it do not
        // matter. Lifetime keeps its default of 1 s, which makes the age equal to the seconds
        // passed.
        KUnknownPtr<ParticleSystem> system =
            Make("EmitDelay = 0; MaxParticles = 1; ParticleColor[2] = { ( 1 ; 0.5 ; 0.25 ; 0.5 ), "
                 "( 1 ; 0.5 ; 0.25 ; 0.5 ) } " + c.body);
        Frame(c.age);
        const ParticleQuad* quad = OnlyQuad(*system.Get());
        ASSERT_NE(quad, nullptr) << c.what;
        // Compared after packing, so the expected floats go through the same rounding as the
        // particle's.
        EXPECT_EQ(quad->colour, PackColor(c.expected)) << c.what << std::hex << ": " << quad->colour;
        system->Destroy();
    }
}

TEST_F(ParticleSystemTest, MotionSizeAndCorners)
{
    struct Case {
        const char* what;
        std::string body;
        float dt;
        Vec3 centre;
        float corners[4][2];
    };
    // Corners lie half the size from the centre: (4 + 1) / 2.
    const float h = 2.5f;  // size 4 grown by 2 x 0.5
    const float c30 = std::cos(30 * 3.1415927f / 180), s30 = std::sin(30 * 3.1415927f / 180);
    // In the first case the velocity changes first, by (0, -10, 2) x 2 x 0.5, to (1, -10, 2), and
    // the position then moves by the new velocity x 0.5 to (0.5, -5, 1). Moving before the push
    // would leave y at 0. The turned corners are (x cos - y sin, x sin + y cos), so (-2.5, -2.5)
    // at 30 degrees lands near (-0.92, -3.42). Spinning at 60 degrees per second for half a second
    // must give the same corners.
    const Case cases[] = {
        {"pushed by acceleration times mass", "Acceleration = ( 0 ; -10 ; 2 ); Mass = ( 2 ; 2 ); "
         "Velocity[2] = { ( 1 ; 0 ; 0 ), ( 1 ; 0 ; 0 ) }", 0.5f, {0.5f, -5, 1}, {{-h, -h}, {h, -h}, {h, h}, {-h, h}}},
        {"only the minimums decide on turning", "Rotation = ( 0 ; 90 ); AngularVelocity = ( 0 ; 0 );", 0.5f, {},
         {{-h, -h}, {h, -h}, {h, h}, {-h, h}}},
        {"turned by 30 degrees", "Rotation = ( 30 ; 30 );", 0.5f, {},
         {{-h * c30 + h * s30, -h * s30 - h * c30}, {h * c30 + h * s30, h * s30 - h * c30},
          {h * c30 - h * s30, h * s30 + h * c30}, {-h * c30 - h * s30, -h * s30 + h * c30}}},
        {"spun to 30 degrees", "AngularVelocity = ( 60 ; 60 );", 0.5f, {},
         {{-h * c30 + h * s30, -h * s30 - h * c30}, {h * c30 + h * s30, h * s30 - h * c30},
          {h * c30 - h * s30, h * s30 + h * c30}, {-h * c30 - h * s30, -h * s30 + h * c30}}},
    };
    for (const Case& c : cases) {
        KUnknownPtr<ParticleSystem> system =
            Make("EmitDelay = 0; MaxParticles = 1; CoordinateSystem = 1; Lifetime = ( 10 ; 10 ); Size = ( 4 ; 4 ); "
                 "SizeSpeed = ( 2 ; 2 ); " + c.body);
        Frame(c.dt);
        const ParticleQuad* quad = OnlyQuad(*system.Get());
        ASSERT_NE(quad, nullptr) << c.what;
        EXPECT_FLOAT_EQ(quad->centre[0], c.centre.x) << c.what;
        EXPECT_FLOAT_EQ(quad->centre[1], c.centre.y) << c.what;
        EXPECT_FLOAT_EQ(quad->centre[2], c.centre.z) << c.what;
        for (int i = 0; i < 4; ++i) {
            EXPECT_NEAR(quad->corners[i].offsetX, c.corners[i][0], 1e-5) << c.what << " corner " << i;
            EXPECT_NEAR(quad->corners[i].offsetY, c.corners[i][1], 1e-5) << c.what << " corner " << i;
            EXPECT_EQ(quad->corners[i].offsetZ, 0.0f) << c.what;
        }
        // Corners run (-,-), (+,-), (+,+), (-,+), and v is 1 at the two with negative y: the
        // texture's v runs against the y offset.
        const float whole[4][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(quad->corners[i].u, whole[i][0]) << c.what;
            EXPECT_EQ(quad->corners[i].v, whole[i][1]) << c.what;
        }
        system->Destroy();
    }
}

TEST_F(ParticleSystemTest, AnimatedCellsStepThroughTheirRangeOverTheLife)
{
    // A 4 x 2 grid: cell i at column i mod 4, row i div 4, from the top left.
    struct Case {
        const char* what;
        std::string grid;
        std::vector<int32_t> cells;  // at ages 0.125, 0.375, 0.625, 0.875
        int32_t tableSize;
    };
    // The cell is the start plus age times span, cut to a whole number and then held to the table.
    // From 2 to 5 the span is 4: at age 0.375 that is 2 + 1.5, cell 3. From 7 to 4 it is -2: 7 -
    // 0.25 is 6.75, cell 6. The result is limited, not the end: 4 to 1000 is past cell 7 already
    // at age 0.125. The widest range has a span of 2^32, too large for 32 bits. Side lengths below
    // 1 count as 1, above 256 as 256.
    const Case cases[] = {
        {"cells 2 to 5 in quarters", "NumUSubdivs = 4; NumVSubdivs = 2; AnimStart = 2; AnimEnd = 5;", {2, 3, 4, 5}, 8},
        {"backwards, over a span of end - start + 1", "NumUSubdivs = 4; NumVSubdivs = 2; AnimStart = 7; AnimEnd = 4;",
         {6, 6, 5, 5}, 8},
        {"an end past the grid stops at its last cell",
         "NumUSubdivs = 4; NumVSubdivs = 2; AnimStart = 4; AnimEnd = 1000;", {7, 7, 7, 7}, 8},
        {"a start below the grid", "NumUSubdivs = 4; NumVSubdivs = 2; AnimStart = -2147483648; AnimEnd = 2147483647;",
         {0, 0, 7, 7}, 8},
        {"no columns", "NumUSubdivs = 0; NumVSubdivs = 2; AnimStart = 0; AnimEnd = 3;", {0, 1, 1, 1}, 2},
        {"negative rows", "NumUSubdivs = 4; NumVSubdivs = -3; AnimStart = 0; AnimEnd = 3;", {0, 1, 2, 3}, 4},
        {"a grid past 256 a side", "NumUSubdivs = 100000; NumVSubdivs = 1; AnimStart = 0; AnimEnd = 3;", {0, 1, 2, 3},
         256},
    };
    for (const Case& c : cases) {
        KUnknownPtr<ParticleSystem> system = Make("EmitDelay = 0; MaxParticles = 1; " + c.grid);
        EXPECT_EQ(system->Cells().Count(), c.tableSize) << c.what;
        for (size_t step = 0; step < c.cells.size(); ++step) {
            // Ages 0.125, 0.375, 0.625 and 0.875 fall in the middle of the quarters, away from the
            // edges where a rounding error could change the cell.
            Frame(step == 0 ? 0.125f : 0.25f);
            const Particle& particle = system->Pool()[0];
            ASSERT_FALSE(particle.dead) << c.what;
            EXPECT_EQ(particle.cell, c.cells[step]) << c.what << " step " << step;
            const ParticleCell& cell = system->Cells()[particle.cell];
            const ParticleCorner* corners = system->Batch().quads[0].corners;
            // Two opposite corners are enough to pin the cell's rectangle: corner 0 has its left
            // and vMax side, corner 2 its right and vMin side.
            EXPECT_EQ(corners[0].u, cell.uMin) << c.what;
            EXPECT_EQ(corners[0].v, cell.vMax) << c.what;
            EXPECT_EQ(corners[2].u, cell.uMax) << c.what;
            EXPECT_EQ(corners[2].v, cell.vMin) << c.what;
        }
        system->Destroy();
    }
    KUnknownPtr<ParticleSystem> grid = Make("EmitDelay = 0; MaxParticles = 1; NumUSubdivs = 4; NumVSubdivs = 2; "
                                            "AnimStart = 0; AnimEnd = 1;");
    // Cell 6 of a grid four wide is column 2, row 1: u from 2/4 to 3/4, v from 1/2 to 1.
    const ParticleCell six = grid->Cells()[6];
    EXPECT_EQ(six.uMin, 0.5f);
    EXPECT_EQ(six.vMin, 0.5f);
    EXPECT_EQ(six.uMax, 0.75f);
    EXPECT_EQ(six.vMax, 1.0f);
    grid->Destroy();
}

TEST_F(ParticleSystemTest, RandomCellsStayInTheirRange)
{
    struct Case {
        const char* what;
        std::string grid;
        int32_t low, high;
    };
    // With a range given, the end itself is not drawn: 2 to 5 yields 2, 3 or 4. An end past the
    // grid is held to the last cell, here 3 of a 2 x 2 grid.
    const Case cases[] = {
        {"anywhere in the grid", "NumUSubdivs = 4; NumVSubdivs = 2;", 0, 7},
        {"from the start below the end", "NumUSubdivs = 4; NumVSubdivs = 2; AnimStart = 2; AnimEnd = 5;", 2, 4},
        {"an end past the grid", "NumUSubdivs = 2; NumVSubdivs = 2; AnimStart = 1; AnimEnd = 2147483647;", 1, 3},
        {"no grid", "NumUSubdivs = -3; NumVSubdivs = 0;", 0, 0},
    };
    for (const Case& c : cases) {
        KUnknownPtr<ParticleSystem> system =
            Make("EmitDelay = 0; MaxParticles = 200; Lifetime = ( 10 ; 10 ); bRandomSubdiv = true; " + c.grid);
        // Start at the opposite extremes, so the first particle replaces both. The test bounds the
        // cells but does not ask that each one turns up.
        int32_t low = INT32_MAX, high = INT32_MIN;
        for (const Particle& particle : system->Pool()) {
            low = std::min(low, particle.cell);
            high = std::max(high, particle.cell);
        }
        EXPECT_GE(low, c.low) << c.what;
        EXPECT_LE(high, c.high) << c.what;
        // The cells were drawn at Init; the frame carries them into the quads, where quad i
        // belongs to pool entry i.
        Frame();
        for (int32_t i = 0; i < 200; ++i) {
            const ParticleCell& cell = system->Cells()[system->Pool()[i].cell];
            EXPECT_EQ(system->Batch().quads[i].corners[3].u, cell.uMin) << c.what;
        }
        system->Destroy();
    }
}

TEST_F(ParticleSystemTest, CentresAndTheBatchByCoordinateSystem)
{
    // The entity at (100, 50) on the neutral layer; one particle at EmitPosition, still.
    const float deg = 0.017453293f;
    struct Case {
        const char* what;
        int32_t system;
        Vec3 emit;
        Vec3 centre;
        Vec3 batch;
    };
    // In the world system the batch stays at the origin and the particle carries 100 + 10 and 50 +
    // 30 itself; in the others the centre is relative and the batch carries the entity's position.
    // Polar takes radius, degrees and z: (10, 30, 5) gives about (8.66, 5, 5). Spherical takes
    // radius, degrees around z and degrees of elevation: (10, 30, 60) gives about (4.33, 2.5,
    // 8.66).
    const Case cases[] = {
        {"world: the projected position added at emission", 0, {10, 30, 0}, {110, 80, 0}, {0, 0, 0}},
        {"local", 1, {10, 30, 0}, {10, 30, 0}, {100, 50, 0}},
        {"polar", 2, {10, 30, 5}, {10 * std::cos(30 * deg), 10 * std::sin(30 * deg), 5}, {100, 50, 0}},
        {"spherical", 3, {10, 30, 60},
         {10 * std::cos(60 * deg) * std::cos(30 * deg), 10 * std::cos(60 * deg) * std::sin(30 * deg),
          10 * std::sin(60 * deg)},
         {100, 50, 0}},
        {"any other acts as local", 4, {10, 30, 0}, {10, 30, 0}, {100, 50, 0}},
    };
    for (const Case& c : cases) {
        char body[256];
        // The emit position is written twice, as both ends of the range, which fixes the position
        // whatever is drawn.
        snprintf(body, sizeof body,
                 "Position = ( 100 ; 50 ; 1 ); EmitDelay = 0; MaxParticles = 1; CoordinateSystem = %d; "
                 "EmitPosition[2] = { ( %g ; %g ; %g ), ( %g ; %g ; %g ) }",
                 c.system, c.emit.x, c.emit.y, c.emit.z, c.emit.x, c.emit.y, c.emit.z);
        KUnknownPtr<ParticleSystem> system = Make(body);
        // A frame of no time fills in the quad and the bounds without moving or ageing the
        // particle.
        Frame(0.0f);
        const ParticleQuad* quad = OnlyQuad(*system.Get());
        ASSERT_NE(quad, nullptr) << c.what;
        EXPECT_NEAR(quad->centre[0], c.centre.x, 1e-4) << c.what;
        EXPECT_NEAR(quad->centre[1], c.centre.y, 1e-4) << c.what;
        EXPECT_NEAR(quad->centre[2], c.centre.z, 1e-4) << c.what;
        const Vec3 batch = system->Batch().position;
        EXPECT_EQ(batch.x, c.batch.x) << c.what;
        EXPECT_EQ(batch.y, c.batch.y) << c.what;
        EXPECT_EQ(batch.z, c.batch.z) << c.what;

        // The bounds start at 10 either side and take in the centre; the centre of the entity is
        // the bounds' middle placed by the batch, the bounds themselves stay relative to it.
        const Vec3 lo = system->BoundsMin(), hi = system->BoundsMax();
        // For the local case y runs from -10 to 30, so the entity's centre in y is 10 + 50 = 60.
        EXPECT_EQ(lo.x, std::min(-10.0f, quad->centre[0])) << c.what;
        EXPECT_EQ(hi.y, std::max(10.0f, quad->centre[1])) << c.what;
        const Vec3 centre = system->GetCenter();
        EXPECT_FLOAT_EQ(centre.x, (lo.x + hi.x) / 2 + batch.x) << c.what;
        EXPECT_FLOAT_EQ(centre.y, (lo.y + hi.y) / 2 + batch.y) << c.what;
        const Vec3 d{hi.x - lo.x, hi.y - lo.y, hi.z - lo.z};
        // Half the diagonal of the box: in the local case the sides are 20, 40 and 20, which makes
        // about 24.5.
        EXPECT_FLOAT_EQ(system->GetRadius(), std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) / 2) << c.what;
        Vec2 min, max;
        system->GetBounds(min, max);
        EXPECT_EQ(min.x, lo.x) << c.what;
        EXPECT_EQ(max.y, hi.y) << c.what;
        system->Destroy();
    }
}

TEST_F(ParticleSystemTest, SortingByZFlattensTheCentresAndClearsTheDeviceFlag)
{
    // Only the flag differs between the two runs. The particle is emitted at z = 3, so a centre of
    // 0 can come only from the sorting.
    for (bool sorting : {false, true}) {
        KUnknownPtr<ParticleSystem> system =
            Make(std::string("EmitDelay = 0; MaxParticles = 1; CoordinateSystem = 1; "
                             "EmitPosition[2] = { ( 1 ; 2 ; 3 ), ( 1 ; 2 ; 3 ) } bSortingByZ = ") +
                 (sorting ? "true;" : "false;"));
        Frame();
        EXPECT_EQ(system->Batch().deviceFlag2, sorting ? 0 : 1);
        EXPECT_EQ(system->Batch().quads[0].centre[2], sorting ? 0.0f : 3.0f);
        system->Destroy();
    }
}

// [SECTION] Stopping and ending

TEST_F(ParticleSystemTest, PauseStopsOnlyTheEmissionAndAParentsPauseReachesIt)
{
    std::vector<KUnknownPtr<KObject>> objects = ObjectText::ReadAll(
        "Holder \"parent\" { ClassParticleSystem \"fx\" { EmitDelay = 0.0625; MaxParticles = 20; "
        "Lifetime = ( 10 ; 10 ); CoordinateSystem = 1; Velocity[2] = { ( 64 ; 0 ; 0 ), ( 64 ; 0 ; 0 ) } } }\n");
    ASSERT_EQ(objects.size(), 1u);
    KUnknownPtr<Entity> parent(dynamic_cast<Entity*>(objects[0].Get()));
    parent->Init();
    auto* system = dynamic_cast<ParticleSystem*>(parent->FindChild(KString("fx")));
    ASSERT_NE(system, nullptr);
    // A delay is four frames, and a timer equal to it waits, so the first emission falls in the
    // fifth frame.
    for (int i = 0; i < 5; ++i) Frame();  // 5/64 s: one emission, 1/64 s left
    ASSERT_EQ(system->LiveCount(), 1);

    struct Step {
        const char* what;
        void (*act)(Entity& parent, ParticleSystem& system);
        int frames;
        int32_t live;
        bool stopped;
    };
    // The steps build on one another. A stopped stretch of 8 frames would hold two emissions; a
    // resumed one of 4 adds exactly one, since the timer goes on from the 1/64 s it had kept.
    const Step steps[] = {
        {"the parent paused", [](Entity& p, ParticleSystem&) { p.Pause(); }, 8, 1, true},
        {"the parent resumed", [](Entity& p, ParticleSystem&) { p.Resume(); }, 4, 2, false},
        {"the system paused", [](Entity&, ParticleSystem& s) { s.Pause(); }, 8, 2, true},
        {"the system resumed", [](Entity&, ParticleSystem& s) { s.Resume(); }, 4, 3, false},
    };
    for (const Step& step : steps) {
        const float before = system->GetEmitTimer();
        // Entry 19 is the last of the pool and so holds the first particle emitted. At 64 units
        // per second it moves one unit per frame, also while emission is stopped.
        const float x = system->Pool()[19].position.x;
        step.act(*parent.Get(), *system);
        EXPECT_EQ(system->IsStopped(), step.stopped) << step.what;
        // Pause on a particle system sets its stopped state and leaves the entity's paused state
        // alone; an entity paused as a whole would freeze the live particles too.
        EXPECT_FALSE(system->IsPaused()) << step.what << ": the entity's own pause stays";
        for (int i = 0; i < step.frames; ++i) Frame();
        EXPECT_EQ(system->LiveCount(), step.live) << step.what;
        EXPECT_FLOAT_EQ(system->Pool()[19].position.x, x + step.frames) << step.what << ": live particles move on";
        if (step.stopped) EXPECT_EQ(system->GetEmitTimer(), before) << step.what << ": the timer waits";
    }
}

TEST_F(ParticleSystemTest, DestroyLetsTheParticlesFinishThenTheEntityEndsOnce)
{
    KUnknownPtr<ParticleSystem> system = Make(
        "Code = 7; EmitDelay = 0.0625; MaxParticles = 20; Lifetime = ( 0.25 ; 0.25 );", "mortal", "MortalSystem");
    // Emissions fall in frames 5 and 9, which makes the two live particles.
    for (int i = 0; i < 10; ++i) Frame();
    ASSERT_EQ(system->LiveCount(), 2);
    // For a particle system this ends the emission only. The entity is killed, and OnDestroy run,
    // when the last particle has died.
    system->Destroy();
    EXPECT_TRUE(system->IsFinished());
    EXPECT_FALSE(system->IsKilled());
    int framesToEnd = 0;
    // The limit of 64 frames turns a system that never ends into a failed test, not an endless
    // loop.
    while (!system->IsKilled() && framesToEnd < 64) {
        Frame();
        ++framesToEnd;
        EXPECT_LE(system->LiveCount(), 2) << "no emission once finished";
    }
    EXPECT_TRUE(system->IsKilled());
    EXPECT_EQ(framesToEnd, 14) << "the younger particle's 16 frames, 2 of them lived before";
    // Further frames would show a second OnDestroy in the log.
    for (int i = 0; i < 4; ++i) Frame();
    EXPECT_EQ(LogCount("mortal: 7\n"), 1u) << LogText();
}

TEST_F(ParticleSystemTest, WhatEndsASystem)
{
    struct Case {
        const char* what;
        std::string body;
        int framesToEnd;  // -1: still going after 128 frames
    };
    // In the first case emissions fall in frames 5, 9 and 13; the next, in frame 17, comes after
    // the 16 frames of emitter lifetime. The last particle lives through frames 13 to 20. Auto
    // destroy asks only whether a particle is live after a frame: with a delay of 0.05 none is
    // after the first, so the system ends there, while a delay of 0.01 is shorter than a frame and
    // emits in time.
    const Case cases[] = {
        {"an emitter lifetime of 1/4 s: the last emission at frame 13 lives 8 frames",
         "EmitterLifetime = 0.25; EmitDelay = 0.0625; Lifetime = ( 0.125 ; 0.125 );", 20},
        {"an emitter lifetime of 0.001 is none", "EmitterLifetime = 0.001; EmitDelay = 0.05;", -1},
        {"auto destroy with a delay longer than the first frame", "bAutoDestroy = true; EmitDelay = 0.05;", 1},
        {"auto destroy once a burst is over", "bAutoDestroy = true; EmitDelay = 0; Lifetime = ( 0.125 ; 0.125 );", 8},
        {"auto destroy waits while particles live", "bAutoDestroy = true; EmitDelay = 0.01;", -1},
        {"without auto destroy an empty system stays", "EmitDelay = 0; MaxParticles = 0; Lifetime = ( -1 ; -1 );", -1},
    };
    for (const Case& c : cases) {
        ClearLog();
        // The body comes last, so a case can give its own MaxParticles. The class with the logging
        // OnDestroy lets the end be checked in the log too.
        KUnknownPtr<ParticleSystem> system = Make("Code = 3; MaxParticles = 64; " + c.body, "mortal", "MortalSystem");
        int frames = 0;
        while (!system->IsKilled() && frames < 128) {
            Frame();
            ++frames;
        }
        EXPECT_EQ(system->IsKilled() ? frames : -1, c.framesToEnd) << c.what;
        EXPECT_EQ(LogCount("mortal: 3\n"), system->IsKilled() ? 1u : 0u) << c.what;
        // Calls the entity's own version, not the one that waits for particles, so the systems
        // still going after 128 frames do not run on into the next case.
        system->Entity::Destroy();
        EntityList::PurgeDestroyedEntities();
    }
}

TEST_F(ParticleSystemTest, AParentsDestructionOnlyFinishesTheSystem)
{
    std::vector<KUnknownPtr<KObject>> objects = ObjectText::ReadAll(
        "Holder \"parent\" { MortalSystem \"fx\" { Code = 5; EmitDelay = 0.0625; Lifetime = ( 0.125 ; 0.125 ); } }\n");
    KUnknownPtr<Entity> parent(dynamic_cast<Entity*>(objects[0].Get()));
    parent->Init();
    // Held by a pointer of its own, as the test goes on using the system after its parent is
    // destroyed.
    KUnknownPtr<ParticleSystem> system(dynamic_cast<ParticleSystem*>(parent->FindChild(KString("fx"))));
    for (int i = 0; i < 5; ++i) Frame();
    parent->Destroy();
    EXPECT_TRUE(system->IsFinished());
    EXPECT_FALSE(system->IsKilled());
    EXPECT_EQ(ListedNames(), (std::vector<std::string>{"fx", "parent"})) << "listed on its own, and updated";
    // The particle was emitted in the fifth frame and has lived one of its 8 frames, so seven more
    // end it; the eighth would show a second OnDestroy.
    for (int i = 0; i < 8; ++i) Frame();
    EXPECT_TRUE(system->IsKilled());
    EXPECT_EQ(LogCount("fx: 5\n"), 1u) << LogText();
}

// [SECTION] Drawing

TEST_F(ParticleSystemTest, TheBatchGoesToTheParticleListUnlessHidden)
{
    KUnknownPtr<ParticleSystem> system = Make("Texture = \"fx.tga\"; EmitDelay = 0; MaxParticles = 2;");
    EXPECT_NE(system->Batch().material.Live(), nullptr);
    EXPECT_EQ(system->Batch().objectFlags, 0u);
    Vec3 hit;
    EXPECT_FALSE(system->IntersectRay({0, 0, -10}, {0, 0, 10}, hit));
    RenderQueue queue;
    system->AddToRenderList(queue);
    // Compares addresses: the list links the system's own batch, not a copy of it, so the batch
    // has to outlive the queue's use of it.
    EXPECT_EQ(queue.lists[kRenderListParticles].Head(), &system->Batch());
    system->Hide();
    EXPECT_EQ(system->Batch().hidden, 1);
    // Emptied first, so that a batch found in the list afterwards could only have been added while
    // hidden.
    queue.Clear();
    system->AddToRenderList(queue);
    EXPECT_TRUE(queue.lists[kRenderListParticles].IsEmpty());
    system->Show();
    EXPECT_EQ(system->Batch().hidden, 0);
    system->Destroy();

    ClearLog();
    KUnknownPtr<ParticleSystem> missing = Make("Texture = \"none.tga\"; EmitDelay = 0; MaxParticles = 2;");
    EXPECT_EQ(missing->Batch().material.Live(), nullptr);
    Frame();
    // Without its texture the system has no material, but its particles still live and their quads
    // are filled as usual.
    EXPECT_EQ(ShownQuads(*missing.Get()), 2) << "simulated without a material";
    missing->Destroy();
}

// [SECTION] Determinism

TEST_F(ParticleSystemTest, ASeededRunRepeats)
{
    // A fountain in the world turning and fading, an animated local ring in polar coordinates, and
    // a random-cell burst on a sphere; their quads hashed every frame.
    const char* bodies[] = {
        "Position = ( -50 ; 0 ; 1 ); EmitDelay = 0.02; Lifetime = ( 0.5 ; 1.5 ); Mass = ( 0.5 ; 2 ); "
        "Size = ( 2 ; 6 ); SizeSpeed = ( -1 ; 3 ); Rotation = ( 5 ; 90 ); AngularVelocity = ( -45 ; 45 ); "
        "EmitPosition[2] = { ( -5 ; 0 ; 0 ), ( 5 ; 2 ; 0 ) } Velocity[2] = { ( -20 ; 60 ; 0 ), ( 20 ; 90 ; 0 ) } "
        "Acceleration = ( 0 ; -98 ; 0 ); bFadeOut = true; FadeOutStartTime = 0.6; BlendMode = 5; "
        "ParticleColor[2] = { ( 1 ; 0.4 ; 0 ; 1 ), ( 1 ; 1 ; 0.5 ; 0.5 ) }",
        "CoordinateSystem = 2; EmitDelay = 0.03; Lifetime = ( 1 ; 1 ); NumUSubdivs = 4; NumVSubdivs = 2; "
        "AnimStart = 0; AnimEnd = 7; EmitPosition[2] = { ( 20 ; 0 ; 0 ), ( 20 ; 360 ; 0 ) } "
        "Velocity[2] = { ( 10 ; 30 ; 0 ), ( 30 ; 90 ; 0 ) } bFadeIn = true; FadeInEndTime = 0.3; bFadeByAlpha = true;",
        "CoordinateSystem = 3; EmitDelay = 0; MaxParticles = 64; Lifetime = ( 2 ; 4 ); bRandomSubdiv = true; "
        "NumUSubdivs = 3; NumVSubdivs = 3; EmitPosition[2] = { ( 5 ; 0 ; -90 ), ( 40 ; 360 ; 90 ) } "
        "Velocity[2] = { ( 1 ; -20 ; -5 ), ( 8 ; 20 ; 5 ) } bSortingByZ = true;",
    };
    // Seeded before the systems are made, as the burst draws its particles at Init. The three
    // share one random sequence, so the order in which they are made and updated is part of the
    // result.
    SRand(1234);
    std::vector<KUnknownPtr<ParticleSystem>> systems;
    for (const char* body : bodies) systems.push_back(Make(body));
    // Start value of a 64-bit FNV-1a hash; the loop below xors in a byte and then multiplies by
    // the hash's prime.
    uint64_t hash = 14695981039346656037ull;
    for (int frame = 0; frame < 600; ++frame) {
        Frame();
        for (KUnknownPtr<ParticleSystem>& system : systems) {
            // Takes the quads as raw bytes, hidden ones included. A changed field order or size in
            // ParticleQuad therefore changes the hash even if the picture stays the same.
            const auto* bytes = reinterpret_cast<const uint8_t*>(system->Batch().quads.Data());
            const size_t size = size_t(system->Batch().quads.Count()) * sizeof(ParticleQuad);
            for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 1099511628211ull;
        }
    }
    // With the float delay 1.5 / 0.02 comes out just above 75, is rounded up to 76 and gets one
    // more. An exact 75 would have given 76.
    EXPECT_EQ(systems[0]->Pool().Count(), 77) << "0.02 as a float is a little under 0.02";
    // Stands for 600 frames, more than 9 s, down to the last bit. A change in the order of draws,
    // in a formula or in how floats are rounded alters it, so a new value belongs here only when
    // the change in behaviour is intended.
    EXPECT_EQ(hash, 0xffc301295d3c5679ull) << std::hex << hash;
    for (KUnknownPtr<ParticleSystem>& system : systems) system->Destroy();
}

}  // namespace
