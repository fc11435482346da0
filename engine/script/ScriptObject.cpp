#include "engine/script/ScriptObject.h"

#include <algorithm>
#include <vector>

#include "engine/foundation/Log.h"
#include "engine/script/KProgram.h"

namespace KEngine::Script {

namespace {

struct Registry {
    std::vector<KThread*> slots{1};  // id 0 names nothing
    std::vector<uint32_t> freeIds;
    std::vector<KThread*> retired;
    uint32_t live = 0;
};

Registry& GetRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

KUnknownPtr<KThread> g_global;
ScriptAddress g_globalData = 0;

void Forget(Registry& r, uint32_t id, ScriptAddress block)
{
    ScriptArena::Free(block, BlockKind::Data);
    r.slots[id] = nullptr;
    r.freeIds.push_back(id);
    --r.live;
}

}  // namespace

// [SECTION] Registry

uint32_t ScriptObjects::Register(KThread* thread)
{
    Registry& r = GetRegistry();
    uint32_t id;
    if (!r.freeIds.empty()) {
        id = r.freeIds.back();
        r.freeIds.pop_back();
    } else {
        id = uint32_t(r.slots.size());
        r.slots.push_back(nullptr);
    }
    r.slots[id] = thread;
    ++r.live;
    return id;
}

void ScriptObjects::Retire(KThread* thread)
{
    Registry& r = GetRegistry();
    if (thread->RefCount() <= 0) {
        Forget(r, thread->registryId, thread->block);
        return;
    }
    // Destroyed while referenced: keep the block, so the address names no other object, and
    // hold one reference of our own until everybody else has let go.
    thread->AddRef();
    r.retired.push_back(thread);
}

KThread* ScriptObjects::Find(uint32_t id)
{
    Registry& r = GetRegistry();
    return id < r.slots.size() ? r.slots[id] : nullptr;
}

void ScriptObjects::Sweep()
{
    Registry& r = GetRegistry();
    for (size_t i = 0; i < r.retired.size();) {
        KThread* thread = r.retired[i];
        if (thread->RefCount() > 1) {
            ++i;
            continue;
        }
        r.retired[i] = r.retired.back();
        r.retired.pop_back();
        Forget(r, thread->registryId, thread->block);
        ReleaseManaged(thread);
    }
}

uint32_t LiveScriptObjects() { return GetRegistry().live; }

// [SECTION] Creation

KUnknownPtr<KThread> CreateScriptObject(KClass* scriptClass, Managed* owner)
{
    if (!scriptClass) return {};
    ScriptObjects::Sweep();
    KUnknownPtr<KThread> thread(new KThread(scriptClass, owner));
    if (scriptClass->constructorSlot > 0) thread->CallFunction(uint32_t(scriptClass->constructorSlot));
    uint32_t initial = scriptClass->initialState;
    if (initial == 0 && scriptClass->base) initial = scriptClass->base->initialState;
    // A base's state slot fits: the loader checks that derived classes have at least as many.
    thread->GotoState(initial);
    return thread;
}

void CreateGlobalScriptObject()
{
    KClass* globalClass = KProgram::Get().Class(0);
    try {
        g_global = KUnknownPtr<KThread>(new KThread(globalClass, nullptr));
        g_globalData = g_global->Data();
        if (globalClass->constructorSlot > 0) g_global->CallFunction(uint32_t(globalClass->constructorSlot));
        g_global->GotoState(globalClass->initialState);
    } catch (const Exception& e) {
        Log("%s.\n", e.GetText().CStr());
    }
}

KThread* GetGlobalScriptObject() { return g_global.Get(); }

ScriptAddress GetGlobalData() { return g_globalData; }

void DestroyGlobalScriptObject()
{
    KThread* global = g_global.Get();
    if (global && global->IsAlive() && !global->IsDead()) {
        int32_t slot = global->Class()->destructorSlot;
        if (slot > 0) {
            try {
                global->CallFunction(uint32_t(slot));
            } catch (const Exception& e) {
                Log("%s.\n", e.GetText().CStr());
            }
        }
        global->MarkDead();
    }
    ReleaseGlobalScriptObject();
}

void ReleaseGlobalScriptObject()
{
    if (KThread* global = g_global.Get()) global->MarkDead();
    g_global.Release();
    g_globalData = 0;
    ScriptObjects::Sweep();
}

// [SECTION] References

KThread* ThreadFromReference(ScriptAddress reference)
{
    if (reference < ScriptArena::kFirstAddress + 4 || !ScriptArena::IsValid(reference - 4, 4)) return nullptr;
    KThread* thread = ScriptObjects::Find(ScriptArena::ReadWord(reference - 4));
    return thread && thread->Data() == reference ? thread : nullptr;
}

void AddScriptReference(ScriptAddress reference)
{
    if (KThread* thread = ThreadFromReference(reference)) thread->AddRef();
}

void ReleaseScriptReference(ScriptAddress reference)
{
    KThread* thread = ThreadFromReference(reference);
    if (!thread) return;
    ReleaseManaged(thread);
    ScriptObjects::Sweep();
}

void AssignScriptReference(ScriptAddress variable, ScriptAddress reference)
{
    ScriptAddress old = ScriptArena::ReadWord(variable);
    AddScriptReference(reference);
    ScriptArena::WriteWord(variable, reference);
    ReleaseScriptReference(old);
}

}  // namespace KEngine::Script
