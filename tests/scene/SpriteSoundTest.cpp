/*
 * Checks how sprites play sounds, mostly with a fake audio library whose volumes run to 10000.
 * SetUp starts the scene without sound, and a test calls StartSound when it wants a sound manager.
 * A sprite keeps its channels in slots: one-shots follow the distance at its updates, loops keep
 * their volume and stop with the sprite. One-shots of a freed sprite become orphans, which play on
 * until DestroyOrphanChannels, so TearDown clears them for tests that leave some behind.
 */
#include "engine/scene/SpriteSound.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/platform/sound/Sound.h"
#include "engine/platform/sound/sdl/SdlAudioSystem.h"
#include "engine/scene/EntityList.h"
#include "engine/scene/Sprite.h"
#include "tests/support/FakeAudioSystem.h"
#include "tests/support/SceneFixture.h"
#include "tools/soundgen/SoundWriters.h"

namespace {

using namespace KEngine;
using KTest::FakeAudioSystem;

class SpriteSoundTest : public KTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        ASSERT_TRUE(Start(KTest::SceneProgram(KTest::kSpriteClasses))) << LogText();
    }
    void TearDown() override
    {
        // Freeing sprites can turn their one-shots into orphans, so the orphans are deleted after
        // the entities, and both before the sound library shuts down.
        EntityList::DestroyAllEntities();
        DestroyOrphanChannels();
        ReleaseSoundCache();
        ShutdownSound();
        ReleaseSoundManager();
        SceneFixture::TearDown();
    }

    void StartSound()
    {
        auto owned = std::make_unique<FakeAudioSystem>();
        fake = owned.get();
        // Ten names, two more than a sprite has slots, for the test that overfills it.
        for (int i = 0; i < 10; ++i) fake->AddFile("s" + std::to_string(i), FakeAudioSystem::FileKind::Sound);
        InitSound(std::move(owned));
        ASSERT_NE(GetSoundManager(), nullptr);
    }
    KUnknownPtr<Sprite> MakeSprite(Vec3 position)
    {
        return KUnknownPtr<Sprite>(dynamic_cast<Sprite*>(Spawn("ClassSprite", "sprite", position).Get()));
    }
    static bool Play(Sprite& sprite, const char* name, float volume = 1.0f, bool looped = false)
    {
        return sprite.PlaySound(KString(name), volume, looped);
    }
    // The library volume of the newest channel of that sound, -1 when none plays it.
    int VolumeOf(const char* name) const
    {
        const AudioHandle channel = fake->ChannelOf(name);
        return channel ? fake->channels.at(channel).volume : -1;
    }

    // Null until StartSound; the test with the real library leaves it so.
    FakeAudioSystem* fake = nullptr;
};

TEST_F(SpriteSoundTest, VolumeFallsOffWithTheDistance)
{
    StartSound();
    struct Case {
        float x;
        float volume;
        bool played;
        int libraryVolume;
    };
    // Full volume up to 300, then a straight fall to nothing at 500: 400 gives (500 - 400) / 200 =
    // 0.5, so 5000, and 497 gives 0.015, so 150. Too quiet a sound is not started at all, and Play
    // returns false: 499 would give 0.005, and the volume 0.009 fails even at distance 0.
    const Case cases[] = {
        {0, 1, true, 10000},   {300, 1, true, 10000},  {400, 1, true, 5000},    {400, 0.5f, true, 2500},
        {497, 1, true, 150},   {499, 1, false, -1},    {-600, 1, false, -1},    {0, 0.009f, false, -1},
    };
    for (const Case& c : cases) {
        KUnknownPtr<Sprite> sprite = MakeSprite({c.x, 0, 0});
        sprite->Update(kDt);
        EXPECT_EQ(Play(*sprite.Get(), "s0", c.volume), c.played) << c.x;
        EXPECT_EQ(VolumeOf("s0"), c.libraryVolume) << c.x;
        // VolumeOf looks s0 up by name, so the next case must not find this channel: 499 expects
        // -1 right after 497 played.
        EntityList::DestroyAllEntities();
        DestroyOrphanChannels();
    }
    // About the parallax centre, not the origin; and before the first update, from where the
    // sprite is when the sound starts.
    SetParallaxCentre({400, 0, 0});
    KUnknownPtr<Sprite> fresh = MakeSprite({800, 0, 0});
    EXPECT_TRUE(Play(*fresh.Get(), "s1"));
    // The distance is 800 - 400 = 400, which halves the volume; measured from the origin, 800
    // would be silent.
    EXPECT_EQ(VolumeOf("s1"), 5000);
    EXPECT_FLOAT_EQ(fresh->Sound().Attenuation(), 0.5f);
}

TEST_F(SpriteSoundTest, OneShotsFollowTheDistanceAndLoopsKeepTheirVolume)
{
    StartSound();
    KUnknownPtr<Sprite> sprite = MakeSprite({100, 0, 0});
    sprite->Update(kDt);
    ASSERT_TRUE(Play(*sprite.Get(), "s0"));
    ASSERT_TRUE(Play(*sprite.Get(), "s1", 0.8f, true));
    sprite->SetPosition({450, 0, 0});
    sprite->Update(kDt);
    // At 450 the factor is (500 - 450) / 200 = 0.25 for the one-shot, while the loop stays at 0.8
    // of 10000.
    EXPECT_EQ(VolumeOf("s0"), 2500);
    EXPECT_EQ(VolumeOf("s1"), 8000);

    // A finished one-shot is deleted at the next update and its slot taken by the next sound.
    fake->Finish(fake->ChannelOf("s0"));
    sprite->Update(kDt);
    EXPECT_EQ(sprite->Sound().SlotAt(0).channel, nullptr);
    EXPECT_EQ(fake->ChannelOf("s0"), 0u);
    ASSERT_TRUE(Play(*sprite.Get(), "s2"));
    EXPECT_NE(sprite->Sound().SlotAt(0).channel, nullptr);
}

// An update with nothing playing skips the slots; the channels stopped or finished must leave
// that count right, or a sound started after them would not follow the sprite.
TEST_F(SpriteSoundTest, ASoundStartedAfterOthersWentFollowsTheDistance)
{
    StartSound();
    KUnknownPtr<Sprite> sprite = MakeSprite({100, 0, 0});
    sprite->Update(kDt);
    ASSERT_TRUE(Play(*sprite.Get(), "s0", 1, true));
    ASSERT_TRUE(Play(*sprite.Get(), "s1"));
    // One channel goes by a stop and the other by finishing, so both ways of leaving a slot are
    // counted.
    sprite->StopLoopedSounds();
    fake->Finish(fake->ChannelOf("s1"));
    sprite->Update(kDt);
    ASSERT_EQ(fake->ChannelOf("s1"), 0u);
    ASSERT_TRUE(Play(*sprite.Get(), "s2"));
    sprite->SetPosition({450, 0, 0});
    sprite->Update(kDt);
    EXPECT_EQ(VolumeOf("s2"), 2500);
    fake->Finish(fake->ChannelOf("s2"));
    sprite->Update(kDt);
    EXPECT_EQ(fake->ChannelOf("s2"), 0u) << "a finished one-shot is still deleted";
}

TEST_F(SpriteSoundTest, ALoopStopsTheOtherLoopsOnly)
{
    StartSound();
    KUnknownPtr<Sprite> sprite = MakeSprite({});
    ASSERT_TRUE(Play(*sprite.Get(), "s0", 1, true));
    ASSERT_TRUE(Play(*sprite.Get(), "s1"));
    // The new loop stops s0 before it looks for a slot, so it lands in slot 0; s1 is no loop and
    // plays on.
    ASSERT_TRUE(Play(*sprite.Get(), "s2", 1, true));
    EXPECT_EQ(fake->ChannelOf("s0"), 0u);
    EXPECT_NE(fake->ChannelOf("s1"), 0u);
    EXPECT_NE(fake->ChannelOf("s2"), 0u);
    EXPECT_TRUE(sprite->Sound().SlotAt(0).looped) << "the freed slot is taken";
    EXPECT_FALSE(sprite->Sound().SlotAt(1).looped);
    sprite->StopLoopedSounds();
    EXPECT_EQ(fake->ChannelOf("s2"), 0u);
    EXPECT_NE(fake->ChannelOf("s1"), 0u);
}

TEST_F(SpriteSoundTest, EightSoundsKeptAndEightPlayingAtOnce)
{
    StartSound();
    KUnknownPtr<Sprite> sprite = MakeSprite({});
    for (int i = 0; i < 8; ++i) ASSERT_TRUE(Play(*sprite.Get(), ("s" + std::to_string(i)).c_str()));
    EXPECT_EQ(fake->channels.size(), 8u);
    // A ninth at once finds no slot: nothing starts.
    EXPECT_TRUE(Play(*sprite.Get(), "s8"));
    // Play still returned true, so its result does not prove that a channel started; the count
    // does.
    EXPECT_EQ(fake->channels.size(), 8u);
    EXPECT_EQ(fake->ChannelOf("s8"), 0u);

    // A ninth distinct one plays from the cache once a slot is free, but is not kept.
    fake->Finish(fake->ChannelOf("s3"));
    sprite->Update(kDt);
    ASSERT_TRUE(Play(*sprite.Get(), "s9"));
    EXPECT_NE(fake->ChannelOf("s9"), 0u);
    ASSERT_EQ(sprite->Sound().Sounds().Count(), 8);
    for (const auto& sound : sprite->Sound().Sounds()) EXPECT_FALSE(sound->GetName().Equals("s9"));
}

TEST_F(SpriteSoundTest, NothingPlaysWithoutAManagerOrASound)
{
    KUnknownPtr<Sprite> silent = MakeSprite({});
    EXPECT_FALSE(Play(*silent.Get(), "s0"));
    StartSound();
    KUnknownPtr<Sprite> sprite = MakeSprite({});
    EXPECT_FALSE(Play(*sprite.Get(), "missing"));
    EXPECT_FALSE(Play(*sprite.Get(), "missing", 1, true));
    EXPECT_TRUE(fake->channels.empty());
}

TEST_F(SpriteSoundTest, AFreedSpritesOneShotsPlayOnUntilTheSceneClears)
{
    StartSound();
    KUnknownPtr<Sprite> sprite = MakeSprite({});
    ASSERT_TRUE(Play(*sprite.Get(), "s0"));
    ASSERT_TRUE(Play(*sprite.Get(), "s1", 1, true));
    // The test's own reference goes first, so that destroying the entities frees the sprite.
    sprite.Release();
    EntityList::DestroyAllEntities();
    EXPECT_EQ(fake->ChannelOf("s1"), 0u) << "a loop stops with its sprite";
    EXPECT_NE(fake->ChannelOf("s0"), 0u);
    EXPECT_EQ(OrphanChannelCount(), 1);
    UpdateSound(1.0f);
    EXPECT_NE(fake->ChannelOf("s0"), 0u) << "the manager does not free it";
    DestroyOrphanChannels();
    EXPECT_EQ(fake->ChannelOf("s0"), 0u);
    EXPECT_EQ(OrphanChannelCount(), 0);
}

TEST_F(SpriteSoundTest, AnOrphanWhoseLibraryWentFirstDeletesQuietly)
{
    StartSound();
    KUnknownPtr<Sprite> sprite = MakeSprite({});
    ASSERT_TRUE(Play(*sprite.Get(), "s0"));
    sprite.Release();
    EntityList::DestroyAllEntities();
    ASSERT_EQ(OrphanChannelCount(), 1);
    // TearDown repeats these calls, so they must also work when everything is already gone.
    ReleaseSoundCache();
    ShutdownSound();
    ReleaseSoundManager();  // detaches the channel it did not own
    DestroyOrphanChannels();
    EXPECT_EQ(OrphanChannelCount(), 0);
}

TEST_F(SpriteSoundTest, AnOrphanOutlivesItsSoundOnTheRealLibrary)
{
    // The tone must be long enough to be still playing at the last IsPlaying.
    temp.Write("tone.wav", SoundGen::MakeWav(2.0, 22050, 1, 440.0));
    InitSound(std::make_unique<SdlAudioSystem>());
    // Without a working output InitSound leaves no manager; TearDown still runs after the skip.
    if (!GetSoundManager()) GTEST_SKIP() << "no audio output here";
    KUnknownPtr<Sprite> sprite = MakeSprite({});
    ASSERT_TRUE(Play(*sprite.Get(), "tone.wav"));
    // Taken now because the slot goes with the sprite. The channel itself lives on as an orphan,
    // so the pointer holds until DestroyOrphanChannels.
    KSoundChannel* channel = sprite->Sound().SlotAt(0).channel;
    sprite.Release();
    EntityList::DestroyAllEntities();
    ReleaseSoundCache();  // the last reference to the sound goes
    ASSERT_EQ(OrphanChannelCount(), 1);
    EXPECT_TRUE(channel->IsPlaying());
    EXPECT_TRUE(channel->SetVolume(0.5f));
    UpdateSound(0.1f);
    EXPECT_TRUE(channel->IsPlaying());
    DestroyOrphanChannels();
    EXPECT_EQ(OrphanChannelCount(), 0);
}

}  // namespace
