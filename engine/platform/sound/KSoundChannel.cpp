/*
 * Wraps one library handle from its first playback to the final stop and free. Calls reach the
 * library through a pointer that Detach clears; from then on the ones that need it return false or
 * 0. The channel keeps its own volume and multiplies it with the group's each time it is sent.
 */
#include "engine/platform/sound/KSoundChannel.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/sound/SoundGroup.h"

namespace KEngine {

// A group at 0.5 and a channel at 0.8 give 4000.
int ChannelVolumeAttribute(float groupVolume, float volume)
{
    return int(std::lround(groupVolume * volume * float(kAudioVolumeScale)));
}

void ReleaseChannelHandle(AudioSystem& audio, AudioHandle handle)
{
    AudioChannelInfo info;
    // Asked before the stop, so the kind is known whatever the stop does to the handle. A sample
    // channel is only stopped, because its data belongs to the source.
    bool known = audio.ChannelGetInfo(handle, info);
    audio.ChannelStop(handle);
    if (!known) return;
    if (info.kind == AudioChannelKind::Module) audio.MusicFree(handle);
    else if (info.kind == AudioChannelKind::Stream) audio.StreamFree(handle);
}

KSoundChannel::KSoundChannel(AudioSystem& audio, SoundGroup* group, AudioHandle handle,
                             float length, float volume, bool autoRelease)
    : audio(&audio), group(group), handle(handle), volume(volume), autoRelease(autoRelease),
      length(length)
{
}

KSoundChannel::~KSoundChannel()
{
    // Null after Detach. The manager has then unlinked the channel too, so Unlink must accept one
    // that is in no list.
    if (audio) ReleaseChannelHandle(*audio, handle);
    SoundGroup::ChannelList::Unlink(this);
}

bool KSoundChannel::ApplyVolume()
{
    if (!audio) return false;
    float groupVolume = group ? group->GetVolume() : 1.0f;
    return audio->ChannelSetVolume(handle, ChannelVolumeAttribute(groupVolume, volume));
}

bool KSoundChannel::SetVolume(float value)
{
    float old = volume;
    volume = std::clamp(value, 0.0f, 1.0f);
    if (ApplyVolume()) return true;
    // Puts the old value back and sends it again, so that this field and the library agree; the
    // second result is ignored.
    volume = old;
    ApplyVolume();
    return false;
}

bool KSoundChannel::SetMusicPosition(int order, int row)
{
    AudioChannelInfo info;
    if (!audio || !audio->ChannelGetInfo(handle, info) || info.kind != AudioChannelKind::Module)
        return false;
    return audio->ChannelSetMusicPosition(handle, order, row);
}

bool KSoundChannel::SetPosition(float seconds)
{
    return audio && audio->ChannelSetPosition(handle, seconds);
}

float KSoundChannel::GetPosition()
{
    if (!audio) return 0.0f;
    double seconds = audio->ChannelGetPosition(handle);
    // A negative position becomes 0, so callers cannot tell a failure from the start of the sound.
    return seconds < 0.0 ? 0.0f : float(seconds);
}

bool KSoundChannel::Set3DPosition(const AudioVector& position, const AudioVector& velocity)
{
    if (!audio || !audio->ChannelSet3DPosition(handle, position, velocity)) return false;
    audio->Apply3D();
    return true;
}

bool KSoundChannel::Get3DPosition(AudioVector& position, AudioVector& velocity)
{
    return audio && audio->ChannelGet3DPosition(handle, position, velocity);
}

bool KSoundChannel::Pause()
{
    return audio && audio->ChannelPause(handle);
}

bool KSoundChannel::Resume()
{
    return audio && audio->ChannelPlay(handle, false);
}

bool KSoundChannel::IsPlaying()
{
    return audio && audio->ChannelIsActive(handle) == AudioChannelState::Playing;
}

bool KSoundChannel::IsPaused()
{
    return audio && audio->ChannelIsActive(handle) == AudioChannelState::Paused;
}

}  // namespace KEngine
