// Dynamic script arrays: null when empty, else the address of the elements with a 32-bit
// element count in front of them, in an arena block of their own.
#pragma once

#include "engine/script/ScriptArena.h"

namespace KEngine::Script {

// Element count of an array value (0 for null); ScriptException for a value that is no array.
uint32_t ScriptArrayLength(ScriptAddress array);
// Resizes the array stored in the variable at address to count elements of elementSize bytes,
// keeping the old elements up to the smaller count; count 0 frees it and stores null.
void ResizeScriptArray(ScriptAddress variable, uint32_t count, uint32_t elementSize);

}  // namespace KEngine::Script
