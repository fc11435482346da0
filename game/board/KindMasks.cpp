/*
 * Turns the cell array into bit masks, one set along the rows and one along the columns, and looks
 * for runs of three in them. Build clears both sets, then fills them together in a single pass, so
 * they describe the same board. Neither side may exceed 64, because rows and columns serve as
 * shift counts in 64-bit words. HoldsRun sees the lines of one set, so a full answer needs both.
 */
#include "game/board/KindMasks.h"

#include <bit>

void KindMasks::Clear(int lineCount, int cellsPerLine)
{
    lines = lineCount;
    length = cellsPerLine;
    stride = lines + 2 * kPad;
    kindsPresent = 0;
    // assign keeps the capacity, so a board searched again allocates nothing.
    kinds.assign(size_t(kJewelKinds) * size_t(stride), 0);
    parts.assign(size_t(stride), 0);
    for (std::vector<uint64_t>* list : {&stones, &frozen, &open}) list->assign(size_t(lines), 0);
}

void KindMasks::Build(const std::vector<FieldCell>& cells, int columns, int rows, KindMasks& alongRows, KindMasks& alongColumns)
{
    alongRows.Clear(rows, columns);
    alongColumns.Clear(columns, rows);
    uint32_t present = 0;
    const FieldCell* cell = cells.data();
    for (int row = 0; row < rows; ++row) {
        const uint64_t rowBit = uint64_t(1) << row;
        // Points at this row's line for kind 0; adding type * stride reaches another kind. With 8
        // rows the stride is 14, so kind 3 in row 2 is at 5 + 42 = 47.
        uint64_t* rowKinds = &alongRows.kinds[size_t(kPad + row)];
        uint64_t rowOpen = 0;
        for (int column = 0; column < columns; ++column, ++cell) {
            const Piece& piece = cell->piece;
            const int type = piece.type;
            const uint64_t columnBit = uint64_t(1) << column;
            if (IsJewel(type)) {
                rowKinds[size_t(type * alongRows.stride)] |= columnBit;
                alongColumns.kinds[size_t(type * alongColumns.stride + kPad + column)] |= rowBit;
                present |= 1u << type;
            } else if (type == kPieceHole) {
                // A hole stays out of every mask, open included, while a stone goes on and is
                // marked open.
                continue;
            } else if (type == kPieceStone) {
                alongRows.stones[size_t(row)] |= columnBit;
                alongColumns.stones[size_t(column)] |= rowBit;
            }
            rowOpen |= columnBit;
            alongColumns.open[size_t(column)] |= rowBit;
            if (piece.quarter != kQuarterNone) {
                alongRows.parts[size_t(kPad + row)] |= columnBit;
                alongColumns.parts[size_t(kPad + column)] |= rowBit;
            }
            if (piece.frozen >= kFullyFrozen) {
                alongRows.frozen[size_t(row)] |= columnBit;
                alongColumns.frozen[size_t(column)] |= rowBit;
            }
        }
        alongRows.open[size_t(row)] = rowOpen;
    }
    alongRows.kindsPresent = present;
    alongColumns.kindsPresent = present;
}

bool KindMasks::HoldsRun() const
{
    // present & (present - 1) drops the lowest set bit, so absent kinds cost nothing: binary 1010
    // visits kind 1, then kind 3.
    for (uint32_t present = kindsPresent; present; present &= present - 1) {
        const uint64_t* kind = &kinds[size_t(std::countr_zero(present) * stride + kPad)];
        const uint64_t* part = &parts[kPad];
        for (int line = 0; line < lines; ++line)
            if (RunStarts(kind[line], part[line])) return true;
    }
    return false;
}
