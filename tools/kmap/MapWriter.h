// Map files as the level designer writes them: a text picture of cell tokens and header lines,
// turned into ".mp" bytes and back. kmap and the tests' map fixtures use it.
//
// A cell token is a piece character and a tile character:
//   piece  '.' random jewel (code 0), 'a'..'o' jewel kinds 0..14 (codes 1..15), 'p'..'z' and '*'
//          the other random codes 16..27, 'G' Giper bomb (28), 'S' Super bomb (29), 'M' Mega bomb
//          (30), '#' stone (31)
//   tile   '-' a hole (tile code 0), '0'..'6' the tile (codes 1..7)
// so ".-" is a zero byte (outside the map) and "a-" a hole that still counts for the map's box.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace KTools {

struct MapSource {
    bool mini = false;  // the artifact puzzle's form: exactly 9 cells, no goals tail
    int width = 0;      // the stored size bytes
    int height = 0;
    float minutes = 0.0f;
    uint32_t kinds = 0;
    int32_t freeze = 0;
    int32_t stone = 0;
    int32_t attribute0 = 0;
    int32_t attribute1 = 0;
    int32_t coin = 0;
    int32_t mana = 0;
    int32_t bigPercent = 0;
    std::vector<uint8_t> cells;  // row-major; width x height, or 9 for the mini form
    std::array<int32_t, 15> goals{};
    std::vector<std::array<uint8_t, 25>> figures;
};

bool ParseCellToken(const std::string& token, uint8_t& byte);
std::string CellToken(uint8_t byte);

std::string WriteMap(const MapSource& map);
// The bytes exactly as stored (no cropping): false with a message when they are not a whole map.
bool ReadMapBytes(const std::string& bytes, MapSource& map, std::string& error);

bool ParseMapText(const std::string& text, MapSource& map, std::string& error);
std::string FormatMapText(const MapSource& map);

}  // namespace KTools
