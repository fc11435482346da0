/*
 * Keeps the game's sound in one static state: the manager, the music with its current and fading
 * channel, and the effects table. InitSound fills it, UpdateSound has to run regularly to clear
 * finished effects and move the fade along, and the release functions empty it. Music channels are
 * owned here, effect channels by the manager.
 */
#include "engine/platform/sound/Sound.h"

#include <algorithm>
#include <vector>

#include "engine/foundation/Random.h"
#include "engine/platform/sound/SoundEffects.h"
#include "engine/platform/sound/sdl/SdlAudioSystem.h"

namespace KEngine {

namespace {

// A module ignores this count. Any other file is loaded as a sample that can play twice at once,
// enough for the new music over the fading one.
constexpr int kMusicPlaybacks = 2;
constexpr float kMusicVolume = 1.0f;
// Without kPlayAutoRelease, so the manager's Update does not delete the music channels and the
// pointers in SoundState stay valid.
constexpr uint32_t kMusicPlayFlags = kPlayLoop | kPlayExtraFlag;
constexpr uint32_t kEffectPlayFlags = kPlayAutoRelease;

void DeleteChannel(KSoundChannel*& channel)
{
    delete channel;
    channel = nullptr;
}

struct SoundState {
    std::unique_ptr<KSoundManager> manager;
    std::unique_ptr<KSoundSource> music;
    KSoundChannel* musicChannel = nullptr;
    KSoundChannel* fadingChannel = nullptr;
    // 0 means no section; the named sections start at 1.
    int musicSection = 0;
    std::vector<SoundEffect> effects;

    // Channels and sources use the manager's library: they go first, in any order of shutdown
    // and at the exit of a process that never shut sound down.
    ~SoundState() { ReleaseManager(); }

    void ReleaseSources()
    {
        DeleteChannel(musicChannel);
        DeleteChannel(fadingChannel);
        musicSection = 0;
        music.reset();
        // Effects still playing are channels of the manager and are not deleted here.
        effects.clear();
    }
    void ReleaseManager()
    {
        ReleaseSources();
        manager.reset();
    }
};

SoundState& Sound()
{
    static SoundState state;
    return state;
}

}  // namespace

KSoundManager* GetSoundManager()
{
    return Sound().manager.get();
}

void InitSound()
{
    if (Sound().manager) return;
    InitSound(std::make_unique<SdlAudioSystem>());
}

void InitSound(std::unique_ptr<AudioSystem> audio)
{
    SoundState& sound = Sound();
    if (sound.manager) return;
    auto manager = std::make_unique<KSoundManager>(std::move(audio));
    // The manager is stored only after it has started. On failure the local one is destroyed and
    // GetSoundManager keeps returning null.
    if (!manager->Init(kSoundGroupCount, false)) return;
    sound.manager = std::move(manager);
    sound.music = sound.manager->LoadSound(kMusicFile, kMusicPlaybacks);
    LoadSoundEffects(*sound.manager, ReadSoundEffectEntries(kSoundEffectsFile), sound.effects);
}

KSoundChannel* PlaySound(const KString& name)
{
    SoundState& sound = Sound();
    if (!sound.manager) return nullptr;
    // The first match wins, so a later effect with the same name is not reached.
    auto effect = std::find_if(sound.effects.begin(), sound.effects.end(),
                               [&](const SoundEffect& e) { return e.name.Equals(name); });
    if (effect == sound.effects.end()) return nullptr;
    return sound.manager->Play(effect->source.get(), kEffectsGroup, effect->volume, kEffectPlayFlags);
}

// Without a manager the value is dropped, not kept for a later InitSound.
void SetMusicVolume(float volume)
{
    if (KSoundManager* manager = GetSoundManager()) manager->SetVolume(std::clamp(volume, 0.0f, 1.0f), kMusicGroup);
}

void SetSoundVolume(float volume)
{
    if (KSoundManager* manager = GetSoundManager()) manager->SetVolume(std::clamp(volume, 0.0f, 1.0f), kEffectsGroup);
}

// --- [SECTION] Music

void PlayMusicSection(int section, int startOrder)
{
    if (section == Sound().musicSection) return;
    RestartMusicSection(section, startOrder);
}

void RestartMusicSection(int section, int startOrder)
{
    SoundState& sound = Sound();
    if (!sound.manager || !sound.music) return;
    sound.musicSection = section;
    if (sound.musicChannel) {
        // Only one channel can fade. If the music changes again during a fade, the older one is
        // cut off at once.
        DeleteChannel(sound.fadingChannel);
        sound.fadingChannel = sound.musicChannel;
    }
    sound.musicChannel = sound.manager->Play(sound.music.get(), kMusicGroup, kMusicVolume, kMusicPlayFlags);
    if (sound.musicChannel) sound.musicChannel->SetMusicPosition(startOrder, 0);
}

int PlayMusicOrder()
{
    constexpr int count = int(std::size(kPlayMusicOrders));
    // A Rand() of 7 gives index 1, which is order 58.
    return kPlayMusicOrders[Rand() % count];
}

int CurrentMusicSection()
{
    return Sound().musicSection;
}

void UpdateSound(float dt)
{
    SoundState& sound = Sound();
    if (!sound.manager) return;
    sound.manager->Update();
    if (!sound.fadingChannel) return;
    // Fades the channel and not the group, so the new music keeps its level. From 1.0 at rate 2, a
    // dt of 0.1 leaves 0.8, and silence comes after half a second.
    float volume = sound.fadingChannel->GetVolume() - kMusicFadeRate * dt;
    if (volume <= 0.0f) DeleteChannel(sound.fadingChannel);
    else sound.fadingChannel->SetVolume(volume);
}

// --- [SECTION] Shutdown

void ShutdownSound()
{
    // The manager stays, so InitSound returns early and reloads nothing until ReleaseSoundManager
    // has run.
    Sound().ReleaseSources();
}

void ReleaseSoundManager()
{
    Sound().ReleaseManager();
}

}  // namespace KEngine
