/*
 * Keeps the chain of open screens and takes each screen through its life: Open attaches and
 * creates it, Show and Hide turn it on and off, and Close undoes it all. The flags make repeated
 * calls return at once, so Show works on a closed screen and Close on a visible one. The chain's
 * links are stored in the screens themselves.
 */
#include "game/ui/Screen.h"

#include "engine/script/ScriptVariable.h"
#include "engine/scene/KObject.h"
#include "game/ui/FontSlots.h"
#include "game/ui/GameDesktop.h"

using namespace KEngine;

namespace {

Script::ScriptVariable<Vec2> positionOnScreen("PositionOnScreen");

}  // namespace

// [SECTION] The open-screen list

Screen* ScreenList::oldest = nullptr;
Screen* ScreenList::newest = nullptr;
int32_t ScreenList::count = 0;

void ScreenList::Push(Screen* screen)
{
    // Pushing a listed screen again would overwrite its links and break the chain.
    if (!screen || screen->listed) return;
    screen->older = newest;
    screen->newer = nullptr;
    if (newest) newest->newer = screen;
    else oldest = screen;
    newest = screen;
    screen->listed = 1;
    ++count;
}

void ScreenList::Remove(Screen* screen)
{
    if (!screen || !screen->listed) return;
    // Where a neighbour is missing, the list's own end moves instead; removing the only screen
    // sets both ends to null.
    if (screen->older) screen->older->newer = screen->newer;
    else oldest = screen->newer;
    if (screen->newer) screen->newer->older = screen->older;
    else newest = screen->older;
    screen->older = screen->newer = nullptr;
    screen->listed = 0;
    --count;
}

void ScreenList::Reset()
{
    while (oldest) Remove(oldest);
}

// [SECTION] Screen

Screen::Screen()
{
    width = kWidth;
    height = kHeight;
}

Screen::~Screen()
{
    // The derived part is already gone here, so Close reaches only Screen's own empty hooks. A
    // screen that relies on OnHide or OnDestroy has to be closed before it is deleted.
    Close();
    ScreenList::Remove(this);
    effects.Resize(0);
}

void Screen::Open()
{
    if (opened) return;
    const FontRecord& slot = GetFontSlot(FontSlot::kInterface);
    SetFont(slot.font);
    SetTextStyle(true, slot.style);
    SetParent(GameDesktop::Get());
    SetVisible(false);
    OnCreate();
    opened = 1;
    ScreenList::Push(this);
}

void Screen::Show()
{
    if (shown) return;
    Open();
    SetVisible(true);
    BringToFront();
    SetFocus(true);
    shown = 1;
    OnShow();
}

void Screen::Hide()
{
    if (!shown) return;
    // The hook runs while the screen is still visible and marked as shown.
    OnHide();
    SetFocus(false);
    SetVisible(false);
    shown = 0;
}

void Screen::Close()
{
    if (!opened) return;
    Hide();
    OnDestroy();
    // The effects go after OnDestroy, so that hook can still use them.
    for (int32_t i = 0; i < effects.Count(); ++i)
        if (GuiParticleSystem* effect = effects[i].Live()) DestroyManaged(effect);
    effects.Resize(0);
    if (parent && parent == GameDesktop::Get()) {
        SetFocus(false);
        // Gives up the hot widget, the capture and the focus held anywhere inside the screen.
        Detach(parent);
    }
    ScreenList::Remove(this);
    opened = 0;
}

KUnknownPtr<GuiParticleSystem> Screen::AddEffect(const KString& name, float x, float y)
{
    KUnknownPtr<GuiParticleSystem> effect = GuiParticleSystem::Spawn(name);
    if (GuiParticleSystem* live = effect.Live()) {
        effects.Append(effect);
        live->SetDrawnByGlobalPass(false);
        PlaceEffect(live, x, y);
    }
    return effect;
}

void Screen::PlaceEffect(GuiParticleSystem* effect, float x, float y)
{
    if (!effect) return;
    if (const Script::KThread* object = effect->GetScriptObject()) positionOnScreen.Set(*object, Vec2{x, y});
}

void Screen::Draw(float drawX, float drawY, KRenderer2D& renderer)
{
    KWidget::Draw(drawX, drawY, renderer);
    for (int32_t i = 0; i < effects.Count(); ++i)
        if (GuiParticleSystem* effect = effects[i].Live()) effect->Render(renderer, true);
}
