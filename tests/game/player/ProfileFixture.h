// The player tests' program: "ClassProfile" with its nine options (a constructor sets values other
// than the defaults), "ClassProfileEx" derived from it and "ClassOther", assembled in memory and
// loaded with the factories the game registers; the save folder emptied for each test.
#pragma once

#include <string>

#include "engine/foundation/KUnknownPtr.h"
#include "game/player/Profile.h"
#include "tests/game/player/SaveFolderFixture.h"

extern const char* const kProfileProgram;
// The same without "fMusicVol", and one without "ClassProfile".
extern const char* const kProfileProgramWithoutMusicVolume;
extern const char* const kProgramWithoutProfile;

// What the constructor of "ClassProfile" stores.
constexpr int32_t kConstructorColorDepth = 16;
constexpr float kConstructorBrightness = 0.25f;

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
