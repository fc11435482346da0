// Drags replayed the way the play screen sends them, at frames of 1/64 s.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <vector>

#include "engine/foundation/Random.h"
#include "game/board/GameField.h"
#include "tests/support/BoardHarness.h"
#include "tests/support/BoardText.h"

using namespace KTest;

namespace {

// Sounds, effect names and states of the trace, one word pair each.
std::string Outline(const std::vector<std::string>& trace)
{
    // Lines of other kinds, such as move, opacity and draw, are dropped, and so are the words
    // after the second. What remains is the bare order of events, which a replay can compare as
    // one string.
    std::string outline;
    for (const std::string& line : trace) {
        std::istringstream words(line);
        std::string kind, name;
        words >> kind >> name;
        if (kind != "sound" && kind != "effect" && kind != "state") continue;
        if (!outline.empty()) outline += ", ";
        outline += kind + " " + name;
    }
    return outline;
}

// Mouse movement in px, positive to the right and down. Cells are 50 px, so {50, 0} turns a row
// one cell to the right.
struct Motion {
    int dx, dy;
};

// The cell pressed, the movement handed over with the press, which picks the axis, and the motions
// that follow. With no motions the piece is released where it was pressed.
struct DragScript {
    int column, row;
    int firstDx, firstDy;
    std::vector<Motion> motions;  // each sent in steps of at most 10 px a component
};

class DragTest : public ::testing::Test {
protected:
    // The drag state is static, shared by every GameField, so a test would otherwise start with
    // what the one before it left there.
    void SetUp() override { GameField::ResetSharedDragState(); }

    bool Press(int column, int row, int dx, int dy)
    {
        const FieldCell& cell = board.field.cells[size_t(row * board.field.columns + column)];
        return board.field.OnMouseDown(cell.x + kHalfCell, cell.y + kHalfCell, dx, dy);
    }
    // The motion in steps of at most 10 px a component, one frame after each.
    void Drag(Motion motion)
    {
        // Takes the next part off one component, keeping its sign: 43 goes out as 10, 10, 10, 10
        // and 3. The caller's Motion stays whole because Drag works on a copy.
        auto step = [](int& left) {
            const int part = left > 0 ? std::min(left, 10) : std::max(left, -10);
            left -= part;
            return part;
        };
        // Ends once both components are used up; the one that finishes first sends 0 from then on.
        // A motion such as {2, 7} fits in one step and reaches OnMouseDrag unsplit, which the axis
        // rule depends on.
        while (motion.dx != 0 || motion.dy != 0) {
            const int dx = step(motion.dx);
            const int dy = step(motion.dy);
            board.field.OnMouseDrag(dx, dy);
            board.Frame();
        }
    }
    void Drag(int pixels, bool vertical) { Drag(vertical ? Motion{0, pixels} : Motion{pixels, 0}); }

    BoardHarness board;
};

}  // namespace

// [SECTION] Replays

TEST_F(DragTest, Replays)
{
    constexpr const char* kPlain = "b0 a0 c0 d0\na0 c0 d0 b0\na0 d0 b0 c0";
    struct Row {
        const char* name;
        const char* board;
        DragScript script;
        const char* held;   // the pieces at release
        const char* after;  // the pieces once the snap is over
        const char* outline;
    };
    // Rows that end in state 1 have the starting pieces back; those that end in state 4 keep the
    // held pieces, through a match or a bomb. Turns wrap with the ring: 250 px is five cells,
    // which in a ring of four looks like one. The stone row asks for 150 px, three cells, but
    // stops after two, when # stands in the last column and would have to pass the ring's end. In
    // the one-cell row the hole cuts a off from b, so nothing can turn.
    const Row rows[] = {
        {"row +1 returns", kPlain, {0, 0, 3, 0, {{50, 0}}}, "d b a c\na c d b\na d b c", "b a c d\na c d b\na d b c",
         "state 2, sound DragOn, sound DragOff, state 5, sound Movecanc, state 1"},
        {"row +2 returns", kPlain, {0, 0, 3, 0, {{100, 0}}}, "c d b a\na c d b\na d b c", "b a c d\na c d b\na d b c",
         "state 2, sound DragOn, sound DragOff, state 5, sound Movecanc, state 1"},
        {"column +1 returns", kPlain, {1, 0, 0, 3, {{0, 50}}}, "b d c d\na a d b\na c b c", "b a c d\na c d b\na d b c",
         "state 2, sound DragOn, sound DragOff, state 5, sound Movecanc, state 1"},
        {"column -1 returns", kPlain, {3, 0, 0, 3, {{0, -50}}}, "b a c b\na c d c\na d b d", "b a c d\na c d b\na d b c",
         "state 2, sound DragOn, sound DragOff, state 5, sound Movecanc, state 1"},
        {"row -1 returns", kPlain, {1, 1, -3, 0, {{-50, 0}}}, "b a c d\nc d b a\na d b c", "b a c d\na c d b\na d b c",
         "state 2, sound DragOn, sound DragOff, state 5, sound Movecanc, state 1"},
        // a diagonal start and diagonal motion stay with the row
        {"|dx| = |dy| is horizontal", kPlain, {1, 1, 5, 5, {{50, 50}}}, "b a c d\nb a c d\na d b c", "b a c d\na c d b\na d b c",
         "state 2, sound DragOn, sound DragOff, state 5, sound Movecanc, state 1"},
        // 7 > 2 x 2 + 2 turns the drag to the column; 6 leaves it with the row
        {"(2, 7) switches to the column", kPlain, {1, 1, 3, 0, {{2, 7}, {0, 43}}}, "b d c d\na a d b\na c b c",
         "b a c d\na c d b\na d b c", "state 2, sound DragOn, sound DragOff, state 5, sound Movecanc, state 1"},
        {"(2, 6) stays with the row", kPlain, {1, 1, 3, 0, {{2, 6}, {48, 0}}}, "b a c d\nb a c d\na d b c",
         "b a c d\na c d b\na d b c", "state 2, sound DragOn, sound DragOff, state 5, sound Movecanc, state 1"},
        {"a full turn snaps back", kPlain, {0, 1, 3, 0, {{200, 0}}}, "b a c d\na c d b\na d b c", "b a c d\na c d b\na d b c",
         "state 2, sound DragOn, sound DragOff, state 5, sound Movecanc, state 1"},
        {"length + 1 wraps", kPlain, {0, 1, 3, 0, {{250, 0}}}, "b a c d\nb a c d\na d b c", "b a c d\na c d b\na d b c",
         "state 2, sound DragOn, sound DragOff, state 5, sound Movecanc, state 1"},
        {"row -1 matches and is kept", kPlain, {0, 0, -3, 0, {{-50, 0}}}, "a c d b\na c d b\na d b c", "a c d b\na c d b\na d b c",
         "state 2, sound DragOn, sound DragOff, state 5, sound Movecanc, sound Gotset, state 4, effect fxJewelCrack01, "
         "effect fxJewelCrack01, effect fxJewelCrack01"},
        {"a matching bomb drag keeps its cell silently", "b0 a0 M0 d0\na0 c0 d0 b0\na0 d0 b0 c0", {2, 0, -3, 0, {{-50, 0}}},
         "a M d b\na c d b\na d b c", "a M d b\na c d b\na d b c", "state 2, sound DragOn, state 5, sound Gotset, state 4, effect fxJewelCrack01, effect fxMegaBombExpl, "
         "sound Bomb1, effect fxMegaBombExpl, effect fxJewelCrack01, effect fxJewelCrack01"},
        {"a bomb dragged without a match keeps its cell", "b0 c0 M0 d0\na0 c0 d0 b0\na0 d0 b0 c0", {2, 0, 3, 0, {{50, 0}}},
         "d b c M\na c d b\na d b c", "d b c M\na c d b\na d b c",
         "state 2, sound DragOn, sound DragOff, state 5, sound Movecanc, state 4, effect fxMegaBombExpl, sound Bomb1, effect fxMegaBombExpl"},
        {"a bomb released unmoved", "b0 c0 M0 d0\na0 c0 d0 b0\na0 d0 b0 c0", {2, 0, 3, 0, {}}, "b c M d\na c d b\na d b c",
         "b c M d\na c d b\na d b c", "state 2, sound DragOn, sound DragOff, state 5, sound Movecanc, state 4, effect fxMegaBombExpl, sound Bomb1, effect fxMegaBombExpl"},
        {"a stone mid-ring blocks only at the end", "a0 #0 b0 c0\nb0 c0 d0 a0\nc0 d0 a0 b0", {0, 0, 3, 0, {{150, 0}}},
         "b c a #\nb c d a\nc d a b", "a # b c\nb c d a\nc d a b",
         "state 2, sound DragOn, effect fxStoneFlash, sound Stoneblock, sound DragOff, state 5, sound Movecanc, state 1"},
        {"a big jewel drags both rows", "a0 b0 e0q1 e0q2\nc0 d0 e0q3 e0q4\nb0 c0 d0 a0", {0, 0, -3, 0, {{-50, 0}}},
         "b e e a\nd e e c\nb c d a", "a b e e\nc d e e\nb c d a",
         "state 2, sound DragOn, sound DragOff, state 5, sound Movecanc, state 1"},
        {"a one-cell ring never rotates", "a0 -- b0\nb0 c0 a0", {0, 0, 3, 0, {{50, 0}}}, "a - b\nb c a", "a - b\nb c a",
         "state 2, sound DragOn, sound DragOff, state 5, sound Movecanc, state 1"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // SetUp runs once for the whole table, so each row clears the shared state itself.
        GameField::ResetSharedDragState();
        ASSERT_TRUE(SetBoardText(board.field, row.board));
        // Cleared before the press, so the outline begins with the press and not with the board
        // being set up.
        board.services.trace.clear();
        const DragScript& s = row.script;
        ASSERT_TRUE(Press(s.column, s.row, s.firstDx, s.firstDy));
        for (const Motion& motion : s.motions) Drag(motion);
        // Checked before the release, while the turned ring is still held; the snap back has not
        // begun.
        EXPECT_EQ(BoardPieces(board.field), std::string(row.held) + "\n");
        board.field.OnMouseUp();
        // Runs frames until the snap is over, with 1000 as the limit so that a board stuck in this
        // state cannot hang the test.
        board.RunUntil([](const GameField& f) { return f.state != kBoardAutodrag; }, 1000);
        EXPECT_EQ(BoardPieces(board.field), std::string(row.after) + "\n");
        EXPECT_EQ(Outline(board.services.trace), row.outline);
    }
}

TEST_F(DragTest, SnapTakesItsTimeAt800PixelsASecond)
{
    ASSERT_TRUE(SetBoardText(board.field, "b0 a0 c0 d0\na0 c0 d0 b0\na0 d0 b0 c0"));
    ASSERT_TRUE(Press(0, 0, 3, 0));
    Drag(100, false);
    board.field.OnMouseUp();
    // DragOn and DragOff have sounded by now. Clearing here leaves the sound made on the way home,
    // Movecanc, as the one the last check may find.
    board.services.trace.clear();
    // 100 px home at 12.5 px a frame: the eighth frame arrives.
    EXPECT_EQ(board.RunUntil([](const GameField& f) { return f.state != kBoardAutodrag; }, 100), 8);
    EXPECT_EQ(board.services.Lines("sound"), std::vector<std::string>{"sound Movecanc"});
}

// [SECTION] Axis

TEST_F(DragTest, AxisChoiceAndSwitch)
{
    constexpr const char* kBoard = "b0 a0 c0 d0\na0 c0 d0 b0\na0 d0 b0 c0";
    struct Case {
        int firstDx, firstDy;
        int preDrag;  // px along the axis before the motion
        int dx, dy;
        bool horizontal;
    };
    const Case cases[] = {
        {5, 5, 0, 0, 0, true},     // |dx| = |dy| is horizontal
        {3, 0, 0, 2, 7, false},    // 7 > 2 x 2 + 2 switches
        {3, 0, 0, 2, 6, true},     // 6 does not
        {3, 0, 30, 2, 70, true},   // no switch once a half cell has rotated
        {0, 3, 0, 7, 2, true},     // the other way round
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.firstDx << "," << c.firstDy << " then " << c.dx << "," << c.dy);
        ASSERT_TRUE(SetBoardText(board.field, kBoard));
        ASSERT_TRUE(Press(1, 1, c.firstDx, c.firstDy));
        // Moves along the row in each case; the one case with a distance here starts horizontally.
        // Its 30 px pass the half cell of 25, so the row has turned once and 70 against 2 no
        // longer switches the axis.
        Drag(c.preDrag, false);
        // Sent in one piece, not through Drag, so the rule sees exactly these two numbers.
        board.field.OnMouseDrag(c.dx, c.dy);
        EXPECT_EQ(board.field.dragHorizontal, c.horizontal);
    }
}

// [SECTION] Blocks

TEST_F(DragTest, FrozenPieceClampsAndFeedsBackOncePerEpisode)
{
    ASSERT_TRUE(SetBoardText(board.field, "b0 a0f4 c0 d0\na0 c0 d0 b0\na0 d0 b0 c0"));
    ASSERT_TRUE(Press(0, 0, 3, 0));
    board.services.trace.clear();
    // Three steps of 10 px: the first reaches the limit of 10 and the others are held there.
    Drag(30, false);
    EXPECT_EQ(board.field.dragOffset, 10.0f);
    EXPECT_TRUE(board.field.dragBlocked);
    // Still pushing the same way, so no further sound or effect is due.
    Drag(20, false);
    // Counts from the held offset of 10, not from the 50 px the mouse has moved: 10 to 0, to -10,
    // then held at -10. The second sound comes from here.
    Drag(-30, false);  // the other way: a new episode
    EXPECT_EQ(board.field.dragOffset, -10.0f);
    // Goes from -10 to -5 and so ends the episode; the next 10 px to the left run into the limit
    // again and give the third sound.
    Drag(5, false);  // back inside 10 px
    Drag(-10, false);
    EXPECT_EQ(board.services.Lines("sound"), (std::vector<std::string>{"sound Frozeblock", "sound Frozeblock", "sound Frozeblock"}));
    EXPECT_EQ(board.services.Lines("effect").size(), 3u);
    EXPECT_EQ(BoardPieces(board.field), "b a c d\na c d b\na d b c\n");
}

// [SECTION] Refused presses

TEST_F(DragTest, RefusedPresses)
{
    constexpr const char* kBoard = "b0 -- c0 d0\na0 c0 d0 b0\na0 d0 b0 c0";
    for (int refusedState : {kBoardDrop, kBoardDelete}) {
        ASSERT_TRUE(SetBoardText(board.field, kBoard));
        board.field.SetState(refusedState);
        board.field.waitingForFirstMove = true;
        // Refused for the state alone, before the flag is touched, so a press during a drop or a
        // delete does not count as the first move.
        EXPECT_FALSE(Press(0, 0, 3, 0));
        EXPECT_TRUE(board.field.waitingForFirstMove);
    }
    ASSERT_TRUE(SetBoardText(board.field, kBoard));
    board.field.waitingForFirstMove = true;
    EXPECT_FALSE(Press(1, 0, 3, 0));  // the hole
    // In the normal state the press counts even though it hits a hole: the flag is cleared, but no
    // drag starts.
    EXPECT_FALSE(board.field.waitingForFirstMove);
    EXPECT_EQ(board.field.state, kBoardNormal);
}

// [SECTION] Automatic move

TEST_F(DragTest, AutoplayMoveFollowedByTheCursor)
{
    LevelRules rules;
    rules.autoplay = 1;
    ASSERT_TRUE(SetBoardText(board.field, "a0 b0 c0 d0\na0 b0 a0 a0\nc0 d0 b0 a0", rules));
    EXPECT_FALSE(Press(0, 0, 3, 0));  // never the player's
    board.field.StartAutomaticMove({1, 0, 1, 1});  // row 1 one cell left: b a a a
    // Row 1, column 1 of a board four wide: 1 x 4 + 1. The cursor starts on this cell and pulls it
    // one cell to the left.
    const FieldCell& source = board.field.cells[5];
    EXPECT_EQ(GameField::autoplayCursor.x, float(source.x + kHalfCell));
    EXPECT_TRUE(GameField::autoplayCursor.pressed);
    board.Frame();
    EXPECT_FLOAT_EQ(GameField::autoplayCursor.x, float(source.x + kHalfCell) - 100.0f / 64.0f);
    // 50 px at 100 px/s: home in the 32nd frame, then 2 s of sparkle.
    const int frames = board.RunUntil([](const GameField& f) { (void)f; return !GameField::autoplayCursor.pressed; }, 1000);
    // The 50 px take 32 frames of 1.5625 px, and one of them has already run above.
    EXPECT_EQ(frames, 31);
    EXPECT_EQ(BoardPieces(board.field), "a b c d\nb a a a\nc d b a\n");
    board.RunUntil([](const GameField& f) { return f.state != kBoardAutodrag; }, 1000);
    EXPECT_EQ(board.field.state, kBoardDelete);
    // Unlike a match made by the player, the automatic one goes to the delete state without the
    // Gotset sound.
    EXPECT_EQ(Outline(board.services.trace).find("Gotset"), std::string::npos);
}
