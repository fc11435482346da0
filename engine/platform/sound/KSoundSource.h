// KSoundSource: a loaded sound, by file path, that makes library channels. Three kinds: a tracker
// module and a stream are opened anew for every playback; a sample is decoded once and plays up
// to its maximum number of times at once.
#pragma once

#include <cstdint>

#include "engine/foundation/KString.h"
#include "engine/platform/sound/AudioSystem.h"

namespace KEngine {

class KSoundSource {
public:
    KSoundSource(AudioSystem& audio, const KString& name) : audio(audio), name(name) {}
    virtual ~KSoundSource() = default;
    KSoundSource(const KSoundSource&) = delete;
    KSoundSource& operator=(const KSoundSource&) = delete;

    virtual const KString& GetName() const { return name; }
    // Seconds, measured once; 0 while it cannot be measured.
    virtual float GetLength() = 0;
    // A new, stopped library channel, or 0.
    virtual AudioHandle CreateChannel(bool is3D, uint32_t extraFlags) = 0;

protected:
    AudioSystem& audio;
    KString name;
    float length = 0.0f;
};

class KMusicSource final : public KSoundSource {
public:
    using KSoundSource::KSoundSource;
    float GetLength() override;
    AudioHandle CreateChannel(bool is3D, uint32_t extraFlags) override;
};

class KStreamSource final : public KSoundSource {
public:
    using KSoundSource::KSoundSource;
    float GetLength() override;
    AudioHandle CreateChannel(bool is3D, uint32_t extraFlags) override;
};

class KSampleSource final : public KSoundSource {
public:
    KSampleSource(AudioSystem& audio, const KString& name, int maxPlaybacks)
        : KSoundSource(audio, name), maxPlaybacks(maxPlaybacks) {}
    // Channels still playing keep their sound data (see AudioSystem::SampleFree).
    ~KSampleSource() override;
    float GetLength() override;
    AudioHandle CreateChannel(bool is3D, uint32_t extraFlags) override;
    int MaxPlaybacks() const { return maxPlaybacks; }

private:
    int maxPlaybacks;
    AudioHandle sample2D = 0;
    AudioHandle sample3D = 0;
};

}  // namespace KEngine
