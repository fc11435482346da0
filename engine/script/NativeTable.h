// NativeTable: the natives scripts call by index, installed by the application after loading.
//
// A native is called with the calling script object and its owner. Its arguments lie on the
// caller's current stack just below the frame base, in declaration order, the last one at frame
// base - 4 (KThread::Argument reads them); a native that produces a value gets the address to
// store it at as its first argument. It returns the total bytes of its arguments, which the
// machine pops.
#pragma once

#include <cstdint>

#include "engine/foundation/Exception.h"
#include "engine/foundation/KArray.h"
#include "engine/foundation/Managed.h"

namespace KEngine::Script {

class KThread;

using ScriptNative = int (*)(KThread* thread, Managed* owner);

// What an empty slot throws; the machine reports it with the native's index.
int UnresolvedNative(KThread* thread, Managed* owner);

class NativeTable {
public:
    // count + 1 slots, every one holding UnresolvedNative.
    void Reset(uint32_t count);
    void Clear() { slots.Free(); }

    // Indices an application may install natives at.
    static constexpr uint32_t kMaxIndex = 4095;

    // Grows the table to index when the program declared fewer natives, so an application's
    // natives are reachable whatever the program's count; false above kMaxIndex.
    bool Install(uint32_t index, ScriptNative native);
    // UnresolvedNative for an index without a slot.
    ScriptNative Get(uint32_t index) const
    {
        return index < uint32_t(slots.Count()) ? slots[int32_t(index)] : &UnresolvedNative;
    }
    uint32_t Count() const { return uint32_t(slots.Count()); }

private:
    KArray<ScriptNative> slots;
};

}  // namespace KEngine::Script
