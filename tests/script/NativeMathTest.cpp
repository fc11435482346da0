/*
 * Checks the math helpers against tables of expected results, a sweep over every generator value
 * and single calls at the edges. The random tests chain two helpers: UnitFromRand turns an integer
 * from the generator into a float from 0 to 1, and RandomIntFromUnit turns that into an integer
 * between 0 and n. The tests share no state, so they can run in any order.
 */
#include "engine/script/NativeMath.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "engine/foundation/Random.h"

namespace NM = KEngine::Script::NativeMath;

TEST(NativeMath, RandomIntCoversBothEndsOfItsRange)
{
    struct Case { int32_t n; int randValue; int32_t expected; };
    // The expected values fit scaling by |n| + 1, cutting toward zero and capping at n. With n =
    // -3, 8000 / 32767 * 4 is 0.98 and gives 0, 16383 gives 1.9999 and so -1, and 32767 gives 4,
    // capped to -3.
    const Case cases[] = {
        {1, 0, 0}, {1, 16383, 0}, {1, 16500, 1}, {1, 32767, 1},
        {-3, 0, 0}, {-3, 8000, 0}, {-3, 16383, -1}, {-3, 32767, -3},
        {0, 0, 0}, {0, 32767, 0},
        {10, 32767, 10}, {10, 1, 0},
        // The float product passes n here; the result stays inside the range.
        {INT_MAX, 32767, INT_MAX}, {INT_MIN, 32767, INT_MIN}, {16777217, 32767, 16777217},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NM::RandomIntFromUnit(NM::UnitFromRand(c.randValue), c.n), c.expected)
            << "n " << c.n << " rand " << c.randValue;
}

TEST(NativeMath, RandomIntStaysInRangeOverTheWholeGenerator)
{
    for (int32_t n : {1, -3, 7, -100}) {
        int32_t low = n < 0 ? n : 0, high = n < 0 ? 0 : n;
        bool seenLow = false, seenHigh = false;
        for (int v = 0; v <= KEngine::kRandMax; ++v) {
            int32_t x = NM::RandomIntFromUnit(NM::UnitFromRand(v), n);
            ASSERT_GE(x, low) << n;
            ASSERT_LE(x, high) << n;
            seenLow |= x == low;
            seenHigh |= x == high;
        }
        // Bounds alone would also pass a mapping that stops short of n, so both ends must have
        // turned up.
        EXPECT_TRUE(seenLow && seenHigh) << n;
    }
}

TEST(NativeMath, UnitValuesReachExactlyOneAndTheirDerivedRanges)
{
    EXPECT_EQ(NM::UnitFromRand(32767), 1.0f);
    EXPECT_EQ(NM::UnitFromRand(0), 0.0f);
    EXPECT_EQ(NM::SignedFromUnit(1.0f), -1.0f);
    EXPECT_EQ(NM::SignedFromUnit(0.0f), 1.0f);
    EXPECT_EQ(NM::ArcsineFromUnit(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(NM::ArcsineFromUnit(0.5f), 0.5f);
    EXPECT_EQ(NM::ArcsineFromUnit(1.0f), 1.0f);
}

TEST(NativeMath, MedianClampsWithBoundsInEitherOrder)
{
    struct Case { int32_t a, b, c, expected; };
    const Case cases[] = {
        {5, 10, 0, 5}, {-2, 0, 10, 0}, {12, 10, 0, 10},
        {5, 0, 10, 5}, {3, 3, 9, 3}, {INT_MIN, INT_MAX, 0, 0},
        {1, 2, 3, 2}, {1, 3, 2, 2}, {2, 1, 3, 2}, {2, 3, 1, 2}, {3, 1, 2, 2}, {3, 2, 1, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NM::MedianInt(c.a, c.b, c.c), c.expected) << c.a << " " << c.b << " " << c.c;
        // Every expected value in the table is small enough for a float to hold exactly, so plain
        // equality works here.
        EXPECT_EQ(NM::MedianFloat(float(c.a), float(c.b), float(c.c)), float(c.expected));
    }
}

TEST(NativeMath, ScalarRules)
{
    EXPECT_FLOAT_EQ(NM::Atan2(1.0f, 0.0f), 0.0f);  // p is x, q is y
    EXPECT_FLOAT_EQ(NM::Atan2(0.0f, 1.0f), 1.5707964f);
    EXPECT_FLOAT_EQ(NM::Atan2(-1.0f, 0.0f), 3.1415927f);
    EXPECT_FLOAT_EQ(NM::InvSqrt(4.0f), 0.5f);
    EXPECT_TRUE(std::isinf(NM::InvSqrt(0.0f)));
    EXPECT_EQ(NM::AbsInt(-7), 7);
    // The positive 2147483648 does not fit in int32_t, so the smallest int comes back unchanged.
    EXPECT_EQ(NM::AbsInt(INT_MIN), INT_MIN);
    EXPECT_FLOAT_EQ(NM::Lerp(2.0f, 6.0f, 0.25f), 3.0f);
    EXPECT_FLOAT_EQ(180.0f * NM::kDegToRad, 3.1415925f);
    EXPECT_FLOAT_EQ(3.1415927f * NM::kRadToDeg, 180.0f);
}
