// KStruct and KEnum: the value types a program declares.
#pragma once

#include <cstdint>

#include "engine/foundation/KArray.h"
#include "engine/script/KVariableRecord.h"

namespace KEngine::Script {

struct KStruct {
    uint32_t name = 0;  // identifier index
    uint32_t size = 0;  // sum of the fields' storage sizes
    KArray<KVariableRecord> fields;
};

struct KEnum {
    uint32_t name = 0;
    KArray<uint32_t> enumerators;  // identifier indices; a value is its position
};

}  // namespace KEngine::Script
