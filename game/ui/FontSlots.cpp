/*
 * Keeps one process-wide array of font records, indexed by the value of FontSlot.
 */
#include "game/ui/FontSlots.h"

using KEngine::FontRecord;

namespace {

FontRecord g_slots[kFontSlotCount];

}  // namespace

FontRecord& GetFontSlot(FontSlot slot) { return g_slots[static_cast<int>(slot)]; }

void ResetFontSlots()
{
    for (FontRecord& slot : g_slots) slot = FontRecord{};
}
