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

// Every regular file under folder, sorted, named relative to it with "\" separators. A link to a
// file outside the folder is skipped with a warning. False (with the reason) when a folder under
// it cannot be read, no file is found, or a name would make a wrong entry: one holding a control
// character or a "\" of its own, or one the engine's lookup (which ignores letter case) cannot
// tell from another.
bool CollectPakFiles(const std::string& folder, std::vector<PakFile>& files, std::vector<std::string>& warnings,
                     std::string& error);

// The name with control characters written as \xNN, for one line of output.
std::string PrintableName(const std::string& name);

}  // namespace KTools
