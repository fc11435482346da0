// Sound files of the SDL backend: path rules, WAV and OGG decoding, module loading.
#include "engine/platform/sound/sdl/SoundFile.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <libopenmpt/libopenmpt.h>

#include "engine/foundation/ByteReader.h"
#include "engine/foundation/SystemPath.h"

namespace KEngine {

namespace {

// --- [SECTION] PCM conversion

// Raw audio in any SDL format into interleaved stereo float at the output rate. An audio stream
// converts it in pieces, so the memory used is what the sound decodes to, whatever the rates:
// converting in one buffer needs the input times the worst-case growth of the conversion.
std::shared_ptr<const PcmData> Convert(SDL_AudioFormat format, int channels, int rate,
                                       const uint8_t* data, size_t bytes, AudioError& error)
{
    error = AudioError::Format;
    if (channels < 1 || channels > 8 || rate < kMinSampleRate || rate > kMaxSampleRate) return nullptr;
    size_t frameBytes = size_t(SDL_AUDIO_BITSIZE(format) / 8) * size_t(channels);
    if (frameBytes == 0) return nullptr;
    size_t frames = bytes / frameBytes;
    double seconds = double(frames) / rate;
    if (seconds > kMaxDecodedSeconds) return nullptr;

    SDL_AudioStream* stream = SDL_NewAudioStream(format, Uint8(channels), rate, AUDIO_F32SYS, 2, kAudioFrequency);
    if (!stream) return nullptr;
    // The output holds the frames the input accounts for, and never more: the stream's window
    // and the silence that pushes it out stay in the stream.
    size_t outFrames = size_t(std::llround(seconds * kAudioFrequency));
    auto pcm = std::make_shared<PcmData>();
    pcm->samples.reserve(outFrames * 2);
    bool ok = true;
    auto drain = [&] {
        while (ok) {
            size_t used = pcm->samples.size();
            size_t wanted = std::min(size_t(std::max(SDL_AudioStreamAvailable(stream), 0)),
                                     (outFrames * 2 - used) * sizeof(float)) / (2 * sizeof(float)) * 2;
            if (wanted == 0) return;
            pcm->samples.resize(used + wanted);
            int got = SDL_AudioStreamGet(stream, pcm->samples.data() + used, int(wanted * sizeof(float)));
            ok = got > 0;
            pcm->samples.resize(used + (ok ? size_t(got) / sizeof(float) : 0));
        }
    };
    // Pieces of at most 4096 frames of output's worth, so that a low rate does not swell the
    // stream's own buffer.
    size_t pieceFrames = std::clamp<size_t>(size_t(4096.0 * rate / kAudioFrequency), 1, 4096);
    for (size_t done = 0; ok && done < frames;) {
        size_t piece = std::min(pieceFrames, frames - done);
        ok = SDL_AudioStreamPut(stream, data + done * frameBytes, int(piece * frameBytes)) == 0;
        drain();
        done += piece;
    }
    // The stream holds back the resampler's window even when flushed: silence pushes the last
    // frames out.
    size_t silenceBudget = 4096 + size_t(2048.0 * rate / kAudioFrequency);
    std::vector<uint8_t> silence(pieceFrames * frameBytes, SDL_AUDIO_ISSIGNED(format) ? 0 : 0x80);
    for (size_t fed = 0; ok && pcm->samples.size() < outFrames * 2 && fed < silenceBudget; fed += pieceFrames) {
        ok = SDL_AudioStreamPut(stream, silence.data(), int(silence.size())) == 0;
        drain();
    }
    if (ok && pcm->samples.size() < outFrames * 2) ok = SDL_AudioStreamFlush(stream) == 0;
    drain();
    SDL_FreeAudioStream(stream);
    if (!ok) return nullptr;
    error = AudioError::None;
    return pcm;
}

// A copy of a WAV file whose chunk sizes claim no more than the file holds, or none when they
// already fit. SDL allocates what a chunk claims before it reads: an 85-byte file whose data
// chunk claimed 2 GB took 2 GB. A cut last chunk keeps what is there, as SDL does.
std::vector<uint8_t> WavWithFittingChunks(const std::vector<uint8_t>& bytes)
{
    std::vector<uint8_t> fitted;
    auto fit = [&](size_t field, size_t holds) {
        if (ReadLE32(bytes.data() + field) <= holds) return;
        if (fitted.empty()) fitted = bytes;
        uint32_t size = uint32_t(holds);
        for (int i = 0; i < 4; ++i) fitted[field + size_t(i)] = uint8_t(size >> (8 * i));
    };
    fit(4, bytes.size() - 8);
    for (size_t at = 12; at + 8 <= bytes.size();) {
        size_t holds = bytes.size() - at - 8;
        fit(at + 4, holds);
        size_t size = std::min<size_t>(ReadLE32(bytes.data() + at + 4), holds);
        at += 8 + size + (size & 1);
    }
    return fitted;
}

std::shared_ptr<const PcmData> DecodeWav(const std::vector<uint8_t>& bytes, AudioError& error)
{
    error = AudioError::Format;
    std::vector<uint8_t> fitted = WavWithFittingChunks(bytes);
    const std::vector<uint8_t>& file = fitted.empty() ? bytes : fitted;
    SDL_RWops* rw = SDL_RWFromConstMem(file.data(), int(file.size()));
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
