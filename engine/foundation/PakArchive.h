// Pak archives: read-only concatenations of data files with a directory at the end, mounted into
// one global pak directory that KFile falls back to when a loose file is missing.
//
// Header {entry count, directory offset, file size: u32}, then per directory entry {size, offset,
// check value: u32; reserved: u16; name length: u16; name bytes}, little-endian.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KRawStream.h"
#include "engine/foundation/KString.h"

namespace KEngine {

constexpr int kPakHeaderSize = 12;
constexpr int kPakEntryHeaderSize = 16;
constexpr int kPakCrcChunkSize = 4 * 1024 * 1024;

struct PakEntry {
    KString fullName;  // mounted folder prefix + the entry's name
    int32_t pakIndex = 0;
    uint32_t offset = 0;
    uint32_t size = 0;
};

// A window on one entry of a mounted archive. It shares the archive, so it stays readable even
// when the archives are unmounted while it is open.
class KPakStream final : public KRawStream {
public:
    KPakStream(std::shared_ptr<KRawStream> archive, uint32_t offset, uint32_t size)
        : archive(std::move(archive)), offset(offset), size(size) {}
    int Read(void* buffer, int count) override;
    int Write(const void*, int) override { return -1; }
    int Seek(int position) override;
    int Tell() const override { return position; }
    int GetSize() const override { return static_cast<int>(size); }
    bool IsEof() const override { return uint32_t(position) >= size; }

private:
    std::shared_ptr<KRawStream> archive;
    uint32_t offset;
    uint32_t size;
    int position = 0;
};

// Mounts every "pak" file of the folder, logging each, then sorts the directory by name.
void LoadPakFiles(const KString& folder);
// Mounts one archive file under the folder prefix, with the same log lines as LoadPakFiles.
// True when it was accepted.
bool MountPakFile(const KString& prefix, const KString& path);
// The same for an archive that is already open; the stream is kept when accepted.
bool MountPakStream(const KString& prefix, const KString& name, std::unique_ptr<KRawStream> archive);
// Registers the archive's entries that pass their checks; -1 when the header is refused.
int LoadPakDirectory(const KString& prefix, KRawStream& archive, int32_t pakIndex);
// Check value of size bytes from offset; the stream's position is restored.
uint32_t ComputeStreamCrc(KRawStream& stream, uint32_t offset, uint32_t size);
// The first entry whose name equals the path without regard to case ("/" and "\" alike).
KPakStream* OpenPakStream(const KString& path);
void UnloadPakFiles();

const KArray<PakEntry>& GetPakDirectory();

}  // namespace KEngine
