// The three game kinds drawn by the software device at 0.25, 0.5 and 1 s of a seeded run: a soft
// disc through an additive material, a 4 x 2 grid of numbered cells through an alpha material.
#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/Random.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMaterial.h"
#include "render/SoftwareDevice.h"
#include "tests/support/RenderFixture.h"
#include "tests/scene/ParticleFixture.h"
#include "tools/spritegen/SpriteWriters.h"

namespace {

using namespace KEngine;

// Lets the device draw the particles inside its own frame. The argument is cast unchecked, so the
// pass fits only a caller that hands over a KRenderer2D.
class GlobalPass : public KCallback {
public:
    void Invoke(void* argument) override { GuiParticleSystem::RenderAll(*static_cast<KRenderer2D*>(argument)); }
};

// The Texture names are those of the two materials the test writes. "numbers" is a child of
// fxRocket, so both are drawn in the same images. Its AnimEnd of 8 matches the 4 * 2 cells of the
// texture. EmitterLifetime is 1 throughout, so the last image falls at the end of emission.
const char* const kGamePrefabs = R"(ClassHomingEmitter "fxComet" {
  Texture = "mtlDiscAdd"; EmitDelay = 0.01; EmitterLifetime = 1; Lifetime = ( 0.3 ; 0.6 ); Size = ( 14 ; 22 );
  SizeSpeed = ( -12 ; -12 ); EmitPosition = ( -4 ; -4 ; 4 ; 4 ); Velocity = ( -20 ; -20 ; 20 ; 20 );
  Color[2] = { ( 1 ; 0.5 ; 0.1 ; 1 ), ( 1 ; 0.9 ; 0.4 ; 1 ) } bFadeOut = true; FadeOutStartTime = 0.4; BlendMode = 5;
  InitialAngle = ( -100 ; -80 ); TargetPosition = ( 700 ; 120 ); DistortionAmplitude = ( 30 ; 30 );
  DistortionDepth[2] = { 2, 2 }
}
ClassHomingParticles "fxToCounter" {
  Texture = "mtlCells"; EmitDelay = 0.05; EmitterLifetime = 1; Lifetime = ( 0.8 ; 1 ); Size = ( 32 ; 32 );
  NumUSubdivs = 4; NumVSubdivs = 2; bRandomSubdiv = true; EmitPosition = ( -60 ; -30 ; 60 ; 30 );
  Velocity = ( 1 ; 0 ; 1 ; 1 ); TargetPosition = ( 650 ; 80 ); DistortionAmplitude = ( -40 ; 40 );
  DistortionDepth[2] = { 1, 2 } Rotation = ( -20 ; 20 ); Color[2] = { ( 1 ; 1 ; 1 ; 1 ), ( 1 ; 1 ; 1 ; 1 ) }
  bFadeIn = true; FadeInEndTime = 0.1;
}
ClassMovingParticleSystem "fxRocket" {
  Texture = "mtlDiscAdd"; EmitDelay = 0.01; EmitterLifetime = 1; Lifetime = ( 0.4 ; 0.7 ); Size = ( 10 ; 16 );
  SizeSpeed = ( 8 ; 16 ); Velocity = ( -30 ; -10 ; 30 ; 40 ); Acceleration = ( 0 ; 60 ); Mass = ( 0.5 ; 1.5 );
  Color[2] = { ( 0.2 ; 0.6 ; 1 ; 1 ), ( 0.8 ; 0.9 ; 1 ; 1 ) } bFadeOut = true; FadeOutStartTime = 0.3; BlendMode = 5;
  EmitterVelocity = ( 300 ; -420 ); EmitterAcceleration = ( 0 ; 360 );
  ClassGuiParticleSystem "numbers" {
    Texture = "mtlCells"; EmitDelay = 0.125; EmitterLifetime = 1; Lifetime = ( 0.5 ; 0.5 ); Size = ( 24 ; 24 );
    NumUSubdivs = 4; NumVSubdivs = 2; AnimStart = 0; AnimEnd = 8; AngularVelocity = ( -90 ; 90 ); CoordsType = 1;
    Velocity = ( -80 ; -80 ; 80 ; 80 );
    Color[2] = { ( 1 ; 1 ; 1 ; 1 ), ( 1 ; 1 ; 1 ; 1 ) }
  }
}
)";

// Swaps the recording device of the base for one that produces pixels, and makes the textures in
// code.
class ParticleGoldenTest : public KTest::ParticleFixture {
protected:
    void SetUp() override
    {
        ParticleFixture::SetUp();
        // The pool has to be in the startup data before Init receives it.
        startup.objectPool = GetObjectPool();
        ASSERT_TRUE(software.Init(&startup, temp.File("Render.log").c_str()));
        SetRenderDevice(&software);
        SpriteGen::PatternSpec disc;
        disc.pattern = SpriteGen::Pattern::Disc;
        temp.Write("disc.tga", SpriteGen::WriteTga(SpriteGen::MakeImage(32, 32, disc), 32, true));
        // 32-pixel cells in a 128 x 64 image give 4 columns and 2 rows, the NumUSubdivs and
        // NumVSubdivs of the prefabs.
        SpriteGen::PatternSpec cells;
        cells.pattern = SpriteGen::Pattern::Cells;
        cells.cell = 32;
        cells.colours[0] = 0xFFFFFFFF;
        cells.colours[1] = 0xC0306090;
        temp.Write("cells.tga", SpriteGen::WriteTga(SpriteGen::MakeImage(128, 64, cells), 32, true));
    }
    // Systems and materials are released while the software device still runs, as they may hold
    // things it made; only then is it unset and shut down. The base then repeats the clearing on
    // empty lists.
    void TearDown() override
    {
        GuiParticleSystem::ClearAll();
        ReleaseAllMaterials();
        SetRenderDevice(nullptr);
        software.Shutdown();
        ParticleFixture::TearDown();
    }

    KStartupInfo startup;
    Render::SoftwareDevice software;
};

TEST_F(ParticleGoldenTest, EachGameKindAtAQuarterHalfAndOneSecond)
{
    StartWith(kGamePrefabs);
    // Written and loaded after StartWith, because the ClassTexture objects need the running
    // program, and before the first spawn, which needs the materials.
    temp.Write("Data/Materials/fx.mtl", "ClassTexture \"mtlDiscAdd\" { Texture = \"disc.tga\"; BlendMode = 5; }\n"
                                        "ClassTexture \"mtlCells\" { Texture = \"cells.tga\"; BlendMode = 1; }\n");
    ASSERT_TRUE(MaterialList::LoadFolder("Data\\Materials")) << LogText();
    struct Kind { const char* prefab; const char* golden; float x, y; };
    const Kind kinds[] = {
        {"fxComet", "particles_homing_emitter", 100, 520},
        {"fxToCounter", "particles_homing_particles", 220, 460},
        {"fxRocket", "particles_moving", 120, 560},
    };
    GlobalPass pass;
    for (const Kind& kind : kinds) {
        // Seeded anew for each kind, so that its images do not depend on how many random numbers
        // the kinds before it used.
        SRand(77);
        KUnknownPtr<GuiParticleSystem> system = SpawnAt(kind.prefab, kind.x, kind.y);
        ASSERT_TRUE(system);
        int frame = 0;
        for (int until : {16, 32, 64}) {
            // frame carries on from one image to the next, so a single run supplies all three: 16,
            // 32 and 64 steps of 1/64 s.
            for (; frame < until; ++frame) GuiParticleSystem::UpdateAll(kDt);
            ASSERT_TRUE(system) << kind.prefab << " " << until;
            software.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &pass);
            // The step count becomes milliseconds in the name: 16 * 1000 / 64 = 250, as in
            // "particles_moving_250".
            KTest::ExpectGolden(std::string(kind.golden) + "_" + std::to_string(until * 1000 / 64), software.PresentedFrame(),
                                Render::kFrameWidth, Render::kFrameHeight);
        }
        // The pass draws every live system, so this one must go before the next kind starts.
        GuiParticleSystem::ClearAll();
    }
    // Catches a file that was reported missing while the images were still compared.
    EXPECT_EQ(LogText().find("not found"), std::string::npos) << LogText();
}

}  // namespace
