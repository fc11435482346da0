// Builds pak archives for tests in a line: {{"Maps\\x.mp", "bytes"}, ...}.
#pragma once

#include <string>
#include <vector>

#include "tools/kpak/PakWriter.h"

namespace KTest {

// The archive's bytes with correct check values.
std::string MakePak(const std::vector<KTools::PakFile>& files);

// Little-endian u32 at offset of an archive's bytes, read and written, for corrupting fixtures.
uint32_t PakField(const std::string& archive, size_t offset);
void SetPakField(std::string& archive, size_t offset, uint32_t value);

}  // namespace KTest
