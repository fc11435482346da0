/*
 * Answers index lookups into the one loaded program's tables and takes those tables down again.
 * Each lookup checks its index and falls back to an empty value. DescribeCode scans the classes'
 * functions and states to turn a code index into readable text. Unloading releases the global
 * script object first, then empties the tables.
 */
#include "engine/script/KProgram.h"

#include "engine/script/ScriptObject.h"
#include "engine/script/ScriptString.h"

namespace KEngine::Script {

namespace {
// Lookups return references, so their fallback has to outlive the call.
const KString kEmpty;
KProgram g_program;
}  // namespace

// A constant address, so the tables can be reached from any static initialiser.
KProgram* const KProgram::instance = &g_program;

const KString& KProgram::Identifier(uint32_t index) const
{
    // The unsigned comparison comes before the cast: with 3 identifiers, index 2 is the last valid
    // one, and 0xFFFFFFFF fails instead of becoming -1.
    return index < uint32_t(identifiers.Count()) ? identifiers[int32_t(index)] : kEmpty;
}

const KString& KProgram::StringConstant(uint32_t index) const
{
    return index < uint32_t(stringConstants.Count()) ? stringConstants[int32_t(index)] : kEmpty;
}

ScriptAddress KProgram::StringConstantWord(uint32_t index) const
{
    return index < uint32_t(constantWords.Count()) ? constantWords[int32_t(index)] : 0;
}

const KStruct* KProgram::Struct(uint32_t index) const
{
    return index < uint32_t(structs.Count()) ? &structs[int32_t(index)] : nullptr;
}

const KEnum* KProgram::Enum(uint32_t index) const
{
    return index < uint32_t(enums.Count()) ? &enums[int32_t(index)] : nullptr;
}

KClass* KProgram::Class(uint32_t index) const
{
    return index < uint32_t(classes.Count()) ? classes[int32_t(index)] : nullptr;
}

const uint8_t* KProgram::RawInstruction(uint32_t index) const
{
    // The bound counts records, not bytes; with 19-byte records, index 2 starts at byte 38.
    return index < instructionCount ? rawInstructions.Data() + size_t(index) * kInstructionSize : nullptr;
}

KString KProgram::DescribeCode(uint32_t index) const
{
    const KClass* ownerClass = nullptr;
    uint32_t ownerName = 0, best = 0;
    auto consider = [&](const KClass* c, uint32_t name, uint32_t entry) {
        // With entries at 10 and 40, index 45 picks 40 and reports instruction 5. On equal entries
        // the one visited later wins.
        if (entry > index || (ownerClass && entry < best)) return;
        ownerClass = c;
        ownerName = name;
        best = entry;
    };
    for (const KClass* c : classes) {
        for (const KFunction& f : c->functions) consider(c, f.name, f.entry);
        for (const KState& s : c->states) {
            consider(c, s.name, s.entry);
            for (const KFunction& f : s.functions) consider(c, f.name, f.entry);
        }
    }
    // Reached when no entry lies at or before the index.
    if (!ownerClass) return KString::Formatted("instruction %u", index);
    return KString::Formatted("%s.%s instruction %u (code index %u)", ownerClass->name.CStr(),
                              Identifier(ownerName).CStr(), index - best, index);
}

void KProgram::Clear()
{
    // A load that ran out of room leaves some words unmade.
    for (ScriptAddress word : constantWords) {
        if (!word) continue;
        // The handle is stored in the word, so the string goes before the word is freed.
        if (FindScriptString(ScriptArena::ReadWord(word))) DeleteScriptString(ScriptArena::ReadWord(word));
        ScriptArena::Free(word, BlockKind::Constant);
    }
    constantWords.Free();
    if (constantPool) ScriptArena::Free(constantPool, BlockKind::Constant);
    constantPool = 0;
    constantPoolSize = 0;
    // The array holds plain pointers, so freeing it alone would leak the classes.
    for (KClass* c : classes) delete c;
    classes.Free();
    identifiers.Free();
    stringConstants.Free();
    structs.Free();
    enums.Free();
    rawInstructions.Free();
    code.Free();
    codeGroups.Free();
    instructionCount = 0;
    natives.Clear();
    loaded = false;
}

void UnloadScriptProgram()
{
    // A script object points at its class, states and code, so it must go while they still exist.
    ReleaseGlobalScriptObject();
    KProgram::Get().Clear();
}

}  // namespace KEngine::Script
