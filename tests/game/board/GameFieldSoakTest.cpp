// Seeded soak: generated maps played by autoplay boards and by a bot on normal boards, with the
// board's invariants checked after every turn; and one pinned replay.
//   KARVEX_SOAK_MOVES=100000 runs the long soak; KARVEX_SOAK_SEED picks another set of maps.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "engine/foundation/KMemoryStream.h"
#include "engine/foundation/Random.h"
#include "game/board/GameField.h"
#include "tests/support/BoardText.h"
#include "tests/support/MapBuilder.h"
#include "tests/support/RecordingBoardServices.h"

using namespace KTest;

namespace {

// A power of two is exact in binary floating point, so adding it up in stateTime gathers no
// rounding error.
constexpr float kFrame = 1.0f / 64.0f;
constexpr float kLongestState = 60.0f;
// Ten minutes of board time, 38400 frames. This stops a board that keeps changing state without
// coming to rest, which kLongestState alone would miss.
constexpr int kSettleCap = 64 * 600;
constexpr int kShortSoakMoves = 300;

// A running 64-bit FNV-1a hash. The order of the data counts, so the same events in another order
// give another value.
struct Hash {
    uint64_t value = 14695981039346656037ull;
    void Add(const void* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i) value = (value ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
    }
    // The extra byte is the terminating null, which keeps "ab" then "c" apart from "a" then "bc".
    void Add(const std::string& text) { Add(text.data(), text.size() + 1); }
};

struct GeneratedMap {
    std::string bytes;
    LevelRules rules;
    // Set when the map was given no jewel kinds; CheckSettled then accepts empty cells on a board
    // in its normal state.
    bool noKinds = false;
};

int32_t SchedulerValue(std::mt19937& random)
{
    // Zero holds three of the thirteen places, so it comes up more often than any other value.
    static const int32_t kValues[] = {0, 0, 0, 1, 5, 20, 50, 99, 100, 150, 250, 1000, -7};
    return kValues[random() % std::size(kValues)];
}

// The draws share one generator with the bot. Adding, removing or moving a draw shifts those after
// it, and with them the later maps and the hash in PinnedReplay.
GeneratedMap GenerateMap(std::mt19937& random, bool autoplay)
{
    const int width = 1 + int(random() % 32);
    int height = 1 + int(random() % 32);
    // Keeps the board at three cells or more: 1 by 2 becomes 1 by 3, and 2 by 1 becomes 2 by 3.
    if (width * height < 3) height = 3;
    const int holePercent = int(random() % 4) * 8;
    const int fixedPercent = int(random() % 3) * 3;
    const int tilePercent = int(random() % 3) * 15;
    std::vector<std::string> rows;
    for (int row = 0; row < height; ++row) {
        std::string line;
        for (int column = 0; column < width; ++column) {
            std::string token;
            const int roll = int(random() % 100);
            // One roll is cut into bands. With 16 percent holes and 6 percent fixed pieces, 0 to
            // 15 makes a hole, 16 to 21 a fixed piece and the rest a cell marked ".".
            if (roll < holePercent) {
                token = "a-";
            } else {
                if (roll < holePercent + fixedPercent) {
                    static const char kFixed[] = "abcdefghijklmno#GSM";
                    token = kFixed[random() % (sizeof kFixed - 1)];
                } else {
                    token = ".";
                }
                token += int(random() % 100) < tilePercent ? char('1' + random() % 6) : '0';
            }
            line += (column ? " " : "") + token;
        }
        rows.push_back(line);
    }
    uint32_t kinds = 0;
    // Asks for 2 to 15 distinct kinds. A bit drawn twice changes nothing, so the loop draws until
    // enough different bits are set; with 15 bits to choose from it can reach the highest count.
    const int kindCount = 2 + int(random() % 14);
    while (__builtin_popcount(kinds) < kindCount) kinds |= 1u << (random() % 15);
    GeneratedMap map;
    // About one map in fifty. The mask is cleared after it was drawn, so this case uses up the
    // same kind of draws as the others.
    map.noKinds = random() % 50 == 0;
    if (map.noKinds) kinds = 0;
    MapBuilder builder;
    builder.Picture(rows).Kinds(kinds).Minutes(float(random() % 4) * 0.5f).BigPercent(int32_t(random() % 4) * 10);
    builder.Values(SchedulerValue(random), SchedulerValue(random), SchedulerValue(random), SchedulerValue(random),
                   SchedulerValue(random), SchedulerValue(random));
    map.bytes = builder.Bytes();
    LevelRules& rules = map.rules;
    for (int32_t& level : rules.runeLevels) level = int32_t(random() % 9) - 1;
    rules.megaAllowed = random() % 2;
    rules.superOwned = random() % 2;
    rules.giperOwned = random() % 2;
    rules.splashOwned = random() % 2;
    rules.shuffleOwned = random() % 2;
    rules.autoplay = autoplay;
    return map;
}

// Plays maps one after another and carries its totals, hash and state clock from map to map. A
// turn is a bot move on a normal board, then Settle, then CheckSettled.
class Soak {
public:
    // Two generators need the seed: the member one for maps and bot choices, and the engine's
    // global one. Leaving either out would make a run impossible to repeat.
    Soak(uint32_t seed) : random(seed) { KEngine::SRand(seed); }

    // Plays maps until moves turns have ended; false at the first broken invariant.
    void Run(int moves)
    {
        while (turns < moves && !::testing::Test::HasFatalFailure()) PlayMap(moves);
    }

    int turns = 0;
    int64_t frames = 0;
    Hash hash;

private:
    void PlayMap(int moves)
    {
        const bool autoplay = random() % 3 == 0;
        const GeneratedMap map = GenerateMap(random, autoplay);
        SCOPED_TRACE(testing::Message() << "map at turn " << turns << (autoplay ? ", autoplay" : ", bot"));
        RecordingBoardServices services;
        services.defaultLifetime = 0.5f;
        services.traceStates = false;
        {
            GameField field(services);
            // This copy outlives both streams, so the same map can be read again from its start
            // after a win.
            std::string bytes = map.bytes;
            KEngine::KMemoryStream stream(bytes.data(), int(bytes.size()));
            ASSERT_TRUE(field.Load(stream, map.rules));
            holes.clear();
            // The holes as loaded are the reference for CheckSettled. They stay valid after a win
            // because the same bytes are loaded again.
            for (const FieldCell& cell : field.cells) holes.push_back(cell.IsHole());
            const int mapTurns = 10 + int(random() % 40);
            for (int turn = 0; turn < mapTurns && turns < moves; ++turn) {
                if (!autoplay) BotMove(field, services);
                Settle(field, services, autoplay);
                // A fatal assertion returns only from the function it stands in, so the caller has
                // to ask whether Settle failed.
                if (::testing::Test::HasFatalFailure()) return;
                CheckSettled(field, map.noKinds);
                ++turns;
                if (field.state == kBoardComplete) {
                    // The level is won: the owner loads the next one.
                    KEngine::KMemoryStream again(bytes.data(), int(bytes.size()));
                    ASSERT_TRUE(field.Load(again, map.rules));
                }
            }
            if (std::getenv("KARVEX_SOAK_VERBOSE"))
                fprintf(stderr, "map %dx%d %s: turn %d frame %lld\n", field.columns, field.rows, autoplay ? "auto" : "bot", turns, (long long)frames);
            // The final board must be hashed before Unload takes it down.
            hash.Add(BoardText(field));
            field.Unload();
            EXPECT_EQ(services.LiveEffects(), 0);
        }
    }

    void Frame(GameField& field, RecordingBoardServices& services)
    {
        field.Update(kFrame);
        services.Advance(kFrame);
        ++frames;
        // A cell's deletion clock stands at exactly zero in the frame its deletion starts, and a
        // waiting cell's is negative. Counting at zero therefore takes a destroyed jewel once,
        // independently of the events.
        for (const FieldCell& cell : field.cells)
            if (cell.animation == kCellDeleting && cell.time == 0.0f && IsJewel(cell.piece.type)) ++seenDestroyed;
        for (const BoardEvent& event : field.events) {
            for (int32_t count : event.destroyed) eventDestroyed += count;
            hash.Add(&event.score, sizeof event.score);
            hash.Add(&event.itemKind, sizeof event.itemKind);
            // Hashes three bytes starting at turnEnded, so the members laid out right after it
            // count too. Reordering BoardEvent there can change the pinned hash.
            hash.Add(&event.turnEnded, 3);
        }
        // Events and trace lines are dropped once read; left in place, they would be counted and
        // hashed again next frame.
        field.events.clear();
        for (const std::string& line : services.trace) hash.Add(line);
        services.trace.clear();
        // Measures how long the board has stayed in one state. Settle accepts 3840 further frames
        // after a change, exactly 60 s, and fails on the next.
        if (field.state == lastState) {
            stateTime += kFrame;
        } else {
            lastState = field.state;
            stateTime = 0.0f;
        }
    }

    // Until the board waits for the player again, or an autoplay board deals anew (a map it can
    // never play deals for ever); cancels now and then in whatever state.
    void Settle(GameField& field, RecordingBoardServices& services, bool autoplay)
    {
        // An autoplay board's turn begins in its normal state: it waits for the cursor.
        bool left = !autoplay;
        bool finished = false;
        for (int frame = 0; frame < kSettleCap; ++frame) {
            if (field.state != kBoardNormal) left = true;
            // If the bot's move was refused, a normal board is still in its normal state and
            // returns here without a frame. The turn counts all the same.
            if (left && (field.state == kBoardNormal || field.state == kBoardComplete)) return;
            finished |= field.state == kBoardFinish;
            if (finished && field.state == kBoardDrop) return;
            // On average once in 64 frames, about once a second. The test for autoplay comes
            // first, so autoplay boards take no draw here.
            if (!autoplay && random() % 64 == 0) {
                bool spent;
                field.CancelSelection(spent);
            }
            Frame(field, services);
            ASSERT_LE(stateTime, kLongestState) << "state " << field.state;
        }
        FAIL() << "never settled, state " << field.state;
    }

    void BotMove(GameField& field, RecordingBoardServices& services)
    {
        if (field.state != kBoardNormal) return;
        auto centre = [&](int cell, int& x, int& y) {
            x = field.cells[size_t(cell)].x + kHalfCell;
            y = field.cells[size_t(cell)].y + kHalfCell;
        };
        // Out of 100: 55 drag a listed move, 10 click a bomb, 25 use a rune, 5 cancel and 5 deal
        // anew. With no moves listed, the first 55 fall through to the bomb click.
        const int roll = int(random() % 100);
        const int anyCell = int(random() % field.cells.size());
        int x, y;
        centre(anyCell, x, y);
        if (roll < 55 && !field.moves.empty()) {
            const BoardMove move = field.moves[random() % field.moves.size()];
            const bool horizontal = move.sourceRow == move.targetRow;
            const int cellsToGo = horizontal ? move.targetColumn - move.sourceColumn : move.targetRow - move.sourceRow;
            const int sign = cellsToGo < 0 ? -1 : 1;
            centre(move.sourceRow * field.columns + move.sourceColumn, x, y);
            // The press carries a 3 px motion along the move's axis, towards the target. If the
            // board refuses it there is no drag to continue or release.
            if (!field.OnMouseDown(x, y, horizontal ? 3 * sign : 0, horizontal ? 0 : 3 * sign)) return;
            // Drags at most 10 px per frame, and the last step takes the remainder. With 50 px
            // cells, a move of two cells takes ten steps.
            for (int left = std::abs(cellsToGo) * kCellSize; left > 0; left -= 10) {
                const int step = std::min(left, 10) * sign;
                field.OnMouseDrag(horizontal ? step : 0, horizontal ? 0 : step);
                Frame(field, services);
            }
            field.OnMouseUp();
        } else if (roll < 65) {
            // Looks for a bomb from the random cell onwards, wrapping at the end. If there is
            // none, x and y keep that cell's centre and the click lands there.
            for (size_t i = 0; i < field.cells.size(); ++i)
                if (IsBomb(field.cells[(i + size_t(anyCell)) % field.cells.size()].piece.type)) {
                    centre(int((i + size_t(anyCell)) % field.cells.size()), x, y);
                    break;
                }
            field.OnBonusClick(x, y);
        } else if (roll < 90) {
            const int rune = int(random() % kRuneCount);
            field.OnMouseMove(x + int(random() % 50) - 25, y, rune);
            // The offsets run from -25 to 24, so a rune can also be aimed at a cell's edge, at a
            // hole or just off the board.
            field.UseRune(rune, x + int(random() % 50) - 25, y + int(random() % 50) - 25);
        } else if (roll < 95) {
            bool spent;
            field.CancelSelection(spent);
        } else {
            field.redeal = true;
            field.StartBoard();
        }
    }

    // Settle can also stop at a won board or at one being dealt anew, so the checks that need a
    // board at rest ask for the normal state first.
    void CheckSettled(const GameField& field, bool noKinds)
    {
        ASSERT_EQ(int(field.cells.size()), int(holes.size()));
        int goalTiles = 0;
        for (size_t i = 0; i < field.cells.size(); ++i) {
            const FieldCell& cell = field.cells[i];
            ASSERT_EQ(cell.IsHole(), bool(holes[i])) << "cell " << i;
            if (!cell.IsHole() && IsGoalTile(cell.tile)) ++goalTiles;
            if (field.state == kBoardNormal && !noKinds) {
                ASSERT_FALSE(cell.IsEmpty()) << "cell " << i;
            }
            const int quarter = cell.piece.quarter;
            if (quarter == kQuarterNone) continue;
            // Steps back from any quarter to the big jewel's top left cell. On 8 columns, a bottom
            // right quarter at 19 gives 19 - 1 - 8 = 10, and the parts are 10, 11, 18 and 19.
            const int topLeft = int(i) - (quarter == kQuarterTopRight || quarter == kQuarterBottomRight ? 1 : 0) -
                                (quarter >= kQuarterBottomLeft ? field.columns : 0);
            ASSERT_GE(topLeft, 0);
            // A top left quarter in the last column would put its right half at the start of the
            // next row, where the index is still valid.
            ASSERT_LT(topLeft % field.columns + 1, field.columns);
            const int parts[4] = {topLeft, topLeft + 1, topLeft + field.columns, topLeft + field.columns + 1};
            for (int q = 0; q < 4; ++q) {
                ASSERT_LT(size_t(parts[q]), field.cells.size());
                ASSERT_EQ(field.cells[size_t(parts[q])].piece.quarter, q + 1) << "big jewel at " << topLeft;
                ASSERT_EQ(field.cells[size_t(parts[q])].piece.type, cell.piece.type);
            }
        }
        if (field.state == kBoardNormal) {
            EXPECT_EQ(field.goalTilesLeft, goalTiles);
            EXPECT_TRUE(field.explosions.empty());
            EXPECT_TRUE(field.AllCellsIdle());
        }
        // Both totals run over the whole soak, so a difference on one map would also show on the
        // maps after it.
        ASSERT_EQ(eventDestroyed, seenDestroyed);
    }

    std::mt19937 random;
    std::vector<uint8_t> holes;
    int lastState = -1;
    float stateTime = 0.0f;
    int64_t eventDestroyed = 0;
    int64_t seenDestroyed = 0;
};

}  // namespace

TEST(GameFieldSoakTest, SeededMapsKeepTheBoardWhole)
{
    int moves = kShortSoakMoves;
    // Text that isn't a number reads as 0 and is raised to 1, so at least one turn is played.
    if (const char* count = std::getenv("KARVEX_SOAK_MOVES")) moves = std::max(1, atoi(count));
    // Another seed runs another set of maps, so a long soak can be shared among processes.
    uint32_t seed = 20261219;
    if (const char* value = std::getenv("KARVEX_SOAK_SEED")) seed = uint32_t(strtoul(value, nullptr, 10));
    Soak soak(seed);
    soak.Run(moves);
    // Run stops early after a fatal failure, and then the count falls short.
    EXPECT_GE(soak.turns, moves);
    printf("soak: %d turns, %lld frames\n", soak.turns, (long long)soak.frames);
}

TEST(GameFieldSoakTest, PinnedReplay)
{
    // The drag state is shared by boards, so what earlier tests left there could alter the replay.
    // The second reset keeps this run from leaking into later tests.
    GameField::ResetSharedDragState();
    Soak soak(500);
    soak.Run(500);
    GameField::ResetSharedDragState();
    // The hash covers event fields, service trace lines and the final board of each map, so a
    // change in behaviour or in the order of calls shows up here.
    EXPECT_EQ(soak.hash.value, 0xbb5d78f86c2c3032ull) << std::hex << soak.hash.value;
}
