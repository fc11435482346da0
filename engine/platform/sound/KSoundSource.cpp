/*
 * Opens library handles from a stored path, each time for modules and streams, once per mode for
 * samples. The caller owns a module or stream handle and must free it, while a sample source keeps
 * its samples and frees them itself. Lengths are measured on demand and cached in the base class.
 */
#include "engine/platform/sound/KSoundSource.h"

namespace KEngine {

namespace {

// Library flags of each kind of load.
constexpr uint32_t kMusicPlayFlags = 0x28000;
constexpr uint32_t kMusicMeasureFlags = 0x108000;
constexpr uint32_t kSample2DFlags = 0x20000;
constexpr uint32_t kSample3DFlags = 0x30028;

uint32_t With3D(uint32_t flags, bool is3D) { return is3D ? flags | kAudio3D : flags; }

// Length of a channel opened only to measure it; 0 when it cannot be opened.
template <typename Open, typename Free>
float MeasureOnce(AudioSystem& audio, float& cached, Open open, Free free)
{
    // Only a positive length is cached, so a file that could not be measured is opened again on
    // the next call.
    if (cached > 0.0f) return cached;
    AudioHandle handle = open();
    if (!handle) return 0.0f;
    double seconds = audio.ChannelGetLength(handle);
    free(handle);
    if (seconds > 0.0) cached = float(seconds);
    return cached;
}

}  // namespace

// --- [SECTION] Music

float KMusicSource::GetLength()
{
    return MeasureOnce(audio, length, [&] { return audio.MusicLoad(name.CStr(), kMusicMeasureFlags); },
                       [&](AudioHandle handle) { audio.MusicFree(handle); });
}

AudioHandle KMusicSource::CreateChannel(bool is3D, uint32_t extraFlags)
{
    // With the extra flag 0x1000 and no 3D, the flags are 0x1000 | 0x28000 = 0x29000.
    return audio.MusicLoad(name.CStr(), With3D(extraFlags | kMusicPlayFlags, is3D));
}

// --- [SECTION] Stream

float KStreamSource::GetLength()
{
    return MeasureOnce(audio, length, [&] { return audio.StreamCreateFile(name.CStr(), 0); },
                       [&](AudioHandle handle) { audio.StreamFree(handle); });
}

AudioHandle KStreamSource::CreateChannel(bool is3D, uint32_t extraFlags)
{
    return audio.StreamCreateFile(name.CStr(), With3D(extraFlags, is3D));
}

// --- [SECTION] Sample

KSampleSource::~KSampleSource()
{
    if (sample2D) audio.SampleFree(sample2D);
    if (sample3D) audio.SampleFree(sample3D);
}

float KSampleSource::GetLength()
{
    if (length > 0.0f) return length;
    AudioHandle sample = sample2D ? sample2D : sample3D;
    // No file is opened just to measure it: the length stays 0 until the first CreateChannel has
    // loaded a sample.
    if (!sample) return 0.0f;
    double seconds = audio.SampleGetLength(sample);
    if (seconds > 0.0) length = float(seconds);
    return length;
}

// The extra flags are ignored for samples.
AudioHandle KSampleSource::CreateChannel(bool is3D, uint32_t)
{
    // A reference, so the loaded handle stays in the member for later playbacks. The 2D and 3D
    // versions are separate loads, each with the full maxPlaybacks. A failed load leaves 0 and is
    // tried again next time.
    AudioHandle& sample = is3D ? sample3D : sample2D;
    if (!sample) sample = audio.SampleLoad(name.CStr(), maxPlaybacks, is3D ? kSample3DFlags : kSample2DFlags);
    return sample ? audio.SampleGetChannel(sample) : 0;
}

}  // namespace KEngine
