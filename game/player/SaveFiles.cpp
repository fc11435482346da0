/*
 * Moves the profile list, the current profile and both records tables between memory and the two
 * save files. LoadProfiles depends on its order: the text file creates the profiles, the binary
 * file then fills those whose internal names match, and a profile left without a display name is
 * destroyed. Only after that is a current profile chosen, or a new one made. Saving goes the other
 * way, from the list into two complete contents.
 */
#include "game/player/SaveFiles.h"

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/DataFolder.h"
#include "engine/foundation/KMemoryStream.h"
#include "engine/foundation/Log.h"
#include "engine/foundation/SystemPath.h"
#include "engine/scene/KArchive.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/KClass.h"
#include "game/player/GameFile.h"
#include "game/player/Profile.h"

using namespace KEngine;

namespace {

constexpr const char* kConfigFileName = "Config.cfg";
// Far past any real file (a few hundred bytes a profile); anything larger is not read.
constexpr size_t kMaxConfigFileBytes = 16 * 1024 * 1024;

std::string SavePath(const char* name) { return std::string(GetDataFolder().CStr()) + name; }

Profile* AsProfile(KObject* object) { return object ? dynamic_cast<Profile*>(object) : nullptr; }

void DropProfile(Profile* profile)
{
    Log("Profile '%s' has no record and was dropped.\n", profile->GetName().CStr());
    DestroyManaged(profile);
}

}  // namespace

void LoadConfigFile()
{
    // Cleared before the read, so a missing file leaves an empty list and not the earlier players;
    // ParseConfigText clears again for callers that bring their own bytes.
    ClearProfiles();
    std::vector<uint8_t> bytes;
    if (ReadSystemFile(SavePath(kConfigFileName), kMaxConfigFileBytes, bytes)) ParseConfigText(bytes.data(), bytes.size());
}

void ParseConfigText(const uint8_t* bytes, size_t size)
{
    ClearProfiles();
    // The upper limit, 16777216, also keeps the cast of the size to int below in range.
    if (size == 0 || size > kMaxConfigFileBytes) return;
    KMemoryStream stream(const_cast<uint8_t*>(bytes), int(size));
    stream.OpenRead();
    KArchive archive;
    if (!archive.OpenRead(&stream)) return;
    archive.SetClassFilter(kProfileClassName);
    while (!archive.Lexer().IsAtEnd()) {
        KUnknownPtr<KObject> object = archive.ReadObject();
        // Only the end of the text stops the loop; an object that could not be made is passed over
        // and the ones after it still load.
        if (!object) continue;
        Profile* profile = AsProfile(object.Get());
        if (!profile) {
            DestroyManaged(object.Get());
            continue;
        }
        if (profile->GetName().Length() > kMaxInternalNameBytes) {
            Log("Profile '%s' has a name of more than %zu bytes and was dropped.\n", profile->GetName().CStr(),
                kMaxInternalNameBytes);
            DestroyManaged(profile);
            continue;
        }
        // The getters clamp and the setters store, so a level of 1.7 in the text becomes 1.0 in
        // the script variable and is saved as that next time.
        profile->SetBrightness(profile->GetBrightness());
        profile->SetSoundVolume(profile->GetSoundVolume());
        profile->SetMusicVolume(profile->GetMusicVolume());
        ProfileList().Append(profile);
    }
}

bool LoadGameFile()
{
    GameFileContents staged;
    // Reading into a local copy first is what leaves profiles and tables untouched on failure.
    if (!ReadSavedGameFile(staged)) return false;
    ApplyGameFile(staged);
    return true;
}

void ApplyGameFile(const GameFileContents& staged)
{
    for (const GameFileEntry& entry : staged.entries) {
        Profile* match = nullptr;
        for (KObject* object = ProfileList().Head(); object && !match; object = KObjectList::Next(object)) {
            Profile* profile = AsProfile(object);
            // An empty display name marks a profile that no entry has filled yet. When two
            // profiles share an internal name, the first entry names the first one, and the second
            // entry then passes it by and takes the next.
            if (profile && profile->displayName.IsEmpty() &&
                std::string_view(profile->GetName().CStr(), profile->GetName().Length()) == entry.internalName)
                match = profile;
        }
        if (!match) {
            Log("Record of '%s' has no profile and was dropped.\n", entry.internalName.c_str());
            continue;
        }
        match->displayName = entry.displayName;
        match->classic = entry.classic;
        match->timeless = entry.timeless;
    }
    // The tables are replaced even when no entry found its profile.
    ClassicRecords() = staged.classic;
    TimelessRecords() = staged.timeless;
}

bool LoadProfiles()
{
    Script::KClass* profileClass = Script::KClass::LookupClass(kProfileClassName);
    if (!profileClass) {
        Log("Error: Script class '%s' is missing.\n", kProfileClassName);
        return false;
    }
    // Comparing the factory's address makes sure that objects of this class are built as Profile,
    // which the casts below count on.
    if (Script::FindClassFactory(profileClass) != &CreateProfile) {
        Log("Error: Script class '%s' has no profile factory.\n", kProfileClassName);
        return false;
    }
    if (!Profile::HasOptionVariables(profileClass)) return false;

    LoadConfigFile();
    // Without the records no profile has a display name, so all go. The loop ends because a
    // destroyed profile leaves the list, which gives Head a new value each round.
    if (!LoadGameFile()) {
        while (KObject* first = ProfileList().Head()) DropProfile(AsProfile(first));
        ClearProfiles();
        ClassicRecords().Reset();
        TimelessRecords().Reset();
    } else {
        for (KObject* object = ProfileList().Head(); object;) {
            Profile* profile = AsProfile(object);
            // The next link is read first, because dropping the profile takes it out of the list.
            // If several profiles are marked as last used, the first in list order becomes
            // current.
            object = KObjectList::Next(object);
            if (profile->displayName.IsEmpty()) DropProfile(profile);
            else if (profile->GetLastUsed() && !GetCurrentProfile()) SetCurrentProfile(profile);
        }
    }
    // Reached on a first start, but also when named profiles exist and none was marked as last
    // used. The new profile is not appended here, so neither save function writes it while it
    // stays outside the list.
    if (!GetCurrentProfile()) {
        KUnknownPtr<Profile> fresh(AsProfile(KObject::FromManaged(Script::CreateNativeObject(profileClass)).Get()));
        if (!fresh) {
            Log("Error: Script class '%s' could not create a profile.\n", kProfileClassName);
            return false;
        }
        SetCurrentProfile(fresh.Get());
        ProfileDefaults(*fresh.Get());
    }
    return true;
}

bool SaveConfigFile()
{
    std::vector<uint8_t> text = ComposeConfigText();
    return SaveSystemFile(SavePath(kConfigFileName), text.data(), text.size());
}

std::vector<uint8_t> ComposeConfigText()
{
    KMemoryStream stream;
    stream.OpenWrite(KStream::kIndentText);
    KArchive archive;
    archive.OpenWrite(&stream);
    for (KObject* object = ProfileList().Head(); object; object = KObjectList::Next(object)) {
        // The mark is worked out anew at each save, so at most one profile in the text carries it,
        // and none does when the current profile is not listed.
        if (Profile* profile = AsProfile(object)) profile->SetLastUsed(profile == GetCurrentProfile());
        archive.WriteObject(object, false);
    }
    archive.Close();
    return std::vector<uint8_t>(stream.Data(), stream.Data() + stream.GetSize());
}

bool SaveGameFile() { return WriteSavedGameFile(CollectGameFile()); }

GameFileContents CollectGameFile()
{
    GameFileContents contents;
    // Entries follow list order, as the objects in the text do, so profiles with equal internal
    // names can be paired up again on loading.
    for (KObject* object = ProfileList().Head(); object; object = KObjectList::Next(object)) {
        Profile* profile = AsProfile(object);
        if (!profile) continue;
        GameFileEntry& entry = contents.entries.emplace_back();
        entry.internalName.assign(profile->GetName().CStr(), profile->GetName().Length());
        entry.displayName = profile->displayName;
        entry.classic = profile->classic;
        entry.timeless = profile->timeless;
    }
    contents.classic = ClassicRecords();
    contents.timeless = TimelessRecords();
    return contents;
}
