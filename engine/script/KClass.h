// KClass: one script class of the loaded program, with its variables, functions and states.
#pragma once

#include <cstdint>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/foundation/Managed.h"
#include "engine/script/KFunction.h"
#include "engine/script/KVariableRecord.h"

namespace KEngine::Script {

class KClass;

// Creates the native object of a script class (null reference when it cannot).
using ClassFactory = void (*)(KUnknownPtr<Managed>* out, KClass* scriptClass, const char* objectName);

class KClass {
public:
    KClass() = default;
    virtual ~KClass() = default;

    uint32_t index = 0;
    KString name;
    KClass* base = nullptr;  // null when the file gives base 0
    uint32_t dataSize = 0;
    uint32_t initialState = 0;  // state slot, 0 = none
    int32_t constructorSlot = 0;  // 0 or negative = none
    int32_t destructorSlot = 0;
    uint32_t functionSlotCount = 0;  // inherited slots included
    uint32_t stateSlotCount = 0;
    KArray<KVariableRecord> variables;
    KArray<KFunction> functions;
    KArray<KState> states;
    ClassFactory factory = nullptr;
};

}  // namespace KEngine::Script
