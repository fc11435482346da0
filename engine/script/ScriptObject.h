// Script objects and counted script references.
//
// A script reference is the address of a data block; the word in front of it names the object
// in a registry, so a reference read from script data is checked before it is used. An object
// destroyed while references remain keeps its block (and so its address) until the last
// reference goes, so a stale reference never names another object.
#pragma once

#include "engine/foundation/KUnknownPtr.h"
#include "engine/script/KThread.h"

namespace KEngine {
class KStream;
}

namespace KEngine::Script {

// The registry behind the word in front of every data block.
class ScriptObjects {
public:
    static uint32_t Register(KThread* thread);
    // From the destructor: an object still referenced by scripts keeps its block and id until the
    // last script reference goes.
    static void Retire(KThread* thread);
};

// Allocates and constructs a script object; runs the class's constructor and enters its initial
// state. Null for a null class.
KUnknownPtr<KThread> CreateScriptObject(KClass* scriptClass, Managed* owner);

// The object whose data block starts at reference, or null when reference is not one or its
// object has been destroyed (references to it still count until they are released).
KThread* ThreadFromReference(ScriptAddress reference);
// One script reference more or less on the object of a reference; null and invalid references
// are ignored. While any script reference exists the object holds one count for all of them, so
// it is destroyed when the last reference of either kind goes.
void AddScriptReference(ScriptAddress reference);
void ReleaseScriptReference(ScriptAddress reference);
uint32_t ScriptReferenceCount(ScriptAddress reference);
// Stores reference into the variable at address: the new count is raised before the old is
// dropped, so assigning a variable its own value never frees the object.
void AssignScriptReference(ScriptAddress variable, ScriptAddress reference);

// Writes the object's serialised variables as object text; with a living defaults object only
// those that differ from its values. Status 0 and true; status 1 and false when the object has no
// class or data block. defaults is a Managed pointer: it may be an object already destroyed.
bool WriteScriptObject(const KThread* object, const Managed* defaults, KStream& stream);

// What GetGlobalScriptObject answers; only the global object's creation and release set it.
extern KThread* g_globalScriptObject;
// The script object of class 0, null before a program is loaded. Inline: every run of the
// machine asks for it.
inline KThread* GetGlobalScriptObject() { return g_globalScriptObject; }
// Its data block address (0 when there is none).
ScriptAddress GetGlobalData();
// The loader's last step: the global object of class 0, its constructor run (a fault of it is
// logged). Throws ScriptException when the arena has no room for the object.
void CreateGlobalScriptObject();
// Shutdown: runs class 0's destructor, marks the global object dead, drops its reference.
void DestroyGlobalScriptObject();

// Unloading: marks the global object dead and drops the program's reference, without running
// its destructor.
void ReleaseGlobalScriptObject();

// Registry housekeeping for the loader: objects created and not yet freed.
uint32_t LiveScriptObjects();

#ifdef KARVEX_SCRIPT_RESET
// For harnesses that run many programs in one process, after UnloadScriptProgram: drops what
// the program's code left behind (every script reference, so objects that only scripts kept go;
// every string; every block) and returns the arena to its state at start-up. False while a
// program is loaded, or when the host still holds a script object: then no block is freed.
bool ResetScriptMemory();
#endif

}  // namespace KEngine::Script
