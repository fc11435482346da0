// Runes: the five runes by level, the preview, the cancel of a partly used swap rune and the rune
// turn.
#include <gtest/gtest.h>

#include "engine/foundation/Random.h"
#include "game/board/GameField.h"
#include "tests/support/BoardHarness.h"
#include "tests/support/BoardText.h"

using namespace KTest;

namespace {

// Plays the runes on small text boards and checks what each one marks, whether the use was spent,
// and what state it leaves. Tests set a rune's level with this helper, load the board, click
// through UseAt and read the marked cells with Deleting. The swap rune needs two clicks a swap and
// can span several swaps, so the field carries a selection and a swap count between calls; cancels
// and new deals must clear both. The last test follows the preview as the mouse moves.
LevelRules RuneLevel(int rune, int level)
{
    LevelRules rules;
    rules.runeLevels[rune] = level;
    return rules;
}

// Clicks the middle of the cell, shifted by dx and dy; the blast rune picks its neighbours by the
// side of the centre that was hit. The result is true when the use spends the rune.
bool UseAt(GameField& field, int rune, int cell, int dx = 0, int dy = 0)
{
    const FieldCell& at = field.cells[size_t(cell)];
    return field.UseRune(rune, at.x + kHalfCell + dx, at.y + kHalfCell + dy);
}

// Indexes come out in ascending order, so expected lists don't depend on the order in which a rune
// marks its cells.
std::vector<int> Deleting(const GameField& field)
{
    std::vector<int> cells;
    for (size_t i = 0; i < field.cells.size(); ++i)
        if (field.cells[i].animation == kCellDeleting) cells.push_back(int(i));
    return cells;
}

// Swaps cells a and b with the swap rune and lets the rune turn end; the rune's result.
bool Swap(BoardHarness& board, int a, int b)
{
    // The first click just selects, so it never spends the rune. These are EXPECT checks because
    // ASSERT returns without a value and so can't be used in a function that returns bool.
    EXPECT_FALSE(UseAt(board.field, kRuneSwap, a));
    EXPECT_EQ(board.field.swapSelection, a);
    // True when this was the last swap the level allows. The rune turn starts either way and has
    // to settle before the next click.
    const bool spent = UseAt(board.field, kRuneSwap, b);
    EXPECT_EQ(board.field.state, kBoardRuneTurn);
    EXPECT_GT(board.Settle(), 0);
    return spent;
}

// No two pieces alike, so no line can form, and the centre cell 4 has neighbours on every side.
constexpr const char* kNineKinds = "a0 b0 c0\nd0 e0 f0\ng0 h0 i0";

}  // namespace

// [SECTION] Swap rune

TEST(GameFieldRunesTest, SwapLevelTwoAllowsThreeSwaps)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0 b0 c0 d0 e0 f0", RuneLevel(kRuneSwap, 2)));
    board.services.trace.clear();
    EXPECT_FALSE(Swap(board, 0, 1));
    EXPECT_EQ(BoardPieces(board.field), "b a c d e f\n");
    EXPECT_EQ(board.services.Lines("event turn").size(), 1u);  // the rune turn ends without a resolve
    EXPECT_FALSE(Swap(board, 2, 3));
    // Level n allows n + 1 swaps, so at level 2 the third one spends the rune and the two before
    // it report false.
    EXPECT_TRUE(Swap(board, 4, 5));
    EXPECT_EQ(BoardPieces(board.field), "b a d c f e\n");
    EXPECT_EQ(board.field.swapsMade, 0);
    EXPECT_FALSE(board.field.runeUsed);  // the resolve took it
    EXPECT_EQ(board.services.Lines("sound Rune1").size(), 3u);
}

TEST(GameFieldRunesTest, CancelAfterTheFirstSwapResolvesAndReportsSpent)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0 a0 b0 c0 a0 d0\ne0 f0 e0 f0 e0 f0", RuneLevel(kRuneSwap, 2)));
    // Cells 2 and 4 aren't neighbours; the swap rune exchanges distant pieces too. This puts a
    // third a in cell 2, but two swaps remain, so the line isn't resolved yet.
    EXPECT_FALSE(Swap(board, 2, 4));
    // The line the swap made waits for the rune's end.
    EXPECT_EQ(BoardPieces(board.field), "a a a c b d\ne f e f e f\n");
    EXPECT_EQ(board.field.state, kBoardNormal);
    bool spent = false;
    // Giving up the remaining swaps counts as spending the rune because one was already made; the
    // rune turn started here resolves the waiting line on the next frame.
    board.field.CancelSelection(spent);
    EXPECT_TRUE(spent);
    EXPECT_EQ(board.field.state, kBoardRuneTurn);
    board.Frame();
    EXPECT_EQ(Deleting(board.field), (std::vector<int>{0, 1, 2}));
    // spent still holds true from the first call, so this also shows that the method writes false.
    board.field.CancelSelection(spent);
    EXPECT_FALSE(spent);  // spent once
}

TEST(GameFieldRunesTest, SwapPicks)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0f1 b0q1 b0q2 a0\nc0f4 b0q3 b0q4 a0\nd0 e0 d0 a0", RuneLevel(kRuneSwap, 0)));
    // Any frozen level refuses the pick: cell 0 has level 1, cell 4 level 4. Cells 1 and 6 are
    // parts of the big jewel.
    for (int refused : {0, 1, 4, 6})  // frozen pieces and big-jewel parts
        EXPECT_FALSE(UseAt(board.field, kRuneSwap, refused));
    EXPECT_EQ(board.field.swapSelection, -1);
    EXPECT_FALSE(UseAt(board.field, kRuneSwap, 3));
    EXPECT_EQ(board.field.cells[3].piece.spriteTimer.flags, KEngine::kTimerLoop);  // sparkles
    EXPECT_FALSE(UseAt(board.field, kRuneSwap, 7));  // the same kind does nothing
    // A click on the same kind keeps the first selection, so the next click on another kind still
    // completes the swap.
    EXPECT_EQ(board.field.swapSelection, 3);
    EXPECT_EQ(board.field.state, kBoardNormal);
    EXPECT_TRUE(board.field.AllCellsIdle());
    EXPECT_TRUE(UseAt(board.field, kRuneSwap, 8));  // level 0: one swap
    EXPECT_EQ(board.field.cells[3].animation, kCellTransforming);
    EXPECT_EQ(board.field.cells[8].animation, kCellTransforming);
}

TEST(GameFieldRunesTest, CancelsInOtherStatesKeepTheState)
{
    for (int other : {kBoardDrop, kBoardDelete, kBoardDrag}) {
        SCOPED_TRACE(other);
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, "a0 b0 c0 d0 e0 f0\nb0 c0 d0 e0 f0 a0", RuneLevel(kRuneSwap, 1)));
        // One of level 1's two swaps is used, so the rune is partly spent when the cancel comes.
        EXPECT_FALSE(Swap(board, 0, 1));
        // The drag is entered by pressing on the middle of cell 3, the other two states by setting
        // them directly.
        if (other == kBoardDrag) ASSERT_TRUE(board.field.OnMouseDown(board.field.cells[3].x + 25, board.field.cells[3].y + 25, 3, 0));
        else board.field.SetState(other);
        bool spent = false;
        board.field.CancelSelection(spent);
        EXPECT_TRUE(spent);
        // In the normal state this cancel would start the rune turn; here the running state must
        // go on, while the swap count and the used flag are still cleared.
        EXPECT_EQ(board.field.state, other);
        EXPECT_EQ(board.field.swapsMade, 0);
        EXPECT_FALSE(board.field.runeUsed);
    }
}

TEST(GameFieldRunesTest, DealsResetTheSwapRune)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0 b0 c0 d0 e0 f0\nb0 c0 d0 e0 f0 a0", RuneLevel(kRuneSwap, 1)));
    EXPECT_FALSE(Swap(board, 0, 1));
    // Leaves a selection pending as well as a used swap, so the new deal has both to clear.
    EXPECT_FALSE(UseAt(board.field, kRuneSwap, 2));
    board.field.StartBoard();
    EXPECT_EQ(board.field.swapsMade, 0);
    EXPECT_EQ(board.field.swapSelection, -1);
    ASSERT_GT(board.Settle(), 0);
    // The next level's rune has both its swaps again.
    int a = 0, b = 1;
    while (board.field.cells[size_t(a)].piece.type == board.field.cells[size_t(b)].piece.type) ++b;
    // False proves the reset: with the old count of 1 this would be the second of two swaps and
    // report true. The two cells must differ in kind, since a swap of equal kinds is ignored.
    EXPECT_FALSE(Swap(board, a, b));
}

TEST(GameFieldRunesTest, TipOfferedOncePerProfile)
{
    for (int level : {0, 1}) {
        SCOPED_TRACE(level);
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, "a0 b0 c0 d0 e0 f0\nb0 c0 d0 e0 f0 a0", RuneLevel(kRuneSwap, level)));
        board.services.trace.clear();
        Swap(board, 0, 1);
        Swap(board, 2, 3);
        // At level 1 the field offers the tip on both swaps and the services show it once; at
        // level 0, with a single swap, it isn't offered.
        EXPECT_EQ(board.services.Lines("tip 28 offered").size(), level > 0 ? 2u : 0u);
        EXPECT_EQ(board.services.Lines("tip 28 shown").size(), level > 0 ? 1u : 0u);
    }
}

// [SECTION] Blast, stones, destroy, colour

TEST(GameFieldRunesTest, BlastLevels)
{
    struct Case {
        int level;
        int dx, dy;  // from the centre cell's centre
        std::vector<int> marked;
    };
    // Level 1 adds the horizontal neighbour on the clicked side and ignores dy. Level 2 takes the
    // 2 x 2 block towards the clicked corner: up and left of centre gives cells 0, 1, 3 and 4.
    // Level 3 marks the clicked cell alone.
    const Case cases[] = {
        {0, 10, 10, {4}},
        {1, 10, 10, {4, 5}},
        {1, -10, 0, {3, 4}},
        {2, 10, 10, {4, 5, 7, 8}},
        {2, -10, -10, {0, 1, 3, 4}},
        {3, 10, 10, {4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " at " << c.dx << "," << c.dy);
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, kNineKinds, RuneLevel(kRuneBlast, c.level)));
        board.field.hintShown = true;
        board.services.trace.clear();
        EXPECT_TRUE(UseAt(board.field, kRuneBlast, 4, c.dx, c.dy));
        EXPECT_EQ(Deleting(board.field), c.marked);
        EXPECT_EQ(board.field.state, kBoardDelete);
        EXPECT_FALSE(board.field.hintShown);
        EXPECT_EQ(board.services.Lines("sound"), std::vector<std::string>{"sound Rune2"});
    }
    // Holes and empty cells take nothing.
    BoardHarness board;
    // The click right of cell 0's centre covers cells 0 and 1, the hole and the empty cell; the
    // jewel in cell 2 is out of reach, so the rune isn't spent.
    ASSERT_TRUE(SetBoardText(board.field, "-- .0 a0", RuneLevel(kRuneBlast, 1)));
    EXPECT_FALSE(UseAt(board.field, kRuneBlast, 0, 10, 0));
    EXPECT_EQ(board.field.state, kBoardNormal);
}

TEST(GameFieldRunesTest, StonesAndFrozenPieces)
{
    struct Case {
        const char* board;
        int level;
        bool spent;
        std::vector<int> marked;
        const char* frozen;  // frozen levels after
    };
    // Level 0 removes stones and leaves frozen pieces alone, so without a stone it isn't spent.
    // Level 1 thaws the frozen pieces and deletes none here; level 2 deletes them with their
    // frozen level unchanged.
    const Case cases[] = {
        {"a0f2 b0 c0f4 d0", 0, false, {}, "2040"},
        {"a0f2 b0 c0f4 d0", 1, true, {}, "0000"},
        {"a0f2 b0 c0f4 d0", 2, true, {0, 2}, "2040"},
        {"#0 b0 c0f4 #0", 0, true, {0, 3}, "0040"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.board << " level " << c.level);
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, c.board, RuneLevel(kRuneStones, c.level)));
        board.services.trace.clear();
        // Cell 1 is an ordinary jewel in each case and is never marked: the rune works on the
        // whole board, not on the clicked cell.
        EXPECT_EQ(UseAt(board.field, kRuneStones, 1), c.spent);
        EXPECT_EQ(Deleting(board.field), c.marked);
        std::string frozen;
        for (const FieldCell& cell : board.field.cells) frozen += char('0' + cell.piece.frozen);
        EXPECT_EQ(frozen, c.frozen);
        EXPECT_EQ(board.services.Lines("sound Rune3").size(), c.spent ? 1u : 0u);
        // The state follows the marks, not the result: the level 1 case is spent but deletes
        // nothing, so the board stays normal.
        EXPECT_EQ(board.field.state, c.marked.empty() ? kBoardNormal : kBoardDelete);
    }
}

TEST(GameFieldRunesTest, DestroyShares)
{
    struct Case {
        const char* board;
        int level;
        int destroyed;  // -1: not spent
    };
    // The shares fit 20 % plus 15 per level, rounded down: 5 jewels at level 0 give 1, 3 jewels at
    // level 1 give 105 / 100 = 1, and level -2 comes to -10 %. At level 2000000000 the product is
    // past 32 bits and the count must still stop at all ten.
    const Case cases[] = {
        {"a0 b0 c0 d0", 0, -1},                      // 4 x 20 / 100 = 0
        {"a0 b0 c0 d0 e0", 0, 1},
        {"a0 b0 c0 d0 e0 f0 a0 b0 c0 d0", 6, 10},   // 110 % of the jewels: all of them
        {"a0 b0 c0 d0 e0 f0 a0 b0 c0 d0", 2000000000, 10},
        {"a0 b0 c0 d0 e0 f0 a0 b0 c0 d0", -2, -1},  // a share below 0
        {"#0 M0 a0 b0 c0", 1, 1},                   // only jewels count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.board << " level " << c.level);
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, c.board, RuneLevel(kRuneDestroy, c.level)));
        EXPECT_EQ(UseAt(board.field, kRuneDestroy, 0), c.destroyed >= 0);
        EXPECT_EQ(int(Deleting(board.field).size()), std::max(c.destroyed, 0));
        // Which jewels are hit isn't fixed by the test; it checks their number and that no stone
        // or bomb is among them.
        for (int cell : Deleting(board.field)) EXPECT_TRUE(IsJewel(board.field.cells[size_t(cell)].piece.type));
    }
}

TEST(GameFieldRunesTest, ColourTakesEveryPieceOfTheKind)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0 b0 a0\nc0 a0f2 #0", RuneLevel(kRuneColour, 0)));
    EXPECT_FALSE(UseAt(board.field, kRuneColour, 5));  // a stone
    // A made-up preview, so that the check below shows the use clearing it.
    board.field.runePreview = {1};
    EXPECT_TRUE(UseAt(board.field, kRuneColour, 2));
    // The frozen a in cell 4 goes with the others.
    EXPECT_EQ(Deleting(board.field), (std::vector<int>{0, 2, 4}));
    EXPECT_TRUE(board.field.runePreview.empty());
    EXPECT_EQ(board.services.Lines("sound Rune5").size(), 1u);
    // Only in the normal state.
    EXPECT_FALSE(UseAt(board.field, kRuneColour, 1));
}

// [SECTION] Preview

TEST(GameFieldRunesTest, Preview)
{
    BoardHarness board;
    LevelRules rules;
    rules.runeLevels[kRuneBlast] = 2;
    ASSERT_TRUE(SetBoardText(board.field, "a0 b0 c0\nd0f4 a0 b0q1\n-- .0 e0", rules));
    GameField& field = board.field;
    // Moves the mouse over a cell and returns a copy of the preview, so a later move can't change
    // a result already taken.
    auto move = [&](int rune, int cell, int dx = 0, int dy = 0) {
        field.OnMouseMove(field.cells[size_t(cell)].x + 25 + dx, field.cells[size_t(cell)].y + 25 + dy, rune);
        return field.runePreview;
    };
    EXPECT_EQ(move(kRuneSwap, 0), std::vector<int32_t>{0});
    EXPECT_EQ(move(kRuneSwap, 3), std::vector<int32_t>{});  // fully frozen
    EXPECT_EQ(move(kRuneSwap, 5), std::vector<int32_t>{});  // a big-jewel part
    ASSERT_FALSE(UseAt(field, kRuneSwap, 0));
    // With cell 0 selected the preview keeps it, and adds the hovered cell only if a swap with it
    // would do something.
    EXPECT_EQ(move(kRuneSwap, 4), std::vector<int32_t>{0});  // the same kind as the selection
    EXPECT_EQ(move(kRuneSwap, 1), (std::vector<int32_t>{0, 1}));
    // The blast's 2 x 2 block, without the hole and the empty cell; rebuilt only on a new cell.
    EXPECT_EQ(move(kRuneBlast, 4, 10, 10), (std::vector<int32_t>{4, 5, 8}));
    // This offset would pick the block of cells 0, 1, 3 and 4, but the mouse is still in cell 4,
    // so the earlier preview stays.
    EXPECT_EQ(move(kRuneBlast, 4, -10, -10), (std::vector<int32_t>{4, 5, 8}));
    EXPECT_EQ(move(kRuneDestroy, 0), std::vector<int32_t>{});
    board.Frame();
    // The pulse stands still while the preview is empty and advances by the frame time once cells
    // are shown.
    EXPECT_EQ(field.runePreviewPulse, 0.0f);
    move(kRuneBlast, 1);
    board.Frame();
    EXPECT_EQ(field.runePreviewPulse, BoardHarness::kFrame);
    // Starts as true to show that the cancel writes the result: a selection without a finished
    // swap spends nothing.
    bool spent = true;
    field.CancelSelection(spent);
    EXPECT_FALSE(spent);
    EXPECT_TRUE(field.runePreview.empty());
    EXPECT_EQ(field.swapSelection, -1);
    // The piece selected earlier must stop sparkling when its selection is dropped.
    EXPECT_EQ(field.cells[0].piece.spriteTimer.flags, KEngine::kTimerStopped);
}
