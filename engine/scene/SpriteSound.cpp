/*
 * Starts, fades and disposes of a sprite's sound channels. PlaySound finds or loads the named
 * sound, puts a channel in a free slot and ends in UpdateSounds, which the owner also calls as the
 * sprite moves. Both scale volume by the distance factor of SoundAttenuation. A channel belongs to
 * its slot until Empty deletes it or the destructor hands it to a list shared by all sprites.
 */
#include "engine/scene/SpriteSound.h"

#include <cmath>

#include "engine/foundation/KList.h"
#include "engine/platform/sound/Sound.h"
#include "engine/scene/Entity.h"

namespace KEngine {

namespace {

// Channels whose sprites are gone. What is left at exit is deleted with the list: a channel
// whose library went first was detached by it and deletes quietly.
struct OrphanChannels {
    ~OrphanChannels() { DeleteAll(); }
    void DeleteAll()
    {
        // The channel is copied out before its node is removed, and the head is read afresh on
        // each pass, so no removed node is touched.
        while (KList<KSoundChannel*>::Node* node = list.Head()) {
            KSoundChannel* channel = node->value;
            list.Remove(node);
            delete channel;
        }
    }
    KList<KSoundChannel*> list;
};

OrphanChannels& Orphans()
{
    static OrphanChannels orphans;
    return orphans;
}

}  // namespace

float SoundAttenuation(Vec3 position)
{
    const Vec3 centre = GetParallaxCentre();
    const float dx = position.x - centre.x, dy = position.y - centre.y;
    const float d = std::sqrt(dx * dx + dy * dy);
    if (d <= SpriteSound::kFullVolumeDistance) return 1.0f;
    // Linear between the two distances: at 400 units it is 1 - (400 - 300) / (500 - 300) = 0.5.
    // Depth plays no part, as only x and y are measured.
    if (d <= SpriteSound::kSilentDistance)
        return 1.0f - (d - SpriteSound::kFullVolumeDistance) /
                          (SpriteSound::kSilentDistance - SpriteSound::kFullVolumeDistance);
    return 0.0f;
}

void DestroyOrphanChannels() { Orphans().DeleteAll(); }

int32_t OrphanChannelCount() { return Orphans().list.Count(); }

SpriteSound::~SpriteSound()
{
    for (Slot& slot : slots) {
        if (!slot.channel) continue;
        if (slot.looped) Empty(slot);
        else Orphans().list.PushBack(slot.channel);
    }
}

bool SpriteSound::PlaySound(const KString& name, float volume, bool looped, Vec3 position)
{
    KSoundManager* manager = GetSoundManager();
    // The factor starts at 0, so without this a sprite not yet updated could start nothing.
    if (!placed) attenuation = SoundAttenuation(position);
    if (!manager || attenuation < kAudible || volume < kAudible) return false;
    KUnknownPtr<SoundRef> sound;
    for (const KUnknownPtr<SoundRef>& known : sounds)
        if (known && known->GetName().Equals(name)) sound = known;
    if (!sound) {
        sound = GetSound(name);
        // Once the list is full, a further sound still plays but is fetched through GetSound each
        // time.
        if (sound && sounds.Count() < kMaxSounds) sounds.Append(sound);
    }
    if (!sound || !sound->GetSource()) return false;
    if (looped) StopLoopedSounds();
    for (Slot& slot : slots) {
        if (slot.channel) continue;
        slot.channel = manager->Play(sound->GetSource(), kEffectsGroup, volume * attenuation, looped ? kPlayLoop : 0);
        // Counted only when a channel was made; otherwise the slot stays free.
        if (slot.channel) slot.volume = volume, slot.looped = looped, ++channelCount;
        break;
    }
    UpdateSounds(position);
    return true;
}

void SpriteSound::Empty(Slot& slot)
{
    delete slot.channel;
    slot = {};
    --channelCount;
}

void SpriteSound::StopLoopedSounds()
{
    for (Slot& slot : slots)
        if (slot.channel && slot.looped) Empty(slot);
}

void SpriteSound::UpdateSounds(Vec3 position)
{
    attenuation = SoundAttenuation(position);
    placed = true;
    if (channelCount == 0) return;
    for (Slot& slot : slots) {
        if (!slot.channel || slot.looped) continue;
        // A paused channel is kept, not taken for a finished one. The volume is worked out from
        // the starting volume, so repeated updates don't compound the fading.
        if (slot.channel->IsPlaying() || slot.channel->IsPaused()) slot.channel->SetVolume(attenuation * slot.volume);
        else Empty(slot);
    }
}

}  // namespace KEngine
