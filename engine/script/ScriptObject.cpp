#include "engine/script/ScriptObject.h"

#include <algorithm>
#include <vector>

#include "engine/foundation/Log.h"
#include "engine/foundation/Status.h"
#include "engine/script/KProgram.h"
#include "engine/script/ScriptString.h"

namespace KEngine::Script {

namespace {

// The object behind an id; once it has been destroyed only its Managed part may be touched.
// While scripts hold references the registry holds one count of the object, so its memory
// stays whoever else lets go.
struct Entry {
    KThread* thread = nullptr;
    Managed* object = nullptr;
    ScriptAddress data = 0;
    bool destroyed = false;
    uint32_t scriptReferences = 0;
};

struct Registry {
    std::vector<Entry> slots{1};  // id 0 names nothing
    std::vector<uint32_t> freeIds;
    uint32_t live = 0;
};

Registry& GetRegistry()
{
    static Registry* registry = new Registry;
    return *registry;
}

KUnknownPtr<KThread> g_global;
ScriptAddress g_globalData = 0;

void Forget(Registry& r, uint32_t id)
{
    ScriptArena::Free(r.slots[id].data - 4, BlockKind::Data);
    r.slots[id] = Entry{};
    r.freeIds.push_back(id);
    --r.live;
}

// The entry a reference names, checked against the word in front of the block.
Entry* EntryOf(ScriptAddress reference)
{
    if (reference < ScriptArena::kFirstAddress + 4 || !ScriptArena::IsValid(reference - 4, 4)) return nullptr;
    uint32_t id = ScriptArena::ReadWord(reference - 4);
    Registry& r = GetRegistry();
    if (id == 0 || id >= r.slots.size() || r.slots[id].data != reference) return nullptr;
    return &r.slots[id];
}

}  // namespace

KThread* g_globalScriptObject = nullptr;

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
        r.slots.emplace_back();
    }
    r.slots[id] = Entry{thread, thread, thread->data, false};
    ++r.live;
    return id;
}

void ScriptObjects::Retire(KThread* thread)
{
    Registry& r = GetRegistry();
    uint32_t id = thread->registryId;
    // Still referenced by scripts: keep the block, so the address names no other object.
    if (r.slots[id].scriptReferences > 0) r.slots[id].destroyed = true;
    else Forget(r, id);
}

uint32_t LiveScriptObjects() { return GetRegistry().live; }

// [SECTION] Creation

KUnknownPtr<KThread> CreateScriptObject(KClass* scriptClass, Managed* owner)
{
    if (!scriptClass) return {};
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
    // Without room for the object itself the exception goes to the loader; a fault of the
    // constructor leaves a loaded program with a faulted global object.
    g_global = KUnknownPtr<KThread>(new KThread(globalClass, nullptr));
    g_globalScriptObject = g_global.Get();
    g_globalData = g_global->Data();
    try {
        if (globalClass->constructorSlot > 0) g_global->CallFunction(uint32_t(globalClass->constructorSlot));
        g_global->GotoState(globalClass->initialState);
    } catch (const Exception& e) {
        LogException(e);
    }
}

bool WriteScriptObject(const KThread* object, const Managed* defaults, KStream& stream)
{
    if (!object || !object->Class() || !object->Data()) {
        SetStatus(kStatusFailure);
        return false;
    }
    ScriptAddress defaultsData = 0;
    if (defaults && defaults->IsAlive()) defaultsData = static_cast<const KThread*>(defaults)->Data();
    KClass::WriteVariables(object->Class(), object->Data(), stream, defaultsData);
    SetStatus(kStatusSuccess);
    return true;
}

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
                LogException(e);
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
    g_globalScriptObject = nullptr;
    g_globalData = 0;
}

// [SECTION] References

KThread* ThreadFromReference(ScriptAddress reference)
{
    Entry* entry = EntryOf(reference);
    return entry && !entry->destroyed ? entry->thread : nullptr;
}

void AddScriptReference(ScriptAddress reference)
{
    Entry* entry = EntryOf(reference);
    if (entry && entry->scriptReferences++ == 0) entry->object->AddRef();
}

void ReleaseScriptReference(ScriptAddress reference)
{
    Entry* entry = EntryOf(reference);
    if (!entry || entry->scriptReferences == 0 || --entry->scriptReferences > 0) return;
    Managed* object = entry->object;
    if (entry->destroyed) Forget(GetRegistry(), uint32_t(entry - GetRegistry().slots.data()));
    ReleaseManaged(object);
}

uint32_t ScriptReferenceCount(ScriptAddress reference)
{
    Entry* entry = EntryOf(reference);
    return entry ? entry->scriptReferences : 0;
}

void AssignScriptReference(ScriptAddress variable, ScriptAddress reference)
{
    ScriptAddress old = ScriptArena::ReadWord(variable);
    AddScriptReference(reference);
    ScriptArena::WriteWord(variable, reference);
    ReleaseScriptReference(old);
}

#ifdef KARVEX_SCRIPT_RESET

// [SECTION] Reset

bool ResetScriptMemory()
{
    if (g_global || KProgram::Get().IsLoaded()) return false;
    Registry& r = GetRegistry();
    // A living object with more counts than the one kept for its script references is held by
    // the host.
    for (const Entry& entry : r.slots)
        if (entry.object && !entry.destroyed && entry.object->RefCount() > (entry.scriptReferences > 0 ? 1 : 0))
            return false;
    // The counts held for script references: an object that only scripts kept (one that names
    // itself) is destroyed by its last release, one already destroyed is forgotten first.
    for (uint32_t id = 1; id < r.slots.size(); ++id) {
        Entry& entry = r.slots[id];
        if (entry.scriptReferences == 0) continue;
        entry.scriptReferences = 0;
        Managed* object = entry.object;
        if (entry.destroyed) Forget(r, id);
        ReleaseManaged(object);
    }
    r = Registry{};
    ForgetScriptStrings();
    ScriptArena::Reset();
    return true;
}

#endif

}  // namespace KEngine::Script
