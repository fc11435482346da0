// The audio library on SDL2: one output device at 44.1 kHz stereo, float mixing in SDL's audio
// callback, libopenmpt for tracker modules, WAV and OGG Vorbis for streams and samples.
//
// The main thread changes channels only under the device lock. Without a sound card the output
// falls back to SDL's dummy driver, which still mixes; when even that fails Init returns false.
#pragma once

#include <memory>

#include "engine/platform/sound/AudioSystem.h"

namespace KEngine {

class SdlAudioSystem final : public AudioSystem {
public:
    SdlAudioSystem();
    ~SdlAudioSystem() override;

    int SetVolumeScale(int scale) override;
    bool Init(int frequency, uint32_t flags) override;
    void Free() override;
    bool Start() override;
    bool Pause() override;
    bool SetVolume(int volume) override;
    int GetVolume() override;
    void Update() override;
    AudioError LastError() override;

    bool Set3DPosition(const AudioVector& position, const AudioVector& velocity,
                       const AudioVector& front, const AudioVector& top) override;
    bool Get3DPosition(AudioVector& position, AudioVector& velocity, AudioVector& front,
                       AudioVector& top) override;
    bool Set3DFactors(float distance, float rolloff, float doppler) override;
    bool Get3DFactors(float& distance, float& rolloff, float& doppler) override;
    void Apply3D() override;

    AudioHandle MusicLoad(const char* path, uint32_t flags) override;
    bool MusicFree(AudioHandle music) override;
    AudioHandle StreamCreateFile(const char* path, uint32_t flags) override;
    bool StreamFree(AudioHandle stream) override;
    AudioHandle SampleLoad(const char* path, int maxPlaybacks, uint32_t flags) override;
    bool SampleFree(AudioHandle sample) override;
    double SampleGetLength(AudioHandle sample) override;
    AudioHandle SampleGetChannel(AudioHandle sample) override;

    bool ChannelGetInfo(AudioHandle channel, AudioChannelInfo& info) override;
    bool ChannelSetFlags(AudioHandle channel, uint32_t flags) override;
    double ChannelGetLength(AudioHandle channel) override;
    bool ChannelSetVolume(AudioHandle channel, int volume) override;
    bool ChannelPlay(AudioHandle channel, bool restart) override;
    bool ChannelStop(AudioHandle channel) override;
    bool ChannelPause(AudioHandle channel) override;
    AudioChannelState ChannelIsActive(AudioHandle channel) override;
    bool ChannelSetMusicPosition(AudioHandle channel, int order, int row) override;
    bool ChannelGetMusicPosition(AudioHandle channel, int& order, int& row) override;
    bool ChannelSetPosition(AudioHandle channel, double seconds) override;
    double ChannelGetPosition(AudioHandle channel) override;
    bool ChannelSet3DPosition(AudioHandle channel, const AudioVector& position,
                              const AudioVector& velocity) override;
    bool ChannelGet3DPosition(AudioHandle channel, AudioVector& position,
                              AudioVector& velocity) override;

    // Mixes the next frames into interleaved stereo, under the device lock, exactly as the audio
    // callback does. Tests and the benchmark pause the output and pull the mix themselves.
    void Render(float* stereo, int frames);

private:
    struct State;
    std::unique_ptr<State> state;
};

}  // namespace KEngine
