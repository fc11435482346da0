/*
 * Reads a level map and its goals from a binary stream into plain structures. ReadMap takes the
 * size, the header and the cell bytes, crops the grid to its used part and decodes each remaining
 * byte with DecodeMapCell. ReadGoalsTail must follow on the same stream, since it starts wherever
 * ReadMap stopped. The two treat short input differently: ReadMap rejects the whole map, while
 * ReadGoalsTail keeps the goals it has completed.
 */
#include "game/board/MapFile.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/ByteReader.h"
#include "engine/foundation/Log.h"
#include "game/board/BoardTypes.h"

using namespace KEngine;

namespace {

constexpr int kPieceCodeFirstKind = 1;
constexpr int kPieceCodeLastKind = 15;
constexpr int kPieceCodeGiper = 28;
constexpr int kPieceCodeSuper = 29;
constexpr int kPieceCodeMega = 30;
constexpr int kPieceCodeStone = 31;

bool ReadExactly(KStream& stream, void* buffer, int count) { return stream.Read(buffer, count) == count; }

bool ReadInt32(KStream& stream, int32_t& value)
{
    uint8_t bytes[4];
    if (!ReadExactly(stream, bytes, 4)) return false;
    value = int32_t(ReadLE32(bytes));
    return true;
}

// Copies the bits instead of casting a pointer, which would break the aliasing rules: 0x3F800000
// becomes 1.0f.
float AsFloat(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

// Byte 26 has tile code 2 and piece code 3, so it gives jewel kind 2 on tile 1. A tile code of 0
// makes a hole whatever the piece code says, and piece codes without a meaning stay kPieceEmpty.
MapCell DecodeMapCell(uint8_t byte)
{
    const int tileCode = byte & 7;
    const int pieceCode = byte >> 3;
    if (tileCode == kMapTileHole) return {kPieceHole, kTileNone};
    int piece = kPieceEmpty;
    if (pieceCode >= kPieceCodeFirstKind && pieceCode <= kPieceCodeLastKind) piece = pieceCode - 1;
    else if (pieceCode == kPieceCodeGiper) piece = kPieceGiperBomb;
    else if (pieceCode == kPieceCodeSuper) piece = kPieceSuperBomb;
    else if (pieceCode == kPieceCodeMega) piece = kPieceMegaBomb;
    else if (pieceCode == kPieceCodeStone) piece = kPieceStone;
    return {piece, tileCode - 1};
}

bool ReadMap(KStream& stream, MapData& out)
{
    uint8_t size[2];
    uint8_t headerBytes[kMapHeaderSize];
    if (!ReadExactly(stream, size, 2) || !ReadExactly(stream, headerBytes, kMapHeaderSize)) {
        Log("Map: the header is short");
        return false;
    }
    const int width = size[0];
    const int height = size[1];
    if (width * height == 0) {
        Log("Map: the grid is empty (%d x %d)", width, height);
        return false;
    }
    std::vector<uint8_t> grid(size_t(width) * height);
    if (!ReadExactly(stream, grid.data(), int(grid.size()))) {
        Log("Map: the cells of a %d x %d grid are short", width, height);
        return false;
    }

    // The box starts inside out, so the first set cell fixes all four sides and right stays -1
    // when there is none.
    int left = width, right = -1, top = height, bottom = -1;
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            // Tests the raw byte, not the decoded cell: byte 8 decodes to a hole but still widens
            // the box.
            if (grid[size_t(row) * width + column] == 0) continue;
            left = std::min(left, column);
            right = std::max(right, column);
            top = std::min(top, row);
            bottom = std::max(bottom, row);
        }
    if (right < 0) {
        Log("Map: no cell is set");
        return false;
    }

    // Filled as a local and moved out at the end, so an early return can't leave the caller a
    // half-read map.
    MapData map;
    ByteReader header(headerBytes, kMapHeaderSize);
    // The reader advances with each call, so these nine reads must keep the file's order; together
    // they use up the 36 header bytes.
    map.levelMinutes = AsFloat(header.U32());
    map.kindMask = header.U32();
    map.freezeValue = int32_t(header.U32());
    map.stoneValue = int32_t(header.U32());
    map.attribute0Value = int32_t(header.U32());
    map.attribute1Value = int32_t(header.U32());
    map.coinValue = int32_t(header.U32());
    map.manaValue = int32_t(header.U32());
    map.bigPercent = int32_t(header.U32());

    map.width = right - left + 1;
    map.height = bottom - top + 1;
    map.cells.reserve(size_t(map.width) * map.height);
    for (int row = top; row <= bottom; ++row)
        for (int column = left; column <= right; ++column) {
            const MapCell cell = DecodeMapCell(grid[size_t(row) * width + column]);
            if (IsGoalTile(cell.tile)) ++map.goalTiles;
            map.cells.push_back(cell);
        }
    out = std::move(map);
    return true;
}

void ReadGoalsTail(KStream& stream, LevelGoals& out)
{
    out = LevelGoals();
    for (int kind = 0; kind < kJewelKinds; ++kind) {
        int32_t count;
        if (!ReadInt32(stream, count)) return;
        if (count > 0)
            out.jewels.push_back({kind, count, KString::Formatted("Data\\Gfx\\Ui\\GameBoard\\Jewels\\%02i.tga", kind)});
    }
    int32_t figureCount;
    if (!ReadInt32(stream, figureCount)) return;
    // The count needs no upper limit, because the first short read ends the loop; a count of 0 or
    // less reads no figure.
    for (int32_t figure = 0; figure < figureCount; ++figure) {
        uint8_t grid[kFigureSide * kFigureSide];
        for (uint8_t& byte : grid)
            if (!ReadExactly(stream, &byte, 1)) return;

        int left = kFigureSide, right = -1, top = kFigureSide, bottom = -1;
        // Index 13 is column 3, row 2 of the 5 x 5 grid.
        for (int i = 0; i < kFigureSide * kFigureSide; ++i) {
            if (!grid[i]) continue;
            left = std::min(left, i % kFigureSide);
            right = std::max(right, i % kFigureSide);
            top = std::min(top, i / kFigureSide);
            bottom = std::max(bottom, i / kFigureSide);
        }
        // An empty figure is dropped and uses up no id, since ids follow the kept figures: if the
        // second of three is empty, the others get 1 and 2.
        if (right < 0) continue;
        MapFigure kept{int32_t(out.figures.size()) + 1, right - left + 1, bottom - top + 1, {}};
        for (int row = top; row <= bottom; ++row)
            for (int column = left; column <= right; ++column)
                kept.bitmap.push_back(grid[row * kFigureSide + column] ? 1 : 0);
        out.figures.push_back(std::move(kept));
    }
}
