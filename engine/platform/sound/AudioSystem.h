// AudioSystem: the engine's small audio library. Output device, tracker modules, streams and
// samples, and the channels that play them. The sound manager is written against this interface;
// the SDL2 / libopenmpt backend is sdl/SdlAudioSystem, tests use a recording fake.
//
// Handles are numbers, never pointers: a stale handle makes a call fail, it never reaches freed
// memory. Volumes are integers from 0 to kAudioVolumeScale.
#pragma once

#include <cstdint>

namespace KEngine {

using AudioHandle = uint32_t;  // 0: none

constexpr int kAudioVolumeScale = 10000;
constexpr int kAudioFrequency = 44100;

// Channel flags (loads, SampleLoad and ChannelSetFlags). Other bits are accepted and kept in the
// channel's flags; they change nothing in this mixer.
constexpr uint32_t kAudioLoop = 0x4;
constexpr uint32_t kAudio3D = 0x8;
// SampleLoad: when every playback of a sample is busy, SampleGetChannel takes over the one that
// has played longest (or, with both bits, the one furthest from the listener).
constexpr uint32_t kAudioOverrideLongest = 0x20000;
constexpr uint32_t kAudioOverrideFurthest = 0x30000;
constexpr uint32_t kAudioOverrideMask = 0x30000;

enum class AudioError : int {
    None = 0,
    FileOpen = 2,        // missing or unreadable file
    Handle = 5,          // unknown handle
    Format = 6,          // a known format that does not decode
    Init = 8,            // not initialised, or initialised twice
    NoPlayback = 18,     // every playback of a sample is busy and none may be taken over
    Argument = 20,
    UnknownModule = 41,  // not a known module format
};

enum class AudioChannelState : int { Stopped = 0, Playing = 1, Paused = 3 };

enum class AudioChannelKind : int { Sample, Stream, Module };

struct AudioChannelInfo {
    uint32_t flags = 0;
    AudioChannelKind kind = AudioChannelKind::Sample;
};

struct AudioVector {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

class AudioSystem {
public:
    virtual ~AudioSystem() = default;

    // --- [SECTION] Output
    // The volume scale in effect after asking for scale (always kAudioVolumeScale here).
    virtual int SetVolumeScale(int scale) = 0;
    // Opens the output at kAudioFrequency. The flags are kept for the caller's sake: 3-D channels
    // work either way.
    virtual bool Init(int frequency, uint32_t flags) = 0;
    virtual void Free() = 0;
    virtual bool Start() = 0;
    virtual bool Pause() = 0;
    virtual bool SetVolume(int volume) = 0;
    virtual int GetVolume() = 0;
    virtual void Update() = 0;
    // The error of the last call that failed since the last success.
    virtual AudioError LastError() = 0;

    // --- [SECTION] Listener
    virtual bool Set3DPosition(const AudioVector& position, const AudioVector& velocity,
                               const AudioVector& front, const AudioVector& top) = 0;
    virtual bool Get3DPosition(AudioVector& position, AudioVector& velocity, AudioVector& front,
                               AudioVector& top) = 0;
    virtual bool Set3DFactors(float distance, float rolloff, float doppler) = 0;
    virtual bool Get3DFactors(float& distance, float& rolloff, float& doppler) = 0;
    // Listener and channel positions set since the last call take effect.
    virtual void Apply3D() = 0;

    // --- [SECTION] Sources
    // A tracker module as one channel; UnknownModule when the file is no module at all.
    virtual AudioHandle MusicLoad(const char* path, uint32_t flags) = 0;
    virtual bool MusicFree(AudioHandle music) = 0;
    // A WAV or OGG file as one channel.
    virtual AudioHandle StreamCreateFile(const char* path, uint32_t flags) = 0;
    virtual bool StreamFree(AudioHandle stream) = 0;
    // A WAV or OGG file decoded once, played by up to maxPlaybacks channels at a time. Freeing a
    // sample never cuts its playing channels: they keep the sound data until they end.
    virtual AudioHandle SampleLoad(const char* path, int maxPlaybacks, uint32_t flags) = 0;
    virtual bool SampleFree(AudioHandle sample) = 0;
    // Length of the sample data in seconds; negative on failure.
    virtual double SampleGetLength(AudioHandle sample) = 0;
    // A new channel of the sample, stopped.
    virtual AudioHandle SampleGetChannel(AudioHandle sample) = 0;

    // --- [SECTION] Channels
    virtual bool ChannelGetInfo(AudioHandle channel, AudioChannelInfo& info) = 0;
    virtual bool ChannelSetFlags(AudioHandle channel, uint32_t flags) = 0;
    // Length and positions in seconds; negative on failure.
    virtual double ChannelGetLength(AudioHandle channel) = 0;
    virtual bool ChannelSetVolume(AudioHandle channel, int volume) = 0;
    // restart: from the beginning; otherwise resumes where it paused.
    virtual bool ChannelPlay(AudioHandle channel, bool restart) = 0;
    virtual bool ChannelStop(AudioHandle channel) = 0;
    virtual bool ChannelPause(AudioHandle channel) = 0;
    // Stopped for an unknown handle.
    virtual AudioChannelState ChannelIsActive(AudioHandle channel) = 0;
    // Modules only.
    virtual bool ChannelSetMusicPosition(AudioHandle channel, int order, int row) = 0;
    virtual bool ChannelGetMusicPosition(AudioHandle channel, int& order, int& row) = 0;
    virtual bool ChannelSetPosition(AudioHandle channel, double seconds) = 0;
    virtual double ChannelGetPosition(AudioHandle channel) = 0;
    virtual bool ChannelSet3DPosition(AudioHandle channel, const AudioVector& position,
                                      const AudioVector& velocity) = 0;
    virtual bool ChannelGet3DPosition(AudioHandle channel, AudioVector& position,
                                      AudioVector& velocity) = 0;
};

}  // namespace KEngine
