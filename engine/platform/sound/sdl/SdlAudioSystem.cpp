// The audio library on SDL2 and libopenmpt.
#include "engine/platform/sound/sdl/SdlAudioSystem.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <libopenmpt/libopenmpt.h>
#include <unordered_map>
#include <vector>

#include "engine/platform/sound/sdl/SoundFile.h"

namespace KEngine {

namespace {

constexpr int kOutputChannels = 2;
constexpr int kDeviceBufferFrames = 1024;
constexpr int kMixBlockFrames = 1024;  // frames a module renders at a time
// libopenmpt's repeat count: -1 loops without end, 0 plays the module once.
constexpr int kRepeatForever = -1;

// A sound that can be played. Either pcm or module is set, not both, and the code tells them apart
// by testing module. A new channel is Stopped and silent until ChannelPlay.
struct Channel {
    AudioChannelKind kind = AudioChannelKind::Sample;
    uint32_t flags = 0;
    // Stays 0 for modules and streams. NewHandle never gives out 0, so they cannot match a sample
    // in SampleGetChannel.
    AudioHandle sample = 0;                // the sample a sample channel plays
    std::shared_ptr<const PcmData> pcm;    // samples and streams
    // Next frame to mix from pcm; modules keep their own position. It must not exceed
    // FrameCount(): MixChannel subtracts it as unsigned, so a larger value would wrap to a huge
    // remainder and read past the samples.
    size_t frame = 0;
    ModulePtr module;                      // modules
    AudioChannelState state = AudioChannelState::Stopped;
    int volume = kAudioVolumeScale;
    uint64_t startedAt = 0;                // play counter when last started from the beginning
    AudioVector position, velocity;
    float distance = 0.0f;                 // from the listener, at the last Apply3D
    float gainLeft = 1.0f, gainRight = 1.0f;
};

// A loaded sound without any playing state. SampleGetChannel makes a Channel from it for each
// playback, sharing the PCM data and copying the flags.
struct Sample {
    std::shared_ptr<const PcmData> pcm;
    int maxPlaybacks = 1;
    uint32_t flags = 0;
};

// By default the listener faces +z with +y up, which puts +x on the right.
struct Listener {
    AudioVector position, velocity;
    AudioVector front{0.0f, 0.0f, 1.0f};
    AudioVector top{0.0f, 1.0f, 0.0f};
    float distance = 1.0f, rolloff = 1.0f, doppler = 1.0f;
};

AudioVector Sub(const AudioVector& a, const AudioVector& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const AudioVector& a, const AudioVector& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
AudioVector Cross(const AudioVector& a, const AudioVector& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Inverse-distance rolloff beyond one unit and a pan from the listener's right-hand side.
void Place(Channel& channel, const Listener& listener)
{
    AudioVector offset = Sub(channel.position, listener.position);
    float length = std::sqrt(Dot(offset, offset));
    // Scaled before the one-unit test: a source 4 away with a factor of 0.25 counts as 1 and keeps
    // full gain. SampleGetChannel also ranks playbacks by this distance.
    channel.distance = length * listener.distance;
    // With a rolloff of 1, a distance of 3 gives 1 / (1 + 2), a third. Nearer than one unit the
    // gain stays at 1 rather than growing.
    float gain = channel.distance <= 1.0f ? 1.0f : 1.0f / (1.0f + listener.rolloff * (channel.distance - 1.0f));
    AudioVector right = Cross(listener.top, listener.front);
    float rightLength = std::sqrt(Dot(right, right));
    // The cosine of the angle between offset and right: -1 is full left, 1 full right. A source at
    // the listener, or parallel front and top, gives no direction, so 0 is used instead of
    // dividing by zero.
    float pan = length > 0.0f && rightLength > 0.0f ? Dot(offset, right) / (length * rightLength) : 0.0f;
    // Only the side away from the source is turned down: a pan of 0.5 gives the left half the gain
    // and the right all of it.
    channel.gainLeft = gain * std::min(1.0f, 1.0f - pan);
    channel.gainRight = gain * std::min(1.0f, 1.0f + pan);
}

// Keeps the audio callback out for the length of a scope, whichever return ends it. With device 0,
// before Init or after Free, it does nothing.
class DeviceLock {
public:
    explicit DeviceLock(SDL_AudioDeviceID device) : device(device) { if (device) SDL_LockAudioDevice(device); }
    ~DeviceLock() { if (device) SDL_UnlockAudioDevice(device); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;
private:
    SDL_AudioDeviceID device;
};

}  // namespace

// What the caller's thread and the callback share. Mixing changes a channel's frame, module
// position and state, but does not add or remove map entries, so the caller's thread can look up
// entries and read the other fields without the lock.
struct SdlAudioSystem::State {
    SDL_AudioDeviceID device = 0;
    bool initialised = false;
    int masterVolume = kAudioVolumeScale;
    AudioError error = AudioError::None;
    AudioHandle nextHandle = 1;
    uint64_t playCounter = 0;
    std::unordered_map<AudioHandle, Channel> channels;
    std::unordered_map<AudioHandle, Sample> samples;
    Listener listener;
    // Allocated up front, so rendering a module in the callback needs no allocation here. One
    // buffer serves all modules because channels are mixed one after another.
    std::vector<float> scratch = std::vector<float>(size_t(kMixBlockFrames) * kOutputChannels);

    // Returns false so that callers can record the error and return in one statement. In functions
    // returning an AudioHandle that false becomes 0, the failure value.
    bool Fail(AudioError code) { error = code; return false; }
    bool Ok() { error = AudioError::None; return true; }
    // Samples and channels draw from the same counter. When it wraps it skips 0, which must keep
    // meaning failure.
    AudioHandle NewHandle() { AudioHandle h = nextHandle++; if (nextHandle == 0) nextHandle = 1; return h; }

    // Records the error itself, so callers just return on null. The pointer lasts until that
    // channel is erased; adding others does not move it, as unordered_map keeps its elements in
    // place.
    Channel* Find(AudioHandle handle)
    {
        auto it = channels.find(handle);
        if (it == channels.end()) { Fail(AudioError::Handle); return nullptr; }
        return &it->second;
    }

    bool OpenOutput(const char* driver);
    AudioHandle Add(Channel channel);
    bool FreeChannel(AudioHandle handle, AudioChannelKind kind);
    void Mix(float* out, int frames);
    void MixChannel(Channel& channel, float* out, int frames, float master);

    static void Callback(void* user, Uint8* stream, int bytes)
    {
        // A frame is two floats, 8 bytes, so a buffer of 8192 bytes holds 1024 frames.
        static_cast<State*>(user)->Mix(reinterpret_cast<float*>(stream), bytes / int(sizeof(float) * kOutputChannels));
    }
};

// --- [SECTION] Output

bool SdlAudioSystem::State::OpenOutput(const char* driver)
{
    // SDL reads this hint while the audio subsystem starts, so it has to be set before that and
    // can be reset right after. Override priority wins over a driver named in the environment.
    if (driver) SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
    bool started = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    if (driver) SDL_ResetHint(SDL_HINT_AUDIODRIVER);
    if (!started) return false;
    SDL_AudioSpec wanted{};
    wanted.freq = kAudioFrequency;
    wanted.format = AUDIO_F32SYS;
    wanted.channels = kOutputChannels;
    wanted.samples = kDeviceBufferFrames;
    wanted.callback = &State::Callback;
    wanted.userdata = this;
    SDL_AudioSpec obtained;
    // The last 0 allows no changes to the format: SDL converts for the hardware, and the callback
    // gets the float stereo asked for.
    device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
    if (!device) {
        // Balances the init above, so that a second attempt really starts SDL audio anew with
        // another driver.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    return true;
}

SdlAudioSystem::SdlAudioSystem() : state(std::make_unique<State>()) {}

// The device must be closed before state goes, because the callback holds a raw pointer to it.
SdlAudioSystem::~SdlAudioSystem() { Free(); }

// The scale is fixed: the argument is ignored, and the returned value is what callers have to
// treat as full volume.
int SdlAudioSystem::SetVolumeScale(int)
{
    state->Ok();
    return kAudioVolumeScale;
}

// A second Init without Free fails and leaves the running device alone. Only kAudioFrequency is
// accepted, as positions, lengths and module rendering all use that rate.
bool SdlAudioSystem::Init(int frequency, uint32_t)
{
    if (state->initialised) return state->Fail(AudioError::Init);
    if (frequency != kAudioFrequency) return state->Fail(AudioError::Argument);
    // No sound card (a server, CI): the dummy driver still runs the mixer.
    if (!state->OpenOutput(nullptr) && !state->OpenOutput("dummy")) return state->Fail(AudioError::Init);
    state->initialised = true;
    // SDL opens a device paused; this starts the callback.
    SDL_PauseAudioDevice(state->device, 0);
    return state->Ok();
}

void SdlAudioSystem::Free()
{
    if (!state->initialised) return;
    // Closing waits for a running callback, so nothing mixes while the channels go.
    SDL_CloseAudioDevice(state->device);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    // Turns later DeviceLocks into no-ops instead of letting them lock a closed device.
    state->device = 0;
    state->initialised = false;
    state->channels.clear();
    state->samples.clear();
}

bool SdlAudioSystem::Start()
{
    if (!state->initialised) return state->Fail(AudioError::Init);
    SDL_PauseAudioDevice(state->device, 0);
    return state->Ok();
}

// Stops the callback, not the channels: they still report Playing and keep their positions, so
// Start goes on from there.
bool SdlAudioSystem::Pause()
{
    if (!state->initialised) return state->Fail(AudioError::Init);
    SDL_PauseAudioDevice(state->device, 1);
    return state->Ok();
}

bool SdlAudioSystem::SetVolume(int volume)
{
    if (!state->initialised) return state->Fail(AudioError::Init);
    if (volume < 0 || volume > kAudioVolumeScale) return state->Fail(AudioError::Argument);
    DeviceLock lock(state->device);
    state->masterVolume = volume;
    return state->Ok();
}

int SdlAudioSystem::GetVolume()
{
    if (!state->initialised) {
        state->Fail(AudioError::Init);
        // Outside the valid range of 0 to kAudioVolumeScale, so it cannot be taken for a volume.
        return -1;
    }
    state->Ok();
    return state->masterVolume;
}

// The callback mixes on its own; there is nothing to pump.
void SdlAudioSystem::Update() {}

AudioError SdlAudioSystem::LastError() { return state->error; }

// --- [SECTION] Listener

bool SdlAudioSystem::Set3DPosition(const AudioVector& position, const AudioVector& velocity,
                                   const AudioVector& front, const AudioVector& top)
{
    if (!state->initialised) return state->Fail(AudioError::Init);
    DeviceLock lock(state->device);
    // Only stored here: 3D channels keep their old gains until Apply3D places them again.
    state->listener.position = position;
    state->listener.velocity = velocity;
    state->listener.front = front;
    state->listener.top = top;
    return state->Ok();
}

bool SdlAudioSystem::Get3DPosition(AudioVector& position, AudioVector& velocity, AudioVector& front,
                                   AudioVector& top)
{
    if (!state->initialised) return state->Fail(AudioError::Init);
    position = state->listener.position;
    velocity = state->listener.velocity;
    front = state->listener.front;
    top = state->listener.top;
    return state->Ok();
}

bool SdlAudioSystem::Set3DFactors(float distance, float rolloff, float doppler)
{
    if (!state->initialised) return state->Fail(AudioError::Init);
    // The negated comparisons refuse NaN as well. A rolloff of 0 is allowed and means no fading
    // with distance.
    if (!(distance > 0.0f) || !(rolloff >= 0.0f) || !(doppler >= 0.0f)) return state->Fail(AudioError::Argument);
    DeviceLock lock(state->device);
    state->listener.distance = distance;
    state->listener.rolloff = rolloff;
    state->listener.doppler = doppler;
    return state->Ok();
}

bool SdlAudioSystem::Get3DFactors(float& distance, float& rolloff, float& doppler)
{
    if (!state->initialised) return state->Fail(AudioError::Init);
    distance = state->listener.distance;
    rolloff = state->listener.rolloff;
    doppler = state->listener.doppler;
    return state->Ok();
}

// Turns the stored positions into gains for every 3D channel. One lock covers them all, so no
// buffer is mixed from a half-finished update. Needed after a change of positions or factors.
void SdlAudioSystem::Apply3D()
{
    DeviceLock lock(state->device);
    for (auto& [handle, channel] : state->channels)
        if (channel.flags & kAudio3D) Place(channel, state->listener);
}

// --- [SECTION] Sources

AudioHandle SdlAudioSystem::State::Add(Channel channel)
{
    // Gives the channel its distance and gains before it can be played; its own position is still
    // the origin. The callback cannot see it until it is in the map, so the lock comes later.
    if (channel.flags & kAudio3D) Place(channel, listener);
    DeviceLock lock(device);
    AudioHandle handle = NewHandle();
    channels.emplace(handle, std::move(channel));
    Ok();
    return handle;
}

// The kind must match: MusicFree given a stream's handle fails with Handle and leaves the stream
// alone. The lock keeps the callback from mixing data that is being destroyed.
bool SdlAudioSystem::State::FreeChannel(AudioHandle handle, AudioChannelKind kind)
{
    DeviceLock lock(device);
    auto it = channels.find(handle);
    if (it == channels.end() || it->second.kind != kind) return Fail(AudioError::Handle);
    channels.erase(it);
    return Ok();
}

// Reads and parses the file before taking the lock, so a slow load does not hold up the mixer.
AudioHandle SdlAudioSystem::MusicLoad(const char* path, uint32_t flags)
{
    if (!state->initialised) return state->Fail(AudioError::Init);
    std::vector<uint8_t> bytes;
    AudioError error;
    if (!ReadSoundFile(path, bytes, error)) return state->Fail(error);
    Channel channel;
    channel.kind = AudioChannelKind::Module;
    channel.flags = flags;
    channel.module = OpenModule(bytes, error);
    if (!channel.module) return state->Fail(error);
    // libopenmpt does the looping of modules, so the flag has to be passed on; MixChannel acts on
    // it only for PCM.
    openmpt_module_set_repeat_count(channel.module.get(), (flags & kAudioLoop) ? kRepeatForever : 0);
    return state->Add(std::move(channel));
}

bool SdlAudioSystem::MusicFree(AudioHandle music)
{
    return state->FreeChannel(music, AudioChannelKind::Module);
}

// Reads and decodes the whole file at once: playback then needs no file access, but the stream
// occupies its full decoded size in memory.
AudioHandle SdlAudioSystem::StreamCreateFile(const char* path, uint32_t flags)
{
    if (!state->initialised) return state->Fail(AudioError::Init);
    std::vector<uint8_t> bytes;
    AudioError error;
    if (!ReadSoundFile(path, bytes, error)) return state->Fail(error);
    Channel channel;
    channel.kind = AudioChannelKind::Stream;
    channel.flags = flags;
    channel.pcm = DecodePcm(bytes, error);
    if (!channel.pcm) return state->Fail(error);
    return state->Add(std::move(channel));
}

bool SdlAudioSystem::StreamFree(AudioHandle stream)
{
    return state->FreeChannel(stream, AudioChannelKind::Stream);
}

AudioHandle SdlAudioSystem::SampleLoad(const char* path, int maxPlaybacks, uint32_t flags)
{
    if (!state->initialised) return state->Fail(AudioError::Init);
    if (maxPlaybacks < 1) return state->Fail(AudioError::Argument);
    std::vector<uint8_t> bytes;
    AudioError error;
    if (!ReadSoundFile(path, bytes, error)) return state->Fail(error);
    Sample sample;
    sample.pcm = DecodePcm(bytes, error);
    if (!sample.pcm) return state->Fail(error);
    sample.maxPlaybacks = maxPlaybacks;
    sample.flags = flags;
    DeviceLock lock(state->device);
    AudioHandle handle = state->NewHandle();
    state->samples.emplace(handle, std::move(sample));
    state->Ok();
    return handle;
}

bool SdlAudioSystem::SampleFree(AudioHandle sample)
{
    DeviceLock lock(state->device);
    // Its channels hold the sound data themselves and play on.
    if (state->samples.erase(sample) == 0) return state->Fail(AudioError::Handle);
    return state->Ok();
}

// The data is already at the output rate, so at 44.1 kHz 22050 frames last 0.5 seconds.
double SdlAudioSystem::SampleGetLength(AudioHandle sample)
{
    auto it = state->samples.find(sample);
    if (it == state->samples.end()) {
        state->Fail(AudioError::Handle);
        return -1.0;
    }
    state->Ok();
    return double(it->second.pcm->FrameCount()) / kAudioFrequency;
}

// Makes a stopped channel for a sample. With maxPlaybacks 2 and two active channels, the flags
// decide whether one of them is erased, which ends its handle, or the call fails with NoPlayback.
// The new channel counts towards the limit only once it is played.
AudioHandle SdlAudioSystem::SampleGetChannel(AudioHandle sample)
{
    auto found = state->samples.find(sample);
    if (found == state->samples.end()) return state->Fail(AudioError::Handle);
    const Sample& source = found->second;

    DeviceLock lock(state->device);
    int busy = 0;
    auto victim = state->channels.end();
    for (auto it = state->channels.begin(); it != state->channels.end(); ++it) {
        const Channel& channel = it->second;
        // Paused channels still count as busy; stopped ones, finished or not yet played, do not.
        if (channel.sample != sample || channel.state == AudioChannelState::Stopped) continue;
        ++busy;
        // Picks the furthest channel or else the one started earliest: of start numbers 5 and 9, 5
        // goes. Distances are those of the last placement.
        bool better = victim == state->channels.end() ||
                      ((source.flags & kAudioOverrideMask) == kAudioOverrideFurthest
                           ? channel.distance > victim->second.distance
                           : channel.startedAt < victim->second.startedAt);
        if (better) victim = it;
    }
    // maxPlaybacks is at least 1, so reaching it means that the loop found a busy channel and
    // victim is set.
    if (busy >= source.maxPlaybacks) {
        if (!(source.flags & kAudioOverrideLongest)) return state->Fail(AudioError::NoPlayback);
        state->channels.erase(victim);
    }
    Channel channel;
    channel.kind = AudioChannelKind::Sample;
    channel.flags = source.flags;
    channel.sample = sample;
    channel.pcm = source.pcm;
    if (channel.flags & kAudio3D) Place(channel, state->listener);
    AudioHandle handle = state->NewHandle();
    state->channels.emplace(handle, std::move(channel));
    state->Ok();
    return handle;
}

// --- [SECTION] Channels

bool SdlAudioSystem::ChannelGetInfo(AudioHandle handle, AudioChannelInfo& info)
{
    // Takes no lock, since mixing changes neither the map nor these two fields.
    Channel* channel = state->Find(handle);
    if (!channel) return false;
    info.flags = channel->flags;
    info.kind = channel->kind;
    return state->Ok();
}

bool SdlAudioSystem::ChannelSetFlags(AudioHandle handle, uint32_t flags)
{
    DeviceLock lock(state->device);
    Channel* channel = state->Find(handle);
    if (!channel) return false;
    // Replaces the whole set: bits missing from the argument are cleared.
    channel->flags = flags;
    if (channel->module)
        openmpt_module_set_repeat_count(channel->module.get(), (flags & kAudioLoop) ? kRepeatForever : 0);
    return state->Ok();
}

double SdlAudioSystem::ChannelGetLength(AudioHandle handle)
{
    // libopenmpt does not allow two threads in one module at once, so even this query must keep
    // the callback out.
    DeviceLock lock(state->device);
    Channel* channel = state->Find(handle);
    if (!channel) return -1.0;
    state->Ok();
    if (channel->module) return openmpt_module_get_duration_seconds(channel->module.get());
    return double(channel->pcm->FrameCount()) / kAudioFrequency;
}

bool SdlAudioSystem::ChannelSetVolume(AudioHandle handle, int volume)
{
    if (volume < 0 || volume > kAudioVolumeScale) return state->Fail(AudioError::Argument);
    DeviceLock lock(state->device);
    Channel* channel = state->Find(handle);
    if (!channel) return false;
    channel->volume = volume;
    return state->Ok();
}

// With restart the sound begins again and gets a new start number. Without it a paused channel
// goes on where it was and keeps its age for SampleGetChannel. PCM that has run to its end needs
// the restart: otherwise the next mix finds no frames left and, unless it loops, stops it again.
bool SdlAudioSystem::ChannelPlay(AudioHandle handle, bool restart)
{
    DeviceLock lock(state->device);
    Channel* channel = state->Find(handle);
    if (!channel) return false;
    if (restart) {
        channel->frame = 0;
        if (channel->module) openmpt_module_set_position_seconds(channel->module.get(), 0.0);
        channel->startedAt = ++state->playCounter;
    }
    channel->state = AudioChannelState::Playing;
    return state->Ok();
}

// For a sample channel this ends the handle, and the local pointer dangles after the erase, so
// nothing below may use it.
bool SdlAudioSystem::ChannelStop(AudioHandle handle)
{
    DeviceLock lock(state->device);
    Channel* channel = state->Find(handle);
    if (!channel) return false;
    // A stopped sample channel is done for; modules and streams stay until they are freed.
    if (channel->kind == AudioChannelKind::Sample) state->channels.erase(handle);
    else channel->state = AudioChannelState::Stopped;
    return state->Ok();
}

bool SdlAudioSystem::ChannelPause(AudioHandle handle)
{
    DeviceLock lock(state->device);
    Channel* channel = state->Find(handle);
    if (!channel) return false;
    // Pausing twice fails, as does pausing a stopped channel. ChannelPlay without restart resumes.
    if (channel->state != AudioChannelState::Playing) return state->Fail(AudioError::NoPlayback);
    channel->state = AudioChannelState::Paused;
    return state->Ok();
}

// An unknown handle also reads as Stopped, so a sample channel that was stopped or evicted still
// gives a sensible answer; LastError then says Handle.
AudioChannelState SdlAudioSystem::ChannelIsActive(AudioHandle handle)
{
    DeviceLock lock(state->device);
    Channel* channel = state->Find(handle);
    if (!channel) return AudioChannelState::Stopped;
    state->Ok();
    return channel->state;
}

bool SdlAudioSystem::ChannelSetMusicPosition(AudioHandle handle, int order, int row)
{
    DeviceLock lock(state->device);
    Channel* channel = state->Find(handle);
    if (!channel) return false;
    // Orders and rows exist only in modules, so PCM channels are refused.
    if (!channel->module) return state->Fail(AudioError::Argument);
    if (order < 0 || order >= openmpt_module_get_num_orders(channel->module.get()) || row < 0)
        return state->Fail(AudioError::Argument);
    openmpt_module_set_position_order_row(channel->module.get(), order, row);
    return state->Ok();
}

bool SdlAudioSystem::ChannelGetMusicPosition(AudioHandle handle, int& order, int& row)
{
    DeviceLock lock(state->device);
    Channel* channel = state->Find(handle);
    if (!channel) return false;
    if (!channel->module) return state->Fail(AudioError::Argument);
    order = openmpt_module_get_current_order(channel->module.get());
    row = openmpt_module_get_current_row(channel->module.get());
    return state->Ok();
}

bool SdlAudioSystem::ChannelSetPosition(AudioHandle handle, double seconds)
{
    DeviceLock lock(state->device);
    Channel* channel = state->Find(handle);
    if (!channel) return false;
    // The negated test refuses NaN too, which must not reach the cast to size_t.
    if (!(seconds >= 0.0)) return state->Fail(AudioError::Argument);
    if (channel->module) {
        openmpt_module_set_position_seconds(channel->module.get(), seconds);
    } else {
        double frame = seconds * kAudioFrequency;
        // The exact end is accepted: at 44.1 kHz, 2 seconds into 88200 frames gives frame 88200,
        // where the next mix stops the channel or, if it loops, starts it over.
        if (frame > double(channel->pcm->FrameCount())) return state->Fail(AudioError::Argument);
        channel->frame = size_t(frame);
    }
    return state->Ok();
}

// Tells how far the channel has been mixed, which runs ahead of what is heard by the audio still
// buffered.
double SdlAudioSystem::ChannelGetPosition(AudioHandle handle)
{
    DeviceLock lock(state->device);
    Channel* channel = state->Find(handle);
    if (!channel) return -1.0;
    state->Ok();
    if (channel->module) return openmpt_module_get_position_seconds(channel->module.get());
    return double(channel->frame) / kAudioFrequency;
}

bool SdlAudioSystem::ChannelSet3DPosition(AudioHandle handle, const AudioVector& position,
                                          const AudioVector& velocity)
{
    DeviceLock lock(state->device);
    Channel* channel = state->Find(handle);
    if (!channel) return false;
    if (!(channel->flags & kAudio3D)) return state->Fail(AudioError::Argument);
    // Heard only after the next Apply3D, which works out the gains.
    channel->position = position;
    channel->velocity = velocity;
    return state->Ok();
}

bool SdlAudioSystem::ChannelGet3DPosition(AudioHandle handle, AudioVector& position,
                                          AudioVector& velocity)
{
    DeviceLock lock(state->device);
    Channel* channel = state->Find(handle);
    if (!channel) return false;
    if (!(channel->flags & kAudio3D)) return state->Fail(AudioError::Argument);
    position = channel->position;
    velocity = channel->velocity;
    return state->Ok();
}

// --- [SECTION] Mixing

void SdlAudioSystem::Render(float* stereo, int frames)
{
    // The callback advances the same channels and uses the same scratch buffer, so the two must
    // not mix at once. stereo must hold frames * 2 floats.
    DeviceLock lock(state->device);
    state->Mix(stereo, frames);
}

void SdlAudioSystem::State::Mix(float* out, int frames)
{
    if (frames <= 0) return;
    // Channels add to the buffer, so it has to start silent; with nothing playing it stays that
    // way.
    std::fill(out, out + size_t(frames) * kOutputChannels, 0.0f);
    float master = float(masterVolume) / kAudioVolumeScale;
    for (auto& [handle, channel] : channels)
        if (channel.state == AudioChannelState::Playing) MixChannel(channel, out, frames, master);
    // Clamped after the whole sum, so that 0.9 + 0.6 - 0.7 comes out as 0.8; clamping after each
    // channel would give 0.3.
    for (int i = 0; i < frames * kOutputChannels; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

// Adds one channel to out and moves its position on. A looping sound of 100 frames asked for 250
// mixes 100, 100 and 50; without the loop flag it stops after the first 100 and adds nothing to
// the rest.
void SdlAudioSystem::State::MixChannel(Channel& channel, float* out, int frames, float master)
{
    // The two volumes multiply: half master and half channel volume give a gain of 0.25.
    float gain = master * float(channel.volume) / kAudioVolumeScale;
    bool placed = channel.flags & kAudio3D;
    float left = gain * (placed ? channel.gainLeft : 1.0f);
    float right = gain * (placed ? channel.gainRight : 1.0f);
    int done = 0;
    while (done < frames && channel.state == AudioChannelState::Playing) {
        int wanted = frames - done;
        const float* source;
        int got;
        if (channel.module) {
            // scratch holds one block, so a request for 2500 frames is rendered as 1024, 1024 and
            // 452.
            wanted = std::min(wanted, kMixBlockFrames);
            got = int(openmpt_module_read_interleaved_float_stereo(channel.module.get(), kAudioFrequency,
                                                                   size_t(wanted), scratch.data()));
            source = scratch.data();
        } else {
            size_t remaining = channel.pcm->FrameCount() - channel.frame;
            got = int(std::min(size_t(wanted), remaining));
            source = channel.pcm->samples.data() + channel.frame * kOutputChannels;
            channel.frame += size_t(got);
        }
        float* target = out + size_t(done) * kOutputChannels;
        for (int i = 0; i < got; ++i) {
            target[2 * i] += source[2 * i] * left;
            target[2 * i + 1] += source[2 * i + 1] * right;
        }
        done += got;
        // Only a short read marks the end. A sound that ends exactly with the buffer stays Playing
        // until the next mix reads 0 frames.
        if (got < wanted) {
            // A looping module never runs short; a looping sound starts over unless it is empty.
            bool again = !channel.module && (channel.flags & kAudioLoop) && channel.pcm->FrameCount() > 0;
            // Rewinding an empty sound would read 0 frames again and again and never leave the
            // loop, hence the FrameCount() test.
            if (again) channel.frame = 0;
            else channel.state = AudioChannelState::Stopped;
        }
    }
}

}  // namespace KEngine
