// Writers of textures (TGA) and sprite-animation files (".sa") for tests and the sample data.
// Every field of an animation file is written as given, counts included, so a test can also make
// the broken files the loader must refuse.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SpriteGen {

// 0xAARRGGBB pixels, rows top first.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

enum class Pattern {
    Solid,         // colours[0]
    Checkerboard,  // cells of `cell` pixels, colours[0] and colours[1]
    Gradient,      // colours[0] at the left to colours[1] at the right
    Cells,         // cells of `cell` pixels, each showing its number from `first` on, colours[0] on colours[1]
    Disc,          // colours[0], alpha falling off towards the edge, transparent outside
};

struct PatternSpec {
    Pattern pattern = Pattern::Solid;
    uint32_t colours[2] = {0xFFFFFFFF, 0xFF000000};
    int cell = 8;
    int first = 0;
};

Image MakeImage(int width, int height, const PatternSpec& spec);

// Type 2 (uncompressed true colour), 24 or 32 bits, rows stored top first or bottom first.
std::string WriteTga(const Image& image, int bits, bool topOrigin);

struct SaFrame {
    uint16_t texture = 0;
    uint16_t x = 0, y = 0, width = 0, height = 0;
    float left = 0, bottom = 0, right = 0, top = 0;
    std::vector<uint8_t> pixels;  // written as they are: 4 bytes B, G, R, A or 2 bytes index, alpha a pixel
    std::vector<float> tagPoints; // x, y per tag
};

struct SaAnimation {
    std::string name;
    uint16_t frameRate = 10;
    int frameCount = -1;  // -1: the number of frames
    std::vector<SaFrame> frames;
};

struct SaFile {
    std::vector<std::string> tags;
    std::vector<std::pair<uint16_t, uint16_t>> textures;  // width, height (written height first)
    bool paletted = false;
    std::vector<uint32_t> palette;  // 0xRRGGBB entries; n is the count - 1
    std::vector<SaAnimation> animations;
    // -1: the size of the list; anything else is written instead.
    int tagCount = -1, animationCount = -1, textureCount = -1, paletteLast = -1;
};

std::string WriteSa(const SaFile& file);

// One animation of `frames` frames of size x size pixels side by side in one texture, frame i
// showing the number first + i in white on `background`, its hotspot at the centre; a paletted
// file maps the pixels onto a palette of four entries.
SaFile MakeNumberedAnimation(const std::string& name, int frames, int size, int first, uint32_t background,
                             bool paletted);

// The bytes of a rectangle of an image as an unpaletted frame stores them.
std::vector<uint8_t> CutPixels(const Image& image, int x, int y, int width, int height);
// The same as paletted pixels: each the index of the nearest palette entry, and its alpha.
std::vector<uint8_t> CutPalettedPixels(const Image& image, int x, int y, int width, int height,
                                       const std::vector<uint32_t>& palette);

}  // namespace SpriteGen
