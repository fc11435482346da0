// Profile: a player. The options live in variables of the script class "ClassProfile", so that
// "Config.cfg" holds them as object text; the display name and one record per game mode go to
// "Game.bin". The object name is the profile's internal name.
//
// The profile list is a KObjectList: a profile is a root object, so the links every object has
// for its parent's children serve the list, and a destroyed profile leaves it on its own.
#pragma once

#include <cstdint>

#include "engine/foundation/KUString.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/scene/KObject.h"
#include "engine/scene/KObjectList.h"
#include "engine/script/ScriptArena.h"
#include "game/player/GameRecord.h"
#include "game/player/RecordsTable.h"

constexpr const char* kProfileClassName = "ClassProfile";
// The tutorial tips "TUT_0" to "TUT_34"; tip n is remembered in bit n of the two flag words.
constexpr int32_t kTutorialTipCount = 35;

class Profile final : public KEngine::KObject {
public:
    Profile(KEngine::Script::KClass* scriptClass, const char* name);
    ~Profile() override;

    // The nine option variables. The three levels read clamped into 0..1.
    bool GetLastUsed() const { return ReadBool(lastUsed); }
    void SetLastUsed(bool value) { WriteBool(lastUsed, value); }
    bool GetSkipTutorial() const { return ReadBool(skipTutorial); }
    void SetSkipTutorial(bool value) { WriteBool(skipTutorial, value); }
    bool GetFullscreen() const { return ReadBool(fullscreen); }
    void SetFullscreen(bool value) { WriteBool(fullscreen, value); }
    int32_t GetColorDepth() const { return KEngine::Script::ScriptArena::ReadInt(colorDepth); }
    void SetColorDepth(int32_t value) { KEngine::Script::ScriptArena::WriteInt(colorDepth, value); }
    float GetBrightness() const { return ReadLevel(brightness); }
    void SetBrightness(float value) { KEngine::Script::ScriptArena::WriteFloat(brightness, value); }
    float GetSoundVolume() const { return ReadLevel(soundVolume); }
    void SetSoundVolume(float value) { KEngine::Script::ScriptArena::WriteFloat(soundVolume, value); }
    float GetMusicVolume() const { return ReadLevel(musicVolume); }
    void SetMusicVolume(float value) { KEngine::Script::ScriptArena::WriteFloat(musicVolume, value); }
    int32_t GetTutorialFlags() const { return KEngine::Script::ScriptArena::ReadInt(tutorialFlags); }
    void SetTutorialFlags(int32_t value) { KEngine::Script::ScriptArena::WriteInt(tutorialFlags, value); }
    int32_t GetTutorialFlagsEx() const { return KEngine::Script::ScriptArena::ReadInt(tutorialFlagsEx); }
    void SetTutorialFlagsEx(int32_t value) { KEngine::Script::ScriptArena::WriteInt(tutorialFlagsEx, value); }

    // Whether n names a tip at all.
    static bool IsTutorialTip(int32_t n) { return n >= 0 && n < kTutorialTipCount; }
    // True for a number that names no tip, so that nothing ever tries to show it.
    bool IsTutorialTipShown(int32_t n) const;
    // Sets the tip's bit; a number that names no tip changes nothing.
    void SetTutorialTipShown(int32_t n);

    // False, logged, when the class lacks one of the nine variables with its type.
    static bool HasOptionVariables(const KEngine::Script::KClass* scriptClass);

    int32_t pendingHighScoreRow = -1;  // the Classic top-ten row this profile may post, -1 none
    KEngine::KUString displayName;    // empty until the player gives one or "Game.bin" does
    GameRecord classic;
    GameRecord timeless;

protected:
    // Takes the nine addresses once the script object exists; the values stay the script's.
    void WriteScriptDefaults() override;
    void Dispose() override;

private:
    static bool ReadBool(KEngine::Script::ScriptAddress at) { return KEngine::Script::ScriptArena::ReadInt(at) != 0; }
    static void WriteBool(KEngine::Script::ScriptAddress at, bool value)
    {
        KEngine::Script::ScriptArena::WriteInt(at, value ? 1 : 0);
    }
    static float ReadLevel(KEngine::Script::ScriptAddress at);

    // Until the script object exists: the arena's scratch block, which harmlessly takes any value.
    KEngine::Script::ScriptAddress lastUsed, skipTutorial, fullscreen, colorDepth, brightness, soundVolume,
        musicVolume, tutorialFlags, tutorialFlagsEx;
};

// The "ClassProfile" factory.
void CreateProfile(KEngine::KUnknownPtr<KEngine::Managed>* out, KEngine::Script::KClass* scriptClass,
                   const char* name);

// The options of a new player, no display name and both records reset.
void ProfileDefaults(Profile& profile);

// [SECTION] The players of this process

enum class GameMode { kClassic, kTimeless };

// In creation or load order; "Config.cfg" and "Game.bin" hold these.
KEngine::KObjectList& ProfileList();
// Null when none; it need not be in the list (the unnamed profile of a first start).
Profile* GetCurrentProfile();
void SetCurrentProfile(Profile* profile);
// Destroys every profile of the list and drops the current profile.
void ClearProfiles();

RecordsTable& ClassicRecords();
RecordsTable& TimelessRecords();

// The main menu's choice; the record is the current profile's for that mode, null without one.
void SelectGameMode(GameMode mode);
GameMode GetSelectedGameMode();
GameRecord* GetSelectedRecord();
RecordsTable& GetSelectedRecordsTable();
