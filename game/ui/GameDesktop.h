// GameDesktop: the game's one desktop. Over the widget tree it keeps what every screen shares:
// the four font slots from "Data\Fonts.xml", the game cursor, the current tip with its fade and
// its modal form, a full-screen black fade, the cross-fade through black by which every change
// of screen happens, and a frame-rate and particle display for debugging.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/gui/KDesktop.h"
#include "game/ui/GameCursor.h"

class Screen;
class Tip;

constexpr const char* kFontListPath = "Data\\Fonts.xml";
constexpr const char* kModalTipSound = "ModalTip";

class GameDesktop : public KEngine::KDesktop {
public:
    // The first desktop made is the one screens attach to, until it is deleted.
    GameDesktop();
    ~GameDesktop() override;

    static GameDesktop* Get();

    // Localisation, fonts, the cursor, activation; false (before the cursor exists) when the
    // localisation or the fonts do not load.
    bool Init();
    // The cursor, every open screen (newest first), the GUI particles, deactivation, the texts.
    void Shutdown();
    // Fills the four font slots; false, with a line, unless all four have a font.
    static bool LoadFonts();
    // Frees the localisation entries and every font, and empties the font slots.
    static void ReleaseTextResources();

    void Update(float dt) override;
    void Render(KEngine::KRenderer2D& renderer) override;

    // The black overlay comes in over the given seconds (at once for 0 or less).
    void FadeOut(float seconds);
    // The black overlay goes away over the given seconds (at once for 0 or less).
    void FadeIn(float seconds);
    // Starts the cross-fade to the screen: dark in 0.25 s, the change, 0.25 s back.
    void SwitchScreen(Screen* screen);
    // Makes the tip current, fading in at the speed; a modal tip takes every input.
    static void ShowTip(Tip* tip, bool modal, float speed);

    // The debug flag and the frame-rate display flag together show the debug lines.
    void SetDebugDisplay(bool debug, bool frameRate)
    {
        debugFlag = debug;
        frameRateFlag = frameRate;
    }

    GameCursor* Cursor() const { return cursor.get(); }
    float FadeLevel() const { return fadeLevel; }
    float FadeSpeed() const { return fadeSpeed; }
    Screen* PendingScreen() const { return pendingScreen; }
    float SwitchProgress() const { return switchProgress; }
    int32_t FrameRate() const { return frameRate; }

private:
    // Closes the newest open screen until none is open, so a hook that closes another screen
    // cannot leave one open.
    static void CloseAllScreens();
    // The tip fade; false while a modal tip holds the input.
    bool UpdateTip(float dt);
    void SwallowInput();
    void UpdateSwitch(float dt);

    std::unique_ptr<GameCursor> cursor;
    float fadeLevel = 0.0f;
    float fadeSpeed = 0.0f;
    Screen* pendingScreen = nullptr;
    float switchProgress = 0.0f;
    int32_t frameRate = 0;
    float frameRateTimer = 0.0f;
    bool debugFlag = false;
    bool frameRateFlag = false;
};
