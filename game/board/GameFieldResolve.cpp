// Resolve: scoring the groups, yells and fly texts, figures, marking, explosions and the delete
// phase.
#include <algorithm>
#include <cstring>

#include "engine/foundation/Log.h"
#include "game/board/GameField.h"

using KEngine::KUString;

namespace {

constexpr int kFlyTextCapacity = 64;
constexpr int kExcellentGroup = 7;
constexpr int kPerfectGroup = 10;
constexpr int kWowCascade = 4;
constexpr int kLastChainSound = 5;

// Overflow in either direction returns the largest value, so this suits just the non-negative
// amounts that scoring works with.
int64_t SaturatingAdd(int64_t a, int64_t b)
{
    int64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? INT64_MAX : sum;
}

// A product that overflowed stays at the maximum when multiplied again by a positive factor, which
// lets ResolveStep nest two calls without a check between them.
int64_t SaturatingMultiply(int64_t a, int64_t b)
{
    int64_t product;
    return __builtin_mul_overflow(a, b, &product) ? INT64_MAX : product;
}

// The cap is applied while the value is still 64 bits wide; narrowing first could wrap a huge
// score into a small or negative one.
int32_t ToScore(int64_t score) { return int32_t(std::min<int64_t>(score, GameField::kScoreCap)); }

// A text from the localisation table becomes a format: only "%d" and "%%" are let through.
bool IsNumberFormat(const KUString& text)
{
    const char16_t* units = text.Text();
    int numbers = 0;
    for (uint32_t i = 0; i < text.Length(); ++i) {
        if (units[i] != u'%') continue;
        // A percent sign at the very end is paired with a zero unit and so rejected.
        const char16_t next = i + 1 < text.Length() ? units[i + 1] : u'\0';
        if (next == u'd') ++numbers;
        else if (next != u'%') return false;
        // The second character is skipped with the first, so "%%d" reads as a literal percent
        // followed by a letter and is not counted as a number.
        ++i;
    }
    // No number at all is accepted; two are not, because FormatNumber passes a single argument.
    return numbers <= 1;
}

// The format must have passed IsNumberFormat or be a fixed one. The value is narrowed to int, so
// scores go through ToScore before they come here.
KUString FormatNumber(const KUString& format, int64_t value)
{
    char16_t buffer[kFlyTextCapacity];
    KEngine::FormatWide(buffer, kFlyTextCapacity, format.Text(), int(value));
    return KUString(buffer);
}

KUString Lookup(const char* id, const char* fallback)
{
    KUString text = KUString::GetLocal(id);
    return text.IsEmpty() ? KUString::FromNarrow(fallback) : text;
}

// Indexed directly by jewel type, so the order follows the type numbers.
const char* const kNumberedCracks[kJewelKinds] = {
    "fxJewelCrack01", "fxJewelCrack02", "fxJewelCrack03", "fxJewelCrack04", "fxJewelCrack05",
    "fxJewelCrack06", "fxJewelCrack07", "fxJewelCrack08", "fxJewelCrack09", "fxJewelCrack10",
    "fxJewelCrack11", "fxJewelCrack12", "fxJewelCrack13", "fxJewelCrack14", "fxJewelCrack15",
};

// A bomb that caused the deletion decides the effect before the piece's own type is looked at.
// With any other cause the type decides, and kinds without an effect return null, which
// ExplodeCell takes as nothing to show.
const char* ExplosionEffect(int type, int cause, bool plain)
{
    switch (cause) {
    case kPieceMegaBomb: return "fxJewelExplFromMegaBomb";
    case kPieceSuperBomb: return "fxJewelExplFromSuperBomb";
    case kPieceGiperBomb:
    case kPieceSplashBomb:
    case kPieceShuffleBomb: return "fxJewelExplFromGiperBomb";
    default: break;
    }
    if (IsJewel(type)) return plain ? "fxJewelCrack" : kNumberedCracks[type];
    switch (type) {
    case kPieceStone: return "fxStoneExpl";
    case kPieceMegaBomb: return "fxMegaBombExpl";
    case kPieceSuperBomb: return "fxSuperBombExpl";
    case kPieceGiperBomb: return "fxGiperBombExpl";
    default: return nullptr;
    }
}

}  // namespace

// [SECTION] Yells and fly texts

void GameField::LoadYells()
{
    comboYell = Lookup("GB_YELL_COMBO", "Combo %dx");
    // Just this yell is used as a format, so it alone is checked; the other three are shown as
    // they are.
    if (!IsNumberFormat(comboYell)) {
        KEngine::Log("Warning: GB_YELL_COMBO is not a number format; the default is used.\n");
        comboYell = KUString::FromNarrow("Combo %dx");
    }
    wowYell = Lookup("GB_YELL_WOW", "WOW!!!");
    perfectYell = Lookup("GB_YELL_PERFECT", "Perfect!");
    excellentYell = Lookup("GB_YELL_EXCELLENT", "Excellent!");
}

// x and y are the centre of the text. Its size is measured once here, and RenderEffects scales
// that measurement on each draw.
void GameField::AddFlyText(const KUString& text, float x, float y, float scale)
{
    FlyText fly{text, x, y, 0.0f, 0.0f, 0.0f, scale};
    services.MeasureFlyText(text, fly.width, fly.height);
    flyTexts.push_back(std::move(fly));
}

void GameField::AdvanceFlyTexts(float dt)
{
    for (FlyText& fly : flyTexts) {
        fly.time += dt;
        if (fly.time < kFlyTextLife) fly.y -= kFlyTextRise * dt;
    }
    // Texts are removed in the same pass in which they reach their full life, so RenderEffects
    // does not meet one with a negative fade.
    std::erase_if(flyTexts, [](const FlyText& fly) { return fly.time >= kFlyTextLife; });
}

// [SECTION] Resolve step

// The cell nearest the mean, the first of equal cells kept; the search starts from the first
// cell, so a wide ring-shaped group still has one.
GameField::GroupCentre GameField::FindGroupCentre(const MatchGroup& group) const
{
    double sumColumn = 0.0, sumRow = 0.0;
    for (int i = 0; i < group.count; ++i) {
        const FieldCell& cell = cells[size_t(matchedCells[size_t(group.first + i)])];
        sumColumn += cell.column;
        sumRow += cell.row;
    }
    // The group must hold at least one cell, as its count is the divisor here.
    const double meanColumn = sumColumn / group.count;
    const double meanRow = sumRow / group.count;
    int32_t best = matchedCells[size_t(group.first)];
    double bestDistance = 0.0;
    for (int i = 0; i < group.count; ++i) {
        const int32_t index = matchedCells[size_t(group.first + i)];
        const double dc = cells[size_t(index)].column - meanColumn;
        const double dr = cells[size_t(index)].row - meanRow;
        const double distance = dc * dc + dr * dr;
        if (i == 0 || distance < bestDistance) {
            best = index;
            bestDistance = distance;
        }
    }
    // The half cell turns a cell index into the middle of the cell: a mean column of 2 gives 125
    // px. The result is relative to the board, so ResolveStep adds the board's left and top.
    return {best, float((meanColumn + 0.5) * kCellSize), float((meanRow + 0.5) * kCellSize)};
}

bool GameField::ResolveStep()
{
    // The search fills the groups and matched cells that the rest of the step reads. A true result
    // means the board has gone into the delete phase; on false the caller has to end the turn or
    // carry on itself.
    MatchSearch();
    const int groupCount = int(groups.size());
    const int c = cascade;
    const bool loud = !rules.autoplay;
    if (groupCount > 0) maxChain = std::max(maxChain, c + 1);
    const float boardX = float(left + width / 2);
    const float boardY = float(top + height / 2);
    if (groupCount > 0 && c > 0 && loud) {
        // The first cascade shows a 2 at scale 1.0. Each further one adds 0.15 until the fifth
        // reaches the limit of 1.6.
        AddFlyText(FormatNumber(comboYell, c + 1), boardX, boardY, std::clamp(1.0f + 0.15f * float(c - 1), 1.0f, 1.6f));
        if (c == kWowCascade) {
            AddFlyText(wowYell, boardX, boardY, 1.0f);
            services.PlaySound("WOW");
        }
    }
    // The first step rewards several groups at once, later steps the depth of the cascade.
    const int64_t multiplier = c > 0 ? c : groupCount;
    int64_t total = 0;
    bool bigYell = false;
    for (const MatchGroup& group : groups) {
        const int64_t n = group.count;
        biggestGroup = std::max(biggestGroup, group.count);
        for (int i = 0; i < group.count; ++i) MarkForDeletion(matchedCells[size_t(group.first + i)], 0);
        const GroupCentre centre = FindGroupCentre(group);
        // A lone group of three in the first step scores 5 * 3 * 4 / 2 = 30, times 4 = 120. Two
        // such groups together score 240 each, and one at cascade 2 also scores 240.
        const int64_t score = SaturatingMultiply(SaturatingMultiply(multiplier, 5 * n * (n + 1) / 2), n + 1);
        total = SaturatingAdd(total, score);
        if (!loud) continue;
        AddFlyText(FormatNumber(KUString(u"%d"), ToScore(score)), centre.x + float(left), centre.y + float(top), 1.0f);
        // These yells belong to the player's own move, so cascades do not raise them. The larger
        // limit is tested first; otherwise a group of ten would be called excellent.
        if (c == 0 && n >= kPerfectGroup) {
            AddFlyText(perfectYell, boardX, boardY, 1.0f);
            bigYell = true;
        } else if (c == 0 && n >= kExcellentGroup) {
            AddFlyText(excellentYell, boardX, boardY, 1.0f);
            services.PlaySound("Excellent");
            bigYell = true;
        }
    }
    if (groupCount > 0 && loud) {
        static const char* const kChains[kLastChainSound] = {"Chain1", "Chain2", "Chain3", "Chain4", "Chain5"};
        // Cascades past the fifth repeat the last chain sound.
        if (c == 0) services.PlaySound(bigYell ? "Gotsetbig" : "Gotset");
        else services.PlaySound(kChains[std::min(c, kLastChainSound) - 1]);
    }
    CheckFigures();
    lastStepScore = total;
    if (total > 0) {
        BoardEvent event;
        event.score = ToScore(total);
        AppendEvent(event);
    }
    // A bomb move goes on to the delete phase even without a match, and its fields are cleared so
    // that it counts once. Otherwise a cell that is not idle, such as one a rune marked before
    // calling, is enough to start the phase.
    if (bombMove) {
        if (bombCell >= 0) MarkForDeletion(bombCell, 0);
        bombMove = false;
        bombCell = -1;
    } else if (AllCellsIdle()) {
        return false;
    }
    SetState(kBoardDelete);
    return true;
}

void GameField::CheckFigures()
{
    if (figures.empty() || groups.empty()) return;
    std::vector<std::vector<uint8_t>> bitmaps(groups.size());
    std::vector<std::pair<int, int>> sizes(groups.size());
    for (size_t g = 0; g < groups.size(); ++g) {
        const MatchGroup& group = groups[g];
        int minColumn = columns, maxColumn = -1, minRow = rows, maxRow = -1;
        for (int i = 0; i < group.count; ++i) {
            const FieldCell& cell = cells[size_t(matchedCells[size_t(group.first + i)])];
            minColumn = std::min(minColumn, cell.column);
            maxColumn = std::max(maxColumn, cell.column);
            minRow = std::min(minRow, cell.row);
            maxRow = std::max(maxRow, cell.row);
        }
        // The group is reduced to its bounding box, so a figure is found anywhere on the board but
        // not turned or mirrored. Cells (2,3), (2,4) and (3,4), as column and row, become a 2 x 2
        // bitmap of 1, 0, 1, 1.
        const int w = maxColumn - minColumn + 1, h = maxRow - minRow + 1;
        sizes[g] = {w, h};
        bitmaps[g].assign(size_t(w) * size_t(h), 0);
        for (int i = 0; i < group.count; ++i) {
            const FieldCell& cell = cells[size_t(matchedCells[size_t(group.first + i)])];
            bitmaps[g][size_t(cell.row - minRow) * size_t(w) + size_t(cell.column - minColumn)] = 1;
        }
    }
    // Each figure is reported at most once per step, however many groups have its shape. Sizes are
    // compared as well, since a 2 x 3 and a 3 x 2 bitmap can hold the same bytes.
    for (const MapFigure& figure : figures)
        for (size_t g = 0; g < groups.size(); ++g)
            if (sizes[g].first == figure.width && sizes[g].second == figure.height && bitmaps[g] == figure.bitmap) {
                BoardEvent event;
                event.figure = figure.id;
                AppendEvent(event);
                break;
            }
}

// [SECTION] Marking and explosions

void GameField::MarkForDeletion(int index, int cause)
{
    FieldCell& cell = cells[size_t(index)];
    // This test also ends the recursion below: each part is set to deleting before its neighbours
    // are visited. It keeps the first cause when a cell is marked twice.
    if (cell.animation == kCellDeleting || !IsRealPiece(cell.piece.type)) return;
    cell.animation = kCellDeleting;
    cell.time = -1.0f;
    cell.deletionCause = cause;
    if (IsJewel(cell.piece.type)) cell.piece.spriteTimer.flags = KEngine::kTimerLoop;
    const int quarter = cell.piece.quarter;
    if (quarter == kQuarterNone) return;
    // Steps back to the block's top-left part, then marks all four parts with the same cause. With
    // 8 columns, a bottom-right part at 21 leads to 21 - 1 - 8 = 12 and the parts 12, 13, 20 and
    // 21.
    const int topLeft = index - (quarter == kQuarterTopRight || quarter == kQuarterBottomRight ? 1 : 0) -
                        (quarter >= kQuarterBottomLeft ? columns : 0);
    for (int part : {topLeft, topLeft + 1, topLeft + columns, topLeft + columns + 1})
        if (part >= 0 && size_t(part) < cells.size()) MarkForDeletion(part, cause);
}

void GameField::ExplodeCell(FieldCell& cell)
{
    Piece& piece = cell.piece;
    const float x = float(cell.x + kHalfCell);
    const float y = float(cell.y + kHalfCell);
    if (const char* name = ExplosionEffect(piece.type, cell.deletionCause, rules.autoplay)) EffectAt(name, x, y);
    if (piece.frozen >= 1) EffectAt("fxFreezeExpl", x, y);
    // The index comes from pointer arithmetic, so the cell passed in must be an element of cells
    // and not a copy.
    if (IsBomb(piece.type)) Detonate(int(&cell - cells.data()));
    if (IsJewel(piece.type)) {
        ++frame.destroyed[piece.type];
        frame.energy += 1.0f;
        if (piece.attribute == kAttributeCoin) frame.coins.push_back(&cell);
        if (piece.attribute == kAttributeMana) {
            services.PlaySound("Mana");
            // This comes on top of the 1 every jewel gives, so a mana jewel brings 6.
            frame.energy += 5.0f;
        }
    }
    if (cell.tile != kTilePlain && IsGoalTile(cell.tile)) {
        frame.score += 20;
        static constexpr int kColourTileKind[3] = {5, 1, 4};  // tiles 4, 5, 6
        const float cornerX = float(cell.x), cornerY = float(cell.y);
        // Tiles up to 3 lose one level per explosion, whatever piece stood there. Tiles 4 to 6
        // clear in one go, but just under the jewel type in the table: tile 5 needs type 1. The 20
        // points are given even when the type does not match.
        if (cell.tile <= 3) {
            EffectAt("fxGreyStoneBlockCrack", cornerX, cornerY);
            --cell.tile;
        } else if (piece.type == kColourTileKind[cell.tile - 4]) {
            cell.tile = kTilePlain;
            EffectAt("fxGreyStoneBlockCrack", cornerX, cornerY);
            services.PlaySound("SecGoalComplete2");
        }
        if (cell.tile == kTilePlain) ++frame.goalTilesCleared;
    }
    piece.ResetEffects();
}

// [SECTION] Delete phase

bool GameField::DeletePhase(float dt)
{
    ProcessExplosions(dt);
    // True keeps the phase running: explosions must be over and every cell idle before anything
    // new is placed.
    if (!explosions.empty() || !AllCellsIdle()) return true;
    const bool bigBomb = !rules.autoplay && CreateNewBombs();
    groups.clear();
    // A new big bomb keeps the phase going for another pass. The groups are already cleared by
    // then, and freezes and stones wait until a pass makes no such bomb.
    if (bigBomb) return true;
    GrowFreezes();
    PlaceStonesAndFreezes();
    return false;
}
