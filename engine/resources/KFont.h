// KFont: a bitmap font, one image with every glyph of a face and a character list, loaded once
// from "Data\Gfx\Ui\Fonts\<face>.tga" and ".map" and drawn as one batch of quads per text.
//
// Image: TGA type 2, 32 bits (B, G, R, A), width and height 1..1024, bottom row first unless the
// origin bit (byte 17, bit 5) says top row first; the identifier (its length in byte 0) is
// skipped, a colour map is refused. Pixel (0, 0) is the marker colour. Column 0 is scanned down
// from row 1; the first marker at row i gives the line height i - 1. Bands of that height start
// at row 1, one separator row apart. In a band's top row a marker ends a glyph that runs from its
// start column up to the marker over the band; the next glyph starts right after the marker, and
// that pixel is never a marker itself. Glyphs are numbered band by band, left to right.
//
// Character list: UTF-16LE behind the byte-order mark FEFF. TAB, LF and CR separate; every other
// unit maps to the current glyph index, which moves on at the first separator after a run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/foundation/IntrusiveList.h"
#include "engine/foundation/KArray.h"
#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/platform/KRenderDevice.h"
#include "engine/platform/KRenderer2D.h"
#include "engine/resources/FontInterface.h"

namespace KEngine {

struct GlyphMapping {
    uint16_t code;
    uint16_t glyph;
};
static_assert(sizeof(GlyphMapping) == 4);

// Pixels in the font's image.
struct GlyphRect {
    int32_t x, y, width, height;
};
static_assert(sizeof(GlyphRect) == 16);

class KFont final : public FontInterface {
public:
    static constexpr int kGrowBy = 32;
    static constexpr int kBucketCount = 256;
    static constexpr int kMaxImageSide = 1024;
    static constexpr int kMaxGlyphs = 65536;  // a glyph index of the map is 16 bits
    static constexpr int kDirectCodes = 256;  // codes found without a bucket search: Latin-1

    explicit KFont(const KString& face);
    ~KFont() override;
    KFont(const KFont&) = delete;
    KFont& operator=(const KFont&) = delete;

    // The listed font of the face, else one loaded from its two files and listed; null on failure.
    static KFont* GetFont(const KString& face);
    // A font of the face from the two files' bytes, not listed; the caller deletes it. Null on failure.
    static KFont* FromBytes(const KString& face, const uint8_t* image, size_t imageSize, const uint8_t* map,
                            size_t mapSize);
    // Deletes every listed font.
    static void DeleteAllFonts();
    static int FontCount();

    float GetHeight(const TextStyle& style) override;
    float GetCharWidth(const TextStyle& style, char16_t code) override;
    bool MeasureText(const TextStyle& style, const char16_t* text, float& width, int maxChars) override;
    bool DrawText(const TextStyle& style, KRenderer2D& renderer, float x, float y, const char16_t* text,
                  int maxChars) override;

    // The zero rectangle for a code the map does not list.
    GlyphRect FindGlyph(char16_t code) const;
    bool LoadTexture();
    bool LoadTexture(const uint8_t* bytes, size_t size);
    bool LoadMap();
    bool LoadMap(const uint8_t* bytes, size_t size);
    bool AddMapping(char16_t code, int glyphIndex);

    const KString& Face() const { return faceName; }
    int32_t LineHeight() const { return lineHeight; }
    int32_t GlyphCount() const { return glyphs.Count(); }
    const GlyphRect& Glyph(int32_t index) const { return glyphs[index]; }
    KRenderTexture* Texture() const { return texture.Live(); }
    KRenderMaterial* Material() const { return material.Live(); }

    IntrusiveLink<KFont> listLink;

private:
    KString FilePath(const char* extension) const;
    bool ScanGlyphs(const uint32_t* texels, int pitch, int width, int height);
    // Turns every glyph into the quad that draws it at scale 1 from (0, 0), once the texture is known.
    void PrepareGlyphQuads();
    // -1 for a code the map does not list.
    int32_t GlyphIndex(char16_t code) const
    {
        return code < kDirectCodes ? int32_t(directGlyphs[code]) - 1 : BucketGlyphIndex(code);
    }
    int32_t BucketGlyphIndex(char16_t code) const;

    KUnknownPtr<KRenderTexture> texture;
    KUnknownPtr<KRenderMaterial> material;
    KArray<GlyphMapping>* buckets[kBucketCount] = {};  // the codes from kDirectCodes up
    uint32_t directGlyphs[kDirectCodes] = {};           // glyph index + 1; 0: not listed
    KArray<GlyphRect> glyphs{kGrowBy};
    KArray<KQuad> glyphQuads{kGrowBy};  // one per glyph, in texture coordinates
    int32_t lineHeight = 0;
    KArray<KQuad> quads{kGrowBy};
    KString faceName;
};

}  // namespace KEngine
