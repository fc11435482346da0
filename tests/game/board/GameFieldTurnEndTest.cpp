// Turn end: special-item reports, goals and the finale, no-moves reports, the per-frame event,
// hints, the shine and the autoplay boards.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/foundation/Random.h"
#include "game/board/GameField.h"
#include "tests/support/BoardHarness.h"
#include "tests/support/BoardText.h"

using namespace KTest;

namespace {

// Default rules with just the autoplay switch set, so that one picture can be laid out as a normal
// or as an autoplay board.
LevelRules Autoplay()
{
    LevelRules rules;
    rules.autoplay = 1;
    return rules;
}

// The turn ends on the next frame (a drop with every cell idle finds nothing); the events it
// appended, without the per-frame ones.
std::vector<BoardEvent> EndTurn(GameField& field)
{
    field.events.clear();
    field.SetState(kBoardDrop);
    field.Update(BoardHarness::kFrame);
    std::vector<BoardEvent> events(field.events.begin(), field.events.end());
    // The frame's own event is appended after the turn's, so it is the last element. Callers rely
    // on this: back() of the result is the turn-ended event, when there is one.
    events.pop_back();
    return events;
}

std::vector<std::string> Items(const std::vector<BoardEvent>& events)
{
    std::vector<std::string> items;
    for (const BoardEvent& event : events)
        if (!event.turnEnded) items.push_back(std::to_string(event.itemKind) + "@" + std::to_string(event.itemX) + "," + std::to_string(event.itemY));
    return items;
}

constexpr const char* kNoMoves = "a0 b0 c0 d0";

}  // namespace

// [SECTION] Reports and goals

TEST(GameFieldTurnEndTest, ItemReportsInCellOrder)
{
    BoardHarness board;
    // One cell can give several reports, in a fixed order that is not ascending: M5@3 gives kinds
    // 1, 11 and 7, and a4f4q4@2 gives 11, 10, 9 and 6. X0 gives kind 0, while the last cell,
    // b0f3@0, gives none.
    ASSERT_TRUE(SetBoardText(board.field, "M5@3 a4f4q4@2 #0\nS0 G0 W0\nU0 X0 b0f3@0"));
    const std::vector<BoardEvent> events = EndTurn(board.field);
    const int x = board.field.left + 25, y = board.field.top + 25;
    auto at = [&](int kind, int column, int row) { return std::to_string(kind) + "@" + std::to_string(x + 50 * column) + "," + std::to_string(y + 50 * row); };
    EXPECT_EQ(Items(events), (std::vector<std::string>{at(1, 0, 0), at(11, 0, 0), at(7, 0, 0), at(11, 1, 0), at(10, 1, 0), at(9, 1, 0), at(6, 1, 0),
                                                       at(8, 2, 0), at(3, 0, 1), at(2, 1, 1), at(4, 2, 1), at(5, 0, 2), at(0, 1, 2)}));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().turnEnded, 1);
    EXPECT_EQ(events.back().noMoves, 0);  // bombs lie on the board
}

TEST(GameFieldTurnEndTest, AllGoalTilesClearedPlaysTheFinale)
{
    for (const bool autoplay : {false, true}) {
        SCOPED_TRACE(autoplay ? "autoplay" : "normal");
        KEngine::SRand(9);
        BoardHarness board;
        // The three a pieces of the top row form a run over the single goal tile, so one resolve
        // step meets the goal. M0 and e0@2 stay behind for the finale to report.
        ASSERT_TRUE(SetBoardText(board.field, "a1 a0 a0 d0\nb0 c0 M0 e0@2", autoplay ? Autoplay() : LevelRules()));
        ASSERT_EQ(board.field.goalTilesTotal, 1);
        ASSERT_TRUE(board.field.ResolveStep());
        board.services.trace.clear();
        ASSERT_GE(board.RunUntil([](const GameField& f) { return f.state == kBoardFinish; }, 1000), 0);
        EXPECT_EQ(board.field.goalTilesLeft, 0);
        // With the last goal tile gone the board goes to the finale instead of ending the turn, so
        // the owner sees no turn event.
        EXPECT_EQ(board.services.Lines("event turn").size(), 0u);
        if (!autoplay) {
            const int x = board.field.left + 25, y = board.field.top + 75;
            EXPECT_EQ(board.services.Lines("event item1=").size(), 1u);
            EXPECT_EQ(board.services.Lines("event item6=").front(), "event item6=" + std::to_string(x + 150) + "," + std::to_string(y));
        }
        // Every piece vanishes; then the level is won, or an autoplay board deals again.
        for (const FieldCell& cell : board.field.cells) EXPECT_EQ(cell.animation, kCellVanishing);
        ASSERT_GE(board.RunUntil([](const GameField& f) { return f.state != kBoardFinish; }, 1000), 0);
        EXPECT_EQ(board.field.state, autoplay ? kBoardDrop : kBoardComplete);
        if (autoplay) {
            EXPECT_EQ(board.field.goalTilesLeft, 1);
        }
    }
}

// Plays the finale from 20 seeds and gathers the distinct lists of start delays. The pattern is
// drawn at random, so the test asks that the row, column and shuffled patterns each turn up, not
// which seed gives which.
TEST(GameFieldTurnEndTest, FinalePatterns)
{
    // Rows or columns 0.2 s apart, or every cell 0.05 s after the one before.
    std::set<std::vector<float>> seen;
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        KEngine::SRand(seed);
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, "a1 b0 c0\nd0 e0 f0\n-- a0 .0"));
        // Clearing the count by hand makes the turn end start the finale with the pieces still on
        // the board.
        board.field.goalTilesLeft = 0;
        EndTurn(board.field);
        ASSERT_EQ(board.field.state, kBoardFinish);
        std::vector<float> delays;
        // A cell's time starts at minus its delay and has advanced one frame by now, so kFrame -
        // time gives the delay back. Rounding to hundredths yields the same floats as the literals
        // below, which the exact comparison needs. The hole and the empty cell are skipped,
        // leaving seven delays.
        for (const FieldCell& cell : board.field.cells)
            if (IsRealPiece(cell.piece.type)) delays.push_back(std::round((BoardHarness::kFrame - cell.time) * 100.0f) / 100.0f);
        seen.insert(delays);
    }
    EXPECT_TRUE(seen.count({0, 0, 0, 0.2f, 0.2f, 0.2f, 0.4f}));
    EXPECT_TRUE(seen.count({0, 0.2f, 0.4f, 0, 0.2f, 0.4f, 0.2f}));
    bool shuffled = false;
    for (const std::vector<float>& delays : seen) {
        // The shuffled order is arbitrary, so the delays are compared sorted: seven pieces 0.05 s
        // apart, from 0 to 0.3.
        std::vector<float> sorted = delays;
        std::sort(sorted.begin(), sorted.end());
        shuffled |= sorted == std::vector<float>{0, 0.05f, 0.1f, 0.15f, 0.2f, 0.25f, 0.3f};
    }
    EXPECT_TRUE(shuffled);
}

TEST(GameFieldTurnEndTest, NoMovesReportedOncePerStretch)
{
    struct Case {
        const char* board;
        std::vector<int> noMoves;  // of three turn ends
    };
    const Case cases[] = {
        {kNoMoves, {1, 0, 0}},
        {"a0 b0 M0 d0", {0, 0, 0}},  // a bomb is a move
        {"a0 b0 a0 a0", {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.board);
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, c.board));
        std::vector<int> reported;
        for (int turn = 0; turn < 3; ++turn) {
            const std::vector<BoardEvent> events = EndTurn(board.field);
            ASSERT_FALSE(events.empty());
            EXPECT_EQ(board.field.state, kBoardNormal);
            reported.push_back(events.back().noMoves);
        }
        EXPECT_EQ(reported, c.noMoves);
    }
    // A deal starts a new stretch.
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, kNoMoves));
    EndTurn(board.field);
    // Set by hand, so the check on StartBoard does not hang on the turn end before it having set
    // the flag.
    board.field.noMovesReported = true;
    board.field.StartBoard();
    EXPECT_FALSE(board.field.noMovesReported);
}

// [SECTION] Per-frame events

TEST(GameFieldTurnEndTest, TimeDrain)
{
    struct Case {
        const char* name;
        const char* board;
        int state;
        bool waiting;
        float levelTime;
        bool drains;
    };
    const float nan = std::nanf("");
    // Time drains in the normal and rune-turn states, and then only with the first move made, a
    // goal tile on the board and a finite level time above 0. The cases after the second break one
    // of these conditions at a time.
    const Case cases[] = {
        {"normal", "a1 b0 c0 d0", kBoardNormal, false, 60.0f, true},
        {"rune turn", "a1 b0~7 c0 d0", kBoardRuneTurn, false, 60.0f, true},
        {"delete", "a1 b0~3 c0 d0", kBoardDelete, false, 60.0f, false},
        {"drop", "a1 b0~4 c0 d0", kBoardDrop, false, 60.0f, false},
        {"waiting for the first move", "a1 b0 c0 d0", kBoardNormal, true, 60.0f, false},
        {"without goal tiles", "a0 b0 c0 d0", kBoardNormal, false, 60.0f, false},
        {"level time 0", "a1 b0 c0 d0", kBoardNormal, false, 0.0f, false},
        {"level time below 0", "a1 b0 c0 d0", kBoardNormal, false, -60.0f, false},
        {"level time not a number", "a1 b0 c0 d0", kBoardNormal, false, nan, false},
        {"level time infinite", "a1 b0 c0 d0", kBoardNormal, false, INFINITY, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, c.board));
        // A drop with every cell idle would end the turn in this very frame, so b0 carries a ~
        // mark in the cases for passing states. The assertion after Update proves that the state
        // held.
        board.field.SetState(c.state);
        board.field.waitingForFirstMove = c.waiting;
        board.field.levelTime = c.levelTime;
        board.field.events.clear();
        board.field.Update(BoardHarness::kFrame);
        ASSERT_EQ(board.field.state, c.state);
        ASSERT_FALSE(board.field.events.empty());
        // A frame takes its share of the level time, kFrame / 60 for a 60 s level, so the drain
        // adds up to 1 after 60 s.
        EXPECT_EQ(board.field.events.front().time, c.drains ? -BoardHarness::kFrame / 60.0f : 0.0f);
    }
}

// An owner that leaves the queue alone must end with the same totals as one that drains it, and
// the queue must stay bounded. Both runs share the seed, layout and rune schedule, so a difference
// can come only from the queue.
TEST(GameFieldTurnEndTest, UndrainedQueueMergesFrameEventsAndKeepsTheSums)
{
    // Two boards play the same seeded level; one owner drains every frame, the other never.
    struct Totals {
        int64_t score = 0;
        double time = 0.0, energy = 0.0, goal = 0.0;
        int64_t destroyed = 0, turns = 0;
        void Add(const BoardEvent& event)
        {
            score += event.score;
            time += event.time;
            energy += event.energy;
            goal += event.goalProgress;
            turns += event.turnEnded;
            for (int32_t count : event.destroyed) destroyed += count;
        }
    };
    Totals drained, undrained;
    size_t longest = 0;
    for (const bool drain : {true, false}) {
        KEngine::SRand(77);
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, "a1 a2 b0 a0 c0\nd0 e3 d0 d0 f0\nb0 c0 a0 b0 c0"));
        board.field.levelTime = 600.0f;
        board.field.waitingForFirstMove = false;
        Totals& totals = drain ? drained : undrained;
        for (int frame = 0; frame < 6000; ++frame) {
            // A rune every 500 frames keeps pieces falling: up to 12 uses, on cells 0 to 11 of the
            // 15. Frame 3500 gives cell 7, the middle one. A use is skipped while the board is
            // busy.
            if (frame % 500 == 0 && board.field.state == kBoardNormal) {
                const FieldCell& cell = board.field.cells[size_t(frame / 500 % 15)];
                board.field.rules.runeLevels[kRuneBlast] = 2;
                board.field.UseRune(kRuneBlast, cell.x + 30, cell.y + 30);
            }
            board.field.Update(BoardHarness::kFrame);
            longest = std::max(longest, board.field.events.size());
            if (!drain) continue;
            for (const BoardEvent& event : board.field.events) totals.Add(event);
            board.field.events.clear();
        }
        if (!drain)
            for (const BoardEvent& event : board.field.events) totals.Add(event);
    }
    EXPECT_LT(longest, GameField::kEventBacklog + 64);
    EXPECT_GT(drained.destroyed, 0);
    EXPECT_EQ(undrained.score, drained.score);
    EXPECT_EQ(undrained.destroyed, drained.destroyed);
    EXPECT_EQ(undrained.turns, drained.turns);
    // Whole numbers must match exactly, but merging groups the fractions differently before they
    // are summed, so these may differ by rounding.
    EXPECT_NEAR(undrained.time, drained.time, 1e-4);
    EXPECT_NEAR(undrained.energy, drained.energy, 1e-3);
    EXPECT_NEAR(undrained.goal, drained.goal, 1e-5);
}

// [SECTION] Hints and shine

TEST(GameFieldTurnEndTest, HintEveryFiveSeconds)
{
    KEngine::SRand(4);
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0 b0 a0 a0 c0 b0\nb0 c0 b0 b0 a0 c0\nc0 a0 c0 c0 b0 a0"));
    EndTurn(board.field);
    ASSERT_GT(board.field.preferredMoves.size() + board.field.otherMoves.size(), 1u);
    EXPECT_EQ(board.field.hint, kNoMove);
    std::set<std::vector<int>> hints;
    for (int period = 0; period < 8; ++period) {
        // 320 frames of 1/64 s make exactly 5 s, which is not yet enough: the timer has to pass 5
        // s, so the hint comes on frame 321 and the timer returns to 0. From the second period on
        // the earlier hint is still showing.
        for (int frame = 0; frame < 320; ++frame) board.Frame();
        EXPECT_EQ(board.field.hintShown, period > 0);  // 5 s have not passed yet
        board.Frame();
        EXPECT_TRUE(board.field.hintShown);
        EXPECT_EQ(board.field.idleTimer, 0.0f);
        const BoardMove& hint = board.field.hint;
        hints.insert({hint.sourceColumn, hint.targetColumn, hint.sourceRow, hint.targetRow});
        EXPECT_FALSE(board.field.hintFromBlocked);
    }
    EXPECT_GT(hints.size(), 1u);
    // A turn end forgets the hint; a board without moves never gets one.
    EndTurn(board.field);
    EXPECT_FALSE(board.field.hintShown);
    BoardHarness stuck;
    ASSERT_TRUE(SetBoardText(stuck.field, kNoMoves));
    EndTurn(stuck.field);
    for (int frame = 0; frame < 400; ++frame) stuck.Frame();
    EXPECT_FALSE(stuck.field.hintShown);
    EXPECT_EQ(stuck.field.hint, kNoMove);
    EXPECT_FALSE(stuck.field.PickHint());
}

// Calls PickHint on lists filled by hand from the lowest rank up: blocked, other, preferred.
// Earlier lists stay filled, so each newly filled one has to win over them.
TEST(GameFieldTurnEndTest, PickHintPrefersTheFirstList)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, kNoMoves));
    GameField& field = board.field;
    const BoardMove a{0, 1, 0, 0}, b{0, 3, 0, 0}, c{1, 0, 0, 0};
    field.blockedMoves = {c};
    EXPECT_TRUE(field.PickHint());
    EXPECT_EQ(field.hint, c);
    EXPECT_TRUE(field.hintFromBlocked);
    field.otherMoves = {b};
    EXPECT_TRUE(field.PickHint());
    EXPECT_EQ(field.hint, b);
    EXPECT_FALSE(field.hintFromBlocked);
    field.preferredMoves = {a};
    EXPECT_TRUE(field.PickHint());
    EXPECT_EQ(field.hint, a);
}

TEST(GameFieldTurnEndTest, ShineWave)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a1 b0 c0\nd0 e2 f0"));
    EndTurn(board.field);
    const ShineWave& shine = board.field.shine;
    // One value per diagonal, with 7 more on either side for the wave to enter and leave. A 3 x 2
    // board has 3 + 2 - 1 = 4 diagonals, and diagonal d sits at index 7 + d.
    ASSERT_EQ(shine.values.size(), 4u + 14u);
    // The picture has two goal tiles, a1 and e2. With one left the share is 1/2, and 4 x 1/4 gives
    // the 1 s that shineTimer must hold.
    board.field.goalTilesLeft = 1;
    // The first wave 1 s after the turn end; the next after 4 x (1/2)² s once it has passed.
    for (int frame = 0; frame < 64; ++frame) board.Frame();
    EXPECT_FALSE(shine.active);
    board.Frame();
    EXPECT_TRUE(shine.active);
    EXPECT_EQ(board.field.shineTimer, 1.0f);
    // 11 / 12 x 64 is 58.67 frames, rounded up 59. The wave took its first step in the frame that
    // started it, so 58 are counted here.
    int frames = 0;
    std::vector<float> atDiagonal2;
    while (shine.active) {
        board.Frame();
        ++frames;
        atDiagonal2.push_back(shine.values[7 + 2]);
    }
    // 7 + 4 diagonals at 12 a second, the first frame's step taken as it started.
    EXPECT_EQ(frames, int(std::ceil(11.0f / 12.0f * 64.0f)) - 1);
    EXPECT_EQ(*std::max_element(atDiagonal2.begin(), atDiagonal2.end()), 1.0f);
    for (int diagonal = 0; diagonal < 4; ++diagonal) EXPECT_EQ(shine.values[size_t(7 + diagonal)], 0.0f);  // passed
}

// [SECTION] Autoplay

TEST(GameFieldTurnEndTest, AutoplayPlaysItsHint)
{
    // The autoplay cursor is static and outlives a board. This reset puts it at 0, 0, from which
    // the distance below is measured; the one at the end keeps later tests from inheriting a
    // pressed cursor.
    GameField::ResetSharedDragState();
    KEngine::SRand(12);
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0 b0 a0 a0 c0 b0\nb0 c0 b0 b0 a0 c0\nc0 a0 c0 c0 b0 a0", Autoplay()));
    EndTurn(board.field);
    // An autoplay board picks its hint at the turn end itself, without the 5 s wait.
    ASSERT_TRUE(board.field.hintShown);
    EXPECT_FALSE(board.field.hintFromBlocked);
    const BoardMove hint = board.field.hint;
    const FieldCell& source = board.field.cells[size_t(hint.sourceRow * board.field.columns + hint.sourceColumn)];
    const float tx = float(source.x + 25), ty = float(source.y + 25);
    const float distance = std::hypot(tx, ty);
    // Straight there at 300 px/s, a second's wait, then the move.
    board.Frame();
    EXPECT_NEAR(std::hypot(GameField::autoplayCursor.x, GameField::autoplayCursor.y), 300.0f / 64.0f, 1e-3);
    // The cursor covers 300 / 64 = 4.69 px a frame, so 400 px would take 86 frames. The 64 added
    // below is the second's wait, and the 1 is the frame already run above.
    const int travel = int(std::ceil(distance / (300.0f / 64.0f)));
    const int frames = board.RunUntil([](const GameField& f) { return f.state == kBoardAutodrag; }, 1000);
    EXPECT_EQ(frames + 1, travel + 64);
    EXPECT_TRUE(GameField::autoplayCursor.pressed);
    EXPECT_EQ(board.field.pressedColumn, hint.sourceColumn);
    EXPECT_EQ(board.field.pressedRow, hint.sourceRow);
    GameField::ResetSharedDragState();
}

// Autoplay plays neither blocked moves nor bombs: with nothing else to do it goes to the finale
// and deals again. On a normal board the bomb of the second picture counts as a move, and the turn
// just ends.
TEST(GameFieldTurnEndTest, AutoplayWithOnlyBlockedMovesDealsAnew)
{
    for (const char* picture : {"c0 #0 c0\n#0 #0 b0\na0 c0 a0", "a0 b0 M0 d0"}) {
        SCOPED_TRACE(picture);
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, picture, Autoplay()));
        board.services.trace.clear();
        const std::vector<BoardEvent> events = EndTurn(board.field);
        EXPECT_EQ(board.field.state, kBoardFinish);
        for (const BoardEvent& event : events) EXPECT_EQ(event.turnEnded, 0);
        ASSERT_GE(board.RunUntil([](const GameField& f) { return f.state != kBoardFinish; }, 1000), 0);
        EXPECT_EQ(board.field.state, kBoardDrop);  // a new deal
    }
}
