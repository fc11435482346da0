/*
 * Builds and removes the surroundings the widget tests share: the script program with a profile
 * class, a recording device, a fake audio library and a font in two slots. SetUp goes from the
 * base fixture and the global state to textures, sound and font, and starts the program last;
 * TearDown clears what tests leave in globals before it ends the sound and the base. The helpers
 * read the recordings back and empty them, so each call reports only what happened since the one
 * before.
 */
#include "tests/game/ui/UiFixture.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "engine/foundation/LocalTable.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/gui/GuiGlobals.h"
#include "engine/platform/sound/Sound.h"
#include "game/player/Profile.h"
#include "game/ui/CurrentTip.h"
#include "game/ui/FontSlots.h"
#include "game/ui/GameCursor.h"
#include "game/ui/Tip.h"
#include "tests/support/TempDir.h"

using namespace KEngine;

namespace KTest {

namespace {

// The same strings go into the sound table and the fake library and are compared again in
// Sounds(), so the three uses must agree to the letter.
constexpr const char* kClickFile = "Data\\Sounds\\Click.wav";
constexpr const char* kOverFile = "Data\\Sounds\\Over.wav";
constexpr const char* kModalTipFile = "Data\\Sounds\\Modal.wav";

// Each variable takes 4 bytes, from offset 8 up to 40, which gives the size of 44.
constexpr const char* kProfileClass = R"(class ClassProfile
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
end
)";

constexpr const char* kMagicCursorPrefab =
    "ClassGuiParticleSystem \"fxMagicCursor\" { Texture = \"fx.tga\"; Size = ( 4 ; 4 ); Mass = ( 1 ; 1 ); "
    "Color[2] = { ( 1 ; 1 ; 1 ; 1 ), ( 1 ; 1 ; 1 ; 1 ) } EmitterLifetime = -1; EmitDelay = 0.1; "
    "Lifetime = ( 0.5 ; 0.5 ); CoordsType = 1; }\n";

}  // namespace

void UiFixture::SetUp()
{
    ParticleFixture::SetUp();
    Gui() = GuiGlobals{};
    CurrentTip() = CurrentTipState{};
    ResetFontSlots();
    for (const char* image : {"mtlFrame", "mtlTipFrame", kCursorDragTexture, kCursorMagicTexture})
        device.AddTextureFile(image, 64, 64);
    device.AddTextureFile("mtlSlider", 128, 32);

    temp.Write("Data/SoundEffects.xml", std::string("<SoundEffects>\n  <Menuclick1 file=\"") + kClickFile +
                                            "\"/>\n  <Btnover file=\"" + kOverFile + "\"/>\n  <ModalTip file=\"" +
                                            kModalTipFile + "\"/>\n</SoundEffects>\n");
    // The sound system takes ownership of the fake library; the plain pointer stays behind for
    // inspection and is valid only until TearDown ends the sound.
    auto owned = std::make_unique<FakeAudioSystem>();
    audio = owned.get();
    audio->AddFile(kClickFile, FakeAudioSystem::FileKind::Sound, 0.25);
    audio->AddFile(kOverFile, FakeAudioSystem::FileKind::Sound, 0.25);
    audio->AddFile(kModalTipFile, FakeAudioSystem::FileKind::Sound, 0.25);
    InitSound(std::move(owned));
    ASSERT_NE(GetSoundManager(), nullptr);
    audio->TakeCalls();

    const std::string face = std::string(KARVEX_SOURCE_DIR) + "/tests/resources/fonts/GoldenSans";
    const std::string image = TempDir::Read(face + ".tga"), map = TempDir::Read(face + ".map");
    font.reset(KFont::FromBytes("GoldenSans", reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                                reinterpret_cast<const uint8_t*>(map.data()), map.size()));
    ASSERT_NE(font, nullptr);
    // The slots hold plain pointers and the fixture keeps ownership, so the slots must be reset
    // before the font goes.
    GetFontSlot(FontSlot::kHelp).font = font.get();
    GetFontSlot(FontSlot::kInterface).font = font.get();

    std::string program = ParticleProgram();
    // The class text has to stand before the "code" section. The factory below is registered
    // before Start, so it is known when the program is loaded.
    program.insert(program.find("code\n"), kProfileClass);
    application.extraFactories.push_back({kProfileClassName, &CreateProfile});
    ASSERT_TRUE(Start(program)) << LogText();
    // The prefab uses a class of the program, so it can only be loaded once the program has
    // started.
    ASSERT_GT(LoadPrefabText(kMagicCursorPrefab), 0) << LogText();
    ClearLog();
    device.calls.clear();
}

void UiFixture::TearDown()
{
    // The profiles are script objects and go while the script system of the base fixture is still
    // running.
    ClearProfiles();
    // The key line keeps its text and style after its first drawing, which would otherwise carry
    // over into the next test.
    ForgetPressAnyKeyLine();
    FreeAllLocals();
    ResetFontSlots();
    CurrentTip() = CurrentTipState{};
    Gui() = GuiGlobals{};
    font.reset();
    ShutdownSound();
    ReleaseSoundManager();
    ParticleFixture::TearDown();
}

std::vector<std::string> UiFixture::Sounds()
{
    std::vector<std::string> names;
    for (const std::string& line : audio->TakeCalls()) {
        unsigned handle = 0, restart = 0;
        // sscanf returns 2 only when both numbers were read, which skips every other kind of call.
        // The handle then picks the channel whose path names the sound.
        if (std::sscanf(line.c_str(), "ChannelPlay(%u, %u)", &handle, &restart) != 2) continue;
        const std::string& path = audio->channels[handle].path;
        names.push_back(path == kClickFile  ? "Menuclick1"
                        : path == kOverFile ? "Btnover"
                        : path == kModalTipFile ? "ModalTip"
                                                : path);
    }
    return names;
}

std::vector<std::string> UiFixture::Take(const std::string& operation)
{
    std::vector<std::string> lines = device.CallsOf(operation);
    // This drops the lines of all operations, not just the ones returned.
    device.calls.clear();
    return lines;
}

void UiFixture::UseProfile(bool fullscreen)
{
    KUnknownPtr<KObject> object = KObject::FromManaged(Script::CreateNativeObjectByName(kProfileClassName));
    auto* profile = dynamic_cast<Profile*>(object.Get());
    ASSERT_NE(profile, nullptr);
    profile->SetFullscreen(fullscreen);
    // The list receives the profile before the local pointer goes out of scope.
    ProfileList().Append(profile);
    SetCurrentProfile(profile);
}

float UiFixture::Width(const char16_t* text, const TextStyle& style) const
{
    float width = 0;
    font->MeasureText(style, text, width, -1);
    return width;
}

}  // namespace KTest
