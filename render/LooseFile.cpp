/*
 * Finds a file whose path may differ in letter case from the one asked for, searching folder by
 * folder, and reads files whole up to a size limit.
 */
#include "render/LooseFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <strings.h>

namespace KEngine::Render {

std::string ResolveLooseFile(const char* path)
{
    if (!path || !*path) return {};
    std::string wanted(path);
    std::replace(wanted.begin(), wanted.end(), '\\', '/');
    struct stat info;
    // A folder at this exact path ends the search with an empty result.
    if (stat(wanted.c_str(), &info) == 0) return S_ISREG(info.st_mode) ? wanted : std::string();

    // Walk the path one name at a time, matching each missing name in its folder.
    std::string resolved = wanted[0] == '/' ? "/" : "";
    size_t start = 0;
    while (start < wanted.size()) {
        size_t end = wanted.find('/', start);
        if (end == std::string::npos) end = wanted.size();
        const std::string name = wanted.substr(start, end - start);
        start = end + 1;
        if (name.empty()) continue;
        std::string next = resolved + name;
        // Names that exist as written are kept; only a missing one costs a folder listing. With
        // "data/a.png" on disk, "Data\A.png" becomes "data/" and then "data/a.png" where case
        // matters.
        if (stat(next.c_str(), &info) != 0) {
            std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(resolved.empty() ? "." : resolved.c_str()), closedir);
            if (!folder) return {};
            std::string best;
            while (const dirent* entry = readdir(folder.get())) {
                if (strcasecmp(entry->d_name, name.c_str()) == 0 && (best.empty() || entry->d_name < best))
                    best = entry->d_name;
            }
            if (best.empty()) return {};
            next = resolved + best;
        }
        resolved = end < wanted.size() ? next + "/" : next;
    }
    return stat(resolved.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? resolved : std::string();
}

bool ReadLooseFile(const std::string& path, size_t maxBytes, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
    if (!file) return false;
    if (fseek(file.get(), 0, SEEK_END) != 0) return false;
    const long size = ftell(file.get());
    // ftell gives -1 on failure, so the sign is tested before the cast to size_t.
    if (size < 0 || size_t(size) > maxBytes || fseek(file.get(), 0, SEEK_SET) != 0) return false;
    bytes.resize(size_t(size));
    // A short read returns false with bytes already at full size, so the content counts only on
    // true. An empty file succeeds.
    return fread(bytes.data(), 1, bytes.size(), file.get()) == bytes.size();
}

}  // namespace KEngine::Render
