// KindMasks: a board's jewels as one bit mask per kind and line, for the move search. Along the
// rows, bit c of line r is cell (c, r); transposed, bit r of line c is the same cell, so a column
// ring reads like a row ring. Boards up to 64 cells each way.
#pragma once

#include <cstdint>
#include <vector>

#include "game/board/FieldCell.h"

struct KindMasks {
    static constexpr int kMaxSide = 64;
    // Empty lines on both sides, so a test of the lines around one needs no range checks.
    static constexpr int kPad = 3;

    int lines = 0;
    int length = 0;  // cells per line
    int stride = 0;  // lines + both pads
    uint32_t kindsPresent = 0;
    std::vector<uint64_t> kinds;  // [kind x stride + kPad + line]
    std::vector<uint64_t> parts;  // [kPad + line]: big-jewel parts of any kind
    std::vector<uint64_t> stones;  // [line] from here on
    std::vector<uint64_t> frozen;  // fully frozen pieces
    std::vector<uint64_t> open;    // every cell but holes

    static bool Fits(int columns, int rows) { return columns <= kMaxSide && rows <= kMaxSide; }
    // Along the rows and transposed, in one pass over the cells.
    static void Build(const std::vector<FieldCell>& cells, int columns, int rows, KindMasks& alongRows, KindMasks& alongColumns);

    // line from -kPad to lines + kPad - 1.
    uint64_t Kind(int kind, int line) const { return kinds[size_t(kind * stride + kPad + line)]; }
    uint64_t Parts(int line) const { return parts[size_t(kPad + line)]; }
    // A run of three along some line that the match search counts.
    bool HoldsRun() const;

private:
    void Clear(int lineCount, int cellsPerLine);
};

// Bits [first, first + length) of mask turned by steps toward the higher bits, the last ones
// wrapping to first; 0 < steps < length.
inline uint64_t RotateSegment(uint64_t mask, int first, int length, int steps)
{
    const uint64_t full = length == 64 ? ~uint64_t(0) : (uint64_t(1) << length) - 1;
    const uint64_t segment = (mask >> first) & full;
    return (((segment << steps) | (segment >> (length - steps))) & full) << first;
}

inline uint64_t SegmentMask(int first, int length)
{
    return (length == 64 ? ~uint64_t(0) : (uint64_t(1) << length) - 1) << first;
}

// The first cell of every run of three of one kind in line mask that counts: over a big jewel
// (the middle and another cell parts) only with a fourth of the kind after it.
inline uint64_t RunStarts(uint64_t kind, uint64_t parts)
{
    const uint64_t runs = kind & (kind >> 1) & (kind >> 2);
    const uint64_t overPart = (parts >> 1) & (parts | (parts >> 2));
    return runs & ~(overPart & ~(kind >> 3));
}
