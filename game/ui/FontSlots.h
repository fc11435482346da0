// FontSlots: the four fonts of the game desktop, each a face and the style its texts are drawn
// in. Screens inherit "Interface"; the other slots are taken by name where they are needed.
#pragma once

#include "engine/resources/FontRecord.h"

enum class FontSlot { kFlyText, kHelp, kInterface, kGamePanel };
constexpr int kFontSlotCount = 4;

// The slot's name in "Data\Fonts.xml"; in the order of FontSlot.
constexpr const char* kFontSlotNames[kFontSlotCount] = {"FlyText", "Help", "Interface", "GamePanel"};

// Process-wide; fonts are not owned (they stay in the font list).
KEngine::FontRecord& GetFontSlot(FontSlot slot);
// Every slot back to no font, white, scale 1, spacing 0.
void ResetFontSlots();
