/*
 * Small stateless helpers for distances, wrapping, rotation and rounding, plus a random number
 * scaled from Rand.
 */
#include "engine/foundation/KMath.h"

#include <cmath>

#include "engine/foundation/Random.h"

namespace KEngine {

float RandomUnit() { return static_cast<float>(Rand()) / 32767.0f; }

float Distance2D(Vec2 a, Vec2 b)
{
    float dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

float Ceil(float x) { return std::ceil(x); }

float FModF(float a, float b) { return std::fmod(a, b); }

float WrapFrameTime(float t, int32_t n)
{
    const float count = float(n);
    // A playing animation's time is mostly in range already: its own remainder, no division.
    if (t >= 0.0f && t < count) return t;
    if (!std::isfinite(t)) return 0.0f;
    // fmod keeps the sign of the time: with n = 10, 23.5 gives 3.5, while -1.5 stays -1.5 and
    // becomes 8.5 below.
    float r = std::fmod(t, count);
    if (r < 0.0f) r += count;
    // A tiny negative time rounds up to n itself.
    return r < count ? r : std::nextafter(count, 0.0f);
}

uint32_t NextPowerOfTwo(uint32_t n)
{
    // 5 gives 8. The loop stops at the top bit, since another shift would make p zero and never
    // end; a larger n gets 0x80000000.
    uint32_t p = 1;
    while (p < n && p != 0x80000000u) p <<= 1;
    return p < n ? 0x80000000u : p;
}

void RotateVec2Degrees(Vec2& v, float angle)
{
    float a = angle * 3.1415927f / 180.0f;
    float c = std::cos(a), s = std::sin(a);
    // Both components need the old x and y, hence the temporary; (1, 0) turned by 90 degrees
    // becomes about (0, 1).
    Vec2 r{c * v.x - s * v.y, c * v.y + s * v.x};
    v = r;
}

void EulerToMatrix(float m[9], float a, float b, float c)
{
    const float k = 0.017453293f;
    float sa = std::sin(a * k), ca = std::cos(a * k);
    float sb = std::sin(b * k), cb = std::cos(b * k);
    float sc = std::sin(c * k), cc = std::cos(c * k);
    // Zero angles give the identity; c = 90 alone makes the first row about (0, 1, 0).
    m[0] = cb * cc;                  m[1] = cb * sc;                  m[2] = sb;
    m[3] = sa * sb * cc - ca * sc;   m[4] = ca * cc + sa * sb * sc;   m[5] = -sa * cb;
    m[6] = -sa * sc - ca * sb * cc;  m[7] = sa * cc - ca * sb * sc;   m[8] = ca * cb;
}

}  // namespace KEngine
