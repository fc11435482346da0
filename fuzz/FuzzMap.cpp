// Hostile map files through the board: load, goals tail, deal, frames until the board settles,
// drawn at rest, with its hint, mid-drag and mid-snap, then a refill of every third cell, drawn
// falling, and the searches. The same bytes as an artifact puzzle's mini map: loaded from a file,
// then dragged by a few of its own bytes and snapped.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/foundation/KMemoryStream.h"
#include "engine/foundation/Random.h"
#include "engine/platform/KRenderer2D.h"
#include "game/board/GameField.h"
#include "game/board/PuzzleField.h"
#include "game/board/QuietBoardServices.h"

namespace {

constexpr float kFrameTime = 1.0f / 8.0f;
constexpr int kFrameCap = 2000;

// Drawing goes nowhere: what counts is that every layer reads only what is there.
class NullRenderer final : public KEngine::KRenderer2D {
public:
    uint32_t GetWidth() override { return 800; }
    uint32_t GetHeight() override { return 600; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void SetClipRect(const KEngine::KClipRect*) override {}
    void FillRect(float, float, float, float, KEngine::KColour) override {}
    void DrawQuads(KEngine::KRenderMaterial*, KEngine::KColour, int, const KEngine::KQuad*) override {}
    void DrawRotatedQuads(KEngine::KRenderMaterial*, KEngine::KColour, int, const KEngine::KRotatedQuad*) override {}
    void DrawTiledQuad(KEngine::KRenderMaterial*, KEngine::KColour, const KEngine::KQuad&, float, float, bool,
                       bool) override {}
};

void Draw(GameField& field)
{
    NullRenderer renderer;
    field.Render(renderer);
    field.RenderEffects(renderer);
}

// A press somewhere on the board picked by two bytes, dragged by a third, drawn, released and
// drawn snapping.
void DrawDrag(GameField& field, const uint8_t* data, size_t size)
{
    if (size < 3 || field.width <= 0 || field.height <= 0) return;
    const int x = field.left + data[0] * field.width / 256, y = field.top + data[1] * field.height / 256;
    const int motion = int8_t(data[2]);
    if (!field.OnMouseDown(x, y, motion & 1, ~motion & 1)) return;
    field.OnMouseDrag(motion, motion / 2);
    Draw(field);
    field.OnMouseUp();
    field.Update(kFrameTime / 8);
    Draw(field);
}

void Settle(GameField& field)
{
    for (int frame = 0; frame < kFrameCap && field.state != kBoardNormal && field.state != kBoardComplete; ++frame) {
        field.Update(kFrameTime);
        field.events.clear();
    }
}

// The puzzle reads its map by path: one file in a folder of this process's own.
const std::string& PuzzleMapPath()
{
    static const std::string path = [] {
        char folder[] = "/tmp/fuzz_map.XXXXXX";
        if (!mkdtemp(folder)) abort();
        static std::string file = std::string(folder) + "/mini.mp";
        static std::string made = folder;
        atexit([] {
            unlink(file.c_str());
            rmdir(made.c_str());
        });
        return file;
    }();
    return path;
}

void PlayPuzzle(const uint8_t* data, size_t size)
{
    FILE* file = fopen(PuzzleMapPath().c_str(), "wb");
    if (!file) abort();
    if (size && fwrite(data, 1, size, file) != size) abort();
    fclose(file);

    PuzzleField puzzle;
    if (!puzzle.Load(PuzzleMapPath().c_str())) {
        if (puzzle.IsSolved() || puzzle.OnMouseDown(1, 1, 1, 0)) __builtin_trap();
        return;
    }
    for (int i = 0; i < kPuzzleCells; ++i)
        if (puzzle.CellAt(i % kPuzzleSide, i / kPuzzleSide).gem > kPuzzleGemThird) __builtin_trap();
    // The header's bytes, signed, as presses and moves.
    const int8_t* moves = reinterpret_cast<const int8_t*>(data + 2);
    for (int i = 0; i + 3 < kMapHeaderSize; i += 4) {
        puzzle.OnMouseDown(uint8_t(moves[i]) % 181, uint8_t(moves[i + 1]) % 181, moves[i + 2], moves[i + 3]);
        puzzle.OnMouseDrag(moves[i + 2], moves[i + 3]);
        puzzle.OnMouseDrag(moves[i + 3] * 8, moves[i + 2] * 8);
        puzzle.state = kPuzzleSnapping;
        for (int frame = 0; frame < 16 && puzzle.state != kPuzzleIdle; ++frame) puzzle.Update(1.0f / 8);
        if (puzzle.state != kPuzzleIdle || puzzle.offset != 0.0f) __builtin_trap();
    }
    int cells[kPuzzleCells] = {};
    for (uint8_t at : puzzle.grid) ++cells[at < kPuzzleCells ? at : 0];
    for (int count : cells)
        if (count != 1) __builtin_trap();
    puzzle.IsSolved();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    PlayPuzzle(data, size);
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
    Draw(field);
    if (field.FindMoves()) {
        field.ClassifyMoves();
        field.hintShown = field.PickHint();
        Draw(field);
    }
    DrawDrag(field, data, size);
    Settle(field);
    for (size_t i = 0; i < field.cells.size(); i += 3)
        if (!field.cells[i].IsHole()) field.EmptyCell(int(i));
    field.SetState(kBoardDelete);
    for (int frame = 0; frame < 4; ++frame) {
        field.Update(kFrameTime / 4);
        field.events.clear();
        Draw(field);
    }
    Settle(field);
    field.FindMoves();
    field.MatchSearch();
    for (int y = field.top - 30; y < field.top + field.height + 30; y += 17) field.CellAt(field.left + y % 61, y);
    return 0;
}
