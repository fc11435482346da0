/*
 * Resolves a function name to a slot once per class and site, then runs that slot's function on an
 * object. Call gets the slot through Slot, which falls back to LookUp while the class holds no
 * answer for this site.
 */
#include "engine/script/ScriptEvent.h"

#include "engine/script/KThread.h"

namespace KEngine::Script {

bool PushArgs(KThread& object, const char* format, const ScriptArg* args, int count)
{
    return object.PushArgs(format, args, count);
}

ScriptEvent::ScriptEvent(const char* functionName) : functionName(functionName), site(KClass::NewSite()) {}

int32_t ScriptEvent::LookUp(const KClass* scriptClass) const
{
    int32_t slot = KClass::GetFunctionIndex(scriptClass, functionName);
    scriptClass->StoreSiteResult(site, slot);
    return slot;
}

bool ScriptEvent::Call(KThread& object, const char* format, const ScriptArg* args, int count)
{
    if (object.IsDead() || object.IsFaulted()) return false;
    int32_t slot = Slot(object.Class());
    if (slot < 0) return false;
    const KFunction* function = object.Function(uint32_t(slot));
    // A slot may exist and still have nothing to run: no function, or one with frameSize 0.
    if (!function || function->frameSize == 0) return false;
    return object.CallFunction(*function, format, args, count);
}

}  // namespace KEngine::Script
