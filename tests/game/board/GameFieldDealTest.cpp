// The deal, drop-in, drop and refill.
#include <gtest/gtest.h>

#include "engine/foundation/Random.h"
#include "game/board/GameField.h"
#include "tests/support/BoardHarness.h"
#include "tests/support/BoardText.h"
#include "tests/support/MapBuilder.h"

using namespace KTest;

namespace {

// The first line of three equal jewels in the board's rows and columns, or "".
std::string LineOfThree(const GameField& field)
{
    // Cells are stored row by row. The lambda has no bounds check, so the conditions below test
    // the edge before they read the second and third cell.
    auto type = [&](int column, int row) { return field.cells[size_t(row * field.columns + column)].piece.type; };
    for (int row = 0; row < field.rows; ++row)
        for (int column = 0; column < field.columns; ++column) {
            const int kind = type(column, row);
            // Holes, stones, bombs and empty cells don't form lines, even when three equal ones
            // are adjacent.
            if (!IsJewel(kind)) continue;
            if (column + 2 < field.columns && type(column + 1, row) == kind && type(column + 2, row) == kind)
                return "row " + std::to_string(row) + " from " + std::to_string(column);
            if (row + 2 < field.rows && type(column, row + 1) == kind && type(column, row + 2) == kind)
                return "column " + std::to_string(column) + " from " + std::to_string(row);
        }
    return "";
}

}  // namespace

// [SECTION] Deal

TEST(GameFieldDealTest, TwoKindsWithPairsLeftAndAbove)
{
    // The last cell has a pair of a to its left and a pair of b above: it takes a and the cell to
    // its left becomes b.
    KEngine::SRand(59);
    BoardHarness board;
    // Kinds takes a bit mask: 0x3 allows kinds 0 and 1, a and b.
    ASSERT_TRUE(board.Load(MapBuilder().Filled(3, 3, ".0").Kinds(0x3).Bytes()));
    // The last column reads b, b, a. The last row would have been a a a, and changing its middle
    // cell to b breaks that line without making one in the middle column, which reads a, b, b.
    EXPECT_EQ(BoardPieces(board.field), "b a b\na b b\na b a\n");
}

TEST(GameFieldDealTest, TwoKindsBesideHoles)
{
    // Holes never make a pair: no cell is dealt empty and no line is ready.
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        KEngine::SRand(seed);
        BoardHarness board;
        ASSERT_TRUE(board.Load(MapBuilder().Picture({".0 .0 a- .0", ".0 .0 a- .0", "a- a- .0 .0", ".0 .0 .0 .0"}).Kinds(0x3).Bytes()));
        // Checked for each cell on its own, because an empty cell would go unnoticed by
        // LineOfThree, which skips it.
        for (const FieldCell& cell : board.field.cells) ASSERT_TRUE(cell.IsHole() || IsJewel(cell.piece.type)) << seed;
        EXPECT_EQ(LineOfThree(board.field), "") << seed;
    }
}

TEST(GameFieldDealTest, FixedPairsAreNeverCompleted)
{
    // The fixed pieces cover the ways to complete a line: pairs side by side (a, d), pairs one
    // above the other (b, c), and a gap between two equal pieces (c . c in the third row), where
    // the missing piece is the middle one.
    const std::vector<std::string> picture = {".0 a0 a0 .0 .0 .0", ".0 .0 .0 .0 b0 .0", "c0 .0 c0 .0 b0 .0",
                                              "c0 .0 .0 .0 .0 .0", ".0 .0 d0 d0 .0 #0", "a0 .0 .0 .0 M0 .0"};
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        KEngine::SRand(seed);
        BoardHarness board;
        ASSERT_TRUE(board.Load(MapBuilder().Picture(picture).Kinds(0x1F).Bytes()));
        const std::string pieces = BoardPieces(board.field);
        EXPECT_EQ(LineOfThree(board.field), "") << seed << "\n" << pieces;
        // The indices of the fixed cells. The deal has to work around them, so they must still
        // match the map afterwards.
        for (int i : {1, 2, 10, 12, 14, 16, 18, 26, 27, 29, 30, 34})
            EXPECT_EQ(board.field.cells[size_t(i)].piece.type, board.field.mapCells[size_t(i)].piece) << seed << " " << i;
    }
}

TEST(GameFieldDealTest, FixedLinesStayAndAShuffleDropsFixedPieces)
{
    KEngine::SRand(4);
    BoardHarness board;
    ASSERT_TRUE(board.Load(MapBuilder().Picture({"a0 a0 a0 .0", ".0 .0 .0 .0", ".0 .0 .0 .0"}).Kinds(0x7).Bytes()));
    // A line that the map itself prescribes is not broken up by the deal.
    EXPECT_EQ(BoardPieces(board.field).substr(0, 6), "a a a ");
    board.Settle();
    // With this flag set, StartBoard fills the fixed cells at random too, so the three a of the
    // map no longer force a line. It clears the flag itself, so the effect lasts for one deal.
    board.field.redeal = true;
    board.field.StartBoard();
    EXPECT_FALSE(board.field.redeal);
    EXPECT_EQ(LineOfThree(board.field), "");
}

TEST(GameFieldDealTest, TwoKindsWithNoWayOut)
{
    // Fixed pairs on both sides of a cell exclude both kinds: one plain draw, no endless loop.
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        KEngine::SRand(seed);
        BoardHarness board;
        ASSERT_TRUE(board.Load(MapBuilder().Picture({"a0 a0 .0 b0 b0"}).Kinds(0x3).Bytes()));
        // Either kind completes no line here by itself being dealt wrongly: b in the middle joins
        // the right pair and a the left one, so both outcomes are accepted.
        const int middle = board.field.cells[2].piece.type;
        EXPECT_TRUE(middle == 0 || middle == 1);
    }
}

TEST(GameFieldDealTest, BigJewels)
{
    int made = 0;
    for (uint32_t seed = 1; seed <= 50; ++seed) {
        // Zero must switch big jewels off, and 1 is the smallest setting that switches them on.
        for (int percent : {0, 1}) {
            KEngine::SRand(seed);
            BoardHarness board;
            ASSERT_TRUE(board.Load(MapBuilder().Filled(6, 6, ".0").Kinds(0x3).BigPercent(percent).Bytes()));
            const GameField& field = board.field;
            for (int row = 0; row + 1 < field.rows; ++row)
                for (int column = 0; column + 1 < field.columns; ++column) {
                    const int at = row * field.columns + column;
                    // The four cells of a square in reading order; the offsets 6 and 7 reach the
                    // next row of a board six columns wide.
                    const int parts[4] = {at, at + 1, at + 6, at + 7};
                    const int kind = field.cells[size_t(at)].piece.type;
                    bool square = true, free = true;
                    for (int part : parts) {
                        square &= field.cells[size_t(part)].piece.type == kind;
                        free &= field.cells[size_t(part)].piece.quarter == kQuarterNone;
                    }
                    if (percent == 0) continue;
                    // Even at 1 percent no square of four equal, unattached jewels may remain: the
                    // deal has to join it or avoid it.
                    EXPECT_FALSE(square && free) << seed << " at " << at;
                    if (field.cells[size_t(at)].piece.quarter == kQuarterTopLeft) {
                        ++made;
                        EXPECT_TRUE(square);
                        // The quarter constants run from 1 to 4 in the same order as parts, so
                        // part 0 is the top left one with value 1.
                        for (int q = 0; q < 4; ++q) EXPECT_EQ(field.cells[size_t(parts[q])].piece.quarter, q + 1);
                    }
                }
            if (percent == 0) {
                for (const FieldCell& cell : field.cells) EXPECT_EQ(cell.piece.quarter, kQuarterNone);
            }
        }
    }
    // Guards against an empty success: without a single big jewel, the checks inside the branch
    // above would not have run.
    EXPECT_GT(made, 0);
}

TEST(GameFieldDealTest, ABoardWithoutMovesKeepsItsFifthFill)
{
    // Rings of two cells never make a line: five fills, the fifth stays.
    KEngine::SRand(7);
    BoardHarness board;
    ASSERT_TRUE(board.Load(MapBuilder().Filled(2, 2, ".0").Bytes()));
    EXPECT_EQ(BoardPieces(board.field), "d f\nd e\n");
    // Three in a line don't fit on two by two cells, so no swap can help. The board must still
    // settle into its normal state instead of dealing over and over.
    EXPECT_FALSE(board.field.FindMoves());
    EXPECT_GE(board.Settle(), 0);
    EXPECT_EQ(board.field.state, kBoardNormal);
}

TEST(GameFieldDealTest, DropInFromTheBottomLeft)
{
    BoardHarness board;
    ASSERT_TRUE(board.Load(MapBuilder().Picture({"a- .0 .0", ".0 .0 .0"}).Bytes()));
    const GameField& field = board.field;
    // Under a hole at the top of a column the spawn line is one cell lower.
    EXPECT_EQ(field.spawnLines[0].initialY, 0);
    EXPECT_EQ(field.spawnLines[1].initialY, -50);
    // The n-th real piece met from the bottom left falls from its spawn line - 50 (n + 1).
    const int cellsInOrder[] = {3, 4, 5, 1, 2};
    // Each piece starts one cell higher than the one before, whatever its column. Cell 3 comes
    // first and starts at 0 - 50 = -50; cell 1 is the fourth and starts at -50 - 200 = -250. The
    // offset is that start minus the cell's own y, so it is negative above the target.
    for (int n = 0; n < 5; ++n) {
        const FieldCell& cell = field.cells[size_t(cellsInOrder[n])];
        EXPECT_EQ(cell.animation, kCellFalling);
        EXPECT_EQ(cell.fallOffset, float(field.spawnLines[size_t(cell.column)].initialY - 50 * (n + 1) - cell.y)) << n;
    }
    // The hole gets no piece and doesn't count in the order.
    EXPECT_EQ(field.cells[0].animation, kCellIdle);
    EXPECT_EQ(field.state, kBoardDrop);
    EXPECT_TRUE(field.waitingForFirstMove);
}

// Pins the exact result for one seed. A change to the number or order of random draws in the deal
// shows up here even when the new board would be just as valid.
TEST(GameFieldDealTest, PinnedDeal)
{
    KEngine::SRand(1);
    BoardHarness board;
    ASSERT_TRUE(board.Load(MapBuilder().Filled(8, 8, ".0").Kinds(0x1F).BigPercent(20).Bytes()));
    board.Settle();
    EXPECT_EQ(BoardText(board.field),
              "b0 d0 e0 c0 c0 e0 a0 e0\n"
              "d0 b0 c0 d0 d0 e0 b0 b0\n"
              "d0 d0 c0 e0 c0 c0 e0 d0\n"
              "b0 e0 d0 b0 a0 a0 c0 d0\n"
              "b0 a0 c0 e0 d0 b0 a0 a0\n"
              "e0 a0 a0 b0 b0 d0 d0 e0\n"
              "d0 e0 e0 b0 a0 b0 b0 d0\n"
              "e0 e0 b0 d0 c0 d0 d0 c0\n");
}

// [SECTION] Drop and refill

TEST(GameFieldDealTest, PiecesFallThroughHoles)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0 b0\n-- c0\n.0 .0"));
    // With a single allowed kind each new piece is an e, so the expected text doesn't depend on
    // the random numbers.
    board.field.allowedKinds = {4};
    EXPECT_TRUE(board.field.DropAndRefill());
    EXPECT_EQ(BoardText(board.field), "e0~1 e0~1\n-- b0~1\na0~1 c0~1\n");
    // The piece is stored in its new cell at once and the offset says how far above it is drawn: a
    // passes the hole and falls two rows, hence -100.
    EXPECT_EQ(board.field.cells[4].fallOffset, -100.0f);
    EXPECT_EQ(board.field.cells[5].fallOffset, -50.0f);
    EXPECT_EQ(board.field.cells[3].fallOffset, -50.0f);
    // New pieces fall from the spawn line of their column.
    EXPECT_EQ(board.field.cells[0].fallOffset, float(-50 - board.field.cells[0].y));
    EXPECT_EQ(board.field.cells[1].fallOffset, float(-50 - board.field.cells[1].y));
    EXPECT_GE(board.Settle(), 0);
    // Nothing is empty any more, so the call reports that there was nothing to do.
    EXPECT_FALSE(board.field.DropAndRefill());
}

TEST(GameFieldDealTest, BigJewelsFall)
{
    struct Case {
        const char* before;
        const char* after;
        // The parts move together, so one part is enough to check the distance: -50 for each row,
        // 0 when the jewel is blocked.
        float fall;  // of the big jewel's bottom-left part
    };
    // In the expected texts ~1 marks a falling piece and ~6 one that fades in. A gap under a big
    // jewel that can't move is cut off from the spawn line, so its new piece appears in place.
    const Case cases[] = {
        // one row down
        {"a0q1 a0q2 b0\na0q3 a0q4 c0\n.0 .0 d0", "e0~1 e0~1 b0\na0q1~1 a0q2~1 c0\na0q3~1 a0q4~1 d0\n", -50.0f},
        // two rows down onto a free block
        {"a0q1 a0q2\na0q3 a0q4\n.0 .0\n.0 .0", "e0~1 e0~1\ne0~1 e0~1\na0q1~1 a0q2~1\na0q3~1 a0q4~1\n", -100.0f},
        // blocked: the cell under its right half holds a piece; the gap fades in
        {"a0q1 a0q2\na0q3 a0q4\n.0 b0", "a0q1 a0q2\na0q3 a0q4\ne0~6 b0\n", 0.0f},
        // blocked further down in the right column: the piece there falls first, then the jewel
        {"a0q1 a0q2\na0q3 a0q4\n.0 b0\n.0 .0", "e0~1 e0~1\na0q1~1 a0q2~1\na0q3~1 a0q4~1\ne0~6 b0~1\n", -50.0f},
        // a lone part of the right column never falls on its own
        {"b0 a0q1 a0q2\nc0 a0q3 a0q4\nd0 b0 .0", "b0 a0q1 a0q2\nc0 a0q3 a0q4\nd0 b0 e0~6\n", 0.0f},
    };
    for (const Case& c : cases) {
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, c.before));
        // The surviving pieces are a to d, so an e in the result is a new piece.
        board.field.allowedKinds = {4};
        EXPECT_TRUE(board.field.DropAndRefill());
        EXPECT_EQ(BoardText(board.field), c.after) << c.before;
        for (const FieldCell& cell : board.field.cells)
            if (cell.piece.quarter == kQuarterBottomLeft) { EXPECT_EQ(cell.fallOffset, c.fall) << c.before; }
        // A piece that fades in has to start at size zero, or it would pop up at once.
        for (const FieldCell& cell : board.field.cells)
            if (cell.animation == kCellFadingIn) { EXPECT_EQ(cell.scale, 0.0f); }
        EXPECT_GE(board.Settle(), 0) << c.before;
    }
}

TEST(GameFieldDealTest, RefillMakesBigJewelsOfEmptySquares)
{
    KEngine::SRand(2);
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, ".0 .0 .0\n.0 .0 .0\na0 b0 c0"));
    // A chance of 1 makes the first free square certain to become a big jewel; the seed then
    // affects just the kinds.
    board.field.bigJewelChance = 1.0f;
    board.field.allowedKinds = {3, 4};
    EXPECT_TRUE(board.field.DropAndRefill());
    // The first square takes the big jewel; the overlapping one is refused.
    const std::string text = BoardText(board.field);
    EXPECT_NE(text.find("q1~1"), std::string::npos) << text;
    EXPECT_EQ(board.field.cells[0].piece.quarter, kQuarterTopLeft);
    EXPECT_EQ(board.field.cells[1].piece.quarter, kQuarterTopRight);
    // Cells 1, 2, 4 and 5 would form a square as well, but 1 and 4 already belong to the first
    // jewel, so cell 2 gets an ordinary piece.
    EXPECT_EQ(board.field.cells[2].piece.quarter, kQuarterNone);
}

TEST(GameFieldDealTest, AttributesHandedOutByShare)
{
    struct Case {
        int width;
        int pending[4];
        int given[4];
    };
    // Each count is scaled by cells / pending and rounded. With four cells for six pieces, 3, 2
    // and 1 become 2, 1.33 and 0.67, so 2, 1 and 1 are given. With 4 / 9, a count of 1 becomes
    // 0.44 and is dropped, and 5 becomes 2.22, so 2.
    const Case cases[] = {
        {2, {3, 2, 1, 0}, {2, 1, 1, 0}},  // four cells for six pieces
        {3, {3, 2, 1, 0}, {3, 2, 1, 0}},  // six cells
        {2, {1, 2, 5, 1}, {0, 1, 2, 0}},  // shares of 4/9 round the small ones away
        {2, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        KEngine::SRand(9);
        BoardHarness board;
        const std::string row = c.width == 2 ? ".0 .0" : ".0 .0 .0";
        ASSERT_TRUE(SetBoardText(board.field, row + "\n" + row));
        for (int i = 0; i < 4; ++i) {
            SpawnScheduler& scheduler = board.field.schedulers[kSchedulerAttribute0 + i];
            // Starts from a blank scheduler, so that nothing set up with the board adds to the
            // counts.
            scheduler = SpawnScheduler();
            scheduler.guaranteed = c.pending[i];
        }
        board.services.trace.clear();
        EXPECT_TRUE(board.field.DropAndRefill());
        int counted[4] = {};
        // Attributes 0 to 3 are counted; larger values are left out because they would run past
        // the array.
        for (const FieldCell& cell : board.field.cells)
            if (cell.piece.attribute < 4) ++counted[cell.piece.attribute];
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(counted[i], c.given[i]) << c.width << " attribute " << i;
            EXPECT_EQ(board.field.schedulers[kSchedulerAttribute0 + i].given, c.given[i]);
            // What didn't fit stays pending for a later refill: three wanted and two given leave
            // one.
            EXPECT_EQ(board.field.schedulers[kSchedulerAttribute0 + i].pending, c.pending[i] - c.given[i]);
        }
        // Attributes 2 and 3 each have an effect of their own, one for each piece that carries it.
        EXPECT_EQ(int(board.services.Lines("effect fxBonusCoin").size()), c.given[2]);
        EXPECT_EQ(int(board.services.Lines("effect fxJewelMana").size()), c.given[3]);
    }
}

TEST(GameFieldDealTest, NarrowBoards)
{
    for (const char* shape : {"1x6", "6x1", "2x2", "1x1"}) {
        // Reads the shape from its first and third character, so both sides have to be single
        // digits.
        const int width = shape[0] - '0', height = shape[2] - '0';
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            KEngine::SRand(seed);
            BoardHarness board;
            // The full chance for big jewels also tries them where no two by two square fits.
            ASSERT_TRUE(board.Load(MapBuilder().Filled(width, height, ".0").Kinds(0x3).BigPercent(100).Bytes()));
            EXPECT_EQ(board.field.columns, width);
            EXPECT_EQ(board.field.rows, height);
            EXPECT_GE(board.Settle(), 0) << shape;
            // The results don't matter here: the calls exercise the searches on boards too narrow
            // for a line or a swap in one direction.
            board.field.FindMoves();
            board.field.MatchSearch();
            // Empties every second cell, including the only one of the 1x1 board, and the delete
            // phase then leads on to the refill.
            for (size_t i = 0; i < board.field.cells.size(); i += 2) board.field.EmptyCell(int(i));
            board.field.SetState(kBoardDelete);
            EXPECT_GE(board.Settle(), 0) << shape;
            // Each gap must have been filled with a jewel, even where the column is a single cell
            // high.
            for (const FieldCell& cell : board.field.cells) EXPECT_TRUE(IsJewel(cell.piece.type)) << shape;
        }
    }
}
