// kboard: deals a map the way a level starts and lets it settle, without screens.
//
//   kboard MAP [--seed N] [--drag C,R,h|v,K]...   prints "board W H", then "tiles" and "pieces",
//   each H lines of W codes; every drag then prints its outcome, its resolve steps, the turn's
//   score and the settled board again.
#include <cerrno>
#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/foundation/KFile.h"
#include "engine/foundation/Random.h"
#include "game/board/GameField.h"
#include "game/board/QuietBoardServices.h"

namespace {

constexpr float kFrameTime = 1.0f / 64.0f;
constexpr int kFrameCap = 100000;

// Nothing to hear or see: no sounds, no effects, jewels at rest. Every resolve step that found
// groups is printed as the board enters its delete state.
class QuietServices final : public QuietBoardServices {
public:
    const GameField* field = nullptr;

    void StateChanged(int state) override
    {
        if (state != kBoardDelete || !field || field->groups.empty()) return;
        printf("resolve cascade %d groups %zu score %lld\n", field->cascade, field->groups.size(), (long long)field->lastStepScore);
    }
};

int Usage()
{
    fprintf(stderr, "usage: kboard MAP [--seed N] [--drag C,R,h|v,K]...\n");
    return 2;
}

struct DragOption {
    int column, row;
    char axis;
    int cells;
};

bool ParseDrag(const char* text, DragOption& drag)
{
    int consumed = 0;
    if (sscanf(text, "%d,%d,%c,%d%n", &drag.column, &drag.row, &drag.axis, &drag.cells, &consumed) != 4) return false;
    // Beyond a few turns of the largest ring a drag only takes longer.
    constexpr int kMostCells = 4 * kMaxBoardSide;
    return text[consumed] == '\0' && (drag.axis == 'h' || drag.axis == 'v') && drag.cells >= -kMostCells && drag.cells <= kMostCells;
}

// Frames and drained events until the board waits for the player again; the events' score.
long long Settle(GameField& field)
{
    long long score = 0;
    for (int frame = 0; frame < kFrameCap && field.state != kBoardNormal && field.state != kBoardComplete; ++frame) {
        field.Update(kFrameTime);
        for (const BoardEvent& event : field.events) score += event.score;
        field.events.clear();
    }
    return score;
}

void PrintGrid(const GameField& field, const char* title, int FieldCell::*tileField, int Piece::*pieceField)
{
    printf("%s\n", title);
    for (int row = 0; row < field.rows; ++row)
        for (int column = 0; column < field.columns; ++column) {
            const FieldCell& cell = field.cells[size_t(row * field.columns + column)];
            printf("%d%c", tileField ? cell.*tileField : cell.piece.*pieceField, column + 1 == field.columns ? '\n' : ' ');
        }
}

}  // namespace

int main(int argc, char** argv)
{
    const char* path = nullptr;
    unsigned long seed = 1;
    std::vector<DragOption> drags;
    for (int i = 1; i < argc; ++i) {
        DragOption drag;
        if (strcmp(argv[i], "--drag") == 0 && i + 1 < argc) {
            if (!ParseDrag(argv[++i], drag)) return Usage();
            drags.push_back(drag);
            continue;
        }
        if (strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
            char* end = nullptr;
            errno = 0;
            seed = strtoul(argv[++i], &end, 10);
            if (errno || *end || !*argv[i] || seed > 0xFFFFFFFFul) return Usage();
        } else if (!path && argv[i][0] != '-') {
            path = argv[i];
        } else {
            return Usage();
        }
    }
    if (!path) return Usage();

    KEngine::KFile map{KEngine::KString(path)};
    if (!map.OpenRead()) {
        fprintf(stderr, "Error: cannot open '%s'\n", path);
        return 1;
    }
    KEngine::SRand(uint32_t(seed));
    QuietServices services;
    GameField field(services);
    if (!field.Load(map, LevelRules{})) {
        fprintf(stderr, "Error: '%s' is not a map that loads\n", path);
        return 1;
    }
    field.mapName = path;
    Settle(field);
    printf("board %d %d\n", field.columns, field.rows);
    PrintGrid(field, "tiles", &FieldCell::tile, nullptr);
    PrintGrid(field, "pieces", nullptr, &Piece::type);
    services.field = &field;
    for (const DragOption& drag : drags) {
        if (drag.column < 0 || drag.column >= field.columns || drag.row < 0 || drag.row >= field.rows) {
            fprintf(stderr, "Error: cell %d,%d is outside the %d x %d board\n", drag.column, drag.row, field.columns, field.rows);
            return 1;
        }
        const FieldCell& cell = field.cells[size_t(drag.row * field.columns + drag.column)];
        const bool vertical = drag.axis == 'v';
        const int first = drag.cells < 0 ? -3 : 3;
        if (!field.OnMouseDown(cell.x + kHalfCell, cell.y + kHalfCell, vertical ? 0 : first, vertical ? first : 0)) {
            fprintf(stderr, "Error: the board refused a press on cell %d,%d\n", drag.column, drag.row);
            return 1;
        }
        long long turnScore = 0;
        for (int pixels = drag.cells * kCellSize; pixels != 0;) {
            const int step = pixels > 0 ? std::min(pixels, 10) : std::max(pixels, -10);
            field.OnMouseDrag(vertical ? 0 : step, vertical ? step : 0);
            field.Update(kFrameTime);
            for (const BoardEvent& event : field.events) turnScore += event.score;
            field.events.clear();
            pixels -= step;
        }
        const bool kept = field.previewMatched || field.bombMove;
        field.OnMouseUp();
        printf("drag %d %d %c %d %s\n", drag.column, drag.row, drag.axis, drag.cells, kept ? "kept" : "returned");
        turnScore += Settle(field);
        printf("turn score %lld\n", turnScore);
        PrintGrid(field, "tiles", &FieldCell::tile, nullptr);
        PrintGrid(field, "pieces", nullptr, &Piece::type);
    }
    return 0;
}
