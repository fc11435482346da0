/*
 * Fills and grows a table of natives in which a slot with nothing installed throws when called.
 */
#include "engine/script/NativeTable.h"

#include "engine/script/KThread.h"

namespace KEngine::Script {

int UnresolvedNative(KThread*, Managed*) { throw KThread::UnresolvedExternalFunction(); }

void NativeTable::Reset(uint32_t count)
{
    slots.Free();
    slots.Resize(int32_t(count + 1), &UnresolvedNative);
}

bool NativeTable::Install(uint32_t index, ScriptNative native)
{
    if (index > kMaxIndex) return false;
    // New slots below index stay unresolved; the one at index is overwritten next.
    if (index >= uint32_t(slots.Count())) slots.Resize(int32_t(index + 1), &UnresolvedNative);
    slots[int32_t(index)] = native ? native : &UnresolvedNative;
    return true;
}

}  // namespace KEngine::Script
