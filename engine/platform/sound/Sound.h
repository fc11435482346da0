// The game-wide sound functions: the one sound manager, the effects table with PlaySound by name,
// the music module and its sections with the fade, and the volume setters. While sound is off (no
// manager) every one of them does nothing.
#pragma once

#include <memory>

#include "engine/foundation/KString.h"
#include "engine/platform/sound/KSoundManager.h"

namespace KEngine {

constexpr int kMusicGroup = 0;
constexpr int kEffectsGroup = 1;
constexpr int kSoundGroupCount = 2;

constexpr const char* kMusicFile = "Data\\Music\\Music.mo3";
constexpr const char* kSoundEffectsFile = "Data\\SoundEffects.xml";

// Music sections and the orders they start from.
constexpr int kMenuMusicSection = 1;
constexpr int kMenuMusicOrder = 0;
constexpr int kWorldMapMusicSection = 2;
constexpr int kWorldMapMusicOrder = 11;
constexpr int kPlayMusicSection = 3;
constexpr int kPlayMusicOrders[] = {26, 58, 75};

// A channel loses this much volume per second while it fades out.
constexpr float kMusicFadeRate = 2.0f;

// Null while sound is off.
KSoundManager* GetSoundManager();

// Once: starts the library (the SDL backend, or the one given), loads the music and the effects
// table. When the library cannot start, sound stays off for the run, silently.
void InitSound();
void InitSound(std::unique_ptr<AudioSystem> audio);

// Plays an effect of the table in the effects group. The channel belongs to the sound manager
// and is deleted on the first update after it stops: never keep it past the next UpdateSound.
KSoundChannel* PlaySound(const KString& name);

void SetMusicVolume(float volume);
void SetSoundVolume(float volume);

// Starts the looping music from the order when the section is not the current one; the playing
// music fades out.
void PlayMusicSection(int section, int startOrder);
// The same, even when the section is current (a restarted level).
void RestartMusicSection(int section, int startOrder);
// One of the play screen's start orders, by the engine's generator.
int PlayMusicOrder();
int CurrentMusicSection();

// The manager's update, then the fade of the music that was replaced.
void UpdateSound(float dt);
// Deletes the music channels, the music, the effects and the table.
void ShutdownSound();
// Frees the library and turns sound off; whatever ShutdownSound frees goes first.
void ReleaseSoundManager();

}  // namespace KEngine
