/*
 * Fills a records table with its starting content, placeholder names beside falling scores and
 * levels without results.
 */
#include "game/player/RecordsTable.h"

using KEngine::KString;
using KEngine::KUString;

namespace {

constexpr int32_t kTopScoreStart = 100000;
constexpr int32_t kTopScoreStep = 10000;

}  // namespace

void RecordsTable::Reset()
{
    KUString empty = KUString::GetLocal(KString("SC_EMPTY"));
    if (empty.IsEmpty()) empty = KUString(u"Empty");
    for (int row = 0; row < kTopRowCount; ++row) {
        topNames[row] = empty;
        // Row 0 gets 100000, row 4 gets 100000 - 10000 * 4 = 60000, so rows start sorted.
        topScores[row] = kTopScoreStart - kTopScoreStep * row;
    }
    for (int level = 0; level < kLevelCount; ++level) {
        levelScoreHolders[level] = KUString();
        levelBestScores[level] = 0;
        levelTimeHolders[level] = KUString();
        levelBestTimes[level] = 0;
    }
}
