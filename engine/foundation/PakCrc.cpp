#include "engine/foundation/PakCrc.h"

#include <array>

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

}  // namespace

uint32_t UpdatePakCrc(uint32_t crc, const void* data, size_t size)
{
    const auto* p = static_cast<const unsigned char*>(data);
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

}  // namespace KEngine
