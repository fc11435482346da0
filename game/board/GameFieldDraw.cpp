// The board's pictures: the border quads and hint-arrow images that Load builds.
#include "game/board/GameField.h"

using namespace KEngine;

namespace {

constexpr const char* kArrowFile = "Data\\Gfx\\Sprites\\Arrow\\Arrow_New.tga";

struct ArrowCut {
    SpriteRect rect;  // a negative size mirrors
    SpriteOffset offset;
};

// Frame corners and edges, then root, shaft and head by direction.
constexpr ArrowCut kArrowCuts[GameField::kArrowImages] = {
    {{0, 0, 10, 10}, {-10, -10}},    {{51, 0, 10, 10}, {0, -10}},   {{51, 51, 10, 10}, {0, 0}},
    {{0, 51, 10, 10}, {-10, 0}},     {{0, 12, 10, 1}, {-10, 0}},    {{12, 0, 1, 10}, {0, -10}},
    {{51, 12, 10, 1}, {0, 0}},       {{12, 51, 1, 10}, {0, 0}},     {{61, 23, -10, 15}, {-10, -7}},
    {{105, 21, 15, 10}, {-7, -10}},  {{51, 23, 10, 15}, {0, -7}},   {{105, 31, 15, -10}, {-7, 0}},
    {{62, 27, 1, 7}, {0, -3}},       {{109, 19, 7, 1}, {-3, 0}},    {{82, 15, -19, 31}, {-19, -15}},
    {{97, 0, 31, 19}, {-15, -19}},   {{63, 15, 19, 31}, {0, -15}},  {{97, 18, 31, -19}, {-15, 0}},
};

// Border pieces placed at a cell's top-left corner, in texture fractions of "mtl_map_border".
enum BorderTemplate {
    kOuterTopLeft, kTopEdge, kLeftEdge, kOuterBottomRight, kBottomEdge, kRightEdge, kOuterTopRight,
    kOuterBottomLeft, kInnerTopLeft, kInnerTopRight, kInnerBottomLeft, kInnerBottomRight,
};
constexpr KQuad kBorderTemplates[] = {
    {-7, -7, 32, 32, 0, 0, 0.25f, 0.5f},
    {-25, -6, 50, 6, 0.5546875f, 0.90625f, 0.390625f, 0.09375f},
    {-6, -25, 6, 50, 0.953125f, 0.109375f, 0.046875f, 0.78125f},
    {24, 25, 32, 32, 0.25f, 0.5f, 0.25f, 0.5f},
    {25, 50, 50, 6, 0.5546875f, 0.90625f, 0.390625f, 0.09375f},
    {50, 25, 6, 50, 0.953125f, 0.109375f, 0.046875f, 0.78125f},
    {24, -7, 32, 32, 0.25f, 0, 0.25f, 0.5f},
    {-7, 25, 32, 32, 0, 0.5f, 0.25f, 0.5f},
    {0, 0, 25, 25, 0.5546875f, 0.109375f, 0.1953125f, 0.390625f},
    {25, 0, 25, 25, 0.75f, 0.109375f, 0.1953125f, 0.390625f},
    {0, 25, 25, 25, 0.5546875f, 0.5f, 0.1953125f, 0.390625f},
    {25, 25, 25, 25, 0.75f, 0.5f, 0.1953125f, 0.390625f},
};

}  // namespace

// [SECTION] Built by Load

void GameField::BuildArrowImages()
{
    const KUnknownPtr<KRenderMaterial> material = services.Material(kArrowFile);
    for (int i = 0; i < kArrowImages; ++i)
        SpriteImage::SetTexture(arrowImages[i], material, &kArrowCuts[i].rect, &kArrowCuts[i].offset);
}

void GameField::BuildBorder()
{
    borderQuads.clear();
    auto present = [this](int column, int row) {
        return column >= 0 && column < columns && row >= 0 && row < rows &&
               !cells[size_t(row) * columns + column].IsHole();
    };
    auto add = [this](const FieldCell& cell, BorderTemplate place) {
        KQuad quad = kBorderTemplates[place];
        quad.x += float(cell.x);
        quad.y += float(cell.y);
        borderQuads.push_back(quad);
    };
    for (const FieldCell& cell : cells) {
        const int c = cell.column, r = cell.row;
        const bool up = present(c, r - 1), down = present(c, r + 1), left = present(c - 1, r),
                   right = present(c + 1, r);
        if (cell.IsHole()) {
            if (up && left) add(cell, kInnerTopLeft);
            if (up && right) add(cell, kInnerTopRight);
            if (down && left) add(cell, kInnerBottomLeft);
            if (down && right) add(cell, kInnerBottomRight);
            continue;
        }
        const bool upLeft = present(c - 1, r - 1), upRight = present(c + 1, r - 1),
                   downLeft = present(c - 1, r + 1), downRight = present(c + 1, r + 1);
        if (upLeft && upRight && downLeft && downRight) continue;
        if (!up && !left && !upLeft) add(cell, kOuterTopLeft);
        if (left && !up && !upLeft) add(cell, kTopEdge);
        if (up && !left && !upLeft) add(cell, kLeftEdge);
        if (!down && !right && !downRight) add(cell, kOuterBottomRight);
        if (right && !down && !downRight) add(cell, kBottomEdge);
        if (down && !right && !downRight) add(cell, kRightEdge);
        if (!up && !right && !upRight) add(cell, kOuterTopRight);
        if (!down && !left && !downLeft) add(cell, kOuterBottomLeft);
    }
}
