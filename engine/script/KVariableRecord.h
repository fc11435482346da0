// KVariableRecord: one script variable or struct field as the program file declares it. The
// typed descriptors that copy, compare, read and write values are built from these records.
#pragma once

#include <cstdint>

#include "engine/foundation/KString.h"

namespace KEngine::Script {

enum VariableType : uint8_t {
    kTypeBool = 1,
    kTypeInt = 2,
    kTypeFloat = 3,
    kTypeString = 4,
    kTypeEnum = 5,
    kTypeStruct = 6,
    kTypeObject = 7,
    kTypeVec2 = 12,
    kTypeVec3 = 13,
    kTypeVec4 = 14,
};

struct KVariableRecord {
    uint32_t name = 0;            // identifier index
    bool serialised = false;
    KString extraText;            // only when serialised and the file's index is above 0
    uint8_t typeCode = 0;         // a VariableType; the loader refuses any other code
    uint32_t typeParameter = 0;   // enum index, struct index, else unused
    uint32_t count = 0;           // 1 scalar, n > 1 fixed array, 0 dynamic array
    int32_t resizeFunction = -1;  // global function slot; negative = none
    uint32_t offset = 0;          // in the data block or the struct
    uint32_t elementSize = 0;     // bytes of one element (the struct's size for structs)

    // Bytes the variable takes in its block: a dynamic array is its 4-byte pointer.
    uint32_t StorageSize() const { return count == 0 ? 4 : elementSize * count; }
};

}  // namespace KEngine::Script
