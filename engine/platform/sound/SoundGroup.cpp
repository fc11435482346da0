/*
 * Applies one volume across an intrusive list of channels, stopping at the first refusal; on
 * destruction each channel leaves the group before it is unlinked, which lets the Head() loop move
 * on.
 */
#include "engine/platform/sound/SoundGroup.h"

namespace KEngine {

SoundGroup::~SoundGroup()
{
    while (KSoundChannel* channel = channels.Head()) {
        channel->LeaveGroup();
        ChannelList::Unlink(channel);
    }
}

bool SoundGroup::SetVolume(float value)
{
    float old = volume;
    volume = value;
    if (ApplyToChannels()) return true;
    volume = old;
    ApplyToChannels();
    return false;
}

bool SoundGroup::ApplyToChannels()
{
    for (KSoundChannel* channel = channels.Head(); channel; channel = ChannelList::Next(channel))
        if (!channel->ApplyVolume()) return false;
    return true;
}

}  // namespace KEngine
