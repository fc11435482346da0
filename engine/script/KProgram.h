// KProgram: the process-wide tables of the loaded script program ("Scripts.prg").
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KString.h"
#include "engine/script/Instructions.h"
#include "engine/script/KClass.h"
#include "engine/script/KStruct.h"
#include "engine/script/NativeTable.h"
#include "engine/script/ProgramRefusal.h"
#include "engine/script/ScriptArena.h"

namespace KEngine::Script {

constexpr const char* kProgramFileName = "Scripts.prg";
constexpr uint16_t kProgramVersion = 128;
constexpr uint32_t kProgramHeaderSize = 36;

class KProgram {
public:
    static KProgram& Get() { return *instance; }

    bool IsLoaded() const { return loaded; }

    // Out-of-range indices give the empty string or null.
    const KString& Identifier(uint32_t index) const;
    uint32_t IdentifierCount() const { return uint32_t(identifiers.Count()); }
    const KString& StringConstant(uint32_t index) const;
    uint32_t StringConstantCount() const { return uint32_t(stringConstants.Count()); }
    // A word that holds the handle of constant index, the shape of a string variable.
    ScriptAddress StringConstantWord(uint32_t index) const;
    const KStruct* Struct(uint32_t index) const;
    uint32_t StructCount() const { return uint32_t(structs.Count()); }
    const KEnum* Enum(uint32_t index) const;
    uint32_t EnumCount() const { return uint32_t(enums.Count()); }
    KClass* Class(uint32_t index) const;
    uint32_t ClassCount() const { return uint32_t(classes.Count()); }
    // The record's 19 bytes as the file gave them.
    const uint8_t* RawInstruction(uint32_t index) const;
    uint32_t InstructionCount() const { return instructionCount; }
    // The machine's form; one guard instruction follows the last, so running off the end faults.
    const Instruction* Code() const { return code.Data(); }
    // Which stretch of code each instruction belongs to (code that jumps or falls into other code
    // shares its stretch); a jump by a computed offset must stay inside its own.
    const uint32_t* CodeGroups() const { return codeGroups.Data(); }
    NativeTable& Natives() { return natives; }
    // Where instruction index is, for messages: "Class.Function instruction N (code index I)",
    // the function or state being the one with the nearest entry at or before it.
    KString DescribeCode(uint32_t index) const;
    // The immediates of the code, in the arena so that every operand is a base plus an offset.
    ScriptAddress ConstantPool() const { return constantPool; }
    uint32_t ConstantPoolSize() const { return constantPoolSize; }

private:
    friend class ProgramLoader;
    static KProgram* const instance;
    friend void UnloadScriptProgram();

    void Clear();

    bool loaded = false;
    KArray<KString> identifiers;
    KArray<KString> stringConstants;
    KArray<ScriptAddress> constantWords;  // arena words naming each constant's handle
    KArray<KStruct> structs;
    KArray<KEnum> enums;
    KArray<KClass*> classes;  // owned; pointers stay put for base links
    KArray<uint8_t> rawInstructions;
    KArray<Instruction> code;
    KArray<uint32_t> codeGroups;
    uint32_t instructionCount = 0;
    ScriptAddress constantPool = 0;
    uint32_t constantPoolSize = 0;
    NativeTable natives;
};

// Reads "Scripts.prg" from the working folder; logs and returns false on failure.
bool LoadScriptProgram();
// The same from bytes in memory; name is what the messages print.
bool LoadScriptProgramFromBytes(const uint8_t* bytes, size_t size, const char* name);
// The tables only, without the global object and so without running any script code (the fuzz
// target: a hostile program's constructor may never return).
bool LoadScriptTablesFromBytes(const uint8_t* bytes, size_t size, const char* name);
// The loader's checks without loading (the assembler's check of its output); false with the first
// check that failed.
bool CheckScriptProgram(const uint8_t* bytes, size_t size, ProgramRefusal& refusal);
// Empties the tables and destroys the global script object (tests, process exit).
void UnloadScriptProgram();

}  // namespace KEngine::Script
