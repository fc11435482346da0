/*
 * Finds moves by brute force: it rotates the rings of each row run, then of each column run, one
 * step at a time, and runs a full match search after each step. RecordRingMoves turns the matches
 * into moves, and the rings are turned back before the next direction or run. The matched mask is
 * shared by all searches and must be all zero between them.
 */
#include "tests/support/PlainMoveSearch.h"

namespace KTest {

namespace {

// Every matched cell of the ring gives a move: the piece the rotation by steps brought there.
void RecordRingMoves(const GameField& field, int runStart, bool horizontal, int steps, bool forward,
                     std::vector<uint8_t>& matched, std::vector<BoardMove>& found)
{
    // The mask covers the whole board, but the walk below visits one ring, so matches elsewhere
    // give no move here.
    for (int32_t cell : field.matchedCells) matched[size_t(cell)] = 1;
    const int length = field.RingLength(runStart, horizontal);
    const FieldCell& start = field.cells[size_t(runStart)];
    const int first = horizontal ? start.column : start.row;
    int at = runStart;
    do {
        const FieldCell& cell = field.cells[size_t(at)];
        if (matched[size_t(at)]) {
            const int target = horizontal ? cell.column : cell.row;
            // On a ring over columns 2 to 6, a forward rotation by 2 brings to column 3 the piece
            // from 1, which wraps to 6.
            int source = forward ? target - steps : target + steps;
            if (source < first) source += length;
            if (source > first + length - 1) source -= length;
            if (horizontal) found.push_back({source, target, cell.row, cell.row});
            else found.push_back({cell.column, cell.column, source, target});
        }
        at = horizontal ? cell.right : cell.down;
    } while (at != runStart);
    // Resets just the cells that were set, which is cheaper than clearing the board-sized mask.
    for (int32_t cell : field.matchedCells) matched[size_t(cell)] = 0;
}

}  // namespace

std::vector<BoardMove> PlainMoves(GameField& field, const RotationObserver& afterRotation)
{
    std::vector<BoardMove> found;
    std::vector<uint8_t> matched(field.cells.size(), 0);
    std::vector<int32_t> rings;
    auto rotate = [&](int runStart, bool horizontal, bool forward, int steps) {
        field.ShiftRings(rings, horizontal, forward);
        if (field.MatchSearch()) RecordRingMoves(field, runStart, horizontal, steps, forward, matched, found);
        // The observer is called even when nothing matched.
        if (afterRotation) afterRotation(rings, horizontal);
    };
    auto ring = [&](int runStart, bool horizontal) {
        field.CollectMovingRings(runStart, horizontal, rings);
        // A ring of length n has n - 1 distinct rotations; the nth would restore the start.
        const int tries = field.RingLength(runStart, horizontal) - 1;
        int forward = 0;
        while (forward < tries && !field.RingsBlocked(rings, horizontal, true)) rotate(runStart, horizontal, true, ++forward);
        // Undoing needs no blocked test, as it retraces steps just taken.
        for (int i = 0; i < forward; ++i) field.ShiftRings(rings, horizontal, false);
        // Backward steps cover only what forward did not reach. With length 6 and a block after 3
        // forward steps, 2 backward tries remain; a third would repeat the rotation by 3 forward.
        int backward = 0;
        while (backward < tries - forward && !field.RingsBlocked(rings, horizontal, false)) rotate(runStart, horizontal, false, ++backward);
        for (int i = 0; i < backward; ++i) field.ShiftRings(rings, horizontal, true);
    };
    for (int32_t start : field.rowRunStarts) ring(start, true);
    for (int32_t start : field.columnRunStarts) ring(start, false);
    return found;
}

}  // namespace KTest
