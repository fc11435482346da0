/*
 * Imitates an audio system for tests: it plays nothing, but writes each request down as a line of
 * text and keeps enough state to answer later requests. A test registers the files that exist
 * before they are opened; loading one hands out a handle, and later calls look that handle up.
 * Failures come from unknown handles and paths, wrong kinds, or operations the test has marked as
 * failing. No time passes here, so a channel keeps playing until it is stopped, paused or finished
 * by the test.
 */
#include "tests/support/FakeAudioSystem.h"

#include <cstdio>

namespace KTest {

using KEngine::kAudioVolumeScale;

// --- [SECTION] Script and record

void FakeAudioSystem::AddFile(const std::string& path, FileKind kind, double seconds)
{
    // A second call for the same path replaces the entry, and channels and samples already made
    // from it report the new length.
    files[path] = File{kind, seconds};
}

void FakeAudioSystem::Finish(AudioHandle channel)
{
    // Plays the part of a sound reaching its end. The channel stays known, unlike a sample channel
    // after ChannelStop, and no call is recorded.
    if (FakeChannel* found = Find(channel)) found->state = AudioChannelState::Stopped;
}

int FakeAudioSystem::CountCalls(const std::string& prefix) const
{
    int count = 0;
    // Matches by prefix over the whole record, including calls already taken. "ChannelPlay(1" also
    // counts "ChannelPlay(12, 0)", so end the handle with its comma.
    for (const std::string& call : calls)
        if (call.compare(0, prefix.size(), prefix) == 0) ++count;
    return count;
}

std::vector<std::string> FakeAudioSystem::TakeCalls()
{
    // The record itself is kept; mark remembers how much was handed out. With five calls and mark
    // at 3, the last two are returned and mark becomes 5.
    std::vector<std::string> taken(calls.begin() + long(mark), calls.end());
    mark = calls.size();
    return taken;
}

AudioHandle FakeAudioSystem::ChannelOf(const std::string& path) const
{
    // The last match wins. Handles count up, so when channels iterates in handle order this is the
    // newest channel of the path; 0 means there is none.
    AudioHandle newest = 0;
    for (const auto& [handle, channel] : channels)
        if (channel.path == path) newest = handle;
    return newest;
}

void FakeAudioSystem::Record(const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    // Text beyond 511 characters is cut off, as vsnprintf keeps one byte for the terminating zero.
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    calls.emplace_back(text);
}

bool FakeAudioSystem::Fails(const char* operation)
{
    // The mark is not used up: the operation goes on failing for as long as its name is in
    // failing.
    if (!failing.count(operation)) return false;
    error = AudioError::Argument;
    return true;
}

FakeAudioSystem::FakeChannel* FakeAudioSystem::Find(AudioHandle channel)
{
    auto it = channels.find(channel);
    // A miss reports the handle error here, so callers can just return false, -1 or Stopped.
    if (it == channels.end()) {
        Fail(AudioError::Handle);
        return nullptr;
    }
    return &it->second;
}

AudioHandle FakeAudioSystem::NewChannel(AudioChannelKind kind, const char* path, uint32_t flags)
{
    // Samples draw from the same counter and Free does not set it back, so a handle from before
    // Free stays unknown after it.
    AudioHandle handle = nextHandle++;
    FakeChannel& channel = channels[handle];
    channel.kind = kind;
    channel.path = path;
    channel.flags = flags;
    Ok();
    return handle;
}

const FakeAudioSystem::File* FakeAudioSystem::Open(const char* path)
{
    auto it = files.find(path);
    if (it == files.end()) {
        Fail(AudioError::FileOpen);
        return nullptr;
    }
    return &it->second;
}

// --- [SECTION] Output and listener

int FakeAudioSystem::SetVolumeScale(int scale)
{
    Record("SetVolumeScale(%d)", scale);
    // The requested scale is only recorded; the answer is volumeScale whatever was asked for.
    return volumeScale;
}

bool FakeAudioSystem::Init(int frequency, uint32_t flags)
{
    Record("Init(%d, %u)", frequency, flags);
    // Ok is skipped after a scripted failure, which leaves the error set by Fails in place.
    return !Fails("Init") && Ok();
}

void FakeAudioSystem::Free()
{
    Record("Free()");
    // The registered files, the volume and the recorded calls outlive this; the handles do not.
    channels.clear();
    samples.clear();
}

bool FakeAudioSystem::Start()
{
    Record("Start()");
    outputPaused = false;
    return Ok();
}

bool FakeAudioSystem::Pause()
{
    Record("Pause()");
    outputPaused = true;
    return Ok();
}

bool FakeAudioSystem::SetVolume(int volume)
{
    Record("SetVolume(%d)", volume);
    // A scripted failure leaves the old volume. There is no range check here, unlike in
    // ChannelSetVolume.
    if (Fails("SetVolume")) return false;
    masterVolume = volume;
    return Ok();
}

int FakeAudioSystem::GetVolume()
{
    Record("GetVolume()");
    return masterVolume;
}

void FakeAudioSystem::Update()
{
    Record("Update()");
}

bool FakeAudioSystem::Set3DPosition(const AudioVector& position, const AudioVector& velocity,
                                    const AudioVector& front, const AudioVector& top)
{
    Record("Set3DPosition(%g, %g, %g)", position.x, position.y, position.z);
    // The recorded line holds the position alone; the other vectors are kept only here, in the
    // order Get3DPosition reads them.
    listener[0] = position;
    listener[1] = velocity;
    listener[2] = front;
    listener[3] = top;
    return Ok();
}

bool FakeAudioSystem::Get3DPosition(AudioVector& position, AudioVector& velocity, AudioVector& front,
                                    AudioVector& top)
{
    Record("Get3DPosition()");
    position = listener[0];
    velocity = listener[1];
    front = listener[2];
    top = listener[3];
    return Ok();
}

bool FakeAudioSystem::Set3DFactors(float distance, float rolloff, float doppler)
{
    Record("Set3DFactors(%g, %g, %g)", distance, rolloff, doppler);
    factors[0] = distance;
    factors[1] = rolloff;
    factors[2] = doppler;
    return Ok();
}

bool FakeAudioSystem::Get3DFactors(float& distance, float& rolloff, float& doppler)
{
    Record("Get3DFactors()");
    distance = factors[0];
    rolloff = factors[1];
    doppler = factors[2];
    return Ok();
}

void FakeAudioSystem::Apply3D()
{
    // Nothing is pending: the 3D setters store their values at once, so they read back without
    // this call.
    Record("Apply3D()");
}

// --- [SECTION] Sources

AudioHandle FakeAudioSystem::MusicLoad(const char* path, uint32_t flags)
{
    Record("MusicLoad(%s, 0x%X)", path, flags);
    // A missing file is reported before a wrong kind: an unknown path gives FileOpen, a sound file
    // gives UnknownModule.
    const File* file = Open(path);
    if (!file) return 0;
    if (file->kind != FileKind::Module) return Fail(AudioError::UnknownModule);
    return NewChannel(AudioChannelKind::Module, path, flags);
}

bool FakeAudioSystem::MusicFree(AudioHandle music)
{
    Record("MusicFree(%u)", music);
    FakeChannel* channel = Find(music);
    // A live handle of another kind is refused like an unknown one, and its channel stays.
    if (!channel || channel->kind != AudioChannelKind::Module) return Fail(AudioError::Handle);
    channels.erase(music);
    return Ok();
}

AudioHandle FakeAudioSystem::StreamCreateFile(const char* path, uint32_t flags)
{
    Record("StreamCreateFile(%s, 0x%X)", path, flags);
    const File* file = Open(path);
    if (!file) return 0;
    // A scripted failure is reported as a format error here, in place of the argument error set by
    // Fails.
    if (file->kind != FileKind::Sound || Fails("StreamCreateFile")) return Fail(AudioError::Format);
    return NewChannel(AudioChannelKind::Stream, path, flags);
}

bool FakeAudioSystem::StreamFree(AudioHandle stream)
{
    Record("StreamFree(%u)", stream);
    FakeChannel* channel = Find(stream);
    if (!channel || channel->kind != AudioChannelKind::Stream) return Fail(AudioError::Handle);
    channels.erase(stream);
    return Ok();
}

AudioHandle FakeAudioSystem::SampleLoad(const char* path, int maxPlaybacks, uint32_t flags)
{
    Record("SampleLoad(%s, %d, 0x%X)", path, maxPlaybacks, flags);
    const File* file = Open(path);
    if (!file) return 0;
    if (file->kind != FileKind::Sound) return Fail(AudioError::Format);
    AudioHandle handle = nextHandle++;
    samples[handle] = FakeSample{path, maxPlaybacks, flags};
    Ok();
    return handle;
}

bool FakeAudioSystem::SampleFree(AudioHandle sample)
{
    Record("SampleFree(%u)", sample);
    // Channels obtained from the sample are left in place.
    if (samples.erase(sample) == 0) return Fail(AudioError::Handle);
    return Ok();
}

double FakeAudioSystem::SampleGetLength(AudioHandle sample)
{
    Record("SampleGetLength(%u)", sample);
    auto it = samples.find(sample);
    if (it == samples.end()) return -1.0;
    return files[it->second.path].seconds;
}

AudioHandle FakeAudioSystem::SampleGetChannel(AudioHandle sample)
{
    Record("SampleGetChannel(%u)", sample);
    auto it = samples.find(sample);
    if (it == samples.end()) return Fail(AudioError::Handle);
    // Each call makes another channel; maxPlaybacks does not limit them.
    return NewChannel(AudioChannelKind::Sample, it->second.path.c_str(), it->second.flags);
}

// --- [SECTION] Channels

bool FakeAudioSystem::ChannelGetInfo(AudioHandle handle, AudioChannelInfo& info)
{
    Record("ChannelGetInfo(%u)", handle);
    FakeChannel* channel = Find(handle);
    // On failure info is left as it was. The handle is tested first, so an unknown one keeps its
    // own error even when the operation is set to fail.
    if (!channel || Fails("ChannelGetInfo")) return false;
    info.flags = channel->flags;
    info.kind = channel->kind;
    return Ok();
}

bool FakeAudioSystem::ChannelSetFlags(AudioHandle handle, uint32_t flags)
{
    Record("ChannelSetFlags(%u, 0x%X)", handle, flags);
    FakeChannel* channel = Find(handle);
    if (!channel || Fails("ChannelSetFlags")) return false;
    channel->flags = flags;
    return Ok();
}

double FakeAudioSystem::ChannelGetLength(AudioHandle handle)
{
    Record("ChannelGetLength(%u)", handle);
    FakeChannel* channel = Find(handle);
    if (!channel) return -1.0;
    return files[channel->path].seconds;
}

bool FakeAudioSystem::ChannelSetVolume(AudioHandle handle, int volume)
{
    Record("ChannelSetVolume(%u, %d)", handle, volume);
    FakeChannel* channel = Find(handle);
    // An unknown channel ends with the argument error too, not the handle error from Find. Both 0
    // and kAudioVolumeScale are accepted; refusingVolume lets a test refuse single handles.
    if (!channel || refusingVolume.count(handle) || volume < 0 || volume > kAudioVolumeScale)
        return Fail(AudioError::Argument);
    channel->volume = volume;
    return Ok();
}

bool FakeAudioSystem::ChannelPlay(AudioHandle handle, bool restart)
{
    Record("ChannelPlay(%u, %d)", handle, restart ? 1 : 0);
    FakeChannel* channel = Find(handle);
    if (!channel || Fails("ChannelPlay")) return false;
    // The restart flag shows up only in the record: the stored position stays the same, and a
    // paused or stopped channel starts playing alike.
    channel->state = AudioChannelState::Playing;
    return Ok();
}

bool FakeAudioSystem::ChannelStop(AudioHandle handle)
{
    Record("ChannelStop(%u)", handle);
    FakeChannel* channel = Find(handle);
    if (!channel) return false;
    // A stopped sample channel is gone, so a later ChannelPlay on it fails; streams and modules
    // stay and can be played again.
    if (channel->kind == AudioChannelKind::Sample) channels.erase(handle);
    else channel->state = AudioChannelState::Stopped;
    return Ok();
}

bool FakeAudioSystem::ChannelPause(AudioHandle handle)
{
    Record("ChannelPause(%u)", handle);
    FakeChannel* channel = Find(handle);
    // Only a playing channel can be paused, so a second pause in a row returns false.
    if (!channel || channel->state != AudioChannelState::Playing) return false;
    channel->state = AudioChannelState::Paused;
    return Ok();
}

AudioChannelState FakeAudioSystem::ChannelIsActive(AudioHandle handle)
{
    Record("ChannelIsActive(%u)", handle);
    FakeChannel* channel = Find(handle);
    // An unknown or erased channel looks the same as a stopped one.
    return channel ? channel->state : AudioChannelState::Stopped;
}

bool FakeAudioSystem::ChannelSetMusicPosition(AudioHandle handle, int order, int row)
{
    Record("ChannelSetMusicPosition(%u, %d, %d)", handle, order, row);
    FakeChannel* channel = Find(handle);
    // Order and row are for modules alone and are kept apart from the position in seconds.
    if (!channel || channel->kind != AudioChannelKind::Module) return false;
    channel->order = order;
    channel->row = row;
    return Ok();
}

bool FakeAudioSystem::ChannelGetMusicPosition(AudioHandle handle, int& order, int& row)
{
    Record("ChannelGetMusicPosition(%u)", handle);
    FakeChannel* channel = Find(handle);
    if (!channel || channel->kind != AudioChannelKind::Module) return false;
    order = channel->order;
    row = channel->row;
    return Ok();
}

bool FakeAudioSystem::ChannelSetPosition(AudioHandle handle, double seconds)
{
    Record("ChannelSetPosition(%u, %g)", handle, seconds);
    FakeChannel* channel = Find(handle);
    if (!channel) return false;
    channel->position = seconds;
    return Ok();
}

double FakeAudioSystem::ChannelGetPosition(AudioHandle handle)
{
    Record("ChannelGetPosition(%u)", handle);
    FakeChannel* channel = Find(handle);
    // Gives back the last position set, which is not checked against the file's length; playing
    // does not advance it.
    return channel ? channel->position : -1.0;
}

bool FakeAudioSystem::ChannelSet3DPosition(AudioHandle handle, const AudioVector& position,
                                           const AudioVector& velocity)
{
    Record("ChannelSet3DPosition(%u, %g, %g, %g)", handle, position.x, position.y, position.z);
    FakeChannel* channel = Find(handle);
    if (!channel) return false;
    channel->position3D = position;
    channel->velocity3D = velocity;
    return Ok();
}

bool FakeAudioSystem::ChannelGet3DPosition(AudioHandle handle, AudioVector& position,
                                           AudioVector& velocity)
{
    Record("ChannelGet3DPosition(%u)", handle);
    FakeChannel* channel = Find(handle);
    if (!channel) return false;
    position = channel->position3D;
    velocity = channel->velocity3D;
    return Ok();
}

}  // namespace KTest
