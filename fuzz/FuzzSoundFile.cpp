// The sound decoders over hostile bytes: WAV and OGG into the output format, and the tracker
// module loader with a few blocks rendered.
#include <cstdint>
#include <libopenmpt/libopenmpt.h>
#include <vector>

#include "engine/platform/sound/sdl/SoundFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr int kBlocks = 4;
    constexpr size_t kBlockFrames = 1024;
    std::vector<uint8_t> bytes(data, data + size);
    KEngine::AudioError error;
    KEngine::DecodePcm(bytes, error);
    if (KEngine::ModulePtr module = KEngine::OpenModule(bytes, error)) {
        std::vector<float> out(kBlockFrames * 2);
        for (int i = 0; i < kBlocks; ++i)
            openmpt_module_read_interleaved_float_stereo(module.get(), KEngine::kAudioFrequency, kBlockFrames, out.data());
    }
    return 0;
}
