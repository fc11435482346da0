// The board's pictures: the border quads and hint-arrow images that Load builds, the eight layers
// of Render, and the effects and fly texts of RenderEffects.
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "engine/resources/KFont.h"
#include "game/board/GameField.h"

using namespace KEngine;

namespace {

constexpr const char* kArrowFile = "Data\\Gfx\\Sprites\\Arrow\\Arrow_New.tga";

// The entries of kArrowCuts stand in the order of the ArrowImage enum below, because DrawHintArrow
// picks its images by those names. Adding or moving an entry in one means the same change in the
// other.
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
// Indexed by BorderTemplate, so the rows keep the enum's order. The first four numbers are a pixel
// offset from the cell's corner and a size, the last four a texture corner and size. The straight
// edges are 50 long and start 25 before the corner or 25 after it, so each lies across the joint
// between two cells, not along one cell.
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

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kHoverSwell = 0.075f;  // half the pulse's growth: a hovered piece peaks at 1.15
constexpr float kShineAlpha = 0.2f;
constexpr float kPreviewFloor = 0.05f;
constexpr float kPreviewPulse = 0.1f;
constexpr float kPreviewPeriod = 2.0f;
constexpr float kHighlightAlpha = 0.3f;
// The piece leaving a ring's end shrinks from 1.15 to 0.5 over half a cell, the entering copy grows.
constexpr float kWrapScale = 0.5f;
constexpr float kWrapShrink = 0.65f;
// Twice the 1.15 a single piece has at the start of a wrap, since a big jewel's normal scale is 2.
constexpr float kBigDragScale = 2.3f;
constexpr float kMinDrawnScale = 0.001f;
constexpr float kIconOffset = 15.0f;
constexpr float kArrowFrame = 36.0f;
constexpr float kBigArrowFrame = 86.0f;
constexpr float kArrowRoot = 10.0f;
constexpr float kDebugX = 400.0f;
constexpr float kDebugY = 10.0f;
constexpr float kFlyTextRamp = 0.45f;
// This is the moment the hold ends, not its length: 0.45 s of growing plus 0.6 s at full size.
constexpr float kFlyTextHold = 1.05f;

enum ArrowImage {
    kArrowTopLeft, kArrowTopRight, kArrowBottomRight, kArrowBottomLeft, kArrowEdgeLeft, kArrowEdgeTop,
    kArrowEdgeRight, kArrowEdgeBottom, kArrowRootLeft, kArrowRootUp, kArrowRootRight, kArrowRootDown,
    kArrowShaftAcross, kArrowShaftDown, kArrowHeadLeft, kArrowHeadUp, kArrowHeadRight, kArrowHeadDown,
};

}  // namespace

// [SECTION] Built by Load

void GameField::BuildArrowImages()
{
    const KUnknownPtr<KRenderMaterial> material = services.Material(kArrowFile);
    for (int i = 0; i < kArrowImages; ++i)
        SpriteImage::SetTexture(arrowImages[i], material, &kArrowCuts[i].rect, &kArrowCuts[i].offset);
}

// The quads keep copies of the cells' pixel positions, so they must be built again whenever cells
// move or holes change. Clearing first lets this run repeatedly without doubling the border.
void GameField::BuildBorder()
{
    borderQuads.clear();
    // A neighbour off the board counts the same as a hole, so the outer rim and the rim of an
    // inner hole follow the same rules.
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
        // A hole draws the concave corners itself, one for each pair of adjoining sides that both
        // have a cell. A lone hole in the middle of the board therefore gets all four, and a hole
        // with a single neighbour gets none.
        if (cell.IsHole()) {
            if (up && left) add(cell, kInnerTopLeft);
            if (up && right) add(cell, kInnerTopRight);
            if (down && left) add(cell, kInnerBottomLeft);
            if (down && right) add(cell, kInnerBottomRight);
            continue;
        }
        const bool upLeft = present(c - 1, r - 1), upRight = present(c + 1, r - 1),
                   downLeft = present(c - 1, r + 1), downRight = present(c + 1, r + 1);
        // This is just a shortcut: every rule below needs a missing diagonal, so a cell with all
        // four present would add nothing.
        if (upLeft && upRight && downLeft && downRight) continue;
        // On a full 2 x 2 board the top-left cell adds just its outer corner. The top-right cell
        // adds its outer corner, the top edge across the joint to its left and the right edge
        // across the joint below it. Top and left edges belong to the later cell of a pair, bottom
        // and right edges to the earlier one, so no joint is drawn twice.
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

// [SECTION] Render

void GameField::Render(KRenderer2D& renderer)
{
    if (cells.empty()) return;
    const FieldImages& images = services.Images();
    const float opacity = colour.a;
    const KColour white{1.0f, 1.0f, 1.0f, opacity};

    // Later layers cover earlier ones, so the order of the blocks in this method matters. A tile
    // number outside the range of images draws nothing instead of reading past the array.
    for (const FieldCell& cell : cells)
        if (cell.tile >= 0 && cell.tile < kTileImages)
            SpriteImage::Draw(images.tiles[cell.tile], renderer, white, float(cell.x), float(cell.y));

    if (KRenderMaterial* border = borderMaterial.Live(); border && !borderQuads.empty())
        renderer.DrawQuads(border, colour, int(borderQuads.size()), borderQuads.data());

    // Goal tiles keep a faint tint that brightens as the wave passes.
    for (const FieldCell& cell : cells) {
        if (!IsGoalTile(cell.tile)) continue;
        // Cells with the same row + column share one value, which makes the wave travel
        // diagonally. Past the end of the values the wave counts as 0, leaving e at 0.5 and the
        // alpha at 0.2 * 0.5 = 0.1 of full opacity; a value of 1 doubles that to 0.2.
        const size_t diagonal = size_t(ShineWave::kProfileLength + cell.row + cell.column);
        const float e = 0.5f + 0.5f * (diagonal < shine.values.size() ? shine.values[diagonal] : 0.0f);
        renderer.FillRect(float(cell.x), float(cell.y), kCellSize, kCellSize, {e, e, 0.0f, kShineAlpha * e * opacity});
    }

    if (!runePreview.empty()) {
        // A whole number is taken off, so the cosine below continues without a jump while the
        // value stays small: 2.3 loses 1 and 4.3 loses 3, both giving 1.3.
        if (runePreviewPulse > kPreviewPeriod) runePreviewPulse -= std::ceil(runePreviewPulse - kPreviewPeriod);
        const float alpha = kPreviewFloor + kPreviewPulse * opacity * (1.0f - std::cos(kTwoPi * runePreviewPulse));
        for (int32_t at : runePreview) {
            const FieldCell& cell = cells[size_t(at)];
            renderer.FillRect(float(cell.column * kCellSize + left), float(cell.row * kCellSize + top), kCellSize,
                              kCellSize, {1.0f, 0.0f, 0.0f, alpha});
        }
    }

    if (state == kBoardDrag || state == kBoardAutodrag) {
        const KColour highlight = dragBlocked ? KColour{1.0f, 0.0f, 0.0f, kHighlightAlpha * opacity}
                                              : KColour{0.5f, 0.5f, 1.0f, kHighlightAlpha * opacity};
        // Each entry is the first cell of a ring, and its backward link wraps round to the last
        // cell. One rectangle thus covers the whole ring: with the first cell at x 100 and the
        // last at x 300 it is 300 + 50 - 100 = 250 wide, or five cells.
        for (int32_t start : movingRings) {
            const FieldCell& first = cells[size_t(start)];
            const FieldCell& last = cells[size_t(dragHorizontal ? first.left : first.up)];
            if (dragHorizontal)
                renderer.FillRect(float(first.x), float(first.y), float(last.x + kCellSize - first.x), kCellSize, highlight);
            else
                renderer.FillRect(float(first.x), float(first.y), kCellSize, float(last.y + kCellSize - first.y), highlight);
        }
    }

    for (size_t i = 0; i < cells.size(); ++i) DrawPiece(renderer, int(i));

    // A forced hint shows in any state and a normal one just while the board rests, but a hint
    // that comes from blocked cells suppresses the arrow in both cases.
    if (((state == kBoardNormal && hintShown) || forcedHint) && !hintFromBlocked) DrawHintArrow(renderer);

    if (debugMode) {
        const FontRecord* help = services.Font("Help");
        if (help && help->font) {
            const KUString path = KUString::FromNarrow(KString(mapName.c_str()));
            help->font->DrawText(help->style, renderer, kDebugX, kDebugY, path.Text(), -1);
        }
    }
}

// [SECTION] Pieces

// A big jewel is drawn once, about its block's centre, by the part each state names.
void GameField::DrawPiece(KRenderer2D& renderer, int index)
{
    const FieldCell& cell = cells[size_t(index)];
    const Piece& piece = cell.piece;
    if (!IsRealPiece(piece.type)) return;
    const bool big = piece.quarter != kQuarterNone;
    const float size = big ? 2.0f : 1.0f;
    const float opacity = colour.a;
    // The part that draws a big jewel differs by state, because each branch measures the block's
    // centre from its own corner: the top-left part when dragged or deleting, the bottom-left part
    // otherwise. Changing the part without its offsets would shift the picture by a cell.
    switch (cell.animation) {
    case kCellFalling:
        if (!big || piece.quarter == kQuarterBottomLeft) DrawFalling(renderer, cell, big);
        return;
    case kCellDragged:
        if (!big || piece.quarter == kQuarterTopLeft) DrawDragged(renderer, index, big);
        return;
    case kCellDeleting:
        if (big && piece.quarter != kQuarterTopLeft) return;
        // From the top-left part the centre of the block is one full cell right and down. The
        // scale serves as the alpha too, so the piece fades as it shrinks, and its attached
        // effects are not drawn.
        DrawPieceImage(renderer, piece, float(cell.x + (big ? kCellSize : kHalfCell)),
                       float(cell.y + (big ? kCellSize : kHalfCell)), size * cell.scale,
                       {1.0f, 1.0f, 1.0f, opacity * cell.scale}, nullptr, false);
        return;
    default:
        break;
    }
    if (big && piece.quarter != kQuarterBottomLeft) return;
    // Seen from the bottom-left part, the centre of a 2 x 2 block lies 50 px to the right and
    // level with the cell's top edge; for a single piece it is 25 px right and 25 px down.
    const float x = float(cell.x + kHalfCell + (big ? kHalfCell : 0));
    float y = float(cell.y + kHalfCell - (big ? kHalfCell : 0));
    float scale = cell.scale;
    KColour tint{1.0f, 1.0f, 1.0f, opacity};
    if (cell.animation == kCellBouncing) {
        y += cell.fallOffset;
    } else if (cell.animation == kCellVanishing) {
        tint.a = opacity * cell.scale;
    } else if (!(cell.hoverPulse.flags & kTimerStopped)) {
        // The swell is added just while the hover timer runs. A stopped timer leaves the scale
        // alone, whatever value it still holds.
        scale += kHoverSwell * (1.0f - std::cos(kTwoPi * cell.hoverPulse.value));
    }
    DrawPieceImage(renderer, piece, x, y, size * scale, tint, nullptr, true);
}

// Cut to the board cells of its column (or a big jewel's two) around its lower edge that are not
// holes, so pieces come in at the board's upper edge and pass under holes.
void GameField::DrawFalling(KRenderer2D& renderer, const FieldCell& cell, bool big)
{
    // Gives the row holding the piece's lower edge, with fallOffset negative above the cell. At
    // offset 0 or -30 this is the cell's own row, at -50 the row above, and at -120 it is two rows
    // up: ceil(-1.4) - 1 = -2.
    const float lowerEdgeRow = float(cell.row) + std::ceil((float(kCellSize) + cell.fallOffset) / float(kCellSize)) - 1.0f;
    // The negated comparison also turns away a NaN, and the upper bound keeps the conversion to
    // int below within range.
    if (!(lowerEdgeRow >= 0.0f) || lowerEdgeRow > float(rows)) return;  // entirely above the board
    // A piece between two rows touches one row more than its own height, so a single piece needs
    // two rows and a big jewel three, counted upwards from the lower edge.
    const int rowsCovered = big ? 3 : 2;
    const int columnsCovered = big ? 2 : 1;
    const float x = float(cell.x + kHalfCell + (big ? kHalfCell : 0));
    const float y = float(cell.y + kHalfCell - (big ? kHalfCell : 0)) + cell.fallOffset;
    const KColour tint{1.0f, 1.0f, 1.0f, colour.a};
    for (int i = 0; i < rowsCovered; ++i) {
        const int row = int(lowerEdgeRow) - i;
        if (row < 0 || row >= rows) continue;
        for (int column = cell.column; column < cell.column + columnsCovered && column < columns; ++column) {
            const FieldCell& under = cells[size_t(row) * columns + column];
            if (under.IsHole()) continue;
            // The same picture is drawn once for each cell it may touch, cut to that cell every
            // time. The cuts join into a whole piece, with gaps where holes were skipped.
            const SpriteClip clip{float(under.x), float(under.y), kCellSize, kCellSize};
            DrawPieceImage(renderer, cell.piece, x, y, big ? 2.0f : 1.0f, tint, &clip, false);
        }
    }
}

// At a ring's end a single piece leaves its cell shrinking while a copy grows into the cell at the
// other end; a big jewel only shrinks.
void GameField::DrawDragged(KRenderer2D& renderer, int index, bool big)
{
    const FieldCell& cell = cells[size_t(index)];
    const float d = dragOffset;
    const float dx = dragHorizontal ? d : 0.0f, dy = dragHorizontal ? 0.0f : d;
    const float span = big ? 2.0f * kCellSize : float(kCellSize);
    const float x = float(cell.x) + span / 2, y = float(cell.y) + span / 2;
    const KColour tint{1.0f, 1.0f, 1.0f, colour.a};
    // The part whose link in the drag's direction wraps when the block stands at the ring's end.
    int end = index;
    // The index is the block's top-left part. Moving right or down, the part that meets the ring's
    // end is in the second column or row, so the test moves there; moving left or up, the top-left
    // part already leads.
    if (big && d > 0.0f) end += dragHorizontal ? 1 : columns;
    if (size_t(end) >= cells.size()) end = index;
    const bool wraps = d > 0.0f ? IsLastOfRun(end, dragHorizontal) : IsFirstOfRun(end, dragHorizontal);
    if (!wraps) {
        // The clip travels with the piece, so the enlarged picture is cut at the moved cell's
        // outline and does not spread over its neighbours.
        const SpriteClip moved{float(cell.x) + dx, float(cell.y) + dy, span, span};
        DrawPieceImage(renderer, cell.piece, x + dx, y + dy, big ? kBigDragScale : kDragScale, tint, &moved, true);
        return;
    }
    // With a half cell of 25, k is 1.15 at d = 0, 0.89 at 10 and 0.5 at 25. The entering copy uses
    // 1 - k, so at half a cell both pictures are 0.5 in size and neither jumps when the roles
    // change over.
    const float k = kWrapScale + kWrapShrink * (1.0f - std::fabs(d) / float(kHalfCell));
    // Unlike the clip above, this one stays on the cell, so the leaving picture disappears at the
    // cell's edge instead of sliding off the ring.
    const SpriteClip own{float(cell.x), float(cell.y), span, span};
    DrawPieceImage(renderer, cell.piece, x + dx, y + dy, big ? 2.0f * k : k, tint, &own, true);
    if (big) return;
    const FieldCell& other = cells[size_t(d > 0.0f ? (dragHorizontal ? cell.right : cell.down)
                                                  : (dragHorizontal ? cell.left : cell.up))];
    // Places the copy one cell behind the leaving piece: at d = 10 it sits 40 px before the centre
    // of the cell at the other end, at d = -10 it sits 40 px after it. Its effects are left to the
    // leaving picture, as each effect has a single position.
    const float shift = d > 0.0f ? d - float(kCellSize) : d + float(kCellSize);
    const SpriteClip entering{float(other.x), float(other.y), kCellSize, kCellSize};
    DrawPieceImage(renderer, cell.piece, float(other.x + kHalfCell) + (dragHorizontal ? shift : 0.0f),
                   float(other.y + kHalfCell) + (dragHorizontal ? 0.0f : shift), 1.0f - k, tint, &entering, false);
}

// Below a scale of 0.001 the image is left out: a piece halfway through its transform, and the
// entering copy of a piece less than 5.77 px past a ring's end, whose scale 1 - k is negative.
void GameField::DrawPieceImage(KRenderer2D& renderer, const Piece& piece, float x, float y, float scale, KColour tint,
                               const SpriteClip* clip, bool withEffects)
{
    if (scale > kMinDrawnScale) {
        const FieldImages& images = services.Images();
        const SpriteImage* image = nullptr;
        // The frozen pictures are indexed by piece type, so the jewel test has to come first; a
        // frozen piece of another kind keeps its ordinary frame.
        if (IsJewel(piece.type) && piece.frozen >= kFullyFrozen) image = &images.frozen[piece.type];
        else if (IsJewel(piece.type) && piece.frozen > 0) image = &images.halfFrozen[piece.type];
        else image = images.PieceFrame(piece.type, piece.spriteTimer.value);
        if (image) SpriteImage::DrawClipped(renderer, *image, clip, x, y, scale, tint);
        if (piece.attribute >= 0 && piece.attribute < kAttributeIcons)
            SpriteImage::DrawClipped(renderer, images.icons[piece.attribute], clip, x - kIconOffset, y - kIconOffset,
                                     scale, tint);
    }
    if (!withEffects) return;
    // Effects follow the piece even when its image was too small to draw. Their position and
    // opacity are set again on every draw, so they need no updating while the piece moves.
    for (const BoardEffectRef* effect : {&piece.marker, &piece.eventEffect}) {
        BoardEffect* live = effect->Live();
        if (!live) continue;
        live->MoveTo(x, y);
        live->SetOpacity(tint.a);
        live->Draw(renderer);
    }
}

// [SECTION] Hint arrow

void GameField::DrawHintArrow(KRenderer2D& renderer)
{
    // Just the source cell is checked, since it is the one used as an index; the target serves for
    // direction and length alone.
    if (hint.sourceColumn < 0 || hint.sourceColumn >= columns || hint.sourceRow < 0 || hint.sourceRow >= rows) return;
    const FieldCell& source = cells[size_t(hint.sourceRow) * columns + hint.sourceColumn];
    float x = float(source.x + kHalfCell), y = float(source.y + kHalfCell);
    float frame = kArrowFrame;
    // A big jewel's arrow frames the whole block.
    const int quarter = source.piece.quarter;
    if (quarter != kQuarterNone) {
        frame = kBigArrowFrame;
        // The hint may name any quarter of a big jewel, so the centre moves half a cell towards
        // the middle of the block. The row test below relies on both top quarters coming before
        // the bottom ones in the enum.
        x += quarter == kQuarterTopLeft || quarter == kQuarterBottomLeft ? kHalfCell : -kHalfCell;
        y += quarter <= kQuarterTopRight ? kHalfCell : -kHalfCell;
    }
    const bool across = hint.targetRow == hint.sourceRow;
    const int moved = across ? std::abs(hint.targetColumn - hint.sourceColumn) : std::abs(hint.targetRow - hint.sourceRow);
    // The length runs from the source's centre to the near edge of the target cell, where the head
    // begins. For a single piece moved two cells it is 100 - 25 = 75; less half the frame (18) and
    // the root (10), the shaft is 47.
    const float length = float(moved * kCellSize - kHalfCell);
    const float shaft = length - kArrowRoot - frame / 2;
    const float l = x - frame / 2, r = x + frame / 2, t = y - frame / 2, b = y + frame / 2;
    const KColour tint = colour;
    auto draw = [&](int image, float at, float down) { SpriteImage::Draw(arrowImages[image], renderer, tint, at, down); };
    auto scaled = [&](int image, float at, float down, float sx, float sy) {
        SpriteImage::DrawScaled(arrowImages[image], renderer, tint, at, down, sx, sy);
    };
    draw(kArrowTopLeft, l, t);
    draw(kArrowTopRight, r, t);
    draw(kArrowBottomRight, r, b);
    draw(kArrowBottomLeft, l, b);
    // The edge and shaft images are one pixel long in the direction they are stretched, so the
    // scale is simply the wanted length in pixels.
    scaled(kArrowEdgeLeft, l, t, 1.0f, frame);
    scaled(kArrowEdgeRight, r, t, 1.0f, frame);
    scaled(kArrowEdgeTop, l, t, frame, 1.0f);
    scaled(kArrowEdgeBottom, l, b, frame, 1.0f);
    if (across && hint.targetColumn < hint.sourceColumn) {
        draw(kArrowRootLeft, l, y);
        // The minus sign makes the shaft run left from the root's end; the upward arrow does the
        // same with its vertical scale.
        scaled(kArrowShaftAcross, l - kArrowRoot, y, -shaft, 1.0f);
        draw(kArrowHeadLeft, x - length, y);
    } else if (across) {
        draw(kArrowRootRight, r, y);
        scaled(kArrowShaftAcross, r + kArrowRoot, y, shaft, 1.0f);
        draw(kArrowHeadRight, x + length, y);
    } else if (hint.targetRow < hint.sourceRow) {
        draw(kArrowRootUp, x, t);
        scaled(kArrowShaftDown, x, t - kArrowRoot, 1.0f, -shaft);
        draw(kArrowHeadUp, x, y - length);
    } else {
        draw(kArrowRootDown, x, b);
        scaled(kArrowShaftDown, x, b + kArrowRoot, 1.0f, shaft);
        draw(kArrowHeadDown, x, y + length);
    }
}

// [SECTION] Effects and fly texts

void GameField::RenderEffects(KRenderer2D& renderer)
{
    for (BoardEffectRef& effect : effects) {
        BoardEffect* live = effect.Live();
        if (!live) continue;
        live->SetOpacity(colour.a);
        live->Draw(renderer);
    }
    const FontRecord* slot = services.Font("FlyText");
    if (!slot || !slot->font) return;
    // Each grows in for 0.45 s, stays 0.6 s and shrinks away for 0.45 s while it rises.
    for (const FlyText& fly : flyTexts) {
        // f drives both alpha and size: 0.225 s gives 0.5 on the way in, and 0.225 s before the
        // end gives 0.5 on the way out. It does not go below zero as long as AdvanceFlyTexts has
        // removed the texts whose life is over.
        const float f = fly.time < kFlyTextRamp   ? fly.time / kFlyTextRamp
                        : fly.time < kFlyTextHold ? 1.0f
                                                  : (kFlyTextLife - fly.time) / kFlyTextRamp;
        // A copy is changed, so the style shared through the font record keeps its own alpha and
        // scale.
        TextStyle style = slot->style;
        style.alpha = f * colour.a;
        style.scale = fly.scale * f;
        // The measured size is multiplied by the scale being drawn, which keeps the text centred
        // on its point as it grows and shrinks. Rounding puts it on whole pixels.
        slot->font->DrawText(style, renderer, std::round(fly.x - fly.width * style.scale / 2),
                             std::round(fly.y - fly.height * style.scale / 2), fly.text.Text(), -1);
    }
}
