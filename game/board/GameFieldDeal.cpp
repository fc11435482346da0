// The deal (fill, big jewels, drop-in) and drop and refill after matches.
#include <algorithm>

#include "engine/foundation/Random.h"
#include "game/board/GameField.h"

using KEngine::Rand;

namespace {

// Builds the playing field at the start of a board and after a redeal, and closes the gaps that
// cleared pieces leave. A deal first works on kindGrid, a plain array of kinds, where lines of
// three can be avoided cheaply, and then copies the result into the cells, joins equal squares
// into big jewels and starts every real piece falling. A refill runs in a fixed order: existing
// pieces fall, new ones drop in or fade in, some empty squares become big jewels, and pending
// attributes go to the new pieces last. Pieces change cell at once in the data; the fall is only
// an offset that the cell carries.
float Chance() { return float(Rand()) / float(KEngine::kRandMax); }

}  // namespace

// [SECTION] Deal

void GameField::StartBoard()
{
    // The flag is copied because it is cleared below, while the choice of fill and the goal count
    // still depend on it.
    const bool shuffle = redeal;
    for (SpawnScheduler& scheduler : schedulers) scheduler.Rerandomise();
    // When no attempt yields a move, the fill of the last attempt stays on the board.
    for (int attempt = 0; attempt < kDealAttempts; ++attempt) {
        // A redeal gives up the fixed map pieces and draws those cells at random too; holes stay
        // holes either way.
        Fill(!shuffle);
        if (SearchMoves(true)) break;  // one move is enough to keep the fill
    }
    if (rules.autoplay)
        for (size_t i = 0; i < cells.size(); ++i)
            if (!cells[i].IsHole()) cells[i].tile = mapCells[i].tile;

    redeal = false;
    cascade = 0;
    explosions.clear();
    ForgetRunesAndHint();
    waitingForFirstMove = true;
    SetState(kBoardDrop);
    // A redeal in the middle of a board keeps the player's progress on goal tiles. Autoplay boards
    // have just had their tiles restored from the map, so their count starts over as well.
    if (!shuffle || rules.autoplay) goalTilesLeft = goalTilesTotal;
    DropIn();
}

// Needs a non-empty allowedKinds, since the size is the divisor. A kind listed twice is drawn
// twice as often.
int GameField::RandomKind() const { return allowedKinds[size_t(Rand()) % allowedKinds.size()]; }

// Works in three passes: fixed pieces, random kinds, then the copy into the cells. kindGrid must
// already have one entry per cell, and the passes must not be merged, because FillKind looks at
// fixed pieces further on and may still change the cell to its left.
void GameField::Fill(bool keepMapPieces)
{
    const size_t count = cells.size();
    // Fixed map pieces go in first, so the random cells can keep clear of lines with them.
    std::vector<uint8_t> fixed(count, 0);
    for (size_t i = 0; i < count; ++i) {
        const int mapPiece = mapCells[i].piece;
        fixed[i] = keepMapPieces && mapPiece != kPieceHole && mapPiece != kPieceEmpty;
        // Holes are stored as empty here, so they never equal a jewel kind and no line runs across
        // them.
        kindGrid[i] = fixed[i] ? mapPiece : kPieceEmpty;
    }
    for (size_t i = 0; i < count; ++i) {
        if (fixed[i] || mapCells[i].piece == kPieceHole) continue;
        // With a single kind there is nothing to choose, so the line checks are skipped.
        kindGrid[i] = allowedKinds.size() == 1 ? allowedKinds[0] : FillKind(int(i), fixed);
    }
    for (size_t i = 0; i < count; ++i) {
        FieldCell& cell = cells[i];
        cell.animation = kCellIdle;
        cell.scale = 1.0f;
        cell.piece.Reset(mapCells[i].piece == kPieceHole ? kPieceHole : kindGrid[i]);
    }
    // The chance serves only as a switch here: any value but zero joins every square that fits,
    // without a roll.
    if (bigJewelChance != 0.0f) MakeBigJewels();
}

// A kind that completes no line of three, drawn until one fits; with two kinds and a pair of each
// to the left and above, the left pair's kind goes here and the cell to the left takes the other.
int GameField::FillKind(int cell, const std::vector<uint8_t>& fixed)
{
    const int column = cell % columns;
    const int row = cell / columns;
    // Gives the common kind of two cells, or -1 when they differ or hold no jewel.
    auto pairKind = [this](int a, int b) { return IsJewel(kindGrid[size_t(a)]) && kindGrid[size_t(a)] == kindGrid[size_t(b)] ? kindGrid[size_t(a)] : -1; };
    // Example with kinds A and B: A A to the left and B B above leave no kind that fits. Placing A
    // here and turning the left neighbour into B makes the row A B A and the column B B A. A fixed
    // left neighbour rules this out.
    if (allowedKinds.size() == 2 && column >= 2 && row >= 2) {
        const int leftKind = pairKind(cell - 1, cell - 2);
        const int upKind = pairKind(cell - columns, cell - 2 * columns);
        if (leftKind >= 0 && upKind >= 0 && leftKind != upKind && !fixed[size_t(cell - 1)]) {
            // Both cells are written before the checks, because the check for each one reads the
            // other from the grid.
            kindGrid[size_t(cell)] = leftKind;
            kindGrid[size_t(cell - 1)] = upKind;
            if (!CompletesLine(cell, leftKind, fixed, true) && !CompletesLine(cell - 1, upKind, fixed, true)) return leftKind;
            // The swap is undone when it would make a line with a fixed piece; the left cell had
            // leftKind before, as it was part of the pair.
            kindGrid[size_t(cell - 1)] = leftKind;
            kindGrid[size_t(cell)] = kPieceEmpty;
        }
    }
    // This test guarantees that the loop below ends: RandomKind draws from the same list, so a
    // kind that fits turns up sooner or later.
    const bool anyFits = std::any_of(allowedKinds.begin(), allowedKinds.end(),
                                     [&](int kind) { return !CompletesLine(cell, kind, fixed, false); });
    // Every kind completes a line here, so one is accepted.
    if (!anyFits) return RandomKind();
    for (;;) {
        const int kind = RandomKind();
        if (!CompletesLine(cell, kind, fixed, false)) return kind;
    }
}

// Whether kind at cell makes three equal jewels in a row or column with what the grid holds;
// with needFixed only lines that take in a fixed map piece count.
bool GameField::CompletesLine(int cell, int kind, const std::vector<uint8_t>& fixed, bool needFixed) const
{
    // Pieces that are not jewels form no lines, so they fit anywhere.
    if (!IsJewel(kind)) return false;
    const int position[2] = {cell % columns, cell / columns};
    const int length[2] = {columns, rows};
    const int stride[2] = {1, columns};
    // Tries the three windows of three cells that contain the cell on each axis. In column 4 they
    // start at columns 2, 3 and 4. In column 7 of 8 only the one starting at 5 lies on the board.
    for (int axis = 0; axis < 2; ++axis)
        for (int first = position[axis] - 2; first <= position[axis]; ++first) {
            if (first < 0 || first + 2 >= length[axis]) continue;
            bool line = true;
            bool takesFixed = false;
            for (int at = first; at <= first + 2 && line; ++at) {
                // The cell itself counts as kind whatever the grid holds, so callers can ask
                // before writing it.
                if (at == position[axis]) continue;
                // With 8 columns, the cell above cell 20 is 20 + (-1) * 8 = 12.
                const size_t other = size_t(cell + (at - position[axis]) * stride[axis]);
                line = kindGrid[other] == kind;
                takesFixed |= fixed[other] != 0;
            }
            if (line && (!needFixed || takesFixed)) return true;
        }
    return false;
}

// Scans from the top left, so where equal squares overlap the first one wins: its parts carry a
// quarter afterwards and fail the test for the next.
void GameField::MakeBigJewels()
{
    for (size_t i = 0; i < cells.size(); ++i) {
        const int topLeft = int(i);
        const int topRight = cells[i].right;
        const int bottomLeft = cells[i].down;
        // The links must lead to the direct neighbours. At the board's edge or next to a hole they
        // lead elsewhere, and such a square cannot become one big jewel.
        if (cells[i].IsHole() || topRight != topLeft + 1 || bottomLeft != topLeft + columns) continue;
        const int bottomRight = cells[size_t(bottomLeft)].right;
        if (bottomRight != bottomLeft + 1) continue;
        const int kind = cells[i].piece.type;
        const int parts[4] = {topLeft, topRight, bottomLeft, bottomRight};
        const bool fits = IsJewel(kind) && std::all_of(std::begin(parts), std::end(parts), [&](int part) {
            const Piece& piece = cells[size_t(part)].piece;
            return piece.type == kind && piece.frozen == 0 && piece.quarter == kQuarterNone;
        });
        if (fits) SetBigJewel(topLeft, kind);
    }
}

// topLeft must not lie in the last row or column, as the parts are computed without a bounds
// check.
void GameField::SetBigJewel(int topLeft, int kind)
{
    const int parts[4] = {topLeft, topLeft + 1, topLeft + columns, topLeft + columns + 1};
    for (int quarter = kQuarterTopLeft; quarter <= kQuarterBottomRight; ++quarter) {
        // Relies on the quarter constants running from 1 to 4 in the order of parts.
        Piece& piece = cells[size_t(parts[quarter - 1])].piece;
        // A part that already has the kind is not reset and keeps the rest of its state.
        if (piece.type != kind) piece.Reset(kind);
        piece.quarter = quarter;
    }
}

// The board fills from the bottom left, one piece after another.
void GameField::DropIn()
{
    int dropped = 0;
    for (int row = rows - 1; row >= 0; --row)
        for (int column = 0; column < columns; ++column) {
            FieldCell& cell = cells[size_t(row * columns + column)];
            if (!IsRealPiece(cell.piece.type)) continue;
            ++dropped;
            // The count runs over the whole board, so each piece starts one cell height further up
            // than the one before and they arrive in turn.
            StartFall(cell, float(spawnLines[size_t(column)].initialY) - float(kCellSize) * float(dropped));
        }
}

// The piece already belongs to this cell; a cell at y 300 with fromY 60 gets an offset of -240,
// the distance still to fall.
void GameField::StartFall(FieldCell& cell, float fromY)
{
    cell.animation = kCellFalling;
    cell.time = 0.0f;
    cell.fallOffset = fromY - float(cell.y);
}

// [SECTION] Drop and refill

bool GameField::DropAndRefill()
{
    // Gravity must come first: it moves the gaps upwards, and the steps below look at what is
    // still empty.
    Gravity();

    // Open squares are noted before the refill, because afterwards no cell is empty any more.
    std::vector<int32_t> candidates;
    for (int row = 0; row <= rows - 2; ++row)
        for (int column = 0; column <= columns - 2; ++column) {
            const int topLeft = row * columns + column;
            const bool open = cells[size_t(topLeft)].IsEmpty() && cells[size_t(topLeft + 1)].IsEmpty() &&
                              cells[size_t(topLeft + columns)].IsEmpty() && cells[size_t(topLeft + columns + 1)].IsEmpty();
            if (open && Chance() < bigJewelChance) candidates.push_back(topLeft);
        }

    std::vector<int32_t> filled;
    for (int column = 0; column < columns; ++column) {
        SpawnLine& line = spawnLines[size_t(column)];
        line.runningY = line.initialY;
        // Stays at rows when the column has no real piece, so the whole column is filled from
        // above.
        int topReal = rows;
        for (int row = 0; row < rows; ++row)
            if (IsRealPiece(cells[size_t(row * columns + column)].piece.type)) {
                topReal = row;
                break;
            }
        // Goes upwards, so the lowest gap gets the piece that starts lowest, and each further one
        // starts a cell higher.
        for (int row = topReal - 1; row >= 0; --row) {
            const int index = row * columns + column;
            FieldCell& cell = cells[size_t(index)];
            if (!cell.IsEmpty()) continue;
            cell.piece.Reset(RandomKind());
            cell.scale = 1.0f;
            StartFall(cell, float(line.runningY));
            line.runningY -= kCellSize;
            filled.push_back(index);
        }
    }
    // What is still empty lies below a real piece, for instance under a big jewel that could not
    // fall. Nothing can drop in there, so these pieces fade in where they are.
    for (size_t i = 0; i < cells.size(); ++i) {
        FieldCell& cell = cells[i];
        if (!cell.IsEmpty()) continue;
        cell.piece.Reset(RandomKind());
        cell.time = 0.0f;
        cell.scale = 0.0f;
        cell.animation = kCellFadingIn;
        filled.push_back(int32_t(i));
    }
    for (int topLeft : candidates) {
        const int parts[4] = {topLeft, topLeft + 1, topLeft + columns, topLeft + columns + 1};
        // Candidates may overlap; a square that shares a cell with a big jewel made just before is
        // dropped.
        if (std::any_of(std::begin(parts), std::end(parts), [this](int part) { return cells[size_t(part)].piece.quarter != kQuarterNone; })) continue;
        const int kind = RandomKind();
        if (IsJewel(kind)) SetBigJewel(topLeft, kind);
    }
    HandOutAttributes(filled);
    // Also true whenever Gravity moved something, since each move leaves an empty cell that is
    // then filled.
    return !filled.empty();
}

// Bottom row first: every empty cell takes the nearest real piece above it, past empty cells and
// holes. A big jewel falls as a block when the cells it lands on are free.
void GameField::Gravity()
{
    // Working upwards from the bottom lets a gap left by a falling piece be filled by the next one
    // above it in the same pass.
    for (int row = rows - 1; row >= 0; --row)
        for (int column = 0; column < columns; ++column) {
            const int target = row * columns + column;
            if (!cells[size_t(target)].IsEmpty()) continue;
            int source = -1;
            for (int above = row - 1; above >= 0 && source < 0; --above)
                if (IsRealPiece(cells[size_t(above * columns + column)].piece.type)) source = above * columns + column;
            if (source < 0) continue;
            const int quarter = cells[size_t(source)].piece.quarter;
            // The bottom left quarter moves all four parts. Other quarters do nothing here, so a
            // big jewel is never torn apart, and pieces above a stuck one wait with it.
            if (quarter == kQuarterNone) MovePiece(target, source);
            else if (quarter == kQuarterBottomLeft) DropBigJewel(target, source);
        }
}

void GameField::DropBigJewel(int target, int source)
{
    const int column = source % columns;
    const int sourceRow = source / columns;
    const int targetRow = target / columns;
    if (column + 1 >= columns || sourceRow < 1) return;
    auto quarterAt = [this](int cell) { return cells[size_t(cell)].piece.quarter; };
    if (quarterAt(source + 1) != kQuarterBottomRight || quarterAt(source - columns) != kQuarterTopLeft ||
        quarterAt(source - columns + 1) != kQuarterTopRight)
        return;
    auto empty = [this](int cell) { return cells[size_t(cell)].IsEmpty(); };
    // After a fall of one row the upper half lands on the jewel's own old cells, so only the cell
    // below the right half needs checking.
    if (targetRow - sourceRow == 1) {
        if (!empty(target + 1)) return;
    } else {
        if (!empty(target - columns) || !empty(target + 1) || !empty(target - columns + 1)) return;
        // The left column is known to be clear, as source is the nearest real piece above target.
        // The right column needs its own check: from row 3 to row 6 the jewel lands on rows 5 and
        // 6, and row 4 must be empty or a hole.
        for (int row = sourceRow + 1; row <= targetRow - 2; ++row) {
            const FieldCell& between = cells[size_t(row * columns + column + 1)];
            if (!between.IsEmpty() && !between.IsHole()) return;
        }
    }
    // The lower half moves first. In a fall of one row the upper half needs the cells it has just
    // left.
    MovePiece(target, source);
    MovePiece(target + 1, source + 1);
    MovePiece(target - columns, source - columns);
    MovePiece(target - columns + 1, source - columns + 1);
}

void GameField::MovePiece(int target, int source)
{
    // The swap sends the empty piece up to source, while position and animation stay with the
    // cells.
    std::swap(cells[size_t(target)].piece, cells[size_t(source)].piece);
    StartFall(cells[size_t(target)], float(cells[size_t(source)].y));
}

// The attribute schedulers' pending pieces go to random new cells; when there are fewer cells
// than pieces, each sort gets its share, the largest first.
void GameField::HandOutAttributes(const std::vector<int32_t>& filled)
{
    struct Share {
        int attribute;
        SpawnScheduler* scheduler;
        int64_t count;
    };
    Share shares[4];
    int64_t total = 0;
    for (int attribute = 0; attribute < 4; ++attribute) {
        SpawnScheduler& scheduler = schedulers[kSchedulerAttribute0 + attribute];
        // Every scheduler is stepped on each refill, even if nothing is handed out afterwards.
        scheduler.Step();
        shares[attribute] = {attribute, &scheduler, std::max(scheduler.pending, 0)};
        total += shares[attribute].count;
    }
    if (total <= 0) return;

    std::vector<int32_t> targets;
    // Parts of big jewels take no attributes.
    for (int32_t cell : filled)
        if (cells[size_t(cell)].piece.quarter == kQuarterNone) targets.push_back(cell);
    const size_t count = targets.size();
    RandomOrder(targets);

    if (int64_t(count) < total) {
        // Example: counts 6, 3, 1 and 0 for 5 cells give a ratio of 0.5. Rounding yields 3, 2 and
        // 1, but the cap on the cells left cuts the last to 0. Without the cap, next would run
        // past the end of targets.
        std::stable_sort(std::begin(shares), std::end(shares), [](const Share& a, const Share& b) { return a.count > b.count; });
        const float ratio = float(count) / float(total);
        int64_t cellsLeft = int64_t(count);
        for (Share& share : shares) {
            share.count = std::min<int64_t>(int64_t(float(share.count) * ratio + 0.5f), cellsLeft);
            cellsLeft -= share.count;
        }
    }
    size_t next = 0;
    for (const Share& share : shares) {
        for (int64_t i = 0; i < share.count; ++i) SetAttribute(targets[next++], share.attribute);
        // Reports what was really placed, which may be less than what was pending.
        share.scheduler->HandOut(int32_t(share.count));
    }
}
