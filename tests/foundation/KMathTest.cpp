/*
 * Checks the math helpers against small tables of worked values: powers of two, frame times,
 * rotations, distances and random numbers. Exact results are compared exactly, rotations within a
 * tolerance.
 */
#include "engine/foundation/KMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/foundation/Random.h"

using KEngine::Vec2;

TEST(KMath, NextPowerOfTwo)
{
    struct Case { uint32_t n; uint32_t power; };
    const Case cases[] = {
        {0, 1}, {1, 1}, {2, 2}, {3, 4}, {5, 8}, {64, 64}, {65, 128},
        {0x40000001u, 0x80000000u}, {0x80000000u, 0x80000000u},
    };
    for (const Case& c : cases) EXPECT_EQ(KEngine::NextPowerOfTwo(c.n), c.power) << c.n;
}

TEST(KMath, WrapFrameTimeTakesAnyTimeIntoTheFrames)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN(), kInf = std::numeric_limits<float>::infinity();
    // -1e-8 + 10 rounds to 10 in float, which is already outside the frames, so the greatest float
    // below 10 is expected instead.
    const float justBelowTen = std::nextafter(10.0f, 0.0f);
    struct Case { float t; int32_t n; float wrapped; };
    // Times in range come back as they are, bit for bit (-0 too); the others are wrapped.
    const Case cases[] = {
        {0.0f, 10, 0.0f}, {-0.0f, 10, -0.0f}, {2.5f, 10, 2.5f}, {justBelowTen, 10, justBelowTen},
        {10.0f, 10, 0.0f}, {12.5f, 10, 2.5f}, {-0.5f, 10, 9.5f}, {-1e-8f, 10, justBelowTen},
        {kNaN, 10, 0.0f}, {kInf, 10, 0.0f}, {-kInf, 10, 0.0f}, {0.5f, 1, 0.5f}, {0.0f, 0, 0.0f}, {3.0f, 0, 0.0f},
    };
    for (const Case& c : cases) {
        const float wrapped = KEngine::WrapFrameTime(c.t, c.n);
        // Comparing bits tells -0 from 0, which a float comparison treats as equal.
        EXPECT_EQ(std::bit_cast<uint32_t>(wrapped), std::bit_cast<uint32_t>(c.wrapped)) << c.t << " in " << c.n;
    }
}

TEST(KMath, EulerToMatrixRows)
{
    struct Case { float a, b, c; float m[9]; };
    // The nine numbers are three rows of three; b = 90 gives the rows (0, 0, 1), (0, 1, 0) and
    // (-1, 0, 0).
    const Case cases[] = {
        {0, 0, 0, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {0, 90, 0, {0, 0, 1, 0, 1, 0, -1, 0, 0}},
        {90, 0, 0, {1, 0, 0, 0, 0, -1, 0, 1, 0}},
        {0, 0, 90, {0, 1, 0, -1, 0, 0, 0, 0, 1}},
    };
    for (const Case& c : cases) {
        float m[9];
        KEngine::EulerToMatrix(m, c.a, c.b, c.c);
        // Sine and cosine of a converted right angle are not exactly 0 or 1, hence the tolerance.
        for (int i = 0; i < 9; ++i) EXPECT_NEAR(m[i], c.m[i], 1e-6f) << c.a << " " << c.b << " " << c.c << " [" << i << "]";
    }
}

TEST(KMath, RotateVec2DegreesTurnsCounterClockwise)
{
    struct Case { Vec2 v; float angle; Vec2 rotated; };
    const Case cases[] = {
        {{1, 0}, 90, {0, 1}}, {{0, 1}, 90, {-1, 0}}, {{1, 0}, 180, {-1, 0}},
        {{1, 0}, -90, {0, -1}}, {{2, 3}, 0, {2, 3}}, {{2, 0}, 45, {1.4142135f, 1.4142135f}},
    };
    for (const Case& c : cases) {
        Vec2 v = c.v;
        KEngine::RotateVec2Degrees(v, c.angle);
        EXPECT_NEAR(v.x, c.rotated.x, 1e-6f) << c.angle;
        EXPECT_NEAR(v.y, c.rotated.y, 1e-6f) << c.angle;
    }
}

TEST(KMath, Distance2D)
{
    EXPECT_FLOAT_EQ(KEngine::Distance2D({1, 1}, {4, 5}), 5.0f);
    EXPECT_FLOAT_EQ(KEngine::Distance2D({-2, 0}, {-2, 0}), 0.0f);
}

TEST(KMath, RandomUnitSpansZeroToOne)
{
    // The seed fixes the sequence, so the first value is known and the loop below gives the same
    // result on every run.
    KEngine::SRand(1);
    EXPECT_FLOAT_EQ(KEngine::RandomUnit(), 41.0f / 32767.0f);
    // Both start at the opposite end of the range, so only drawn values can bring them to 0 and 1.
    float low = 1, high = 0;
    for (int i = 0; i < 200000; ++i) {
        float u = KEngine::RandomUnit();
        low = std::min(low, u);
        high = std::max(high, u);
    }
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 1.0f);
}
