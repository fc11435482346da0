/*
 * Builds the test widgets' images in memory. The image functions start from a Blank canvas of zero
 * pixels and lay rectangles on it with Paint, or with Fill where one colour is enough; a later
 * rectangle overwrites what lies under it. CursorFile works the other way round: it generates one
 * texture first and then cuts its frames out of it, storing each frame's place in the texture
 * beside its pixels.
 */
#include "tests/game/ui/UiImages.h"

namespace KTest {

namespace {

using SpriteGen::Image;
using SpriteGen::Pattern;
using SpriteGen::PatternSpec;

Image Blank(int width, int height) { return SpriteGen::MakeImage(width, height, {Pattern::Solid, {0x00000000, 0}}); }

// A pattern over a rectangle of the image.
void Paint(Image& image, int x, int y, int width, int height, const PatternSpec& spec)
{
    // The pattern is generated at the size of the rectangle, so it starts afresh at the
    // rectangle's own corner wherever that lies in the image.
    const Image piece = SpriteGen::MakeImage(width, height, spec);
    // Pixels are replaced, not blended, and nothing is clipped. The rectangle must lie inside the
    // image: a column past the width would land in the next row, and a row past the height outside
    // the pixel array.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            image.pixels[size_t(y + row) * size_t(image.width) + size_t(x + column)] = piece.At(column, row);
}

void Fill(Image& image, int x, int y, int width, int height, uint32_t colour)
{
    Paint(image, x, y, width, height, {Pattern::Solid, {colour, 0}});
}

}  // namespace

Image FrameImage()
{
    Image image = Blank(64, 64);
    // These are edges, not sizes: four edges bound three parts. The middle column runs from 9 up
    // to 55 and is 46 wide, and the last edge equals the image size so that no pixel stays blank.
    const int columns[] = {0, 9, 55, 64}, rows[] = {0, 20, 44, 64};
    const uint32_t colours[3][3] = {{0xFFE04040, 0xFFE0A040, 0xFFE0E040},
                                    {0xFF40E040, 0x80203040, 0xFF40E0E0},
                                    {0xFF4040E0, 0xFFA040E0, 0xFFE040E0}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            Fill(image, columns[column], rows[row], columns[column + 1] - columns[column], rows[row + 1] - rows[row],
                 colours[row][column]);
    return image;
}

Image DialogImage()
{
    Image image = Blank(256, 256);
    // The middle part is 181 - 70 = 111 wide and 196 - 97 = 99 high.
    const int columns[] = {0, 70, 181, 256}, rows[] = {0, 97, 196, 256};
    const uint32_t colours[3][3] = {{0xFFE04040, 0xFFE0A040, 0xFFE0E040},
                                    {0xFF40E040, 0xFF304060, 0xFF40E0E0},
                                    {0xFF4040E0, 0xFFA040E0, 0xFFE040E0}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            const int x = columns[column], y = rows[row];
            const int width = columns[column + 1] - x, height = rows[row + 1] - y;
            // The shading goes down before the two lines, which it would cover if it came after
            // them.
            Paint(image, x, y, width, height, {Pattern::Gradient, {colours[row][column], 0xFF202020}});
            // A light line along the top and the left of each part marks where a tile begins.
            Fill(image, x, y, width, 2, 0xFFF0F0F0);
            Fill(image, x, y, 2, height, 0xFFF0F0F0);
        }
    return image;
}

Image SliderImage()
{
    Image image = Blank(128, 32);
    // The four pieces have blank columns between them (25-41, 56-71, 90-102), so a source
    // rectangle that is too wide takes in empty pixels instead of a neighbour's colour.
    Fill(image, 6, 0, 19, 32, 0xFFE04040);
    Paint(image, 42, 0, 14, 32, {Pattern::Gradient, {0xFF406040, 0xFF80C080}});
    Fill(image, 72, 0, 18, 32, 0xFFF0F0F0);
    Fill(image, 103, 0, 19, 32, 0xFF4040E0);
    return image;
}

Image TipFrameImage()
{
    Image image = Blank(128, 64);
    // The arrow shades from its tip, the top-left corner, so a wrong mirroring shows. Each strip's
    // colour reaches over the unused pixels beside it, so that filtering keeps it.
    Paint(image, 0, 0, 64, 64, {Pattern::Gradient, {0xFFC09040, 0xFF604020}});
    Fill(image, 64, 0, 32, 32, 0xFF705030);   // small corner
    Fill(image, 96, 0, 32, 32, 0xFF306050);   // top edge, column 96
    Fill(image, 64, 32, 32, 32, 0xFF304070);  // left edge, row 32
    // The last 32 x 32 block, at (96, 32), is shared by three pieces that do not overlap: 31 rows
    // for the bottom edge, 31 pixels of row 32 for the right edge, and the one pixel left over for
    // the centre.
    Fill(image, 96, 33, 32, 31, 0xFF503060);  // bottom edge, column 96
    Fill(image, 97, 32, 31, 1, 0xFF606030);   // right edge, row 32
    Fill(image, 96, 32, 1, 1, 0xFF203040);    // centre
    return image;
}

Image DragCursorImage()
{
    Image image = Blank(64, 64);
    Paint(image, 12, 4, 24, 40, {Pattern::Checkerboard, {0xFFF0D0B0, 0xFF806040}, 4, 0});
    return image;
}

Image MagicCursorImage()
{
    Image image = Blank(64, 64);
    Paint(image, 8, 0, 40, 40, {Pattern::Disc, {0xFF60C0FF, 0}});
    return image;
}

SpriteGen::SaFile CursorFile()
{
    SpriteGen::SaFile file;
    file.textures = {{64, 32}};
    const Image image = SpriteGen::MakeImage(64, 32, {Pattern::Cells, {0xFFFFFFFF, 0xFF4060A0}, 16, 0});
    auto frame = [&](uint16_t x, uint16_t y) {
        SpriteGen::SaFrame f;
        f.x = x;
        f.y = y;
        f.width = f.height = 16;
        // The rectangle is given relative to the hotspot, with y pointing up: from -2 to 14 across
        // and from 2 down to -14, which is 16 each way and puts the hotspot 2 pixels in from the
        // top-left.
        f.left = -2, f.bottom = -14, f.right = 14, f.top = 2;
        f.pixels = SpriteGen::CutPixels(image, x, y, 16, 16);
        return f;
    };
    file.animations.push_back({"pointer", 10, -1, {frame(0, 0)}});
    // The frames go along the first row and wrap to the second, from (48, 0) to (0, 16). Their
    // number has to agree with kCursorIdleFrames, which is not used here.
    file.animations.push_back(
        {"idle", uint16_t(kCursorIdleRate), -1, {frame(16, 0), frame(32, 0), frame(48, 0), frame(0, 16)}});
    return file;
}

}  // namespace KTest
