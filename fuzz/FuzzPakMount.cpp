// The pak mount over hostile archive bytes: mount, open and read every entry, unmount.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/foundation/KString.h"
#include "engine/foundation/PakArchive.h"

using namespace KEngine;

namespace {

// An archive in memory, so a run costs no file system work.
class MemoryArchive final : public KRawStream {
public:
    MemoryArchive(const uint8_t* data, size_t size) : bytes(data, data + size) {}
    int Read(void* buffer, int count) override
    {
        if (!buffer || count < 0) return -1;
        size_t left = position < bytes.size() ? bytes.size() - position : 0;
        size_t take = size_t(count) < left ? size_t(count) : left;
        if (take) memcpy(buffer, bytes.data() + position, take);
        position += take;
        return int(take);
    }
    int Write(const void*, int) override { return -1; }
    int Seek(int target) override
    {
        if (target < 0) return -1;
        position = size_t(target);
        return target;
    }
    int Tell() const override { return int(position); }
    int GetSize() const override { return int(bytes.size()); }
    bool IsEof() const override { return position >= bytes.size(); }

private:
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    MountPakStream("Data\\", "Data\\fuzz.pak", std::make_unique<MemoryArchive>(data, size));
    char chunk[256];
    for (const PakEntry& entry : GetPakDirectory()) {
        std::unique_ptr<KPakStream> stream(OpenPakStream(entry.fullName));
        if (!stream) __builtin_trap();  // every mounted entry must be found again
        int total = 0;
        for (int got; (got = stream->Read(chunk, sizeof chunk)) > 0;) total += got;
        // Of equal names the first entry is found, so the size to expect is the stream's own.
        if (total != stream->GetSize()) __builtin_trap();
        stream->Seek(-1);
        stream->Seek(int(entry.size / 2));
        stream->Read(chunk, 1);
    }
    UnloadPakFiles();
    return 0;
}
