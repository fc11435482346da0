// Bombs: detonations through the explosion queue, the shuffle, new bombs, freezes and stones.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "engine/foundation/Random.h"
#include "game/board/GameField.h"
#include "tests/support/BoardHarness.h"
#include "tests/support/BoardText.h"

using namespace KTest;

namespace {

// Joins count copies of a token with single spaces and none at the end, so Row(3, "a0") is "a0 a0
// a0" and a count of 0 gives an empty string.
std::string Row(int count, const char* token)
{
    std::string row;
    for (int i = 0; i < count; ++i) row += (i ? " " : "") + std::string(token);
    return row;
}

// Both halves are needed: a delayed explosion can wait in the queue while the cells are idle, and
// cells can still be animating after the queue has emptied.
bool BlastOver(const GameField& field) { return field.explosions.empty() && field.AllCellsIdle(); }

// The bomb at cell explodes as the delete phase begins; frames run until the blast is over, just
// before the refill. Returns the frame at which every cell was first seen deleting.
std::map<int, int> Detonate(BoardHarness& board, int cell)
{
    // The cell is marked before the state changes, so the delete phase finds the bomb when it
    // starts.
    board.field.MarkForDeletion(cell, 0);
    board.field.SetState(kBoardDelete);
    std::map<int, int> hits;
    // The limit of 2000 frames turns a blast that doesn't end into the failed expectation below
    // instead of a hang.
    for (int frame = 1; frame < 2000 && !BlastOver(board.field); ++frame) {
        board.Frame();
        // Only the first sighting is kept, because a cell stays in the deleting animation for
        // several frames and the tests compare when each one was hit.
        for (size_t i = 0; i < board.field.cells.size(); ++i)
            if (board.field.cells[i].animation == kCellDeleting && !hits.count(int(i))) hits[int(i)] = frame;
    }
    EXPECT_TRUE(BlastOver(board.field));
    return hits;
}

// The map is sorted by cell index, so the result is in ascending order and can be compared with a
// plain list.
std::vector<int> Cells(const std::map<int, int>& hits)
{
    std::vector<int> cells;
    for (const auto& [cell, frame] : hits) cells.push_back(cell);
    return cells;
}

}  // namespace

// [SECTION] Detonations

TEST(GameFieldBombsTest, Blasts)
{
    struct Case {
        const char* name;
        const char* board;
        int bomb;
        const char* after;  // the pieces once the blast is over, before the refill
        const char* sound;
        const char* effect;
    };
    // The Mega bomb clears the three by three block around it, cut at the board's edges. The Giper
    // diamond reaches two cells out but spares the corners of that square: from column 2 of the
    // top row it clears two full rows, then only columns 1 to 3 of the third, leaving d and b.
    const Case cases[] = {
        {"a Mega bomb in a corner hits three cells", "M0 a0 b0\nc0 d0 e0\nf0 a0 b0", 0, ". . b\n. . e\nf a b\n", "Bomb1", "fxMegaBombExpl"},
        {"a Mega bomb mid-board hits its eight neighbours", "a0 b0 c0 d0\ne0 M0 f0 a0\nb0 c0 d0 e0\nf0 a0 b0 c0", 5,
         ". . . d\n. . . a\n. . . e\nf a b c\n", "Bomb1", "fxMegaBombExpl"},
        {"the Giper diamond at an edge", "a0 b0 G0 d0 e0\nf0 a0 c0 b0 c0\nd0 e0 f0 a0 b0\nc0 d0 e0 f0 a0", 2,
         ". . . . .\n. . . . .\nd . . . b\nc d e f a\n", "Bomb3", "fxGiperBombExpl"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, c.board));
        // Drops what setting up the board recorded, so the counts below belong to the blast alone.
        board.services.trace.clear();
        Detonate(board, c.bomb);
        EXPECT_EQ(BoardPieces(board.field), c.after);
        // The prefix matches the sound of any bomb, so this also proves that no second bomb sound
        // was played.
        EXPECT_EQ(board.services.Lines("sound Bomb"), std::vector<std::string>{std::string("sound ") + c.sound});
        EXPECT_EQ(board.services.Lines(std::string("effect ") + c.effect).size(), 2u);  // the detonation's and the cell's
    }
}

TEST(GameFieldBombsTest, SuperSweepsOneCellPerStepToTheEdges)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0 -- b0 S0 .0 c0 d0\ne0 f0 a0 b0 c0 d0 e0\nf0 a0 b0 c0 d0 e0 f0"));
    const std::map<int, int> hits = Detonate(board, 3);
    EXPECT_EQ(BoardPieces(board.field), ". - . . . . .\ne f a . c d e\nf a b . d e f\n");
    // Outward from the bomb, a cell every 0.05 s: four frames of waiting each, the hole and the
    // empty cell passed in their turn.
    const int first = hits.at(2);
    // Cells at equal distance are hit in the same frame, and each further cell costs five frames:
    // cell 6 is three cells from the bomb and cell 2 is one, so 2 * 5 = 10. Row and column run in
    // parallel, as cells 10 and 17 show.
    EXPECT_EQ(hits.at(6), first + 10);
    EXPECT_EQ(hits.at(5), first + 5);
    EXPECT_EQ(hits.at(0), first + 10);
    EXPECT_EQ(hits.at(10), first);
    EXPECT_EQ(hits.at(17), first + 5);
    // Six jewels lie on the two lines: cells 0, 2, 5, 6, 10 and 17. The bomb itself, the hole and
    // the empty cell don't add to the count.
    EXPECT_EQ(board.services.Lines("effect fxJewelExplFromSuperBomb").size(), 6u);
}

TEST(GameFieldBombsTest, BombsInABlastDetonateWithTheirOwnDelays)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0 M0 M0 b0 c0 d0"));
    const std::map<int, int> hits = Detonate(board, 1);
    // The first bomb reaches cells 0 and 2, and the bomb in cell 2 carries the blast on to cell 3.
    // Cell 4 is out of reach of both.
    EXPECT_EQ(Cells(hits), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(hits.at(0), hits.at(2));
    EXPECT_EQ(hits.at(3) - hits.at(2), hits.at(2) - hits.at(1));  // 0.1 s again from the second bomb
    EXPECT_EQ(board.services.Lines("sound Bomb1").size(), 2u);
    EXPECT_EQ(board.services.Lines("effect fxJewelExplFromMegaBomb").size(), 3u);
}

// [SECTION] Splash bombs

TEST(GameFieldBombsTest, SplashGivesFourFlightsAndFourLandings)
{
    // The targets are drawn at random, so the seed is fixed to make the run repeatable.
    KEngine::SRand(5);
    BoardHarness board;
    // Gives the flight effect a definite length, after which the landings follow.
    board.services.lifetimes["JewelExplSplashBomb"] = 0.25f;
    ASSERT_TRUE(SetBoardText(board.field, "a0 b0 c0 d0\ne0 W0 f0 a0\nb0 c0 d0 e0\nf0 a0 b0 c0"));
    board.field.MarkForDeletion(5, 0);
    board.field.SetState(kBoardDelete);
    int landings = 0;
    while (!BlastOver(board.field)) {
        board.Frame();
        // Landings leave the queue again once they are done, so the largest number seen at one
        // time is kept. A peak of 4 also shows that the four landings are pending together.
        landings = std::max<int>(landings, int(std::count_if(board.field.explosions.begin(), board.field.explosions.end(),
                                                             [](const Explosion& e) { return e.kind == kExplosionSplashLanding; })));
    }
    // The space at the end of the prefix keeps out effects whose names merely begin with this one.
    EXPECT_EQ(board.services.Lines("effect JewelExplSplashBomb ").size(), 4u);
    EXPECT_EQ(board.services.Lines("homing JewelExplSplashBomb").size(), 4u);
    EXPECT_EQ(landings, 4);
}

TEST(GameFieldBombsTest, SplashOnTinyBoards)
{
    // Three cells: the bomb's own among the targets. Six in one row: the landings still hit.
    for (const char* picture : {"a0 W0 b0", "a0 b0 c0 W0 d0 e0"}) {
        SCOPED_TRACE(picture);
        for (uint32_t seed = 1; seed <= 5; ++seed) {
            KEngine::SRand(seed);
            BoardHarness board;
            ASSERT_TRUE(SetBoardText(board.field, picture));
            // Each cell takes three characters with its space, so W at position 9 is cell 3.
            const int bomb = int(std::string(picture).find('W') / 3);
            board.services.trace.clear();
            const std::map<int, int> hits = Detonate(board, bomb);
            const std::vector<std::string> homing = board.services.Lines("homing JewelExplSplashBomb");
            // There are at most four flights, and no more than the board has cells: three on the
            // first picture, four on the second.
            ASSERT_EQ(homing.size(), std::min<size_t>(board.field.cells.size(), 4));
            std::set<int> aimed;
            for (const std::string& line : homing) {
                // The target is read back from the recorded line. Its height must lie within the
                // single row of 50 pixels, and its distance from the left edge divided by 50 gives
                // the column: 75 pixels in is column 1.
                float x = 0, y = 0;
                ASSERT_EQ(sscanf(line.c_str(), "homing JewelExplSplashBomb %f %f", &x, &y), 2);
                EXPECT_GE(y, float(board.field.top));
                EXPECT_LT(y, float(board.field.top + 50));
                aimed.insert(int(x - float(board.field.left)) / 50);
            }
            // Three flights for three cells must aim at three different cells, so a target is not
            // drawn twice.
            if (board.field.cells.size() == 3) {
                EXPECT_EQ(aimed, (std::set<int>{0, 1, 2}));
            }
            EXPECT_GT(hits.size(), 1u);  // cells beside the bomb's own
        }
    }
}

// A flight whose effect can't be created has no landing. The four attempts are still made, only
// the bomb's own cell is deleted, and Detonate checks that the blast ends although no flight is
// there to wait for.
TEST(GameFieldBombsTest, RefusedFlightHitsNothing)
{
    BoardHarness board;
    board.services.refused.insert("JewelExplSplashBomb");
    ASSERT_TRUE(SetBoardText(board.field, "a0 b0 c0\nd0 W0 e0\nf0 a0 b0"));
    const std::map<int, int> hits = Detonate(board, 4);
    EXPECT_EQ(Cells(hits), std::vector<int>{4});
    EXPECT_EQ(board.services.Lines("effect JewelExplSplashBomb refused").size(), 4u);
}

// [SECTION] Shuffle

TEST(GameFieldBombsTest, ShuffleAtTheEdgePermutesOnlyTheClampedArea)
{
    // Of the nine cells within reach of the corner, the bomb is used up, cell 6 is frozen, and
    // cells 7 and 12 belong to a big jewel that sticks out of the area. That leaves cells 1, 2, 5,
    // 10 and 11 to trade places.
    const std::string before = "U0 a0 b0 c0 d0\nd0 e0f1 c0q1 c0q2 e0\nf0 a0 c0q3 c0q4 a0\nb0 c0 d0 e0 f0";
    for (uint32_t seed = 1; seed <= 4; ++seed) {
        KEngine::SRand(seed);
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, before));
        Detonate(board, 0);
        const GameField& field = board.field;
        // Columns 0 to 2, rows 0 to 2; the frozen piece and the big jewel stay.
        std::multiset<int> area;
        for (int cell : {1, 2, 5, 10, 11}) area.insert(field.cells[size_t(cell)].piece.type);
        // The order depends on the seed, so the contents are compared as a multiset: a, b, d, f
        // and the second a.
        EXPECT_EQ(area, (std::multiset<int>{0, 1, 3, 5, 0}));
        EXPECT_EQ(field.cells[6].piece.frozen, 1);
        EXPECT_EQ(field.cells[6].piece.type, 4);
        for (int part : {7, 8, 12, 13}) EXPECT_NE(field.cells[size_t(part)].piece.quarter, kQuarterNone);
        // A row takes ten characters with its line break: positions 6 to 9 are columns 3 and 4 of
        // the top row, and the last ten are the bottom row.
        const std::string rows = BoardPieces(field);
        EXPECT_EQ(rows.substr(0, 2), ". ");
        EXPECT_EQ(rows.substr(6, 4), "c d\n");  // outside the area
        EXPECT_EQ(rows.substr(rows.size() - 10), "b c d e f\n");
    }
}

// [SECTION] New bombs

TEST(GameFieldBombsTest, NewBombsFromTheGroups)
{
    struct Case {
        const char* name;
        int cells;
        LevelRules rules;
        bool splashPending;
        int expected;  // the piece at the group's centre once it exploded
    };
    // The rule sets differ in one point each: noMega owns the larger bombs but may not make the
    // Mega, and superOnly lacks the Giper, so a group of eight has to settle for the Super.
    LevelRules all;
    all.megaAllowed = all.superOwned = all.giperOwned = 1;
    LevelRules noMega;
    noMega.superOwned = noMega.giperOwned = noMega.splashOwned = 1;
    LevelRules superOnly;
    superOnly.megaAllowed = superOnly.superOwned = 1;
    LevelRules autoplay = all;
    autoplay.autoplay = 1;
    // The size of the group picks the bomb: 6 for Mega, 7 for Super, 8 for Giper. A pending splash
    // is used by groups below 6 only, which is why the six cells without Mega get nothing although
    // one is pending.
    const Case cases[] = {
        {"6 cells, Mega allowed", 6, all, false, kPieceMegaBomb},
        {"6 cells without Mega allowed: none", 6, noMega, true, kPieceEmpty},
        {"7 cells with Super", 7, superOnly, false, kPieceSuperBomb},
        {"8 cells with Super but not Giper owned", 8, superOnly, false, kPieceSuperBomb},
        {"8 cells with Giper", 8, all, false, kPieceGiperBomb},
        {"below 6 with splash pending", 3, noMega, true, kPieceSplashBomb},
        {"below 6 without: none", 3, all, false, kPieceEmpty},
        {"none on autoplay boards", 8, autoplay, true, kPieceEmpty},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoardHarness board;
        // The tail b c b can't match, so the run of a is the only group and begins at cell 0.
        ASSERT_TRUE(SetBoardText(board.field, Row(c.cells, "a0") + " b0 c0 b0", c.rules));
        // One guaranteed spawn in the scheduler is what makes a splash bomb pending.
        if (c.splashPending) board.field.schedulers[kSchedulerSplash].guaranteed = 1;
        ASSERT_TRUE(board.field.ResolveStep());
        board.services.trace.clear();
        const int frames = board.RunUntil([](const GameField& f) { return f.state != kBoardDelete; }, 1000);
        ASSERT_GT(frames, 0);
        // The bomb appears at the middle of the run, rounded down: cell 2 for six cells, cell 3
        // for seven and for eight.
        const int centre = (c.cells - 1) / 2;
        const int type = board.field.cells[size_t(centre)].piece.type;
        // Whatever else the cell holds counts as no bomb, so a jewel there doesn't upset the
        // comparison.
        EXPECT_EQ(IsBomb(type) ? type : kPieceEmpty, c.expected);
        // Relies on the piece constants for Mega, Super and Giper being consecutive. These play
        // the appearing sound twice, the splash bomb once.
        const bool big = c.expected >= kPieceMegaBomb && c.expected <= kPieceGiperBomb;
        EXPECT_EQ(board.services.Lines("sound Itemappear").size(), big ? 2u : c.expected == kPieceEmpty ? 0u : 1u);
        EXPECT_EQ(board.services.Lines("effect fxBonusAppear").size(), c.expected == kPieceEmpty ? 0u : 1u);
    }
}

// [SECTION] Freezes and stones

TEST(GameFieldBombsTest, FreezeLevels)
{
    struct Case {
        const char* cell;
        const char* after;
        // What FreezeOneLevel returns: true for the first level and for the step to the fourth,
        // false for the steps between and for a piece already at level 4.
        bool shown;
        std::vector<std::string> sounds;
    };
    const Case cases[] = {
        {"a0", "a0f1\n", true, {"sound Frozeappear"}},
        {"a0f1", "a0f2\n", false, {}},
        {"a0f2", "a0f3\n", false, {}},
        {"a0f3", "a0f4\n", true, {"sound Frozeappear2"}},
        {"a3f3", "a0f4\n", true, {"sound Frozeappear2", "sound SecGoalComplete2"}},
        {"a5f3", "a5f4\n", true, {"sound Frozeappear2"}},  // colour tiles wait for their kind
        {"a0f4", "a0f4\n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cell);
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, c.cell));
        board.services.trace.clear();
        EXPECT_EQ(board.field.FreezeOneLevel(0), c.shown);
        EXPECT_EQ(BoardText(board.field), c.after);
        // Compares the complete list of sounds in order, so an extra sound fails as well as a
        // missing one.
        EXPECT_EQ(board.services.Lines("sound"), c.sounds);
    }
}

// Tiles 2 and 1 are the two goals. No piece is marked, yet the delete phase raises the freeze of
// cell 0 from 3 to 4, which completes its tile: one of two is done, hence the reported goal of
// 0.5.
TEST(GameFieldBombsTest, FullFreezeOnABlockTileCountsItsGoal)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a2f3 b1 c0\nd0 e0 f0"));
    ASSERT_EQ(board.field.goalTilesTotal, 2);
    board.field.SetState(kBoardDelete);
    board.Frame();
    EXPECT_EQ(board.field.cells[0].tile, kTilePlain);
    EXPECT_EQ(board.field.goalTilesLeft, 1);
    EXPECT_EQ(board.services.Lines("event goal=0.5").size(), 1u);
    EXPECT_EQ(board.services.Lines("effect fxGreyStoneBlockCrack").size(), 1u);
}

TEST(GameFieldBombsTest, StonesAndFreezesScaledToFewCandidates)
{
    // With 3 and 3 the six requests exceed five cells: the freezes get 3 * 5 / 6 = 2.5, rounded to
    // 3, and the stones the remaining 2. With 1 and 10 the freezes get 50 / 11 = 4.5, rounded to
    // 5, and no stone is left. Requests of 4 and 1 fit and are not scaled.
    struct Case {
        int stones, freezes;
        int placedStones, placedFreezes;
    };
    // Five candidates: the larger count (the freezes' when equal) is scaled and rounded.
    const Case cases[] = {{3, 3, 2, 3}, {1, 10, 0, 5}, {4, 1, 4, 1}, {2, 9, 1, 4}, {1, 1, 1, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stones << " stones, " << c.freezes << " freezes");
        BoardHarness board;
        // Only the plain jewels of the second row are candidates.
        ASSERT_TRUE(SetBoardText(board.field, "a0@2 b0f1 c0q1 c0q2 #0\nd0 e0 c0q3 c0q4 M0\na0 b0 d0 #0 #0"));
        board.field.schedulers[kSchedulerStones].guaranteed = c.stones;
        board.field.schedulers[kSchedulerFreezes].guaranteed = c.freezes;
        board.field.SetState(kBoardDelete);
        board.Frame();
        int stones = 0, frozen = 0;
        // The five plain jewels are cells 5 and 6 of the second row and 10 to 12 of the third. A
        // freeze of exactly 1 marks a new one, so a fresh freeze must not grow in the frame that
        // places it.
        for (int cell : {5, 6, 10, 11, 12}) {
            stones += board.field.cells[size_t(cell)].piece.type == kPieceStone;
            frozen += board.field.cells[size_t(cell)].piece.frozen == 1;
        }
        EXPECT_EQ(stones, c.placedStones);
        EXPECT_EQ(frozen, c.placedFreezes);
        EXPECT_EQ(board.field.cells[1].piece.frozen, 2);  // grown, never a candidate
        // The jewel in cell 0 carries an attribute, which keeps it from being turned into a stone.
        EXPECT_EQ(board.field.cells[0].piece.type, 0);
        // The schedulers count what was really placed, not what was asked for.
        EXPECT_EQ(board.field.schedulers[kSchedulerStones].given, c.placedStones);
        EXPECT_EQ(board.field.schedulers[kSchedulerFreezes].given, c.placedFreezes);
        EXPECT_EQ(int(board.services.Lines("sound Stoneblock").size()), c.placedStones);
    }
}

TEST(GameFieldBombsTest, BombClick)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "a0 b0 M0 c0 d0"));
    // Set by hand to show that clicking a bomb counts as the first move.
    board.field.waitingForFirstMove = true;
    const FieldCell& bomb = board.field.cells[2];
    // One pixel in from the cell's corner, so the click falls inside the cell.
    board.field.OnBonusClick(bomb.x + 1, bomb.y + 1);
    EXPECT_EQ(board.field.state, kBoardDelete);
    EXPECT_FALSE(board.field.waitingForFirstMove);
    EXPECT_EQ(board.field.cells[2].animation, kCellDeleting);

    // A jewel, a bomb outside the normal state and a bomb on an autoplay board are not clicks.
    BoardHarness other;
    ASSERT_TRUE(SetBoardText(other.field, "a0 b0 M0 c0 d0"));
    other.field.OnBonusClick(other.field.cells[0].x + 1, other.field.cells[0].y + 1);
    // The click on the jewel had to come first, while the board was still in its normal state, so
    // that it is refused because of the piece and not because of the state.
    other.field.SetState(kBoardDrop);
    other.field.OnBonusClick(other.field.cells[2].x + 1, other.field.cells[2].y + 1);
    LevelRules autoplay;
    autoplay.autoplay = 1;
    BoardHarness tutorial;
    ASSERT_TRUE(SetBoardText(tutorial.field, "a0 b0 M0 c0 d0", autoplay));
    tutorial.field.OnBonusClick(tutorial.field.cells[2].x + 1, tutorial.field.cells[2].y + 1);
    // A single check covers both refused clicks on this board, since either one would have left a
    // cell deleting.
    EXPECT_TRUE(other.field.AllCellsIdle());
    EXPECT_TRUE(tutorial.field.AllCellsIdle());
    EXPECT_EQ(tutorial.field.state, kBoardNormal);
}
