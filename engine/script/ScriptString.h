// String handles: a script string value is the address of a small arena cell naming a KString
// in a host-side table. The cell and its table slot name each other, so a forged value is
// refused instead of read.
#pragma once

#include "engine/foundation/KString.h"
#include "engine/script/ScriptArena.h"

namespace KEngine::Script {

// A new cell holding the empty string.
ScriptAddress NewScriptString();
// Frees the cell and drops its string; an address that is not a cell raises ScriptException.
void DeleteScriptString(ScriptAddress cell);
// The string a cell names; ScriptException when cell is not one.
KString& ScriptStringAt(ScriptAddress cell);
// Null when cell is not one.
KString* FindScriptString(ScriptAddress cell);
uint32_t LiveScriptStrings();
#ifdef KARVEX_SCRIPT_RESET
// Drops every string without freeing the cells: ResetScriptMemory's step before the arena's reset.
void ForgetScriptStrings();
#endif

}  // namespace KEngine::Script
