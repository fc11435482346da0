/*
 * Binds a player's options to variables of a script object and keeps the process's list of
 * players, the current one, the chosen mode and the records tables. A Profile holds the script
 * addresses of its options, found by name in WriteScriptDefaults; until then, and after Dispose,
 * they are the scratch address. The name and the two game records live in the C++ object. Callers
 * that follow the selected mode get the current profile's record and the matching table, which all
 * profiles share.
 */
#include "game/player/Profile.h"

#include <algorithm>

#include "engine/foundation/Log.h"
#include "engine/script/KClass.h"
#include "engine/script/KThread.h"
#include "engine/script/KVariableRecord.h"
#include "engine/script/ScriptVariable.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace {

constexpr bool kDefaultFullscreen = true;
constexpr int32_t kDefaultColorDepth = 32;
constexpr float kDefaultBrightness = 0.5f;
constexpr float kDefaultSoundVolume = 0.5f;
constexpr float kDefaultMusicVolume = 1.0f;

struct OptionVariable {
    const char* name;
    VariableType type;
    const char* typeName;
};
// The accessors below pick their names by row number, so a new row belongs at the end or the
// numbers must move with it.
const OptionVariable kOptionVariables[] = {
    {"bLastUsed", kTypeBool, "bool"},    {"bSkipTutorial", kTypeBool, "bool"}, {"bFullscreen", kTypeBool, "bool"},
    {"nColorDepth", kTypeInt, "int"},    {"fBrightness", kTypeFloat, "float"}, {"fSoundVol", kTypeFloat, "float"},
    {"fMusicVol", kTypeFloat, "float"},  {"nTutorialFlags", kTypeInt, "int"},  {"nTutorialFlagsEx", kTypeInt, "int"},
};

// Sites are static, as the accessors require: one lookup per class for the whole process.
ScriptVariable<int32_t> g_lastUsed(kOptionVariables[0].name);
ScriptVariable<int32_t> g_skipTutorial(kOptionVariables[1].name);
ScriptVariable<int32_t> g_fullscreen(kOptionVariables[2].name);
ScriptVariable<int32_t> g_colorDepth(kOptionVariables[3].name);
ScriptVariable<float> g_brightness(kOptionVariables[4].name);
ScriptVariable<float> g_soundVolume(kOptionVariables[5].name);
ScriptVariable<float> g_musicVolume(kOptionVariables[6].name);
ScriptVariable<int32_t> g_tutorialFlags(kOptionVariables[7].name);
ScriptVariable<int32_t> g_tutorialFlagsEx(kOptionVariables[8].name);

}  // namespace

// [SECTION] Profile

Profile::Profile(KClass* scriptClass, const char* name)
    : KObject(scriptClass, name),
      lastUsed(ScriptArena::kScratch),
      skipTutorial(ScriptArena::kScratch),
      fullscreen(ScriptArena::kScratch),
      colorDepth(ScriptArena::kScratch),
      brightness(ScriptArena::kScratch),
      soundVolume(ScriptArena::kScratch),
      musicVolume(ScriptArena::kScratch),
      tutorialFlags(ScriptArena::kScratch),
      tutorialFlagsEx(ScriptArena::kScratch)
{
}

Profile::~Profile() = default;

void Profile::WriteScriptDefaults()
{
    // The base call comes first; after it the script object is dereferenced and must exist.
    KObject::WriteScriptDefaults();
    const KThread& object = *GetScriptObject();
    lastUsed = g_lastUsed.Address(object);
    skipTutorial = g_skipTutorial.Address(object);
    fullscreen = g_fullscreen.Address(object);
    colorDepth = g_colorDepth.Address(object);
    brightness = g_brightness.Address(object);
    soundVolume = g_soundVolume.Address(object);
    musicVolume = g_musicVolume.Address(object);
    tutorialFlags = g_tutorialFlags.Address(object);
    tutorialFlagsEx = g_tutorialFlagsEx.Address(object);
}

void Profile::Dispose()
{
    // The base leaves the profile list; the script object goes with it, so the addresses do too.
    displayName = KUString();
    KObject::Dispose();
    lastUsed = skipTutorial = fullscreen = colorDepth = brightness = soundVolume = musicVolume = tutorialFlags =
        tutorialFlagsEx = ScriptArena::kScratch;
}

// A script can store any number here; 1.5 reads as 1.0 while the stored value stays.
float Profile::ReadLevel(ScriptAddress at) { return std::clamp(ScriptArena::ReadFloat(at), 0.0f, 1.0f); }

// The words are read unsigned: bit 31 is a tip like any other.
bool Profile::IsTutorialTipShown(int32_t n) const
{
    // An unknown tip counts as shown, so a caller does not go on to show it.
    if (!IsTutorialTip(n)) return true;
    const uint32_t word = uint32_t(n < 32 ? GetTutorialFlags() : GetTutorialFlagsEx());
    // Tip 35 is bit 3 of the second word.
    return (word >> (n % 32)) & 1u;
}

void Profile::SetTutorialTipShown(int32_t n)
{
    if (!IsTutorialTip(n)) return;
    // Shifted as unsigned, since bit 31 lies outside the positive range of a signed int.
    const uint32_t bit = 1u << (n % 32);
    if (n < 32)
        SetTutorialFlags(int32_t(uint32_t(GetTutorialFlags()) | bit));
    else
        SetTutorialFlagsEx(int32_t(uint32_t(GetTutorialFlagsEx()) | bit));
}

bool Profile::HasOptionVariables(const KClass* scriptClass)
{
    for (const OptionVariable& variable : kOptionVariables) {
        const KVariableRecord* record = KClass::FindVariableRecord(scriptClass, KString(variable.name));
        // The type must match because the accessors take the variable as a plain int32_t or float,
        // and the count of 1 rules out arrays. The check stops at the first mismatch, so one is
        // logged at a time.
        if (!record || record->typeCode != variable.type || record->count != 1) {
            Log("Error: Script class '%s' has no variable '%s' of type %s.\n", scriptClass->name.CStr(), variable.name,
                variable.typeName);
            return false;
        }
    }
    return true;
}

void CreateProfile(KUnknownPtr<Managed>* out, KClass* scriptClass, const char* name)
{
    KObject::Factory<Profile>(out, scriptClass, name);
}

// Option values go through the script addresses, so WriteScriptDefaults has to have run. The
// shared records tables are not touched.
void ProfileDefaults(Profile& profile)
{
    profile.SetLastUsed(false);
    profile.SetSkipTutorial(false);
    profile.SetFullscreen(kDefaultFullscreen);
    profile.SetColorDepth(kDefaultColorDepth);
    profile.SetBrightness(kDefaultBrightness);
    profile.SetSoundVolume(kDefaultSoundVolume);
    profile.SetMusicVolume(kDefaultMusicVolume);
    profile.SetTutorialFlags(0);
    profile.SetTutorialFlagsEx(0);
    profile.displayName = KUString();
    profile.classic.Reset();
    profile.timeless.Reset();
}

// [SECTION] The players of this process

namespace {

KUnknownPtr<Profile> g_currentProfile;
// Belongs to the process and not to a profile, so it survives a change of player.
GameMode g_selectedMode = GameMode::kClassic;

}  // namespace

KObjectList& ProfileList()
{
    static KObjectList list;
    return list;
}

Profile* GetCurrentProfile() { return g_currentProfile.Live(); }

void SetCurrentProfile(Profile* profile) { g_currentProfile = KUnknownPtr<Profile>(profile); }

void ClearProfiles()
{
    KObjectList& list = ProfileList();
    // Takes the head anew each round, since destroying a profile also unlinks it.
    while (KObject* first = list.Head()) {
        KUnknownPtr<KObject> hold(first);
        DestroyManaged(first);
        // Without this, a head that stays linked would keep the loop running for ever.
        if (list.Head() == first) list.Remove(first);  // a profile already being destroyed
    }
    g_currentProfile = KUnknownPtr<Profile>();
}

RecordsTable& ClassicRecords()
{
    static RecordsTable table;
    return table;
}

RecordsTable& TimelessRecords()
{
    static RecordsTable table;
    return table;
}

void SelectGameMode(GameMode mode) { g_selectedMode = mode; }

GameMode GetSelectedGameMode() { return g_selectedMode; }

GameRecord* GetSelectedRecord()
{
    Profile* profile = GetCurrentProfile();
    if (!profile) return nullptr;
    // Points into the profile, so it is good only as long as that profile lives.
    return g_selectedMode == GameMode::kClassic ? &profile->classic : &profile->timeless;
}

RecordsTable& GetSelectedRecordsTable()
{
    // Unlike the record, a table exists with no current profile, hence a reference and no null
    // case.
    return g_selectedMode == GameMode::kClassic ? ClassicRecords() : TimelessRecords();
}
