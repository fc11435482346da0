/*
 * Drives KSoundManager over a fake audio library that logs its calls as text and can be told to
 * fail, so results and the exact order of library calls are both checked. The fixture hands the
 * fake to the manager but keeps a raw pointer for setting failures and reading channel state.
 * LoadSound makes a source, and Play turns it into a channel in a volume group. The test deletes
 * channels played without kPlayAutoRelease; the manager deletes the others. TakeCalls empties the
 * log, so a test drains it just before the step it wants to check.
 */
#include "engine/platform/sound/KSoundManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/FakeAudioSystem.h"

using namespace KEngine;
using KTest::FakeAudioSystem;
using ::testing::ElementsAre;

namespace {

constexpr const char* kTune = "Data\\Music\\Tune.xm";
constexpr const char* kClick = "Data\\Sounds\\Click.wav";

class SoundManagerTest : public ::testing::Test {
protected:
    // The raw pointer has to be taken before the move, which leaves owned empty. Init(2, false)
    // gives the tests groups 0 and 1, and the last TakeCalls drops the calls made by Init, so a
    // test's log begins with its own work.
    void SetUp() override
    {
        auto owned = std::make_unique<FakeAudioSystem>();
        fake = owned.get();
        fake->AddFile(kTune, FakeAudioSystem::FileKind::Module, 90.0);
        fake->AddFile(kClick, FakeAudioSystem::FileKind::Sound, 0.25);
        manager = std::make_unique<KSoundManager>(std::move(owned));
        ASSERT_TRUE(manager->Init(2, false));
        fake->TakeCalls();
    }

    // Loads the click on first use and shares it between later calls. One playback makes LoadSound
    // return a stream source, so the channels made here are streams. The caller owns the result
    // unless flags has kPlayAutoRelease.
    KSoundChannel* PlayClick(float volume = 1.0f, uint32_t flags = 0, int group = 1)
    {
        if (!click) click = manager->LoadSound(kClick, 1);
        return manager->Play(click.get(), group, volume, flags);
    }

    FakeAudioSystem* fake = nullptr;
    std::unique_ptr<KSoundManager> manager;
    std::unique_ptr<KSoundSource> click;
};

// Builds the expected log line for a handle known only at run time. The format must hold exactly
// one %u, and text beyond 127 characters would be cut.
std::string Call(const char* format, AudioHandle handle)
{
    char text[128];
    snprintf(text, sizeof text, format, handle);
    return text;
}

}  // namespace

// --- [SECTION] Init

TEST(SoundManagerInit, AsksForTheVolumeScaleThenStartsTheLibrary)
{
    struct Case { bool is3D; int scaleAnswer; bool initWorks; bool result; std::vector<std::string> calls; };
    // The manager goes on to Init only when the library answers the scale request with 10000; the
    // answer 100 ends the start after one call. Asking for 3D raises the flags by 4, from 256 to
    // 260.
    const Case cases[] = {
        {false, 10000, true, true, {"SetVolumeScale(10000)", "Init(44100, 256)"}},
        {true, 10000, true, true, {"SetVolumeScale(10000)", "Init(44100, 260)"}},
        {false, 100, true, false, {"SetVolumeScale(10000)"}},
        {false, 10000, false, false, {"SetVolumeScale(10000)", "Init(44100, 256)"}},
    };
    for (const Case& c : cases) {
        auto owned = std::make_unique<FakeAudioSystem>();
        FakeAudioSystem& fake = *owned;
        fake.volumeScale = c.scaleAnswer;
        if (!c.initWorks) fake.failing.insert("Init");
        KSoundManager manager(std::move(owned));
        EXPECT_EQ(manager.Init(2, c.is3D), c.result);
        EXPECT_EQ(fake.calls, c.calls);
        EXPECT_EQ(manager.GroupCount(), 2);
    }
}

// --- [SECTION] Loading

TEST_F(SoundManagerTest, LoadSoundChoosesTheKindByFileAndPlaybacks)
{
    fake->AddFile("corrupt.wav", FakeAudioSystem::FileKind::Corrupt);
    enum Kind { None, Music, Stream, Sample };
    struct Case { const char* path; int playbacks; Kind kind; std::vector<std::string> calls; };
    // The module loader is tried first. If the file is no module, one playback leads to a stream
    // and three lead to a sample; a module stays a music source whatever the count. The handle
    // opened for this check is freed at once. Handles run on as 1, 2 and 3 because failed opens
    // use none.
    const Case cases[] = {
        {kTune, 3, Music, {"MusicLoad(Data\\Music\\Tune.xm, 0x0)", "MusicFree(1)"}},
        {kClick, 1, Stream, {"MusicLoad(Data\\Sounds\\Click.wav, 0x0)",
                             "StreamCreateFile(Data\\Sounds\\Click.wav, 0x0)", "StreamFree(2)"}},
        {kClick, 3, Sample, {"MusicLoad(Data\\Sounds\\Click.wav, 0x0)",
                             "SampleLoad(Data\\Sounds\\Click.wav, 3, 0x0)", "SampleFree(3)"}},
        // A missing file is not "no module": nothing else is tried.
        {"missing.wav", 1, None, {"MusicLoad(missing.wav, 0x0)"}},
        {"corrupt.wav", 1, None, {"MusicLoad(corrupt.wav, 0x0)", "StreamCreateFile(corrupt.wav, 0x0)"}},
    };
    for (const Case& c : cases) {
        std::unique_ptr<KSoundSource> source = manager->LoadSound(c.path, c.playbacks);
        EXPECT_EQ(fake->TakeCalls(), c.calls) << c.path << " " << c.playbacks;
        Kind kind = !source ? None
                    : dynamic_cast<KMusicSource*>(source.get()) ? Music
                    : dynamic_cast<KStreamSource*>(source.get()) ? Stream
                                                                  : Sample;
        EXPECT_EQ(kind, c.kind) << c.path << " " << c.playbacks;
        if (auto* sample = dynamic_cast<KSampleSource*>(source.get())) {
            EXPECT_EQ(sample->MaxPlaybacks(), 3);
        }
        if (source) {
            EXPECT_STREQ(source->GetName().CStr(), c.path);
        }
    }
    EXPECT_TRUE(fake->channels.empty());
    EXPECT_TRUE(fake->samples.empty());
}

// --- [SECTION] Play

TEST_F(SoundManagerTest, PlayPassesTheFlagsOfEachKind)
{
    std::unique_ptr<KSoundSource> tune = manager->LoadSound(kTune, 1);
    std::unique_ptr<KSoundSource> sample = manager->LoadSound(kClick, 4);
    fake->TakeCalls();

    KSoundChannel* music = manager->Play(tune.get(), 0, 1.0f, kPlayLoop | kPlayExtraFlag);
    ASSERT_NE(music, nullptr);
    AudioHandle h = music->Handle();
    // Play opens the module with 0x29000, then adds bit 4 through ChannelSetFlags before it sets
    // the volume and starts. The length comes from a second, temporary load, which gets the next
    // handle, h + 1, and is freed after the query.
    EXPECT_THAT(fake->TakeCalls(),
                ElementsAre("MusicLoad(Data\\Music\\Tune.xm, 0x29000)", Call("ChannelGetInfo(%u)", h),
                            Call("ChannelSetFlags(%u, 0x29004)", h), Call("ChannelSetVolume(%u, 10000)", h),
                            Call("ChannelPlay(%u, 1)", h), "MusicLoad(Data\\Music\\Tune.xm, 0x108000)",
                            Call("ChannelGetLength(%u)", h + 1), Call("MusicFree(%u)", h + 1)));
    EXPECT_FLOAT_EQ(music->GetLength(), 90.0f);

    KSoundChannel* placed = manager->Play(sample.get(), 1, 0.5f, kPlay3D);
    ASSERT_NE(placed, nullptr);
    std::vector<std::string> calls = fake->TakeCalls();
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls[0], "SampleLoad(Data\\Sounds\\Click.wav, 4, 0x30028)");
    EXPECT_EQ(calls[2], "Apply3D()");
    KSoundChannel* flat = manager->Play(sample.get(), 1, 0.5f, 0);
    ASSERT_NE(flat, nullptr);
    EXPECT_EQ(fake->TakeCalls()[0], "SampleLoad(Data\\Sounds\\Click.wav, 4, 0x20000)");
    // The sample is loaded once per kind.
    KSoundChannel* again = manager->Play(sample.get(), 1, 0.5f, 0);
    ASSERT_NE(again, nullptr);
    // The load counted here was already drained by the TakeCalls for flat, so CountCalls has to
    // count over the whole run and not just the current log.
    EXPECT_EQ(fake->CountCalls("SampleLoad(Data\\Sounds\\Click.wav, 4, 0x20000)"), 1);
    EXPECT_FLOAT_EQ(flat->GetLength(), 0.25f);
    EXPECT_EQ(manager->GetChannelCount(), 4);
    delete music;
    delete placed;
    delete flat;
    delete again;
}

TEST_F(SoundManagerTest, VolumeIsGroupTimesChannelTimesTenThousandRounded)
{
    struct Case { float group; float channel; int attribute; };
    // For example, 0.5 x 0.5 x 10000 = 2500. A channel volume outside 0 to 1 ends at the nearest
    // limit, so 1.5 gives 10000 and -0.5 gives 0.
    const Case cases[] = {
        {1.0f, 1.0f, 10000}, {0.5f, 0.5f, 2500}, {1.0f, 0.00125f, 13},  // 12.5 rounds away from zero
        {0.3f, 0.7f, 2100}, {1.0f, 1.5f, 10000}, {1.0f, -0.5f, 0},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(manager->SetVolume(c.group, 1));
        KSoundChannel* channel = PlayClick(c.channel);
        ASSERT_NE(channel, nullptr);
        EXPECT_EQ(fake->channels[channel->Handle()].volume, c.attribute) << c.group << " x " << c.channel;
        delete channel;
    }
}

TEST_F(SoundManagerTest, GroupVolumeIsReappliedToPlayingChannels)
{
    KSoundChannel* loud = PlayClick(1.0f);
    KSoundChannel* quiet = PlayClick(0.5f);
    KSoundChannel* music = PlayClick(1.0f, 0, 0);
    ASSERT_TRUE(loud && quiet && music);

    EXPECT_TRUE(manager->SetVolume(0.5f, 1));
    EXPECT_EQ(fake->channels[loud->Handle()].volume, 5000);
    EXPECT_EQ(fake->channels[quiet->Handle()].volume, 2500);
    EXPECT_EQ(fake->channels[music->Handle()].volume, 10000);
    EXPECT_FLOAT_EQ(manager->GetVolume(1), 0.5f);

    // One channel refuses: the old group volume comes back everywhere.
    fake->refusingVolume.insert(quiet->Handle());
    // loud may already have been moved to 2500 when quiet refuses, so the old value has to be
    // written again: 0.5 x 10000 = 5000.
    EXPECT_FALSE(manager->SetVolume(0.25f, 1));
    EXPECT_FLOAT_EQ(manager->GetVolume(1), 0.5f);
    EXPECT_EQ(fake->channels[loud->Handle()].volume, 5000);

    // A channel that refuses keeps its old volume too.
    EXPECT_FALSE(quiet->SetVolume(0.1f));
    EXPECT_FLOAT_EQ(quiet->GetVolume(), 0.5f);
    EXPECT_TRUE(loud->SetVolume(2.0f));
    EXPECT_FLOAT_EQ(loud->GetVolume(), 1.0f);
    delete loud;
    delete quiet;
    delete music;
}

TEST_F(SoundManagerTest, VolumesOfGroupsAndOutput)
{
    // The master volume goes to the library's output, 0.5 x 10000 = 5000, and is read back through
    // the same group argument.
    EXPECT_TRUE(manager->SetVolume(0.5f, kMasterVolumeGroup));
    EXPECT_EQ(fake->masterVolume, 5000);
    EXPECT_FLOAT_EQ(manager->GetVolume(kMasterVolumeGroup), 0.5f);
    EXPECT_TRUE(manager->SetVolume(7.0f, 0));
    EXPECT_FLOAT_EQ(manager->GetVolume(0), 1.0f);
    // Out of range: refused, nothing written, read as 0.
    for (int group : {2, -1, 0xFFFE}) {
        EXPECT_FALSE(manager->SetVolume(0.5f, group)) << group;
        EXPECT_FLOAT_EQ(manager->GetVolume(group), 0.0f) << group;
    }
    EXPECT_FLOAT_EQ(manager->GetVolume(1), 1.0f);
}

TEST_F(SoundManagerTest, FailedPlayReturnsNullAndFreesWhatItOpened)
{
    std::unique_ptr<KSoundSource> tune = manager->LoadSound(kTune, 1);
    EXPECT_EQ(manager->Play(tune.get(), 2, 1.0f, 0), nullptr);
    EXPECT_EQ(manager->Play(tune.get(), -1, 1.0f, 0), nullptr);
    EXPECT_EQ(manager->Play(nullptr, 0, 1.0f, 0), nullptr);

    for (const char* operation : {"ChannelSetFlags", "ChannelPlay"}) {
        // Assigning replaces the set, so just one operation fails in each round: first one before
        // playback starts, then the start itself.
        fake->failing = {operation};
        fake->TakeCalls();
        EXPECT_EQ(manager->Play(tune.get(), 0, 1.0f, kPlayLoop), nullptr) << operation;
        // Every module handle that was opened must be closed again. Both counts include the load
        // and free done by LoadSound, which cancel out.
        EXPECT_EQ(fake->CountCalls("MusicLoad"), fake->CountCalls("MusicFree")) << operation;
        EXPECT_TRUE(fake->channels.empty()) << operation;
    }
    EXPECT_EQ(manager->GetChannelCount(), 0);

    // Built by hand because LoadSound returns null for a missing file; this way the open fails
    // inside Play.
    std::unique_ptr<KSoundSource> missing = std::make_unique<KStreamSource>(manager->Audio(), "gone.ogg");
    EXPECT_EQ(manager->Play(missing.get(), 1, 1.0f, 0), nullptr);
}

// --- [SECTION] Channels

TEST_F(SoundManagerTest, AutoReleaseChannelsGoOnTheFirstUpdateAfterTheyStop)
{
    KSoundChannel* kept = PlayClick(1.0f, 0);
    KSoundChannel* released = PlayClick(1.0f, kPlayAutoRelease);
    ASSERT_TRUE(kept && released);
    // Copied now, because the second Update deletes the channel and released then dangles.
    AudioHandle handle = released->Handle();

    manager->Update();
    EXPECT_EQ(manager->GetChannelCount(), 2);
    fake->Finish(handle);
    fake->Finish(kept->Handle());
    fake->TakeCalls();
    // Both channels have stopped, yet just the auto-release one goes. The library's own Update
    // comes last, after the channel has been freed.
    manager->Update();
    EXPECT_EQ(manager->GetChannelCount(), 1);
    std::vector<std::string> calls = fake->TakeCalls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), Call("StreamFree(%u)", handle)), calls.end());
    EXPECT_EQ(calls.back(), "Update()");
    EXPECT_FALSE(kept->IsPlaying());
    delete kept;
    EXPECT_EQ(manager->GetChannelCount(), 0);
}

TEST_F(SoundManagerTest, ChannelOperationsReachTheLibrary)
{
    std::unique_ptr<KSoundSource> tune = manager->LoadSound(kTune, 1);
    KSoundChannel* music = manager->Play(tune.get(), 0, 1.0f, kPlayLoop);
    KSoundChannel* effect = PlayClick();
    ASSERT_TRUE(music && effect);
    AudioHandle h = music->Handle();

    EXPECT_TRUE(music->SetMusicPosition(26, 0));
    EXPECT_EQ(fake->channels[h].order, 26);
    // The click is a stream, not a module: the call is refused before it reaches the library, so
    // the count stays at 1.
    EXPECT_FALSE(effect->SetMusicPosition(26, 0));
    EXPECT_EQ(fake->CountCalls("ChannelSetMusicPosition"), 1);

    EXPECT_TRUE(music->Pause());
    EXPECT_TRUE(music->IsPaused());
    EXPECT_FALSE(music->IsPlaying());
    EXPECT_TRUE(music->Resume());
    EXPECT_TRUE(music->IsPlaying());
    EXPECT_TRUE(effect->SetPosition(0.125f));
    EXPECT_FLOAT_EQ(effect->GetPosition(), 0.125f);

    fake->TakeCalls();
    delete music;
    // The channel is stopped before its handle is freed, and the free call is the one for modules;
    // a stream goes through StreamFree.
    EXPECT_THAT(fake->TakeCalls(), ElementsAre(Call("ChannelGetInfo(%u)", h), Call("ChannelStop(%u)", h),
                                               Call("MusicFree(%u)", h)));
    EXPECT_EQ(manager->GetChannelCount(), 1);
    delete effect;
}

TEST_F(SoundManagerTest, ChannelsOutlivingTheManagerFailQuietly)
{
    KSoundChannel* held = PlayClick();
    PlayClick(1.0f, kPlayAutoRelease);
    ASSERT_NE(held, nullptr);
    manager.reset();
    // The object is still valid without its manager, but its operations report failure. The checks
    // use return values and do not go back to the fake.
    EXPECT_FALSE(held->SetVolume(0.5f));
    EXPECT_FALSE(held->IsPlaying());
    delete held;
}

TEST_F(SoundManagerTest, ListenerAndFactorsGoThroughTheLibrary)
{
    manager->SetListener({1.0f, 2.0f, 3.0f}, {}, {0.0f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f});
    EXPECT_THAT(fake->TakeCalls(), ElementsAre("Set3DPosition(1, 2, 3)", "Apply3D()"));
    AudioVector position, velocity, front, top;
    manager->GetListener(position, velocity, front, top);
    EXPECT_FLOAT_EQ(position.z, 3.0f);
    manager->Set3DFactors(2.0f, 0.5f, 1.0f);
    float distance = 0, rolloff = 0, doppler = 0;
    manager->Get3DFactors(distance, rolloff, doppler);
    EXPECT_FLOAT_EQ(rolloff, 0.5f);
}
