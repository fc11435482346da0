/*
 * Builds font images and character maps in memory, loads them through KFont and compares the glyph
 * rectangles, measured widths, recorded device calls, log text and status with exact values. An
 * image passes from MakeImage, which paints bands of glyphs, through Tga, which serialises it, to
 * the fixture's Load, which hands the bytes to KFont without touching the disk; the font list test
 * goes through real files instead. A recording device stands in for the renderer, so textures and
 * quads are checked as text lines. It has to be registered before a font is loaded and stay
 * registered until the fonts are gone.
 */
#include "engine/resources/KFont.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/Status.h"
#include "engine/platform/Window.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/TempDir.h"
#include "tests/support/Utf16File.h"
#include "tests/support/WorkingFolder.h"

namespace {

using namespace KEngine;

// Pixels are 32-bit values with alpha in the top byte, then red, green and blue. The marker is
// opaque magenta, which differs from both the ink and the transparent blank, so a scan cannot take
// a glyph's own pixels for its end.
constexpr uint32_t kMarker = 0xFFFF00FF;
constexpr uint32_t kInk = 0xFFFFFFFF;
constexpr uint32_t kBlank = 0x00000000;

// A font image drawn in memory, top row first: the marker at (0, 0) and in column 0 one row below
// the first band, each band's glyphs side by side from column 0, each closed by a marker.
struct FontImage {
    // The pixel at (0, 0) tells the loader which colour is the marker, so a test can choose
    // another colour by overwriting it.
    FontImage(int width, int height) : width(width), height(height), pixels(size_t(width) * size_t(height), kBlank)
    {
        At(0, 0) = kMarker;
    }
    // Rows are stored one after another without padding and the position is not checked, so
    // callers keep x below width and y below height.
    uint32_t& At(int x, int y) { return pixels[size_t(y) * size_t(width) + size_t(x)]; }

    int width, height;
    std::vector<uint32_t> pixels;
};

// Paints one band per inner list, one glyph per width. With line height 16 the bands start at rows
// 1, 18 and 35, because a free row follows each. A band needs the sum of its widths plus one
// marker column per glyph: {10, 12} takes 24 columns. Keep that within the image width, since
// nothing here clips columns.
FontImage MakeImage(int width, int height, int lineHeight, const std::vector<std::vector<int>>& bandWidths)
{
    FontImage image(width, height);
    // The loader reads the line height from this marker: in row 17 it gives 16, because the band
    // begins in row 1. An image too short to hold the row is left without it.
    if (lineHeight + 1 < height) image.At(0, lineHeight + 1) = kMarker;
    int top = 1;
    for (const std::vector<int>& band : bandWidths) {
        int x = 0;
        for (int glyphWidth : band) {
            // Ink is clipped at the bottom edge, which lets a test build a band that only partly
            // fits.
            for (int y = top; y < top + lineHeight && y < height; ++y)
                for (int column = x; column < x + glyphWidth; ++column) image.At(column, y) = kInk;
            // The closing marker sits in the band's top row only. A width of 0 paints no ink and
            // puts the marker in the glyph's own first column.
            image.At(x + glyphWidth, top) = kMarker;
            x += glyphWidth + 1;
        }
        top += lineHeight + 1;
    }
    return image;
}

// The defaults describe a file the loader accepts: uncompressed true colour, 32 bits, no colour
// map, bottom row first. A test overrides a single field to see how that one value is handled.
struct TgaHeader {
    uint8_t type = 2;
    uint8_t depth = 32;
    uint8_t colourMap = 0;
    const char* identifier = "";
    bool topRowFirst = false;
    int width = -1;  // the image's own unless set
    int height = -1;
};

// Writes the 18-byte header, the identifier and then the pixels. A width or height set in the
// header changes only the header; the pixel data keeps the image's real size, so the two can be
// made to disagree.
std::string Tga(const FontImage& image, const TgaHeader& header = {})
{
    const int width = header.width < 0 ? image.width : header.width;
    const int height = header.height < 0 ? image.height : header.height;
    std::string bytes(18, '\0');
    bytes.reserve(18 + 255 + image.pixels.size() * 4);
    // The identifier's length has to fit in this one byte, and the loader needs it to find where
    // the pixels start.
    bytes[0] = char(strlen(header.identifier));
    bytes[1] = char(header.colourMap);
    bytes[2] = char(header.type);
    // Sizes are stored low byte first: 1025 becomes 1 and then 4.
    bytes[12] = char(width & 0xFF);
    bytes[13] = char(width >> 8);
    bytes[14] = char(height & 0xFF);
    bytes[15] = char(height >> 8);
    bytes[16] = char(header.depth);
    // The low bits announce 8 bits of alpha, and 0x20 says that the first row in the file is the
    // top one.
    bytes[17] = char(8 | (header.topRowFirst ? 0x20 : 0));
    bytes += header.identifier;
    for (int row = 0; row < image.height; ++row) {
        // TGA files start with the bottom row unless the flag above is set, so the rows are
        // written in reverse by default.
        const int y = header.topRowFirst ? row : image.height - 1 - row;
        for (int x = 0; x < image.width; ++x) {
            const uint32_t pixel = image.pixels[size_t(y) * size_t(image.width) + size_t(x)];
            // The file order is blue, green, red, alpha, which is the pixel value from its lowest
            // byte up.
            const char bgra[4] = {char(pixel), char(pixel >> 8), char(pixel >> 16), char(pixel >> 24)};
            bytes.append(bgra, 4);
        }
    }
    return bytes;
}

// The pointer borrows the string's storage, so the string has to outlive its use.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Fonts returned by Load belong to the test and die with its local variables, before TearDown.
// Those from GetFont belong to KFont's list, so TearDown deletes them while the device is still
// registered.
struct KFontTest : testing::Test {
    void SetUp() override { SetRenderDevice(&device); }
    void TearDown() override
    {
        KFont::DeleteAllFonts();
        SetRenderDevice(nullptr);
    }
    std::unique_ptr<KFont> Load(const std::string& image, const std::string& map, const char* face = "Test")
    {
        return std::unique_ptr<KFont>(
            KFont::FromBytes(face, Bytes(image), image.size(), Bytes(map), map.size()));
    }
    // Clears the recorded calls first, so the line returned can only come from this DrawText.
    std::string Drawn(KFont& font, const TextStyle& style, float x, float y, const char16_t* text, int maxChars = -1)
    {
        device.calls.clear();
        EXPECT_TRUE(font.DrawText(style, device.renderer, x, y, text, maxChars));
        return device.calls.empty() ? "" : device.calls.back();
    }

    KTest::LogCapture log;
    KTest::RecordingRenderDevice device;
};

// 100 x 60 with line height 16: bands at rows 1, 18 and 35. A is 10 wide, B 12, the line "CD"
// shares glyph 2 (5 wide) and the empty line before it uses up no index; E is in the third band.
std::unique_ptr<KFont> LoadStandard(KFontTest& test)
{
    // A tab ends a map entry just as a line break does: "CD" takes glyph 2 and E moves on to glyph
    // 3. The \r of a line ending maps to no glyph of its own.
    return test.Load(Tga(MakeImage(100, 60, 16, {{10, 12}, {5}, {7}})), KTest::Utf16Bytes(u"A\r\nB\r\n\r\nCD\tE\n"));
}

// [SECTION] Loading

TEST_F(KFontTest, ImageBecomesAPowerOfTwoTextureWithAnAlphaMaterial)
{
    // 100 x 60 is rounded up to 128 x 64, while the glyph rectangles stay in image pixels. B
    // starts at column 11, past A's ten columns and its marker.
    std::unique_ptr<KFont> font = LoadStandard(*this);
    ASSERT_TRUE(font);
    EXPECT_EQ(device.calls, (std::vector<std::string>{
                                "CreateTexture(128, 64, 13, 8, 0) -> texture#1",
                                "CreateMaterial(2, flags 0x0, alpha 1, stages [blend 1, texture#1]) -> material#2",
                            }));
    EXPECT_EQ(font->LineHeight(), 16);
    ASSERT_EQ(font->GlyphCount(), 4);
    const GlyphRect expected[] = {{0, 1, 10, 16}, {11, 1, 12, 16}, {0, 18, 5, 16}, {0, 35, 7, 16}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(font->Glyph(i).x, expected[i].x) << i;
        EXPECT_EQ(font->Glyph(i).y, expected[i].y) << i;
        EXPECT_EQ(font->Glyph(i).width, expected[i].width) << i;
        EXPECT_EQ(font->Glyph(i).height, expected[i].height) << i;
    }
    EXPECT_EQ(log.Text(), "");
}

// A quad lists position and size, then texture position and size as fractions of 128 x 64: B's
// column 11 gives 11 / 128 = 0.0859375. Measuring puts one spacing between neighbouring characters
// and scales the sum, so "AB" is (10 + 2 + 12) * 2 = 48. A missing character counts for that
// spacing, giving "AzB" 10 + 12 + 2 * 2 = 26, yet drawing skips it completely and B follows A at
// 10 + 10 + 2 = 22.
TEST_F(KFontTest, MeasuresAndDrawsTexts)
{
    std::unique_ptr<KFont> font = LoadStandard(*this);
    ASSERT_TRUE(font);
    struct Case {
        const char* what;
        const char16_t* text;
        int spacing;
        float scale;
        int maxChars;
        float width;
        const char* drawn;  // after "DrawQuads(material#2, (1, 1, 1, 1), "
    };
    const Case cases[] = {
        {"spacing and scale", u"AB", 2, 2, -1, 48,
         "2, [10, 20, 20, 32 | 0, 0.015625, 0.078125, 0.25], [34, 20, 24, 32 | 0.0859375, 0.015625, 0.09375, 0.25])"},
        {"a missing character", u"AzB", 2, 1, -1, 26,
         "2, [10, 20, 10, 16 | 0, 0.015625, 0.078125, 0.25], [22, 20, 12, 16 | 0.0859375, 0.015625, 0.09375, 0.25])"},
        {"two characters of one glyph", u"CD", 0, 1, -1, 10,
         "2, [10, 20, 5, 16 | 0, 0.28125, 0.0390625, 0.25], [15, 20, 5, 16 | 0, 0.28125, 0.0390625, 0.25])"},
        {"the third band", u"E", 0, 0.5f, -1, 3.5f, "1, [10, 20, 3.5, 8 | 0, 0.546875, 0.0546875, 0.25])"},
        {"a line break is a character", u"A\nB", 0, 1, -1, 22,
         "2, [10, 20, 10, 16 | 0, 0.015625, 0.078125, 0.25], [20, 20, 12, 16 | 0.0859375, 0.015625, 0.09375, 0.25])"},
        {"cut at one character", u"AB", 0, 1, 1, 10, "1, [10, 20, 10, 16 | 0, 0.015625, 0.078125, 0.25])"},
        {"only missing characters", u"zz", 3, 1, -1, 3, "0)"},
        {"empty", u"", 3, 1, -1, 0, "0)"},
    };
    for (const Case& c : cases) {
        TextStyle style;
        style.spacing = c.spacing;
        style.scale = c.scale;
        // Starts at a value no case expects, so the empty text must really write its 0.
        float width = -1;
        EXPECT_TRUE(font->MeasureText(style, c.text, width, c.maxChars)) << c.what;
        EXPECT_FLOAT_EQ(width, c.width) << c.what;
        EXPECT_EQ(Drawn(*font, style, 10, 20, c.text, c.maxChars),
                  std::string("DrawQuads(material#2, (1, 1, 1, 1), ") + c.drawn)
            << c.what;
    }

    // The tint is passed to the device unchanged, and scale 2 turns height 16 into 32 and B's 12
    // into 24. An empty text still reaches the device, with 0 quads.
    TextStyle tinted{1, 0.5f, 0, 0.25f, 2, 0};
    EXPECT_EQ(Drawn(*font, tinted, 0, 0, u""), "DrawQuads(material#2, (1, 0.5, 0, 0.25), 0)");
    EXPECT_FLOAT_EQ(font->GetHeight(tinted), 32);
    EXPECT_FLOAT_EQ(font->GetCharWidth(tinted, u'B'), 24);
    EXPECT_FLOAT_EQ(font->GetCharWidth(tinted, u'z'), 0);
    EXPECT_EQ(font->FindGlyph(u'z').width, 0);
}

// The map gives A to glyphs 0 and 1 and U+0100 to glyphs 2 and 3. With widths 3, 4, 5 and 6 the
// result tells which entry won: 3 for A and 5 for U+0100.
TEST_F(KFontTest, ACodeListedTwiceKeepsItsFirstGlyph)
{
    std::unique_ptr<KFont> font =
        Load(Tga(MakeImage(64, 20, 8, {{3, 4, 5, 6}})), KTest::Utf16Bytes(u"A\nA\u0141\n\u00FF\u0100\n\u0100\u01FF"));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->FindGlyph(u'A').width, 3);
    // U+0141 shares the bucket of 'A' (low byte 0x41).
    EXPECT_EQ(font->FindGlyph(u'\u0141').width, 4);
    // U+0241 has the low byte 0x41 too but is not in the map, so a bucket hit must still compare
    // the whole code.
    EXPECT_EQ(font->FindGlyph(u'\u0241').width, 0);
    // Either side of the codes found without a bucket.
    EXPECT_EQ(font->FindGlyph(u'\u00FF').width, 5);
    EXPECT_EQ(font->FindGlyph(u'\u0100').width, 5);
    EXPECT_EQ(font->FindGlyph(u'\u01FF').width, 6);
    EXPECT_EQ(font->FindGlyph(u'\u00FE').width, 0);
}

// [SECTION] Failures

TEST_F(KFontTest, EveryFailureLogsItsTextAndStatus)
{
    // The smallest useful font: line height 4 and a single glyph, so index 0 is the only valid
    // one.
    const std::string standard = Tga(MakeImage(32, 12, 4, {{3}}));
    const std::string map = KTest::Utf16Bytes(u"A");
    std::string shortPixels = standard;
    shortPixels.resize(shortPixels.size() - 1);
    struct Case {
        const char* what;
        std::string image;
        std::string map;
        const char* face;
        const char* message;
        // -1 leaves the status unchecked for that case.
        int status;
    };
    // The order of the loader's checks shows in the messages. The image of height 1025 holds only
    // 12 rows of pixels, so the size must be refused before the data is found too short, which
    // would log nothing. The last face checks that a name containing % is printed as it stands and
    // not read as a format.
    const Case cases[] = {
        {"a short header", standard.substr(0, 17), map, "Test", "", -1},
        {"run-length image", Tga(MakeImage(32, 12, 4, {{3}}), {.type = 10}), map, "Test", "", -1},
        {"short pixel data", shortPixels, map, "Test", "", -1},
        {"width 0", Tga(MakeImage(32, 12, 4, {{3}}), {.width = 0}), map, "Test",
         "Cant load texture for the font 'Test' because one or both of it dimensions is greater than 1024 pixels.", 1},
        {"height 1025", Tga(MakeImage(32, 12, 4, {{3}}), {.height = 1025}), map, "Test",
         "Cant load texture for the font 'Test' because one or both of it dimensions is greater than 1024 pixels.", 1},
        {"24 bits", Tga(MakeImage(32, 12, 4, {{3}}), {.depth = 24}), map, "Test",
         "KFont::LoadTexture(): 'Data\\Gfx\\Ui\\Fonts\\Test.tga' is not an uncompressed 32-bit image.\n", 1},
        {"a colour map", Tga(MakeImage(32, 12, 4, {{3}}), {.colourMap = 1}), map, "Test",
         "KFont::LoadTexture(): 'Data\\Gfx\\Ui\\Fonts\\Test.tga' is not an uncompressed 32-bit image.\n", 1},
        {"no second marker in column 0", Tga(FontImage(32, 12)), map, "Test",
         "Cant determine font height by scanning texture for font 'Test'.", 1},
        {"no glyph", Tga(MakeImage(32, 12, 4, {})), map, "Test",
         "No character images found while scanning texture of font 'Test'.", 1},
        {"no byte-order mark", standard, KTest::Utf16Bytes(u"A", false), "Test",
         "Map file for font 'Test' have not wchar_t format.", 1},
        {"an empty map", standard, "", "Test", "Map file for font 'Test' have not wchar_t format.", 1},
        {"one index too many", standard, KTest::Utf16Bytes(u"A\nB"), "Test",
         "Image index is too big for font 'Test'.", 1},
        {"a face that looks like a format", standard, KTest::Utf16Bytes(u"A\nB"), "%s%n",
         "Image index is too big for font '%s%n'.", 1},
    };
    for (const Case& c : cases) {
        KTest::LogCapture caseLog;
        // Most cases expect the same status 1, so it is reset to keep one case's result from
        // passing for the next.
        SetStatus(0);
        EXPECT_FALSE(Load(c.image, c.map, c.face)) << c.what;
        EXPECT_EQ(caseLog.Text(), c.message) << c.what;
        if (c.status >= 0) {
            EXPECT_EQ(GetStatus(), c.status) << c.what;
        }
    }
}

// The fixture's log gathers both messages, and they run together because neither ends in a line
// break.
TEST_F(KFontTest, NullTextIsRefused)
{
    std::unique_ptr<KFont> font = LoadStandard(*this);
    ASSERT_TRUE(font);
    // Drops the calls made while loading, so the list staying empty proves that the refused text
    // drew nothing.
    device.calls.clear();
    float width = 7;
    SetStatus(0);
    EXPECT_FALSE(font->MeasureText(TextStyle{}, nullptr, width, -1));
    EXPECT_EQ(GetStatus(), 3);
    SetStatus(0);
    EXPECT_FALSE(font->DrawText(TextStyle{}, device.renderer, 0, 0, nullptr, -1));
    EXPECT_EQ(GetStatus(), 3);
    EXPECT_EQ(log.Text(), "Pointer to string is NULL.Pointer to string is NULL.");
    EXPECT_TRUE(device.calls.empty());
}

// A texture the device refuses ends the load with a null font and without a message from KFont.
TEST_F(KFontTest, NoTextureNoFont)
{
    device.failing.insert("CreateTexture");
    EXPECT_FALSE(LoadStandard(*this));
    EXPECT_EQ(log.Text(), "");
}

// [SECTION] The image header and the scans

// The texel at (x, y) of the font's texture.
uint32_t Texel(KFont& font, int x, int y)
{
    KRenderTexture* texture = font.Texture();
    const uint32_t texel = static_cast<const uint32_t*>(texture->Lock(0, 0))[size_t(y) * texture->Width() + size_t(x)];
    texture->Unlock();
    return texel;
}

// The corner marker and a unique pixel in the bottom row make an upside-down load visible. The
// 12-byte identifier equals three pixels, so a loader that did not skip it would shift the image
// by three columns.
TEST_F(KFontTest, RowsStandUprightWhicheverRowTheFileStartsWith)
{
    FontImage image = MakeImage(20, 10, 4, {{3}});
    image.At(1, 9) = 0xFF123456;  // bottom row
    for (const TgaHeader& header : {TgaHeader{}, TgaHeader{.identifier = "made by hand"},
                                    TgaHeader{.topRowFirst = true}}) {
        std::unique_ptr<KFont> font = Load(Tga(image, header), KTest::Utf16Bytes(u"A"));
        ASSERT_TRUE(font) << header.identifier << header.topRowFirst;
        EXPECT_EQ(Texel(*font, 0, 0), kMarker);
        EXPECT_EQ(Texel(*font, 1, 9), 0xFF123456u);
        EXPECT_EQ(Texel(*font, 1, 1), kInk);
        EXPECT_EQ(font->Glyph(0).width, 3);
    }
}

TEST_F(KFontTest, ScansStayInsideTheImage)
{
    struct Case {
        const char* what;
        FontImage image;
        std::vector<int> widths;  // of the glyphs found, in order
    };
    // Line height 4: bands at rows 1, 6, 11; a 14-row image cuts the third band.
    FontImage unclosed = MakeImage(20, 14, 4, {{3}});
    for (int x = 4; x < 9; ++x) unclosed.At(x, 1) = kInk;  // a glyph after the first without its marker
    // After the first glyph the next one starts in column 4. A marker in that first column does
    // not close it; the one in column 7 does, giving width 3. At the start of a band, column 0
    // does count, which is why the last case expects a glyph of width 0.
    FontImage sideBySide = MakeImage(20, 14, 4, {{3}});
    sideBySide.At(4, 1) = kMarker;  // right after the first glyph's marker
    sideBySide.At(7, 1) = kMarker;
    Case cases[] = {
        {"a band cut by the bottom", MakeImage(20, 14, 4, {{3}, {2}, {5}}), {3, 2}},
        {"a glyph without its marker", unclosed, {3}},
        {"two markers side by side", sideBySide, {3, 3}},
        {"a marker in the first column", MakeImage(20, 14, 4, {{3}, {0, 2}}), {3, 0, 2}},
    };
    for (Case& c : cases) {
        std::unique_ptr<KFont> font = Load(Tga(c.image), KTest::Utf16Bytes(u"A"));
        ASSERT_TRUE(font) << c.what;
        std::vector<int> widths;
        for (int i = 0; i < font->GlyphCount(); ++i) widths.push_back(font->Glyph(i).width);
        EXPECT_EQ(widths, c.widths) << c.what;
    }

    // A marker of 0, the value of the texture's padding: no scan may reach past the image. Column
    // 0 has no marker in the 20 x 5 image (row 5 would give line height 4), and the top row of
    // the 20 x 14 one has only the glyph's.
    const auto inked = [](int width, int height) {
        // Ink everywhere but the corner means that any further 0 is either placed by the test or
        // lies in the padding.
        FontImage image(width, height);
        for (uint32_t& pixel : image.pixels) pixel = kInk;
        image.At(0, 0) = 0;
        return image;
    };
    KTest::LogCapture caseLog;
    EXPECT_FALSE(Load(Tga(inked(20, 5)), KTest::Utf16Bytes(u"A")));
    EXPECT_EQ(caseLog.Text(), "Cant determine font height by scanning texture for font 'Test'.");
    // The marker in row 5 gives line height 4 and the one in column 3 closes a glyph of width 3.
    // If a scan ran on past column 19, the padding would pass for a marker and add glyphs.
    FontImage narrow = inked(20, 14);
    narrow.At(0, 5) = 0;
    narrow.At(3, 1) = 0;
    std::unique_ptr<KFont> font = Load(Tga(narrow), KTest::Utf16Bytes(u"A"));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->GlyphCount(), 1);
    EXPECT_EQ(font->Glyph(0).width, 3);
}

TEST_F(KFontTest, AtMostSixtyFiveThousandFiveHundredThirtySixGlyphs)
{
    // Line height 1: 512 one-pixel glyphs in each of 149 bands.
    FontImage image(1024, 300);
    image.At(0, 2) = kMarker;
    for (int top = 1; top < 300; top += 2)
        for (int x = 1; x < 1024; x += 2) image.At(x, top) = kMarker;
    std::unique_ptr<KFont> font = Load(Tga(image), KTest::Utf16Bytes(u"A"));
    ASSERT_TRUE(font);
    EXPECT_EQ(font->GlyphCount(), 65536);
    EXPECT_TRUE(font->AddMapping(u'x', 65535));
    // With 512 glyphs to a band, index 65535 is the last glyph of the 128th band, and bands of
    // line height 1 start at rows 1, 3, 5 and so on, here row 255.
    EXPECT_EQ(font->FindGlyph(u'x').y, 1 + 2 * 127);
    EXPECT_FALSE(font->AddMapping(u'y', 65536));
    EXPECT_EQ(log.Text(), "Image index is too big for font 'Test'.");
}

// [SECTION] The font list

TEST_F(KFontTest, GetFontLoadsAFaceOnceAndTriesAFailedOneAgain)
{
    KTest::TempDir data;
    KTest::WorkingFolder folder(data.Path());
    // With no files yet the face fails, and the failure leaves no entry behind, so the same name
    // can load once the files exist.
    EXPECT_EQ(KFont::GetFont("Plain"), nullptr);
    EXPECT_EQ(KFont::FontCount(), 0);

    data.Write("Data/Gfx/Ui/Fonts/Plain.tga", Tga(MakeImage(32, 12, 4, {{3, 5}})));
    KTest::WriteUtf16File(data, "Data/Gfx/Ui/Fonts/Plain.map", u"A\nB\n");
    data.Write("Data/Gfx/Ui/Fonts/Bold.tga", Tga(MakeImage(32, 12, 4, {{6}})));
    KTest::WriteUtf16File(data, "Data/Gfx/Ui/Fonts/Bold.map", u"A\n");
    KFont* plain = KFont::GetFont("Plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(KFont::GetFont("Plain"), plain);
    // Face names compare case-sensitively: the same files give another font.
    KFont* other = KFont::GetFont("plain");
    EXPECT_NE(other, nullptr);
    EXPECT_NE(other, plain);
    KFont* bold = KFont::GetFont("Bold");
    ASSERT_NE(bold, nullptr);
    EXPECT_EQ(KFont::FontCount(), 3);
    EXPECT_EQ(plain->FindGlyph(u'B').width, 5);
    EXPECT_EQ(bold->FindGlyph(u'A').width, 6);
    // One texture per font in the list: neither the failed attempt nor the repeated request for
    // "Plain" created one.
    EXPECT_EQ(device.CallsOf("CreateTexture").size(), 3u);

    // The list owns its fonts, so plain, other and bold must not be used from here on.
    KFont::DeleteAllFonts();
    EXPECT_EQ(KFont::FontCount(), 0);
    EXPECT_EQ(log.Text(), "");
}

}  // namespace
