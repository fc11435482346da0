/*
 * Turns paths into sources and sources into playing channels, and sorts those channels into groups
 * that scale their volume. Init has to come first, since Play refuses a group index that has no
 * group yet. Play asks the source for a handle, sets it up, starts it and links a new channel into
 * the group's list. Update and the destructor walk those lists to find the channels the manager
 * must delete.
 */
#include "engine/platform/sound/KSoundManager.h"

#include <algorithm>
#include <cmath>

namespace KEngine {

namespace {

constexpr uint32_t kInitFlags = 256;
constexpr uint32_t kInit3DFlags = 260;
constexpr float kOutputVolumeUnit = 0.0001f;  // one step of the library's output volume

}  // namespace

KSoundManager::KSoundManager(std::unique_ptr<AudioSystem> audio) : audio(std::move(audio)) {}

KSoundManager::~KSoundManager()
{
    for (auto& group : groups) {
        // Each pass has to take the head off the list or the loop would not end: the channel's
        // destructor unlinks it in one branch, the explicit Unlink does so in the other. Detach
        // keeps a channel that its caller deletes later from reaching the library freed below.
        while (KSoundChannel* channel = group->channels.Head()) {
            if (channel->GetAutoRelease()) {
                delete channel;
            } else {
                channel->Detach();
                SoundGroup::ChannelList::Unlink(channel);
            }
        }
    }
    audio->Free();
}

// --- [SECTION] Library

bool KSoundManager::Init(int groupCount, bool is3D)
{
    int old = groups.Count();
    groups.Resize(std::max(groupCount, 0));
    // Only new slots get a group, so a second Init with a larger count keeps the existing groups.
    for (int i = old; i < groups.Count(); ++i) groups[i] = std::make_unique<SoundGroup>();
    // Volumes are sent as whole steps of this scale, so a library that answers with another one is
    // not started.
    if (audio->SetVolumeScale(kAudioVolumeScale) != kAudioVolumeScale) return false;
    return audio->Init(kAudioFrequency, is3D ? kInit3DFlags : kInitFlags);
}

void KSoundManager::Update()
{
    for (auto& group : groups) {
        for (KSoundChannel* channel = group->channels.Head(); channel;) {
            // Read before the delete, which unlinks the channel and ends its life. A paused
            // channel is not Stopped and stays.
            KSoundChannel* next = SoundGroup::ChannelList::Next(channel);
            if (channel->GetAutoRelease() && audio->ChannelIsActive(channel->Handle()) == AudioChannelState::Stopped)
                delete channel;
            channel = next;
        }
    }
    audio->Update();
}

void KSoundManager::Shutdown()
{
    audio->Free();
}

void KSoundManager::PauseAll()
{
    audio->Pause();
}

void KSoundManager::ResumeAll()
{
    audio->Start();
}

// --- [SECTION] Volumes

bool KSoundManager::SetVolume(float volume, int group)
{
    volume = std::clamp(volume, 0.0f, 1.0f);
    // Tested before the index check, because this value is a marker and not a place in the array.
    // A volume of 0.25 is sent as 2500, and GetVolume turns 2500 back into 0.25.
    if (group == kMasterVolumeGroup)
        return audio->SetVolume(int(std::lround(volume * float(kAudioVolumeScale))));
    if (!groups.IsValidIndex(group)) return false;
    return groups[group]->SetVolume(volume);
}

float KSoundManager::GetVolume(int group)
{
    if (group == kMasterVolumeGroup) return float(audio->GetVolume()) * kOutputVolumeUnit;
    return groups.IsValidIndex(group) ? groups[group]->GetVolume() : 0.0f;
}

// --- [SECTION] Sources and channels

std::unique_ptr<KSoundSource> KSoundManager::LoadSound(const char* path, int playbacks)
{
    if (!path) return nullptr;
    // Each kind is opened once to prove that the file loads and then freed; the source keeps the
    // path and opens it again when it needs to.
    if (AudioHandle music = audio->MusicLoad(path, 0)) {
        audio->MusicFree(music);
        return std::make_unique<KMusicSource>(*audio, path);
    }
    // Only a file that is not a module goes on to the other kinds. Any other error ends the load
    // here.
    if (audio->LastError() != AudioError::UnknownModule) return nullptr;
    if (playbacks < 2) {
        AudioHandle stream = audio->StreamCreateFile(path, 0);
        if (!stream) return nullptr;
        audio->StreamFree(stream);
        return std::make_unique<KStreamSource>(*audio, path);
    }
    AudioHandle sample = audio->SampleLoad(path, playbacks, 0);
    if (!sample) return nullptr;
    audio->SampleFree(sample);
    return std::make_unique<KSampleSource>(*audio, path, playbacks);
}

KSoundChannel* KSoundManager::Play(KSoundSource* source, int group, float volume, uint32_t flags)
{
    if (!source || !groups.IsValidIndex(group)) return nullptr;
    // The caller's flag bits are not library flags: the top bit is translated to 0x1000 and the 3D
    // bit becomes a bool.
    AudioHandle handle = source->CreateChannel(flags & kPlay3D, (flags & kPlayExtraFlag) ? kExtraChannelFlag : 0);
    if (!handle) return nullptr;

    bool started = true;
    if (flags & kPlayLoop) {
        AudioChannelInfo info;
        // Adds the loop bit to the flags the channel already has, so those it was created with
        // survive.
        started = audio->ChannelGetInfo(handle, info) && audio->ChannelSetFlags(handle, info.flags | kAudioLoop);
    }
    if (started && (flags & kPlay3D)) audio->Apply3D();
    volume = std::clamp(volume, 0.0f, 1.0f);
    SoundGroup& owner = *groups[group];
    // The volume goes in before the start, so that the sound is not heard at another level first.
    // A failed step skips the ones after it.
    started = started &&
              audio->ChannelSetVolume(handle, ChannelVolumeAttribute(owner.GetVolume(), volume)) &&
              audio->ChannelPlay(handle, true);
    if (!started) {
        // The module or stream was opened for this playback alone.
        ReleaseChannelHandle(*audio, handle);
        return nullptr;
    }
    // Created after CreateChannel on purpose: a sample source can give its length only once a
    // sample is loaded.
    auto* channel = new KSoundChannel(*audio, &owner, handle, source->GetLength(), volume, flags & kPlayAutoRelease);
    owner.channels.MoveToTail(channel);
    return channel;
}

int KSoundManager::GetChannelCount()
{
    int count = 0;
    // Stopped and paused channels count as well, until they are deleted.
    for (auto& group : groups) count += group->channels.Count();
    return count;
}

// --- [SECTION] Listener

void KSoundManager::SetListener(const AudioVector& position, const AudioVector& velocity,
                                const AudioVector& front, const AudioVector& top)
{
    if (audio->Set3DPosition(position, velocity, front, top)) audio->Apply3D();
}

void KSoundManager::GetListener(AudioVector& position, AudioVector& velocity, AudioVector& front,
                                AudioVector& top)
{
    audio->Get3DPosition(position, velocity, front, top);
}

void KSoundManager::Set3DFactors(float distance, float rolloff, float doppler)
{
    audio->Set3DFactors(distance, rolloff, doppler);
}

void KSoundManager::Get3DFactors(float& distance, float& rolloff, float& doppler)
{
    audio->Get3DFactors(distance, rolloff, doppler);
}

}  // namespace KEngine
