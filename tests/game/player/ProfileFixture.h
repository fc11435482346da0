// The player tests: the profile program (ProfileProgram.h) loaded on demand, the save folder
// emptied for each test, and no object left behind.
#pragma once

#include <string>

#include "engine/foundation/KUnknownPtr.h"
#include "game/player/Profile.h"
#include "tests/game/player/ProfileProgram.h"
#include "tests/game/player/SaveFolderFixture.h"

class ProfileTest : public SaveFolderTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Assembles and loads a program and binds the factories ("ClassProfile", "ClassOther").
    bool Load(const std::string& program, bool profileFactory = true);
    // Drops every object, the factories and the program.
    void Unload();

    // A new profile with that internal name at the end of the list.
    static Profile* NewProfile(const char* name);
    static std::string Utf8(const KEngine::KUString& text) { return text.ToNarrow().CStr(); }

private:
    int64_t liveBefore = 0;
};
