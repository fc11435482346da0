// SpriteSound: a sprite's positional sounds. Up to eight channels of its own, started by name
// through the scene's sound cache, with a volume that falls off with the distance from the
// scene's parallax centre: full up to 300 units, nothing beyond 500.
//
// Channels are started without the sound system's auto-release, so only this code deletes them.
// When the sprite goes, its looped channels stop; its one-shots are orphaned and play on until
// DestroyOrphanChannels (the scene clear) or the process ends.
#pragma once

#include <cstdint>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KMath.h"
#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/scene/SoundRef.h"

namespace KEngine {

class KSoundChannel;

class SpriteSound {
public:
    static constexpr int kSlotCount = 8;
    static constexpr int kMaxSounds = 8;
    static constexpr int32_t kSoundListGrowBy = 32;
    static constexpr float kFullVolumeDistance = 300.0f;
    static constexpr float kSilentDistance = 500.0f;
    // Below this a volume or an attenuation starts nothing.
    static constexpr float kAudible = 0.01f;

    struct Slot {
        float volume = 0.0f;
        bool looped = false;
        KSoundChannel* channel = nullptr;
    };

    SpriteSound() : sounds(kSoundListGrowBy) {}
    ~SpriteSound();
    SpriteSound(const SpriteSound&) = delete;
    SpriteSound& operator=(const SpriteSound&) = delete;

    // Plays the named sound in the first free slot; false without a sound manager, when too far
    // or too quiet, or for a missing or unloadable sound. Looped, it first stops the looped ones.
    // Before the first UpdateSounds the distance is taken from the position given.
    bool PlaySound(const KString& name, float volume, bool looped, Vec3 position);
    void StopLoopedSounds();
    // The attenuation at the position; one-shots that still play follow it, finished ones are
    // deleted. Looped channels keep the volume they started with.
    void UpdateSounds(Vec3 position);

    float Attenuation() const { return attenuation; }
    const Slot& SlotAt(int index) const { return slots[index]; }
    const KArray<KUnknownPtr<SoundRef>>& Sounds() const { return sounds; }

private:
    // Deletes the slot's channel and clears it.
    void Empty(Slot& slot);

    // What every update reads first, so that a sprite with nothing playing touches no slot.
    float attenuation = 0.0f;
    bool placed = false;  // an UpdateSounds has set the attenuation
    int32_t channelCount = 0;  // slots with a channel
    Slot slots[kSlotCount];
    KArray<KUnknownPtr<SoundRef>> sounds;
};

// The distance factor 0..1 of a sprite at that position.
float SoundAttenuation(Vec3 position);
// Deletes every orphaned channel, playing or not, and empties the list.
void DestroyOrphanChannels();
int32_t OrphanChannelCount();

}  // namespace KEngine
