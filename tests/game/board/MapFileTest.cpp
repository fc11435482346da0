/*
 * Checks how map bytes become a board and its level goals, from single cell bytes through header
 * values to the goals tail behind the cells. Board tests build their bytes with MapBuilder, load
 * them through a BoardHarness and inspect the field. The tail is read separately by the owner of
 * the stream, so ReadTail seeks to it directly, while one test loads a field first and reads on
 * from where the load stopped. The last test converts maps from bytes to text and back and expects
 * nothing to be lost.
 */
#include "game/board/MapFile.h"

#include <gtest/gtest.h>

#include "engine/foundation/KMemoryStream.h"
#include "engine/foundation/Random.h"
#include "tests/support/BoardHarness.h"
#include "tests/support/BoardText.h"
#include "tests/support/MapBuilder.h"

using namespace KTest;

namespace {

// cellBytes has to be the number of cells in the map, one byte each: the tail begins right after
// the 2 leading bytes, the header and the cells.
LevelGoals ReadTail(std::string bytes, size_t cellBytes)
{
    KEngine::KMemoryStream stream(bytes.data(), int(bytes.size()));
    stream.Seek(int(2 + kMapHeaderSize + cellBytes));
    LevelGoals goals;
    ReadGoalsTail(stream, goals);
    return goals;
}

}  // namespace

// The low three bits of a cell byte are the tile code, the high five the piece code. Jewel kinds
// and block tiles are stored one higher than they decode: 0x0A is 00001 010, so piece code 1 gives
// kind 0 and tile code 2 gives tile 1. Tile code 0 makes a hole.
TEST(MapFileTest, CellBytesDecode)
{
    struct Case {
        uint8_t byte;
        int piece;
        int tile;
    };
    const Case cases[] = {
        {0x09, 0, kTilePlain},         // jewel kind 0 on a plain tile
        {0x0A, 0, 1},                  // kind 0 on a block tile needing one hit
        {0xF9, kPieceStone, kTilePlain},
        {0xE1, kPieceGiperBomb, kTilePlain},
        {0xE9, kPieceSuperBomb, kTilePlain},
        {0xF1, kPieceMegaBomb, kTilePlain},
        {0x08, kPieceHole, kTileNone},
        {0xF8, kPieceHole, kTileNone},  // a hole whatever the piece code says
        {0x01, kPieceEmpty, kTilePlain},
        {0x81, kPieceEmpty, kTilePlain},  // piece code 16: random
        {0x7F, 14, 6},
    };
    for (const Case& c : cases) {
        const MapCell cell = DecodeMapCell(c.byte);
        EXPECT_EQ(cell.piece, c.piece) << int(c.byte);
        EXPECT_EQ(cell.tile, c.tile) << int(c.byte);
    }
}

TEST(MapFileTest, BoardIsTheBoxOfTheSetCells)
{
    MapBuilder map;
    map.Filled(10, 10, ".-");
    // The set cells span rows 4 to 5 and columns 2 to 4 of an otherwise empty 10 x 10 map, so the
    // board is cut to 3 x 2.
    for (int row = 4; row < 6; ++row)
        for (int column = 2; column < 5; ++column) map.Source().cells[size_t(row * 10 + column)] = 0x09;
    map.Source().cells[size_t(4 * 10 + 4)] = 0x08;  // a hole still counts for the box
    BoardHarness board;
    ASSERT_TRUE(board.Load(map.Bytes()));
    EXPECT_EQ(board.field.columns, 3);
    EXPECT_EQ(board.field.rows, 2);
    EXPECT_EQ(BoardPieces(board.field), "a a -\na a a\n");
}

TEST(MapFileTest, RefusedMapsLeaveTheBoardEmpty)
{
    const std::string whole = MapBuilder().Picture({"a0 b0 c0", "b0 c0 a0"}).Bytes();
    std::vector<std::string> refused = {std::string(200, '\0'), MapBuilder().Filled(4, 4, ".-").Bytes(),
                                        MapBuilder().Size(0, 5).Bytes()};
    // Each cut, from nothing up to one byte short of the six cells, must be refused.
    for (size_t size = 0; size < 2 + kMapHeaderSize + 6; ++size) refused.push_back(whole.substr(0, size));

    BoardHarness board;
    for (const std::string& bytes : refused) {
        // A good board is loaded first each time, so the checks show that a refused load clears
        // what was there.
        ASSERT_TRUE(board.Load(whole));
        board.Settle();
        EXPECT_FALSE(board.Load(bytes)) << bytes.size();
        EXPECT_EQ(board.field.state, kBoardEmpty);
        EXPECT_TRUE(board.field.cells.empty());
        EXPECT_EQ(board.field.CellAt(330, 255), -1);
        board.Frame();
    }
    // The goals tail is the owner's: a map without one loads.
    EXPECT_TRUE(board.Load(whole.substr(0, 2 + kMapHeaderSize + 6)));
}

TEST(MapFileTest, KindMasks)
{
    struct Case {
        uint32_t mask;
        std::vector<int32_t> kinds;
    };
    // Bits 0 to 14 each allow one jewel kind. When none of them is set, the list holds kPieceEmpty
    // alone instead of being empty.
    const Case cases[] = {
        {0, {kPieceEmpty}},
        {0x7FFF, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
        {0xFFFF8001, {0}},  // the bits above kind 14 deal nothing
        {0x8000, {kPieceEmpty}},
    };
    for (const Case& c : cases) {
        KEngine::SRand(3);
        BoardHarness board;
        ASSERT_TRUE(board.Load(MapBuilder().Filled(5, 4, ".0").Kinds(c.mask).Bytes()));
        EXPECT_EQ(board.field.allowedKinds, c.kinds) << c.mask;
        for (const FieldCell& cell : board.field.cells)
            EXPECT_TRUE(c.kinds.size() == 1 ? cell.piece.type == c.kinds[0] : IsJewel(cell.piece.type)) << c.mask;
        EXPECT_GE(board.Settle(), 0);
    }
}

TEST(MapFileTest, HeaderValues)
{
    BoardHarness board;
    ASSERT_TRUE(board.Load(MapBuilder().Filled(3, 3, ".1").Minutes(2.5f).Values(150, 250, 1, 2, 3, -7).BigPercent(250).Bytes()));
    const GameField& field = board.field;
    EXPECT_EQ(field.levelTime, 150.0f);
    EXPECT_EQ(field.bigJewelChance, 1.0f);
    EXPECT_EQ(field.goalTilesTotal, 9);
    EXPECT_EQ(field.goalTilesLeft, 9);
    // A header value splits into hundreds, the guaranteed count, and the rest, the percent: 250
    // gives 2 and 50, 150 gives 1 and 50. The first two arguments land crosswise, with 250 in
    // scheduler 0. The negative -7 counts as 0.
    const int percents[] = {50, 50, 1, 2, 3, 0, 0, 0};
    const int guaranteed[] = {2, 1, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < kSchedulerCount; ++i) {
        EXPECT_EQ(field.schedulers[i].percent, percents[i]) << i;
        EXPECT_EQ(field.schedulers[i].guaranteed, guaranteed[i]) << i;
    }
    // The rules have to be set before the load, which works the owned count into the schedulers: 1
    // gives splash 5 percent.
    board.rules.splashOwned = 1;
    ASSERT_TRUE(board.Load(MapBuilder().Filled(3, 3, ".0").BigPercent(-5).Bytes()));
    EXPECT_EQ(field.bigJewelChance, 0.0f);
    EXPECT_EQ(field.schedulers[kSchedulerSplash].percent, 5);
    EXPECT_EQ(field.schedulers[kSchedulerShuffle].percent, 0);
}

TEST(MapFileTest, GoalsTail)
{
    std::array<int32_t, 15> goals;
    for (int kind = 0; kind < 15; ++kind) goals[size_t(kind)] = kind + 1;
    MapBuilder map;
    map.Picture({"a0 b0"}).Goals(goals);
    map.Figure({"###..", ".#...", ".....", ".....", "....."});
    map.Figure({".....", ".....", ".....", "...##", "....#"});
    const std::string bytes = map.Bytes();
    // The tail is 15 four-byte counts, a four-byte figure count and 25 bytes a figure, here 64 +
    // 50 bytes. A cut after 10 bytes leaves 2 jewel goals, and one after 100 bytes leaves one
    // figure, as (100 - 64) / 25 is 1.
    const size_t tail = 2 + kMapHeaderSize + 2;

    // Short at every field: the goals read so far stay.
    for (size_t size = tail; size <= bytes.size(); ++size) {
        const LevelGoals read = ReadTail(bytes.substr(0, size), 2);
        const size_t got = size - tail;
        EXPECT_EQ(read.jewels.size(), std::min<size_t>(15, got / 4)) << size;
        EXPECT_EQ(read.figures.size(), got < 64 ? 0 : (got - 64) / 25) << size;
    }

    const LevelGoals read = ReadTail(bytes, 2);
    ASSERT_EQ(read.jewels.size(), 15u);
    EXPECT_EQ(read.jewels[3].kind, 3);
    EXPECT_EQ(read.jewels[3].count, 4);
    EXPECT_STREQ(read.jewels[12].icon.CStr(), "Data\\Gfx\\Ui\\GameBoard\\Jewels\\12.tga");
    ASSERT_EQ(read.figures.size(), 2u);
    EXPECT_EQ(read.figures[0].id, 1);
    EXPECT_EQ(read.figures[0].width, 3);
    EXPECT_EQ(read.figures[0].height, 2);
    // A figure is cropped to the box around its set cells and stored row by row.
    EXPECT_EQ(read.figures[0].bitmap, (std::vector<uint8_t>{1, 1, 1, 0, 1, 0}));
    EXPECT_EQ(read.figures[1].id, 2);
    EXPECT_EQ(read.figures[1].width, 2);
    EXPECT_EQ(read.figures[1].height, 2);
    EXPECT_EQ(read.figures[1].bitmap, (std::vector<uint8_t>{1, 1, 0, 1}));
}

TEST(MapFileTest, GoalCountsAtOrBelowZeroAndEmptyFigures)
{
    MapBuilder map;
    map.Picture({"a0 b0"}).Goals({0, -1, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, INT32_MIN});
    map.Figure({".....", ".....", ".....", ".....", "....."});
    map.Figure({"#....", ".....", ".....", ".....", "....."});
    const LevelGoals read = ReadTail(map.Bytes(), 2);
    ASSERT_EQ(read.jewels.size(), 1u);
    EXPECT_EQ(read.jewels[0].kind, 2);
    ASSERT_EQ(read.figures.size(), 1u);  // the empty grid is skipped, the next is number 1
    EXPECT_EQ(read.figures[0].id, 1);
    EXPECT_EQ(read.figures[0].bitmap, std::vector<uint8_t>{1});

    for (int32_t count : {0, -3, INT32_MIN}) {
        std::string bytes = map.Bytes();
        // The figure count lies 60 bytes into the tail, behind the 15 counts, and is written low
        // byte first: -3 becomes FD FF FF FF.
        const size_t at = 2 + kMapHeaderSize + 2 + 60;
        for (int i = 0; i < 4; ++i) bytes[at + size_t(i)] = char(uint32_t(count) >> (8 * i));
        EXPECT_TRUE(ReadTail(bytes, 2).figures.empty()) << count;
    }
}

// Load must stop right behind the last cell, because the owner reads the goals from the same
// stream without seeking.
TEST(MapFileTest, LoadLeavesTheStreamAtTheGoalsTail)
{
    std::string bytes = MapBuilder().Picture({"a0 b0 c0"}).Goals({0, 0, 7}).Bytes();
    KEngine::KMemoryStream stream(bytes.data(), int(bytes.size()));
    RecordingBoardServices services;
    GameField field(services);
    ASSERT_TRUE(field.Load(stream, LevelRules{}));
    LevelGoals goals;
    ReadGoalsTail(stream, goals);
    ASSERT_EQ(goals.jewels.size(), 1u);
    EXPECT_EQ(goals.jewels[0].count, 7);
}

TEST(MapFileTest, KmapTextRoundTrip)
{
    MapBuilder map;
    // A board load clamps or ignores some of these values, such as the negative ones and the high
    // mask bits, but the text form has to carry them unchanged.
    map.Picture({"a0 b1 .- G0", "#6 M0 S0 *3", "z2 p0 a- .0"}).Minutes(1.75f).Kinds(0xFFFF8001).Values(1, -2, 3, 4, 5, 600).BigPercent(7);
    map.Goals({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, -15});
    map.Figure({"#.#.#", ".....", "#####", ".....", "#...."});
    map.Source().figures[0][1] = 200;  // any byte of a figure survives
    MapBuilder mini;
    // A mini map holds nine cells whatever size its header gives, and no goals tail follows them.
    mini.Picture({"a0 b0 c0", "d0 e0 f0", "a0 .0 #0"}).Mini().Size(9, 17);

    for (const MapBuilder* source : {&map, &mini}) {
        const std::string bytes = source->Bytes();
        KTools::MapSource decoded, parsed;
        std::string error;
        ASSERT_TRUE(KTools::ReadMapBytes(bytes, decoded, error)) << error;
        const std::string text = KTools::FormatMapText(decoded);
        ASSERT_TRUE(KTools::ParseMapText(text, parsed, error)) << error << "\n" << text;
        EXPECT_EQ(KTools::WriteMap(parsed), bytes) << text;
        EXPECT_EQ(KTools::FormatMapText(parsed), text);
    }
    EXPECT_EQ(mini.Bytes().size(), 2u + kMapHeaderSize + 9);

    KTools::MapSource decoded;
    std::string error;
    // Refused in turn: a byte too many, a byte too few, rows of unequal length, a tile above 6,
    // and a mini map without its nine cells.
    EXPECT_FALSE(KTools::ReadMapBytes(map.Bytes() + "x", decoded, error));
    EXPECT_FALSE(KTools::ReadMapBytes(map.Truncated(map.Bytes().size() - 1), decoded, error));
    EXPECT_FALSE(KTools::ParseMapText("a0 b0\nc0\n", decoded, error));
    EXPECT_FALSE(KTools::ParseMapText("a0 b7\n", decoded, error));
    EXPECT_FALSE(KTools::ParseMapText("mini\na0\n", decoded, error));
}
