// KSoundManager: the engine's one sound object over the audio library. Sound groups with their
// own volume, sources loaded by path and the channels that play them.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/KArray.h"
#include "engine/platform/sound/AudioSystem.h"
#include "engine/platform/sound/KSoundChannel.h"
#include "engine/platform/sound/KSoundSource.h"
#include "engine/platform/sound/SoundGroup.h"

namespace KEngine {

// Play flags.
constexpr uint32_t kPlayLoop = 0x1;
constexpr uint32_t kPlay3D = 0x2;
constexpr uint32_t kPlayAutoRelease = 0x4;
constexpr uint32_t kPlayExtraFlag = 0x80000000u;  // adds kExtraChannelFlag to the library flags
constexpr uint32_t kExtraChannelFlag = 0x1000;

// The group index of SetVolume and GetVolume that means the output as a whole.
constexpr int kMasterVolumeGroup = 0xFFFF;

class KSoundManager {
public:
    explicit KSoundManager(std::unique_ptr<AudioSystem> audio);
    // Frees the library. Auto-release channels go with it; channels that callers still hold
    // fail every call from then on.
    virtual ~KSoundManager();
    KSoundManager(const KSoundManager&) = delete;
    KSoundManager& operator=(const KSoundManager&) = delete;

    // False when the library cannot start: sound stays off.
    virtual bool Init(int groupCount, bool is3D);
    // Deletes every auto-release channel that no longer plays.
    virtual void Update();
    virtual void Shutdown();
    // Clamped to 0..1. A group index out of range is refused.
    virtual bool SetVolume(float volume, int group);
    // 0 for a group index out of range.
    virtual float GetVolume(int group);
    // A module (any playbacks), a stream (playbacks below 2) or a sample with that many
    // playbacks at once; null when the file is missing or unreadable.
    virtual std::unique_ptr<KSoundSource> LoadSound(const char* path, int playbacks);
    // A playing channel, or null. With kPlayAutoRelease the manager owns the channel and deletes
    // it on the first Update after it stops; otherwise the caller deletes it.
    virtual KSoundChannel* Play(KSoundSource* source, int group, float volume, uint32_t flags);
    virtual void PauseAll();
    virtual void ResumeAll();
    virtual void SetListener(const AudioVector& position, const AudioVector& velocity,
                             const AudioVector& front, const AudioVector& top);
    virtual void GetListener(AudioVector& position, AudioVector& velocity, AudioVector& front,
                             AudioVector& top);
    virtual void Set3DFactors(float distance, float rolloff, float doppler);
    virtual void Get3DFactors(float& distance, float& rolloff, float& doppler);
    // The channels of all groups.
    virtual int GetChannelCount();

    int GroupCount() const { return groups.Count(); }
    SoundGroup* Group(int index) { return groups.IsValidIndex(index) ? groups[index].get() : nullptr; }
    AudioSystem& Audio() { return *audio; }

private:
    std::unique_ptr<AudioSystem> audio;
    KArray<std::unique_ptr<SoundGroup>> groups;
};

}  // namespace KEngine
