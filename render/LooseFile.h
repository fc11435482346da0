// Loose files of the texture loader. The render library stands apart from the engine's file
// layer, so it finds its files itself, the same way: engine paths use backslashes, and a name
// that is missing is matched in its folder without regard to letter case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace KEngine::Render {

// The path of an existing file on this system, or empty. Where several names differ only in
// letter case, the first in byte order wins, so the result does not depend on the file system.
std::string ResolveLooseFile(const char* path);

// The whole file; false when it cannot be read or is larger than maxBytes.
bool ReadLooseFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes);

}  // namespace KEngine::Render
