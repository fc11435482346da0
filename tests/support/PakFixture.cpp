/*
 * Builds archives in memory and patches their 32-bit fields; a build error aborts the test
 * program.
 */
#include "tests/support/PakFixture.h"

#include <cstdlib>

namespace KTest {

std::string MakePak(const std::vector<KTools::PakFile>& files)
{
    std::string archive, error;
    if (!KTools::BuildPak(files, archive, error)) std::abort();
    return archive;
}

uint32_t PakField(const std::string& archive, size_t offset)
{
    uint32_t value = 0;
    // Goes from the highest byte down: 78 56 34 12 reads as 0x12345678. An offset past the end
    // throws through at().
    for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(archive.at(offset + size_t(i)));
    return value;
}

void SetPakField(std::string& archive, size_t offset, uint32_t value)
{
    for (int i = 0; i < 4; ++i) archive.at(offset + size_t(i)) = static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace KTest
