// The move search (FindMoves, then ClassifyMoves) against the plain search of the tests on the same
// settled seeded boards, and the deal of a 255 x 255 map. Every figure is the median of five
// repetitions; the table at the end puts the two searches side by side.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/KMemoryStream.h"
#include "engine/foundation/Random.h"
#include "game/board/GameField.h"
#include "game/board/QuietBoardServices.h"
#include "tests/support/PlainMoveSearch.h"
#include "tools/kmap/MapWriter.h"

namespace {

// Boards are dealt from fixed seeds, played until they settle, and kept for the whole process, so
// both searches work on the same positions. Before timing, CheckedMovesPerBoard runs both searches
// on each board and compares their move lists; a difference skips the benchmark. BM_Moves then
// times one search, going round the boards. TableReporter collects the medians as the runs report,
// and main prints the table after the last one.
constexpr float kFrameTime = 1.0f / 64.0f;
constexpr int kFrameCap = 100000;
constexpr int kBoardsPerSide = 8;
// The sides in the printed table. They must match the Arg values of the two move benchmarks, or a
// row shows zeros.
constexpr int kSides[] = {8, 10, 64};
constexpr int kDealSide = kMaxBoardSide;

struct Board {
    // Declared before field, which is constructed with a reference to it and so must be destroyed
    // first.
    QuietBoardServices services;
    GameField field{services};
};

// A side x side map of random jewels of six kinds, dealt with seed.
std::unique_ptr<Board> DealBoard(int side, uint32_t seed)
{
    KTools::MapSource map;
    map.width = side;
    map.height = side;
    // Six low bits set, one for each jewel kind.
    map.kinds = 0x3F;
    uint8_t randomJewel = 0;
    KTools::ParseCellToken(".0", randomJewel);
    map.cells.assign(size_t(side) * size_t(side), randomJewel);
    std::string bytes = KTools::WriteMap(map);
    KEngine::KMemoryStream stream(bytes.data(), int(bytes.size()));
    auto board = std::make_unique<Board>();
    // Seeded right before the load, so the same side and seed give the same deal.
    KEngine::SRand(seed);
    if (!board->field.Load(stream, LevelRules{})) return nullptr;
    return board;
}

// Dealt and played out until the board waits for the player.
const std::vector<std::unique_ptr<Board>>& SettledBoards(int side)
{
    // Filled on first use and shared by all repetitions of both searches, so settling is paid for
    // once per side.
    static std::map<int, std::vector<std::unique_ptr<Board>>> boards;
    std::vector<std::unique_ptr<Board>>& list = boards[side];
    if (list.empty())
        for (int i = 0; i < kBoardsPerSide; ++i) {
            // Seeds do not meet between sides: side 8 uses 8000 to 8007, side 10 uses 10000 to
            // 10007.
            std::unique_ptr<Board> board = DealBoard(side, uint32_t(1000 * side + i));
            // A failed load leaves the list short, which BM_Moves detects by its size.
            if (!board) break;
            GameField& field = board->field;
            // The cap ends a board that never settles; such a board is still kept, in whatever
            // state it reached.
            for (int frame = 0; frame < kFrameCap && field.state != kBoardNormal && field.state != kBoardComplete; ++frame) {
                field.Update(kFrameTime);
                // Nobody reads the events here, so they are dropped each frame rather than left to
                // pile up.
                field.events.clear();
            }
            list.push_back(std::move(board));
        }
    return list;
}

struct Classes {
    std::vector<BoardMove> moves, preferred, other, blocked;
    // Compares the four lists element by element, so the order of the moves counts too, not just
    // which moves are there.
    bool operator==(const Classes&) const = default;
};

Classes Found(const GameField& field) { return {field.moves, field.preferredMoves, field.otherMoves, field.blockedMoves}; }

void FastSearch(GameField& field)
{
    field.FindMoves();
    field.ClassifyMoves();
}

// Replaces only the finding step. The sorting into classes is the same call as in FastSearch, so
// the timed difference comes from the search alone.
void PlainSearch(GameField& field)
{
    field.moves = KTest::PlainMoves(field);
    field.ClassifyMoves();
}

// Both searches must find the same moves and sort them alike before either is timed; the moves
// per board, -1 when they differ.
double CheckedMovesPerBoard(int side)
{
    static std::map<int, double> checked;
    const auto known = checked.find(side);
    if (known != checked.end()) return known->second;
    size_t moves = 0;
    bool same = true;
    const auto& boards = SettledBoards(side);
    for (const auto& board : boards) {
        FastSearch(board->field);
        // A copy is needed, because PlainSearch overwrites the lists of the same field.
        const Classes fast = Found(board->field);
        PlainSearch(board->field);
        same = same && Found(board->field) == fast;
        moves += fast.moves.size();
    }
    // The division needs at least one board; BM_Moves makes sure of that by checking for all eight
    // first. 160 moves on 8 boards give 20.
    return checked[side] = same ? double(moves) / double(boards.size()) : -1.0;
}

template <void (*Search)(GameField&)>
void BM_Moves(benchmark::State& state)
{
    const int side = int(state.range(0));
    const auto& boards = SettledBoards(side);
    if (boards.size() != size_t(kBoardsPerSide)) {
        state.SkipWithError("a board did not load");
        return;
    }
    // Called before the loop, so the check is never part of the time. Its result is cached per
    // side.
    const double movesPerBoard = CheckedMovesPerBoard(side);
    if (movesPerBoard < 0.0) {
        state.SkipWithError("the two searches found different moves");
        return;
    }
    size_t next = 0;
    for (auto _ : state) {
        GameField& field = boards[next]->field;
        Search(field);
        benchmark::DoNotOptimize(field.blockedMoves.data());
        // Goes round the boards, so the figure is an average over eight positions and not the cost
        // of one.
        next = (next + 1) % boards.size();
    }
    state.counters["moves/board"] = movesPerBoard;
}

// These plain wrappers give the benchmarks the names that PrintTable looks up; renaming one
// empties its column.
void BM_FastMoves(benchmark::State& state) { BM_Moves<FastSearch>(state); }
void BM_PlainMoves(benchmark::State& state) { BM_Moves<PlainSearch>(state); }

BENCHMARK(BM_FastMoves)->Arg(8)->Arg(10)->Arg(64)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainMoves)->Arg(8)->Arg(10)->Arg(64)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// A new deal of the loaded map: the fill, the search for a first move, the drop-in.
void BM_Deal(benchmark::State& state)
{
    std::unique_ptr<Board> board = DealBoard(kDealSide, 1);
    if (!board) {
        state.SkipWithError("the map did not load");
        return;
    }
    for (auto _ : state) {
        // The generator is not seeded again here, so successive passes go on from where the last
        // deal left it.
        board->field.StartBoard();
        benchmark::DoNotOptimize(board->field.cells.data());
    }
}
BENCHMARK(BM_Deal)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The console output, and the medians kept for the table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        // Only the median aggregates are kept. The adjusted time is in the run's own unit, and
        // dividing by the unit's multiplier turns it into seconds: 250 microseconds / 1e6 =
        // 0.00025.
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                medians[run.run_name.function_name][run.run_name.args] =
                    run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }

    void PrintTable() const
    {
        // Gives 0 for a benchmark that did not run, for example because a filter left it out.
        auto median = [this](const char* function, const std::string& args) {
            const auto found = medians.find(function);
            if (found == medians.end()) return 0.0;
            const auto value = found->second.find(args);
            return value == found->second.end() ? 0.0 : value->second;
        };
        std::printf("\nmedians     fast ns   plain ns   plain/fast   fast ns per cell x ring\n");
        for (int side : kSides) {
            const std::string args = std::to_string(side);
            const double fast = median("BM_FastMoves", args) * 1e9;
            const double plain = median("BM_PlainMoves", args) * 1e9;
            // The side cubed: 512 for side 8 and 262,144 for side 64. If the fast search grows in
            // step with it, the last column stays level.
            const double work = double(side) * double(side) * double(side);
            // The test avoids a division by zero when the fast median is missing.
            std::printf("%3d x %-3d %10.0f %10.0f %12.1f %25.3f\n", side, side, fast, plain, fast > 0 ? plain / fast : 0.0, fast / work);
        }
        // BM_Deal has no argument, so its median is filed under an empty string.
        std::printf("deal %d x %d: %.1f ms\n", kDealSide, kDealSide, median("BM_Deal", "") * 1e3);
    }

private:
    std::map<std::string, std::map<std::string, double>> medians;
};

}  // namespace

int main(int argc, char** argv)
{
    // Takes the library's own flags out of argv, so whatever remains is unrecognised and ends the
    // run.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintTable();
    benchmark::Shutdown();
    return 0;
}
