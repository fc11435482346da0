// Host-to-script calls: pushing typed arguments, and the cached script event through which
// native classes call a script function by name ("OnSpawn", "OnTouch", destructors).
//
// An event finds the function's slot once per script class and keeps it in the class, so the
// name lookup happens once per event site and class, never per object or per frame; a class
// without the function is remembered too, and its objects are simply not called.
#pragma once

#include <cstdint>

#include "engine/script/KClass.h"
#include "engine/script/ScriptArgs.h"

namespace KEngine::Script {

class KThread;

// KThread::PushArgs on the object, for a list of arguments or for the values themselves.
bool PushArgs(KThread& object, const char* format, const ScriptArg* args, int count);

template <typename... Args>
bool PushArgs(KThread& object, const char* format, const Args&... args)
{
    if constexpr (sizeof...(Args) == 0) {
        return PushArgs(object, format, static_cast<const ScriptArg*>(nullptr), 0);
    } else {
        const ScriptArg list[] = {ScriptArg(args)...};
        return PushArgs(object, format, list, int(sizeof...(Args)));
    }
}

// Declare events static, with a name that lives as long: each one takes a site number, and a
// slot in every class it meets, for the life of the process.
class ScriptEvent {
public:
    explicit ScriptEvent(const char* functionName);

    // Runs the function on the object until it returns (or waits); false when nothing ran: no
    // such function in the object's class, a dead or faulted object, or arguments that do not
    // match the format.
    bool Call(KThread& object, const char* format, const ScriptArg* args, int count);

    template <typename... Args>
    bool Call(KThread& object, const char* format, const Args&... args)
    {
        if constexpr (sizeof...(Args) == 0) {
            return Call(object, format, static_cast<const ScriptArg*>(nullptr), 0);
        } else {
            const ScriptArg list[] = {ScriptArg(args)...};
            return Call(object, format, list, int(sizeof...(Args)));
        }
    }

    // The function's slot in that class, -1 when it has none.
    int32_t Slot(const KClass* scriptClass) const
    {
        if (!scriptClass) return -1;
        int32_t slot = scriptClass->SiteResult(site);
        if (slot == KClass::kNotLookedUp) [[unlikely]] return LookUp(scriptClass);
        return slot;
    }

private:
    // The name looked up in the class, and the answer kept there.
    int32_t LookUp(const KClass* scriptClass) const;

    const char* functionName;
    int32_t site;
};

}  // namespace KEngine::Script
