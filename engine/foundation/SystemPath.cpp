#include "engine/foundation/SystemPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace KEngine {

namespace {

char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool Exists(const std::string& path)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0;
}

bool IsRegularFile(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::string> FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return names;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

int OpenRegularFile(const std::string& systemPath, int flags, struct stat& info)
{
    int descriptor = open(systemPath.c_str(), flags | O_NONBLOCK | O_CLOEXEC, 0644);
    if (descriptor < 0) return -1;
    if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode)
        || fcntl(descriptor, F_SETFL, fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(descriptor);
        return -1;
    }
    return descriptor;
}

bool ReadSystemFile(std::string_view enginePath, size_t maxBytes, std::vector<uint8_t>& bytes)
{
    bytes.clear();
    if (enginePath.empty()) return false;
    struct stat info;
    int descriptor = OpenRegularFile(ResolveSystemPath(enginePath), O_RDONLY, info);
    if (descriptor < 0) return false;
    uint8_t chunk[64 * 1024];
    bool ok = uint64_t(info.st_size) <= maxBytes;
    while (ok) {
        ssize_t got = read(descriptor, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        if (bytes.size() + size_t(got) > maxBytes) {
            ok = false;
            break;
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(descriptor);
    if (!ok) bytes.clear();
    return ok;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

bool PathEqualsIgnoreCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i] == '\\' ? '/' : FoldCase(a[i]);
        char y = b[i] == '\\' ? '/' : FoldCase(b[i]);
        if (x != y) return false;
    }
    return true;
}

std::string ResolveSystemPath(std::string_view enginePath)
{
    std::string path(enginePath);
    std::replace(path.begin(), path.end(), '\\', '/');
    if (path.empty() || Exists(path)) return path;

    // Walk the components; once one is missing entirely, the rest cannot exist either.
    std::string resolved;
    size_t start = 0;
    if (path[0] == '/') {
        resolved = "/";
        start = 1;
    }
    bool searching = true;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(start, end - start);
        bool last = end == path.size();
        if (!component.empty()) {
            std::string candidate = resolved + component;
            if (searching && component != "." && component != ".." && !Exists(candidate)) {
                searching = false;
                for (const std::string& name : FolderEntries(resolved)) {
                    if (EqualsIgnoreCase(name, component)) {
                        candidate = resolved + name;
                        searching = true;
                        break;
                    }
                }
            }
            resolved = candidate;
        }
        if (!last) resolved += '/';
        start = end + 1;
    }
    return resolved;
}

std::vector<std::string> ListSystemFolder(std::string_view engineFolder, std::string_view extension)
{
    std::string folder = ResolveSystemPath(engineFolder);
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::vector<std::string> files;
    for (std::string& name : FolderEntries(folder)) {
        if (!extension.empty()) {
            if (name.size() <= extension.size()) continue;
            size_t dot = name.size() - extension.size() - 1;
            if (name[dot] != '.' || !EqualsIgnoreCase(std::string_view(name).substr(dot + 1), extension))
                continue;
        }
        if (IsRegularFile(folder + name)) files.push_back(std::move(name));
    }
    return files;
}

bool MakeSystemFolder(std::string_view engineFolder)
{
    std::string folder = ResolveSystemPath(engineFolder);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    if (folder.empty()) return false;
    if (mkdir(folder.c_str(), 0755) == 0) return true;
    struct stat info;
    return errno == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace KEngine
