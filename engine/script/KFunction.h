// KFunction and KState: the code records of a script class.
#pragma once

#include <cstdint>

#include "engine/foundation/KArray.h"

namespace KEngine::Script {

// The file stores {name, slot, unused, entry, frame size}; in memory the unused word comes after
// them, then what the loader works out.
struct KFunction {
    uint32_t name = 0;       // identifier index
    uint32_t slot = 0;
    uint32_t entry = 0;      // instruction index
    uint32_t frameSize = 0;  // bytes, the 8-byte frame header included; 0 = empty slot
    uint32_t unused = 0;
    uint32_t argBytes = 0;  // the arguments its returns pop; 0 when they do not say
};
static_assert(sizeof(KFunction) == 24);

// The frame header: the caller's program counter and frame base. The counter's word is the
// instruction index + 1 (0: none) with, in its top bits, how the frame returns.
constexpr uint32_t kFrameHeaderSize = 8;
// Pushed for an indirect call: its return leaves the machine's loop.
constexpr uint32_t kFrameReturnsToHost = 1u << 31;
// Pushed by the host on an object that was not running: its return goes on at the saved
// instruction itself, where the object had been interrupted.
constexpr uint32_t kFrameResumes = 1u << 30;
// Pushed by the host at all: in a nested run, the run's own call, whose return ends the run.
constexpr uint32_t kFrameFromHost = 1u << 29;
constexpr uint32_t kFramePcMask = kFrameFromHost - 1;

struct KState {
    uint32_t name = 0;
    uint32_t slot = 0;
    uint32_t entry = 0;
    uint32_t localsSize = 0;
    KArray<KFunction> functions;  // replace inherited slots while the state is active
};

}  // namespace KEngine::Script
