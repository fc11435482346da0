/*
 * Every test is bracketed by a count of live objects: taken once the save folder is set up,
 * compared after the profiles and the program are gone. Profiles are made by script class name and
 * appended to the shared list.
 */
#include "tests/game/player/ProfileFixture.h"

#include "engine/foundation/KAllocator.h"
#include "engine/foundation/LocalTable.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/KProgram.h"

using namespace KEngine;

void ProfileTest::SetUp()
{
    SaveFolderTest::SetUp();
    liveBefore = GetObjectPool()->LiveCount();
}

void ProfileTest::Unload() { UnloadProfileProgram(); }

void ProfileTest::TearDown()
{
    // Must precede the count below, since listed profiles are still live until then.
    Unload();
    FreeAllLocals();
    GameRecord::newGameCoins = 0;
    SelectGameMode(GameMode::kClassic);
    EXPECT_EQ(GetObjectPool()->LiveCount(), liveBefore) << "objects left";
}

bool ProfileTest::Load(const std::string& program, bool profileFactory)
{
    return LoadProfileProgram(program, profileFactory);
}

Profile* ProfileTest::NewProfile(const char* name)
{
    KUnknownPtr<KObject> object = KObject::FromManaged(Script::CreateNativeObjectByName(kProfileClassName));
    auto* profile = dynamic_cast<Profile*>(object.Get());
    if (!profile) return nullptr;
    profile->SetName(name);
    ProfileList().Append(profile);
    return profile;
}
