// RecordsTable: one game mode's local top ten and the best score and best time of every level.
#pragma once

#include <cstdint>

#include "engine/foundation/KUString.h"

struct RecordsTable {
    static constexpr int kTopRowCount = 10;
    static constexpr int kLevelCount = 100;

    KEngine::KUString topNames[kTopRowCount];
    int32_t topScores[kTopRowCount] = {};  // highest first
    KEngine::KUString levelScoreHolders[kLevelCount];
    int32_t levelBestScores[kLevelCount] = {};
    KEngine::KUString levelTimeHolders[kLevelCount];
    int32_t levelBestTimes[kLevelCount] = {};

    // Ten rows of the localised "SC_EMPTY" text ("Empty" when it has none) with 100000 down to
    // 10000; every level without a holder and with no best score or time.
    void Reset();
};
