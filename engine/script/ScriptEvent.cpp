#include "engine/script/ScriptEvent.h"

#include <cstring>

#include "engine/foundation/Log.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptObject.h"

namespace KEngine::Script {

namespace {

// The arguments checked against their format and pushed in one step: they lie contiguous in
// one chunk, in order.
[[gnu::always_inline]] inline bool PushCheckedArgs(KThread& object, const char* format, const ScriptArg* args, int count)
{
    uint32_t bytes;
    if (!ArgsMatchFormat(format, args, count, &bytes)) [[unlikely]] {
        Log("KThread::PushArgs(): the arguments do not match the format '%s'.\n", format ? format : "");
        return false;
    }
    if (count == 0) return true;
    uint8_t* at = object.CurrentStack().PushUnfilled(bytes);
    for (int i = 0; i < count; ++i) {
        // Word by word: a few stores, no call of memcpy for a size it does not know.
        for (int w = 0; w < args[i].WordCount(); ++w, at += 4) memcpy(at, &args[i].words[w], 4);
        if (args[i].kind == ArgKind::Object) AddScriptReference(args[i].words[0]);
    }
    return true;
}

}  // namespace

bool PushArgs(KThread& object, const char* format, const ScriptArg* args, int count)
{
    return PushCheckedArgs(object, format, args, count);
}

ScriptEvent::ScriptEvent(const char* functionName) : functionName(functionName), site(KClass::NewSite()) {}

int32_t ScriptEvent::Slot(const KClass* scriptClass) const
{
    if (!scriptClass) return -1;
    int32_t slot = scriptClass->SiteResult(site);
    if (slot == KClass::kNotLookedUp) [[unlikely]] return LookUp(scriptClass);
    return slot;
}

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
    if (!function || function->frameSize == 0) return false;
    if (!PushCheckedArgs(object, format, args, count)) return false;
    object.CallFunction(*function);
    return true;
}

}  // namespace KEngine::Script
