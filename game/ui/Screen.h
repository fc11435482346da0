// Screen: a full-screen widget of the game (800 x 600), a child of the desktop while open. It
// loads its resources in OnCreate, releases them in OnDestroy, is shown and hidden with OnShow
// and OnHide, and draws its particle effects above its widgets. The open screens are kept in
// one list, oldest first.
#pragma once

#include <cstdint>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/gui/KWidget.h"
#include "engine/scene/GuiParticleSystem.h"

class Screen;

// The open screens in the order they were opened.
class ScreenList {
public:
    // Appends the screen as the newest.
    static void Push(Screen* screen);
    // Unlinks the screen when it is in the list.
    static void Remove(Screen* screen);
    // Unlinks every screen; for process exit.
    static void Reset();

    static Screen* Oldest() { return oldest; }
    static Screen* Newest() { return newest; }
    static int32_t Count() { return count; }

private:
    static Screen* oldest;
    static Screen* newest;
    static int32_t count;
};

using EffectList = KEngine::KArray<KEngine::KUnknownPtr<KEngine::GuiParticleSystem>>;

class Screen : public KEngine::KWidget {
public:
    static constexpr int32_t kWidth = 800, kHeight = 600;

    Screen();
    ~Screen() override;

    void Draw(float drawX, float drawY, KEngine::KRenderer2D& renderer) override;

    virtual void OnShow() {}
    virtual void OnHide() {}
    virtual void OnCreate() {}
    virtual void OnDestroy() {}

    // Attaches the screen to the desktop, hidden, and runs OnCreate; nothing when open.
    void Open();
    // Opens when needed, then shows the screen on top with the focus; nothing when shown.
    void Show();
    void Hide();
    // Hides, releases and detaches the screen; nothing when not open.
    void Close();
    // Spawns the prefab as an effect the screen draws (not the global pass) at (x, y); null
    // when there is no such prefab.
    KEngine::KUnknownPtr<KEngine::GuiParticleSystem> AddEffect(const KEngine::KString& name, float x, float y);

    bool IsOpened() const { return opened; }
    bool IsShown() const { return shown; }
    const EffectList& Effects() const { return effects; }
    Screen* OlderScreen() const { return older; }
    Screen* NewerScreen() const { return newer; }

protected:
    // Moves an effect to (x, y) through its script variable "PositionOnScreen"; nothing for null.
    static void PlaceEffect(KEngine::GuiParticleSystem* effect, float x, float y);

private:
    friend class ScreenList;

    Screen* older = nullptr;
    Screen* newer = nullptr;
    uint8_t listed = 0;  // in the open-screen list
    uint8_t opened = 0;
    uint8_t shown = 0;
    EffectList effects;
};
