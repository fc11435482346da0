#include "engine/foundation/PakCrc.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "engine/foundation/KMemoryStream.h"

using namespace KEngine;

TEST(PakCrc, ValuesOfTheFormat)
{
    EXPECT_EQ(ComputePakCrc("abc", 3), 0xCADBBE3Du);
    EXPECT_EQ(ComputePakCrc("", 0), 0xFFFFFFFFu);
}

// The register without final inversion is the complement of the usual CRC-32, at every length
// and alignment, and continuing it over pieces gives the value of the whole.
TEST(PakCrc, ComplementOfTheUsualCrcAtEveryLengthAndAlignment)
{
    std::vector<unsigned char> bytes(300);
    uint32_t seed = 12345;
    for (unsigned char& b : bytes) b = static_cast<unsigned char>((seed = seed * 1103515245u + 12345u) >> 24);
    for (size_t start = 0; start < 8; ++start) {
        for (size_t length = 0; length + start <= bytes.size(); length += 7) {
            const unsigned char* p = bytes.data() + start;
            uint32_t expected = ~uint32_t(crc32(0, p, uInt(length)));
            ASSERT_EQ(ComputePakCrc(p, length), expected) << start << " " << length;
            size_t half = length / 3;
            ASSERT_EQ(UpdatePakCrc(UpdatePakCrc(kPakCrcStart, p, half), p + half, length - half), expected);
        }
    }
    std::vector<unsigned char> large(size_t(1) << 20 | 13);
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<unsigned char>(i * 7 + (i >> 9));
    EXPECT_EQ(ComputePakCrc(large.data() + 3, large.size() - 3), ~uint32_t(crc32(0, large.data() + 3, uInt(large.size() - 3))));
}
