// The check value of pak entries: the CRC-32 register of the reflected IEEE polynomial, started
// at all ones and never inverted at the end (the complement of the usual CRC-32).
#pragma once

#include <cstddef>
#include <cstdint>

namespace KEngine {

constexpr uint32_t kPakCrcStart = 0xFFFFFFFFu;

// Continues the register over size bytes.
uint32_t UpdatePakCrc(uint32_t crc, const void* data, size_t size);

inline uint32_t ComputePakCrc(const void* data, size_t size) { return UpdatePakCrc(kPakCrcStart, data, size); }

}  // namespace KEngine
