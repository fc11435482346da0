// The kill test's writer: loads the save files of $KARVEX_SAVE_DIR, then saves them over and over,
// each time one generation further, until it is killed. Every profile carries the generation in
// its tutorial flags ("Config.cfg") and in both records ("Game.bin"), and the records tables carry
// it too, so a reader can tell a file written whole from one mixed of two saves.
// Writes one byte to stdout once loaded and one after each save, so the test times its kill
// from a known point.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "engine/foundation/KUString.h"
#include "engine/scene/KObjectList.h"
#include "engine/script/ClassFactoryList.h"
#include "game/player/Profile.h"
#include "game/player/SaveFiles.h"
#include "tests/game/player/ProfileProgram.h"

using namespace KEngine;

namespace {

constexpr int kProfileCount = 3;

void Stamp(int32_t generation)
{
    for (KObject* object = ProfileList().Head(); object; object = KObjectList::Next(object)) {
        auto* profile = static_cast<Profile*>(object);
        profile->SetTutorialFlags(generation);
        for (GameRecord* record : {&profile->classic, &profile->timeless}) {
            record->coins = generation;
            record->totalScore = generation;
        }
    }
    ClassicRecords().topScores[0] = TimelessRecords().topScores[0] = generation;
}

}  // namespace

int main(int argc, char**)
{
    if (argc != 1) {
        fprintf(stderr, "usage: KARVEX_SAVE_DIR=<folder> karvex_save_writer\n");
        return 1;
    }
    if (!LoadProfileProgram(kProfileProgram) || !LoadProfiles()) {
        fprintf(stderr, "Error: the profiles could not be loaded.\n");
        return 1;
    }
    // Profiles are listed only when "Game.bin" loaded; a "Config.cfg" one ahead of it is rewritten.
    int32_t generation = ClassicRecords().topScores[0];
    if (ProfileList().IsEmpty()) {
        generation = 0;
        for (int i = 1; i <= kProfileCount; ++i) {
            KUnknownPtr<KObject> object = KObject::FromManaged(Script::CreateNativeObjectByName(kProfileClassName));
            auto* profile = static_cast<Profile*>(object.Get());
            ProfileDefaults(*profile);
            profile->SetName(("Player" + std::to_string(i)).c_str());
            profile->displayName = KUString(u"Player");
            ProfileList().Append(profile);
        }
        SetCurrentProfile(static_cast<Profile*>(ProfileList().Head()));
    }
    if (write(STDOUT_FILENO, "L", 1) != 1) return 1;
    for (;;) {
        Stamp(++generation);
        if (!SaveConfigFile() || !SaveGameFile()) {
            fprintf(stderr, "Error: a save failed.\n");
            return 1;
        }
        if (write(STDOUT_FILENO, "S", 1) != 1) return 1;
    }
}
