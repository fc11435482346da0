// GameRecord: one game mode's progress of a profile, saved in "Game.bin" as a 126-byte block.
#pragma once

#include <cstdint>

struct GameRecord {
    static constexpr int kLevelCount = 100;
    static constexpr int kRuneCount = 5;
    static constexpr int kBombKindCount = 5;

    // The "numCoinsAtNewGame" setting, which the settings loader stores here; a new game's coins.
    static int32_t newGameCoins;

    int32_t progressLevel = 0;  // the highest level reached
    uint32_t artifacts = 0;     // bit i: artifact i collected
    bool levelFlags[kLevelCount] = {};
    int32_t currentLevel = 0;
    int32_t totalScore = 0;  // the running total of the current run
    int32_t coins = 0;
    int32_t runesOwned = 0;
    int32_t runeLevels[kRuneCount] = {};
    bool bombsOwned[kBombKindCount] = {};
    int32_t manaLevel = 0;

    // A new game: nothing reached or collected, the configured coins and the first bomb kind.
    void Reset();

    bool operator==(const GameRecord&) const = default;
};
