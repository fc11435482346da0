/*
 * Gathers the regular files under a folder and packs them into one archive held in memory.
 * CollectPakFiles walks the folder, drops links that lead outside it, sorts the paths and reads
 * each file into a PakFile whose name uses backslashes. BuildPak takes such a list and lays out
 * header, data and directory, with numbers stored low byte first. PrintableName makes names fit
 * for messages, and CollectPakFiles also uses it to detect control characters. Errors come back as
 * false plus a text.
 */
#include "tools/kpak/PakWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "engine/foundation/PakArchive.h"
#include "engine/foundation/PakCrc.h"

namespace KTools {

namespace {

void PutLittle32(std::string& out, uint32_t value)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

void PutLittle16(std::string& out, uint16_t value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>(value >> 8));
}

}  // namespace

bool BuildPak(const std::vector<PakFile>& files, std::string& archive, std::string& error)
{
    // Directory and data grow side by side because the directory goes last, yet its records need
    // the data offsets.
    std::string directory;
    std::string data;
    for (const PakFile& file : files) {
        if (file.name.empty() || file.name.size() > UINT16_MAX) {
            error = "bad entry name length: '" + file.name + "'";
            return false;
        }
        // Offsets count from the start of the archive. With a 12-byte header and 5 bytes already
        // in data, the next file starts at 17. The sum is 64-bit so the limit test below cannot
        // wrap.
        uint64_t offset = uint64_t(KEngine::kPakHeaderSize) + data.size();
        if (offset + file.bytes.size() > UINT32_MAX) {
            error = "archive larger than 4 GiB";
            return false;
        }
        PutLittle32(directory, static_cast<uint32_t>(file.bytes.size()));
        PutLittle32(directory, static_cast<uint32_t>(offset));
        PutLittle32(directory, KEngine::ComputePakCrc(file.bytes.data(), file.bytes.size()));
        PutLittle16(directory, 0);
        PutLittle16(directory, static_cast<uint16_t>(file.name.size()));
        directory += file.name;
        data += file.bytes;
    }
    uint64_t total = uint64_t(KEngine::kPakHeaderSize) + data.size() + directory.size();
    if (total > UINT32_MAX) {
        error = "archive larger than 4 GiB";
        return false;
    }
    // The output is touched only after the last check, so a failed call leaves the caller's
    // archive as it was.
    archive.clear();
    PutLittle32(archive, static_cast<uint32_t>(files.size()));
    PutLittle32(archive, static_cast<uint32_t>(KEngine::kPakHeaderSize + data.size()));
    PutLittle32(archive, static_cast<uint32_t>(total));
    archive += data;
    archive += directory;
    return true;
}

std::string PrintableName(const std::string& name)
{
    std::string printable;
    // With a signed char, bytes from 0x80 up would be negative and escaped as control characters.
    // Unsigned, they pass unchanged and UTF-8 names stay readable.
    for (unsigned char c : name) {
        if (c >= 0x20 && c != 0x7F) {
            printable += char(c);
            continue;
        }
        char escaped[5];
        snprintf(escaped, sizeof escaped, "\\x%02X", c);
        printable += escaped;
    }
    return printable;
}

bool CollectPakFiles(const std::string& folder, std::vector<PakFile>& files, std::vector<std::string>& warnings,
                     std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code failure;
    fs::path root = fs::canonical(folder, failure);
    fs::recursive_directory_iterator walk(folder, failure);
    if (failure) {
        error = "cannot read folder '" + folder + "': " + failure.message();
        return false;
    }
    // The walk reports a folder it cannot enter (unreadable, or gone since it was listed) on the
    // step after that folder's own entry.
    std::vector<fs::path> paths;
    // Remembers the last entry reached, so a failed step can name the folder it failed on.
    fs::path visited = folder;
    for (; walk != fs::recursive_directory_iterator(); walk.increment(failure)) {
        if (failure) break;
        const fs::directory_entry& entry = *walk;
        visited = entry.path();
        std::error_code unused;
        if (!entry.is_regular_file(unused)) continue;
        if (entry.is_symlink(unused)) {
            // Target and root are both canonical, so the relative path starts with ".." exactly
            // when the target lies outside the folder.
            fs::path target = fs::canonical(entry.path(), unused);
            fs::path inside = target.lexically_relative(root);
            if (unused || inside.empty() || *inside.begin() == "..") {
                warnings.push_back("skipped '" + PrintableName(entry.path().string()) +
                                   "': a link to a file outside the folder");
                continue;
            }
        }
        paths.push_back(entry.path());
    }
    if (failure) {
        error = "cannot read '" + PrintableName(visited.string()) + "': " + failure.message();
        return false;
    }
    if (paths.empty()) {
        error = "no files under '" + folder + "': an archive needs at least one";
        return false;
    }
    // Directory iteration has no fixed order. Sorting gives the same archive for the same files.
    std::sort(paths.begin(), paths.end());
    std::map<std::string, std::string> byLookupName;
    for (const fs::path& path : paths) {
        std::string name = path.lexically_relative(folder).generic_string();
        std::string printable = PrintableName(name);
        if (printable != name) {
            error = "the name '" + printable + "' holds a control character";
            return false;
        }
        if (name.find('\\') != std::string::npos) {
            error = "the name '" + name + "' holds a \"\\\", the archive's own separator";
            return false;
        }
        std::replace(name.begin(), name.end(), '/', '\\');
        std::string lookup = name;
        for (char& c : lookup) c = char(tolower(static_cast<unsigned char>(c)));
        // The map keeps the first spelling under its lowercase form, so "A.txt" and "a.txt"
        // collide and the message can show both.
        auto [known, added] = byLookupName.emplace(lookup, name);
        if (!added) {
            error = "'" + known->second + "' and '" + name + "' differ only in letter case: the engine finds one";
            return false;
        }
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "cannot read '" + path.string() + "'";
            return false;
        }
        files.push_back({name, std::string(std::istreambuf_iterator<char>(in), {})});
    }
    return true;
}

}  // namespace KTools
