// The ".mp" map file, little-endian:
//
//   0   u8    W, map width in cells
//   1   u8    H, map height in cells
//   2   f32   level time in minutes
//   6   i32   allowed jewel kinds (bit k allows kind k, k = 0..14)
//   10  i32   freeze value     } scheduler values: v % 100 percent chance per step
//   14  i32   stone value      } plus v / 100 guaranteed pieces per step
//   18  i32   attribute-0 value
//   22  i32   attribute-1 value
//   26  i32   coin value
//   30  i32   mana value
//   34  i32   big-jewel percent
//   38  W x H cell bytes, row-major: tile code = B & 7 (0 hole, else tile code - 1), piece code =
//             B >> 3 (0 and 16..27 random, 1..15 jewel kind - 1, 28 Giper, 29 Super, 30 Mega,
//             31 stone)
//   then, main levels only, the goals tail: 15 x i32 jewel goals, i32 figure count, figures of
//   5 x 5 bytes each.
//
// The board uses the bounding box of the non-zero cell bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/KStream.h"
#include "engine/foundation/KString.h"

constexpr int kMapHeaderSize = 36;
constexpr int kMapGoalsSize = 60;
constexpr int kFigureSide = 5;
constexpr uint32_t kJewelKindMask = 0x7FFF;
constexpr int kMapTileHole = 0;

struct MapCell {
    int32_t piece;  // piece type; 16 for a random jewel, 17 for a hole
    int32_t tile;   // 7 for a hole
};

struct MapData {
    int32_t width = 0;  // of the cropped grid
    int32_t height = 0;
    float levelMinutes = 0.0f;
    uint32_t kindMask = 0;
    int32_t freezeValue = 0;
    int32_t stoneValue = 0;
    int32_t attribute0Value = 0;
    int32_t attribute1Value = 0;
    int32_t coinValue = 0;
    int32_t manaValue = 0;
    int32_t bigPercent = 0;
    std::vector<MapCell> cells;  // row-major, width x height
    int32_t goalTiles = 0;
};

MapCell DecodeMapCell(uint8_t byte);

// Reads the size, header and cell bytes; the stream is left at the goals tail. False (and out
// untouched) on a short read, an empty grid or a grid without one non-zero byte.
bool ReadMap(KEngine::KStream& stream, MapData& out);

struct JewelGoal {
    int32_t kind;
    int32_t count;
    KEngine::KString icon;
};

// The bounding box of a figure grid's non-zero bytes, 1 where the figure is.
struct MapFigure {
    int32_t id;  // 1, 2, 3 ... in reading order
    int32_t width;
    int32_t height;
    std::vector<uint8_t> bitmap;  // row-major, width x height
};

struct LevelGoals {
    std::vector<JewelGoal> jewels;
    std::vector<MapFigure> figures;
};

// The goals tail from the stream's position (right after the cell bytes). Reading stops at the
// first short read; what was read so far stays.
void ReadGoalsTail(KEngine::KStream& stream, LevelGoals& out);
