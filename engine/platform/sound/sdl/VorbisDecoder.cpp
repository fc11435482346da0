// OGG Vorbis through libvorbisfile, reading from memory. (stb_vorbis was the first choice; its
// header parser writes out of bounds on corrupt comment headers, so hostile files go to the
// fuzzed reference decoder instead.)
#include "engine/platform/sound/sdl/SoundFile.h"

#include <algorithm>
#include <cstring>

#define OV_EXCLUDE_STATIC_CALLBACKS
#include <vorbis/vorbisfile.h>

namespace KEngine {

namespace {

constexpr int kReadFrames = 4096;
constexpr int kMaxChannels = 8;
// Holes in the data are skipped; this many in a row end the decoding.
constexpr int kMaxHoles = 64;

struct MemoryReader {
    const std::vector<uint8_t>& bytes;
    size_t offset = 0;
};

size_t Read(void* target, size_t size, size_t count, void* source)
{
    auto& reader = *static_cast<MemoryReader*>(source);
    if (size == 0) return 0;
    size_t items = std::min(count, (reader.bytes.size() - reader.offset) / size);
    if (items) memcpy(target, reader.bytes.data() + reader.offset, items * size);
    reader.offset += items * size;
    return items;
}

int Seek(void* source, ogg_int64_t offset, int whence)
{
    auto& reader = *static_cast<MemoryReader*>(source);
    ogg_int64_t base = whence == SEEK_CUR ? ogg_int64_t(reader.offset)
                       : whence == SEEK_END ? ogg_int64_t(reader.bytes.size())
                                            : 0;
    ogg_int64_t position = base + offset;
    if (position < 0 || position > ogg_int64_t(reader.bytes.size())) return -1;
    reader.offset = size_t(position);
    return 0;
}

long Tell(void* source)
{
    return long(static_cast<MemoryReader*>(source)->offset);
}

}  // namespace

bool DecodeVorbis(const std::vector<uint8_t>& bytes, std::vector<float>& samples, int& channels,
                  int& rate)
{
    samples.clear();
    MemoryReader reader{bytes};
    OggVorbis_File file;
    ov_callbacks callbacks{Read, Seek, nullptr, Tell};
    if (ov_open_callbacks(&reader, &file, nullptr, 0, callbacks) != 0) return false;
    vorbis_info* info = ov_info(&file, -1);
    channels = info ? info->channels : 0;
    rate = info ? int(info->rate) : 0;
    bool ok = channels >= 1 && channels <= kMaxChannels && rate >= kMinSampleRate && rate <= kMaxSampleRate;
    // No more samples than the longest sound has in the output format, whatever the channels and
    // rate: a small file of short packets can claim to play for minutes.
    size_t maxFrames = ok ? std::min(size_t(kMaxDecodedSeconds * rate), kMaxDecodedSamples / size_t(channels)) : 0;
    int holes = 0;
    while (ok) {
        float** pcm = nullptr;
        int link = 0;
        long frames = ov_read_float(&file, &pcm, kReadFrames, &link);
        if (frames == 0) break;
        if (frames == OV_HOLE && ++holes < kMaxHoles) continue;
        vorbis_info* current = ov_info(&file, link);
        // A chained file that changes its format mid-way is not one sound.
        if (frames < 0 || !current || current->channels != channels || current->rate != rate ||
            samples.size() / size_t(channels) + size_t(frames) > maxFrames) {
            ok = false;
            break;
        }
        holes = 0;
        for (long i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) samples.push_back(pcm[c][i]);
    }
    ov_clear(&file);
    return ok && !samples.empty();
}

}  // namespace KEngine
