// Writes pak archives: a 12-byte header, the entries' bytes, then the directory.
#pragma once

#include <string>
#include <vector>

namespace KTools {

struct PakFile {
    std::string name;  // relative path with "\" separators
    std::string bytes;
};

// The archive's bytes; false (with a reason) when a name or the archive is too large for the
// format's 16-bit name lengths and 32-bit offsets.
bool BuildPak(const std::vector<PakFile>& files, std::string& archive, std::string& error);

// Every regular file under folder, sorted, named relative to it with "\" separators.
bool CollectPakFiles(const std::string& folder, std::vector<PakFile>& files, std::string& error);

}  // namespace KTools
