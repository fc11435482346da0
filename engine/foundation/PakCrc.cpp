#include "engine/foundation/PakCrc.h"

#include <array>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace KEngine {

namespace {

constexpr uint32_t kPolynomial = 0xEDB88320u;
// Sixteen bytes per step: table k advances a byte through k further bytes of zeros, so the
// sixteen lookups of one step are independent of each other.
constexpr int kSlices = 16;

using CrcTables = std::array<std::array<uint32_t, 256>, kSlices>;

constexpr CrcTables MakeTables()
{
    CrcTables tables{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? (c >> 1) ^ kPolynomial : c >> 1;
        tables[0][i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i)
        for (int k = 1; k < kSlices; ++k)
            tables[k][i] = (tables[k - 1][i] >> 8) ^ tables[0][tables[k - 1][i] & 0xFF];
    return tables;
}

constexpr CrcTables kTables = MakeTables();

inline uint32_t LoadLittle32(const unsigned char* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint32_t UpdateWithTables(uint32_t crc, const unsigned char* p, size_t size)
{
    while (size >= kSlices) {
        uint32_t a = LoadLittle32(p) ^ crc;
        uint32_t b = LoadLittle32(p + 4);
        uint32_t c = LoadLittle32(p + 8);
        uint32_t d = LoadLittle32(p + 12);
        crc = kTables[15][a & 0xFF] ^ kTables[14][(a >> 8) & 0xFF] ^ kTables[13][(a >> 16) & 0xFF] ^
              kTables[12][a >> 24] ^ kTables[11][b & 0xFF] ^ kTables[10][(b >> 8) & 0xFF] ^
              kTables[9][(b >> 16) & 0xFF] ^ kTables[8][b >> 24] ^ kTables[7][c & 0xFF] ^
              kTables[6][(c >> 8) & 0xFF] ^ kTables[5][(c >> 16) & 0xFF] ^ kTables[4][c >> 24] ^
              kTables[3][d & 0xFF] ^ kTables[2][(d >> 8) & 0xFF] ^ kTables[1][(d >> 16) & 0xFF] ^
              kTables[0][d >> 24];
        p += kSlices;
        size -= kSlices;
    }
    while (size--) crc = (crc >> 8) ^ kTables[0][(*p++ ^ crc) & 0xFF];
    return crc;
}

#if defined(__x86_64__)

#define KARVEX_CLMUL __attribute__((target("pclmul,sse4.1")))

KARVEX_CLMUL inline __m128i Load16(const unsigned char* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }

// x times x^k (low half) and x^(k+64) (high half), added to the next 16 bytes.
KARVEX_CLMUL inline __m128i Fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// Carry-less multiplication folds 64 bytes per step in four independent lanes, then reduces the
// 128-bit remainder to the 32-bit register (Barrett reduction). The constants are x^k mod P for
// the bit-reflected polynomial; size is a multiple of 16, at least 64.
KARVEX_CLMUL uint32_t UpdateWithClmul(uint32_t crc, const unsigned char* p, size_t size)
{
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i polyMu = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

    __m128i x1 = _mm_xor_si128(Load16(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
    __m128i x2 = Load16(p + 16), x3 = Load16(p + 32), x4 = Load16(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; p += 64, size -= 64) {
        x1 = Fold(x1, k1k2, Load16(p));
        x2 = Fold(x2, k1k2, Load16(p + 16));
        x3 = Fold(x3, k1k2, Load16(p + 32));
        x4 = Fold(x4, k1k2, Load16(p + 48));
    }
    x1 = Fold(x1, k3k4, x2);
    x1 = Fold(x1, k3k4, x3);
    x1 = Fold(x1, k3k4, x4);
    for (; size >= 16; p += 16, size -= 16) x1 = Fold(x1, k3k4, Load16(p));

    // 128 -> 64 bits, then 64 -> 32 bits.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k3k4, x1, 0x01));
    __m128i low = _mm_and_si128(x1, mask32);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(low, k5, 0x00));
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), polyMu, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, mask32), polyMu, 0x00);
    return static_cast<uint32_t>(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

bool HasClmul()
{
    static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
    return has;
}

#undef KARVEX_CLMUL
#endif

// Below this the table form is as fast as setting up the folding.
constexpr size_t kClmulMinimum = 64;

}  // namespace

uint32_t UpdatePakCrc(uint32_t crc, const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
#if defined(__x86_64__)
    if (size >= kClmulMinimum && HasClmul()) {
        size_t folded = size & ~size_t(15);
        crc = UpdateWithClmul(crc, p, folded);
        p += folded;
        size -= folded;
    }
#endif
    return UpdateWithTables(crc, p, size);
}

}  // namespace KEngine
