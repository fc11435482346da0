/*
 * Loads a bitmap font from an image and a character list, finds glyphs by character code, and
 * measures and draws text with them. The image has to be loaded before the character list, because
 * AddMapping checks each glyph index against the glyphs that ScanGlyphs cut out of the image.
 * PrepareGlyphQuads then turns those glyphs into ready quads, which DrawText scales, places along
 * a pen position and hands to the renderer together. Fonts from GetFont share one list and stay
 * there until they are deleted; fonts from FromBytes belong to the caller.
 */
#include "engine/resources/KFont.h"

#include <cstring>
#include <new>
#include <vector>

#include "engine/foundation/ByteReader.h"
#include "engine/foundation/KFile.h"
#include "engine/foundation/Log.h"
#include "engine/foundation/Status.h"
#include "engine/platform/KMaterialDesc.h"
#include "engine/platform/Window.h"

namespace KEngine {

namespace {

constexpr const char* kFontFolder = "Data\\Gfx\\Ui\\Fonts\\";
constexpr size_t kTgaHeaderBytes = 18;
constexpr uint8_t kTgaTrueColour = 2;
constexpr uint8_t kTgaTopLeftOrigin = 1u << 5;
// Nothing past the header, the longest identifier and the largest image is ever read.
constexpr size_t kMaxImageFileBytes = kTgaHeaderBytes + 255 + size_t(KFont::kMaxImageSide) * KFont::kMaxImageSide * 4;
constexpr char16_t kByteOrderMark = 0xFEFF;

using FontList = IntrusiveList<KFont, &KFont::listLink>;

// The list is built on the first call, so it does not depend on the order in which static objects
// of other files are constructed.
FontList& Fonts()
{
    static FontList fonts;
    return fonts;
}

// Loose file first, then the pak; false without a message when it cannot be opened or read.
bool ReadFontFile(const KString& path, size_t maxBytes, std::vector<uint8_t>& bytes)
{
    KFile file(path);
    if (!file.OpenRead()) return false;
    const int size = file.GetSize();
    if (size < 0) return false;
    // A file longer than maxBytes is cut, not refused; the parsers see only the part that was
    // read.
    bytes.resize(size_t(size) < maxBytes ? size_t(size) : maxBytes);
    return file.Read(bytes.data(), int(bytes.size())) == int(bytes.size());
}

// Gives 1 for 1, 128 for 100 and 1024 for 1024. The callers pass sides of at most kMaxImageSide,
// so the shift cannot overflow.
int PowerOfTwoAtLeast(int side)
{
    int power = 1;
    while (power < side) power <<= 1;
    return power;
}

bool IsSeparator(char16_t unit) { return unit == u'\t' || unit == u'\n' || unit == u'\r'; }

}  // namespace

// [SECTION] The font list

KFont::KFont(const KString& face) : faceName(face) {}

KFont::~KFont()
{
    for (KArray<GlyphMapping>*& bucket : buckets) {
        delete bucket;
        bucket = nullptr;
    }
    material.Release();
    texture.Release();
    // Also reached by fonts that were never listed: those from FromBytes and those whose loading
    // failed in GetFont.
    FontList::Unlink(this);
}

// A face enters the list only after both files have loaded, so a failed face is not remembered and
// the next call tries its files again.
KFont* KFont::GetFont(const KString& face)
{
    for (KFont* font = Fonts().Head(); font; font = FontList::Next(font))
        if (font->faceName.Equals(face)) return font;

    KFont* font = new (std::nothrow) KFont(face);
    if (!font) {
        LogStatus(kStatusNoObject, "Cant create font object.");
        return nullptr;
    }
    // The image goes first: LoadMap on a font without glyphs would refuse the first code it meets.
    if (!font->LoadTexture() || !font->LoadMap()) {
        delete font;
        return nullptr;
    }
    Fonts().PushFront(font);
    return font;
}

// The list is not searched either, so two calls with the same face give two independent fonts.
KFont* KFont::FromBytes(const KString& face, const uint8_t* image, size_t imageSize, const uint8_t* map,
                        size_t mapSize)
{
    KFont* font = new (std::nothrow) KFont(face);
    if (!font) {
        LogStatus(kStatusNoObject, "Cant create font object.");
        return nullptr;
    }
    if (!font->LoadTexture(image, imageSize) || !font->LoadMap(map, mapSize)) {
        delete font;
        return nullptr;
    }
    return font;
}

// The loop ends because the destructor unlinks each font and so moves the head on. Pointers that
// GetFont returned earlier are invalid afterwards.
void KFont::DeleteAllFonts()
{
    while (KFont* font = Fonts().Head()) delete font;
}

int KFont::FontCount() { return Fonts().Count(); }

KString KFont::FilePath(const char* extension) const { return KString(kFontFolder) + faceName + extension; }

// The texture coordinates are worked out here once instead of for every character drawn.
void KFont::PrepareGlyphQuads()
{
    KRenderTexture* live = texture.Live();
    // The divisor is the size of the texture, not of the image, which may fill only a part of it.
    // In a 128-texel-wide texture made for a 100-pixel image, a glyph at x = 64 gets u = 0.5.
    const float inverseWidth = 1.0f / float(live->Width());
    const float inverseHeight = 1.0f / float(live->Height());
    glyphQuads.Resize(glyphs.Count());
    for (int32_t i = 0; i < glyphs.Count(); ++i) {
        const GlyphRect& glyph = glyphs[i];
        glyphQuads[i] = {0, 0, float(glyph.width), float(glyph.height), float(glyph.x) * inverseWidth,
                         float(glyph.y) * inverseHeight, float(glyph.width) * inverseWidth,
                         float(glyph.height) * inverseHeight};
    }
}

// [SECTION] The image

bool KFont::LoadTexture()
{
    std::vector<uint8_t> bytes;
    if (!ReadFontFile(FilePath(".tga"), kMaxImageFileBytes, bytes)) return false;
    return LoadTexture(bytes.data(), bytes.size());
}

// Parses the header, creates texture and material, copies the rows and cuts the glyphs out of
// them. Any failure returns false and leaves the font partly filled; GetFont and FromBytes then
// delete it.
bool KFont::LoadTexture(const uint8_t* bytes, size_t size)
{
    ByteReader in(bytes, size);
    const uint8_t* header = in.Bytes(kTgaHeaderBytes);
    if (!header || header[2] != kTgaTrueColour) return false;
    const int width = ReadLE16(header + 12);
    const int height = ReadLE16(header + 14);
    // A side of zero ends here as well as one above the limit, with the same message.
    if (width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide) {
        LogStatus(kStatusFailure,
                  "Cant load texture for the font '%s' because one or both of it dimensions is greater than 1024 "
                  "pixels.",
                  faceName.CStr());
        return false;
    }
    // The rows are copied as they are: anything but plain 32-bit pixels would be drawn as noise.
    if (header[1] != 0 || header[16] != 32) {
        LogStatus(kStatusFailure, "KFont::LoadTexture(): '%s' is not an uncompressed 32-bit image.\n",
                  FilePath(".tga").CStr());
        return false;
    }
    // The reader has to step over it, because the pixel rows follow directly once a colour map has
    // been ruled out.
    in.Bytes(header[0]);  // the image identifier
    const bool topRowFirst = (header[17] & kTgaTopLeftOrigin) != 0;

    KRenderDevice* device = GetRenderDevice();
    const int textureWidth = PowerOfTwoAtLeast(width);
    const int textureHeight = PowerOfTwoAtLeast(height);
    // Without a render device a new font's texture stays empty, and the check below ends the
    // loading.
    if (device) device->CreateTexture(textureWidth, textureHeight, kTextureFormatBgra8, kTextureUsageFrames, 0, texture);
    // The rows are written with the size asked for: a texture of another size is no texture.
    KRenderTexture* live = texture.Live();
    if (!live || live->Width() != uint32_t(textureWidth) || live->Height() != uint32_t(textureHeight)) return false;

    KMaterialDesc desc;
    desc.ResizeStages(1);
    desc.stages[0].blendMode = kBlendAlpha;
    desc.stages[0].texture = texture;
    device->CreateMaterial(kMaterialKindStandard, desc, material);

    // From here on each way out has to unlock the texture.
    auto* texels = static_cast<uint32_t*>(live->Lock(0, 0));
    if (!texels) return false;
    const size_t rowBytes = size_t(width) * 4;
    for (int row = 0; row < height; ++row) {
        const uint8_t* source = in.Bytes(rowBytes);
        if (!source) {
            live->Unlock();
            return false;
        }
        // With a height of 64 and the bottom row first, row 0 of the file lands in texture row 63.
        const int target = topRowFirst ? row : height - 1 - row;
        // Lines lie textureWidth texels apart, not width: a 100-pixel image in a 128-texel texture
        // leaves the last 28 texels of each line unwritten.
        uint32_t* line = texels + size_t(target) * size_t(textureWidth);
        for (int x = 0; x < width; ++x) line[x] = ReadLE32(source + size_t(x) * 4);
    }
    // The scan reads the locked texels, so it has to finish before Unlock; the quads need only the
    // glyph rectangles it leaves behind.
    const bool found = ScanGlyphs(texels, textureWidth, width, height);
    live->Unlock();
    if (found) PrepareGlyphQuads();
    return found;
}

// Every read stays inside the width x height image in the top-left corner of the texture.
bool KFont::ScanGlyphs(const uint32_t* texels, int pitch, int width, int height)
{
    const auto at = [&](int x, int y) { return texels[size_t(y) * size_t(pitch) + size_t(x)]; };
    // Compared as a whole 32-bit pixel, so a marker has to match in alpha too.
    const uint32_t marker = at(0, 0);

    int markerRow = 1;
    while (markerRow < height && at(0, markerRow) != marker) ++markerRow;
    if (markerRow >= height) {
        LogStatus(kStatusFailure, "Cant determine font height by scanning texture for font '%s'.", faceName.CStr());
        return false;
    }
    // A marker in row 17 gives a line height of 16; one directly in row 1 gives 0.
    lineHeight = markerRow - 1;

    // Counted first, so a large image sizes the glyph array once instead of step by step.
    const auto scanBands = [&](auto&& found) {
        int count = 0;
        // With line height 16 and image height 35 the bands start at rows 1 and 18. The test top <
        // height matters for line height 0, where the other test alone would let top reach the row
        // below the image.
        for (int top = 1; top < height && top + lineHeight <= height; top += lineHeight + 1) {
            int start = 0;
            for (int x = 0; x < width && count < kMaxGlyphs; ++x) {
                if (at(x, top) != marker) continue;
                // Markers at columns 8 and 14 give glyphs at x = 0 with width 8 and at x = 9 with
                // width 5. Pixels after the last marker of a band belong to no glyph.
                found(count++, GlyphRect{start, top, x - start, lineHeight});
                start = x + 1;
                ++x;  // the pixel after a marker belongs to the next glyph
            }
        }
        return count;
    };
    // Both passes walk the same texels with the same limit, so each index of the second fits the
    // array sized by the first.
    glyphs.Resize(scanBands([](int, const GlyphRect&) {}));
    scanBands([&](int index, const GlyphRect& glyph) { glyphs[index] = glyph; });
    if (glyphs.IsEmpty()) {
        LogStatus(kStatusFailure, "No character images found while scanning texture of font '%s'.", faceName.CStr());
        return false;
    }
    return true;
}

// [SECTION] The character list

bool KFont::LoadMap()
{
    std::vector<uint8_t> bytes;
    if (!ReadFontFile(FilePath(".map"), SIZE_MAX, bytes)) return false;
    return LoadMap(bytes.data(), bytes.size());
}

// After the mark, the units A, a, TAB, TAB, B map A and a to glyph 0 and B to glyph 1: a second
// separator in a row moves nothing on, nor do separators at the start. An odd last byte is
// ignored.
bool KFont::LoadMap(const uint8_t* bytes, size_t size)
{
    if (size < 2 || ReadLE16(bytes) != kByteOrderMark) {
        LogStatus(kStatusFailure, "Map file for font '%s' have not wchar_t format.", faceName.CStr());
        return false;
    }
    int glyphIndex = 0;
    bool inRun = false;
    for (size_t at = 2; at + 2 <= size; at += 2) {
        const char16_t unit = ReadLE16(bytes + at);
        if (IsSeparator(unit)) {
            if (inRun) ++glyphIndex;
            inRun = false;
            continue;
        }
        if (!AddMapping(unit, glyphIndex)) return false;
        inRun = true;
    }
    return true;
}

// Needs the glyphs of the image. As there are at most kMaxGlyphs of them, an accepted index fits
// the 16 bits of GlyphMapping.
bool KFont::AddMapping(char16_t code, int glyphIndex)
{
    if (glyphIndex < 0 || glyphIndex >= glyphs.Count()) {
        LogStatus(kStatusFailure, "Image index is too big for font '%s'.", faceName.CStr());
        return false;
    }
    if (code < kDirectCodes) {
        // Glyph 0 is stored as 1, which lets the zeroed table mean "not listed". The test keeps
        // the first glyph of a code listed twice.
        if (directGlyphs[code] == 0) directGlyphs[code] = uint32_t(glyphIndex) + 1;
        return true;
    }
    // Codes share a bucket by their low byte: 0x0141 and 0x0241 both go to bucket 0x41, which is
    // why each entry keeps its full code.
    KArray<GlyphMapping>*& bucket = buckets[code & 0xFF];
    if (!bucket) bucket = new (std::nothrow) KArray<GlyphMapping>(kGrowBy);
    if (!bucket) {
        LogStatus(kStatusNoObject, "Cant allocate memory for map line for font '%s'.", faceName.CStr());
        return false;
    }
    bucket->Append({uint16_t(code), uint16_t(glyphIndex)});
    return true;
}

// A code listed twice keeps its first glyph.
int32_t KFont::BucketGlyphIndex(char16_t code) const
{
    if (const KArray<GlyphMapping>* bucket = buckets[code & 0xFF])
        for (const GlyphMapping& mapping : *bucket)
            if (mapping.code == code) return mapping.glyph;
    return -1;
}

GlyphRect KFont::FindGlyph(char16_t code) const
{
    const int32_t index = GlyphIndex(code);
    return index < 0 ? GlyphRect{} : glyphs[index];
}

// [SECTION] Measuring and drawing

float KFont::GetHeight(const TextStyle& style) { return float(lineHeight) * style.scale; }

float KFont::GetCharWidth(const TextStyle& style, char16_t code) { return float(FindGlyph(code).width) * style.scale; }

bool KFont::MeasureText(const TextStyle& style, const char16_t* text, float& width, int maxChars)
{
    if (!text) {
        LogStatus(kStatusBadArgument, "Pointer to string is NULL.");
        return false;
    }
    int64_t sum = 0;
    // Widths 8 and 5 with spacing 1 add up to 15, and taking off the spacing after the last glyph
    // leaves 14, or 28 at scale 2. The test against zero keeps an empty text at width 0.
    for (int i = 0; text[i] && (maxChars < 0 || i < maxChars); ++i) sum += FindGlyph(text[i]).width + style.spacing;
    if (sum != 0) sum -= style.spacing;
    width = float(sum) * style.scale;
    return true;
}

bool KFont::DrawText(const TextStyle& style, KRenderer2D& renderer, float x, float y, const char16_t* text,
                     int maxChars)
{
    if (!text) {
        LogStatus(kStatusBadArgument, "Pointer to string is NULL.");
        return false;
    }
    int length = 0;
    while (text[length] && (maxChars < 0 || length < maxChars)) ++length;
    // Sized once and cut to the glyphs drawn, so that the loop makes no call.
    quads.Resize(length);
    // Taken after the resize, which may move the storage.
    KQuad* out = quads.Data();
    const KQuad* glyphQuad = glyphQuads.Data();
    int drawn = 0;
    float pen = x;
    const float scale = style.scale;
    const float advanceSpacing = float(style.spacing) * scale;
    for (int i = 0; i < length; ++i) {
        const int32_t index = GlyphIndex(text[i]);
        if (index < 0) continue;
        const KQuad& glyph = glyphQuad[index];
        if (glyph.width == 0) continue;
        const float width = glyph.width * scale;
        // With x = 10, scale 2, spacing 1 and glyph widths 8 and 5, the quads start at 10 and at
        // 10 + 2 + 16 = 28.
        out[drawn++] = {pen, y, width, glyph.height * scale, glyph.u, glyph.v, glyph.uWidth, glyph.vHeight};
        pen += advanceSpacing + width;
    }
    // The count drawn is at most length, so this only shrinks the array, and out is still passed
    // on below.
    quads.Resize(drawn);
    renderer.DrawQuads(material.Live(), KColour{style.red, style.green, style.blue, style.alpha}, drawn, out);
    return true;
}

}  // namespace KEngine
