/*
 * Renders a list of characters with FreeType into a 32-bit TGA image and a UTF-16 list of the same
 * characters. Bake checks the options, opens the face, then draws each glyph into a coverage grid,
 * derives outline and shadow from it and blends them into a cell. Cells run left to right in
 * bands, with marker pixels in the gaps to show where they end. The list follows the order of the
 * cells, so the two outputs belong together. A failure returns false with the reason in error.
 */
#include "tools/fontbake/FontBaker.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace FontBake {

namespace {

// [SECTION] Characters

constexpr uint32_t kTransparent = 0x00FFFFFF;
// Transparent and one step off the glyphs' white: scaled text is filtered, and a visible marker
// beside each cell would bleed into the glyph's edge. No glyph pixel takes it, since every
// transparent pixel is stored as kTransparent.
constexpr uint32_t kMarker = 0x00FFFFFE;

// These characters separate entries in a character list: DecodeCharacters drops them and Bake
// refuses them.
bool IsLayout(char32_t c) { return c == U'\t' || c == U'\n' || c == U'\r'; }

std::string CodeName(char32_t c)
{
    char name[16];
    std::snprintf(name, sizeof name, "U+%04X", unsigned(c));
    return name;
}

// [SECTION] Cells

// Straight-alpha colour in 0..1.
struct Pixel {
    float r = 1, g = 1, b = 1, a = 0;
};

// Colours are straight, so each is weighted by its alpha and the sum divided by the resulting
// alpha. Half-opaque white over opaque black gives alpha 1 and grey 0.5. Two clear pixels return
// early to avoid dividing by zero.
Pixel Over(const Pixel& top, const Pixel& under)
{
    const float a = top.a + under.a * (1 - top.a);
    if (a <= 0) return {};
    const auto mix = [&](float t, float u) { return (t * top.a + u * under.a * (1 - top.a)) / a; };
    return {mix(top.r, under.r), mix(top.g, under.g), mix(top.b, under.b), a};
}

Pixel Solid(uint32_t rgb, float alpha)
{
    return {float((rgb >> 16) & 0xFF) / 255, float((rgb >> 8) & 0xFF) / 255, float(rgb & 0xFF) / 255, alpha};
}

// Packs as 0xAARRGGBB. The test is on the rounded alpha, so a faint 0.001 also becomes
// kTransparent and loses its colour.
uint32_t Packed(const Pixel& p)
{
    const auto byte = [](float v) { return uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    const uint32_t alpha = byte(p.a);
    if (alpha == 0) return kTransparent;
    return alpha << 24 | byte(p.r) << 16 | byte(p.g) << 8 | byte(p.b);
}

// A coverage grid around one cell, with a margin for ink that reaches past it.
struct Canvas {
    // The outline spreads ink by one pixel and the shadow moves it one more, so ink two pixels
    // outside the cell can still colour its edge.
    static constexpr int kMargin = 2;
    Canvas(int cellWidth, int cellHeight)
        : width(cellWidth + 2 * kMargin), height(cellHeight + 2 * kMargin), values(size_t(width) * size_t(height))
    {
    }
    float& At(int x, int y) { return values[size_t(y) * size_t(width) + size_t(x)]; }
    // Reads outside the grid give 0, so Dilated and Shifted need no edge cases; At has no such
    // check and needs a position inside.
    float Get(int x, int y) const
    {
        return x < 0 || y < 0 || x >= width || y >= height ? 0 : values[size_t(y) * size_t(width) + size_t(x)];
    }

    int width, height;
    std::vector<float> values;
};

// Takes the maximum of each 3 x 3 neighbourhood. It reads from the untouched input, so ink grows
// by exactly one pixel instead of spreading along the loop.
Canvas Dilated(const Canvas& in)
{
    Canvas out = in;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) out.At(x, y) = std::max(out.At(x, y), in.Get(x + dx, y + dy));
    return out;
}

// Moves the coverage one pixel right and down: (5, 5) takes the value of (4, 4).
Canvas Shifted(const Canvas& in)
{
    Canvas out = in;
    for (int y = 0; y < in.height; ++y)
        for (int x = 0; x < in.width; ++x) out.At(x, y) = in.Get(x - 1, y - 1);
    return out;
}

// Frees the FreeType objects on every return from Bake, the face before the library that owns it.
// The null checks cover a start that failed partway.
struct Library {
    ~Library()
    {
        if (face) FT_Done_Face(face);
        if (library) FT_Done_FreeType(library);
    }
    FT_Library library = nullptr;
    FT_Face face = nullptr;
};

void AppendLE16(std::string& out, uint32_t v)
{
    out += char(v & 0xFF);
    out += char((v >> 8) & 0xFF);
}

}  // namespace

// Gives 168 characters: 95 of printable ASCII, 62 accented letters and 11 extras.
std::u32string DefaultCharacters()
{
    std::u32string set;
    for (char32_t c = 0x20; c < 0x7F; ++c) set += c;
    for (char32_t c = 0xC0; c <= 0xFF; ++c)
        if (c != 0xD7 && c != 0xF7) set += c;  // not the multiplication and division signs
    set += U"\u0160\u0161\u0152\u0153\u017D\u017E\u0178\u0192\u00AA\u00BA\u00B5";
    return set;
}

// Strict UTF-8 decoding. On failure, characters keeps what was decoded before the bad sequence;
// empty input succeeds with an empty list.
bool DecodeCharacters(const std::string& utf8, std::u32string& characters)
{
    characters.clear();
    for (size_t i = 0; i < utf8.size();) {
        const auto lead = uint8_t(utf8[i]);
        // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or
        // an invalid lead.
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        if (length == 0 || i + size_t(length) > utf8.size()) return false;
        // The mask leaves the lead's payload bits. For C3 A9, 0xC3 & 0x1F is 3, and 3 << 6 | 0x29
        // gives U+00E9.
        char32_t c = length == 1 ? lead : lead & (0x7F >> length);
        for (int k = 1; k < length; ++k) {
            const auto next = uint8_t(utf8[i + size_t(k)]);
            if ((next >> 6) != 2) return false;
            c = c << 6 | (next & 0x3F);
        }
        // Indexed by length, this rejects overlong forms: C0 80 decodes to 0, below the 0x80 a
        // two-byte sequence must reach.
        static const char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (!IsLayout(c)) characters += c;
        i += size_t(length);
    }
    return true;
}

bool Bake(const BakeOptions& options, BakedFont& out, std::string& error)
{
    if (options.pixelSize < 1 || options.pixelSize > kMaxPixelSize) {
        error = "the pixel size must be 1.." + std::to_string(kMaxPixelSize);
        return false;
    }
    if (options.width < 2 || options.width > kMaxSide) {
        error = "the width must be 2.." + std::to_string(kMaxSide);
        return false;
    }
    std::u32string characters;
    for (char32_t c : options.characters) {
        // The map stores one 16-bit unit per character, so surrogates and anything above 0xFFFF
        // have no place in it.
        if (c > 0xFFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            error = "character " + CodeName(c) + " is not one UTF-16 unit";
            return false;
        }
        if (c == 0 || IsLayout(c)) {
            error = "character " + CodeName(c) + " cannot stand in the character list";
            return false;
        }
        // A repeated character keeps its first place only, so it gets one cell and one map line.
        if (characters.find(c) == std::u32string::npos) characters += c;
    }
    if (characters.empty()) {
        error = "no characters to bake";
        return false;
    }

    Library ft;
    if (FT_Init_FreeType(&ft.library) != 0) {
        error = "FreeType does not start";
        return false;
    }
    if (FT_New_Face(ft.library, options.facePath.c_str(), 0, &ft.face) != 0) {
        error = "cannot open the face " + options.facePath;
        return false;
    }
    if (FT_Set_Pixel_Sizes(ft.face, 0, FT_UInt(options.pixelSize)) != 0) {
        error = "the face has no size of " + std::to_string(options.pixelSize) + " pixels";
        return false;
    }
    // FreeType's metrics are in 1/64 pixel. The descender is normally negative, so ascender 832
    // and descender -192 give 1024 >> 6 = 16 rows.
    const int ascender = int(ft.face->size->metrics.ascender >> 6);
    const int lineHeight = int((ft.face->size->metrics.ascender - ft.face->size->metrics.descender) >> 6);
    if (lineHeight < 1) {
        error = "the face has no line height at this size";
        return false;
    }

    // Each cell rendered and placed; bands are added as the width fills.
    struct Cell {
        int x, top, width;
        std::vector<uint32_t> pixels;
    };
    std::vector<Cell> cells;
    // Row 0 stays free for the first marker, and each later band also has an empty row above it.
    int x = 0, top = 1;
    for (char32_t c : characters) {
        // Checked first because FreeType would otherwise draw the face's missing-glyph shape
        // without an error.
        if (FT_Get_Char_Index(ft.face, FT_ULong(c)) == 0) {
            error = "the face has no glyph for " + CodeName(c);
            return false;
        }
        if (FT_Load_Char(ft.face, FT_ULong(c), FT_LOAD_RENDER) != 0) {
            error = "FreeType cannot render " + CodeName(c);
            return false;
        }
        const FT_GlyphSlot slot = ft.face->glyph;
        // Rounds the advance to the nearest pixel: 608 is 9.5 pixels and becomes 10. A character
        // with no advance still gets one column.
        const int cellWidth = std::max(1, int((slot->advance.x + 32) >> 6));
        if (cellWidth + 1 > options.width) {
            error = CodeName(c) + " is wider than the image";
            return false;
        }
        // The extra column holds the marker after the cell. At width 64, a 14-pixel cell at x 50
        // would need 65, so it opens a new band.
        if (x + cellWidth + 1 > options.width) {
            x = 0;
            top += lineHeight + 1;
        }
        if (top + lineHeight + 1 > kMaxSide) {
            error = "the characters do not fit in " + std::to_string(kMaxSide) + " x " + std::to_string(kMaxSide);
            return false;
        }

        Canvas glyph(cellWidth, lineHeight);
        bool cut = false;
        const FT_Bitmap& bitmap = slot->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row)
            for (unsigned column = 0; column < bitmap.width; ++column) {
                const int gx = Canvas::kMargin + slot->bitmap_left + int(column);
                // bitmap_top counts up from the baseline, which lies ascender rows below the
                // cell's top.
                const int gy = Canvas::kMargin + ascender - slot->bitmap_top + int(row);
                const float coverage = float(bitmap.buffer[int(row) * bitmap.pitch + int(column)]) / 255;
                if (gx >= 0 && gy >= 0 && gx < glyph.width && gy < glyph.height) glyph.At(gx, gy) = coverage;
                else if (coverage > 0) cut = true;
            }
        const Canvas outline = options.outline ? Dilated(glyph) : Canvas(cellWidth, lineHeight);
        // The shadow falls from the outlined shape when there is an outline. A layer that is
        // switched off stays at zero coverage and leaves the blend unchanged.
        const Canvas shadow = options.shadow ? Shifted(options.outline ? outline : glyph) : Canvas(cellWidth, lineHeight);

        Cell cell{x, top, cellWidth, std::vector<uint32_t>(size_t(cellWidth) * size_t(lineHeight))};
        for (int cy = 0; cy < glyph.height; ++cy)
            for (int cx = 0; cx < glyph.width; ++cx) {
                Pixel p = Solid(options.shadowColour, shadow.Get(cx, cy));
                p = Over(Solid(options.outlineColour, outline.Get(cx, cy)), p);
                p = Over(Solid(0xFFFFFF, glyph.Get(cx, cy)), p);
                const int px = cx - Canvas::kMargin, py = cy - Canvas::kMargin;
                // Pixels in the margin are dropped. They count as cut only from half an alpha step
                // up, the point where Packed would store them as visible.
                if (px >= 0 && py >= 0 && px < cellWidth && py < lineHeight)
                    cell.pixels[size_t(py) * size_t(cellWidth) + size_t(px)] = Packed(p);
                else if (p.a * 255 >= 0.5f)
                    cut = true;
            }
        if (cut) out.warnings.push_back("ink of " + CodeName(c) + " outside its cell is cut");
        cells.push_back(std::move(cell));
        x += cellWidth + 1;
    }

    const int width = options.width;
    const int height = top + lineHeight + 1;
    std::vector<uint32_t> image(size_t(width) * size_t(height), kTransparent);
    for (const Cell& cell : cells)
        for (int row = 0; row < lineHeight; ++row)
            for (int column = 0; column < cell.width; ++column)
                image[size_t(cell.top + row) * size_t(width) + size_t(cell.x + column)] =
                    cell.pixels[size_t(row) * size_t(cell.width) + size_t(column)];
    image[0] = kMarker;
    // The second marker sits in the row under the first band, which exists even with one band.
    // With 16-pixel lines the markers are in rows 0 and 17, so their distance gives the line
    // height.
    image[size_t(lineHeight + 1) * size_t(width)] = kMarker;
    // On the cell's top row, in the column just past it, so the cell's width can be read from the
    // image.
    for (const Cell& cell : cells) image[size_t(cell.top) * size_t(width) + size_t(cell.x + cell.width)] = kMarker;

    out.width = width;
    out.height = height;
    out.lineHeight = lineHeight;
    // The header bytes not set below stay zero; width and height are stored low byte first.
    out.tga.assign(18, '\0');
    out.tga[2] = 2;
    out.tga[12] = char(width & 0xFF);
    out.tga[13] = char(width >> 8);
    out.tga[14] = char(height & 0xFF);
    out.tga[15] = char(height >> 8);
    out.tga[16] = 32;
    out.tga[17] = 8;  // eight alpha bits, bottom row first
    out.tga.reserve(out.tga.size() + image.size() * 4);
    for (int row = height - 1; row >= 0; --row)
        for (int column = 0; column < width; ++column) {
            const uint32_t p = image[size_t(row) * size_t(width) + size_t(column)];
            // Taking the packed value from its low byte up gives the blue, green, red, alpha order
            // of the file.
            const char bgra[4] = {char(p), char(p >> 8), char(p >> 16), char(p >> 24)};
            out.tga.append(bgra, 4);
        }

    out.map.clear();
    // Written low byte first, this is the byte-order mark FF FE. Each line then holds one
    // character, so "A" is 41 00 0D 00 0A 00.
    AppendLE16(out.map, 0xFEFF);
    for (char32_t c : characters) {
        AppendLE16(out.map, c);
        AppendLE16(out.map, '\r');
        AppendLE16(out.map, '\n');
    }
    return true;
}

}  // namespace FontBake
