// FontBaker: renders a face with FreeType into the two files a bitmap font is loaded from, an
// image of glyph cells between marker pixels and the character list beside it.
//
// Layout: the marker at (0, 0) and at (0, line height + 1); bands of line-height rows from row 1,
// one separator row apart; in each band, glyph cells of their rounded advance width (at least 1)
// side by side from column 0 on one baseline, each followed by a marker in the band's top row.
// The marker is a colour no glyph pixel takes. Glyphs are white with the coverage as alpha, over
// an optional shadow (one pixel down and right) and an optional one-pixel outline.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace FontBake {

constexpr int kDefaultWidth = 512;
constexpr int kMaxSide = 1024;
constexpr int kMaxPixelSize = 512;

struct BakeOptions {
    std::string facePath;
    int pixelSize = 16;
    std::u32string characters;  // in glyph order; repeated characters are baked once
    int width = kDefaultWidth;
    bool outline = false;
    uint32_t outlineColour = 0;  // 0xRRGGBB
    bool shadow = false;
    uint32_t shadowColour = 0;
};

struct BakedFont {
    std::string tga;  // type 2, 32 bits, bottom row first, no identifier
    std::string map;  // UTF-16LE behind the byte-order mark, one character a line
    int width = 0;
    int height = 0;
    int lineHeight = 0;
    std::vector<std::string> warnings;
};

// Printable ASCII and the letters of Windows-1252.
std::u32string DefaultCharacters();

// The characters of a UTF-8 text; TAB, LF and CR only lay the text out. False on malformed UTF-8.
bool DecodeCharacters(const std::string& utf8, std::u32string& characters);

// False with a message in error.
bool Bake(const BakeOptions& options, BakedFont& out, std::string& error);

}  // namespace FontBake
