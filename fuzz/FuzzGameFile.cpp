// "Game.bin" over hostile bytes, applied to three fixed profiles (two share a name): whatever
// reads whole is saved, read back and saved again; both saves must be equal, so a save never
// drifts from what the next start reads.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/scene/KObjectList.h"
#include "engine/script/ClassFactoryList.h"
#include "game/player/GameFile.h"
#include "game/player/Profile.h"
#include "game/player/SaveFiles.h"
#include "tests/game/player/ProfileProgram.h"

using namespace KEngine;

namespace {

void ResetProfiles()
{
    for (KObject* object = ProfileList().Head(); object; object = KObjectList::Next(object)) {
        auto* profile = static_cast<Profile*>(object);
        profile->displayName = KUString();
        profile->classic = GameRecord();
        profile->timeless = GameRecord();
    }
}

std::vector<uint8_t> SaveAfterApplying(const GameFileContents& contents)
{
    ResetProfiles();
    ApplyGameFile(contents);
    return ComposeGameFile(CollectGameFile());
}

// The program and the three profiles, once for the process.
bool Prepare()
{
    if (!LoadProfileProgram(kProfileProgram) || atexit(&UnloadProfileProgram) != 0) return false;
    for (const char* name : {"Player1", "Player2", "Player1"}) {
        KUnknownPtr<KObject> object = KObject::FromManaged(Script::CreateNativeObjectByName(kProfileClassName));
        if (!object) return false;
        object->SetName(name);
        ProfileList().Append(object.Get());
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool prepared = Prepare();
    if (!prepared) abort();
    GameFileContents contents;
    if (!ParseGameFile(data, size, contents)) return 0;
    std::vector<uint8_t> first = SaveAfterApplying(contents);
    GameFileContents again;
    if (!ParseGameFile(first.data(), first.size(), again)) abort();
    if (SaveAfterApplying(again) != first) abort();
    return 0;
}
