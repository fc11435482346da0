/*
 * Checks the cache behind GetSound with a fake audio library: a name gives one shared reference,
 * names that differ in letter case give two, and a failed load is remembered until
 * ReleaseSoundCache. StartSound hands the fake to the sound manager and keeps a raw pointer for
 * counting its calls. The first test skips StartSound to see the answer without a manager.
 * References held by a test, and a playing channel, must outlive the cache.
 */
#include "engine/scene/SoundRef.h"

#include <gtest/gtest.h>

#include <memory>

#include "engine/platform/sound/Sound.h"
#include "tests/support/FakeAudioSystem.h"
#include "tests/support/SceneFixture.h"

namespace {

using namespace KEngine;
using KTest::FakeAudioSystem;

class SoundRefTest : public KTest::SceneFixture {
protected:
    void TearDown() override
    {
        ReleaseSoundCache();
        ShutdownSound();
        ReleaseSoundManager();
        SceneFixture::TearDown();
    }

    void StartSound()
    {
        auto owned = std::make_unique<FakeAudioSystem>();
        // InitSound takes the ownership below, so the tests reach the fake only through this
        // pointer.
        fake = owned.get();
        fake->AddFile("Shop", FakeAudioSystem::FileKind::Sound, 0.5);
        fake->AddFile("shop", FakeAudioSystem::FileKind::Sound, 0.25);
        InitSound(std::move(owned));
        ASSERT_NE(GetSoundManager(), nullptr);
        fake->TakeCalls();
    }

    FakeAudioSystem* fake = nullptr;
};

TEST_F(SoundRefTest, NothingWithoutASoundManager)
{
    ASSERT_EQ(GetSoundManager(), nullptr);
    EXPECT_FALSE(GetSound(KString("Shop")));
}

TEST_F(SoundRefTest, EachNameLoadsOnceLetterCaseCounting)
{
    StartSound();
    KUnknownPtr<SoundRef> shop = GetSound(KString("Shop"));
    ASSERT_TRUE(shop);
    ASSERT_NE(shop->GetSource(), nullptr);
    EXPECT_EQ(GetSound(KString("Shop")).Get(), shop.Get());
    EXPECT_EQ(fake->CountCalls("SampleLoad(Shop, 4"), 1);
    KUnknownPtr<SoundRef> lower = GetSound(KString("shop"));
    EXPECT_NE(lower.Get(), shop.Get());
    EXPECT_EQ(fake->CountCalls("SampleLoad(shop, 4"), 1);
    EXPECT_TRUE(lower->GetSource()->GetName().Equals("shop"));
}

TEST_F(SoundRefTest, AFailedLoadIsCachedUntilTheRelease)
{
    StartSound();
    KUnknownPtr<SoundRef> missing = GetSound(KString("Missing"));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->GetSource(), nullptr);
    KUnknownPtr<SoundRef> empty = GetSound(KString());
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->GetSource(), nullptr);
    // The number of tries that one failed load makes is left open; a second request must add none.
    const int tries = fake->CountCalls("MusicLoad(Missing");
    EXPECT_EQ(GetSound(KString("Missing")).Get(), missing.Get());
    EXPECT_EQ(fake->CountCalls("MusicLoad(Missing"), tries);

    ReleaseSoundCache();
    fake->AddFile("Missing", FakeAudioSystem::FileKind::Sound);
    KUnknownPtr<SoundRef> found = GetSound(KString("Missing"));
    // The old reference is still held, so its address cannot be reused and a different pointer
    // means a new object.
    EXPECT_NE(found.Get(), missing.Get());
    EXPECT_NE(found->GetSource(), nullptr);
    EXPECT_EQ(missing->GetSource(), nullptr) << "the old holder keeps its own";
}

TEST_F(SoundRefTest, ReleasingTheCacheWhileAChannelPlays)
{
    StartSound();
    KSoundChannel* channel = GetSoundManager()->Play(GetSound(KString("Shop"))->GetSource(), kEffectsGroup, 1.0f, 0);
    ASSERT_NE(channel, nullptr);
    ReleaseSoundCache();
    EXPECT_TRUE(channel->IsPlaying());
    EXPECT_TRUE(channel->SetVolume(0.5f));
    // Play left the channel to the caller; deleting it also removes it from the fake.
    delete channel;
    EXPECT_EQ(fake->channels.size(), 0u);
}

}  // namespace
