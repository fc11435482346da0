/*
 * Checks the board piece by piece: cell links and hit testing, piece changes, animation timing,
 * dealing and the sharing of graphics. Most tests write a small board as text, set a cell or call
 * one operation, step frames of 1/64 s through the harness and compare the cells, the printed
 * board or the recorded service calls. Expected frame counts come from durations rounded up to
 * whole frames, so they depend on that step. Traces are compared in order, and some tests clear
 * them first to leave out what setting up the board recorded.
 */
#include "game/board/GameField.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/foundation/KMemoryStream.h"
#include "engine/foundation/Random.h"
#include "tests/support/BoardHarness.h"
#include "tests/support/BoardText.h"
#include "tests/support/MapBuilder.h"

using namespace KTest;

namespace {

// A cell's neighbours and run starts as cell indices. A run is an unbroken stretch of cells
// between holes, and its ends link to each other, which makes it a ring.
struct Links {
    int left, right, up, down, rowStart, columnStart;
    bool operator==(const Links&) const = default;
};

Links LinksOf(const FieldCell& cell)
{
    return {cell.left, cell.right, cell.up, cell.down, cell.rowRunStart, cell.columnRunStart};
}

}  // namespace

// [SECTION] Cells and rings

TEST(GameFieldTest, AllHolesButOneColumn)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "-- a0 --\n-- b0 --\n-- c0 --"));
    const GameField& field = board.field;
    // Indices count row by row, so the column is 1, 4, 7. Cell 1 is alone in its row and links to
    // itself sideways, while up from it wraps round to 7.
    EXPECT_EQ(LinksOf(field.cells[1]), (Links{1, 1, 7, 4, 1, 1}));
    EXPECT_EQ(LinksOf(field.cells[4]), (Links{4, 4, 1, 7, 4, 1}));
    EXPECT_EQ(LinksOf(field.cells[7]), (Links{7, 7, 4, 1, 7, 1}));
    // A hole belongs to no run, so both of its run starts are -1.
    EXPECT_EQ(LinksOf(field.cells[0]), (Links{0, 0, 0, 0, -1, -1}));
    EXPECT_EQ(field.rowRunStarts, (std::vector<int32_t>{1, 4, 7}));
    EXPECT_EQ(field.columnRunStarts, (std::vector<int32_t>{1}));
    // The flag picks the direction: true measures the ring along the row, false the one along the
    // column.
    EXPECT_EQ(field.RingLength(4, true), 1);
    EXPECT_EQ(field.RingLength(1, false), 3);
    EXPECT_EQ(field.playableCells, (std::vector<int32_t>{1, 4, 7}));
}

TEST(GameFieldTest, RowSplitByHoles)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0 b0 -- c0 d0 e0"));
    const GameField& field = board.field;
    EXPECT_EQ(LinksOf(field.cells[0]), (Links{1, 1, 0, 0, 0, 0}));
    EXPECT_EQ(LinksOf(field.cells[1]), (Links{0, 0, 1, 1, 0, 1}));
    // The hole at 2 splits the row into 0 to 1 and 3 to 5. Left of 3 wraps to 5 and doesn't cross
    // the hole.
    EXPECT_EQ(LinksOf(field.cells[3]), (Links{5, 4, 3, 3, 3, 3}));
    EXPECT_EQ(LinksOf(field.cells[5]), (Links{4, 3, 5, 5, 3, 5}));
    EXPECT_EQ(field.rowRunStarts, (std::vector<int32_t>{0, 3}));
    EXPECT_EQ(field.RingLength(3, true), 3);
}

TEST(GameFieldTest, BoardTextSetsWhatItPrints)
{
    const std::string text = "a0 b1f2 .0 --\nc0q1@2 M0~6 #3 Z0\nW4 U5f4q3@0~1 o6 S0\n";
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, text));
    // Printing must give back the very text that was parsed, so other tests can compare boards as
    // strings.
    EXPECT_EQ(BoardText(board.field), text);
    EXPECT_EQ(board.field.state, kBoardNormal);
    // Rows of unequal length, unknown pieces or marks, a tile digit of 7 and empty text are
    // refused. So is "a-", although MapBuilder pictures use it for a hole.
    for (const char* wrong : {"a0 b0\nc0", "a7", "?0", "a-", "--0", "a0f", "a0x1", ""})
        EXPECT_FALSE(SetBoardText(board.field, wrong)) << wrong;
}

TEST(GameFieldTest, CellAtAPoint)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0 b0 c0\nd0 -- .0"));
    const GameField& field = board.field;
    // The board is centred on 330, 255 with 50 px cells: three columns reach 75 px to either side
    // and two rows 50 px up and down.
    ASSERT_EQ(field.left, 330 - 75);
    ASSERT_EQ(field.top, 255 - 50);
    const int l = field.left, t = field.top, r = l + field.width, b = t + field.height;
    struct Case {
        int x, y, cell;
    };
    // The left and top edges belong to the board, the right and bottom ones don't. Column 0 ends
    // at l + 49 and column 1 starts at l + 50. The extreme values check that far points come back
    // as -1.
    const Case cases[] = {
        {l, t, 0},          {r - 1, t, 2},      {l, b - 1, 3},     {l + 49, t + 49, 0}, {l + 50, t, 1},
        {l - 1, t, -1},     {l, t - 1, -1},     {r, t, -1},        {l, b, -1},          {l + 75, t + 75, -1},  // the hole
        {r - 1, b - 1, -1},  // the empty cell
        {-100000, -100000, -1}, {INT32_MAX, 0, -1}, {INT32_MIN, INT32_MIN, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(field.CellAt(c.x, c.y), c.cell) << c.x << "," << c.y;
    // Cell 4 is the hole; it has a position although CellAt doesn't find it.
    EXPECT_EQ(field.cells[4].x, l + 50);
    EXPECT_EQ(field.cells[4].y, t + 50);
}

TEST(GameFieldTest, MovingTheCentreMovesTheCellsWithoutRestartingAnimations)
{
    BoardHarness board;
    ASSERT_TRUE(board.Load(MapBuilder().Filled(4, 4, ".0").Bytes()));
    board.Frame();
    // A copy, because the cell itself changes in the next frame.
    const FieldCell before = board.field.cells[5];
    ASSERT_EQ(before.animation, kCellFalling);
    board.field.centreX += 40;
    board.field.centreY -= 10;
    board.Frame();
    const FieldCell& after = board.field.cells[5];
    EXPECT_EQ(after.x, before.x + 40);
    EXPECT_EQ(after.y, before.y - 10);
    EXPECT_EQ(board.field.left, 330 + 40 - 100);
    EXPECT_EQ(after.animation, kCellFalling);
    // A restarted fall would have set the clock back, so a larger time shows that it ran on.
    EXPECT_GT(after.time, before.time);
}

// [SECTION] Cell operations

TEST(GameFieldTest, SetPieceWithEffects)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0 b0 c0"));
    board.services.trace.clear();
    // Set directly so the printed "M0" below can show that a new piece doesn't inherit the old
    // one's frozen count.
    board.field.cells[0].piece.frozen = 2;
    board.field.SetPiece(0, kPieceMegaBomb, true);
    board.field.SetPiece(1, kPieceStone, true);
    board.field.SetPiece(2, 3, true);
    const int x = board.field.left + 25, y = board.field.top + 25;
    // The whole trace is compared: effect before sound for the bomb and the stone, and nothing for
    // the plain jewel.
    EXPECT_EQ(board.services.trace,
              (std::vector<std::string>{"effect fxBonusAppear " + std::to_string(x) + " " + std::to_string(y), "sound Itemappear",
                                        "effect fxStoneFlash " + std::to_string(x + 50) + " " + std::to_string(y), "sound Stoneblock"}));
    EXPECT_EQ(BoardText(board.field), "M0 #0 d0\n");
    EXPECT_EQ(board.field.cells[0].piece.spriteTimer.flags, KEngine::kTimerLoop);
    EXPECT_EQ(board.field.cells[2].piece.spriteTimer.flags, KEngine::kTimerStopped);
    EXPECT_EQ(board.services.LiveEffects(), 2);

    // A new type drops the old effects.
    board.field.SetPiece(0, 1, false);
    EXPECT_EQ(board.services.LiveEffects(), 1);
    EXPECT_EQ(board.services.Lines("stop"), std::vector<std::string>{"stop fxBonusAppear"});
}

// [SECTION] Animation at 1/64 s

TEST(GameFieldTest, FallFollowsItsCurveThenBouncesOnce)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0"));
    FieldCell& cell = board.field.cells[0];
    cell.animation = kCellFalling;
    cell.fallOffset = -1000.0f;
    board.services.trace.clear();
    int frames = 0;
    while (cell.animation == kCellFalling) {
        const double t = frames / 64.0;
        // Starts at 200 px/s and gains 1000 px/s each second. The offset is checked before the
        // step, so frame n is compared at n/64 s: 986 px after 78 frames, 1009 px after 79.
        ASSERT_NEAR(cell.fallOffset, -1000.0 + 200.0 * t + 500.0 * t * t, 0.05) << frames;
        board.Frame();
        ++frames;
    }
    // 200t + 500t² reaches 1000 px after 1.228 s, in the 79th frame.
    EXPECT_EQ(frames, 79);
    EXPECT_EQ(board.services.Lines("sound"), std::vector<std::string>{"sound Jewelfall"});
    EXPECT_EQ(cell.animation, kCellBouncing);
    float highest = 0.0f;
    // The bounce is half a sine wave of 0.2 s, about 13 frames, so 20 is a generous limit that
    // ends the loop if the cell gets stuck.
    for (int bounce = 0; cell.animation == kCellBouncing; ++bounce) {
        ASSERT_LT(bounce, 20);
        board.Frame();
        highest = std::max(highest, cell.fallOffset);
        // On the frame that ends the bounce the offset is set to zero and no longer follows the
        // curve.
        if (cell.animation == kCellBouncing) {
            EXPECT_NEAR(cell.fallOffset, 10.0 * std::sin(cell.time * std::numbers::pi / 0.2), 1e-4);
        }
    }
    // Frames need not hit the peak. The nearest is at most half a frame away, which costs under
    // 0.08 px.
    EXPECT_NEAR(highest, 10.0f, 0.1f);
    EXPECT_EQ(cell.fallOffset, 0.0f);
    EXPECT_EQ(board.services.Lines("sound").size(), 1u);
}

TEST(GameFieldTest, FadeInAndTransform)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0~6 b0 c0"));
    board.field.cells[0].scale = 0.0f;
    board.field.StartTransform(1, 4, kAttributeCoin);
    board.field.cells[2].animation = kCellBouncing;
    board.field.StartTransform(2, 5, kAttributeNone);  // not idle: nothing
    EXPECT_EQ(board.field.cells[2].piece.nextType, kPieceEmpty);

    int frames = 0;
    std::vector<float> transformScales;
    while (!board.field.AllCellsIdle() || frames == 0) {
        ASSERT_LT(frames, 100);
        board.Frame();
        ++frames;
        const FieldCell& fading = board.field.cells[0];
        // Grows at twice the clock, so full size comes at 0.5 s, the 32nd frame.
        if (fading.animation == kCellFadingIn) { EXPECT_FLOAT_EQ(fading.scale, 2.0f * fading.time); }
        transformScales.push_back(board.field.cells[1].scale);
        if (frames == 32) { EXPECT_EQ(fading.animation, kCellIdle); }  // 0.5 s
    }
    // Shrinks for 0.35 s, changes, grows for 0.35 s.
    EXPECT_EQ(frames, 46);
    // Entry 10 is taken after 11 frames. One half lasts 0.35 s, 22.4 frames rounded up to 23, so
    // entry 22 is the change at size zero, entry 30 is 8 frames into the growth, and both halves
    // make 46.
    EXPECT_NEAR(transformScales[10], 1.0f - 11.0f / 64.0f / 0.35f, 1e-5);
    EXPECT_EQ(transformScales[22], 0.0f);
    EXPECT_NEAR(transformScales[30], 8.0f / 64.0f / 0.35f, 1e-5);
    EXPECT_EQ(BoardText(board.field), "a0 e0@2 c0\n");
    // One effect in total: the coin marker of the changed cell. The refused transform of cell 2
    // added none.
    EXPECT_EQ(board.services.Lines("effect").size(), 1u);
    EXPECT_EQ(board.services.Lines("effect")[0].substr(0, 18), "effect fxBonusCoin");
}

TEST(GameFieldTest, DeletingAndVanishingCellsEmpty)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0 b0 c0"));
    board.services.lifetimes["fxJewelCrack01"] = 0.2f;  // the explosion's effect ends on its own
    board.field.SetAttribute(0, kAttributeCoin);
    board.field.SetAttribute(1, kAttributeMana);
    FieldCell& deleting = board.field.cells[0];
    FieldCell& vanishing = board.field.cells[1];
    deleting.animation = kCellDeleting;
    // A deletion doesn't count its negative time down: the next frame sets the clock to zero and
    // drops the marker. The vanishing cell below does wait out its delay.
    deleting.time = -1.0f;
    vanishing.animation = kCellVanishing;
    vanishing.time = -0.1f;
    board.Frame();
    EXPECT_EQ(deleting.time, 0.0f);
    EXPECT_TRUE(deleting.piece.marker.IsNull());
    int deletedAt = 0, vanishedAt = 0;
    for (int frame = 2; frame < 100 && (!deletedAt || !vanishedAt); ++frame) {
        const float vanishingScale = vanishing.scale;
        // Read before the step. The frame that crosses zero, the seventh, still leaves the scale
        // at 1, and shrinking is expected from the one after.
        const bool waited = vanishing.time > 0.0f;
        board.Frame();
        if (!deletedAt && deleting.animation == kCellIdle) deletedAt = frame;
        if (!vanishedAt && vanishing.animation == kCellIdle) vanishedAt = frame;
        if (!waited) {
            EXPECT_EQ(vanishing.scale, 1.0f) << frame;  // still waiting
        } else if (!vanishedAt) {
            EXPECT_LT(vanishing.scale, vanishingScale) << frame;
        }
    }
    // 0.3 s is 19.2 frames, rounded up to 20 after the explosion frame. The vanishing cell needs
    // 0.4 s, 25.6 frames, hence 26.
    EXPECT_EQ(deletedAt, 21);  // the explosion frame, then 0.3 s
    EXPECT_EQ(vanishedAt, 26);  // 0.1 s of delay, then 0.3 s
    EXPECT_EQ(BoardText(board.field), ".0 .0 c0\n");
    EXPECT_EQ(board.services.LiveEffects(), 0);
}

TEST(GameFieldTest, ThirteenRowsSettle)
{
    // The top of a 13-row board lies above the spawn lines: new pieces start below their cells.
    KEngine::SRand(11);
    BoardHarness board;
    ASSERT_TRUE(board.Load(MapBuilder().Filled(8, 13, ".0").Bytes()));
    // Thirteen rows are 650 px high, so the top lies at 255 - 325 = -70.
    ASSERT_LT(board.field.top, -50);
    EXPECT_GE(board.Settle(), 0);
    // In the top row the column number is also the cell index. Emptying that row and entering the
    // delete state makes the board refill the very cells that lie above the spawn lines.
    for (int column = 0; column < 8; ++column) board.field.EmptyCell(column);
    board.field.SetState(kBoardDelete);
    EXPECT_GE(board.Settle(200), 0);
    EXPECT_TRUE(board.field.AllCellsIdle());
    for (const FieldCell& cell : board.field.cells) EXPECT_TRUE(IsJewel(cell.piece.type));
}

TEST(GameFieldTest, EveryLandingPlaysOneJewelfall)
{
    KEngine::SRand(5);
    BoardHarness board;
    ASSERT_TRUE(board.Load(MapBuilder().Picture({".0 .0 .0 .0", ".0 a- .0 .0", ".0 .0 #0 .0"}).Bytes()));
    EXPECT_GE(board.Settle(), 0);
    // Twelve cells less the hole make eleven landings; the stone's fall sounds too.
    EXPECT_EQ(board.services.Lines("sound Jewelfall").size(), 11u);
    EXPECT_EQ(board.field.state, kBoardNormal);
    EXPECT_EQ(board.services.Lines("state"), (std::vector<std::string>{"state 3", "state 1"}));
}

TEST(GameFieldTest, EveryUpdateAppendsAFrameEvent)
{
    BoardHarness board;
    ASSERT_TRUE(board.Load(MapBuilder().Filled(3, 3, ".1").Minutes(1.0f).Bytes()));
    board.Settle();
    const int before = board.events;
    // The clock stands still until the first move, so the flag is cleared to let this frame take
    // time off.
    board.field.waitingForFirstMove = false;
    board.services.trace.clear();
    board.Frame();
    EXPECT_EQ(board.events, before + 1);
    char line[64];
    // The event carries the change in minutes, one frame divided by 60. It is worked out in float
    // before widening, so that %g prints the same digits as the trace.
    snprintf(line, sizeof line, "event time=%g", double(-(1.0f / 64.0f) / 60.0f));
    EXPECT_EQ(board.services.trace, std::vector<std::string>{line});
    board.field.Unload();
    // Even an unloaded board adds its event for the frame.
    board.Frame();
    EXPECT_EQ(board.events, before + 2);
}

// [SECTION] Graphics and effects

TEST(GameFieldTest, GraphicsSharedByTwoBoardsAndNoEffectOutlivesUnload)
{
    // The services live outside the inner block, so the reference count can still be read after
    // both boards are gone.
    RecordingBoardServices services;
    services.traceStates = false;
    {
        GameField first(services), second(services);
        std::string bytes = MapBuilder().Picture({"M0 a0 b0", "b0 #0 a0"}).Bytes();
        for (GameField* field : {&first, &second}) {
            KEngine::KMemoryStream stream(bytes.data(), int(bytes.size()));
            ASSERT_TRUE(field->Load(stream, LevelRules{}));
        }
        first.SetPiece(0, kPieceMegaBomb, true);
        second.SetAttribute(1, kAttributeCoin);
        second.SetAttribute(2, kAttributeMana);
        // One effect from the first board's bomb and two markers on the second. Unloading the
        // first must take away its own and leave the others.
        EXPECT_EQ(services.LiveEffects(), 3);
        first.Unload();
        EXPECT_EQ(services.LiveEffects(), 2);
        EXPECT_EQ(services.graphicsReferences, 1);
        second.Unload();
        // The second call must do nothing: the trace below holds a single release and a single
        // free.
        second.Unload();
        EXPECT_EQ(services.LiveEffects(), 0);
        EXPECT_EQ(services.Lines("graphics"), (std::vector<std::string>{"graphics load", "graphics acquire", "graphics release", "graphics free"}));
        EXPECT_EQ(second.state, kBoardEmpty);
        EXPECT_EQ(second.goalTilesLeft, 0);
    }
    EXPECT_EQ(services.graphicsReferences, 0);
}

TEST(GameFieldTest, RefusedEffectsAndFinishedEffectsLeaveTheList)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0 b0"));
    board.services.refused.insert("fxBonusCoin");
    board.services.lifetimes["fxTimed"] = 0.1f;
    board.field.SetAttribute(0, kAttributeCoin);
    // A refused effect leaves a null marker, but the attribute itself is still set, so play
    // doesn't depend on the graphics.
    EXPECT_TRUE(board.field.cells[0].piece.marker.IsNull());
    EXPECT_EQ(board.field.cells[0].piece.attribute, kAttributeCoin);
    board.field.effects.push_back(board.services.SpawnEffect("fxTimed", 1, 2));
    board.field.effects.push_back(board.services.SpawnEffect("fxForever", 1, 2));
    // Eight frames are 0.125 s, just past the 0.1 s life of fxTimed. The board drops its finished
    // handle and keeps the one still running.
    for (int frame = 0; frame < 8; ++frame) board.Frame();
    EXPECT_EQ(board.field.effects.size(), 1u);
    EXPECT_EQ(board.services.LiveEffects(), 1);
}
