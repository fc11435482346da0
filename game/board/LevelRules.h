// LevelRules: what the owner tells the board about the player when it loads a level.
#pragma once

#include <cstdint>

struct LevelRules {
    int32_t runeLevels[5] = {};  // swap, blast, stones, destroy, colour
    uint8_t megaAllowed = 0;
    uint8_t superOwned = 0;
    uint8_t giperOwned = 0;
    uint8_t splashOwned = 0;
    uint8_t shuffleOwned = 0;
    uint8_t autoplay = 0;
};
