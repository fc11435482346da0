/*
 * Finds an array's block 4 bytes below its elements and resizes by moving them to a new block,
 * whose element address then replaces the old one in the variable.
 */
#include "engine/script/ScriptArray.h"

#include <algorithm>

namespace KEngine::Script {

namespace {

constexpr uint32_t kCountWord = 4;

ScriptAddress BlockOf(ScriptAddress array)
{
    // The first test keeps the subtraction from wrapping below zero.
    if (array < kCountWord || !ScriptArena::IsBlock(array - kCountWord, BlockKind::Array))
        throw ScriptException("Invalid array");
    return array - kCountWord;
}

}  // namespace

uint32_t ScriptArrayLength(ScriptAddress array)
{
    if (array == 0) return 0;
    return ScriptArena::ReadWord(BlockOf(array));
}

void ResizeScriptArray(ScriptAddress variable, uint32_t count, uint32_t elementSize)
{
    ScriptAddress old = ScriptArena::ReadWord(variable);
    uint32_t oldCount = ScriptArrayLength(old);
    if (count == oldCount) return;
    ScriptAddress fresh = 0;
    if (count > 0) {
        uint64_t bytes = uint64_t(count) * elementSize;
        if (bytes > ScriptArena::kLargestBlock - kCountWord) throw ScriptException("Array too large");
        ScriptAddress block = ScriptArena::Alloc(uint32_t(bytes) + kCountWord, BlockKind::Array);
        ScriptArena::WriteWord(block, count);
        fresh = block + kCountWord;
        // Capped by the old block as well, since elementSize may differ from the earlier call: two
        // 4-byte elements sit in a 16-byte block, so regrowing with 16-byte elements copies 12
        // bytes, not 32.
        uint64_t keep = std::min<uint64_t>(uint64_t(std::min(count, oldCount)) * elementSize,
                                           old ? ScriptArena::BlockSize(old - kCountWord) - kCountWord : 0);
        if (keep) memcpy(ScriptArena::At(fresh, keep), ScriptArena::At(old, keep), keep);
    }
    // Freed only after the copy; if Alloc throws, the variable still holds the old array.
    if (old) ScriptArena::Free(old - kCountWord, BlockKind::Array);
    ScriptArena::WriteWord(variable, fresh);
}

}  // namespace KEngine::Script
