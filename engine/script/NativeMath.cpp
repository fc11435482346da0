#include "engine/script/NativeMath.h"

#include <cmath>
#include <utility>

#include "engine/foundation/Random.h"

namespace KEngine::Script::NativeMath {

namespace {

constexpr double kEndWeight = 0.99;
// asin's own float rounding of pi / 2 is half of this, so both ends come out exact.
constexpr float kPi = 3.14159265f;

template <typename T>
T Median(T a, T b, T c)
{
    if (b < a) std::swap(a, b);
    if (c < b) b = c < a ? a : c;
    return b;
}

// A whole float converted without leaving [low, high]: the float rounding of r x (n + 0.99)
// can step past n for large n, and an out-of-range conversion is undefined.
int32_t ToIntWithin(float whole, int32_t low, int32_t high)
{
    if (!(whole > float(low))) return low;
    if (!(whole < float(high))) return high;
    return static_cast<int32_t>(whole);
}

}  // namespace

float InvSqrt(float x) { return 1.0f / std::sqrt(x); }

float Atan2(float p, float q) { return std::atan2(q, p); }

float UnitFromRand(int value) { return static_cast<float>(value) / float(kRandMax); }

float SignedFromUnit(float r) { return 1.0f - 2.0f * r; }

float ArcsineFromUnit(float r) { return std::asin(2.0f * r - 1.0f) / kPi + 0.5f; }

int32_t RandomIntFromUnit(float r, int32_t n)
{
    if (n > 0) {
        float product = static_cast<float>(double(r) * (double(n) + kEndWeight));
        return ToIntWithin(std::floor(product), 0, n);
    }
    float product = static_cast<float>((double(n) - kEndWeight) * double(r));
    return ToIntWithin(std::ceil(product), n, 0);
}

int32_t MedianInt(int32_t a, int32_t b, int32_t c) { return Median(a, b, c); }

float MedianFloat(float a, float b, float c) { return Median(a, b, c); }

// INT_MIN has no positive counterpart; it stays itself, as the machine's own negation wraps.
int32_t AbsInt(int32_t x) { return x < 0 ? static_cast<int32_t>(0u - static_cast<uint32_t>(x)) : x; }

float Lerp(float a, float b, float t) { return a + t * (b - a); }

}  // namespace KEngine::Script::NativeMath
