/*
 * Decides whether a numbered hint is still due and, if so, marks it as seen and lays it out in one
 * shared tip.
 */
#include "game/ui/TutorialTip.h"

#include "engine/foundation/KString.h"
#include "engine/foundation/KUString.h"
#include "engine/foundation/Log.h"
#include "game/player/Profile.h"
#include "game/ui/CurrentTip.h"
#include "game/ui/GameDesktop.h"
#include "game/ui/Tip.h"

using namespace KEngine;

namespace {

constexpr float kDefaultTipWidth = 350.0f;
constexpr float kTutorialTipSpeed = 1.0f;

}  // namespace

Tip& TutorialTip()
{
    static Tip tip;
    return tip;
}

Tip* SetUpTutorialTip(int32_t n, int32_t corner, int32_t x, int32_t y, float width)
{
    CurrentTip().showing = 0;
    if (!Profile::IsTutorialTip(n)) {
        Log("ShowTutorialTip(): no tip %i.\n", n);
        return nullptr;
    }
    // Without a profile nothing could remember the tip, and it would come back every time.
    Profile* profile = GetCurrentProfile();
    if (!profile || profile->IsTutorialTipShown(n)) return nullptr;
    // Marked before the caller shows anything, so a caller that drops the returned tip still uses
    // it up.
    profile->SetTutorialTipShown(n);
    Tip& tip = TutorialTip();
    // Setup sizes the balloon with room for this line, so the request comes first.
    tip.pressAnyKeyRequest = 1;
    // Tip 7 takes its text from "TUT_7".
    tip.Setup(KUString::GetLocal(KString::Formatted("TUT_%i", n)), corner, x, y,
              width < 1 ? kDefaultTipWidth : width);
    return &tip;
}

void ShowTutorialTip(int32_t n, int32_t corner, int32_t x, int32_t y, float width)
{
    // The desktop shows no null tip.
    GameDesktop::ShowTip(SetUpTutorialTip(n, corner, x, y, width), true, kTutorialTipSpeed);
}
