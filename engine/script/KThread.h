// KThread: a script object, the instance data of one script class plus the cooperative
// coroutine that runs the class's code.
//
// The data block lives in the script arena with one word in front of it that names this object;
// word 0 of the block is the block's own address. A script reference is that address.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/foundation/Exception.h"
#include "engine/foundation/KArray.h"
#include "engine/foundation/Managed.h"
#include "engine/script/Instructions.h"
#include "engine/script/KClass.h"
#include "engine/script/ScriptArena.h"
#include "engine/script/VMStack.h"

namespace KEngine::Script {

struct ScriptArg;

class KThread : public Managed {
public:
    // What an empty native slot throws.
    class UnresolvedExternalFunction : public Exception {
    public:
        UnresolvedExternalFunction() : Exception("", "Unknown exception") {}
    };

    // Calls of script functions inside one another, and runs of the machine inside natives.
    static constexpr uint32_t kMaxCallDepth = 1000;
    static constexpr uint32_t kMaxHostNesting = 128;
    // The bottom chunk of an object's own stack: a chain of calls a few dozen frames deep stays
    // in it, where a call and its return never cross into another chunk.
    static constexpr uint32_t kOwnStackFirstChunk = 1024;

    enum WaitKind : int32_t { kWaitTimed = 0, kWaitUntimed = 1 };
    struct Wait {
        int32_t kind = kWaitTimed;
        float secondsLeft = 0.0f;
        uint32_t resume = 0;  // instruction index
        bool done = false;
    };

    // Use CreateScriptObject: it registers the object and runs the constructor.
    KThread(KClass* scriptClass, Managed* owner);
    ~KThread() override;

    // The per-frame step: waits, a pending state change, then the state's code until it yields
    // or returns. An exception faults the object and is logged.
    void Tick(float dt);
    // Pushes a call frame of function; fromIndirect marks a frame whose return goes back to the
    // host. Does nothing on a dead or faulted object.
    void PushCall(const KFunction& function, bool fromIndirect);
    // Runs from the program counter. Nested: the run started by a host's PushCall ends when that
    // call returns (or the code yields).
    void RunVM(bool nested);
    // Enters a state: waits removed, function table rebuilt, the own stack emptied.
    void GotoState(uint32_t slot);
    // Runs function slot of this object on the caller's current stack until it returns.
    void CallIndirect(KThread* caller, uint32_t slot);
    // PushCall and a nested run of a function table slot (constructors, events, destructors).
    // An exception leaves the stack, the frame base and the program counter as they were before
    // the arguments were pushed and goes on to the caller; the object is not faulted.
    void CallFunction(uint32_t slot);
    // The same for a function of this object's table, with the host's arguments pushed first
    // (see PushArgs); false, and nothing run, when they do not match the format.
    bool CallFunction(const KFunction& function, const char* format, const ScriptArg* args, int count);
    // Pushes the arguments on the current stack in format order, so the called function finds the
    // first one deepest; an %o argument counts one more reference on its object. A format that
    // does not name exactly these arguments is logged and nothing is pushed.
    bool PushArgs(const char* format, const ScriptArg* args, int count);

    // [SECTION] What natives and the reflection see
    KClass* Class() const { return scriptClass; }
    Managed* Owner() const { return owner; }
    ScriptAddress Data() const { return data; }
    VMStack& CurrentStack() const { return *currentStack; }
    VMStack& OwnStack() { return ownStack; }
    uint32_t FrameBase() const { return frameBase; }
    // Address of the argument that starts bytesBelow bytes under the frame base (4 for the last
    // 4-byte argument of a native).
    ScriptAddress Argument(uint32_t bytesBelow, uint32_t size = 4) const
    {
        return currentStack->Resolve(int64_t(frameBase) - bytesBelow, size);
    }
    int32_t ArgInt(uint32_t bytesBelow) const { return ArgValue<int32_t>(bytesBelow); }
    float ArgFloat(uint32_t bytesBelow) const { return ArgValue<float>(bytesBelow); }
    ScriptAddress ArgAddress(uint32_t bytesBelow) const { return ArgValue<ScriptAddress>(bytesBelow); }
    // A native's single result, stored at the address its deepest argument holds, argBytes below
    // the frame base; gives argBytes, what the native pops. The write's own check raises on a bad
    // address before anything has changed.
    int StoreResultFloat(int argBytes, float value) const
    {
        ScriptArena::WriteFloat(ArgAddress(uint32_t(argBytes)), value);
        return argBytes;
    }
    int StoreResultInt(int argBytes, int32_t value) const
    {
        ScriptArena::WriteInt(ArgAddress(uint32_t(argBytes)), value);
        return argBytes;
    }

    const KFunction* Function(uint32_t slot) const
    {
        return slot < uint32_t(functionTable.Count()) ? &functionTable[int32_t(slot)] : nullptr;
    }
    const KState* State(uint32_t slot) const
    {
        return slot < uint32_t(stateTable.Count()) ? stateTable[int32_t(slot)] : nullptr;
    }
    // Instruction index of the program counter, -1 when idle.
    int64_t ProgramCounter() const;
    uint32_t CallDepth() const { return callDepth; }
    const KArray<Wait>& Waits() const { return waits; }
    bool HasPendingState() const { return pendingState; }
    float FrameTime() const { return frameTime; }
    bool IsFaulted() const { return faulted; }
    bool IsDead() const { return dead; }
    void MarkDead() { dead = true; }

private:
    friend class ScriptObjects;
    friend struct OperandBases;

    // The stack keeps the value inside a chunk, so the read needs no second check.
    template <typename T>
    T ArgValue(uint32_t bytesBelow) const
    {
        T value;
        memcpy(&value, currentStack->Bytes(int64_t(frameBase) - bytesBelow, sizeof(T)), sizeof(T));
        return value;
    }

    void FillFunctionTable();
    void FillStateTable();
    void PushWait(int32_t kind, float seconds, uint32_t resume);
    void UpdateWaits();
    // PushCall's body, inlined into the machine's loop; kind is 0 or a kFrame flag.
    inline void PushFrame(const KFunction& function, uint32_t kind);
    // PushCall's body, inlined into CallFunction.
    inline void PushHostCall(const KFunction& function, bool fromIndirect);
    // CallFunction's and PushArgs' bodies, inlined into the host's calls.
    inline void RunHostCall(const KFunction& function);
    inline bool PushHostArgs(const char* format, const ScriptArg* args, int count);
    // The return instruction at depth > 0: frame and argBytes popped, caller restored. Returns
    // the frame's kFrame flags.
    inline uint32_t Return(uint32_t argBytes);
    // Room for the return record of the frame about to be pushed at callDepth.
    [[gnu::always_inline]] void MakeRoomForReturn()
    {
        if (callDepth >= returnCapacity) [[unlikely]] GrowReturns();
    }
    void GrowReturns();
    // Where operand index of an instruction lives: an arena address, or for an immediate the
    // instruction's own value field (the checked path behind OperandBases).
    ScriptAddress OperandAddress(const Instruction& in, int index, uint32_t size) const;
    uint8_t* OperandPointer(const Instruction& in, int index, uint32_t size) const;

    KClass* scriptClass = nullptr;
    Managed* owner = nullptr;  // not counted
    const Instruction* pc = nullptr;
    KArray<Wait> waits{8};
    KArray<KFunction> functionTable;
    KArray<const KState*> stateTable;
    ScriptAddress block = 0;  // the arena block: the registry word, then the data
    ScriptAddress data = 0;
    uint32_t dataBytes = 0;  // the data block's size: the class's data, 4 bytes at least
    uint32_t registryId = 0;
    uint32_t callDepth = 0;
    // What the header of the frame at each depth held when it was pushed. The header is
    // script-writable; a return goes where its record says, and a header that no longer matches
    // it is a corrupt frame.
    struct ReturnRecord {
        uint32_t counter;  // the header's first word: instruction index + 1 and the kFrame flags
        uint32_t base;     // the caller's frame base
    };
    static_assert(sizeof(ReturnRecord) == kFrameHeaderSize);
    KArray<ReturnRecord> returns;
    ReturnRecord* returnRecords = nullptr;
    uint32_t returnCapacity = 0;
    VMStack ownStack{kOwnStackFirstChunk};
    VMStack* currentStack = &ownStack;
    uint32_t frameBase = 0;
    bool pendingState = false;
    uint32_t pendingStateSlot = 0;
    bool faulted = false;
    bool dead = false;
    float frameTime = 0.0f;
    // Indirect calls running on this object; a yield inside one is refused.
    uint32_t indirectDepth = 0;
    // Runs of the machine on this object inside one another (a native calling its own caller).
    uint32_t activeRuns = 0;
};

}  // namespace KEngine::Script
