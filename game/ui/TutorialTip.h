// The tutorial tips: numbered one-time hints ("TUT_0" to "TUT_34"), each shown at most once per
// profile, modal, in one shared balloon. The profile's two flag words remember which were shown.
#pragma once

#include <cstdint>

class Tip;

// Every tutorial tip is shown in this one tip; screens release it when they close.
Tip& TutorialTip();

// Hides the current tip in every case. Then, unless the current profile has seen tip n, marks it
// seen and sets the shared tip up with its text and the press-any-key line, the arrow corner at
// (x, y), wrapped to the width (350 below 1), and returns it for the desktop to show modal at
// speed 1. Null when there is nothing to show; a number that names no tip is logged.
Tip* SetUpTutorialTip(int32_t n, int32_t corner, int32_t x, int32_t y, float width);

// The tip of SetUpTutorialTip, shown modal at speed 1 through the desktop: the game stops until a
// key or a click dismisses it.
void ShowTutorialTip(int32_t n, int32_t corner, int32_t x, int32_t y, float width);
