// kboard: deals a map the way a level starts and lets it settle, without screens.
//
//   kboard MAP [--seed N]   prints "board W H", then "tiles" and "pieces", each H lines of W codes
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/foundation/KFile.h"
#include "engine/foundation/Random.h"
#include "game/board/GameField.h"

namespace {

constexpr float kFrameTime = 1.0f / 64.0f;
constexpr int kFrameCap = 100000;

// Nothing to hear or see: no sounds, no effects, jewels at rest.
class QuietServices final : public BoardServices {
public:
    void PlaySound(const char*) override {}
    BoardEffectRef SpawnEffect(const char*, float, float) override { return {}; }
    void AcquireGraphics() override {}
    void ReleaseGraphics() override {}
    float AnimationSpeed(int) override { return 0.0f; }
    void StateChanged(int) override {}
};

int Usage()
{
    fprintf(stderr, "usage: kboard MAP [--seed N]\n");
    return 2;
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
    for (int i = 1; i < argc; ++i) {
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
    for (int frame = 0; frame < kFrameCap && field.state != kBoardNormal && field.state != kBoardComplete; ++frame) {
        field.Update(kFrameTime);
        field.events.clear();
    }
    printf("board %d %d\n", field.columns, field.rows);
    PrintGrid(field, "tiles", &FieldCell::tile, nullptr);
    PrintGrid(field, "pieces", nullptr, &Piece::type);
    return 0;
}
