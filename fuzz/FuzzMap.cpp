// Hostile map files through the board: load, goals tail, deal, frames until the board settles,
// then a refill of every third cell and the searches.
#include <cstdint>
#include <string>

#include "engine/foundation/KMemoryStream.h"
#include "engine/foundation/Random.h"
#include "game/board/GameField.h"
#include "game/board/QuietBoardServices.h"

namespace {

constexpr float kFrameTime = 1.0f / 8.0f;
constexpr int kFrameCap = 2000;

void Settle(GameField& field)
{
    for (int frame = 0; frame < kFrameCap && field.state != kBoardNormal && field.state != kBoardComplete; ++frame) {
        field.Update(kFrameTime);
        field.events.clear();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string bytes(reinterpret_cast<const char*>(data), size);
    KEngine::KMemoryStream stream(bytes.data(), int(bytes.size()));
    KEngine::SRand(1);
    QuietBoardServices services{1.0f};
    GameField field(services);
    LevelRules rules;
    rules.splashOwned = size & 1;
    if (!field.Load(stream, rules)) {
        if (!field.cells.empty() || field.state != kBoardEmpty) __builtin_trap();
        return 0;
    }
    LevelGoals goals;
    ReadGoalsTail(stream, goals);
    field.AddFigures(goals.figures);
    Settle(field);
    for (size_t i = 0; i < field.cells.size(); i += 3)
        if (!field.cells[i].IsHole()) field.EmptyCell(int(i));
    field.SetState(kBoardDelete);
    Settle(field);
    field.FindMoves();
    field.MatchSearch();
    for (int y = field.top - 30; y < field.top + field.height + 30; y += 17) field.CellAt(field.left + y % 61, y);
    return 0;
}
