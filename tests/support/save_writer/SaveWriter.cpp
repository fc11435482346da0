// The kill test's writer: loads the save files of $KARVEX_SAVE_DIR, then saves them over and over,
// each time one generation further, until it is killed. Every profile and record carries the
// generation, so a reader can tell a file written whole from one mixed of two saves.
// Writes one byte to stdout once loaded, so the test times its kill from there.
#include <unistd.h>

#include <cstdio>

#include "engine/foundation/Log.h"
#include "game/player/GameFile.h"

namespace {

constexpr int kProfileCount = 3;

void Stamp(GameFileContents& contents, int32_t generation)
{
    for (GameFileEntry& entry : contents.entries)
        for (GameRecord* record : {&entry.classic, &entry.timeless}) {
            record->coins = generation;
            record->totalScore = generation;
        }
    contents.classic.topScores[0] = contents.timeless.topScores[0] = generation;
}

}  // namespace

int main(int argc, char**)
{
    if (argc != 1) {
        fprintf(stderr, "usage: KARVEX_SAVE_DIR=<folder> karvex_save_writer\n");
        return 1;
    }
    GameFileContents contents;
    int32_t generation = 0;
    if (ReadSavedGameFile(contents)) {
        generation = contents.entries.empty() ? 0 : contents.entries[0].classic.coins;
    } else {
        contents = GameFileContents();
        contents.entries.resize(kProfileCount);
        for (int i = 0; i < kProfileCount; ++i) contents.entries[i].internalName = "Player" + std::to_string(i + 1);
    }
    if (write(STDOUT_FILENO, "L", 1) != 1) return 1;
    for (;;) {
        Stamp(contents, ++generation);
        if (!WriteSavedGameFile(contents)) {
            fprintf(stderr, "Error: a save failed.\n");
            return 1;
        }
    }
}
