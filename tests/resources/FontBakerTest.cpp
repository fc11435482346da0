// Fonts baked from DejaVu Sans load through KFont with FreeType's own metrics.
#include "tools/fontbake/FontBaker.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "engine/platform/Window.h"
#include "engine/resources/KFont.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/TempDir.h"
#include "tests/support/ToolRun.h"
#include "tests/support/Utf16File.h"
#include "tests/support/WorkingFolder.h"

namespace {

using namespace KEngine;

// Read from the system, so the font must be installed at this path for the tests to pass.
constexpr const char* kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// FreeType's rounded advances and line height of a face at a pixel size, straight from the face.
struct FaceMetrics {
    // The path must name a face that FreeType can open; the object then owns both the library and
    // the face.
    FaceMetrics(const char* path, int pixels)
    {
        FT_Init_FreeType(&library);
        FT_New_Face(library, path, 0, &face);
        // A width of 0 means the same as the height.
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels));
        // FreeType's size metrics are in 64ths of a pixel, so the shift by 6 gives whole pixels.
        lineHeight = int((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    }
    ~FaceMetrics()
    {
        // The face belongs to the library, so it is released first.
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    int Advance(char32_t c)
    {
        FT_Load_Char(face, FT_ULong(c), FT_LOAD_DEFAULT);
        // Adding 32 rounds to the nearest pixel: 9.5 pixels are 608, and 640 >> 6 is 10. An
        // advance never counts as less than one pixel.
        return std::max(1, int((face->glyph->advance.x + 32) >> 6));
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int lineHeight = 0;
};

// Gives the fonts a recording device in place of a real one and a temporary folder as the working
// folder, so that GetFont() finds the files baked there.
struct FontBakerTest : testing::Test {
    void SetUp() override { SetRenderDevice(&device); }
    void TearDown() override
    {
        // The fonts are deleted while the device they were loaded with is still set.
        KFont::DeleteAllFonts();
        SetRenderDevice(nullptr);
    }
    // Bakes into the data folder as the face and loads it the way the desktop does.
    KFont* BakeAndLoad(const FontBake::BakeOptions& options, const char* face)
    {
        FontBake::BakedFont baked;
        std::string error;
        // An EXPECT, since an ASSERT cannot be used in a function that returns a value. After a
        // failed bake the function goes on, so callers check the result for null.
        EXPECT_TRUE(FontBake::Bake(options, baked, error)) << error;
        data.Write(std::string("Data/Gfx/Ui/Fonts/") + face + ".tga", baked.tga);
        data.Write(std::string("Data/Gfx/Ui/Fonts/") + face + ".map", baked.map);
        return KFont::GetFont(face);
    }

    KTest::LogCapture log;
    KTest::RecordingRenderDevice device;
    KTest::TempDir data;
    // Built from the path of data and declared after it, so it is destroyed before the folder is.
    KTest::WorkingFolder folder{data.Path()};
};

TEST_F(FontBakerTest, DejaVuSansAtSixteenPixelsHasFreeTypesAdvancesAndLineHeight)
{
    FontBake::BakeOptions options;
    options.facePath = kDejaVuSans;
    options.pixelSize = 16;
    options.characters = FontBake::DefaultCharacters();
    KFont* font = BakeAndLoad(options, "DejaVu16");
    ASSERT_NE(font, nullptr) << log.Text();

    FaceMetrics metrics(kDejaVuSans, 16);
    EXPECT_EQ(font->GlyphCount(), int(options.characters.size()));
    EXPECT_EQ(font->LineHeight(), metrics.lineHeight);
    for (char32_t c : options.characters) {
        // The cast loses nothing, because the baker refuses characters that need more than one
        // UTF-16 unit.
        const GlyphRect glyph = font->FindGlyph(char16_t(c));
        EXPECT_EQ(glyph.width, metrics.Advance(c)) << uint32_t(c);
        // All cells are as high as the line, whatever the height of the letter in them.
        EXPECT_EQ(glyph.height, metrics.lineHeight) << uint32_t(c);
    }

    const std::u16string sentence = u"Pack my box with five dozen liquor jugs, Ærøskøbing!";
    int advances = 0;
    // The expected width is the plain sum of the advances, so any spacing or kerning added by
    // MeasureText() would show. The sentence goes beyond ASCII on purpose.
    for (char16_t c : sentence) advances += metrics.Advance(c);
    float width = 0;
    ASSERT_TRUE(font->MeasureText(TextStyle{}, sentence.c_str(), width, -1));
    EXPECT_FLOAT_EQ(width, float(advances));
    EXPECT_EQ(log.Text(), "");
}

TEST_F(FontBakerTest, OutlineAndShadowKeepTheLayout)
{
    FontBake::BakeOptions options;
    options.facePath = kDejaVuSans;
    options.pixelSize = 20;
    options.characters = U"AgWy0";
    options.width = 64;  // two bands
    options.outline = true;
    options.outlineColour = 0x000000;
    options.shadow = true;
    options.shadowColour = 0xFFFFFF;
    KFont* font = BakeAndLoad(options, "Outlined");
    ASSERT_NE(font, nullptr) << log.Text();
    FaceMetrics metrics(kDejaVuSans, 20);
    EXPECT_EQ(font->GlyphCount(), 5);
    // The last character no longer fits beside the others in 64 pixels, so its cell starts in a
    // lower band.
    EXPECT_GT(font->FindGlyph(u'0').y, 1);
    // The widths are compared with the plain face's advances: the outline and shadow must not
    // widen a cell.
    for (char32_t c : options.characters) EXPECT_EQ(font->FindGlyph(char16_t(c)).width, metrics.Advance(c));
}

TEST_F(FontBakerTest, RefusesWhatCannotBeBaked)
{
    struct Case {
        const char* what;
        int pixels;
        std::u32string characters;
        int width;
        const char* error;
    };
    // The messages are compared word for word, so a change of wording in the baker has to be
    // repeated here. The last case is just one past the limit.
    const Case cases[] = {
        {"too large for 1024 x 1024", 200, FontBake::DefaultCharacters(), 1024,
         "the characters do not fit in 1024 x 1024"},
        {"a character the face lacks", 16, U"A\u4E00", 512, "the face has no glyph for U+4E00"},
        {"a character of two units", 16, U"A\U0001F600", 512, "character U+1F600 is not one UTF-16 unit"},
        {"a separator", 16, U"A\t", 512, "character U+0009 cannot stand in the character list"},
        {"nothing", 16, U"", 512, "no characters to bake"},
        {"a glyph wider than the image", 64, U"W", 32, "U+0057 is wider than the image"},
        {"a width above 1024", 16, U"A", 1025, "the width must be 2..1024"},
    };
    for (const Case& c : cases) {
        FontBake::BakeOptions options;
        options.facePath = kDejaVuSans;
        options.pixelSize = c.pixels;
        options.characters = c.characters;
        options.width = c.width;
        FontBake::BakedFont baked;
        std::string error;
        EXPECT_FALSE(FontBake::Bake(options, baked, error)) << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

TEST_F(FontBakerTest, CharacterFilesAreUtf8)
{
    std::u32string characters;
    // Line ends and tabs are dropped, so a character file may be split into lines. C3 A9 decodes
    // to U+00E9 and E2 82 AC to U+20AC.
    EXPECT_TRUE(FontBake::DecodeCharacters("Ab\r\n\xC3\xA9\t\xE2\x82\xAC\n", characters));
    EXPECT_EQ(characters, U"Ab\u00E9\u20AC");
    // In order: a sequence cut short, an overlong form of zero, a surrogate, a byte that never
    // occurs in UTF-8, and a continuation byte with no lead.
    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xFF", "a\x80"})
        EXPECT_FALSE(FontBake::DecodeCharacters(bad, characters)) << bad;
}

TEST_F(FontBakerTest, TheToolWritesBothFilesAndFailsWithOneLine)
{
    // The quotes are for the shell that splits the command line, and the space at the end
    // separates the next argument.
    const std::string face = std::string("'") + kDejaVuSans + "' ";
    const std::string out = "'" + data.File("Small") + "'";
    data.Write("chars.txt", "Ab");
    // The A of DejaVu Sans at 12 pixels reaches a little past its advance.
    const KTest::ToolRun baked =
        KTest::RunTool("karvex_fontbake " + face + "12 " + out + " --chars '" + data.File("chars.txt") + "' --width 64");
    EXPECT_EQ(baked.out, "Warning: ink of U+0041 outside its cell is cut\n" + data.File("Small") +
                             ".tga: 64 x 17, line height 15\n");
    EXPECT_EQ(baked.exitCode, 0);
    // An 18-byte header and four bytes for each of the 64 x 17 pixels, 4370 in all.
    EXPECT_EQ(KTest::TempDir::Read(data.File("Small.tga")).size(), 18u + 64 * 17 * 4);
    // The map is UTF-16 text with one character on each line, in the order of the character file.
    EXPECT_EQ(KTest::TempDir::Read(data.File("Small.map")), KTest::Utf16Bytes(u"A\r\nb\r\n"));

    struct Case {
        const char* arguments;
        const char* output;
        int status;
    };
    // A named string, because the cases below keep pointers into its text.
    const std::string usage = "usage: karvex_fontbake FACE PIXELS OUT [--chars FILE] [--width N] "
                              "[--outline RRGGBB] [--shadow RRGGBB]\n";
    data.Write("bad.txt", "\xFF");
    // Status 2 with the usage line means that the arguments could not be understood; status 1
    // means that they could, but the work failed.
    const Case cases[] = {
        {"", usage.c_str(), 2},
        {"face.ttf twelve out", usage.c_str(), 2},
        {"face.ttf 12 out --width", usage.c_str(), 2},
        {"face.ttf 12 out --outline red", usage.c_str(), 2},
        {"/no/such/face.ttf 12 out", "Error: cannot open the face /no/such/face.ttf\n", 1},
    };
    for (const Case& c : cases) {
        const KTest::ToolRun run = KTest::RunTool(std::string("karvex_fontbake ") + c.arguments);
        EXPECT_EQ(run.out, c.output) << c.arguments;
        EXPECT_EQ(run.exitCode, c.status) << c.arguments;
    }
    // The face, size and output are the ones that worked above, so only the character file can
    // make this run fail.
    const KTest::ToolRun bad = KTest::RunTool("karvex_fontbake " + face + "12 " + out + " --chars '" + data.File("bad.txt") + "'");
    EXPECT_EQ(bad.out, "Error: " + data.File("bad.txt") + " is not UTF-8 text\n");
    EXPECT_EQ(bad.exitCode, 1);
}

}  // namespace
