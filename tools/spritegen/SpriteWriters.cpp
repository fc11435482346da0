/*
 * Paints test images from simple patterns and turns images and animation descriptions into file
 * bytes. MakeImage fills an Image, which WriteTga stores as a texture and the two Cut functions
 * turn into the pixel bytes of a frame. MakeNumberedAnimation joins these steps into an SaFile,
 * and WriteSa puts any SaFile into bytes without checking that its parts agree. Pixels are
 * 0xAARRGGBB values throughout, and numbers go out low byte first, which gives the byte order B,
 * G, R, A.
 */
#include "tools/spritegen/SpriteWriters.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace SpriteGen {

namespace {

// Digits of 3 x 5 dots, one row of three bits per line, top first.
constexpr uint16_t kDigits[10] = {075557, 026227, 071747, 071717, 055711, 074717, 074757, 071111, 075757, 075717};
// Five rows of three bits fill the low 15 bits of a digit, one octal digit per row.
constexpr int kDigitWidth = 3, kDigitHeight = 5;

uint32_t Mix(uint32_t a, uint32_t b, double t)
{
    // All four bytes are blended alone, alpha included, and t has to lie in 0 to 1 so that no byte
    // spills into the next. Halfway from 0x00 to 0xFF is 127.5, which rounds to 128.
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double x = double((a >> shift) & 0xFF), y = double((b >> shift) & 0xFF);
        out |= uint32_t(std::lround(x + (y - x) * t)) << shift;
    }
    return out;
}

// Draws the decimal number centred in the cell, at the largest whole dot size that fits.
void DrawNumber(Image& image, int cellX, int cellY, int cellWidth, int cellHeight, int number, uint32_t colour)
{
    // The number must not be negative, because each character is used as an index into kDigits.
    const std::string digits = std::to_string(number);
    const int glyphs = int(digits.size());
    // A glyph takes its three dots and a gap, with a margin of one dot around the text. For 12 in
    // a cell of 32 x 32 that is min(32 / 9, 32 / 7) = 3, so the text is 21 x 15 pixels and starts
    // 5 right and 8 down. The dot never goes below 1, so a tiny cell cuts the text off instead.
    const int dot = std::max(1, std::min(cellWidth / (glyphs * (kDigitWidth + 1) + 1), cellHeight / (kDigitHeight + 2)));
    const int textWidth = (glyphs * (kDigitWidth + 1) - 1) * dot, textHeight = kDigitHeight * dot;
    const int left = cellX + (cellWidth - textWidth) / 2, top = cellY + (cellHeight - textHeight) / 2;
    for (int g = 0; g < glyphs; ++g) {
        const uint16_t bits = kDigits[digits[size_t(g)] - '0'];
        for (int row = 0; row < kDigitHeight; ++row)
            for (int column = 0; column < kDigitWidth; ++column) {
                // The top left dot is bit 14 and the bottom right one bit 0. In the 1 (026227),
                // row 1 is octal 6, so its left and middle dots are set.
                if (!((bits >> ((kDigitHeight - 1 - row) * 3 + (kDigitWidth - 1 - column))) & 1)) continue;
                for (int dy = 0; dy < dot; ++dy)
                    for (int dx = 0; dx < dot; ++dx) {
                        const int x = left + (g * (kDigitWidth + 1) + column) * dot + dx, y = top + row * dot + dy;
                        // Clipping to the cell keeps a number too big for it out of its
                        // neighbours; clipping to the image is needed because the last cells can
                        // reach past the right and bottom edges.
                        if (x >= cellX && x < cellX + cellWidth && y >= cellY && y < cellY + cellHeight && x >= 0 &&
                            y >= 0 && x < image.width && y < image.height)
                            image.pixels[size_t(y) * size_t(image.width) + size_t(x)] = colour;
                    }
            }
    }
}

void Put16(std::string& out, uint32_t value)
{
    out += char(value & 0xFF);
    out += char((value >> 8) & 0xFF);
}

void PutFloat(std::string& out, float value)
{
    uint32_t bits;
    // The copy takes the bit pattern itself, not a converted number: 1.0f is 0x3F800000 and goes
    // out as 00 00 80 3F.
    std::memcpy(&bits, &value, sizeof bits);
    Put16(out, bits & 0xFFFF);
    Put16(out, bits >> 16);
}

void PutName(std::string& out, const std::string& name)
{
    out += name;
    out += '\0';
}

// Zero counts as given, so a test can write a count of 0 in front of a list that has entries.
int CountOr(int given, size_t actual) { return given >= 0 ? given : int(actual); }

}  // namespace

Image MakeImage(int width, int height, const PatternSpec& spec)
{
    Image image{width, height, std::vector<uint32_t>(size_t(std::max(width, 0)) * size_t(std::max(height, 0)))};
    // Keeps the divisions by cell below from dividing by zero.
    const int cell = std::max(spec.cell, 1);
    const uint32_t a = spec.colours[0], b = spec.colours[1];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t& pixel = image.pixels[size_t(y) * size_t(width) + size_t(x)];
            switch (spec.pattern) {
                case Pattern::Solid: pixel = a; break;
                case Pattern::Checkerboard: pixel = ((x / cell + y / cell) % 2) ? b : a; break;
                // Dividing by width - 1 lets the last column reach colour b exactly; a single
                // column would divide by zero and takes colour a.
                case Pattern::Gradient: pixel = Mix(a, b, width > 1 ? double(x) / (width - 1) : 0.0); break;
                // Only the background is laid here. The numbers are drawn after the loop, as it
                // would otherwise paint over them.
                case Pattern::Cells: pixel = b; break;
                case Pattern::Disc: {
                    // Measured from pixel centres and scaled by half of each side, so r is 1 on
                    // the ellipse that touches the edges.
                    const double dx = (x + 0.5 - width / 2.0) / (width / 2.0);
                    const double dy = (y + 0.5 - height / 2.0) / (height / 2.0);
                    const double r = std::sqrt(dx * dx + dy * dy);
                    // Alpha stays full up to r = 0.5 and then falls evenly to 0 at r = 1; at r =
                    // 0.75 an opaque colour gets 128. Transparent pixels keep the RGB of colour a.
                    const double alpha = std::clamp(1.0 - r, 0.0, 1.0) * 2.0;
                    pixel = (a & 0x00FFFFFF) | uint32_t(std::lround(std::min(alpha, 1.0) * ((a >> 24) & 0xFF))) << 24;
                    break;
                }
            }
        }
    if (spec.pattern == Pattern::Cells) {
        // Rounded up so that a cut-off cell still takes a number: a width of 100 with cells of 32
        // has 4 across, and the second row starts at first + 4.
        const int across = (width + cell - 1) / cell;
        for (int cy = 0; cy * cell < height; ++cy)
            for (int cx = 0; cx < across; ++cx)
                DrawNumber(image, cx * cell, cy * cell, cell, cell, spec.first + cy * across + cx, a);
    }
    return image;
}

std::string WriteTga(const Image& image, int bits, bool topOrigin)
{
    // Bytes left at zero say that there is no image ID, no colour map and an origin of 0, 0.
    std::string out(18, '\0');
    out[2] = 2;
    out[12] = char(image.width & 0xFF);
    out[13] = char((image.width >> 8) & 0xFF);
    out[14] = char(image.height & 0xFF);
    out[15] = char((image.height >> 8) & 0xFF);
    out[16] = char(bits);
    // The low bits give the number of alpha bits and 0x20 marks rows stored top first, so a 32-bit
    // image with top origin gets 0x28.
    out[17] = char((bits == 32 ? 8 : 0) | (topOrigin ? 0x20 : 0));
    for (int row = 0; row < image.height; ++row) {
        const int y = topOrigin ? row : image.height - 1 - row;
        for (int x = 0; x < image.width; ++x) {
            const uint32_t p = image.At(x, y);
            out += char(p & 0xFF);
            out += char((p >> 8) & 0xFF);
            out += char((p >> 16) & 0xFF);
            if (bits == 32) out += char(p >> 24);
        }
    }
    return out;
}

std::string WriteSa(const SaFile& file)
{
    std::string out;
    // The counts in the header may be forced, but the loops below go by the real lists, so a
    // forced count makes the header disagree with what follows.
    Put16(out, uint32_t(CountOr(file.tagCount, file.tags.size())));
    Put16(out, uint32_t(CountOr(file.animationCount, file.animations.size())));
    Put16(out, uint32_t(CountOr(file.textureCount, file.textures.size())));
    Put16(out, file.paletted ? 1 : 0);
    for (const std::string& tag : file.tags) PutName(out, tag);
    for (const auto& [width, height] : file.textures) {
        Put16(out, height);
        Put16(out, width);
    }
    if (file.paletted) {
        // The last index is stored because 256 entries would not fit in a byte, while 255 does.
        out += char(CountOr(file.paletteLast, file.palette.empty() ? 0 : file.palette.size() - 1));
        for (uint32_t entry : file.palette) {
            out += char(entry & 0xFF);
            out += char((entry >> 8) & 0xFF);
            out += char((entry >> 16) & 0xFF);
        }
    }
    for (const SaAnimation& animation : file.animations) {
        Put16(out, uint32_t(CountOr(animation.frameCount, animation.frames.size())));
        Put16(out, animation.frameRate);
        PutName(out, animation.name);
        for (const SaFrame& frame : animation.frames) {
            for (uint16_t field : {frame.texture, frame.x, frame.y, frame.width, frame.height}) Put16(out, field);
            for (float extent : {frame.left, frame.bottom, frame.right, frame.top}) PutFloat(out, extent);
            // No length is written before the pixels or the tag points. A reader has to work it
            // out from the frame size, the paletted flag and the tag count.
            out.append(frame.pixels.begin(), frame.pixels.end());
            for (float value : frame.tagPoints) PutFloat(out, value);
        }
    }
    return out;
}

SaFile MakeNumberedAnimation(const std::string& name, int frames, int size, int first, uint32_t background,
                             bool paletted)
{
    SaFile file;
    // The strip is frames * size wide, which has to fit in 16 bits: 8 frames of 32 give 256 x 32.
    file.textures.emplace_back(uint16_t(frames * size), uint16_t(size));
    file.paletted = paletted;
    // White and the background are entries of their own, so the nearest-colour search in
    // CutPalettedPixels finds both exactly.
    if (paletted) file.palette = {0x000000, 0xFFFFFF, background & 0xFFFFFF, 0xFF0000};
    SaAnimation animation{name, 10, -1, {}};
    for (int i = 0; i < frames; ++i) {
        // The cell is as large as the image, so MakeImage draws a single number, first + i.
        const Image image = MakeImage(size, size, {Pattern::Cells, {0xFFFFFFFF, background}, size, first + i});
        SaFrame frame;
        frame.x = uint16_t(i * size);
        frame.width = frame.height = uint16_t(size);
        // The extents are measured from the hotspot, so a frame of 32 pixels runs from -16 to 16
        // both ways.
        frame.left = frame.bottom = -size / 2.0f;
        frame.right = frame.top = size / 2.0f;
        frame.pixels = paletted ? CutPalettedPixels(image, 0, 0, size, size, file.palette)
                                : CutPixels(image, 0, 0, size, size);
        animation.frames.push_back(frame);
    }
    file.animations.push_back(animation);
    return file;
}

std::vector<uint8_t> CutPixels(const Image& image, int x, int y, int width, int height)
{
    std::vector<uint8_t> bytes;
    // The rectangle must lie inside the image, because At does not check its coordinates.
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column) {
            const uint32_t p = image.At(column, row);
            for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(p >> shift));
        }
    return bytes;
}

std::vector<uint8_t> CutPalettedPixels(const Image& image, int x, int y, int width, int height,
                                       const std::vector<uint32_t>& palette)
{
    std::vector<uint8_t> bytes;
    for (int row = y; row < y + height; ++row)
        for (int column = x; column < x + width; ++column) {
            const uint32_t p = image.At(column, row);
            size_t best = 0;
            // -1 means that no entry has been compared yet. The strict comparison below makes the
            // earlier of two equally near entries win.
            long bestDistance = -1;
            for (size_t i = 0; i < palette.size(); ++i) {
                long distance = 0;
                // Alpha stays out of the distance, as it is stored beside the index. For 0x808080,
                // black is 3 * 128 * 128 = 49152 away and white 3 * 127 * 127 = 48387, so white is
                // taken.
                for (int shift = 0; shift < 24; shift += 8) {
                    const long d = long((p >> shift) & 0xFF) - long((palette[i] >> shift) & 0xFF);
                    distance += d * d;
                }
                if (bestDistance < 0 || distance < bestDistance) {
                    best = i;
                    bestDistance = distance;
                }
            }
            // The index has to fit in a byte, so a palette may hold at most 256 entries.
            bytes.push_back(uint8_t(best));
            bytes.push_back(uint8_t(p >> 24));
        }
    return bytes;
}

}  // namespace SpriteGen
