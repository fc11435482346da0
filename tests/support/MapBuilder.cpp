/*
 * Fills a KTools::MapSource step by step and turns it into map bytes on request. Each setter
 * changes the shared map and returns the builder, so calls can be chained, and a later call
 * replaces what an earlier one set, except that figures accumulate.
 */
#include "tests/support/MapBuilder.h"

#include <sstream>
#include <stdexcept>

namespace KTest {

MapBuilder::MapBuilder() { map.kinds = 0x3F; }

MapBuilder& MapBuilder::Picture(std::initializer_list<std::string> rows) { return Picture(std::vector<std::string>(rows)); }

MapBuilder& MapBuilder::Picture(const std::vector<std::string>& rows)
{
    map.cells.clear();
    // The width kept is the token count of the last row, so rows are expected to be equally long;
    // no rows give 0 x 0.
    int width = 0;
    for (const std::string& row : rows) {
        std::istringstream tokens(row);
        int count = 0;
        for (std::string token; tokens >> token; ++count) {
            uint8_t byte;
            // The old cells are already cleared here, so a bad token leaves a partly filled
            // picture behind the exception.
            if (!KTools::ParseCellToken(token, byte)) throw std::invalid_argument("not a cell token: " + token);
            map.cells.push_back(byte);
        }
        width = count;
    }
    map.width = width;
    map.height = int(rows.size());
    return *this;
}

MapBuilder& MapBuilder::Filled(int width, int height, const std::string& token)
{
    // Filled(3, 2, "a0") builds the row "a0 a0 a0" and passes it twice.
    std::string row;
    for (int column = 0; column < width; ++column) row += (column ? " " : "") + token;
    return Picture(std::vector<std::string>(size_t(height), row));
}

// Changes the stated size without touching the cells. It must follow Picture or Filled, which set
// the size again.
MapBuilder& MapBuilder::Size(int width, int height)
{
    map.width = width;
    map.height = height;
    return *this;
}

MapBuilder& MapBuilder::Minutes(float minutes)
{
    map.minutes = minutes;
    return *this;
}

MapBuilder& MapBuilder::Kinds(uint32_t mask)
{
    map.kinds = mask;
    return *this;
}

MapBuilder& MapBuilder::Values(int32_t freeze, int32_t stone, int32_t attribute0, int32_t attribute1, int32_t coin, int32_t mana)
{
    map.freeze = freeze;
    map.stone = stone;
    map.attribute0 = attribute0;
    map.attribute1 = attribute1;
    map.coin = coin;
    map.mana = mana;
    return *this;
}

MapBuilder& MapBuilder::BigPercent(int32_t percent)
{
    map.bigPercent = percent;
    return *this;
}

MapBuilder& MapBuilder::Goals(const std::array<int32_t, 15>& goals)
{
    map.goals = goals;
    return *this;
}

MapBuilder& MapBuilder::Figure(std::initializer_list<std::string> rows)
{
    std::array<uint8_t, 25> grid{};
    size_t row = 0;
    for (const std::string& line : rows) {
        // Row 1, column 2 lands at index 7. Short lines leave zeros and characters past the fifth
        // are ignored, but there must be no more than five rows.
        for (size_t column = 0; column < 5 && column < line.size(); ++column) grid[row * 5 + column] = line[column] == '#';
        ++row;
    }
    map.figures.push_back(grid);
    return *this;
}

MapBuilder& MapBuilder::Mini()
{
    map.mini = true;
    return *this;
}

std::string MapBuilder::Bytes() const { return KTools::WriteMap(map); }

}  // namespace KTest
