// Sound files of the SDL backend: path rules, WAV and OGG decoding, module loading.
#include "engine/platform/sound/sdl/SoundFile.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <libopenmpt/libopenmpt.h>

#include "engine/foundation/SystemPath.h"

namespace KEngine {

namespace {

// --- [SECTION] PCM conversion

// Raw audio in any SDL format into interleaved stereo float at the output rate.
std::shared_ptr<const PcmData> Convert(SDL_AudioFormat format, int channels, int rate,
                                       const uint8_t* data, size_t bytes, AudioError& error)
{
    error = AudioError::Format;
    if (channels < 1 || channels > 8 || rate < 1) return nullptr;
    size_t frameBytes = size_t(SDL_AUDIO_BITSIZE(format) / 8) * size_t(channels);
    if (frameBytes == 0) return nullptr;
    size_t frames = bytes / frameBytes;
    if (double(frames) / rate > kMaxDecodedSeconds) return nullptr;

    SDL_AudioCVT cvt;
    if (SDL_BuildAudioCVT(&cvt, format, Uint8(channels), rate, AUDIO_F32SYS, 2, kAudioFrequency) < 0)
        return nullptr;
    size_t usable = frames * frameBytes;
    size_t growth = cvt.len_mult > 0 ? size_t(cvt.len_mult) : 1;
    if (usable > size_t(INT32_MAX) / growth) return nullptr;
    std::vector<uint8_t> work(usable * growth);
    if (usable) memcpy(work.data(), data, usable);
    cvt.buf = work.data();
    cvt.len = int(usable);
    if (cvt.needed && SDL_ConvertAudio(&cvt) != 0) return nullptr;
    size_t outBytes = cvt.needed ? size_t(cvt.len_cvt) : usable;

    auto pcm = std::make_shared<PcmData>();
    pcm->samples.resize(outBytes / sizeof(float) / 2 * 2);
    memcpy(pcm->samples.data(), work.data(), pcm->samples.size() * sizeof(float));
    error = AudioError::None;
    return pcm;
}

std::shared_ptr<const PcmData> DecodeWav(const std::vector<uint8_t>& bytes, AudioError& error)
{
    error = AudioError::Format;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), int(bytes.size()));
    if (!rw) return nullptr;
    SDL_AudioSpec spec;
    Uint8* buffer = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV_RW(rw, 1, &spec, &buffer, &length)) return nullptr;
    auto pcm = Convert(spec.format, spec.channels, spec.freq, buffer, length, error);
    SDL_FreeWAV(buffer);
    return pcm;
}

bool HasTag(const std::vector<uint8_t>& bytes, size_t offset, const char* tag)
{
    size_t length = strlen(tag);
    return bytes.size() >= offset + length && memcmp(bytes.data() + offset, tag, length) == 0;
}

}  // namespace

// --- [SECTION] Files

bool ReadSoundFile(const char* path, std::vector<uint8_t>& bytes, AudioError& error)
{
    bool ok = path && ReadSystemFile(path, kMaxSoundFileBytes, bytes);
    error = ok ? AudioError::None : AudioError::FileOpen;
    return ok;
}

std::shared_ptr<const PcmData> DecodePcm(const std::vector<uint8_t>& bytes, AudioError& error)
{
    error = AudioError::Format;
    if (bytes.size() > size_t(INT32_MAX)) return nullptr;
    if (HasTag(bytes, 0, "RIFF") && HasTag(bytes, 8, "WAVE")) return DecodeWav(bytes, error);
    if (HasTag(bytes, 0, "OggS")) {
        std::vector<float> samples;
        int channels = 0, rate = 0;
        if (!DecodeVorbis(bytes, samples, channels, rate)) return nullptr;
        return Convert(AUDIO_F32SYS, channels, rate, reinterpret_cast<const uint8_t*>(samples.data()),
                       samples.size() * sizeof(float), error);
    }
    return nullptr;
}

// --- [SECTION] Modules

void ModuleDeleter::operator()(openmpt_module* module) const
{
    openmpt_module_destroy(module);
}

ModulePtr OpenModule(const std::vector<uint8_t>& bytes, AudioError& error)
{
    int status = 0;
    openmpt_module* module = openmpt_module_create_from_memory2(
        bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr, nullptr, nullptr, &status,
        nullptr, nullptr);
    if (module) {
        error = AudioError::None;
        return ModulePtr(module);
    }
    int probe = openmpt_probe_file_header(OPENMPT_PROBE_FILE_HEADER_FLAGS_DEFAULT, bytes.data(),
                                          bytes.size(), bytes.size(), openmpt_log_func_silent,
                                          nullptr, nullptr, nullptr, &status, nullptr);
    error = probe == OPENMPT_PROBE_FILE_HEADER_RESULT_SUCCESS ? AudioError::Format
                                                             : AudioError::UnknownModule;
    return nullptr;
}

}  // namespace KEngine
