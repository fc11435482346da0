// SoundGroup: channels that share one volume (group 0 music, group 1 effects).
#pragma once

#include "engine/foundation/IntrusiveList.h"
#include "engine/platform/sound/KSoundChannel.h"

namespace KEngine {

class SoundGroup {
public:
    using ChannelList = IntrusiveList<KSoundChannel, &KSoundChannel::groupLink>;

    SoundGroup() = default;
    // The channels are unlinked, not deleted: their owners still hold them.
    ~SoundGroup();
    SoundGroup(const SoundGroup&) = delete;
    SoundGroup& operator=(const SoundGroup&) = delete;

    // Stores the volume and re-applies it to every channel; when one refuses, the old volume is
    // restored and re-applied, and the result is false.
    bool SetVolume(float value);
    float GetVolume() const { return volume; }

    ChannelList channels;

private:
    bool ApplyToChannels();

    float volume = 1.0f;
};

}  // namespace KEngine
