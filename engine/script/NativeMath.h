// The arithmetic of the engine's maths natives, apart from the script stack, so that every rule
// (rounding, medians, argument order) is stated once and tested on its own.
#pragma once

#include <cstdint>

namespace KEngine::Script::NativeMath {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;

// 1 / sqrt(x), the root rounded to a float first.
float InvSqrt(float x);
// y first, as the natives take it: atan2(q, p).
float Atan2(float p, float q);

// A generator value 0..32767 as a float in 0..1, both ends included.
float UnitFromRand(int value);
// 1 - 2r, in -1..1.
float SignedFromUnit(float r);
// asin(2r - 1) / pi + 0.5: 0..1, denser near both ends.
float ArcsineFromUnit(float r);
// An integer between 0 and n inclusive (n may be negative) for a unit value r.
int32_t RandomIntFromUnit(float r, int32_t n);

// The median of three, which clamps a value between two bounds given in either order.
int32_t MedianInt(int32_t a, int32_t b, int32_t c);
float MedianFloat(float a, float b, float c);

int32_t AbsInt(int32_t x);
float Lerp(float a, float b, float t);

}  // namespace KEngine::Script::NativeMath
