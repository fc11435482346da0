/*
 * Converts a map between stored bytes and line-based text, with MapSource as the form in between:
 * ParseMapText then WriteMap builds a file, ReadMapBytes then FormatMapText prints one. All four
 * walk kValueFields, so its order is both the byte order and the print order. The two parsers fill
 * a local map and move it to the caller only on success; a failure sets error and leaves out as it
 * was. The two writers check nothing and rely on a consistent MapSource.
 */
#include "tools/kmap/MapWriter.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "engine/foundation/ByteReader.h"

namespace KTools {

namespace {

// Bytes between the two size bytes and the cells: minutes, kinds and the seven kValueFields, 9 x 4
// = 36.
constexpr int kHeaderSize = 36;
constexpr int kMiniCells = 9;
constexpr int kFigureSide = 5;
// A character's index is its piece code, so the order belongs to the file format. The assert
// counts 32 codes and the terminating null, which keeps any byte >> 3 inside the array.
constexpr char kPieceChars[] = ".abcdefghijklmnopqrstuvwxyz*GSM#";
static_assert(sizeof(kPieceChars) == 33);

// Lowest byte first whatever the host's order: 0x0102 goes out as 02 01 00 00.
void PutU32(std::string& out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8) out.push_back(char(value >> shift & 0xFF));
}

// memcpy keeps the exact bit pattern without the aliasing trouble of a pointer cast.
uint32_t FloatBits(float value)
{
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

struct HeaderField {
    const char* key;
    int32_t MapSource::*value;
};
// These follow kinds in the file, so a new entry moves the cells and needs kHeaderSize raised by
// 4.
const HeaderField kValueFields[] = {{"freeze", &MapSource::freeze}, {"stone", &MapSource::stone},
                                    {"attribute0", &MapSource::attribute0}, {"attribute1", &MapSource::attribute1},
                                    {"coin", &MapSource::coin}, {"mana", &MapSource::mana},
                                    {"big", &MapSource::bigPercent}};

// Base 0 takes hex and octal as well: "0x10" is 16 and "010" is 8. errno is cleared first because
// strtoll sets it on overflow but never resets it. value may be overwritten even when the result
// is false.
bool ParseInt(const std::string& word, long long low, long long high, long long& value)
{
    if (word.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = strtoll(word.c_str(), &end, 0);
    return errno == 0 && *end == 0 && value >= low && value <= high;
}

}  // namespace

bool ParseCellToken(const std::string& token, uint8_t& byte)
{
    if (token.size() != 2) return false;
    const char* piece = strchr(kPieceChars, token[0]);
    // strchr also finds the terminating null, so a null character would otherwise pass as piece
    // 32.
    if (!piece || token[0] == 0) return false;
    int tile;
    if (token[1] == '-') tile = 0;
    else if (token[1] >= '0' && token[1] <= '6') tile = token[1] - '0' + 1;
    else return false;
    // Piece in the upper five bits, tile in the lower three: "b3" is piece 2 and tile 4, so 2 << 3
    // | 4 = 20.
    byte = uint8_t((piece - kPieceChars) << 3 | tile);
    return true;
}

// Every byte value has a token, and ParseCellToken turns it back into the same byte: 20 gives
// "b3".
std::string CellToken(uint8_t byte)
{
    const int tile = byte & 7;
    return {kPieceChars[byte >> 3], tile == 0 ? '-' : char('0' + tile - 1)};
}

std::string WriteMap(const MapSource& map)
{
    std::string out;
    // Only the low byte of each size is kept; both parsers hold sizes to 0 to 255.
    out.push_back(char(map.width));
    out.push_back(char(map.height));
    PutU32(out, FloatBits(map.minutes));
    PutU32(out, map.kinds);
    for (const HeaderField& field : kValueFields) PutU32(out, uint32_t(map.*field.value));
    out.append(map.cells.begin(), map.cells.end());
    // The mini form ends here at 2 + 36 + 9 = 47 bytes, the length ReadMapBytes knows it by.
    if (map.mini) return out;
    for (int32_t goal : map.goals) PutU32(out, uint32_t(goal));
    PutU32(out, uint32_t(map.figures.size()));
    for (const auto& figure : map.figures) out.append(figure.begin(), figure.end());
    return out;
}

bool ReadMapBytes(const std::string& bytes, MapSource& out, std::string& error)
{
    KEngine::ByteReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    MapSource map;
    map.width = reader.U8();
    map.height = reader.U8();
    map.minutes = BitsFloat(reader.U32());
    map.kinds = reader.U32();
    for (const HeaderField& field : kValueFields) map.*field.value = int32_t(reader.U32());
    if (reader.Failed()) {
        error = "the header is short";
        return false;
    }
    const size_t cells = size_t(map.width) * size_t(map.height);
    // The length with no figures. Even without cells it is 2 + 36 + 60 + 4 = 102, so a file of 47
    // bytes is taken as mini whatever its size bytes say.
    const size_t mainSize = 2 + kHeaderSize + cells + 15 * 4 + 4;
    map.mini = bytes.size() < mainSize && bytes.size() == 2 + kHeaderSize + kMiniCells;
    const uint8_t* grid = reader.Bytes(map.mini ? kMiniCells : cells);
    if (!grid) {
        error = "the cells are short";
        return false;
    }
    map.cells.assign(grid, grid + (map.mini ? kMiniCells : cells));
    if (!map.mini) {
        for (int32_t& goal : map.goals) goal = int32_t(reader.U32());
        const uint32_t figures = reader.Count(kFigureSide * kFigureSide);
        for (uint32_t i = 0; i < figures && !reader.Failed(); ++i) {
            const uint8_t* figure = reader.Bytes(kFigureSide * kFigureSide);
            if (figure) memcpy(map.figures.emplace_back().data(), figure, kFigureSide * kFigureSide);
        }
        if (reader.Failed()) {
            error = "the goals tail is short";
            return false;
        }
    }
    // MapSource has no place for extra bytes, so building from the printed text would give a
    // shorter file.
    if (reader.Left() != 0) {
        error = "bytes follow the map";
        return false;
    }
    out = std::move(map);
    return true;
}

// figureRows carries the state from line to line: above 0, the next line is figure numbers; at 0
// it is a cell row or a keyed line. Keyed lines may come in any order, even between cell rows. A
// repeated key overwrites the earlier value, but each figure line adds a figure.
bool ParseMapText(const std::string& text, MapSource& out, std::string& error)
{
    MapSource map;
    bool sized = false;
    int figureRows = 0;
    int rowLength = -1;
    int rows = 0;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        if (const size_t comment = line.find(';'); comment != std::string::npos) line.erase(comment);
        // Splitting on white space also drops the CR of a CR LF line.
        std::istringstream words(line);
        std::vector<std::string> word;
        for (std::string w; words >> w;) word.push_back(w);
        if (word.empty()) continue;
        auto fail = [&](const std::string& what) {
            error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        long long value;
        if (figureRows > 0) {
            if (word.size() != kFigureSide) return fail("a figure row has 5 numbers");
            for (int column = 0; column < kFigureSide; ++column) {
                if (!ParseInt(word[size_t(column)], 0, 255, value)) return fail("a figure cell is a number 0 to 255");
                // figureRows counts down from 5: with 2 rows left this is row 3, which fills
                // indices 15 to 19.
                map.figures.back()[size_t((kFigureSide - figureRows) * kFigureSide + column)] = uint8_t(value);
            }
            --figureRows;
            continue;
        }
        uint8_t byte;
        // The first word alone decides that a line is cells, so a new key must not itself read as
        // a token, as "a1" would.
        if (ParseCellToken(word[0], byte)) {
            if (rowLength >= 0 && int(word.size()) != rowLength) return fail("every row has the same number of cells");
            rowLength = int(word.size());
            for (const std::string& token : word) {
                if (!ParseCellToken(token, byte)) return fail("'" + token + "' is not a cell");
                map.cells.push_back(byte);
            }
            ++rows;
            continue;
        }
        const std::string& key = word[0];
        const HeaderField* field = nullptr;
        for (const HeaderField& candidate : kValueFields)
            if (key == candidate.key) field = &candidate;
        if (key == "mini" && word.size() == 1) {
            map.mini = true;
        } else if (key == "size" && word.size() == 3) {
            long long height;
            if (!ParseInt(word[1], 0, 255, value) || !ParseInt(word[2], 0, 255, height)) return fail("size takes two numbers 0 to 255");
            map.width = int(value);
            map.height = int(height);
            sized = true;
        } else if (key == "time" && word.size() == 2) {
            char* end = nullptr;
            map.minutes = strtof(word[1].c_str(), &end);
            // The word is never empty, so this test also catches one that holds no number at all.
            if (*end) return fail("time takes a number of minutes");
        } else if (key == "kinds" && word.size() == 2) {
            // Unsigned range: 0x80000000 passes here, while the signed fields below turn it down.
            if (!ParseInt(word[1], 0, 0xFFFFFFFFll, value)) return fail("kinds takes a 32-bit mask");
            map.kinds = uint32_t(value);
        } else if (field && word.size() == 2) {
            if (!ParseInt(word[1], INT32_MIN, INT32_MAX, value)) return fail(key + " takes a 32-bit number");
            map.*field->value = int32_t(value);
        } else if (key == "goals" && word.size() == 16) {
            for (size_t kind = 0; kind < 15; ++kind) {
                if (!ParseInt(word[kind + 1], INT32_MIN, INT32_MAX, value)) return fail("goals are 32-bit numbers");
                map.goals[kind] = int32_t(value);
            }
        } else if (key == "figure" && word.size() == 1) {
            map.figures.emplace_back();
            figureRows = kFigureSide;
        } else {
            return fail("'" + line + "' is not a map line");
        }
    }
    if (figureRows > 0) {
        error = "a figure has 5 rows";
        return false;
    }
    if (map.mini) {
        if (map.cells.size() != kMiniCells) {
            error = "a mini map has 9 cells";
            return false;
        }
        // Goals are compared by value, so a goals line of fifteen zeros is accepted.
        if (!map.figures.empty() || map.goals != decltype(map.goals){}) {
            error = "a mini map has no goals";
            return false;
        }
        // A size line is kept as given, since the stored size bytes of a mini map may differ from
        // 3 x 3.
        if (!sized) map.width = map.height = 3;
    } else {
        // Without a size line the picture gives the size: three rows of four cells make 4 x 3, no
        // rows 0 x 0. With one, only the cell count must agree, so those rows also fit "size 6 2".
        if (!sized) {
            map.width = rowLength < 0 ? 0 : rowLength;
            map.height = rows;
        }
        if (map.width > 255 || map.height > 255 || size_t(map.width) * size_t(map.height) != map.cells.size()) {
            error = "the cells do not fill a grid of at most 255 x 255";
            return false;
        }
    }
    out = std::move(map);
    return true;
}

std::string FormatMapText(const MapSource& map)
{
    std::ostringstream out;
    if (map.mini) out << "mini\n";
    out << "size " << map.width << " " << map.height << "\n";
    char number[32];
    // Nine significant digits identify any finite float, so strtof reads back the same value.
    snprintf(number, sizeof number, "%.9g", double(map.minutes));
    out << "time " << number << "\n";
    snprintf(number, sizeof number, "0x%x", map.kinds);
    out << "kinds " << number << "\n";
    for (const HeaderField& field : kValueFields) out << field.key << " " << map.*field.value << "\n";
    // A width of 0 comes with no cells from either parser, so the remainder below is never taken
    // by zero.
    const size_t rowLength = map.mini ? 3 : size_t(map.width);
    for (size_t i = 0; i < map.cells.size(); ++i)
        out << CellToken(map.cells[i]) << ((i + 1) % rowLength == 0 ? "\n" : " ");
    if (map.mini) return out.str();
    out << "goals";
    for (int32_t goal : map.goals) out << " " << goal;
    out << "\n";
    for (const auto& figure : map.figures) {
        out << "figure\n";
        // The cast to int prints a number where a uint8_t would go out as a character.
        for (int row = 0; row < kFigureSide; ++row)
            for (int column = 0; column < kFigureSide; ++column)
                out << int(figure[size_t(row * kFigureSide + column)]) << (column == kFigureSide - 1 ? "\n" : " ");
    }
    return out.str();
}

}  // namespace KTools
