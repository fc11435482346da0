/*
 * Maps engine paths, with either kind of slash and any ASCII letter case, onto the POSIX file
 * system, and reads, lists, renames and saves files there. Engine paths pass through
 * ResolveSystemPath before they reach a system call. SaveSystemFile writes a synced temporary,
 * turns the current file into the backup, renames the temporary into place and syncs the folder;
 * the order matters, because the path then names either the old or the new contents if the process
 * stops midway. Failure reasons travel in errno, so clean-up code saves and restores it.
 */
#include "engine/foundation/SystemPath.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/foundation/Log.h"

namespace KEngine {

namespace {

// Folds ASCII letters only, whatever the locale; other bytes must match exactly.
char FoldCase(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool Exists(const std::string& path)
{
    struct stat info;
    // lstat does not follow links, so a dangling link counts as existing, whereas IsRegularFile
    // judges the link's target.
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
    // readdir gives no fixed order. Sorting makes listings repeatable, and also the choice between
    // names that differ only in case: "Data" comes before "data".
    std::sort(names.begin(), names.end());
    return names;
}

// Every byte, through short writes and interrupted calls.
bool WriteAll(int descriptor, const uint8_t* bytes, size_t size)
{
    while (size > 0) {
        ssize_t wrote = write(descriptor, bytes, size);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write of zero bytes reports no error, so errno is set here to give the caller a
        // reason.
        if (wrote == 0) {
            errno = EIO;
            return false;
        }
        bytes += wrote;
        size -= size_t(wrote);
    }
    return true;
}

// A new file with bytes, synced before it is closed; errno tells why when false, and opened
// whether the file was created (a folder or a FIFO in its place is not ours to remove).
bool WriteSyncedFile(const std::string& path, const uint8_t* bytes, size_t size, bool& opened)
{
    struct stat info;
    int descriptor = OpenRegularFile(path, O_WRONLY | O_CREAT | O_TRUNC, info);
    opened = descriptor >= 0;
    if (!opened) return false;
    bool ok = WriteAll(descriptor, bytes, size) && fsync(descriptor) == 0;
    // Keeps the reason of a failed write or fsync through close; when close alone fails, its own
    // errno stands.
    int saved = errno;
    if (close(descriptor) != 0 && ok) return false;
    errno = saved;
    return ok;
}

// A second name for the current file, so that renaming it over ".bak" replaces the backup in one
// step; a copy where the file system has no hard links. False with errno, or true with
// nothing made when there is no current file.
bool LinkCurrentFile(const std::string& path, const std::string& link, bool& made)
{
    made = false;
    // A link left by a save that stopped midway would make link() fail with EEXIST. Finding none
    // is the normal case.
    if (unlink(link.c_str()) != 0 && errno != ENOENT) return false;
    if (::link(path.c_str(), link.c_str()) == 0) {
        made = true;
        return true;
    }
    // No current file, as on a first save: made stays false and the caller skips the backup.
    if (errno == ENOENT) return true;
    // These errors mean a hard link cannot be made here, so the copy below stands in; others end
    // the save.
    if (errno != EPERM && errno != EXDEV && errno != ENOTSUP && errno != EMLINK) return false;
    std::vector<uint8_t> current;
    if (!ReadSystemFile(path, SIZE_MAX, current)) return errno == ENOENT;
    bool opened;
    if (!WriteSyncedFile(link, current.data(), current.size(), opened)) {
        int saved = errno;
        if (opened) unlink(link.c_str());
        errno = saved;
        return false;
    }
    made = true;
    return true;
}

bool SyncFolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    // The folder part: "saves/a" gives "saves", "/a" gives "/" and "a" gives ".".
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0) return false;
    bool ok = fsync(descriptor) == 0;
    int saved = errno;
    close(descriptor);
    errno = saved;
    return ok;
}

}  // namespace

bool SaveSystemFile(std::string_view enginePath, const void* bytes, size_t size)
{
    std::string path = ResolveSystemPath(enginePath);
    // Both temporaries sit beside the target because rename cannot cross file systems.
    std::string temporary = path + ".tmp";
    std::string backupLink = path + ".bak.tmp";
    auto fail = [&](bool removeTemporary) {
        // Read first, since unlink and Log may change errno.
        int reason = errno;
        if (removeTemporary) unlink(temporary.c_str());
        Log("Error: Cannot write save file '%s': %s.\n", path.c_str(), strerror(reason));
        return false;
    };
    if (path.empty()) {
        errno = ENOENT;
        return fail(false);
    }
    bool opened;
    if (!WriteSyncedFile(temporary, static_cast<const uint8_t*>(bytes), size, opened)) return fail(opened);

    bool linked = false;
    if (!LinkCurrentFile(path, backupLink, linked)) return fail(true);
    if (linked && rename(backupLink.c_str(), (path + ".bak").c_str()) != 0) {
        int why = errno;
        unlink(backupLink.c_str());
        errno = why;
        return fail(true);
    }
    if (rename(temporary.c_str(), path.c_str()) != 0) return fail(true);
    // The new file is already in place here, so a failed sync returns false although the path
    // names the new contents, and no temporary is left to remove.
    if (!SyncFolderOf(path)) return fail(false);
    return true;
}

bool SystemFileExists(std::string_view enginePath)
{
    return !enginePath.empty() && Exists(ResolveSystemPath(enginePath));
}

bool RenameSystemFile(std::string_view fromEnginePath, std::string_view toEnginePath)
{
    if (fromEnginePath.empty() || toEnginePath.empty()) return false;
    // The target is resolved too, so an existing file whose name differs only in case is replaced
    // instead of gaining a sibling.
    return rename(ResolveSystemPath(fromEnginePath).c_str(), ResolveSystemPath(toEnginePath).c_str()) == 0;
}

int OpenRegularFile(const std::string& systemPath, int flags, struct stat& info)
{
    // Without O_NONBLOCK, opening a FIFO could wait for its other end; this way the open returns
    // and the type check below refuses it. The flag is cleared again for a regular file.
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
    // Refuses a file that is too large before reading; the loop checks again because the file can
    // grow meanwhile.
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

// Returns an existing path as it is. Otherwise each missing component is replaced by the first
// folder entry equal to it without regard to case, and from the first one without a match the rest
// is kept as written. With "data/saves" on disk, "Data\Saves\New.sav" gives "data/saves/New.sav",
// so new files land in the existing folder.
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
    // start equals the size after a trailing slash; that round has an empty component and adds
    // nothing, so the slash is kept.
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string component = path.substr(start, end - start);
        bool last = end == path.size();
        if (!component.empty()) {
            std::string candidate = resolved + component;
            // "." and ".." are left out because FolderEntries does not list them, and a failed
            // search would stop the matching of later components.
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
    // An empty folder means the current one; a slash added to it would name the root.
    if (!folder.empty() && folder.back() != '/') folder += '/';
    std::vector<std::string> files;
    for (std::string& name : FolderEntries(folder)) {
        if (!extension.empty()) {
            if (name.size() <= extension.size()) continue;
            // For "a.pak" and "pak" the dot is expected at 5 - 3 - 1 = 1; the size test above
            // keeps this from going below zero.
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
    // Creates the last component only, so the parent must exist. A folder already there counts as
    // success, a file of that name does not.
    if (mkdir(folder.c_str(), 0755) == 0) return true;
    struct stat info;
    return errno == EEXIST && stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace KEngine
