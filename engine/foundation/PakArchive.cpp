/*
 * Reads archive directories into g_directory and keeps the stream of each accepted archive in
 * g_archives. The two are tied by pakIndex, the position a stream is about to take, so
 * MountPakStream passes the current count to LoadPakDirectory before it appends. OpenPakStream
 * scans the directory and wraps the match in a KPakStream, which shares the archive's stream with
 * other windows.
 */
#include "engine/foundation/PakArchive.h"

#include <algorithm>
#include <vector>

#include "engine/foundation/ByteReader.h"
#include "engine/foundation/KDiskStream.h"
#include "engine/foundation/KFile.h"
#include "engine/foundation/Log.h"
#include "engine/foundation/PakCrc.h"
#include "engine/foundation/SystemPath.h"

namespace KEngine {

namespace {

KArray<PakEntry> g_directory;
KArray<std::shared_ptr<KRawStream>> g_archives;


bool ReadExactly(KRawStream& stream, void* buffer, int count)
{
    return stream.Read(buffer, count) == count;
}

}  // namespace

const KArray<PakEntry>& GetPakDirectory() { return g_directory; }

// [SECTION] KPakStream

int KPakStream::Read(void* buffer, int count)
{
    if (!buffer || count <= 0 || uint32_t(position) >= size) return -1;
    int64_t where = int64_t(offset) + position;
    // Windows on one archive share its position, so it is compared before each read and moved when
    // something else has left it elsewhere.
    if (archive->Tell() != where && archive->Seek(static_cast<int>(where)) != where) return -1;
    uint32_t left = size - uint32_t(position);
    // Cuts the request at the entry's end: with size 50 and position 40, a count of 64 takes 10.
    int take = uint32_t(count) < left ? count : static_cast<int>(left);
    int got = archive->Read(buffer, take);
    if (got < 0) return -1;
    position += got;
    return got;
}

int KPakStream::Seek(int target)
{
    // Clamps instead of failing: with size 50, a target of -3 gives 0 and 80 gives 50, the
    // position where IsEof turns true.
    if (target < 0) position = 0;
    else position = uint32_t(target) < size ? target : static_cast<int>(size);
    return position;
}

// [SECTION] Mounting

uint32_t ComputeStreamCrc(KRawStream& stream, uint32_t offset, uint32_t size)
{
    // LoadPakDirectory calls this between two directory entries, so without the restored position
    // it would read the next entry header out of file data.
    int saved = stream.Tell();
    uint32_t crc = kPakCrcStart;
    // Comparing as int64_t refuses an offset above INT32_MAX, whose cast is negative; the start
    // value is then returned with nothing read.
    if (size > 0 && stream.Seek(static_cast<int>(offset)) == int64_t(offset)) {
        std::vector<unsigned char> chunk(std::min<uint32_t>(size, kPakCrcChunkSize));
        uint32_t left = size;
        while (left > 0) {
            int want = static_cast<int>(std::min<uint32_t>(left, chunk.size()));
            int got = stream.Read(chunk.data(), want);
            if (got <= 0) break;
            crc = UpdatePakCrc(crc, chunk.data(), size_t(got));
            left -= uint32_t(got);
        }
    }
    stream.Seek(saved);
    return crc;
}

int LoadPakDirectory(const KString& prefix, KRawStream& archive, int32_t pakIndex)
{
    unsigned char header[kPakHeaderSize];
    if (!ReadExactly(archive, header, kPakHeaderSize)) return -1;
    uint32_t entryCount = ReadLE32(header);
    uint32_t directoryOffset = ReadLE32(header + 4);
    uint32_t fileSize = ReadLE32(header + 8);
    uint32_t archiveSize = uint32_t(archive.GetSize());
    if (archive.GetSize() < 0 || fileSize != archiveSize) return -1;
    if (directoryOffset > archiveSize || archive.Seek(static_cast<int>(directoryOffset)) != int64_t(directoryOffset))
        return -1;

    // One reserve for all the entries the directory can hold: growing step by step copies the
    // array once per step, which is quadratic in the entry count.
    uint32_t fitting = std::min(entryCount, (archiveSize - directoryOffset) / (kPakEntryHeaderSize + 1));
    // entryCount comes from the file, so the reserve is bounded by what fits: 170 bytes of
    // directory hold at most 10 entries of 16 header bytes and one name byte.
    g_directory.Reserve(int32_t(std::min<int64_t>(int64_t(g_directory.Count()) + fitting, INT32_MAX)));

    int count = 0;
    std::vector<char> name;
    for (uint32_t i = 0; i < entryCount; ++i) {
        unsigned char entry[kPakEntryHeaderSize];
        if (!ReadExactly(archive, entry, kPakEntryHeaderSize)) break;
        uint32_t size = ReadLE32(entry);
        uint32_t offset = ReadLE32(entry + 4);
        uint32_t check = ReadLE32(entry + 8);
        uint16_t nameLength = ReadLE16(entry + 14);
        // A short read or an empty name ends the directory but keeps the entries registered so
        // far. Bad bounds or a bad check further down skip just one entry, since the stream then
        // already stands at the next.
        if (nameLength == 0) break;
        name.resize(nameLength);
        if (!ReadExactly(archive, name.data(), nameLength)) break;
        // An entry that does not lie inside the archive is as bad as one that fails its check.
        if (uint64_t(offset) + size > archiveSize) continue;
        if (ComputeStreamCrc(archive, offset, size) != check) continue;
        PakEntry& added = g_directory.Append(PakEntry{});
        added.fullName = prefix + KString(name.data(), nameLength);
        added.pakIndex = pakIndex;
        added.offset = offset;
        added.size = size;
        ++count;
    }
    return count;
}

bool MountPakStream(const KString& prefix, const KString& name, std::unique_ptr<KRawStream> archive)
{
    Log("  %s", name.CStr());
    if (!archive) {
        Log(" - can not open\n");
        return false;
    }
    int count = LoadPakDirectory(prefix, *archive, g_archives.Count());
    // Below 1 no entry was added, so the index passed above stays free for the next archive.
    if (count < 1) {
        Log(" - corrupted\n");
        return false;
    }
    g_archives.Append(std::shared_ptr<KRawStream>(archive.release()));
    Log(" - %i files\n", count);
    return true;
}

bool MountPakFile(const KString& prefix, const KString& path)
{
    return MountPakStream(prefix, path, std::unique_ptr<KRawStream>(OpenDiskStream(KDiskStream::kRead, path.CStr())));
}

void LoadPakFiles(const KString& folder)
{
    KString prefix = MakePath(folder, KString(), KString());
    Log("\n---- Initializing file system ----\n\n");
    // The list comes sorted by name, which fixes the mount order and thereby which archive comes
    // first for equal names.
    std::vector<std::string> files = ListSystemFolder(prefix.CStr(), "pak");
    if (files.empty()) {
        Log("LoadPakFiles: No data files were found.\n\n");
        return;
    }
    unsigned accepted = 0;
    for (const std::string& file : files)
        if (MountPakFile(prefix, prefix + file.c_str())) ++accepted;
    Log("LoadPakFiles: \n%u data files loaded.\n\n", accepted);
    // Stable, so of two equal names the one from the archive mounted first is found.
    if (g_directory.Count() > 1)
        std::stable_sort(g_directory.begin(), g_directory.end(),
                         [](const PakEntry& a, const PakEntry& b) { return a.fullName.Compare(b.fullName) < 0; });
}

KPakStream* OpenPakStream(const KString& path)
{
    std::string_view wanted(path.CStr(), path.Length());
    // The scan does not rely on sorting, so entries mounted singly through MountPakFile are found
    // as well.
    for (const PakEntry& entry : g_directory) {
        if (!PathEqualsIgnoreCase(std::string_view(entry.fullName.CStr(), entry.fullName.Length()), wanted)) continue;
        if (!g_archives.IsValidIndex(entry.pakIndex)) return nullptr;
        // The caller owns the returned stream.
        return new KPakStream(g_archives[entry.pakIndex], entry.offset, entry.size);
    }
    return nullptr;
}

void UnloadPakFiles()
{
    g_directory.Free();
    g_archives.Free();
}

}  // namespace KEngine
