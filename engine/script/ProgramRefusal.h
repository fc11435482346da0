// ProgramRefusal: which check a refused "Scripts.prg" failed and the record it failed on, so that
// the log can say it and the assembler can map it back to a source line.
#pragma once

#include <cstdint>

#include "engine/foundation/KString.h"

namespace KEngine::Script {

enum class ProgramPart : uint8_t {
    Header,
    Identifier,     // record: the identifier
    String,         // record: the string constant
    Struct,         // record: the struct
    Field,          // record: the struct, member: the field
    Enum,           // record: the enum
    Class,          // record: the class
    Variable,       // record: the class, member: the variable
    Function,       // record: the class, member: the function
    State,          // record: the class, member: the state
    StateFunction,  // record: the class, member: the state, stateFunction: its function
    Instruction,    // record: the instruction index
};

struct ProgramRefusal {
    const char* reason = nullptr;  // null while every check passed
    ProgramPart part = ProgramPart::Header;
    uint32_t record = 0;
    uint32_t member = 0;
    uint32_t stateFunction = 0;
    // The record in words, names where the file gave them: "class 2 'Player' function 1",
    // "Player.Update instruction 3 (code index 57)".
    KString where;
};

}  // namespace KEngine::Script
