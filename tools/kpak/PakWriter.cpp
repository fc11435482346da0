#include "tools/kpak/PakWriter.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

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
    std::string directory;
    std::string data;
    for (const PakFile& file : files) {
        if (file.name.empty() || file.name.size() > UINT16_MAX) {
            error = "bad entry name length: '" + file.name + "'";
            return false;
        }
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
    archive.clear();
    PutLittle32(archive, static_cast<uint32_t>(files.size()));
    PutLittle32(archive, static_cast<uint32_t>(KEngine::kPakHeaderSize + data.size()));
    PutLittle32(archive, static_cast<uint32_t>(total));
    archive += data;
    archive += directory;
    return true;
}

bool CollectPakFiles(const std::string& folder, std::vector<PakFile>& files, std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code failure;
    fs::recursive_directory_iterator walk(folder, failure);
    if (failure) {
        error = "cannot read folder '" + folder + "': " + failure.message();
        return false;
    }
    std::vector<fs::path> paths;
    for (const fs::directory_entry& entry : walk)
        if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        std::string name = path.lexically_relative(folder).generic_string();
        std::replace(name.begin(), name.end(), '/', '\\');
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
