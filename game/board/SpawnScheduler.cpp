/*
 * Keeps a running stock of pieces owed: Step adds to it from a small pseudo-random walk below the
 * modulus, and HandOut moves pieces from it to the given count.
 */
#include "game/board/SpawnScheduler.h"

#include <algorithm>
#include <limits>

#include "engine/foundation/Random.h"

void SpawnScheduler::Init(int32_t value)
{
    value = std::max(value, 0);
    Rerandomise();
    // A value of 250 splits into 50 percent and 2 guaranteed, so a step adds 2 or 3 pieces.
    percent = value % modulus;
    guaranteed = value / modulus;
}

void SpawnScheduler::Rerandomise()
{
    // A step that divides the modulus would visit only part of the positions.
    do step = KEngine::Rand() % modulus + 1;
    while (modulus % step == 0);
    position = KEngine::Rand() % modulus;
    pending = 0;
    given = 0;
}

void SpawnScheduler::Step()
{
    position = int32_t((int64_t(multiplier) * position + step) % modulus);
    const int64_t grown = int64_t(pending) + (position < percent ? 1 : 0) + guaranteed;
    pending = int32_t(std::min<int64_t>(grown, std::numeric_limits<int32_t>::max()));
}

void SpawnScheduler::HandOut(int32_t count)
{
    pending -= count;
    given += count;
}
