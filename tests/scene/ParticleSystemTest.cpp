#include "engine/scene/ParticleSystem.h"

#include <gtest/gtest.h>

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

// The object-text helpers of the object tests.
struct ObjectText : KTest::ObjectFixture {
    using ObjectFixture::ReadAll;
};

class ParticleSystemTest : public KTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        device.AddTextureFile("fx.tga", 64, 32);
        ASSERT_TRUE(Start(KTest::SceneProgram(std::string(KTest::kSpriteClasses) + KTest::kDrawingClasses)))
            << LogText();
        SRand(1);
    }

    // A system read from object text, not initialised.
    static KUnknownPtr<ParticleSystem> Read(const std::string& body, const char* name = "fx")
    {
        const std::string text = std::string("ClassParticleSystem \"") + name + "\" { " + body + " }\n";
        std::vector<KUnknownPtr<KObject>> objects = ObjectText::ReadAll(text);
        EXPECT_EQ(objects.size(), 1u) << text;
        return KUnknownPtr<ParticleSystem>(objects.empty() ? nullptr : dynamic_cast<ParticleSystem*>(objects[0].Get()));
    }
    // The same, initialised.
    static KUnknownPtr<ParticleSystem> Make(const std::string& body, const char* name = "fx")
    {
        KUnknownPtr<ParticleSystem> system = Read(body, name);
        if (system) system->Init();
        return system;
    }
    static int32_t GetInt(KObject* object, const char* variable)
    {
        return Script::ScriptArena::ReadInt(VariableAt(object, variable));
    }
    static int32_t ShownQuads(ParticleSystem& system)
    {
        int32_t shown = 0;
        for (const ParticleQuad& quad : system.Batch().quads) shown += quad.hidden ? 0 : 1;
        return shown;
    }
};

// [SECTION] Pool and burst

TEST_F(ParticleSystemTest, ThePoolIsGivenOrComputedAndCapped)
{
    struct Case {
        const char* what;
        std::string body;
        int32_t pool;
        bool logged;
        float emitDelay = 0.05f;  // set before Init when NaN, which object text cannot write
    };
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
        ClearLog();
        KUnknownPtr<ParticleSystem> system = Read(c.body);
        ASSERT_TRUE(system) << c.what;
        if (std::isnan(c.emitDelay)) SetFloat(system.Get(), "EmitDelay", c.emitDelay);
        system->Init();
        EXPECT_EQ(system->Pool().Count(), c.pool) << c.what;
        EXPECT_EQ(system->Batch().quads.Count(), c.pool) << c.what;
        EXPECT_EQ(GetInt(system.Get(), "MaxParticles"), c.pool) << c.what << ": written back";
        EXPECT_EQ(LogText().find("particles, cut to 65536") != std::string::npos, c.logged) << c.what << LogText();
        system->Destroy();
        Frame();
        EntityList::PurgeDestroyedEntities();
    }
}

TEST_F(ParticleSystemTest, ABurstEmitsThePoolAtInitAndNothingLater)
{
    KUnknownPtr<ParticleSystem> system = Make("EmitDelay = 0; MaxParticles = 0; Lifetime = ( 10 ; 10 );");
    EXPECT_TRUE(system->IsBurst());
    EXPECT_EQ(GetFloat(system.Get(), "EmitDelay"), 0.0f);
    EXPECT_EQ(system->LiveCount(), 100);
    for (int i = 0; i < 64; ++i) Frame();
    EXPECT_EQ(system->LiveCount(), 100);
    EXPECT_EQ(ShownQuads(*system.Get()), 100);
}

}  // namespace
