/*
 * Runs material scripts through the script machine and checks what reaches the render device. A
 * test starts a program, writes .mtl files, loads them with MaterialList::LoadFolder and then asks
 * KMaterial::GetMaterial for a name; only that last step loads textures and creates the device
 * material. The recording device knows just the texture files a test has added and keeps its calls
 * as text, along with the last material description. The material list and the texture cache are
 * shared state that outlives a single call, so the fixture releases them after each test.
 */
#include "engine/resources/KMaterial.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/platform/Window.h"
#include "engine/script/KThread.h"
#include "tests/resources/MaterialProgram.h"
#include "tests/scene/ObjectFixture.h"
#include "tests/support/RecordingRenderDevice.h"

namespace {

using namespace KEngine;
using KTest::kMaterialProgram;

class MaterialTest : public KTest::ObjectFixture {
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        SetRenderDevice(&device);
    }
    // Undoes SetUp in reverse: the materials are released while the device and the script objects
    // they came from still exist, and the base fixture ends last.
    void TearDown() override
    {
        ReleaseAllMaterials();
        SetRenderDevice(nullptr);
        ObjectFixture::TearDown();
    }
    // Clears the log at the end, so tests compare only what loading and building materials write.
    // An empty materials text writes no file and leaves the folder to the test. A failed ASSERT
    // here returns from this helper, not from the calling test.
    void StartWith(const std::string& materials, const std::string& program = kMaterialProgram)
    {
        ASSERT_TRUE(Start(program)) << LogText();
        if (!materials.empty()) temp.Write("Data/Materials/game.mtl", materials);
        ClearLog();
    }
    // Gives an empty string when no material was created, so a comparison fails plainly instead of
    // reading past an empty list.
    std::string LastMaterialLine() const
    {
        const std::vector<std::string> lines = device.CallsOf("CreateMaterial");
        return lines.empty() ? "" : lines.back();
    }

    KTest::RecordingRenderDevice device;
};

// [SECTION] Texture materials

TEST_F(MaterialTest, EachScriptVariableReachesItsDescriptionField)
{
    struct Case { const char* assignment; uint32_t flags; float alpha, fog[4]; int32_t depth; };
    // Each row sets at most one script variable and expects the other fields at zero, so a value
    // that lands in the wrong field fails. The first row sets none and is the baseline.
    const Case cases[] = {
        {"", 0, 0, {0, 0, 0, 0}, 0},
        {"bTwoSided = true;", kMaterialTwoSided, 0, {0, 0, 0, 0}, 0},
        {"bSortFaces = true;", kMaterialSortFaces, 0, {0, 0, 0, 0}, 0},
        {"bNoDepthTest = true;", kMaterialNoDepthTest, 0, {0, 0, 0, 0}, 0},
        {"bNoDepthWrite = true;", kMaterialNoDepthWrite, 0, {0, 0, 0, 0}, 0},
        {"bAlphaTest = true;", kMaterialAlphaTest, 0, {0, 0, 0, 0}, 0},
        {"bForceFog = true;", kMaterialForceFog, 0, {0, 0, 0, 0}, 0},
        {"fAlphaRef = 0.5;", 0, 0.5f, {0, 0, 0, 0}, 0},
        {"FogColor = ( 0.25 ; 0.5 ; 0.75 ; 1 );", 0, 0, {0.25f, 0.5f, 0.75f, 1}, 0},
        {"DepthOffset = -3;", 0, 0, {0, 0, 0, 0}, -3},
    };
    std::string text;
    // The materials are named mtl0, mtl1 and so on after their row, and they share one texture.
    for (size_t i = 0; i < std::size(cases); ++i)
        text += "ClassTexture \"mtl" + std::to_string(i) + "\" { Texture = \"a.tga\"; " + cases[i].assignment + " }\n";
    StartWith(text);
    device.AddTextureFile("a.tga", 16, 8);
    ASSERT_TRUE(MaterialList::LoadFolder("Data\\Materials"));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        ASSERT_TRUE(KMaterial::GetMaterial(KString::Formatted("mtl%zu", i))) << c.assignment << LogText();
        // The device keeps only the latest description, so it has to be checked before the next
        // GetMaterial replaces it.
        const KMaterialDesc& desc = device.lastMaterialDesc;
        EXPECT_EQ(desc.flags, c.flags) << c.assignment;
        EXPECT_EQ(desc.alphaReference, c.alpha) << c.assignment;
        for (int k = 0; k < 4; ++k) EXPECT_EQ(desc.fogColour[k], c.fog[k]) << c.assignment;
        EXPECT_EQ(desc.depthOffset, c.depth) << c.assignment;
        ASSERT_EQ(desc.stages.Count(), 1);
        // No row sets BlendMode, so this is the class's default.
        EXPECT_EQ(desc.stages[0].blendMode, kBlendAlpha);
    }
    EXPECT_EQ(device.CallsOf("LoadTexture").size(), 1u);  // one texture, cached
}

TEST_F(MaterialTest, ATexturePathWithoutAMaterialFileIsDrawnWithBlendModeOne)
{
    // One name is a declared material and the other only a texture path. The path gets an implicit
    // material with blend mode 1, while the declared one keeps its own 5.
    StartWith("ClassTexture \"mtlAdd\" { Texture = \"glow.tga\"; BlendMode = 5; }\n");
    device.AddTextureFile("Data\\Textures\\gem.tga", 32, 32);
    device.AddTextureFile("glow.tga", 8, 8);
    ASSERT_TRUE(MaterialList::LoadFolder("Data\\Materials\\"));
    KUnknownPtr<KRenderMaterial> gem = KMaterial::GetMaterial("Data\\Textures\\gem.tga");
    ASSERT_TRUE(gem);
    EXPECT_EQ(gem->Width(), 32u);
    EXPECT_EQ(LastMaterialLine(), "CreateMaterial(2, flags 0x0, alpha 0, stages [blend 1, texture#1]) -> material#2");
    ASSERT_TRUE(KMaterial::GetMaterial("mtlAdd"));
    // The device numbers textures and materials in one sequence, so the second pair is 3 and 4.
    EXPECT_EQ(LastMaterialLine(), "CreateMaterial(2, flags 0x0, alpha 0, stages [blend 5, texture#3]) -> material#4");

    // Shared: the same device material again, nothing new built.
    EXPECT_EQ(KMaterial::GetMaterial("Data\\Textures\\gem.tga").Get(), gem.Get());
    EXPECT_EQ(device.CallsOf("CreateMaterial").size(), 2u);
}

TEST_F(MaterialTest, TheMaterialCreatedLastWinsAndLetterCaseMatters)
{
    StartWith("");
    temp.Write("Data/Materials/a.mtl", "ClassTexture \"mtlGem\" { Texture = \"old.tga\"; }\n");
    temp.Write("Data/Materials/b.mtl", "ClassTexture \"mtlGem\" { Texture = \"new.tga\"; }\n"
                                        "ClassTexture \"MTLGEM\" { Texture = \"NEW.tga\"; }\n");
    for (const char* path : {"old.tga", "new.tga", "NEW.tga"}) device.AddTextureFile(path, 4, 4);
    ASSERT_TRUE(MaterialList::LoadFolder("Data\\Materials"));
    // The overridden mtlGem stays in the list; it is the lookup by name that prefers the newer
    // one.
    EXPECT_EQ(MaterialList::Count(), 3);
    ASSERT_TRUE(KMaterial::GetMaterial("mtlGem"));
    ASSERT_TRUE(KMaterial::GetMaterial("MTLGEM"));
    // old.tga is absent because loading the folder reads no textures. The two remaining paths
    // differ only in case and are loaded separately.
    EXPECT_EQ(device.CallsOf("LoadTexture"),
              (std::vector<std::string>{"LoadTexture(\"new.tga\") -> texture#1", "LoadTexture(\"NEW.tga\") -> texture#3"}));
}

// Each attempt writes two lines, first for the texture and then for the material. Without a cached
// failure, the same name works as soon as the device knows the file.
TEST_F(MaterialTest, AMissingTextureIsLoggedEveryTimeAndNeverCached)
{
    StartWith("");
    const std::string once = "KMaterial::LoadTexture(): Texture 'none.tga' not found.\n"
                             "KMaterial::GetMaterial(): Material 'none.tga' not found.\n";
    EXPECT_FALSE(KMaterial::GetMaterial("none.tga"));
    EXPECT_FALSE(KMaterial::GetMaterial("none.tga"));
    EXPECT_EQ(LogText(), once + once);
    EXPECT_EQ(MaterialList::Count(), 0);  // the failed implicit materials are gone

    device.AddTextureFile("none.tga", 2, 2);
    EXPECT_TRUE(KMaterial::GetMaterial("none.tga"));
}

// An empty name is refused before a texture is tried, so the texture message of the test above
// does not appear.
TEST_F(MaterialTest, AnEmptyNameIsNoMaterial)
{
    StartWith("");
    EXPECT_FALSE(KMaterial::GetMaterial(""));
    EXPECT_EQ(LogText(), "KMaterial::GetMaterial(): Material '' not found.\n");
    EXPECT_TRUE(device.CallsOf("LoadTexture").empty());
}

TEST_F(MaterialTest, AnEmptyFolderHasNoMaterials)
{
    StartWith("");
    EXPECT_FALSE(MaterialList::LoadFolder("Data\\Materials"));
    EXPECT_EQ(LogText(), "Empty folder 'Data\\Materials'. No materials were found.\n");
}

TEST_F(MaterialTest, DeviceMaterialsOutliveASceneReload)
{
    StartWith("ClassTexture \"mtlBoard\" { Texture = \"board.tga\"; }\n");
    device.AddTextureFile("board.tga", 64, 64);
    ASSERT_TRUE(MaterialList::LoadFolder("Data\\Materials"));
    // This reference keeps the first device material alive after the list is emptied. Its address
    // therefore cannot be reused, which makes the later comparison with the fresh material
    // meaningful.
    KUnknownPtr<KRenderMaterial> held = KMaterial::GetMaterial("mtlBoard");
    ASSERT_TRUE(held);

    ReleaseAllMaterials();
    EXPECT_EQ(MaterialList::Count(), 0);
    ASSERT_TRUE(MaterialList::LoadFolder("Data\\Materials\\"));
    KUnknownPtr<KRenderMaterial> fresh = KMaterial::GetMaterial("mtlBoard");
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh.Get(), held.Get());
    EXPECT_TRUE(held);
    EXPECT_EQ(held->Width(), 64u);
    EXPECT_EQ(device.CallsOf("LoadTexture").size(), 2u);  // the cache went with the reload
}

TEST_F(MaterialTest, TexturesLoadedWhileMaterialsAreBuiltKeepEveryMaterialRight)
{
    StartWith("");
    constexpr int kMaterials = 40;  // past the cache's first growth step
    // Each texture has its own width, i + 1, so a material that ended up with another one's
    // texture shows it.
    for (int i = 0; i < kMaterials; ++i) device.AddTextureFile("t" + std::to_string(i) + ".tga", i + 1, 1);
    std::vector<KUnknownPtr<KRenderMaterial>> built;
    for (int i = 0; i < kMaterials; ++i) built.push_back(KMaterial::GetMaterial(KString::Formatted("t%d.tga", i)));
    // The checks wait until all 40 are built, because growth of the cache could only harm entries
    // made earlier. Asking for the textures again must be answered from the cache, so the count
    // below stays at 40.
    for (int i = 0; i < kMaterials; ++i) {
        ASSERT_TRUE(built[size_t(i)]) << i;
        EXPECT_EQ(built[size_t(i)]->Width(), uint32_t(i + 1));
        EXPECT_EQ(KMaterial::LoadTexture(KString::Formatted("t%d.tga", i))->Width(), uint32_t(i + 1));
    }
    EXPECT_EQ(device.CallsOf("LoadTexture").size(), size_t(kMaterials));
}

// [SECTION] Multilayer materials

const char* const kLayers = R"(ClassMultilayer "mtlLayers" {
  bAlphaTest = true;
  Stages[2] = {
    { Blend = 2; Texture = "base.tga"; Params[14] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14 }
      Keys[2] = { { v[5] = { 1, 2, 3, 4, 5 } }, { v[5] = { 6, 7, 8, 9, 10 } } } },
    { Blend = 5; Texture = "missing.tga"; }
  }
}
ClassMultilayer "mtlNone" { }
)";

TEST_F(MaterialTest, MultilayerStagesAndKeysAreCopiedInOrder)
{
    StartWith(kLayers);
    device.AddTextureFile("base.tga", 16, 16);
    ASSERT_TRUE(MaterialList::LoadFolder("Data\\Materials"));
    // The missing texture is not reported yet, since stages are only resolved when the material is
    // requested.
    EXPECT_EQ(LogText(), "");
    ClearLog();
    ASSERT_TRUE(KMaterial::GetMaterial("mtlLayers")) << LogText();
    // A stage whose texture is missing is kept with a null texture and the material is still
    // built, unlike a texture material, which fails. Flag 0x10 comes from bAlphaTest.
    EXPECT_EQ(LastMaterialLine(), "CreateMaterial(2, flags 0x10, alpha 0, stages [blend 2, texture#1] [blend 5, null]) "
                                  "-> material#2");
    const KMaterialDesc& desc = device.lastMaterialDesc;
    ASSERT_EQ(desc.stages.Count(), 2);
    for (int p = 0; p < kMaterialStageParameterCount; ++p) EXPECT_EQ(desc.stages[0].parameters[p], float(p + 1));
    ASSERT_EQ(desc.stages[0].keys.Count(), 2);
    // The script numbers the key values from 1 to 10 across both keys, so the first value of the
    // second key is 1 * 5 + 0 + 1 = 6.
    for (int k = 0; k < 2; ++k)
        for (int v = 0; v < 5; ++v) EXPECT_EQ(desc.stages[0].keys[k].values[v], uint32_t(k * 5 + v + 1));
    EXPECT_TRUE(desc.stages[1].keys.IsEmpty());
    EXPECT_EQ(desc.stages[1].parameters[0], 0.0f);  // as the script left it
    EXPECT_EQ(LogText(), "KMaterial::LoadTexture(): Texture 'missing.tga' not found.\n");

    ClearLog();
    // A multilayer material without stages counts as not found.
    EXPECT_FALSE(KMaterial::GetMaterial("mtlNone"));
    EXPECT_EQ(LogText(), "KMaterial::GetMaterial(): Material 'mtlNone' not found.\n");
}

TEST_F(MaterialTest, StagesAndKeysBeyondTheCapsAreLeftOut)
{
    std::string keys, stages;
    // Both loops run to the cap inclusive and so produce one item too many: 257 keys and 17
    // stages. Blend holds the stage's number, so the last stage kept must show 15.
    for (int k = 0; k <= kMaxMaterialStageKeys; ++k) keys += std::string(k ? ", " : "") + "{ v[5] = { 1, 2, 3, 4, 5 } }";
    for (int i = 0; i <= kMaxMaterialStages; ++i)
        stages += std::string(i ? ", " : "") + "{ Blend = " + std::to_string(i) + "; Keys[" +
                  std::to_string(kMaxMaterialStageKeys + 1) + "] = { " + keys + " } }";
    StartWith("ClassMultilayer \"mtlMany\" { Stages[" + std::to_string(kMaxMaterialStages + 1) + "] = { " + stages +
              " } }\n");
    ASSERT_TRUE(MaterialList::LoadFolder("Data\\Materials"));
    ClearLog();
    ASSERT_TRUE(KMaterial::GetMaterial("mtlMany"));
    const KMaterialDesc& desc = device.lastMaterialDesc;
    ASSERT_EQ(desc.stages.Count(), kMaxMaterialStages);
    EXPECT_EQ(desc.stages[kMaxMaterialStages - 1].blendMode, kMaxMaterialStages - 1);
    for (const KMaterialStage& stage : desc.stages) EXPECT_EQ(stage.keys.Count(), kMaxMaterialStageKeys);
    // The stage count is reported first, then the keys of the 16 stages kept. The dropped stage
    // adds no line about its keys.
    std::string expected = "MultilayerMaterial 'mtlMany': 17 stages, the first 16 kept.\n";
    for (int i = 0; i < kMaxMaterialStages; ++i)
        expected += "MultilayerMaterial 'mtlMany': stage " + std::to_string(i) + " has 257 keys, the first 256 kept.\n";
    EXPECT_EQ(LogText(), expected);
}

TEST_F(MaterialTest, AStageStructureOfAnotherLayoutMakesNoMultilayerMaterials)
{
    std::string program = kMaterialProgram;
    const std::string fields = "  field Blend int 0\n  field Texture string 4\n";
    // Swaps the two fields, so the string lies where the integer is expected. The text must occur
    // in the program exactly as written above; otherwise find returns npos and replace throws.
    program.replace(program.find(fields), fields.size(), "  field Texture string 0\n  field Blend int 4\n");
    StartWith(kLayers, program);
    device.AddTextureFile("base.tga", 16, 16);
    // The folder still loads, because the layout is only checked when a multilayer material is
    // requested. The message about it therefore comes after the log is cleared.
    ASSERT_TRUE(MaterialList::LoadFolder("Data\\Materials"));
    ClearLog();
    EXPECT_FALSE(KMaterial::GetMaterial("mtlLayers"));
    EXPECT_EQ(LogText(), "MultilayerMaterial: class 'ClassMultilayer' does not hold Stages as {int, string, 14 floats, "
                         "20-byte keys}; no multilayer materials.\n"
                         "KMaterial::GetMaterial(): Material 'mtlLayers' not found.\n");
    // base.tga is available, so the layout alone stops the material.
    EXPECT_TRUE(device.CallsOf("CreateMaterial").empty());
}

}  // namespace
