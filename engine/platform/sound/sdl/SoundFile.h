// Reading and decoding the sound files of the SDL backend: the path rules of the engine, WAV
// (SDL's loader) and OGG Vorbis into the output format, and tracker modules through libopenmpt.
// Every file may be short or corrupt: decoding fails with an error, never reads past the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/sound/AudioSystem.h"

struct openmpt_module;

namespace KEngine {

// Interleaved stereo float frames at kAudioFrequency.
struct PcmData {
    std::vector<float> samples;
    size_t FrameCount() const { return samples.size() / 2; }
};

// No sound the engine plays is longer; a header that claims more is treated as corrupt.
constexpr double kMaxDecodedSeconds = 600.0;
// Floats in the longest sound in the output format; no decoding holds more.
constexpr size_t kMaxDecodedSamples = size_t(kMaxDecodedSeconds * kAudioFrequency) * 2;
constexpr size_t kMaxSoundFileBytes = size_t(256) << 20;
// The sample rates real files use. Far above them SDL's resampler overflows its sizes; far below,
// a file of a few hundred bytes decodes to minutes of output.
constexpr int kMinSampleRate = 1000;
constexpr int kMaxSampleRate = 384000;

// The whole file at an engine path ("Data\Sounds\Click.wav"); FileOpen when it cannot be read.
bool ReadSoundFile(const char* path, std::vector<uint8_t>& bytes, AudioError& error);

// A WAV or OGG file in the output format; null with Format when it is neither or does not decode.
std::shared_ptr<const PcmData> DecodePcm(const std::vector<uint8_t>& bytes, AudioError& error);

// OGG Vorbis at its own rate and channel count, interleaved; false when it does not decode.
bool DecodeVorbis(const std::vector<uint8_t>& bytes, std::vector<float>& samples, int& channels,
                  int& rate);

struct ModuleDeleter {
    void operator()(openmpt_module* module) const;
};
using ModulePtr = std::unique_ptr<openmpt_module, ModuleDeleter>;

// A tracker module; null with UnknownModule when libopenmpt does not know the format, Format when
// it knows the format but the file is damaged.
ModulePtr OpenModule(const std::vector<uint8_t>& bytes, AudioError& error);

}  // namespace KEngine
