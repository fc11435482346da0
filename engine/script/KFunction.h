// KFunction and KState: the code records of a script class.
#pragma once

#include <cstdint>

#include "engine/foundation/KArray.h"

namespace KEngine::Script {

// The file stores {name, slot, unused, entry, frame size}; in memory the unused word is last.
struct KFunction {
    uint32_t name = 0;       // identifier index
    uint32_t slot = 0;
    uint32_t entry = 0;      // instruction index
    uint32_t frameSize = 0;  // bytes, the 8-byte frame header included; 0 = empty slot
    uint32_t unused = 0;
};
static_assert(sizeof(KFunction) == 20);

// The frame header: the caller's program counter and frame base.
constexpr uint32_t kFrameHeaderSize = 8;

struct KState {
    uint32_t name = 0;
    uint32_t slot = 0;
    uint32_t entry = 0;
    uint32_t localsSize = 0;
    KArray<KFunction> functions;  // replace inherited slots while the state is active
};

}  // namespace KEngine::Script
