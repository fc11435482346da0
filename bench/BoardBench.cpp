// A whole board at play: turns per second of a 10 x 10 autoplay board at 1/64 s frames, and the
// cost of one Update in the middle of a cascade at 10 x 10 and 64 x 64 (a colour rune starts each
// cascade; only the frames that stay in the drop and delete states are timed, the turn-end frames
// give their median apart).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/KMemoryStream.h"
#include "engine/foundation/Random.h"
#include "game/board/GameField.h"
#include "game/board/QuietBoardServices.h"
#include "tools/kmap/MapWriter.h"

namespace {

constexpr float kFrameTime = 1.0f / 64.0f;

struct Board {
    QuietBoardServices services{1.0f};
    GameField field{services};
};

// A side x side map of random jewels of six kinds.
std::unique_ptr<Board> LoadBoard(int side, const LevelRules& rules, uint32_t seed)
{
    KTools::MapSource map;
    map.width = side;
    map.height = side;
    map.kinds = 0x3F;
    map.minutes = 5.0f;
    uint8_t randomJewel = 0;
    KTools::ParseCellToken(".0", randomJewel);
    map.cells.assign(size_t(side) * size_t(side), randomJewel);
    std::string bytes = KTools::WriteMap(map);
    KEngine::KMemoryStream stream(bytes.data(), int(bytes.size()));
    auto board = std::make_unique<Board>();
    KEngine::SRand(seed);
    if (!board->field.Load(stream, rules)) return nullptr;
    return board;
}

void BM_AutoplayTurns(benchmark::State& state)
{
    LevelRules rules;
    rules.autoplay = 1;
    GameField::ResetSharedDragState();
    std::unique_ptr<Board> board = LoadBoard(10, rules, 1);
    if (!board) {
        state.SkipWithError("the map did not load");
        return;
    }
    GameField& field = board->field;
    int64_t turns = 0;
    for (auto _ : state) {
        field.Update(kFrameTime);
        for (const BoardEvent& event : field.events) turns += event.turnEnded;
        field.events.clear();
    }
    state.counters["turns"] = double(turns);
    state.counters["turns_per_s"] = benchmark::Counter(double(turns), benchmark::Counter::kIsRate);
}

void BM_UpdateMidCascade(benchmark::State& state)
{
    const int side = int(state.range(0));
    LevelRules rules;
    std::unique_ptr<Board> board = LoadBoard(side, rules, 2);
    if (!board) {
        state.SkipWithError("the map did not load");
        return;
    }
    GameField& field = board->field;
    // The deal's drop-in is no cascade.
    while (field.state != kBoardNormal) {
        field.Update(kFrameTime);
        field.events.clear();
    }
    int64_t cascades = 0;
    uint32_t next = 0;
    std::vector<double> turnEnds;
    for (auto _ : state) {
        for (;;) {
            // Untimed: up to the next frame of a cascade, a colour rune when the board waits.
            while (field.state != kBoardDrop && field.state != kBoardDelete) {
                if (field.state == kBoardNormal) {
                    const FieldCell& cell = field.cells[(next++ * 7919u) % field.cells.size()];
                    if (field.UseRune(kRuneColour, cell.x + kHalfCell, cell.y + kHalfCell)) ++cascades;
                }
                if (field.state == kBoardComplete) field.StartBoard();
                if (field.state != kBoardDrop && field.state != kBoardDelete) field.Update(kFrameTime);
                field.events.clear();
            }
            const auto start = std::chrono::steady_clock::now();
            field.Update(kFrameTime);
            const auto end = std::chrono::steady_clock::now();
            field.events.clear();
            const double seconds = std::chrono::duration<double>(end - start).count();
            if (field.state == kBoardDrop || field.state == kBoardDelete) {
                state.SetIterationTime(seconds);
                break;
            }
            // The frame that ends the turn searches the whole board for moves: its median apart.
            turnEnds.push_back(seconds);
        }
    }
    std::sort(turnEnds.begin(), turnEnds.end());
    state.counters["runes"] = double(cascades);
    if (!turnEnds.empty()) state.counters["turn_end_us"] = turnEnds[turnEnds.size() / 2] * 1e6;
}

}  // namespace

BENCHMARK(BM_AutoplayTurns)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_UpdateMidCascade)->Arg(10)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
// One 64 x 64 cascade lasts hundreds of frames and its turn end searches 4,096 cells: a fixed count.
BENCHMARK(BM_UpdateMidCascade)->Arg(64)->Iterations(500)->UseManualTime()->Unit(benchmark::kMicrosecond)->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
