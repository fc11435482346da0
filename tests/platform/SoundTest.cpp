/*
 * Checks the global sound functions from InitSound to ReleaseSoundManager over a fake audio
 * library: named effects read from an XML table, music sections that cross over, volumes and
 * shutdown. A test usually calls Start, which writes the table, hands the fake to InitSound and
 * keeps a raw pointer for looking at the fake's channels. UpdateSound then moves fades on and
 * removes finished effects. The sound state is global, so the teardown shuts it down after each
 * test.
 */
#include "engine/platform/sound/Sound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "engine/foundation/Random.h"
#include "tests/support/FakeAudioSystem.h"
#include "tests/support/TempDir.h"

using namespace KEngine;
using KTest::FakeAudioSystem;
using Kind = FakeAudioSystem::FileKind;

namespace {

constexpr const char* kClick = "Data\\Sounds\\Click.wav";
constexpr const char* kChime = "Data\\Sounds\\Chime.ogg";
constexpr const char* kTune = "Data\\Music\\Tune.xm";

// InitSound over the fake, in a temporary working folder that holds "Data/SoundEffects.xml".
class SoundTest : public ::testing::Test {
protected:
    // The effects table is opened by a path relative to the working folder, so the test moves into
    // the temporary folder and remembers the old one.
    void SetUp() override
    {
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        oldFolder = buffer;
        ASSERT_EQ(chdir(folder.Path().c_str()), 0);
    }
    void TearDown() override
    {
        // Some tests have shut sound down already, so both calls also have to accept a second run.
        // The old folder must be current again before the folder member is destroyed.
        ShutdownSound();
        ReleaseSoundManager();
        EXPECT_EQ(chdir(oldFolder.c_str()), 0);
    }

    // An empty table means that no file is written at all. Without music, kMusicFile stays unknown
    // to the fake and loading it fails.
    void Start(const std::string& table, bool withMusic = true)
    {
        if (!table.empty()) folder.Write("Data/SoundEffects.xml", table);
        auto owned = std::make_unique<FakeAudioSystem>();
        fake = owned.get();
        if (withMusic) fake->AddFile(kMusicFile, Kind::Module, 120.0);
        fake->AddFile(kClick, Kind::Sound, 0.25);
        fake->AddFile(kChime, Kind::Sound, 0.5);
        fake->AddFile(kTune, Kind::Module, 30.0);
        InitSound(std::move(owned));
        ASSERT_NE(GetSoundManager(), nullptr);
    }

    // A null channel is looked up as handle 0, which gives null. The result points into the fake's
    // map and is valid until that channel is freed.
    const FakeAudioSystem::FakeChannel* Channel(KSoundChannel* channel)
    {
        auto it = fake->channels.find(channel ? channel->Handle() : 0);
        return it == fake->channels.end() ? nullptr : &it->second;
    }

    // The newest channel of the music file.
    const FakeAudioSystem::FakeChannel* Music()
    {
        AudioHandle handle = fake->ChannelOf(kMusicFile);
        return handle ? &fake->channels[handle] : nullptr;
    }

    // Counts the fading channel too, so the result is 2 during a crossover.
    int MusicChannels()
    {
        int count = 0;
        for (const auto& [handle, channel] : fake->channels) count += channel.path == kMusicFile;
        return count;
    }

    KTest::TempDir folder;
    std::string oldFolder;
    FakeAudioSystem* fake = nullptr;
};

// NoFile and EmptyFile have no usable path, Quiet is too low in volume and Never allows no
// playbacks: these are dropped before a load. Missing is tried and fails. Loud asks for 4 and is
// limited to 1. The second Click is loaded, but its name finds the first.
const char* const kTable = R"(<SoundEffects>
  <Click file="Data\Sounds\Click.wav"/>
  <Chime file="Data\Sounds\Chime.ogg" volume="0.5" playbacks="3"/>
  <Loud file="Data\Sounds\Click.wav" volume="4"/>
  <NoFile volume="1"/>
  <EmptyFile file=""/>
  <Quiet file="Data\Sounds\Click.wav" volume="0.0009"/>
  <Never file="Data\Sounds\Click.wav" playbacks="0"/>
  <Missing file="Data\Sounds\Missing.wav"/>
  <Tune file="Data\Music\Tune.xm" playbacks="5"/>
  <Click file="Data\Sounds\Chime.ogg"/>
</SoundEffects>
)";

}  // namespace

// --- [SECTION] Effects table

TEST_F(SoundTest, EffectsTableSkipsIncompleteEntriesAndPlaysByName)
{
    // The expected module tries are the music file, Click, Chime, Loud, Missing, Tune and the
    // second Click, which makes 7.
    Start(kTable);
    // The music, then one load per entry that passes the rules.
    EXPECT_EQ(fake->CountCalls("MusicLoad("), 7);
    EXPECT_EQ(fake->CountCalls("SampleLoad(Data\\Sounds\\Chime.ogg, 3, 0x0)"), 1);

    struct Case { const char* name; const char* path; int volume; AudioChannelKind kind; };
    // The name "click" finds nothing because names are case-sensitive. Tune stays a module despite
    // its 5 playbacks.
    const Case cases[] = {
        {"Click", kClick, 10000, AudioChannelKind::Stream},  // the first of two entries named Click
        {"Chime", kChime, 5000, AudioChannelKind::Sample},
        {"Loud", kClick, 10000, AudioChannelKind::Stream},
        {"Tune", kTune, 10000, AudioChannelKind::Module},
        {"NoFile", nullptr, 0, {}}, {"EmptyFile", nullptr, 0, {}}, {"Quiet", nullptr, 0, {}},
        {"Never", nullptr, 0, {}}, {"Missing", nullptr, 0, {}}, {"click", nullptr, 0, {}},
    };
    for (const Case& c : cases) {
        KSoundChannel* channel = PlaySound(c.name);
        if (!c.path) {
            EXPECT_EQ(channel, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(channel, nullptr) << c.name;
        const FakeAudioSystem::FakeChannel* played = Channel(channel);
        ASSERT_NE(played, nullptr);
        EXPECT_EQ(played->path, c.path) << c.name;
        EXPECT_EQ(played->volume, c.volume) << c.name;
        EXPECT_EQ(played->kind, c.kind) << c.name;
        EXPECT_EQ(played->flags & kAudioLoop, 0u) << c.name;
        EXPECT_TRUE(channel->GetAutoRelease());
        EXPECT_EQ(channel->Group(), GetSoundManager()->Group(kEffectsGroup));
    }
    // The load with 0x0 was the check at startup; the one with 0x20000 comes from PlaySound.
    EXPECT_EQ(fake->CountCalls("SampleLoad(Data\\Sounds\\Chime.ogg, 3, 0x20000)"), 1);
}

TEST_F(SoundTest, AnotherRootOrNoTableLoadsNothing)
{
    Start("<Effects><Click file=\"Data\\Sounds\\Click.wav\"/></Effects>");
    EXPECT_EQ(fake->CountCalls("MusicLoad("), 1);
    EXPECT_EQ(PlaySound("Click"), nullptr);
}

TEST_F(SoundTest, EffectsVolumeIsReappliedAndFinishedEffectsGo)
{
    Start(kTable);
    PlayMusicSection(kMenuMusicSection, kMenuMusicOrder);
    KSoundChannel* click = PlaySound("Click");
    KSoundChannel* chime = PlaySound("Chime");
    ASSERT_TRUE(click && chime);

    SetSoundVolume(0.5f);
    // The group volume is multiplied by the entry's own: 0.5 x 1.0 gives 5000 for Click and 0.5 x
    // 0.5 gives 2500 for Chime. The music is in another group and keeps 10000.
    EXPECT_EQ(Channel(click)->volume, 5000);
    EXPECT_EQ(Channel(chime)->volume, 2500);
    EXPECT_EQ(Music()->volume, 10000);
    SetMusicVolume(3.0f);
    EXPECT_FLOAT_EQ(GetSoundManager()->GetVolume(kMusicGroup), 1.0f);
    SetMusicVolume(0.25f);
    EXPECT_EQ(Music()->volume, 2500);

    int before = GetSoundManager()->GetChannelCount();
    fake->Finish(click->Handle());
    UpdateSound(0.0f);  // click is deleted here: the pointer must not be used any more
    EXPECT_EQ(GetSoundManager()->GetChannelCount(), before - 1);
}

// --- [SECTION] Music sections

TEST_F(SoundTest, NewSectionStartsAtFullVolumeWhileTheOldOneFadesOverHalfASecond)
{
    Start("");
    PlayMusicSection(kMenuMusicSection, kMenuMusicOrder);
    ASSERT_NE(Music(), nullptr);
    AudioHandle menu = fake->ChannelOf(kMusicFile);
    EXPECT_EQ(fake->CountCalls("MusicLoad(Data\\Music\\Music.mo3, 0x29000)"), 1);
    EXPECT_EQ(fake->channels[menu].flags, 0x29004u);
    EXPECT_EQ(fake->channels[menu].state, AudioChannelState::Playing);
    EXPECT_EQ(fake->channels[menu].order, 0);

    PlayMusicSection(kMenuMusicSection, kMenuMusicOrder);
    EXPECT_EQ(MusicChannels(), 1);

    PlayMusicSection(kWorldMapMusicSection, kWorldMapMusicOrder);
    EXPECT_EQ(CurrentMusicSection(), kWorldMapMusicSection);
    ASSERT_EQ(MusicChannels(), 2);
    EXPECT_EQ(Music()->order, 11);
    EXPECT_EQ(Music()->volume, 10000);

    struct Step { float dt; int fadingVolume; };  // -1: deleted
    // The fade is linear over 0.5 s: after 0.1 s the volume is 1 - 0.1 / 0.5 = 0.8, or 8000; after
    // 0.25 s it is 5000; at 0.5 s it reaches 0 and the channel is deleted.
    const Step steps[] = {{0.1f, 8000}, {0.15f, 5000}, {0.25f, -1}};
    for (const Step& step : steps) {
        UpdateSound(step.dt);
        if (step.fadingVolume < 0) {
            EXPECT_EQ(fake->channels.count(menu), 0u);
        } else {
            ASSERT_EQ(fake->channels.count(menu), 1u);
            EXPECT_EQ(fake->channels[menu].volume, step.fadingVolume);
        }
        EXPECT_EQ(Music()->volume, 10000);
    }
    // The closing bracket keeps a handle such as 1 from also matching 10.
    EXPECT_EQ(fake->CountCalls("MusicFree(" + std::to_string(menu) + ")"), 1);
}

TEST_F(SoundTest, PlayScreenSectionStartsFromAnOrderChosenByTheGenerator)
{
    Start("");
    struct Case { uint32_t seed; int order; };  // first values 84, 61, 38: modulo 3 gives 0, 1, 2
    const Case cases[] = {{14, 26}, {7, 58}, {0, 75}};
    for (const Case& c : cases) {
        SRand(c.seed);
        // A restart is needed because the section is already current from the second seed on, and
        // PlayMusicSection would then do nothing.
        RestartMusicSection(kPlayMusicSection, PlayMusicOrder());
        EXPECT_EQ(Music()->order, c.order) << c.seed;
    }
}

TEST_F(SoundTest, RestartingTheCurrentSectionPlaysItAgain)
{
    Start("");
    PlayMusicSection(kPlayMusicSection, 26);
    // Ignored although the order differs: the section number alone decides.
    PlayMusicSection(kPlayMusicSection, 58);
    EXPECT_EQ(MusicChannels(), 1);
    AudioHandle first = fake->ChannelOf(kMusicFile);

    RestartMusicSection(kPlayMusicSection, 58);
    EXPECT_EQ(MusicChannels(), 2);
    EXPECT_EQ(Music()->order, 58);
    // A third start drops the channel that was still fading.
    RestartMusicSection(kPlayMusicSection, 75);
    // The second channel is now the fading one and the third plays, so the count stays at 2.
    EXPECT_EQ(MusicChannels(), 2);
    EXPECT_EQ(fake->channels.count(first), 0u);
}

// --- [SECTION] Life cycle

TEST_F(SoundTest, WithoutMusicFileTheSectionsDoNothing)
{
    Start(kTable, false);
    PlayMusicSection(kMenuMusicSection, kMenuMusicOrder);
    EXPECT_EQ(CurrentMusicSection(), 0);
    EXPECT_NE(PlaySound("Click"), nullptr);
}

TEST_F(SoundTest, WhenTheLibraryCannotStartSoundStaysOff)
{
    auto owned = std::make_unique<FakeAudioSystem>();
    owned->failing.insert("Init");
    InitSound(std::move(owned));
    EXPECT_EQ(GetSoundManager(), nullptr);
    EXPECT_EQ(PlaySound("Click"), nullptr);
    PlayMusicSection(kMenuMusicSection, kMenuMusicOrder);
    EXPECT_EQ(CurrentMusicSection(), 0);
    SetMusicVolume(0.5f);
    SetSoundVolume(0.5f);
    UpdateSound(0.1f);
}

TEST_F(SoundTest, InitOnceAndShutdownFreesEverything)
{
    Start(kTable);
    KSoundManager* manager = GetSoundManager();
    // A second InitSound keeps the running manager.
    InitSound(std::make_unique<FakeAudioSystem>());
    EXPECT_EQ(GetSoundManager(), manager);

    PlayMusicSection(kMenuMusicSection, kMenuMusicOrder);
    PlayMusicSection(kWorldMapMusicSection, kWorldMapMusicOrder);
    PlaySound("Chime");
    EXPECT_FALSE(fake->samples.empty());
    // The manager stays in place after this call, so the fake can still be inspected. Both music
    // channels, the playing and the fading one, must be gone.
    ShutdownSound();
    // The effect's sample is freed; the effect channel is left to the manager.
    EXPECT_TRUE(fake->samples.empty());
    EXPECT_EQ(MusicChannels(), 0);
    EXPECT_EQ(CurrentMusicSection(), 0);
    EXPECT_EQ(PlaySound("Chime"), nullptr);
    ReleaseSoundManager();
    EXPECT_EQ(GetSoundManager(), nullptr);
}

// EXPECT_EXIT runs its block in a child process. There exit(0) runs the destructors of static
// objects while sound is still active, and a crash in them would change the exit status and fail
// the test.
TEST_F(SoundTest, AnyShutdownOrderAndNoShutdownAtAllAreSafe)
{
    // The library goes first: the effects and music still held it and freed their samples
    // through it afterwards.
    Start(kTable);
    PlayMusicSection(kMenuMusicSection, kMenuMusicOrder);
    PlayMusicSection(kWorldMapMusicSection, kWorldMapMusicOrder);
    PlaySound("Chime");
    ReleaseSoundManager();
    EXPECT_EQ(GetSoundManager(), nullptr);
    EXPECT_EQ(PlaySound("Chime"), nullptr);
    ShutdownSound();

    // A process that ends with sound still running.
    EXPECT_EXIT(
        {
            Start(kTable);
            PlayMusicSection(kMenuMusicSection, kMenuMusicOrder);
            PlaySound("Chime");
            exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
