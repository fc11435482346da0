// KSoundChannel: one playback of a sound source, listed in its sound group. Its volume reaches
// the library as round(group volume x channel volume x 10000).
#pragma once

#include "engine/foundation/IntrusiveList.h"
#include "engine/platform/sound/AudioSystem.h"

namespace KEngine {

class SoundGroup;

// round(group volume x volume x 10000), half away from zero.
int ChannelVolumeAttribute(float groupVolume, float volume);
// Stops a library channel and frees what was loaded for it alone (a module or a stream).
void ReleaseChannelHandle(AudioSystem& audio, AudioHandle handle);

class KSoundChannel {
public:
    KSoundChannel(AudioSystem& audio, SoundGroup* group, AudioHandle handle, float length,
                  float volume, bool autoRelease);
    // Stops the playback, frees its module or stream and leaves the group.
    virtual ~KSoundChannel();
    KSoundChannel(const KSoundChannel&) = delete;
    KSoundChannel& operator=(const KSoundChannel&) = delete;

    // Clamped to 0..1; when the library refuses, the old volume stays and the result is false.
    virtual bool SetVolume(float volume);
    virtual float GetVolume() const { return volume; }
    // Tracker modules only.
    virtual bool SetMusicPosition(int order, int row);
    virtual bool SetPosition(float seconds);
    virtual float GetPosition();
    virtual float GetLength() const { return length; }
    virtual bool Set3DPosition(const AudioVector& position, const AudioVector& velocity);
    virtual bool Get3DPosition(AudioVector& position, AudioVector& velocity);
    virtual bool Pause();
    virtual bool Resume();
    virtual bool IsPlaying();
    virtual bool IsPaused();
    virtual bool GetAutoRelease() const { return autoRelease; }
    virtual void SetAutoRelease(bool value) { autoRelease = value; }

    // Sends the volume of the group and the channel to the library.
    bool ApplyVolume();
    AudioHandle Handle() const { return handle; }
    SoundGroup* Group() const { return group; }
    // The group is going away: the channel keeps playing at its own volume.
    void LeaveGroup() { group = nullptr; }
    // The library is going away: every later call fails.
    void Detach() { audio = nullptr; group = nullptr; }

    IntrusiveLink<KSoundChannel> groupLink;

private:
    AudioSystem* audio;
    SoundGroup* group;
    AudioHandle handle;
    float volume;
    bool autoRelease;
    float length;
};

}  // namespace KEngine
