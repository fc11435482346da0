// The engine's generator: the classic 15-bit linear congruential rule, values 0 to 32767,
// the same on every platform. Seeded once at start-up; tests seed it.
#pragma once

#include <cstdint>

namespace KEngine {

constexpr int kRandMax = 32767;

void SRand(uint32_t seed);
int Rand();

}  // namespace KEngine
