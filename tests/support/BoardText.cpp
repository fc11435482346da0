/*
 * Converts a board to text and back, so that tests can write and compare boards as short strings.
 * Reading first parses the whole text into plain records, then loads a generated map that gives
 * the board its shape, and last overwrites each cell with its record. The piece characters serve
 * both directions: a character's index in their table is the piece type.
 */
#include "tests/support/BoardText.h"

#include <cstring>
#include <sstream>
#include <vector>

#include "engine/foundation/KMemoryStream.h"
#include "tests/support/MapBuilder.h"

namespace KTest {

namespace {

// Piece characters for the types 0..26; '?' marks the unused code 15.
constexpr char kPieceChars[] = "abcdefghijklmno?.-#MSGWUXYZ";
// 27 piece characters and the terminating zero.
static_assert(sizeof(kPieceChars) == 28);

// Types outside 0..26 show as '!', which ParseCell refuses since it is not in the table.
char PieceChar(int type) { return type >= 0 && type < 27 ? kPieceChars[type] : '!'; }

std::string CellText(const FieldCell& cell)
{
    // The braces build a string of two characters, piece and tile. A suffix follows only where a
    // value differs from its default, which is also what ParsedCell starts with.
    std::string text{PieceChar(cell.piece.type), cell.tile == kTileNone ? '-' : char('0' + cell.tile)};
    if (cell.piece.frozen) text += "f" + std::to_string(cell.piece.frozen);
    if (cell.piece.quarter) text += "q" + std::to_string(cell.piece.quarter);
    if (cell.piece.attribute != kAttributeNone) text += "@" + std::to_string(cell.piece.attribute);
    if (cell.animation != kCellIdle) text += "~" + std::to_string(cell.animation);
    return text;
}

struct ParsedCell {
    int type;
    int tile;
    int frozen = 0;
    int quarter = 0;
    int attribute = kAttributeNone;
    int animation = kCellIdle;
};

bool ParseCell(const std::string& token, ParsedCell& cell)
{
    if (token.size() < 2 || token[0] == '?') return false;
    const char* piece = strchr(kPieceChars, token[0]);
    if (!piece) return false;
    cell.type = int(piece - kPieceChars);
    if (token[1] == '-') cell.tile = kTileNone;
    else if (token[1] >= '0' && token[1] <= '6') cell.tile = token[1] - '0';
    else return false;
    // A hole has no tile and everything else has one: "--" passes, "a-" and "-0" do not.
    if ((cell.type == kPieceHole) != (cell.tile == kTileNone)) return false;
    // Suffixes are pairs of a letter and one digit in any order, the last of a repeated letter
    // winning. "b1f2" gives type 1, tile 1 and frozen 2; "b1f" is refused.
    for (size_t at = 2; at < token.size(); at += 2) {
        if (at + 1 >= token.size() || token[at + 1] < '0' || token[at + 1] > '9') return false;
        const int value = token[at + 1] - '0';
        switch (token[at]) {
        case 'f': cell.frozen = value; break;
        case 'q': cell.quarter = value; break;
        case '@': cell.attribute = value; break;
        case '~': cell.animation = value; break;
        default: return false;
        }
    }
    return true;
}

// The map byte that keeps the cell's tile, hole and fixed piece through a load.
std::string MapToken(const ParsedCell& cell)
{
    if (cell.type == kPieceHole) return "a-";
    // Pieces that are neither jewel nor stone load as empty; SetBoardText puts the real type in
    // afterwards.
    char piece = '.';
    if (IsJewel(cell.type)) piece = char('a' + cell.type);
    else if (cell.type == kPieceStone) piece = '#';
    return {piece, char('0' + cell.tile)};
}

}  // namespace

std::string BoardText(const GameField& field)
{
    std::string text;
    for (int row = 0; row < field.rows; ++row)
        for (int column = 0; column < field.columns; ++column) {
            text += CellText(field.cells[size_t(row * field.columns + column)]);
            text += column + 1 == field.columns ? "\n" : " ";
        }
    return text;
}

std::string BoardPieces(const GameField& field)
{
    std::string text;
    for (int row = 0; row < field.rows; ++row)
        for (int column = 0; column < field.columns; ++column) {
            text += PieceChar(field.cells[size_t(row * field.columns + column)].piece.type);
            text += column + 1 == field.columns ? "\n" : " ";
        }
    return text;
}

bool SetBoardText(GameField& field, const std::string& text, const LevelRules& rules)
{
    // Nothing touches the field until the whole text has parsed, so bad text leaves the board as
    // it was.
    std::vector<ParsedCell> parsed;
    std::vector<std::string> mapRows;
    std::istringstream lines(text);
    size_t width = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream tokens(line);
        std::string mapRow;
        size_t count = 0;
        for (std::string token; tokens >> token; ++count) {
            ParsedCell cell;
            if (!ParseCell(token, cell)) return false;
            parsed.push_back(cell);
            mapRow += (count ? " " : "") + MapToken(cell);
        }
        // Blank lines are skipped, so the text may begin or end with a line break.
        if (count == 0) continue;
        if (width && count != width) return false;
        width = count;
        mapRows.push_back(mapRow);
    }
    if (mapRows.empty()) return false;
    // A board of holes alone has no bounding box to lose: every byte is non-zero.
    std::string bytes = MapBuilder().Picture(mapRows).Bytes();
    KEngine::KMemoryStream stream(bytes.data(), int(bytes.size()));
    // The records are in row order, as the cells are, and the equal sizes let the loop below pair
    // them by index.
    if (!field.Load(stream, rules) || field.cells.size() != parsed.size()) return false;
    for (size_t i = 0; i < parsed.size(); ++i) {
        FieldCell& cell = field.cells[i];
        // Reset comes first so that the values from the text replace whatever it sets.
        cell.piece.Reset(parsed[i].type);
        cell.piece.frozen = parsed[i].frozen;
        cell.piece.quarter = parsed[i].quarter;
        cell.piece.attribute = parsed[i].attribute;
        cell.tile = parsed[i].tile;
        cell.animation = parsed[i].animation;
        cell.time = 0.0f;
        cell.fallOffset = 0.0f;
        cell.scale = 1.0f;
    }
    field.SetState(kBoardNormal);
    return true;
}

}  // namespace KTest
