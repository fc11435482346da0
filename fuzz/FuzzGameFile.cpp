// "Game.bin" over hostile bytes: whatever reads whole is composed, read again and composed again;
// the two compositions must be equal, so a save never drifts from what the next start reads.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "game/player/GameFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    GameFileContents contents;
    if (!ParseGameFile(data, size, contents)) return 0;
    std::vector<uint8_t> first = ComposeGameFile(contents);
    GameFileContents again;
    if (!ParseGameFile(first.data(), first.size(), again)) abort();
    if (ComposeGameFile(again) != first) abort();
    return 0;
}
