/*
 * Tests the catalogue that counts artifact pieces from the files on disk, hands out their
 * materials and divides the levels into chapters by piece count. The catalogue is static state
 * shared by the tests, so the fixture resets it before and after each one. Most tests write a
 * folder with BuildWith, often from the names Pieces makes, and then query the catalogue. What was
 * loaded is read from the recording device, and complaints from the log, which starts empty in
 * each test.
 */
#include "game/player/ArtifactCatalog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/KFile.h"
#include "engine/foundation/KString.h"
#include "engine/foundation/PakArchive.h"
#include "tests/scene/ParticleFixture.h"
#include "tests/support/PakFixture.h"

namespace {

using namespace KEngine;

// The particle fixture brings the material classes and the recording device that GetMaterial needs.
class ArtifactCatalogTest : public KTest::ParticleFixture {
protected:
    void SetUp() override
    {
        ParticleFixture::SetUp();
        ArtifactCatalog::Reset();
        ASSERT_TRUE(Start(KTest::ParticleProgram())) << LogText();
        // Starting the program may log; clearing here lets the tests compare the whole log text
        // with what they expect.
        ClearLog();
    }
    void TearDown() override
    {
        // One test loads a pak, and it must not stay mounted for the tests that follow.
        UnloadPakFiles();
        ArtifactCatalog::Reset();
        ParticleFixture::TearDown();
    }

    // Replaces the artifact folder with these files (paths below it) and builds the catalogue anew.
    void BuildWith(const std::vector<std::string>& files)
    {
        // Files left from the previous case would be counted as pieces of the next one, so the
        // folder is emptied first.
        std::filesystem::remove_all(temp.File("Data/Gfx"));
        for (const std::string& file : files) temp.Write("Data/Gfx/Artifacts/" + file, "piece");
        // Without the reset, Build would keep the catalogue it already has.
        ArtifactCatalog::Reset();
        ArtifactCatalog::Build();
    }
    // The TGA files of artifacts with these piece counts.
    static std::vector<std::string> Pieces(const std::vector<int>& counts)
    {
        // Counts {3, 1} give 00/00.tga, 00/01.tga, 00/02.tga and 01/00.tga. A count of 0 writes no
        // file, which would end the catalogue at that artifact.
        std::vector<std::string> files;
        for (size_t i = 0; i < counts.size(); ++i)
            for (int j = 0; j < counts[i]; ++j) files.push_back(KString::Formatted("%02zu/%02i.tga", i, j).CStr());
        return files;
    }

    static std::vector<int> PieceCounts()
    {
        std::vector<int> counts;
        for (int32_t i = 0; i < ArtifactCatalog::ArtifactCount(); ++i) counts.push_back(ArtifactCatalog::PieceCount(i));
        return counts;
    }
};

// [SECTION] Building

TEST_F(ArtifactCatalogTest, TheFolderGivesTheArtifactsAndTheirPieces)
{
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<int> pieces;
    };
    // Counting stops at the first missing number. Pieces 00, 01 and 03 count as 2, and with
    // 01/00.tga absent the catalogue ends after artifact 0, although 02/00.tga exists.
    const Case cases[] = {
        {"two pieces each", {"00/00.tga", "00/01.tga", "01/00.tga", "01/01.tga"}, {2, 2}},
        {"a gap starts the next artifact", {"00/00.tga", "00/01.tga", "00/03.tga", "01/00.tga"}, {2, 1}},
        {"a missing piece 0 ends the catalogue", {"00/00.tga", "01/01.tga", "02/00.tga"}, {1}},
        {"DDS and TGA count alike", {"00/00.dds", "00/01.tga", "00/02.dds"}, {3}},
        {"letter case does not matter", {"00/00.TGA", "00/01.Dds"}, {2}},
        {"other extensions are not pieces", {"00/00.png"}, {}},
        {"an empty folder", {}, {}},
    };
    for (const Case& c : cases) {
        BuildWith(c.files);
        EXPECT_EQ(PieceCounts(), c.pieces) << c.what;
    }
    EXPECT_EQ(LogText(), "");
}

TEST_F(ArtifactCatalogTest, APiecePresentAsDdsAndTgaIsTheDds)
{
    BuildWith({"00/00.tga", "00/00.dds", "00/01.tga"});
    // Only the second piece is registered with the device, so a load of 00.tga could not succeed
    // unnoticed.
    device.AddTextureFile("Data\\Gfx\\Artifacts\\00\\01.tga", 8, 8);
    EXPECT_FALSE(ArtifactCatalog::GetMaterial(0, 0)) << "no DDS reader in the render library";
    EXPECT_TRUE(ArtifactCatalog::GetMaterial(0, 1));
    // The list of calls proves that the DDS was chosen and that its failure did not lead to a
    // second try with the TGA of the same piece.
    EXPECT_EQ(device.CallsOf("LoadTexture"),
              (std::vector<std::string>{"LoadTexture(\"Data\\Gfx\\Artifacts\\00\\00.dds\") -> null",
                                        "LoadTexture(\"Data\\Gfx\\Artifacts\\00\\01.tga\") -> texture#1"}));
}

TEST_F(ArtifactCatalogTest, APieceOnlyInAPakIsNotFound)
{
    temp.Write("Data/art.pak", KTest::MakePak({{"Gfx\\Artifacts\\00\\00.tga", "piece"}}));
    LoadPakFiles("Data");
    // Opening the file first shows that the pak is mounted, so the count of 0 below comes from
    // Build looking at the disk and not from a pak that failed to load.
    KFile file("Data\\Gfx\\Artifacts\\00\\00.tga");
    ASSERT_TRUE(file.OpenRead()) << "the engine's files do find it";
    ArtifactCatalog::Build();
    EXPECT_EQ(ArtifactCatalog::ArtifactCount(), 0);
}

TEST_F(ArtifactCatalogTest, ThirtyThreeArtifactsKeepThirtyTwo)
{
    // Artifact numbers run from 00 to 32 here, one more than is kept; the last is dropped with a
    // single log line and the others stay whole.
    BuildWith(Pieces(std::vector<int>(33, 2)));
    EXPECT_EQ(PieceCounts(), std::vector<int>(32, 2));
    EXPECT_EQ(LogText(), "ArtifactCatalog::Build(): more than 32 artifacts, the rest ignored.\n");
}

TEST_F(ArtifactCatalogTest, TheCatalogueIsBuiltOnceUntilReset)
{
    BuildWith(Pieces({2}));
    // The folder now holds 3 and 2 pieces, but without a Reset the second Build has to keep the
    // old count of 2.
    for (const std::string& file : Pieces({3, 2})) temp.Write("Data/Gfx/Artifacts/" + file, "piece");
    ArtifactCatalog::Build();
    EXPECT_EQ(PieceCounts(), std::vector<int>{2});
    ArtifactCatalog::Reset();
    // A reset catalogue is empty until Build is called again; asking for the count does not
    // rebuild it.
    EXPECT_EQ(ArtifactCatalog::ArtifactCount(), 0);
    ArtifactCatalog::Build();
    EXPECT_EQ(PieceCounts(), (std::vector<int>{3, 2}));
}

TEST_F(ArtifactCatalogTest, AMaterialOutOfRangeIsNullAndLogged)
{
    BuildWith(Pieces({2, 3}));
    struct Case {
        int32_t artifact, piece;
    };
    // With 2 and 3 pieces the last valid pairs are 0, 1 and 1, 2, so these lie just past an end or
    // just below zero.
    const Case cases[] = {{0, 2}, {1, 3}, {2, 0}, {-1, 0}, {0, -1}};
    std::string expected;
    for (const Case& c : cases) {
        EXPECT_FALSE(ArtifactCatalog::GetMaterial(c.artifact, c.piece)) << c.artifact << ", " << c.piece;
        expected += KString::Formatted("ArtifactCatalog::GetMaterial(): no piece %i of artifact %i.\n", c.piece,
                                       c.artifact).CStr();
    }
    EXPECT_EQ(LogText(), expected);
    // The range is checked before the device is asked for a texture.
    EXPECT_TRUE(device.CallsOf("LoadTexture").empty());
    EXPECT_EQ(ArtifactCatalog::PieceCount(2), 0);
    EXPECT_EQ(ArtifactCatalog::PieceCount(-1), 0);
}

// [SECTION] Chapters

TEST_F(ArtifactCatalogTest, CompletedChaptersCountWholeChaptersFromLevelZero)
{
    struct Case {
        std::vector<int> pieces;
        int32_t progress, completed;
    };
    // A chapter has one level fewer than its artifact has pieces. Pieces {5, 2} make chapters of 4
    // and 1 levels, so progress 4 completes the first and 3 completes none. Pieces {3, 1, 3} make
    // 2, 0 and 2: progress 2 completes one chapter, and 3 also passes the empty one.
    const Case cases[] = {
        {{2, 2, 2, 2}, 3, 3},  // a chapter a level
        {{2, 2, 2}, 0, 0},
        {{2, 2, 2}, 99, 3},    // never more than the artifacts
        {{5, 2}, 4, 1},        // exactly the first chapter
        {{5, 2}, 3, 0},
        {{3, 1, 3}, 2, 1},     // the chapter of no levels waits for a level beyond it
        {{3, 1, 3}, 3, 2},
        {{2, 2}, -5, 0},
        {{}, 0, 0},            // no artifacts: nothing to complete, and nothing read
        {{}, 7, 0},
    };
    for (const Case& c : cases) {
        BuildWith(Pieces(c.pieces));
        EXPECT_EQ(ArtifactCatalog::CompletedChapters(c.progress), c.completed)
            << c.pieces.size() << " artifacts, progress " << c.progress;
    }
}

TEST_F(ArtifactCatalogTest, LevelsLieInChaptersAndTheLastOfEachEndsIt)
{
    // Chapters of 2, 0 and 3 levels: the one-piece artifact holds no level.
    BuildWith(Pieces({3, 1, 4}));
    struct Case {
        int32_t level;
        std::optional<ChapterPlace> place;
        bool end;
    };
    // Levels 0 and 1 fill chapter 0 and levels 2 to 4 fill chapter 2, so chapter 1 is skipped in
    // the numbering of places. Level 5 is past the last chapter and has no place.
    const Case cases[] = {
        {0, ChapterPlace{0, 0}, false}, {1, ChapterPlace{0, 1}, true}, {2, ChapterPlace{2, 0}, false},
        {3, ChapterPlace{2, 1}, false}, {4, ChapterPlace{2, 2}, true}, {5, std::nullopt, false},
        {-1, std::nullopt, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ArtifactCatalog::ChapterOf(c.level), c.place) << c.level;
        EXPECT_EQ(ArtifactCatalog::IsChapterEnd(c.level), c.end) << c.level;
    }
}

TEST_F(ArtifactCatalogTest, AnEmptyCatalogueHasNoChaptersAndNoPieces)
{
    // Build runs without BuildWith, so this test has written no artifact files.
    ArtifactCatalog::Build();
    EXPECT_EQ(ArtifactCatalog::CompletedChapters(10), 0);
    EXPECT_EQ(ArtifactCatalog::ChapterOf(0), std::nullopt);
    EXPECT_FALSE(ArtifactCatalog::IsChapterEnd(0));
    EXPECT_FALSE(ArtifactCatalog::IsChapterEnd(-1));
    EXPECT_FALSE(ArtifactCatalog::GetMaterial(0, 0));
    // The whole log is compared, so the chapter queries above must answer without logging; only
    // the request for a material complains.
    EXPECT_EQ(LogText(), "ArtifactCatalog::GetMaterial(): no piece 0 of artifact 0.\n");
}

}  // namespace
