// A recording fake of the audio library: every call is listed as text ("ChannelPlay(3, 1)"), the
// files it knows are declared by the test, and channels end when the test says so.
#pragma once

#include <cstdarg>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engine/platform/sound/AudioSystem.h"

namespace KTest {

using KEngine::AudioChannelInfo;
using KEngine::AudioChannelKind;
using KEngine::AudioChannelState;
using KEngine::AudioError;
using KEngine::AudioHandle;
using KEngine::AudioVector;

class FakeAudioSystem final : public KEngine::AudioSystem {
public:
    enum class FileKind { Module, Sound, Corrupt };

    struct FakeChannel {
        AudioChannelKind kind = AudioChannelKind::Sample;
        std::string path;
        uint32_t flags = 0;
        int volume = KEngine::kAudioVolumeScale;
        AudioChannelState state = AudioChannelState::Stopped;
        int order = 0, row = 0;
        double position = 0.0;
        AudioVector position3D, velocity3D;
    };
    struct FakeSample {
        std::string path;
        int maxPlaybacks = 0;
        uint32_t flags = 0;
    };

    // --- Script
    // A file the fake can open; every other path is missing.
    void AddFile(const std::string& path, FileKind kind, double seconds = 1.0);
    // The channel plays out: not active any more.
    void Finish(AudioHandle channel);
    int volumeScale = KEngine::kAudioVolumeScale;  // what SetVolumeScale answers
    std::set<std::string> failing;                 // operations that fail, by name
    std::set<AudioHandle> refusingVolume;          // channels whose volume cannot be set

    // --- Record
    std::vector<std::string> calls;
    std::map<AudioHandle, FakeChannel> channels;  // live channels (freed ones are erased)
    std::map<AudioHandle, FakeSample> samples;
    int masterVolume = KEngine::kAudioVolumeScale;
    bool outputPaused = false;
    // Calls that start with prefix.
    int CountCalls(const std::string& prefix) const;
    // The calls recorded since the mark, then a new mark.
    std::vector<std::string> TakeCalls();
    // The newest live channel of a path, 0 when none.
    AudioHandle ChannelOf(const std::string& path) const;

    // --- AudioSystem
    int SetVolumeScale(int scale) override;
    bool Init(int frequency, uint32_t flags) override;
    void Free() override;
    bool Start() override;
    bool Pause() override;
    bool SetVolume(int volume) override;
    int GetVolume() override;
    void Update() override;
    AudioError LastError() override { return error; }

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

private:
    struct File {
        FileKind kind;
        double seconds;
    };

    void Record(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // True (with an error set) when the test scripted the operation to fail.
    bool Fails(const char* operation);
    bool Fail(AudioError code) { error = code; return false; }
    bool Ok() { error = AudioError::None; return true; }
    FakeChannel* Find(AudioHandle channel);
    AudioHandle NewChannel(AudioChannelKind kind, const char* path, uint32_t flags);
    const File* Open(const char* path);

    std::map<std::string, File> files;
    AudioError error = AudioError::None;
    AudioHandle nextHandle = 1;
    size_t mark = 0;
    AudioVector listener[4];
    float factors[3] = {1.0f, 1.0f, 1.0f};
};

}  // namespace KTest
