/*
 * Runs the desktop from loading to shutdown and orders the work of each frame. Update moves the
 * cursor and the tip first; a modal tip then ends the frame early, otherwise particles, fade,
 * screen switch and widgets follow. Render paints the widgets, then the tip, the cursor and the
 * black layers, so the black covers all three. A switch is held in pendingScreen and
 * switchProgress, which runs from 0 to 2 with the change of screens at 1. The tip's state is
 * shared through CurrentTip, and the open screens are found through ScreenList.
 */
#include "game/ui/GameDesktop.h"

#include <cmath>
#include <cstring>

#include "engine/foundation/KUString.h"
#include "engine/foundation/LocalTable.h"
#include "engine/foundation/Log.h"
#include "engine/foundation/XmlDocument.h"
#include "engine/platform/KRenderer2D.h"
#include "engine/platform/sound/Sound.h"
#include "engine/resources/KFont.h"
#include "engine/scene/GuiParticleSystem.h"
#include "game/ui/CurrentTip.h"
#include "game/ui/FontSlots.h"
#include "game/ui/Screen.h"
#include "game/ui/Tip.h"

using namespace KEngine;

namespace {

constexpr float kSwitchRate = 4.0f;  // progress per second: 0.25 s to black, 0.25 s back
constexpr float kTipFadeRate = 2.0f;
constexpr float kModalTipDismissAlpha = 0.9f;
constexpr float kFrameRateInterval = 0.2f;
constexpr float kScreenWidth = 800, kScreenHeight = 600;

GameDesktop* g_desktop = nullptr;

}  // namespace

GameDesktop::GameDesktop()
{
    if (!g_desktop) g_desktop = this;
}

GameDesktop::~GameDesktop()
{
    // Deleting a further desktop leaves the registered one in place.
    if (g_desktop == this) g_desktop = nullptr;
}

GameDesktop* GameDesktop::Get() { return g_desktop; }

// [SECTION] Start and end

bool GameDesktop::Init()
{
    if (!KUString::InitManager()) return false;
    if (!LoadFonts()) return false;
    cursor = std::make_unique<GameCursor>();
    cursor->Load();
    Activate();
    fadeSpeed = fadeLevel = 0;
    pendingScreen = nullptr;
    switchProgress = 0;
    frameRate = 0;
    frameRateTimer = 0;
    return true;
}

void GameDesktop::Shutdown()
{
    if (cursor) {
        cursor->Unload();
        cursor.reset();
    }
    // Screens close before the particles, the activation and the fonts go, because Close still
    // runs their hooks, destroys their effects and detaches them from this desktop.
    CloseAllScreens();
    pendingScreen = nullptr;
    GuiParticleSystem::ClearAll();
    Deactivate();
    ReleaseTextResources();
}

bool GameDesktop::LoadFonts()
{
    Utility::XmlNode* root = nullptr;
    if (!Utility::LoadXmlFile(kFontListPath, root) || !root) {
        Log("Error: Cannot read the font list '%s'.\n", kFontListPath);
        Utility::DeleteXmlDocument(root);
        return false;
    }
    if (std::strcmp(root->GetName(), "Fonts") != 0) {
        Log("Error: The font list '%s' has no root 'Fonts'.\n", kFontListPath);
        Utility::DeleteXmlDocument(root);
        return false;
    }
    for (Utility::XmlNode* node = root->GetFirstChild(); node; node = node->GetNextSibling()) {
        int slot = 0;
        while (slot < kFontSlotCount && std::strcmp(node->GetName(), kFontSlotNames[slot]) != 0) ++slot;
        // Nodes with other names are passed over, as are those without a face; a slot that is
        // still empty is reported after the loop.
        if (slot == kFontSlotCount) continue;
        const char* face = node->GetAttribute("face", nullptr);
        if (!face) continue;
        KFont* font = KFont::GetFont(KString(face));
        if (!font) {
            Log("Error: Font '%s' does not load.\n", face);
            Utility::DeleteXmlDocument(root);
            return false;
        }
        FontRecord& record = GetFontSlot(FontSlot(slot));
        record.font = font;
        // Starts from the default style, so nothing of an earlier load stays in the record.
        record.style = TextStyle{};
        record.style.scale = node->GetAttributeFloat("scale", 1.0f);
        record.style.spacing = node->GetAttributeInt("spacing", 0);
    }
    Utility::DeleteXmlDocument(root);
    bool complete = true;
    for (int slot = 0; slot < kFontSlotCount; ++slot) {
        if (GetFontSlot(FontSlot(slot)).font) continue;
        Log("Error: Font slot '%s' is not set.\n", kFontSlotNames[slot]);
        complete = false;
    }
    return complete;
}

void GameDesktop::ReleaseTextResources()
{
    FreeAllLocals();
    ForgetPressAnyKeyLine();
    KFont::DeleteAllFonts();
    // The slots pointed into the font list just emptied.
    ResetFontSlots();
}

void GameDesktop::CloseAllScreens()
{
    while (Screen* newest = ScreenList::Newest()) newest->Close();
}

// [SECTION] Fades, switches and tips

void GameDesktop::FadeOut(float seconds)
{
    if (seconds > 0) {
        // The speed covers only what is left of the fade: from level 0.5 over 2 seconds it is 0.25
        // per second. Update clamps the level, so the speed may stay set after the end.
        fadeSpeed = (1 - fadeLevel) / seconds;
    } else {
        fadeLevel = 1;
        fadeSpeed = 0;
    }
}

void GameDesktop::FadeIn(float seconds)
{
    if (seconds > 0) {
        fadeSpeed = -fadeLevel / seconds;
    } else {
        fadeLevel = 0;
        fadeSpeed = 0;
    }
}

void GameDesktop::SwitchScreen(Screen* screen)
{
    switchProgress = 0;
    pendingScreen = screen;
    if (!screen) return;
    if (ChildCount() > 0) {
        // No input reaches the old screens while they fade.
        for (KWidget* child = FirstChild(); child; child = child->NextSibling()) child->SetEnabled(false);
        return;
    }
    CloseAllScreens();
    screen->SetEnabled(false);
    screen->Show();
    // With nothing to fade out, the switch starts at full black. UpdateSwitch then no longer sees
    // progress cross 1, so it does not show the screen again and only fades back and enables it.
    switchProgress = 1;
}

// A non-modal tip that follows a finished one starts at alpha -2, which acts as a delay: at speed
// 1 the alpha climbs 2 per second, so the tip stays unseen for one second. A modal tip starts at 0
// and appears at once.
void GameDesktop::ShowTip(Tip* tip, bool modal, float speed)
{
    if (!tip) return;
    CurrentTipState& current = CurrentTip();
    // Below 0 only in the frame after a tip finished fading out.
    if (tip != current.tip && current.alpha < 0) current.alpha = modal ? 0.0f : -2.0f;
    current.speed = speed;
    current.tip = tip;
    current.modal = modal;
    current.showing = 1;
    if (modal) PlaySound(kModalTipSound);
}

// [SECTION] Update

bool GameDesktop::UpdateTip(float dt)
{
    CurrentTipState& current = CurrentTip();
    const float step = kTipFadeRate * dt * current.speed;
    if (!current.tip) {
        current.alpha -= step;
        if (current.alpha < 0) current.alpha = 0;
        return true;
    }
    current.tip->AdvancePulse(dt);
    if (current.showing) {
        current.alpha += step;
        if (current.alpha > 1) current.alpha = 1;
    } else {
        current.alpha -= step;
        // The alpha is left at or below 0 here and raised to 0 only by the next call, which gives
        // ShowTip its chance to see a negative value. Returning true lets the frame go on even if
        // the tip was modal.
        if (current.alpha <= 0) {
            current.tip = nullptr;
            return true;
        }
    }
    return !current.modal;
}

void GameDesktop::SwallowInput()
{
    CurrentTipState& current = CurrentTip();
    // The cursor is drawn at previousMouse, so this keeps it moving while the modal tip holds back
    // KDesktop::Update.
    previousMouse = CurrentMouse();
    KeyEvent event;
    // The ring is emptied so that no key reaches the widgets later. A key dismisses the tip only
    // above alpha 0.9, which a fade from 0 at speed 1 passes after 0.45 seconds; earlier ones are
    // dropped.
    while (keyListener.ring.Pop(event))
        if (event.state == 1 && current.alpha > kModalTipDismissAlpha) current.showing = 0;
    char16_t unit;
    while (charListener.ring.Pop(unit)) {
    }
}

void GameDesktop::UpdateSwitch(float dt)
{
    if (!pendingScreen) return;
    // Comparing the values before and after the step makes the change happen once, in the frame
    // that crosses 1. A long frame of 0.6 seconds takes progress from 0 to 2.4 and runs both
    // blocks in one call.
    const float before = switchProgress;
    switchProgress += kSwitchRate * dt;
    if (before < 1 && switchProgress >= 1) {
        // Undoes the disabling done by SwitchScreen, so an old screen is not still disabled when
        // it is shown again.
        for (KWidget* child = FirstChild(); child; child = child->NextSibling()) child->SetEnabled(true);
        CloseAllScreens();
        pendingScreen->SetEnabled(false);
        pendingScreen->Show();
    }
    if (switchProgress > 2) {
        pendingScreen->SetEnabled(true);
        pendingScreen->SetFocus(true);
        switchProgress = 0;
        pendingScreen = nullptr;
    }
}

void GameDesktop::Update(float dt)
{
    if (cursor) cursor->Update(dt);
    if (!UpdateTip(dt)) {
        SwallowInput();
        return;
    }
    GuiParticleSystem::UpdateAll(dt);
    fadeLevel += fadeSpeed * dt;
    if (fadeLevel < 0) fadeLevel = 0;
    if (fadeLevel > 1) fadeLevel = 1;
    UpdateSwitch(dt);
    frameRateTimer -= dt;
    if (frameRateTimer < 0) {
        // Taken from a single frame about five times a second: a step of 0.016 shows 62. Steps of
        // a millisecond or less keep the last figure, which also rules out a division by zero.
        if (dt > 0.001f) frameRate = int32_t(1 / dt);
        frameRateTimer = kFrameRateInterval;
    }
    KDesktop::Update(dt);
}

// [SECTION] Render

void GameDesktop::Render(KRenderer2D& renderer)
{
    KDesktop::Render(renderer);
    if (CurrentTip().tip && CurrentTip().alpha > 0) DrawCurrentTip(renderer);
    if (cursor) cursor->Draw(float(previousMouse.x), float(previousMouse.y), renderer);
    if (fadeLevel > 0.001f) renderer.FillRect(0, 0, kScreenWidth, kScreenHeight, KColour{0, 0, 0, fadeLevel});
    // The opacity rises from 0 to 1 as progress goes from 0 to 1 and falls back to 0 at 2; at 0.5
    // and at 1.5 it is 0.5.
    if (pendingScreen)
        renderer.FillRect(0, 0, kScreenWidth, kScreenHeight, KColour{0, 0, 0, 1 - std::fabs(switchProgress - 1)});
    if (!debugFlag || !frameRateFlag) return;
    const FontRecord& help = GetFontSlot(FontSlot::kHelp);
    if (!help.font) return;
    GuiParticleStats stats{};
    GuiParticleSystem::GetStatistics(&stats);
    char16_t line[64];
    FormatWide(line, 64, u"Fps: %i", frameRate);
    help.font->DrawText(help.style, renderer, 10, 10, line, -1);
    FormatWide(line, 64, u"Particle systems count: %i", int(stats.systems));
    help.font->DrawText(help.style, renderer, 10, 30, line, -1);
    FormatWide(line, 64, u"Particles count: %i", int(stats.particles));
    help.font->DrawText(help.style, renderer, 10, 50, line, -1);
}
