// The player tests' program: "ClassProfile" with its nine options (a constructor sets values other
// than the defaults), "ClassProfileEx" derived from it and "ClassOther", assembled in memory and
// loaded with the factories the game registers. Shared by the tests, the kill test's writer and
// the fuzz targets.
#pragma once

#include <cstdint>
#include <string>

extern const char* const kProfileProgram;
// The same without "fMusicVol", and one without "ClassProfile".
extern const char* const kProfileProgramWithoutMusicVolume;
extern const char* const kProgramWithoutProfile;

// What the constructor of "ClassProfile" stores.
constexpr int32_t kConstructorColorDepth = 16;
constexpr float kConstructorBrightness = 0.25f;

// Assembles and loads the program and binds the factories of "ClassObject", "ClassProfile" (unless
// told) and "ClassOther"; false, said on stderr or in the log, when either fails.
bool LoadProfileProgram(const std::string& program, bool profileFactory = true);
// Drops every profile, the factories and the program.
void UnloadProfileProgram();
