// The system boundary of the file layer. Engine paths use "\" separators and were written for a
// file system that ignores letter case; here they become "/" paths, and a name that is missing
// as written is looked up among its folder's entries without regard to case.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace KEngine {

// The system path of an engine path: separators mapped, each missing component replaced by the
// first entry of its folder (in sorted order) that differs only in letter case. Components that
// match nothing are kept as written, so the result also names files that are about to be created.
std::string ResolveSystemPath(std::string_view enginePath);

// A descriptor of the regular file at a system path, opened with the given open() flags, or -1.
// FIFOs, devices and folders are refused; opening never blocks, so a FIFO cannot hang the caller.
int OpenRegularFile(const std::string& systemPath, int flags, struct stat& info);

// The whole loose file at an engine path (resolved as above), for the libraries that open files
// by path themselves; false when it cannot be read or holds more than maxBytes.
bool ReadSystemFile(std::string_view enginePath, size_t maxBytes, std::vector<uint8_t>& bytes);

// Names (no folder) of the regular files in a folder whose name ends in "." + extension, compared
// without regard to case; every regular file when the extension is empty. Sorted byte-wise.
std::vector<std::string> ListSystemFolder(std::string_view engineFolder, std::string_view extension);

// Creates a folder (engine path); an existing one is fine.
bool MakeSystemFolder(std::string_view engineFolder);

// ASCII case folding, the comparison every engine path lookup uses; "/" and "\" are equal.
bool PathEqualsIgnoreCase(std::string_view a, std::string_view b);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace KEngine
