/*
 * Checks the generator against known first values per seed and over its whole output range; SRand
 * opens each run because Rand keeps its state between calls.
 */
#include "engine/foundation/Random.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(Random, FirstValuesOfASeed)
{
    struct Case { uint32_t seed; int values[5]; };
    const Case cases[] = {
        {1, {41, 18467, 6334, 26500, 19169}},
        {0, {38, 7719, 21238, 2437, 8855}},
    };
    for (const Case& c : cases) {
        KEngine::SRand(c.seed);
        for (int v : c.values) EXPECT_EQ(KEngine::Rand(), v) << c.seed;
    }
}

TEST(Random, ValuesCoverZeroTo32767)
{
    KEngine::SRand(12345);
    // Each bound starts at the opposite end, so the first value drawn replaces both.
    int low = KEngine::kRandMax, high = 0;
    for (int i = 0; i < 200000; ++i) {
        int v = KEngine::Rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, KEngine::kRandMax);
        low = std::min(low, v);
        high = std::max(high, v);
    }
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 32767);
}
