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

// Replaces the file at an engine path with bytes so that the name always holds either the old or
// the new whole file, even when the process dies or the disk fills: the bytes go to "<name>.tmp",
// are synced, the old file is kept as "<name>.bak" and the temporary is renamed over the name.
// On failure the temporary is removed, the file and its .bak stay as they were,
// "Error: Cannot write save file '%s': %s.\n" is logged and the result is false.
bool SaveSystemFile(std::string_view enginePath, const void* bytes, size_t size);

// Whether anything (a file or a folder) stands at the engine path.
bool SystemFileExists(std::string_view enginePath);

// Renames a file; false when it cannot.
bool RenameSystemFile(std::string_view fromEnginePath, std::string_view toEnginePath);

// Names (no folder) of the regular files in a folder whose name ends in "." + extension, compared
// without regard to case; every regular file when the extension is empty. Sorted byte-wise.
std::vector<std::string> ListSystemFolder(std::string_view engineFolder, std::string_view extension);

// Creates a folder (engine path); an existing one is fine.
bool MakeSystemFolder(std::string_view engineFolder);

// ASCII case folding, the comparison every engine path lookup uses; "/" and "\" are equal.
bool PathEqualsIgnoreCase(std::string_view a, std::string_view b);
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace KEngine
