// The resolve step: scores, yells, sounds, figures, explosions and cascades.
#include <gtest/gtest.h>

#include "engine/foundation/Random.h"
#include "game/board/GameField.h"
#include "tests/support/BoardHarness.h"
#include "tests/support/BoardText.h"
#include "tests/support/LogCapture.h"
#include "tests/support/MapBuilder.h"

using namespace KTest;

namespace {

// Runs the board's resolve step on small boards written as text and compares what comes out:
// score, fly texts, sounds, effects, events and the longest chain. A test builds a BoardHarness,
// loads the board, may set the cascade by hand, and then calls ResolveStep. That call scores the
// groups and marks their cells; the explosions follow in the next frame's update, so tests of
// tiles and effects run one more frame. Two tests load whole maps instead and let the board settle
// by itself.
std::string Row(int count, const char* token)
{
    std::string row;
    for (int i = 0; i < count; ++i) row += (i ? " " : "") + std::string(token);
    // The token becomes a std::string first because two C strings can't be added; the separator
    // goes before each token but the first, so a row has no trailing space.
    return row;
}

// Fly texts as "TEXT@scale".
std::vector<std::string> FlyTexts(const GameField& field)
{
    std::vector<std::string> texts;
    for (const FlyText& fly : field.flyTexts) {
        char scale[16];
        // %g drops trailing zeros and keeps six digits, so a scale of 1 reads "1" and the float
        // 1.45 reads "1.45" without its rounding error.
        snprintf(scale, sizeof scale, "%g", double(fly.scale));
        texts.push_back(std::string(fly.text.ToNarrow().CStr()) + "@" + scale);
    }
    return texts;
}

}  // namespace

// [SECTION] Scores, yells and sounds

TEST(GameFieldResolveTest, Steps)
{
    struct Case {
        const char* name;
        std::string board;
        int cascade;
        int64_t total;
        std::vector<std::string> flyTexts;
        std::vector<std::string> sounds;
    };
    // The totals fit 5 * n * (n + 1) / 2 * (n + 1) for a group of n: 3 gives 30 * 4 = 120, 7 gives
    // 140 * 8 = 1120. Two groups in one step double each, 2 * 240 = 480. A cascade above 0
    // multiplies by its own number, 4 * 120 = 480, while the combo text shows one more, 5x.
    const Case cases[] = {
        {"3", Row(3, "a0"), 0, 120, {"120@1"}, {"sound Gotset"}},
        {"4", Row(4, "a0"), 0, 250, {"250@1"}, {"sound Gotset"}},
        {"5", Row(5, "a0"), 0, 450, {"450@1"}, {"sound Gotset"}},
        {"6", Row(6, "a0"), 0, 735, {"735@1"}, {"sound Gotset"}},
        {"7 on the player's move", Row(7, "a0"), 0, 1120, {"1120@1", "Excellent!@1"}, {"sound Excellent", "sound Gotsetbig"}},
        {"10", Row(10, "a0"), 0, 3025, {"3025@1", "Perfect!@1"}, {"sound Gotsetbig"}},
        {"two lines on the player's move", "a0 a0 a0 b0 b0 b0", 0, 480, {"240@1", "240@1"}, {"sound Gotset"}},
        {"a T of five", "a0 a0 a0\nb0 a0 c0\nc0 a0 b0", 0, 450, {"450@1"}, {"sound Gotset"}},
        {"an L of five", "a0 b0 c0\na0 c0 b0\na0 a0 a0", 0, 450, {"450@1"}, {"sound Gotset"}},
        {"7 in a cascade: the combo alone", Row(7, "a0"), 1, 1120, {"Combo 2x@1", "1120@1"}, {"sound Chain1"}},
        {"cascade 4", Row(3, "a0"), 4, 480, {"Combo 5x@1.45", "WOW!!!@1", "480@1"}, {"sound WOW", "sound Chain4"}},
        {"cascade 6", Row(3, "a0"), 6, 720, {"Combo 7x@1.6", "720@1"}, {"sound Chain5"}},
        {"nothing", "a0 b0 a0", 0, 0, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, c.board));
        board.field.cascade = c.cascade;
        // Cleared after the board is set up, so that the sounds compared below come from the
        // resolve step alone.
        board.services.trace.clear();
        EXPECT_EQ(board.field.ResolveStep(), c.total > 0);
        EXPECT_EQ(board.field.lastStepScore, c.total);
        EXPECT_EQ(FlyTexts(board.field), c.flyTexts);
        EXPECT_EQ(board.services.Lines("sound"), c.sounds);
        if (c.total > 0) {
            ASSERT_FALSE(board.field.events.empty());
            EXPECT_EQ(board.field.events.back().score, c.total);
            EXPECT_EQ(board.field.state, kBoardDelete);
            // The chain counts the first match too, so cascade 4 makes a chain of 5, the same
            // number as in "Combo 5x".
            EXPECT_EQ(board.field.maxChain, c.cascade + 1);
        } else {
            EXPECT_TRUE(board.field.events.empty());
            EXPECT_EQ(board.field.maxChain, 0);
        }
    }
}

TEST(GameFieldResolveTest, FlyTextsRiseAndGo)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, Row(3, "a0")));
    ASSERT_TRUE(board.field.ResolveStep());
    ASSERT_EQ(board.field.flyTexts.size(), 1u);
    // A copy, since the frames below move the text in the vector and then remove it, while the
    // starting y is still needed.
    const FlyText fly = board.field.flyTexts[0];
    EXPECT_EQ(fly.x, float(board.field.left + 75));  // the centre of the group
    EXPECT_EQ(fly.width, 3 * RecordingBoardServices::kFlyTextUnit);
    EXPECT_EQ(fly.height, RecordingBoardServices::kFlyTextHeight);
    // Frames last 1/64 s, which a float holds exactly, so the sum has no drift: after 95 the text
    // is still there, and the 96th reaches 1.5 s.
    for (int frame = 0; frame < 95; ++frame) board.Frame();
    ASSERT_EQ(board.field.flyTexts.size(), 1u);
    // The text rises 50 units a second and y grows downwards, so 95 frames lift it by about 74.2.
    EXPECT_NEAR(board.field.flyTexts[0].y, fly.y - 50.0f * 95.0f / 64.0f, 1e-3);
    board.Frame();
    EXPECT_TRUE(board.field.flyTexts.empty());  // 1.5 s
}

TEST(GameFieldResolveTest, AutoplayBoardsAreSilent)
{
    LevelRules rules;
    rules.autoplay = 1;
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, Row(7, "a0"), rules));
    // On a played board cascade 4 brings a combo text, a yell and two sounds, so their absence
    // here comes from autoplay.
    board.field.cascade = 4;
    board.services.trace.clear();
    ASSERT_TRUE(board.field.ResolveStep());
    board.Frame();
    EXPECT_TRUE(board.field.flyTexts.empty());
    EXPECT_TRUE(board.services.Lines("sound").empty());
    // The space after the name matters: it keeps out the numbered effects, such as fxJewelCrack01,
    // that played boards use.
    EXPECT_EQ(board.services.Lines("effect fxJewelCrack ").size(), 7u);
    EXPECT_EQ(board.field.events.size(), 0u);  // drained into the trace
    EXPECT_EQ(board.services.Lines("event score=").size(), 1u);  // the score still counts
}

// [SECTION] Explosions and tiles

TEST(GameFieldResolveTest, Explosions)
{
    struct Case {
        const char* name;
        const char* board;
        const char* after;  // the board once the step's frame has run the explosions
        std::vector<std::string> effects;
        std::vector<std::string> sounds;
        int frameScore;
    };
    const Case cases[] = {
        {"kind 2 on colour tile 5 keeps it", "c5 c0 c0", "c5~3 c0~3 c0~3", {"fxJewelCrack03", "fxJewelCrack03", "fxJewelCrack03"}, {}, 20},
        {"kind 1 clears colour tile 5", "b5 b0 b0", "b0~3 b0~3 b0~3",
         {"fxJewelCrack02", "fxGreyStoneBlockCrack", "fxJewelCrack02", "fxJewelCrack02"}, {"sound SecGoalComplete2"}, 20},
        {"a block tile loses one layer", "a3 a0 a0", "a2~3 a0~3 a0~3", {"fxJewelCrack01", "fxGreyStoneBlockCrack", "fxJewelCrack01", "fxJewelCrack01"}, {}, 20},
        {"a frozen jewel", "a0f2 a0 a0", "a0f2~3 a0~3 a0~3", {"fxJewelCrack01", "fxFreezeExpl", "fxJewelCrack01", "fxJewelCrack01"}, {}, 0},
        {"mana", "a0@3 a0 a0", "a0@3~3 a0~3 a0~3", {"fxJewelCrack01", "fxJewelCrack01", "fxJewelCrack01"}, {"sound Mana"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, c.board));
        ASSERT_TRUE(board.field.ResolveStep());
        board.services.trace.clear();
        // Drops the step's own score event, so that the front event below is the one the
        // explosions raise.
        board.field.events.clear();
        // Update is called directly because the harness's Frame drains the events into the trace,
        // and they are read from the field below.
        board.field.Update(BoardHarness::kFrame);
        EXPECT_EQ(BoardText(board.field), std::string(c.after) + "\n");
        std::vector<std::string> effects;
        // "effect " is 7 characters long, so the name runs from there to the next space: for
        // fxJewelCrack03 the space is at 21, which gives 14 characters.
        for (const std::string& line : board.services.Lines("effect ")) effects.push_back(line.substr(7, line.find(' ', 7) - 7));
        EXPECT_EQ(effects, c.effects);
        EXPECT_EQ(board.services.Lines("sound"), c.sounds);
        ASSERT_FALSE(board.field.events.empty());
        EXPECT_EQ(board.field.events.front().score, c.frameScore);
        // Cell 1 belongs to the matched line in each case and still holds its piece after one
        // frame, so its type picks the right counter.
        EXPECT_EQ(board.field.events.front().destroyed[board.field.cells[1].piece.type], 3);
    }
}

TEST(GameFieldResolveTest, ThreeLayerBlockTileTakesThreeHits)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a3 b0"));
    struct Hit {
        int tile;
        int score;
    };
    for (const Hit hit : {Hit{2, 20}, Hit{1, 20}, Hit{0, 20}, Hit{0, 0}}) {
        // Each pass starts with a fresh piece to destroy. The first three take a layer for 20
        // points each; the fourth finds the tile at 0 and still raises an event, with a score of
        // 0.
        board.field.SetPiece(0, 0, false);
        board.field.MarkForDeletion(0, 0);
        board.field.Update(BoardHarness::kFrame);
        EXPECT_EQ(board.field.cells[0].tile, hit.tile);
        EXPECT_EQ(board.field.events.front().score, hit.score);
        board.field.events.clear();
    }
}

// [SECTION] Figures

TEST(GameFieldResolveTest, EachFigureOncePerStep)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0 a0 a0\nc0 d0 e0\nb0 b0 b0"));
    // Figures 1 and 3 are both a row of three, and both lines on the board fit either, yet each is
    // reported once. Figure 2 is a column of three, which the board doesn't have.
    const std::vector<MapFigure> figures = {{1, 3, 1, {1, 1, 1}}, {2, 1, 3, {1, 1, 1}}, {3, 3, 1, {1, 1, 1}}};
    board.field.AddFigures(figures);
    ASSERT_TRUE(board.field.ResolveStep());
    std::vector<int> found;
    for (const BoardEvent& event : board.field.events)
        if (event.figure) found.push_back(event.figure);
    // The parentheses keep the macro from splitting the list at its comma.
    EXPECT_EQ(found, (std::vector<int>{1, 3}));
    EXPECT_EQ(board.field.events.back().score, 480);  // after the figures
}

// [SECTION] Cascades and mends

TEST(GameFieldResolveTest, MaxChain)
{
    // A deal without a ready line: the empty steps after the deal and at turn end raise nothing.
    KEngine::SRand(3);
    BoardHarness board;
    ASSERT_TRUE(board.Load(MapBuilder().Filled(8, 8, ".0").Kinds(0x3F).Bytes()));
    ASSERT_GE(board.Settle(), 0);
    EXPECT_EQ(board.field.maxChain, 0);
    ASSERT_TRUE(SetBoardText(board.field, Row(3, "a0")));
    EXPECT_TRUE(board.field.ResolveStep());
    EXPECT_EQ(board.field.maxChain, 1);
    ASSERT_TRUE(SetBoardText(board.field, Row(3, "b0")));
    board.field.cascade = 1;
    EXPECT_TRUE(board.field.ResolveStep());
    EXPECT_EQ(board.field.maxChain, 2);
}

TEST(GameFieldResolveTest, WholeBoardGroupSaturates)
{
    std::string text;
    for (int row = 0; row < kMaxBoardSide; ++row) text += (row ? "\n" : "") + Row(kMaxBoardSide, "a0");
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, text));
    ASSERT_TRUE(board.field.ResolveStep());
    // 64 bits are needed: n is 255 * 255, and the full score is about 6.87e14. The halving in the
    // formula is exact because n * (n + 1) is even.
    const int64_t n = 65025;
    EXPECT_EQ(board.field.lastStepScore, 5 * n * (n + 1) / 2 * (n + 1));
    // The field's step score keeps the full value; the event carries the capped one.
    EXPECT_EQ(board.field.events.back().score, GameField::kScoreCap);
    EXPECT_EQ(board.field.biggestGroup, 65025);
}

TEST(GameFieldResolveTest, OneKindMapEndsItsTurnAfterTheCap)
{
    LogCapture log;
    KEngine::SRand(1);
    BoardHarness board;
    board.field.mapName = "one.mp";
    ASSERT_TRUE(board.Load(MapBuilder().Filled(3, 3, ".0").Kinds(0x1).Bytes()));
    // With one kind each refill matches again, so the board comes to rest only because the cascade
    // cap ends the turn.
    ASSERT_GE(board.Settle(), 0);
    EXPECT_EQ(board.field.state, kBoardNormal);
    EXPECT_EQ(board.field.cascade, 0);
    EXPECT_NE(log.Text().find("Warning: Map 'one.mp' is still matching after 100 cascades; turn ended.\n"), std::string::npos);
}
