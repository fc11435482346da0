// The engine's small maths vocabulary.
#pragma once

#include <cstdint>

namespace KEngine {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;
};

struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

// Rand() / 32767, in [0, 1].
float RandomUnit();
float Distance2D(Vec2 a, Vec2 b);
float Ceil(float x);
float FModF(float a, float b);
// Smallest power of two not below n (unsigned); 1 for 0 and 1.
uint32_t NextPowerOfTwo(uint32_t n);
// Counter-clockwise in a y-up frame.
void RotateVec2Degrees(Vec2& v, float angle);
// Angles in degrees; nine values in row order.
void EulerToMatrix(float m[9], float a, float b, float c);
// An animation time in frames taken into [0, n) for n > 0; a time that is not finite is 0.
float WrapFrameTime(float t, int32_t n);

}  // namespace KEngine
