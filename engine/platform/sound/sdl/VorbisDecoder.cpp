// OGG Vorbis through stb_vorbis, the one place that compiles it.
#include "engine/platform/sound/sdl/SoundFile.h"

#include <climits>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-value"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmisleading-indentation"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#define STB_VORBIS_NO_STDIO
#define STB_VORBIS_NO_PUSHDATA_API
#include <stb/stb_vorbis.h>
#pragma GCC diagnostic pop

namespace KEngine {

bool DecodeVorbis(const std::vector<uint8_t>& bytes, std::vector<float>& samples, int& channels,
                  int& rate)
{
    samples.clear();
    if (bytes.empty() || bytes.size() > size_t(INT_MAX)) return false;
    int error = 0;
    stb_vorbis* vorbis = stb_vorbis_open_memory(bytes.data(), int(bytes.size()), &error, nullptr);
    if (!vorbis) return false;
    stb_vorbis_info info = stb_vorbis_get_info(vorbis);
    channels = info.channels;
    rate = int(info.sample_rate);
    bool ok = channels >= 1 && channels <= 8 && rate >= 1;
    size_t maxFrames = ok ? size_t(kMaxDecodedSeconds * rate) : 0;
    while (ok) {
        float** output = nullptr;
        int frameChannels = 0;
        int frames = stb_vorbis_get_frame_float(vorbis, &frameChannels, &output);
        if (frames <= 0) break;
        if (frameChannels != channels || samples.size() / size_t(channels) + size_t(frames) > maxFrames) {
            ok = false;
            break;
        }
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c) samples.push_back(output[c][i]);
    }
    stb_vorbis_close(vorbis);
    return ok && !samples.empty();
}

}  // namespace KEngine
