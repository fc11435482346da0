// Builds ".mp" maps for tests in a line: MapBuilder().Picture({"a0 b0", "c0 d0"}).Kinds(0x7).Bytes().
// Cell tokens as kmap writes them (tools/kmap/MapWriter.h).
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "tools/kmap/MapWriter.h"

namespace KTest {

class MapBuilder {
public:
    // Six jewel kinds, everything else 0, no goals.
    MapBuilder();

    // Rows of cell tokens; sets the size bytes to the picture's size.
    MapBuilder& Picture(std::initializer_list<std::string> rows);
    MapBuilder& Picture(const std::vector<std::string>& rows);
    // A width x height grid of one token.
    MapBuilder& Filled(int width, int height, const std::string& token);
    MapBuilder& Size(int width, int height);
    MapBuilder& Minutes(float minutes);
    MapBuilder& Kinds(uint32_t mask);
    // Header scheduler values in file order.
    MapBuilder& Values(int32_t freeze, int32_t stone, int32_t attribute0, int32_t attribute1, int32_t coin, int32_t mana);
    MapBuilder& BigPercent(int32_t percent);
    MapBuilder& Goals(const std::array<int32_t, 15>& goals);
    // Five rows of five characters, '#' part of the figure.
    MapBuilder& Figure(std::initializer_list<std::string> rows);
    MapBuilder& Mini();

    std::string Bytes() const;
    // The first count bytes.
    std::string Truncated(size_t count) const { return Bytes().substr(0, count); }
    KTools::MapSource& Source() { return map; }

private:
    KTools::MapSource map;
};

}  // namespace KTest
