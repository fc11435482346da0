// The match search and the move search.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "engine/foundation/Random.h"
#include "game/board/GameField.h"
#include "tests/support/BoardHarness.h"
#include "tests/support/BoardText.h"
#include "tests/support/PlainMoveSearch.h"

using namespace KTest;

namespace {

std::vector<std::vector<int32_t>> Groups(const GameField& field)
{
    std::vector<std::vector<int32_t>> groups;
    for (const MatchGroup& group : field.groups)
        groups.emplace_back(field.matchedCells.begin() + group.first, field.matchedCells.begin() + group.first + group.count);
    return groups;
}

// The search written the plain recursive way, over kinds and big-jewel flags.
struct ReferenceSearch {
    int width, height;
    std::vector<int> kinds;
    std::vector<bool> parts;
    std::vector<int32_t> matched;
    std::vector<int32_t> counts;

    void Fill(int cell, int kind)
    {
        matched.push_back(cell);
        kinds[size_t(cell)] = kPieceEmpty;
        const int column = cell % width, row = cell / width;
        const int steps[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
        for (const auto& step : steps) {
            const int c = column + step[0], r = row + step[1];
            if (c >= 0 && c < width && r >= 0 && r < height && kinds[size_t(r * width + c)] == kind) Fill(r * width + c, kind);
        }
    }
    void Seed(int first, int stride, bool fourthInside)
    {
        const int kind = kinds[size_t(first)];
        if (kind >= kJewelKinds || kinds[size_t(first + stride)] != kind || kinds[size_t(first + 2 * stride)] != kind) return;
        if (parts[size_t(first + stride)] && (parts[size_t(first)] || parts[size_t(first + 2 * stride)]) &&
            !(fourthInside && kinds[size_t(first + 3 * stride)] == kind))
            return;
        const size_t before = matched.size();
        Fill(first, kind);
        counts.push_back(int32_t(matched.size() - before));
    }
    void Run()
    {
        for (int row = 0; row < height; ++row)
            for (int column = 0; column + 2 < width; ++column) Seed(row * width + column, 1, column + 3 < width);
        for (int column = 0; column < width; ++column)
            for (int row = 0; row + 2 < height; ++row) Seed(row * width + column, width, row + 3 < height);
    }
};

}  // namespace

// [SECTION] Match search

TEST(GameFieldSearchTest, Matches)
{
    struct Case {
        const char* board;
        std::vector<std::vector<int32_t>> groups;
    };
    const Case cases[] = {
        // an L of 3 + 1 is one group of four
        {"a0 a0 a0\nb0 b0 a0\nc0 d0 e0", {{0, 1, 2, 5}}},
        // the two ends of a ring never meet
        {"a0 a0 b0 c0 a0", {}},
        {"a0 b0 c0\na0 c0 b0\nb0 a0 c0\na0 b0 b0", {}},
        // holes, stones, bombs and empty cells never match; frozen jewels do
        {"a0 -- a0 a0", {}},
        {"#0 #0 #0\nM0 M0 M0\n.0 .0 .0", {}},
        {"a0f4 a0f1 a0", {{0, 1, 2}}},
        // a line across a big jewel needs a fourth jewel
        {"a0q1 a0q2 a0 b0\na0q3 a0q4 c0 d0", {}},
        {"a0q1 a0q2 a0 a0\na0q3 a0q4 c0 d0", {{0, 1, 2, 3, 5, 4}}},
        {"b0 a0 a0q1 a0q2\nc0 d0 a0q3 a0q4", {}},
        {"a0 a0 a0q1 a0q2\nc0 d0 a0q3 a0q4", {{0, 1, 2, 3, 7, 6}}},
        {"a0q1 a0q2 a0q1 a0q2\na0q3 a0q4 a0q3 a0q4", {{0, 1, 2, 3, 7, 6, 5, 4}}},
        // two lines, two groups; rows first
        {"a0 a0 a0 b0\nc0 d0 b0 e0\nc0 d0 b0 e0\nc0 e0 b0 d0", {{0, 1, 2}, {4, 8, 12}, {6, 10, 14}}},
    };
    for (const Case& c : cases) {
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, c.board)) << c.board;
        EXPECT_EQ(board.field.MatchSearch(), !c.groups.empty()) << c.board;
        EXPECT_EQ(Groups(board.field), c.groups) << c.board;
    }
}

TEST(GameFieldSearchTest, FloodOrderOnSeededBoards)
{
    constexpr int kWidth = 9, kHeight = 7;
    BoardHarness board;
    std::string row;
    for (int column = 0; column < kWidth; ++column) row += column ? " a0" : "a0";
    std::string text;
    for (int r = 0; r < kHeight; ++r) text += row + "\n";
    ASSERT_TRUE(SetBoardText(board.field, text));
    KEngine::SRand(77);
    const int types[] = {0, 1, 2, 0, 1, 2, kPieceStone, kPieceEmpty};
    for (int round = 0; round < 1000; ++round) {
        ReferenceSearch reference{kWidth, kHeight, {}, {}, {}, {}};
        for (FieldCell& cell : board.field.cells) {
            cell.piece.type = types[KEngine::Rand() % 8];
            cell.piece.quarter = KEngine::Rand() % 10 == 0 ? kQuarterTopLeft : kQuarterNone;
            reference.kinds.push_back(cell.piece.type);
            reference.parts.push_back(cell.piece.quarter != kQuarterNone);
        }
        reference.Run();
        board.field.MatchSearch();
        ASSERT_EQ(board.field.matchedCells, reference.matched) << round;
        ASSERT_EQ(board.field.groups.size(), reference.counts.size()) << round;
        for (size_t g = 0; g < reference.counts.size(); ++g) ASSERT_EQ(board.field.groups[g].count, reference.counts[g]) << round;
    }
}

TEST(GameFieldSearchTest, ABoardWideGroupNeedsNoDeepStack)
{
    // Stones round the edge hold every ring, so the deal's move search ends at once.
    constexpr int kSide = 255;
    std::string text;
    for (int row = 0; row < kSide; ++row) {
        for (int column = 0; column < kSide; ++column) {
            const bool edge = row == 0 || column == 0 || row == kSide - 1 || column == kSide - 1;
            text += column ? " " : "";
            text += edge ? "#0" : "a0";
        }
        text += "\n";
    }
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, text));
    ASSERT_TRUE(board.field.MatchSearch());
    ASSERT_EQ(board.field.groups.size(), 1u);
    EXPECT_EQ(board.field.groups[0].count, (kSide - 2) * (kSide - 2));
    EXPECT_EQ(board.field.matchedCells[1], kSide + 2);  // right first
}

// [SECTION] Move search

TEST(GameFieldSearchTest, FindMoves)
{
    struct Case {
        const char* board;
        std::vector<BoardMove> moves;  // {source column, target column, source row, target row}
    };
    const Case cases[] = {
        // rotating right brings the last piece round to the first cell: a move past the ring's end
        {"a0 a0 b0 a0", {{3, 0, 0, 0}, {0, 1, 0, 0}, {1, 2, 0, 0}, {3, 1, 0, 0}, {0, 2, 0, 0}, {1, 3, 0, 0}}},
        // a fully frozen piece holds the ring
        {"a0 a0 b0f4 a0", {}},
        // a stone moves with the ring up to its end, then blocks that way
        {"a0 a0 #0 a0", {{3, 0, 0, 0}, {0, 1, 0, 0}, {1, 2, 0, 0}, {3, 1, 0, 0}, {0, 2, 0, 0}, {1, 3, 0, 0}}},
        // columns: down first, then up
        {"a0\nb0\na0\na0", {{0, 0, 2, 0}, {0, 0, 3, 1}, {0, 0, 0, 2}, {0, 0, 2, 1}, {0, 0, 3, 2}, {0, 0, 0, 3}}},
        // nothing to find
        {"a0 b0\nb0 a0", {}},
    };
    for (const Case& c : cases) {
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, c.board)) << c.board;
        const std::string before = BoardText(board.field);
        EXPECT_EQ(board.field.FindMoves(), !c.moves.empty()) << c.board;
        EXPECT_EQ(board.field.moves, c.moves) << c.board;
        EXPECT_EQ(BoardText(board.field), before);
    }
}

TEST(GameFieldSearchTest, ClassifyMoves)
{
    struct Case {
        const char* board;
        std::vector<BoardMove> preferred, other, blocked;
    };
    const Case cases[] = {
        {"a0 a0 b0 a0", {{3, 0, 0, 0}, {3, 1, 0, 0}, {0, 2, 0, 0}, {1, 3, 0, 0}}, {{0, 1, 0, 0}, {1, 2, 0, 0}}, {}},
        // 3 -> 0 was found by wrapping right past the end; played the plain way, left, the stone
        // reaches the ring's first cell on the way. Two cells right, it reaches the last.
        {"a0 a0 #0 a0", {{3, 1, 0, 0}}, {{0, 1, 0, 0}, {1, 2, 0, 0}}, {{3, 0, 0, 0}, {0, 2, 0, 0}, {1, 3, 0, 0}}},
        {"a0\nb0\na0\na0", {{0, 0, 2, 0}, {0, 0, 3, 1}, {0, 0, 0, 2}, {0, 0, 0, 3}}, {{0, 0, 2, 1}, {0, 0, 3, 2}}, {}},
    };
    for (const Case& c : cases) {
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, c.board)) << c.board;
        const std::string before = BoardText(board.field);
        board.field.FindMoves();
        board.field.ClassifyMoves();
        EXPECT_EQ(board.field.preferredMoves, c.preferred) << c.board;
        EXPECT_EQ(board.field.otherMoves, c.other) << c.board;
        EXPECT_EQ(board.field.blockedMoves, c.blocked) << c.board;
        EXPECT_EQ(BoardText(board.field), before);
    }
}

TEST(GameFieldSearchTest, BigJewelsMoveBothRings)
{
    BoardHarness board;
    ASSERT_TRUE(SetBoardText(board.field, "b0 a0q1 a0q2 c0\nd0 a0q3 a0q4 e0\nf0 c0 d0 b0"));
    std::vector<int32_t> rings;
    board.field.CollectMovingRings(0, true, rings);
    EXPECT_EQ(rings, (std::vector<int32_t>{0, 4}));
    board.field.CollectMovingRings(8, true, rings);
    EXPECT_EQ(rings, std::vector<int32_t>{8});
    board.field.CollectMovingRings(2, false, rings);
    EXPECT_EQ(rings, (std::vector<int32_t>{2, 1}));
    // Parts in the middle of a ring move with it until one reaches the end.
    board.field.CollectMovingRings(0, true, rings);
    EXPECT_FALSE(board.field.RingsBlocked(rings, true, true));
    board.field.ShiftRings(rings, true, true);
    EXPECT_EQ(BoardPieces(board.field), "c b a a\ne d a a\nf c d b\n");
    EXPECT_TRUE(board.field.RingsBlocked(rings, true, true));
    EXPECT_FALSE(board.field.RingsBlocked(rings, true, false));
}

// [SECTION] Fast move search against the plain one

namespace {

// The moved-lines search finds the full search's regions in another order: the same cells in as
// many groups.
std::pair<size_t, std::vector<int32_t>> GroupCells(const GameField& field)
{
    std::vector<int32_t> cells = field.matchedCells;
    std::sort(cells.begin(), cells.end());
    return {field.groups.size(), cells};
}

// Each move played the plain way, one cell at a time without wrapping, checking for a blocker
// before every step.
void ExpectedClasses(GameField& field, std::vector<BoardMove>& preferred, std::vector<BoardMove>& other,
                     std::vector<BoardMove>& blocked)
{
    std::vector<int32_t> rings;
    for (const BoardMove& move : field.moves) {
        const bool horizontal = move.sourceRow == move.targetRow;
        const int from = horizontal ? move.sourceColumn : move.sourceRow;
        const int to = horizontal ? move.targetColumn : move.targetRow;
        const bool forward = to >= from;
        const int steps = std::abs(to - from);
        field.CollectMovingRings(move.sourceRow * field.columns + move.sourceColumn, horizontal, rings);
        bool held = false;
        int done = 0;
        while (done < steps && !(held = field.RingsBlocked(rings, horizontal, forward))) {
            field.ShiftRings(rings, horizontal, forward);
            ++done;
        }
        for (int i = 0; i < done; ++i) field.ShiftRings(rings, horizontal, !forward);
        (held ? blocked : steps >= 2 && steps <= 4 ? preferred : other).push_back(move);
    }
}

// 2 to 15 kinds, holes, stones, bombs, frozen levels and big jewels; mostly up to 10 x 10, every
// thousandth board up to 64 wide and 64 high, and a few past 64 one way, which the kind masks
// leave to the kind grid.
void SeedBoard(BoardHarness& board, int round)
{
    const bool large = round % 1000 == 0;
    const bool pastMasks = round % 500 == 250;
    const int width = large ? 1 + int(KEngine::Rand() % 64) : pastMasks ? 65 + int(KEngine::Rand() % 16) : 1 + int(KEngine::Rand() % 10);
    const int height = large ? 64 : pastMasks ? 1 + int(KEngine::Rand() % 4) : 1 + int(KEngine::Rand() % 10);
    const int kinds = 2 + int(KEngine::Rand() % 14);
    std::string text;
    for (int row = 0; row < height; ++row) {
        for (int column = 0; column < width; ++column) text += (column ? " " : "") + std::string(KEngine::Rand() % 12 == 0 ? "--" : "a0");
        text += "\n";
    }
    ASSERT_TRUE(SetBoardText(board.field, text));
    for (FieldCell& cell : board.field.cells) {
        if (cell.IsHole()) continue;
        const int roll = int(KEngine::Rand() % 40);
        cell.piece.type = roll == 0 ? kPieceStone : roll == 1 ? kPieceMegaBomb : int(KEngine::Rand() % uint32_t(kinds));
        cell.piece.frozen = KEngine::Rand() % 30 == 0 ? kFullyFrozen : int(KEngine::Rand() % 2);
    }
    // Big jewels: four parts of one kind.
    for (int tries = int(KEngine::Rand() % 3); tries > 0 && width > 1 && height > 1; --tries) {
        const int topLeft = int(KEngine::Rand() % uint32_t(height - 1)) * width + int(KEngine::Rand() % uint32_t(width - 1));
        const int parts[4] = {topLeft, topLeft + 1, topLeft + width, topLeft + width + 1};
        if (std::any_of(std::begin(parts), std::end(parts), [&](int p) { return board.field.cells[size_t(p)].IsHole(); })) continue;
        for (int q = 0; q < 4; ++q) {
            Piece& piece = board.field.cells[size_t(parts[q])].piece;
            piece.type = 0;
            piece.quarter = kQuarterTopLeft + q;
            piece.frozen = 0;
        }
    }
}

}  // namespace

// Rings as long as the kind masks' lines, with and without a stone in them.
TEST(GameFieldSearchTest, RingsOfSixtyFourCells)
{
    constexpr int kWidth = 64, kHeight = 3;
    KEngine::SRand(64);
    for (bool stone : {false, true}) {
        // Random kinds, each turned until it makes no line with the two before it.
        int kinds[kHeight][kWidth];
        std::string text;
        for (int row = 0; row < kHeight; ++row) {
            for (int column = 0; column < kWidth; ++column) {
                int& kind = kinds[row][column];
                kind = int(KEngine::Rand() % 4);
                while ((column >= 2 && kinds[row][column - 1] == kind && kinds[row][column - 2] == kind) ||
                       (row >= 2 && kinds[row - 1][column] == kind && kinds[row - 2][column] == kind))
                    kind = (kind + 1) % 4;
                text += column ? " " : "";
                text += stone && row == 1 && column == 40 ? std::string("#0") : std::string(1, char('a' + kind)) + "0";
            }
            text += "\n";
        }
        BoardHarness board;
        ASSERT_TRUE(SetBoardText(board.field, text));
        ASSERT_FALSE(board.field.MatchSearch());
        const std::vector<BoardMove> plain = PlainMoves(board.field);
        ASSERT_FALSE(plain.empty());
        board.field.FindMoves();
        EXPECT_EQ(board.field.moves, plain) << text;
    }
}

// On every seeded board: after every rotation the moved-lines search finds the full search's
// groups; the fast search finds the plain one's moves; the moves sort into the classes they play
// as. None of it leaves a trace on the board.
TEST(GameFieldSearchTest, FastSearchAgreesWithThePlainOne)
{
    KEngine::SRand(2024);
    int withMoves = 0, withLines = 0, rotations = 0, blockedMoves = 0;
    for (int round = 0; round < 5000; ++round) {
        BoardHarness board;
        SeedBoard(board, round);
        if (HasFatalFailure()) return;
        const bool withLine = board.field.MatchSearch();
        withLines += withLine;
        const std::string before = BoardText(board.field);

        std::string mismatch;
        const std::vector<BoardMove> plain = PlainMoves(board.field, [&](const std::vector<int32_t>& rings, bool horizontal) {
            ++rotations;
            if (withLine || !mismatch.empty()) return;
            const auto full = GroupCells(board.field);
            const bool found = board.field.MovedLinesMatch(rings, horizontal);
            if (found != (full.first != 0) || GroupCells(board.field) != full)
                mismatch = "after a rotation of the ring at cell " + std::to_string(rings[0]) + (horizontal ? " across" : " down") + ":\n" + BoardText(board.field);
        });
        ASSERT_EQ(mismatch, "") << round << "\n" << before;
        ASSERT_EQ(BoardText(board.field), before) << round;

        board.field.FindMoves();
        ASSERT_EQ(board.field.moves, plain) << round << "\n" << before;
        ASSERT_EQ(BoardText(board.field), before) << round;

        std::vector<BoardMove> preferred, other, blocked;
        ExpectedClasses(board.field, preferred, other, blocked);
        board.field.ClassifyMoves();
        ASSERT_EQ(board.field.preferredMoves, preferred) << round << "\n" << before;
        ASSERT_EQ(board.field.otherMoves, other) << round << "\n" << before;
        ASSERT_EQ(board.field.blockedMoves, blocked) << round << "\n" << before;
        ASSERT_EQ(BoardText(board.field), before) << round;
        withMoves += !plain.empty();
        blockedMoves += int(blocked.size());
    }
    // The seeds reach what they are meant to.
    EXPECT_GT(withMoves, 1000);
    EXPECT_GT(withLines, 100);
    EXPECT_GT(blockedMoves, 1000);
    EXPECT_GT(rotations, 100000);
}
