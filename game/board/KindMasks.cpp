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
    for (const FieldCell& cell : cells) {
        const Piece& piece = cell.piece;
        const int type = piece.type;
        const uint64_t columnBit = uint64_t(1) << cell.column;
        const uint64_t rowBit = uint64_t(1) << cell.row;
        const size_t row = size_t(cell.row);
        const size_t column = size_t(cell.column);
        if (IsJewel(type)) {
            alongRows.kinds[size_t(type * alongRows.stride + kPad) + row] |= columnBit;
            alongColumns.kinds[size_t(type * alongColumns.stride + kPad) + column] |= rowBit;
            present |= 1u << type;
        } else if (type == kPieceHole) {
            continue;
        } else if (type == kPieceStone) {
            alongRows.stones[row] |= columnBit;
            alongColumns.stones[column] |= rowBit;
        }
        alongRows.open[row] |= columnBit;
        alongColumns.open[column] |= rowBit;
        if (piece.quarter != kQuarterNone) {
            alongRows.parts[kPad + row] |= columnBit;
            alongColumns.parts[kPad + column] |= rowBit;
        }
        if (piece.frozen >= kFullyFrozen) {
            alongRows.frozen[row] |= columnBit;
            alongColumns.frozen[column] |= rowBit;
        }
    }
    alongRows.kindsPresent = present;
    alongColumns.kindsPresent = present;
}

bool KindMasks::HoldsRun() const
{
    for (uint32_t present = kindsPresent; present; present &= present - 1) {
        const uint64_t* kind = &kinds[size_t(std::countr_zero(present) * stride + kPad)];
        const uint64_t* part = &parts[kPad];
        for (int line = 0; line < lines; ++line)
            if (RunStarts(kind[line], part[line])) return true;
    }
    return false;
}
