/*
 * Builds script programs as text around one exchangeable class block, assembles them in memory and
 * registers native factories for their classes. Loading goes in a fixed order: assemble, load,
 * append the factories, bind. Unloading clears the profiles first, then the factories and the
 * program.
 */
#include "tests/game/player/ProfileProgram.h"

#include <cstdio>
#include <vector>

#include "engine/scene/DefaultObjects.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/KProgram.h"
#include "game/player/Profile.h"
#include "tools/ksasm/Assembler.h"

using namespace KEngine;

namespace {

// The block lands after ClassObject, which it names as base. The numbers in the shared code are
// variable offsets: s[20] is fBrightness, s[24] fSoundVol, s[28] fMusicVol and s[32]
// nTutorialFlags.
std::string ProgramText(const char* profileClass)
{
    return std::string(R"(
class Global
  size 8
end
class ClassObject
  size 8
end
)") + profileClass + R"(
class ClassOther
  base ClassObject
  size 12
  var nValue int 8 serialised
end
code
construct:
  mov s[16], 16
  mov s[20], 0.25f
  mov s[24], 0.75f
  mov s[28], 0.125f
  mov s[12], 0
  mov s[32], 3
  ret 0
)";
}

const char* const kProfileClass = R"(
class ClassProfile
  base ClassObject
  size 44
  var bLastUsed bool 8 serialised
  var bFullscreen bool 12 serialised
  var nColorDepth int 16 serialised
  var fBrightness float 20 serialised
  var fSoundVol float 24 serialised
  var fMusicVol float 28 serialised
  var nTutorialFlags int 32 serialised
  var nTutorialFlagsEx int 36 serialised
  var bSkipTutorial bool 40 serialised
  constructor 1
  function Construct 1 8 @construct
end
class ClassProfileEx
  base ClassProfile
  size 44
end
)";

}  // namespace

const char* const kProfileProgram = [] {
    // Static, so the pointer returned stays valid after the lambda ends.
    static const std::string text = ProgramText(kProfileClass);
    return text.c_str();
}();

const char* const kProfileProgramWithoutMusicVolume = [] {
    std::string profile = kProfileClass;
    // The text must match the line in kProfileClass exactly: on a miss find gives npos and replace
    // throws during static initialisation.
    profile.replace(profile.find("  var fMusicVol float 28 serialised\n"),
                    std::string("  var fMusicVol float 28 serialised\n").size(), "");
    static const std::string text = ProgramText(profile.c_str());
    return text.c_str();
}();

const char* const kProgramWithoutProfile = [] {
    static const std::string text = ProgramText(R"(
class Unused
  base ClassObject
  size 44
end
)");
    return text.c_str();
}();

bool LoadProfileProgram(const std::string& program, bool profileFactory)
{
    std::vector<uint8_t> bytes;
    std::string error;
    if (!KTools::Assemble(program, bytes, error)) {
        fprintf(stderr, "Error: %s\n", error.c_str());
        return false;
    }
    if (!Script::LoadScriptProgramFromBytes(bytes.data(), bytes.size(), "Scripts.prg")) return false;
    // Reached only with a program loaded, so a failed call registers no factory.
    Script::ClassFactoryList::Append("ClassObject", &CreatePlainObject);
    if (profileFactory) Script::ClassFactoryList::Append(kProfileClassName, &CreateProfile);
    Script::ClassFactoryList::Append("ClassOther", &CreatePlainObject);
    Script::ClassFactoryList::BindFactories();
    return true;
}

void UnloadProfileProgram()
{
    ClearProfiles();
    Script::ClassFactoryList::Clear();
    Script::UnloadScriptProgram();
}
