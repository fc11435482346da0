// kscene run as a level author runs it, in a working folder with a program, data and a level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "render/SoftwareDevice.h"
#include "render/TextureLoader.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/RenderFixture.h"
#include "tests/support/SceneProgram.h"
#include "tests/support/ToolRun.h"
#include "tools/meshgen/MeshWriter.h"
#include "tools/spritegen/SpriteWriters.h"

namespace {

using KTest::ToolRun;

// A walker with a child, a sprite whose name holds quotes, an edging, a model and the level
// information, which never stays.
constexpr const char* kLevel = R"(ClassLevelInfo "info" { ScaleZ = 2; }
Walker "walker" { Position = ( 10 ; 20 ; 0 ); Holder "kid" { Position = ( 1 ; 2 ; 3 ); Holder "grandkid" { } } }
ClassSprite "say ""hi""" { Material = "one.sa"; Position = ( -5 ; 0.5 ; 0 ); }
ClassEdging "edge" { Material = "trim"; contour { Points[2] = { ( 0 ; 0 ; 0 ), ( 100 ; 0 ; 0 ) } } }
ClassModel "model" { Mesh = "morph.msh"; Position = ( 0 ; -100 ; 0 ); }
)";

// Sprites animated, plain, flipped, turned and on layer 0.5, an edging along a curve with a sharp
// corner, and a model blending its two frames.
constexpr const char* kPictureLevel = R"(ClassSprite "count" { Material = "count.sa"; Position = ( -250 ; 150 ; 0 ); Scale = 2; }
ClassSprite "plain" { Material = "checker"; Position = ( -80 ; 150 ; 0 ); }
ClassSprite "flipped" { Material = "checker"; Position = ( 80 ; 150 ; 0 ); bFlipHorizontal = true; }
ClassSprite "turned" { Material = "checker"; Position = ( 250 ; 150 ; 0 ); Angle = 30; }
ClassSprite "far" { Material = "checker"; Position = ( 0 ; 0 ; 0.5 ); }
ClassEdging "edge" { Material = "trim"; Position = ( -300 ; -150 ; 0 ); contour { Points[6] = { ( 0 ; 0 ; 0 ), ( 60 ; 40 ; 0 ), ( 140 ; 50 ; 0 ), ( 220 ; 20 ; 0 ), ( 150 ; -60 ; 0 ), ( 260 ; -80 ; 0 ) } } }
ClassModel "model" { Mesh = "box.msh"; Material = "checker"; Position = ( 220 ; -150 ; 0 ); Scale = 3; AnimationLerp = true; AnimationSpeed = 0.25; Angles = ( 30 ; 40 ; 0 ); }
)";

// A local system of a 4 x 2 sheet, animated, additive, turning and fading; a polar spiral (radius
// and angle both growing with age); a drifting emitter leaving its particles behind in the world;
// and under them a concave land with a square and a triangular hole, its checkerboard offset.
constexpr const char* kParticleLevel = R"(ClassLand "ground" { Material = "ground"; TextureOffset = ( 6 ; -4 ); contour { Points[8] = { ( -20 ; -290 ; 0 ), ( 380 ; -290 ; 0 ), ( 380 ; -110 ; 0 ), ( 230 ; -110 ; 0 ), ( 230 ; -180 ; 0 ), ( 130 ; -180 ; 0 ), ( 130 ; -110 ; 0 ), ( -20 ; -110 ; 0 ) } contour { Points[4] = { ( 20 ; -260 ; 0 ), ( 90 ; -260 ; 0 ), ( 90 ; -190 ; 0 ), ( 20 ; -190 ; 0 ) } } contour { Points[3] = { ( 260 ; -260 ; 0 ), ( 340 ; -260 ; 0 ), ( 300 ; -180 ; 0 ) } } } }
ClassParticleSystem "sheet" { Position = ( -220 ; 110 ; 0 ); CoordinateSystem = 1; Texture = "cellsAdd"; EmitDelay = 0.08; Lifetime = ( 0.8 ; 1 ); Size = ( 40 ; 56 ); SizeSpeed = ( 10 ; 20 ); NumUSubdivs = 4; NumVSubdivs = 2; AnimStart = 0; AnimEnd = 7; Rotation = ( 10 ; 80 ); AngularVelocity = ( -120 ; 120 ); EmitPosition[2] = { ( -20 ; -20 ; 0 ), ( 20 ; 20 ; 0 ) } Velocity[2] = { ( -90 ; -30 ; 0 ), ( 90 ; 110 ; 0 ) } bFadeOut = true; FadeOutStartTime = 0.5; BlendMode = 5; }
ClassParticleSystem "spiral" { Position = ( 200 ; 110 ; 0 ); CoordinateSystem = 2; Texture = "disc"; EmitDelay = 0.01; Lifetime = ( 1 ; 1.5 ); Size = ( 12 ; 18 ); EmitPosition[2] = { ( 20 ; 0 ; 0 ), ( 20 ; 0 ; 0 ) } Velocity[2] = { ( 50 ; 150 ; 0 ), ( 60 ; 160 ; 0 ) } ParticleColor[2] = { ( 0.3 ; 0.8 ; 1 ; 1 ), ( 1 ; 1 ; 1 ; 1 ) } bFadeIn = true; FadeInEndTime = 0.2; bFadeOut = true; FadeOutStartTime = 0.7; }
Drifter "comet" { Position = ( -300 ; -200 ; 0 ); Texture = "discAdd"; EmitDelay = 0.005; Lifetime = ( 0.4 ; 0.8 ); Size = ( 10 ; 16 ); SizeSpeed = ( -10 ; -5 ); Velocity[2] = { ( -30 ; -10 ; 0 ), ( -10 ; 30 ; 0 ) } Acceleration = ( 0 ; -60 ; 0 ); ParticleColor[2] = { ( 1 ; 0.5 ; 0.1 ; 1 ), ( 1 ; 0.9 ; 0.4 ; 1 ) } bFadeOut = true; FadeOutStartTime = 0.3; BlendMode = 5; }
)";

// A particle system that moves 8 units right and 3 up each tick.
constexpr const char* kDrifterClass = R"(
class Drifter
  base ClassParticleSystem
  initial Drift
  state Drift
  .loop:
    fadd s.Position.x, s.Position.x, 8.0
    fadd s.Position.y, s.Position.y, 3.0
    sleep 0.001
    yield
    popwait
    jmp @.loop
  end
end
)";

// Fills a working folder with levels, meshes, sprites, textures and materials, then runs kscene
// there. The script program is not among them: each test writes the one it needs, or leaves it out
// or corrupt to see the tool fail. The levels find their data by name, so a renamed file or
// material here must be renamed in the level text too.
class KsceneTool : public KTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        SpriteGen::SaFile one;
        // One 4 x 4 frame: 16 pixels of 4 bytes make the 64 bytes of data, and the corners -2 and
        // 2 centre it on the sprite's position.
        one.textures = {{4, 4}};
        one.animations = {{"still", 10, -1, {{0, 0, 0, 4, 4, -2, -2, 2, 2, std::vector<uint8_t>(64, 0xFF), {}}}}};
        temp.Write("one.sa", SpriteGen::WriteSa(one));
        temp.Write("trim.tga", SpriteGen::WriteTga(SpriteGen::MakeImage(16, 8, {}), 32, true));
        // The edgings ask for the material "trim", not for the image, so the texture and this
        // definition are both needed.
        temp.Write("Data/Materials/trim.mtl", "ClassTexture \"trim\" { Texture = \"trim.tga\"; }\n");
        temp.Write("morph.msh", KTools::WriteMeshFile(KTools::MakeMorph(KTools::MakeCube(10.0f, 1, false), 2.0f)));
        temp.Write("level.lvl", kLevel);
        temp.Write("picture.lvl", kPictureLevel);
        temp.Write("box.msh", KTools::WriteMeshFile(KTools::MakeMorph(KTools::MakeCube(10.0f, 0, true), 1.5f)));
        temp.Write("count.sa", SpriteGen::WriteSa(SpriteGen::MakeNumberedAnimation("count", 10, 32, 0, 0xFF3050A0, false)));
        SpriteGen::PatternSpec checker{SpriteGen::Pattern::Checkerboard, {0xFFE0C040, 0xFF204080}, 8, 0};
        // The board is 32 pixels wide, so a pixel's index is y * 32 + x; the last one painted
        // below, at (5, 5), is number 165. Plain squares look the same after a half turn, hence
        // the marked corner.
        SpriteGen::Image board = SpriteGen::MakeImage(32, 32, checker);
        // A red top-left corner shows how it is turned and flipped.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x) board.pixels[size_t(y * 32 + x)] = 0xFFFF0000;
        temp.Write("checker.tga", SpriteGen::WriteTga(board, 32, true));
        temp.Write("Data/Materials/checker.mtl", "ClassTexture \"checker\" { Texture = \"checker.tga\"; }\n");

        SpriteGen::PatternSpec cells{SpriteGen::Pattern::Cells, {0xFFFFFFFF, 0xC0306090}, 32, 0};
        // 128 x 64 in cells of 32 gives 4 columns and 2 rows. That has to agree with NumUSubdivs =
        // 4, NumVSubdivs = 2 and the frames 0 to 7 of the "sheet" system in the particle level.
        temp.Write("cells.tga", SpriteGen::WriteTga(SpriteGen::MakeImage(128, 64, cells), 32, true));
        SpriteGen::PatternSpec disc{SpriteGen::Pattern::Disc, {0xFFFFFFFF, 0}, 8, 0};
        // One image serves two materials, "disc" and "discAdd", which differ only in their blend
        // mode.
        temp.Write("disc.tga", SpriteGen::WriteTga(SpriteGen::MakeImage(32, 32, disc), 32, true));
        SpriteGen::PatternSpec ground{SpriteGen::Pattern::Checkerboard, {0xFF3A7A3A, 0xFF6A4A2A}, 8, 0};
        temp.Write("ground.tga", SpriteGen::WriteTga(SpriteGen::MakeImage(64, 32, ground), 32, true));
        temp.Write("particles.lvl", kParticleLevel);
        // One file may define several materials; the levels name the texture inside it, so "fx"
        // appears in none of them.
        temp.Write("Data/Materials/fx.mtl", "ClassTexture \"cellsAdd\" { Texture = \"cells.tga\"; BlendMode = 5; }\n"
                                            "ClassTexture \"disc\" { Texture = \"disc.tga\"; BlendMode = 1; }\n"
                                            "ClassTexture \"discAdd\" { Texture = \"disc.tga\"; BlendMode = 5; }\n"
                                            "ClassTexture \"ground\" { Texture = \"ground.tga\"; }\n");
    }
    // Assembles the sprite and drawing classes together with Drifter, which only the particle
    // level uses, so one program serves the levels written by SetUp.
    void WriteProgram()
    {
        std::vector<uint8_t> bytes =
            Assembled(KTest::SceneProgram(std::string(KTest::kSpriteClasses) + KTest::kDrawingClasses + kDrifterClass));
        temp.Write("Scripts.prg", std::string(bytes.begin(), bytes.end()));
    }
    ToolRun Kscene(const std::string& arguments) { return KTest::RunToolIn(temp.Path(), "kscene " + arguments, errors); }
    // The tool's own line comes first; the engine's log follows it.
    std::string FirstErrorLine() const { return errors.substr(0, errors.find('\n')); }

    // Standard error of the latest run. Each call of Kscene replaces it, so it must be examined
    // before the next run.
    std::string errors;
};

TEST_F(KsceneTool, PrintsTheEntityTreeAfterItsFrames)
{
    WriteProgram();
    const ToolRun run = Kscene("level.lvl --frames 3 --png frame.png");
    EXPECT_EQ(run.exitCode, 0) << errors;
    // Top-level objects come out in the reverse of their order in the level, children indented by
    // two spaces per level and quotes doubled as in the input. The walker goes one unit right per
    // frame, 10 + 3 = 13, while its child still prints 1 2 3: positions are relative to the
    // parent. The level information is absent.
    EXPECT_EQ(run.out, "ClassModel \"model\" 0 -100 0\n"
                       "ClassEdging \"edge\" 0 0 0\n"
                       "ClassSprite \"say \"\"hi\"\"\" -5 0.5 0\n"
                       "Walker \"walker\" 13 20 0\n"
                       "  Holder \"kid\" 1 2 3\n"
                       "    Holder \"grandkid\" 0 0 0\n")
        << errors;
    // Searches the whole of standard error, not only its first line, so an error in the middle of
    // the engine's log counts as well.
    EXPECT_EQ(errors.find("Error: "), std::string::npos) << errors;
    EXPECT_FALSE(KTest::TempDir::Read(temp.File("frame.png")).empty());
}

TEST_F(KsceneTool, DrawsTheLevelAtItsFrames)
{
    WriteProgram();
    // Two moments of the same level, so that the numbered sprite animation and the blending model
    // are compared at more than their first frame.
    for (int frames : {1, 40}) {
        const ToolRun run = Kscene("picture.lvl --frames " + std::to_string(frames) + " --png frame.png");
        // Both passes write the same file name. Going on after a failed run could compare the
        // picture left by the pass before.
        ASSERT_EQ(run.exitCode, 0) << errors;
        const std::string png = KTest::TempDir::Read(temp.File("frame.png"));
        KEngine::Render::DecodedImage image;
        // The golden picture is compared by decoded pixels, so the way the PNG is compressed does
        // not matter here.
        ASSERT_TRUE(KEngine::Render::DecodeImage(reinterpret_cast<const uint8_t*>(png.data()), png.size(), 4096, image));
        KTest::ExpectGolden("kscene_level_frame" + std::to_string(frames), image.pixels, image.width, image.height);
    }
}

TEST_F(KsceneTool, DrawsParticleSystemsFromTheSeed)
{
    WriteProgram();
    std::string first;
    // The same run is repeated from the start for each length; nothing carries over from one pass
    // to the next except the kept picture.
    for (int frames : {16, 32, 64}) {
        const ToolRun run = Kscene("particles.lvl --seed 1 --frames " + std::to_string(frames) + " --png frame.png");
        ASSERT_EQ(run.exitCode, 0) << errors;
        EXPECT_EQ(errors.find("not found"), std::string::npos) << errors;
        const std::string png = KTest::TempDir::Read(temp.File("frame.png"));
        // Kept for the seed checks after the loop, which need the same number of frames to be
        // comparable.
        if (frames == 16) first = png;
        KEngine::Render::DecodedImage image;
        ASSERT_TRUE(KEngine::Render::DecodeImage(reinterpret_cast<const uint8_t*>(png.data()), png.size(), 4096, image));
        // The name carries frames * 1000 / 64, so 16, 32 and 64 frames look for the pictures
        // ending in 250, 500 and 1000. Changing the frame counts means new golden files.
        KTest::ExpectGolden("kscene_particles_" + std::to_string(frames * 1000 / 64), image.pixels, image.width,
                            image.height);
    }
    // The seed is the default, and another gives other frames.
    ASSERT_EQ(Kscene("particles.lvl --frames 16 --png frame.png").exitCode, 0) << errors;
    // Leaving the seed out must give the same file byte for byte as --seed 1, so both the
    // simulation and the PNG writer have to be repeatable.
    EXPECT_EQ(KTest::TempDir::Read(temp.File("frame.png")), first);
    ASSERT_EQ(Kscene("particles.lvl --seed 2 --frames 16 --png frame.png").exitCode, 0) << errors;
    // Guards against a seed that is read but has no effect: the equality above would hold then
    // too.
    EXPECT_NE(KTest::TempDir::Read(temp.File("frame.png")), first);
}

TEST_F(KsceneTool, FailsWithOneLine)
{
    // The program field asks for a good program; a non-empty corruptProgram is written in its
    // place. With neither, the folder has none.
    struct Case {
        const char* what;
        bool program;
        std::string corruptProgram;
        const char* arguments;
        const char* error;
    };
    // Each case has one fault and everything else in order, so the first error line can come only
    // from that fault. A missing and a corrupt program must give the same message. These are all
    // failures with exit code 1; a wrong command line is tested separately below.
    const Case cases[] = {
        {"a missing level", true, "", "missing.lvl", "Error: cannot open 'missing.lvl'"},
        {"a corrupt program", false, "KSPRG\x01 not a program", "level.lvl", "Error: \"Scripts.prg\" does not load"},
        {"no program", false, "", "level.lvl", "Error: \"Scripts.prg\" does not load"},
        {"a PNG that cannot be written", true, "", "level.lvl --png no/such/folder/f.png",
         "Error: cannot write 'no/such/folder/f.png'"},
        {"a negative step", true, "", "level.lvl --dt -1", "Error: the step must be 0 or more"},
        {"frames that are no number", true, "", "level.lvl --frames x",
         "Error: 'x' is not a whole number from 0 to 1000000"},
        {"a seed out of range", true, "", "level.lvl --seed -1", "Error: '-1' is not a whole number from 0 to 4294967295"},
    };
    for (const Case& c : cases) {
        // Every case starts without a program, whatever the one before left behind. The removal
        // has to come before the two writes, and its result is ignored because there may be
        // nothing to remove.
        std::remove(temp.File("Scripts.prg").c_str());
        if (c.program) WriteProgram();
        if (!c.corruptProgram.empty()) temp.Write("Scripts.prg", c.corruptProgram);
        const ToolRun run = Kscene(c.arguments);
        EXPECT_EQ(run.exitCode, 1) << c.what << "\n" << errors;
        // Only the first line is compared, since the engine's log may follow it; without a line
        // break the whole text is taken.
        EXPECT_EQ(FirstErrorLine(), c.error) << c.what << "\n" << errors;
        // Nothing may reach standard output on failure, not even for the PNG that cannot be
        // written, which goes wrong although the level itself is good.
        EXPECT_TRUE(run.out.empty()) << c.what << "\n" << run.out;
    }
    // Command lines of the wrong form: no level, an option without its value, two levels, an
    // unknown option. They exit with 2, unlike an option whose value is bad, which gives 1 above.
    for (const char* arguments : {"", "level.lvl --frames", "level.lvl --seed", "level.lvl other.lvl", "--bogus level.lvl"}) {
        const ToolRun run = Kscene(arguments);
        EXPECT_EQ(run.exitCode, 2) << arguments;
        // rfind from position 0 can match only at the very start, so this asks whether the text
        // begins with the usage line.
        EXPECT_EQ(errors.rfind("usage: kscene LEVEL", 0), 0u) << arguments << "\n" << errors;
    }
}

// A hero whose script reaches the scene through natives only: it lays a floor and a wall, drops
// to the ground, steps back from the wall it touches (walls only: it stands on the floor too),
// plays its second animation and keeps its frame count as its depth, spawns a coin and sparks
// where it stands and plays a sound (none in kscene). The sparks stop emitting before their
// first particle is due and destroy themselves: with nothing alive they end.
constexpr const char* kHeroClass = R"(
string sCoin "Coin"
string sSparks "Sparks"
string sBeep "beep"
class Sparks
  base ClassParticleSystem
  initial Burn
  state Burn
    call !StopEmitting()
    call !Destroy()
  .wait:
    sleep 1.0
    yield
    popwait
    jmp @.wait
  end
end
class Hero
  base ClassSprite
  initial Live
  state Live
    local seg int
    local a vec2
    local b vec2
    local ground float
    local hit int
    local at int
    local normal vec2
    local frames int
    local name string
    local coin object
    call !AddDynamicSegment() -> f.seg
    mov f.a.x, 200.0
    mov f.a.y, -100.0
    mov f.b.x, -200.0
    mov f.b.y, -100.0
    call !SetDynamicSegment(f.seg, f.a, f.b)
    call !AddDynamicSegment() -> f.seg
    mov f.a.x, 10.0
    mov f.a.y, -200.0
    mov f.b.x, 10.0
    mov f.b.y, 200.0
    call !SetDynamicSegment(f.seg, f.a, f.b)
    call !ProbeDown(s.Position.x, s.Position.y) -> f.ground
    mov s.Position.y, f.ground
    addr f.at, f.normal
    call !TestWalls(f.at, 2) -> f.hit
    jz f.hit, @.played
    v2muls f.normal, f.normal, 20.0
    fadd s.Position.x, s.Position.x, f.normal.x
  .played:
    call !PlayAnimLooped(1)
    call !GetAnimFrameCount(1) -> f.frames
    itof s.Position.z, f.frames
    snew f.name
    sset f.name, $sCoin
    call !SpawnPrefab(f.name, s.Position) -> f.coin
    rrelease f.coin
    sset f.name, $sSparks
    call !SpawnPrefab(f.name, s.Position) -> f.coin
    rrelease f.coin
    sset f.name, $sBeep
    call !PlaySound(f.name)
    sdel f.name
  .wait:
    sleep 1.0
    yield
    popwait
    jmp @.wait
  end
end
)";

TEST_F(KsceneTool, ALevelsScriptReachesTheSceneThroughNatives)
{
    std::vector<uint8_t> bytes;
    std::string error;
    KTools::AssemblyOptions options;
    // The hero's script calls natives declared in engine.ksi. The assembler has to be told where
    // that include lies, which is why this test assembles its program itself instead of calling
    // WriteProgram.
    options.includeDirs = {std::string(KARVEX_SOURCE_DIR) + "/tools/ksasm/include"};
    ASSERT_TRUE(KTools::Assemble("include \"engine.ksi\"\n" +
                                     KTest::SceneProgram(std::string(KTest::kSpriteClasses) + KTest::kDrawingClasses + kHeroClass),
                                 bytes, error, options))
        << error;
    // Takes the name that WriteProgram would use, so the tool loads this program with the Hero and
    // Sparks classes.
    temp.Write("Scripts.prg", std::string(bytes.begin(), bytes.end()));
    // "stand", one frame, and "walk", four.
    SpriteGen::SaFile hero = SpriteGen::MakeNumberedAnimation("walk", 4, 8, 0, 0xFF3050A0, false);
    // "stand" goes to the front and borrows the first frame of "walk", which moves to index 1, the
    // one the script plays and counts. The new entry is complete before the insertion shifts the
    // others, so reading from the same list is fine. With "walk" at index 0 the script would find
    // no second animation.
    hero.animations.insert(hero.animations.begin(), {"stand", 10, -1, {hero.animations[0].frames[0]}});
    temp.Write("hero.sa", SpriteGen::WriteSa(hero));
    // The names must match the strings the script passes to SpawnPrefab. An emit delay of 10 keeps
    // the first particle from being due before the sparks stop emitting, so they have nothing
    // alive and can end.
    temp.Write("Data/Prefabs/coin.pfb", "ClassSprite \"Coin\" { Material = \"one.sa\"; }\n"
                                         "Sparks \"Sparks\" { EmitDelay = 10; MaxParticles = 4; }\n");
    // The hero starts at x = 0, and with 12 in bvMax it reaches past the wall at x = 10, so the
    // wall test finds a hit. It also starts at y = 50, well above the floor at -100, so the drop
    // to the ground shows in the printed position.
    temp.Write("hero.lvl", "Hero \"hero\" { Material = \"hero.sa\"; Position = ( 0 ; 50 ; 0 ); bv = 3; bvMin = ( -5 ; 0 ); "
                           "bvMax = ( 12 ; 0 ); bvRadius = 5; }\n");
    // Runs without --png: the tree is printed whether or not a picture is asked for.
    const ToolRun run = Kscene("hero.lvl --frames 60");
    EXPECT_EQ(run.exitCode, 0) << errors;
    // The drop gives y = -100. The wall's normal, scaled by 20, moves x from 0 to 20, and the four
    // frames of "walk" become the depth 4. Coin and sparks are spawned after these steps and so
    // share the position. The newest object comes first, and the sparks, having destroyed
    // themselves, are still listed but marked.
    EXPECT_EQ(run.out, "Sparks \"asdf\" 20 -100 4 destroyed\n"
                       "ClassSprite \"asdf\" 20 -100 4\n"
                       "Hero \"hero\" 20 -100 4\n")
        << errors;
}

}  // namespace
