// The match search, the rings that move together, and the search for moves over every rotation.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>

#include "game/board/GameField.h"

// [SECTION] Match search

// A run across a big jewel (its middle and another cell are parts) needs a fourth jewel.
inline bool GameField::LineAt(int first, int stride, bool fourthInside) const
{
    const int kind = kindGrid[size_t(first)];
    if (!IsJewel(kind) || kindGrid[size_t(first + stride)] != kind || kindGrid[size_t(first + 2 * stride)] != kind) return false;
    if (partGrid[size_t(first + stride)] && (partGrid[size_t(first)] || partGrid[size_t(first + 2 * stride)]))
        return fourthInside && kindGrid[size_t(first + 3 * stride)] == kind;
    return true;
}

void GameField::CopyKinds()
{
    const size_t count = cells.size();
    for (size_t i = 0; i < count; ++i) {
        kindGrid[i] = cells[i].piece.type;
        partGrid[i] = cells[i].piece.quarter != kQuarterNone;
    }
    groups.clear();
    matchedCells.clear();
}

bool GameField::MatchSearch()
{
    CopyKinds();

    for (int row = 0; row < rows; ++row)
        for (int column = 0; column <= columns - 3; ++column) {
            const int first = row * columns + column;
            if (LineAt(first, 1, column + 3 < columns)) StartGroup(first);
        }
    for (int column = 0; column < columns; ++column)
        for (int row = 0; row <= rows - 3; ++row) {
            const int first = row * columns + column;
            if (LineAt(first, columns, row + 3 < rows)) StartGroup(first);
        }
    return !groups.empty();
}

// After a rotation of a board that held no line, a line needs a moved cell among its three or as
// its fourth: only the moved lines and the crossing ones up to three cells away are tested. The
// groups found are whole regions, so the matched cells are the full search's, in another order.
bool GameField::MovedLinesMatch(const std::vector<int32_t>& rings, bool horizontal)
{
    SyncKinds(rings, horizontal);
    return TestMovedLines(rings, horizontal);
}

// Over the kind grid as it stands. A crossing line through a moved cell needs a neighbour of its
// kind across the ring, even when the cell is only the fourth of a run over a big jewel.
bool GameField::TestMovedLines(const std::vector<int32_t>& rings, bool horizontal)
{
    groups.clear();
    matchedCells.clear();
    const int along = horizontal ? 1 : columns;
    const int across = horizontal ? columns : 1;
    const int lineLength = horizontal ? columns : rows;
    const int crossLength = horizontal ? rows : columns;
    for (int32_t start : rings) {
        const int line = horizontal ? start / columns : start % columns;
        const int lineFirst = horizontal ? line * columns : line;
        for (int i = 0; i <= lineLength - 3; ++i) {
            const int first = lineFirst + i * along;
            if (LineAt(first, along, i + 3 < lineLength)) StartGroup(first);
        }
        int at = start;
        do {
            const int kind = kindGrid[size_t(at)];
            const bool candidate = IsJewel(kind) && ((line >= 1 && kindGrid[size_t(at - across)] == kind) ||
                                                     (line + 1 < crossLength && kindGrid[size_t(at + across)] == kind));
            if (candidate) {
                const int position = horizontal ? cells[size_t(at)].column : cells[size_t(at)].row;
                for (int i = std::max(0, line - 3); i <= std::min(line, crossLength - 3); ++i) {
                    const int first = position * along + i * across;
                    if (LineAt(first, across, i + 3 < crossLength)) StartGroup(first);
                }
            }
            at = horizontal ? cells[size_t(at)].right : cells[size_t(at)].down;
        } while (at != start);
    }
    return !groups.empty();
}

// The kinds of the rings' cells, and of the cells the last fill took, from the pieces again.
void GameField::SyncKinds(const std::vector<int32_t>& rings, bool horizontal)
{
    RestoreMatchedKinds();
    for (int32_t start : rings) {
        int at = start;
        do {
            kindGrid[size_t(at)] = cells[size_t(at)].piece.type;
            partGrid[size_t(at)] = cells[size_t(at)].piece.quarter != kQuarterNone;
            at = horizontal ? cells[size_t(at)].right : cells[size_t(at)].down;
        } while (at != start);
    }
}

void GameField::RestoreMatchedKinds()
{
    for (int32_t cell : matchedCells) kindGrid[size_t(cell)] = cells[size_t(cell)].piece.type;
}

// Depth first over grid neighbours (never ring links), right, left, down, up: the order a
// recursive fill reaches the cells, on an explicit stack so a whole board fits.
void GameField::StartGroup(int seed)
{
    static constexpr int kDirections[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    const int kind = kindGrid[size_t(seed)];
    const int32_t first = int32_t(matchedCells.size());
    auto visit = [this](int cell) {
        matchedCells.push_back(cell);
        kindGrid[size_t(cell)] = kPieceEmpty;
        floodStack.push_back(cell);
        floodStack.push_back(0);
    };
    visit(seed);
    while (!floodStack.empty()) {
        const size_t top = floodStack.size();
        const int cell = floodStack[top - 2];
        const int direction = floodStack[top - 1];
        if (direction == 4) {
            floodStack.resize(top - 2);
            continue;
        }
        floodStack[top - 1] = direction + 1;
        const FieldCell& at = cells[size_t(cell)];
        const int column = at.column + kDirections[direction][0];
        const int row = at.row + kDirections[direction][1];
        if (column < 0 || column >= columns || row < 0 || row >= rows) continue;
        const int next = row * columns + column;
        if (kindGrid[size_t(next)] == kind) visit(next);
    }
    groups.push_back({int32_t(matchedCells.size()) - first, first});
}

// [SECTION] Rings

int GameField::RingLength(int runStart, bool horizontal) const
{
    int length = 0;
    int cell = runStart;
    do {
        ++length;
        cell = horizontal ? cells[size_t(cell)].right : cells[size_t(cell)].down;
    } while (cell != runStart);
    return length;
}

bool GameField::IsFirstOfRun(int cell, bool horizontal) const
{
    const FieldCell& c = cells[size_t(cell)];
    return (horizontal ? c.rowRunStart : c.columnRunStart) == cell;
}

bool GameField::IsLastOfRun(int cell, bool horizontal) const
{
    const FieldCell& c = cells[size_t(cell)];
    return horizontal ? c.right == c.rowRunStart : c.down == c.columnRunStart;
}

void GameField::CollectMovingRings(int cell, bool horizontal, std::vector<int32_t>& rings) const
{
    rings.clear();
    const FieldCell& pressed = cells[size_t(cell)];
    const int32_t start = horizontal ? pressed.rowRunStart : pressed.columnRunStart;
    if (start < 0) return;
    rings.push_back(start);
    for (size_t ring = 0; ring < rings.size(); ++ring) {
        int at = rings[ring];
        do {
            const FieldCell& c = cells[size_t(at)];
            int partner = -1;
            if (horizontal && c.piece.quarter == kQuarterTopLeft) partner = Neighbour(at, 0, 1);
            else if (horizontal && c.piece.quarter == kQuarterBottomLeft) partner = Neighbour(at, 0, -1);
            else if (!horizontal && c.piece.quarter == kQuarterTopLeft) partner = Neighbour(at, 1, 0);
            else if (!horizontal && c.piece.quarter == kQuarterTopRight) partner = Neighbour(at, -1, 0);
            if (partner >= 0) {
                const FieldCell& p = cells[size_t(partner)];
                const int32_t partnerStart = horizontal ? p.rowRunStart : p.columnRunStart;
                if (partnerStart >= 0 && std::find(rings.begin(), rings.end(), partnerStart) == rings.end())
                    rings.push_back(partnerStart);
            }
            at = horizontal ? c.right : c.down;
        } while (at != rings[ring]);
    }
}

// A fully frozen piece holds its rings both ways; a stone or big-jewel part only at the ring's
// end it would wrap over.
int GameField::BlockingCell(const std::vector<int32_t>& rings, bool horizontal, bool forward) const
{
    for (int32_t start : rings) {
        int at = start;
        do {
            const Piece& piece = cells[size_t(at)].piece;
            if (piece.frozen >= kFullyFrozen) return at;
            const bool stiff = piece.type == kPieceStone || piece.quarter != kQuarterNone;
            if (stiff && (forward ? IsLastOfRun(at, horizontal) : IsFirstOfRun(at, horizontal))) return at;
            at = horizontal ? cells[size_t(at)].right : cells[size_t(at)].down;
        } while (at != start);
    }
    return -1;
}

// A piece that stops a ring one way holds it after as many rotations as it has cells to go to
// that end; a fully frozen one holds it at once.
GameField::RingReach GameField::MovingRingsReach(const std::vector<int32_t>& rings, bool horizontal) const
{
    RingReach reach{INT32_MAX, INT32_MAX};
    for (int32_t start : rings) {
        const int length = RingLength(start, horizontal);
        int at = start;
        for (int position = 0; position < length; ++position) {
            const Piece& piece = cells[size_t(at)].piece;
            if (piece.frozen >= kFullyFrozen) return {0, 0};
            if (piece.type == kPieceStone || piece.quarter != kQuarterNone) {
                reach.forward = std::min(reach.forward, length - 1 - position);
                reach.backward = std::min(reach.backward, position);
            }
            at = horizontal ? cells[size_t(at)].right : cells[size_t(at)].down;
        }
    }
    return reach;
}

// Pieces move one cell along every ring; the cells keep their state and place.
void GameField::ShiftRings(const std::vector<int32_t>& rings, bool horizontal, bool forward)
{
    for (int32_t start : rings) {
        ringScratch.clear();
        int at = start;
        do {
            ringScratch.push_back(at);
            at = horizontal ? cells[size_t(at)].right : cells[size_t(at)].down;
        } while (at != start);
        const size_t length = ringScratch.size();
        if (forward)
            for (size_t i = length - 1; i > 0; --i) std::swap(cells[size_t(ringScratch[i])].piece, cells[size_t(ringScratch[i - 1])].piece);
        else
            for (size_t i = 0; i + 1 < length; ++i) std::swap(cells[size_t(ringScratch[i])].piece, cells[size_t(ringScratch[i + 1])].piece);
    }
}

// [SECTION] Move search

bool GameField::FindMoves() { return SearchMoves(false); }

bool GameField::SearchMoves(bool firstOnly)
{
    moves.clear();
    if (KindMasks::Fits(columns, rows)) {
        KindMasks::Build(cells, columns, rows, rowMasks, columnMasks);
        if (!rowMasks.HoldsRun() && !columnMasks.HoldsRun()) return SearchMovesOverMasks(firstOnly);
    }
    // A board that holds a line already takes the full search after every rotation.
    const bool incremental = !MatchSearch();
    for (int32_t start : rowRunStarts)
        if (FindRingMoves(start, true, firstOnly, incremental)) return true;
    for (int32_t start : columnRunStarts)
        if (FindRingMoves(start, false, firstOnly, incremental)) return true;
    return !moves.empty();
}

// True when the search may stop: a first move was asked for and found.
bool GameField::FindRingMoves(int runStart, bool horizontal, bool firstOnly, bool incremental)
{
    CollectMovingRings(runStart, horizontal, searchRings);
    const int tries = RingLength(runStart, horizontal) - 1;
    const RingReach reach = MovingRingsReach(searchRings, horizontal);
    const int forwardSteps = std::min(tries, reach.forward);
    const int backwardSteps = std::min(tries - forwardSteps, reach.backward);
    if (incremental) return FindRotatedLineMoves(runStart, horizontal, firstOnly, forwardSteps, backwardSteps);
    auto done = [&] { return firstOnly && !moves.empty(); };
    int forwardDone = 0;
    while (!done() && forwardDone < forwardSteps) {
        ShiftRings(searchRings, horizontal, true);
        ++forwardDone;
        if (MatchSearch()) RecordMoves(runStart, horizontal, forwardDone, true);
    }
    for (int i = 0; i < forwardDone; ++i) ShiftRings(searchRings, horizontal, false);
    int backwardDone = 0;
    while (!done() && backwardDone < backwardSteps) {
        ShiftRings(searchRings, horizontal, false);
        ++backwardDone;
        if (MatchSearch()) RecordMoves(runStart, horizontal, backwardDone, false);
    }
    for (int i = 0; i < backwardDone; ++i) ShiftRings(searchRings, horizontal, true);
    return done();
}

// The pieces stay; each rotation writes the rings' kinds and big-jewel flags where it would take
// them, and the moved-lines test reads the grid.
bool GameField::FindRotatedLineMoves(int runStart, bool horizontal, bool firstOnly, int forwardSteps, int backwardSteps)
{
    searchRingCells.clear();
    searchRingEnds.clear();
    searchRingKinds.clear();
    searchRingParts.clear();
    for (int32_t start : searchRings) {
        int at = start;
        do {
            searchRingCells.push_back(at);
            searchRingKinds.push_back(kindGrid[size_t(at)]);
            searchRingParts.push_back(partGrid[size_t(at)]);
            at = horizontal ? cells[size_t(at)].right : cells[size_t(at)].down;
        } while (at != start);
        searchRingEnds.push_back(int32_t(searchRingCells.size()));
    }
    // steps > 0: right or down.
    auto rotated = [&](int steps) {
        RestoreMatchedKinds();
        int32_t begin = 0;
        for (int32_t end : searchRingEnds) {
            const int length = end - begin;
            int shift = steps % length;
            if (shift < 0) shift += length;
            for (int i = 0; i < length; ++i) {
                int from = i - shift;
                if (from < 0) from += length;
                const size_t cell = size_t(searchRingCells[size_t(begin + i)]);
                kindGrid[cell] = searchRingKinds[size_t(begin + from)];
                partGrid[cell] = searchRingParts[size_t(begin + from)];
            }
            begin = end;
        }
        return TestMovedLines(searchRings, horizontal);
    };
    auto done = [&] { return firstOnly && !moves.empty(); };
    for (int steps = 1; steps <= forwardSteps && !done(); ++steps)
        if (rotated(steps)) RecordMoves(runStart, horizontal, steps, true);
    for (int steps = 1; steps <= backwardSteps && !done(); ++steps)
        if (rotated(-steps)) RecordMoves(runStart, horizontal, steps, false);
    RestoreMatchedKinds();
    for (size_t i = 0; i < searchRingCells.size(); ++i) {
        kindGrid[size_t(searchRingCells[i])] = searchRingKinds[i];
        partGrid[size_t(searchRingCells[i])] = searchRingParts[i];
    }
    return done();
}

// Every matched cell of the run gives a move: the piece that the rotation by steps brought there.
void GameField::RecordMoves(int runStart, bool horizontal, int steps, bool forward)
{
    for (int32_t cell : matchedCells) matchedFlags[size_t(cell)] = 1;
    const int length = RingLength(runStart, horizontal);
    const FieldCell& start = cells[size_t(runStart)];
    const int first = horizontal ? start.column : start.row;
    int at = runStart;
    do {
        const FieldCell& cell = cells[size_t(at)];
        if (matchedFlags[size_t(at)]) {
            const int target = horizontal ? cell.column : cell.row;
            int source = forward ? target - steps : target + steps;
            if (source < first) source += length;
            if (source > first + length - 1) source -= length;
            if (horizontal) moves.push_back({source, target, cell.row, cell.row});
            else moves.push_back({cell.column, cell.column, source, target});
        }
        at = horizontal ? cell.right : cell.down;
    } while (at != runStart);
    for (int32_t cell : matchedCells) matchedFlags[size_t(cell)] = 0;
}

// [SECTION] Move search over kind masks

namespace {

// The cells of mask that a run of seeds reaches along the line.
uint64_t SpreadAlong(uint64_t seeds, uint64_t mask)
{
    seeds &= mask;
    // Upward in one add: the carry runs from a run's lowest seed to its end.
    uint64_t spread = ((mask ^ (mask + seeds)) & mask) | seeds;
    for (;;) {
        const uint64_t grown = (spread | (spread >> 1)) & mask;
        if (grown == spread) return spread;
        spread = grown;
    }
}

// The cells of line where a jewel of kind that is no big-jewel part completes a run across the
// line with the cells beside it: a run of three starting three, two, one or no lines before.
// Over a big jewel a run needs its fourth, so one ending just before the line counts only then.
uint64_t CrossingCells(const KindMasks& masks, int kind, int line)
{
    const uint64_t* k = &masks.kinds[size_t(kind * masks.stride + KindMasks::kPad + line)];
    const uint64_t* p = &masks.parts[size_t(KindMasks::kPad + line)];
    const uint64_t fourth = k[-3] & k[-2] & k[-1] & p[-2] & (p[-3] | p[-1]);
    const uint64_t last = k[-2] & k[-1] & ~(p[-1] & p[-2] & ~k[1]);
    const uint64_t middle = k[-1] & k[1];
    const uint64_t first = k[1] & k[2] & ~(p[1] & p[2] & ~k[3]);
    return fourth | last | middle | first;
}

}  // namespace

// A board without a line: every line a rotation makes runs through a moved cell, and for one ring
// without big jewels whether it does depends only on which kind the rotation brings to that cell.
// So each ring's rotations are known from pairs of cells before any is tried, and a rotation that
// matches fills only its lines' regions.
bool GameField::SearchMovesOverMasks(bool firstOnly)
{
    groups.clear();
    matchedCells.clear();
    kindGridCopied = false;
    for (int32_t start : rowRunStarts)
        if (FindMaskedRingMoves(rowMasks, start, true, firstOnly)) return true;
    for (int32_t start : columnRunStarts)
        if (FindMaskedRingMoves(columnMasks, start, false, firstOnly)) return true;
    return !moves.empty();
}

// The ring's cells in the region of kind around seeds, over grid neighbours; turned: the ring's
// cells of kind after the turn.
inline uint64_t GameField::RegionInRing(const KindMasks& masks, int kind, int line, uint64_t segment, uint64_t turned, uint64_t seeds)
{
    const uint64_t region = SpreadAlong(seeds, turned);
    // Another cell of the ring can join only through a cell of its kind beside it.
    const uint64_t beside = (masks.Kind(kind, line - 1) | masks.Kind(kind, line + 1)) & segment;
    if (!(turned & ~region & beside)) return region;
    return JoinAcrossLines(masks, kind, line, segment, turned, region);
}

// The regions beside the ring stay as the ring turns: each is filled once, the first time a
// turn needs it, and keeps which of the ring's cells it borders.
uint64_t GameField::JoinAcrossLines(const KindMasks& masks, int kind, int line, uint64_t segment, uint64_t turned, uint64_t region)
{
    const uint64_t before = masks.Kind(kind, line - 1) & segment;
    const uint64_t after = masks.Kind(kind, line + 1) & segment;
    uint64_t crossed = 0;
    for (uint64_t frontier = region & (before | after); frontier && (turned & ~region & (before | after));
         frontier = region & (before | after) & ~crossed) {
        crossed |= frontier;
        uint64_t joined = 0;
        for (; frontier; frontier &= frontier - 1) {
            const int position = std::countr_zero(frontier);
            const uint64_t bit = uint64_t(1) << position;
            if (before & bit) {
                if (!(ringSides.knownBefore & bit)) LearnSideRegion(masks, kind, line, segment, line - 1, bit);
                joined |= ringSides.before[position];
            }
            if (after & bit) {
                if (!(ringSides.knownAfter & bit)) LearnSideRegion(masks, kind, line, segment, line + 1, bit);
                joined |= ringSides.after[position];
            }
        }
        region = SpreadAlong(region | (joined & turned), turned);
    }
    return region;
}

// Fills the region of kind from cell bit of sideLine over the board without the ring, and notes
// for every ring cell it borders the ring cells it borders.
void GameField::LearnSideRegion(const KindMasks& masks, int kind, int line, uint64_t segment, int sideLine, uint64_t bit)
{
    uint64_t* region = regionLines.data() + 1;  // zero outside a fill; region[-1] and region[lines] always
    const uint64_t lastLine = uint64_t(1) << (masks.lines - 1);
    auto neighbours = [&](int at) { return ((uint64_t(1) << at) >> 1) | (((uint64_t(1) << at) & ~lastLine) << 1); };
    const uint64_t lineMask = masks.Kind(kind, line) & ~segment;
    region[sideLine] = SpreadAlong(bit, masks.Kind(kind, sideLine));
    uint64_t reached = uint64_t(1) << sideLine;
    for (uint64_t pending = neighbours(sideLine); pending;) {
        const int at = std::countr_zero(pending);
        pending &= pending - 1;
        const uint64_t mask = at == line ? lineMask : masks.Kind(kind, at);
        const uint64_t was = region[at];
        const uint64_t grown = SpreadAlong(was | ((region[at - 1] | region[at + 1]) & mask), mask);
        if (grown == was) continue;
        region[at] = grown;
        reached |= uint64_t(1) << at;
        pending |= neighbours(at);
    }
    const uint64_t before = region[line - 1] & segment;
    const uint64_t after = region[line + 1] & segment;
    for (; reached; reached &= reached - 1) region[std::countr_zero(reached)] = 0;
    const uint64_t borders = before | after;
    for (uint64_t at = before; at; at &= at - 1) ringSides.before[std::countr_zero(at)] = borders;
    for (uint64_t at = after; at; at &= at - 1) ringSides.after[std::countr_zero(at)] = borders;
    ringSides.knownBefore |= before;
    ringSides.knownAfter |= after;
}

// True when the search may stop: a first move was asked for and found.
bool GameField::FindMaskedRingMoves(const KindMasks& masks, int runStart, bool horizontal, bool firstOnly)
{
    const FieldCell& startCell = cells[size_t(runStart)];
    const int line = horizontal ? startCell.row : startCell.column;
    const int first = horizontal ? startCell.column : startCell.row;
    const int length = std::countr_one(masks.open[size_t(line)] >> first);
    const uint64_t segment = SegmentMask(first, length);
    // A big jewel drags a second ring along: the kind grid's way.
    if (masks.Parts(line) & segment) {
        if (!kindGridCopied) CopyKinds();
        kindGridCopied = true;
        return FindRingMoves(runStart, horizontal, firstOnly, true);
    }
    if (length < 2 || (masks.frozen[size_t(line)] & segment)) return false;
    int forwardSteps = length - 1;
    int backwardSteps = 0;
    if (const uint64_t stones = masks.stones[size_t(line)] & segment) {
        forwardSteps = first + length - 1 - (63 - std::countl_zero(stones));
        backwardSteps = std::min(length - 1 - forwardSteps, std::countr_zero(stones) - first);
    }
    if (forwardSteps + backwardSteps == 0) return false;
    ringSides.knownBefore = 0;
    ringSides.knownAfter = 0;
    const int along = horizontal ? 1 : columns;
    const FieldCell* lineCells = &cells[size_t(horizontal ? line * columns : line)];
    auto kindAt = [&](int position) { return lineCells[size_t(position * along)].piece.type; };

    // hits[turn]: after turning the ring turn cells forward, the moved cells in a line across it
    // and the first cells of a line along it. hitTurns: the turns with a hit.
    uint64_t hits[KindMasks::kMaxSide];
    uint64_t hitTurns = 0;
    uint64_t ringKinds[kJewelKinds];
    std::fill(hits, hits + length, 0);
    const uint64_t* lineKinds = &masks.kinds[size_t(KindMasks::kPad + line)];
    for (uint32_t present = masks.kindsPresent; present; present &= present - 1) {
        const int kind = std::countr_zero(present);
        const uint64_t ring = lineKinds[size_t(kind * masks.stride)] & segment;
        ringKinds[kind] = ring;
        if (!ring) continue;
        for (uint64_t cross = CrossingCells(masks, kind, line) & segment; cross; cross &= cross - 1) {
            const int to = std::countr_zero(cross);
            for (uint64_t from = ring; from; from &= from - 1) {
                int turn = to - std::countr_zero(from);
                if (turn < 0) turn += length;
                hits[turn] |= uint64_t(1) << to;
                hitTurns |= uint64_t(1) << turn;
            }
        }
    }
    // A run along the ring is one that the ring's two ends hold between them before it turns.
    const int endKind = kindAt(first);
    if (length >= 3 && IsJewel(endKind) && kindAt(first + length - 1) == endKind)
        for (int turn = 1; turn < length; ++turn)
            if (const uint64_t starts = RunStarts(RotateSegment(ringKinds[endKind], first, length, turn), 0)) {
                hits[turn] |= starts;
                hitTurns |= uint64_t(1) << turn;
            }

    // Forward by 1 to forwardSteps, then back by 1 to backwardSteps; back by s is the turn
    // length - s, so those turns come from length - 1 down.
    uint64_t forwardHits = hitTurns & SegmentMask(1, forwardSteps);
    uint64_t backwardHits = backwardSteps ? hitTurns & SegmentMask(length - backwardSteps, backwardSteps) : 0;
    while (forwardHits | backwardHits) {
        const bool forward = forwardHits != 0;
        int turn;
        if (forward) {
            turn = std::countr_zero(forwardHits);
            forwardHits &= forwardHits - 1;
        } else {
            turn = 63 - std::countl_zero(backwardHits);
            backwardHits &= ~(uint64_t(1) << turn);
        }
        uint64_t matched = 0;
        for (uint64_t seeds = hits[turn]; seeds;) {
            int from = std::countr_zero(seeds) - turn;
            if (from < first) from += length;
            const int kind = kindAt(from);
            const uint64_t turned = RotateSegment(ringKinds[kind], first, length, turn);
            matched |= RegionInRing(masks, kind, line, segment, turned, seeds & turned);
            seeds &= ~turned;
        }
        // The piece at target came from turn cells before it, whichever way the ring went.
        for (; matched; matched &= matched - 1) {
            const int target = std::countr_zero(matched);
            int source = target - turn;
            if (source < first) source += length;
            if (horizontal) moves.push_back({source, target, line, line});
            else moves.push_back({line, line, source, target});
        }
        if (firstOnly && !moves.empty()) return true;
    }
    return false;
}

// [SECTION] Classification

// The moves of one ring come together, so the rings' reach is worked out once for them.
void GameField::ClassifyMoves()
{
    preferredMoves.clear();
    otherMoves.clear();
    blockedMoves.clear();
    int32_t reachStart = -1;
    bool reachHorizontal = true;
    RingReach reach{0, 0};
    for (const BoardMove& move : moves) {
        const bool horizontal = move.sourceRow == move.targetRow;
        const int from = horizontal ? move.sourceColumn : move.sourceRow;
        const int to = horizontal ? move.targetColumn : move.targetRow;
        const int steps = std::abs(to - from);
        const int source = move.sourceRow * columns + move.sourceColumn;
        const int32_t start = horizontal ? cells[size_t(source)].rowRunStart : cells[size_t(source)].columnRunStart;
        if (start != reachStart || horizontal != reachHorizontal) {
            reach = MoveReach(source, horizontal);
            reachStart = start;
            reachHorizontal = horizontal;
        }
        if (steps > (to >= from ? reach.forward : reach.backward)) blockedMoves.push_back(move);
        else if (steps >= 2 && steps <= 4) preferredMoves.push_back(move);
        else otherMoves.push_back(move);
    }
}

// One walk of the ring through cell; a big jewel on it brings in the rings it drags.
GameField::RingReach GameField::MoveReach(int cell, bool horizontal)
{
    const int32_t start = horizontal ? cells[size_t(cell)].rowRunStart : cells[size_t(cell)].columnRunStart;
    int lowest = -1;
    int highest = -1;
    int position = 0;
    int at = start;
    do {
        const FieldCell& c = cells[size_t(at)];
        if (c.piece.quarter != kQuarterNone) {
            CollectMovingRings(cell, horizontal, searchRings);
            return MovingRingsReach(searchRings, horizontal);
        }
        if (c.piece.frozen >= kFullyFrozen) return {0, 0};
        if (c.piece.type == kPieceStone) {
            if (lowest < 0) lowest = position;
            highest = position;
        }
        ++position;
        at = horizontal ? c.right : c.down;
    } while (at != start);
    if (lowest < 0) return {INT32_MAX, INT32_MAX};
    return {position - 1 - highest, lowest};
}
