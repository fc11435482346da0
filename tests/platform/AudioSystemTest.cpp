// The SDL / libopenmpt audio layer on SDL's dummy driver. The output is paused and the tests pull
// the mix themselves, so what is heard depends on the frames mixed, never on the clock.
#include "engine/platform/sound/sdl/SdlAudioSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <SDL.h>

#include "engine/platform/sound/KSoundManager.h"
#include "engine/platform/sound/sdl/SoundFile.h"
#include "tests/support/TempDir.h"
#include "tools/soundgen/SoundWriters.h"

using namespace KEngine;

namespace {

// Valid orders run from 0 to kOrders - 1. The first module test plays up to order 37, so there
// must be more orders than that.
constexpr int kOrders = SoundGen::kDefaultModuleOrders;
// Length of one order in mixed frames, rounded to a whole number; the tests count their way
// through a module in this unit.
const int kOrderFrames = int(std::lround(SoundGen::ModuleOrderSeconds() * kAudioFrequency));

// Gives each test its own folder with a module, a WAV and an Ogg file, all generated, and an audio
// system already initialised. A test moves time on by calling Mix, and only by as many frames as
// it asks for.
class AudioSystemTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        module = folder.Write("Music/Music.mo3", SoundGen::MakeModule(kOrders));
        // Both tones last half a second but differ in sample rate and channel count. At least one
        // of them is therefore not at the mixing rate and has to be resampled.
        wav = folder.Write("Sounds/tone.wav", SoundGen::MakeWav(0.5, 22050, 1, 440.0));
        ogg = folder.Write("Sounds/tone.ogg", SoundGen::MakeOgg(0.5, 44100, 2, 660.0));
        ASSERT_TRUE(audio.Init(kAudioFrequency, 0));
        // If the device kept pulling sound by itself, it would use up frames between the calls of
        // Mix, and the positions expected below would not hold.
        ASSERT_TRUE(audio.Pause());
    }

    // Mixes the frames; the loudest sample of each side.
    std::pair<float, float> Mix(int frames)
    {
        // Frames are interleaved, left sample first, so the buffer needs two floats for each.
        std::vector<float> out(size_t(frames) * 2);
        audio.Render(out.data(), frames);
        float left = 0.0f, right = 0.0f;
        for (int i = 0; i < frames; ++i) {
            left = std::max(left, std::fabs(out[2 * size_t(i)]));
            right = std::max(right, std::fabs(out[2 * size_t(i) + 1]));
        }
        return {left, right};
    }

    int Order(AudioHandle channel)
    {
        // A failed query is reported as a test failure and still returns -1, which is not a valid
        // order.
        int order = -1, row = -1;
        EXPECT_TRUE(audio.ChannelGetMusicPosition(channel, order, row));
        return order;
    }

    // Declared before the audio system and so destroyed after it: the files outlive everything
    // that was loaded from them.
    KTest::TempDir folder;
    SdlAudioSystem audio;
    std::string module, wav, ogg;
};

}  // namespace

// --- [SECTION] Modules

TEST_F(AudioSystemTest, ModulePlaysFromTheGivenOrderAndTheReportedPositionFollows)
{
    AudioHandle music = audio.MusicLoad(module.c_str(), 0x28000);
    ASSERT_NE(music, 0u);
    AudioChannelInfo info;
    ASSERT_TRUE(audio.ChannelGetInfo(music, info));
    EXPECT_EQ(info.kind, AudioChannelKind::Module);
    // The length is the number of orders times the duration of one, here allowed to be off by 50
    // ms.
    EXPECT_NEAR(audio.ChannelGetLength(music), kOrders * SoundGen::ModuleOrderSeconds(), 0.05);

    ASSERT_TRUE(audio.ChannelPlay(music, true));
    ASSERT_TRUE(audio.ChannelSetMusicPosition(music, 26, 0));
    EXPECT_EQ(Order(music), 26);
    // Stopping halfway through an order keeps the checks away from its borders, where a frame of
    // rounding could decide. The position goes from 26 to 26.5, then 27.5 and then 37.5, so the
    // orders reported are 26, 27 and 37.
    EXPECT_GT(Mix(kOrderFrames / 2).first, 0.05f);
    EXPECT_EQ(Order(music), 26);
    Mix(kOrderFrames);
    EXPECT_EQ(Order(music), 27);
    Mix(kOrderFrames * 10);
    EXPECT_EQ(Order(music), 37);

    // One past the last order and one before the first are both refused.
    EXPECT_FALSE(audio.ChannelSetMusicPosition(music, kOrders, 0));
    EXPECT_FALSE(audio.ChannelSetMusicPosition(music, -1, 0));
    EXPECT_TRUE(audio.MusicFree(music));
    // A freed handle can still be asked for its state and simply counts as stopped.
    EXPECT_EQ(audio.ChannelIsActive(music), AudioChannelState::Stopped);
}

TEST_F(AudioSystemTest, LoopingModuleStartsOverAndOneWithoutLoopEnds)
{
    AudioHandle looping = audio.MusicLoad(module.c_str(), kAudioLoop);
    AudioHandle once = audio.MusicLoad(module.c_str(), 0);
    ASSERT_TRUE(looping && once);
    for (AudioHandle channel : {looping, once}) {
        ASSERT_TRUE(audio.ChannelPlay(channel, true));
        // Starting in the last order brings the end of the module within reach of a short mix.
        ASSERT_TRUE(audio.ChannelSetMusicPosition(channel, kOrders - 1, 0));
    }
    // One and a half orders: the first ends the module, and the half left over puts the looping
    // one in the middle of order 0 while the other has stopped.
    Mix(kOrderFrames * 3 / 2);
    EXPECT_EQ(audio.ChannelIsActive(looping), AudioChannelState::Playing);
    EXPECT_EQ(Order(looping), 0);
    EXPECT_EQ(audio.ChannelIsActive(once), AudioChannelState::Stopped);
    // Another whole order leads from the middle of order 0 to the middle of order 1. The sound can
    // only come from the looping channel, as the other has ended.
    EXPECT_GT(Mix(kOrderFrames).first, 0.05f);
    EXPECT_EQ(Order(looping), 1);

    // The loop flag can be taken away while it plays.
    ASSERT_TRUE(audio.ChannelSetFlags(looping, 0));
    // Goes back to the last order, so that two orders of mixing are sure to pass the end, this
    // time without the loop flag.
    ASSERT_TRUE(audio.ChannelSetMusicPosition(looping, kOrders - 1, 0));
    Mix(kOrderFrames * 2);
    EXPECT_EQ(audio.ChannelIsActive(looping), AudioChannelState::Stopped);
}

// --- [SECTION] Streams and samples

TEST_F(AudioSystemTest, WavAndOggPlayAndEnd)
{
    for (const std::string* path : {&wav, &ogg}) {
        AudioHandle stream = audio.StreamCreateFile(path->c_str(), 0);
        // The same file is loaded once as a stream and once as a sample with two playbacks, so
        // both ways of decoding meet both formats.
        AudioHandle sample = audio.SampleLoad(path->c_str(), 2, kAudioOverrideLongest);
        ASSERT_TRUE(stream && sample) << *path;
        EXPECT_NEAR(audio.SampleGetLength(sample), 0.5, 0.01) << *path;
        // A sample is not played itself; it hands out a channel, which is then used like the one
        // of a stream.
        AudioHandle playback = audio.SampleGetChannel(sample);
        for (AudioHandle channel : {stream, playback}) {
            EXPECT_NEAR(audio.ChannelGetLength(channel), 0.5, 0.01) << *path;
            ASSERT_TRUE(audio.ChannelPlay(channel, true));
        }
        // A quarter of a second is half of the tone, so the stream must still be playing, at
        // position 0.25.
        EXPECT_GT(Mix(kAudioFrequency / 4).first, 0.3f) << *path;
        EXPECT_EQ(audio.ChannelIsActive(stream), AudioChannelState::Playing);
        EXPECT_NEAR(audio.ChannelGetPosition(stream), 0.25, 0.001);
        // Another half second leads to 0.75 s, well past the end at 0.5 s.
        Mix(kAudioFrequency / 2);
        EXPECT_EQ(audio.ChannelIsActive(stream), AudioChannelState::Stopped) << *path;
        EXPECT_EQ(audio.ChannelIsActive(playback), AudioChannelState::Stopped) << *path;
        // Exactly zero, not just quiet: ended channels must add nothing to the mix.
        EXPECT_EQ(Mix(1000).first, 0.0f) << *path;
        EXPECT_TRUE(audio.StreamFree(stream));
        // Stopping a channel that has already ended still succeeds.
        EXPECT_TRUE(audio.ChannelStop(playback));
        EXPECT_TRUE(audio.SampleFree(sample));
    }
}

TEST_F(AudioSystemTest, MissingOrCorruptFilesGiveNoHandle)
{
    std::string wavBytes = SoundGen::MakeWav(0.5, 22050, 1, 440.0);
    std::string oggBytes = SoundGen::MakeOgg(0.5, 44100, 2, 660.0);
    struct Case { const char* name; std::string bytes; };
    // Besides plain garbage there are files that begin correctly: a WAV with nothing after its
    // first 12 bytes, one whose format tag and channel count are overwritten with 0xFF, an Ogg cut
    // off after 40 bytes, and an Ogg signature followed by filler.
    const Case cases[] = {
        {"empty.wav", ""},
        {"garbage.ogg", std::string(5000, '\x5A')},
        {"header.wav", wavBytes.substr(0, 12)},
        {"badformat.wav", wavBytes.substr(0, 20) + std::string(4, '\xFF') + wavBytes.substr(24)},
        {"header.ogg", oggBytes.substr(0, 40)},
        {"random.ogg", "OggS" + std::string(3000, '\x01')},
    };
    for (const Case& c : cases) {
        std::string path = folder.Write(c.name, c.bytes);
        EXPECT_EQ(audio.MusicLoad(path.c_str(), 0), 0u) << c.name;
        // Read straight after MusicLoad, before the next failing call can set another error. A
        // file that opens but is not a module gives UnknownModule, while a missing one gives
        // FileOpen further down.
        EXPECT_EQ(audio.LastError(), AudioError::UnknownModule) << c.name;
        EXPECT_EQ(audio.StreamCreateFile(path.c_str(), 0), 0u) << c.name;
        EXPECT_EQ(audio.SampleLoad(path.c_str(), 2, 0), 0u) << c.name;
    }
    std::string missing = folder.File("missing.wav");
    EXPECT_EQ(audio.MusicLoad(missing.c_str(), 0), 0u);
    EXPECT_EQ(audio.LastError(), AudioError::FileOpen);
    // A null path is treated as a failed load.
    EXPECT_EQ(audio.StreamCreateFile(nullptr, 0), 0u);

    // Cut short, each format still loads no more than the data holds, or nothing.
    std::string moduleBytes = SoundGen::MakeModule(kOrders);
    for (const std::string& whole : {moduleBytes, wavBytes, oggBytes}) {
        // The cuts leave 100 bytes, half the file, and all but the last byte.
        for (size_t cut : {size_t(100), whole.size() / 2, whole.size() - 1}) {
            std::string path = folder.Write("cut.bin", whole.substr(0, cut));
            // Each cut file is tried both as a module and as a stream, whatever its format, so
            // most of these attempts may well fail.
            for (AudioHandle channel : {audio.MusicLoad(path.c_str(), 0), audio.StreamCreateFile(path.c_str(), 0)}) {
                // No handle is a valid result. If there is one, a whole second is mixed, so the
                // decoder runs into the place where the data ends.
                if (!channel) continue;
                ASSERT_TRUE(audio.ChannelPlay(channel, true));
                Mix(kAudioFrequency);
                audio.ChannelStop(channel);
            }
        }
    }
}

// The largest single allocation SDL is asked for while it is installed.
class LargestSdlAllocation {
public:
    LargestSdlAllocation()
    {
        SDL_GetMemoryFunctions(&malloc, &calloc, &realloc, &free);
        // The hooks below are passed as plain function pointers, so the lambdas cannot capture
        // this object; they find the original functions through static storage.
        saved = {malloc, calloc, realloc, free};
        // Each hook notes the size and then calls the original. Because the memory still comes
        // from the original functions, blocks allocated before, during or after the hooking can be
        // freed at any time.
        SDL_SetMemoryFunctions(
            [](size_t size) { return Note(size), saved.malloc(size); },
            [](size_t count, size_t size) { return Note(count * size), saved.calloc(count, size); },
            [](void* old, size_t size) { return Note(size), saved.realloc(old, size); }, saved.free);
        // Static, so it has to be cleared for each new measurement.
        largest = 0;
    }
    ~LargestSdlAllocation() { SDL_SetMemoryFunctions(saved.malloc, saved.calloc, saved.realloc, saved.free); }
    static size_t Largest() { return largest; }

private:
    static void Note(size_t size) { largest = std::max(largest, size); }
    struct Functions {
        SDL_malloc_func malloc;
        SDL_calloc_func calloc;
        SDL_realloc_func realloc;
        SDL_free_func free;
    };
    SDL_malloc_func malloc;
    SDL_calloc_func calloc;
    SDL_realloc_func realloc;
    SDL_free_func free;
    // Only one object may exist at a time: a second would save the hooks of the first as the
    // originals, and they would then call themselves without end.
    static inline Functions saved;
    static inline size_t largest = 0;
};

void SetLE32(std::string& bytes, size_t offset, uint32_t value)
{
    // Lowest byte first, as WAV headers store numbers: 0x7FFFFFF0 is written as F0 FF FF 7F.
    for (int i = 0; i < 4; ++i) bytes[offset + size_t(i)] = char(value >> (8 * i));
}

TEST(SoundFiles, DeclaredSizesAreBoundByTheFile)
{
    // A WAV's chunk sizes at 4 (RIFF), 16 (fmt) and 40 (data), its rate at 24; an 85-byte file that claimed about
    // 2 GB made SDL allocate 2 GB before it read.
    const std::string wav = SoundGen::MakeWav(0.01, 8000, 1, 440.0).substr(0, 85);
    struct Case { const char* what; size_t field; uint32_t size; bool decodes; };
    // A data or RIFF size past the end of the file is limited to the bytes that are there, and the
    // sound still decodes. A fmt chunk past the end or a rate outside the accepted range gives no
    // sound at all.
    const Case cases[] = {
        {"data claims 2 GB", 40, 0x7FFFFFF0u, true},
        {"data claims 4 GB", 40, 0xFFFFFFFFu, true},
        {"RIFF claims 4 GB", 4, 0xFFFFFFFFu, true},
        {"fmt claims 2 GB", 16, 0x7FFFFFF0u, false},
        {"rate of 7 MHz", 24, 7078144u, false},  // overflowed the resampler's sizes
        {"rate of 1 Hz", 24, 1u, false},  // 20 frames would last 20 s
    };
    for (const Case& c : cases) {
        // Every case changes one field in a fresh copy, so the errors do not add up.
        std::string bytes = wav;
        SetLE32(bytes, c.field, c.size);
        std::vector<uint8_t> file(bytes.begin(), bytes.end());
        AudioError error;
        std::shared_ptr<const PcmData> pcm;
        {
            // The hooks are in place only while decoding and are removed at the end of the block.
            // The limit of 1 MiB is far above what 85 bytes need and far below the sizes claimed.
            LargestSdlAllocation allocations;
            pcm = DecodePcm(file, error);
            EXPECT_LT(LargestSdlAllocation::Largest(), size_t(1) << 20) << c.what;
        }
        EXPECT_EQ(pcm != nullptr, c.decodes) << c.what;
        // What the 41 bytes of samples hold: 20 frames at 8 kHz.
        if (pcm) EXPECT_NEAR(double(pcm->FrameCount()), 20.0 * kAudioFrequency / 8000, 8.0) << c.what;
    }
}

// SDL's dummy driver opens one device at a time, so this one goes without the fixture's.
TEST(AudioSystemManager, TellsTheKindsApartOnRealFiles)
{
    KTest::TempDir folder;
    std::string module = folder.Write("Music.mo3", SoundGen::MakeModule(kOrders));
    std::string wav = folder.Write("tone.wav", SoundGen::MakeWav(0.5, 22050, 1, 440.0));
    std::string ogg = folder.Write("tone.ogg", SoundGen::MakeOgg(0.5, 44100, 2, 660.0));
    std::string garbage = folder.Write("garbage.wav", std::string(100, 'x'));
    KSoundManager manager(std::make_unique<SdlAudioSystem>());
    ASSERT_TRUE(manager.Init(2, false));
    // Keeps the device from playing on its own, so the Render call below alone decides how far the
    // channel gets.
    manager.PauseAll();
    // Sources checked in a single expression are destroyed at the end of it; only the sample below
    // is kept, because it is played afterwards.
    EXPECT_NE(dynamic_cast<KMusicSource*>(manager.LoadSound(module.c_str(), 4).get()), nullptr);
    EXPECT_NE(dynamic_cast<KStreamSource*>(manager.LoadSound(wav.c_str(), 1).get()), nullptr);
    std::unique_ptr<KSoundSource> sample = manager.LoadSound(ogg.c_str(), 3);
    EXPECT_NE(dynamic_cast<KSampleSource*>(sample.get()), nullptr);
    EXPECT_EQ(manager.LoadSound(garbage.c_str(), 1), nullptr);
    EXPECT_EQ(manager.LoadSound(folder.File("missing.ogg").c_str(), 3), nullptr);

    // The source goes while its channel plays: the channel keeps its sound data.
    KSoundChannel* channel = manager.Play(sample.get(), 1, 1.0f, kPlayAutoRelease);
    ASSERT_NE(channel, nullptr);
    EXPECT_NEAR(channel->GetLength(), 0.5f, 0.01f);
    // The mix that follows reads the sound data after its source is gone.
    sample.reset();
    std::vector<float> out(2 * 4096);
    // The cast is valid because the manager was given an SdlAudioSystem above. At 44100 frames a
    // second, 4096 frames are about 0.09 s of the 0.5 s tone, so it cannot have ended yet.
    static_cast<SdlAudioSystem&>(manager.Audio()).Render(out.data(), 4096);
    EXPECT_TRUE(channel->IsPlaying());
}

TEST_F(AudioSystemTest, PathsUseBackslashesAndIgnoreLetterCase)
{
    // The fixture wrote this file as Sounds/tone.wav, so both the separators and the letter case
    // have to be resolved.
    std::string path = folder.Path() + "\\SOUNDS\\Tone.WAV";
    AudioHandle stream = audio.StreamCreateFile(path.c_str(), 0);
    EXPECT_NE(stream, 0u);
}

TEST_F(AudioSystemTest, FreedSampleLetsItsPlayingChannelsFinish)
{
    AudioHandle sample = audio.SampleLoad(wav.c_str(), 1, 0);
    AudioHandle channel = audio.SampleGetChannel(sample);
    ASSERT_TRUE(audio.ChannelPlay(channel, true));
    Mix(1000);
    ASSERT_TRUE(audio.SampleFree(sample));
    // A freed sample hands out no new channels, though the one already playing goes on.
    EXPECT_EQ(audio.SampleGetChannel(sample), 0u);
    // An eighth of a second after the first 1000 frames is still inside the half-second tone, so
    // it must be heard at full strength.
    EXPECT_GT(Mix(kAudioFrequency / 8).first, 0.3f);
    Mix(kAudioFrequency);
    EXPECT_EQ(audio.ChannelIsActive(channel), AudioChannelState::Stopped);
}

TEST_F(AudioSystemTest, BusyPlaybacksAreTakenOverOnlyWhenTheSampleAllowsIt)
{
    // Both samples have two playbacks and differ only in the flag that lets a busy one be taken
    // over.
    AudioHandle overriding = audio.SampleLoad(wav.c_str(), 2, kAudioOverrideLongest);
    AudioHandle strict = audio.SampleLoad(wav.c_str(), 2, 0);
    for (AudioHandle sample : {overriding, strict}) {
        AudioHandle first = audio.SampleGetChannel(sample);
        AudioHandle second = audio.SampleGetChannel(sample);
        ASSERT_TRUE(audio.ChannelPlay(first, true));
        ASSERT_TRUE(audio.ChannelPlay(second, true));
        // Both playbacks are busy at this point, so a third channel can only come from stopping
        // one of them.
        AudioHandle third = audio.SampleGetChannel(sample);
        if (sample == strict) {
            EXPECT_EQ(third, 0u);
            EXPECT_EQ(audio.LastError(), AudioError::NoPlayback);
        } else {
            ASSERT_NE(third, 0u);
            // Nothing was mixed between the two starts, so both stand at the same position; the
            // one started first is given up.
            EXPECT_EQ(audio.ChannelIsActive(first), AudioChannelState::Stopped);
            EXPECT_EQ(audio.ChannelIsActive(second), AudioChannelState::Playing);
        }
    }
}

// --- [SECTION] Volumes and output

TEST_F(AudioSystemTest, VolumesScaleTheMix)
{
    AudioHandle stream = audio.StreamCreateFile(wav.c_str(), 0);
    ASSERT_TRUE(audio.ChannelPlay(stream, true));
    // At 44100 frames a second, 2000 frames hold about 20 periods of the 440 Hz tone, so the peak
    // does not depend on where the mix begins.
    float full = Mix(2000).first;
    // Channel volumes go up to 10000, so 5000 halves the peak and 10001 below is refused.
    ASSERT_TRUE(audio.ChannelSetVolume(stream, 5000));
    EXPECT_NEAR(Mix(2000).first, full / 2, 0.01f);
    EXPECT_FALSE(audio.ChannelSetVolume(stream, 10001));
    ASSERT_TRUE(audio.SetVolume(0));
    EXPECT_EQ(audio.GetVolume(), 0);
    EXPECT_EQ(Mix(2000).first, 0.0f);
    // Back to full volume before pausing, or the silence below would prove nothing about the
    // pause.
    ASSERT_TRUE(audio.SetVolume(kAudioVolumeScale));
    ASSERT_TRUE(audio.ChannelPause(stream));
    EXPECT_EQ(audio.ChannelIsActive(stream), AudioChannelState::Paused);
    EXPECT_EQ(Mix(2000).first, 0.0f);
    ASSERT_TRUE(audio.ChannelPlay(stream, false));
    EXPECT_GT(Mix(2000).first, 0.1f);
}

TEST_F(AudioSystemTest, ThreeDChannelsPanTowardsTheirSide)
{
    AudioHandle placed = audio.StreamCreateFile(ogg.c_str(), kAudio3D);
    ASSERT_NE(placed, 0u);
    // The listener sits at the origin and looks along +z with +y up, which puts +x on the right,
    // where the channel is placed next.
    ASSERT_TRUE(audio.Set3DPosition({}, {}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f}));
    ASSERT_TRUE(audio.ChannelSet3DPosition(placed, {1.0f, 0.0f, 0.0f}, {}));
    audio.Apply3D();
    ASSERT_TRUE(audio.ChannelPlay(placed, true));
    auto [left, right] = Mix(4000);
    EXPECT_GT(right, 0.3f);
    // The Ogg file has two channels, yet hardly anything is left on the far side: both are moved
    // to the right.
    EXPECT_LT(left, 0.01f);
}

TEST(AudioSystemInit, FallsBackToTheDummyDriverAndCanStartAgain)
{
    const char* old = getenv("SDL_AUDIODRIVER");
    // Copied before setenv, which may make the pointer from getenv invalid; afterwards old is only
    // compared with null.
    std::string saved = old ? old : "";
    // A name that no driver has, so Init can succeed only by falling back.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    SdlAudioSystem audio;
    EXPECT_TRUE(audio.Init(kAudioFrequency, 0));
    // Put back right after Init, so that neither the last Init below nor other tests see the
    // made-up driver.
    if (old) setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
    else unsetenv("SDL_AUDIODRIVER");
    // A system that is already running refuses a second start; it has to be freed first.
    EXPECT_FALSE(audio.Init(kAudioFrequency, 0));
    audio.Free();
    // After Free the error is Init, not FileOpen: the call is refused before the path matters.
    EXPECT_EQ(audio.MusicLoad("x", 0), 0u);
    EXPECT_EQ(audio.LastError(), AudioError::Init);
    EXPECT_TRUE(audio.Init(kAudioFrequency, 0));
}
