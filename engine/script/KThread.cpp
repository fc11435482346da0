#include "engine/script/KThread.h"

#include <cstdio>

#include "engine/foundation/Log.h"
#include "engine/script/KProgram.h"
#include "engine/script/ScriptObject.h"

namespace KEngine::Script {

namespace {

// Root first, so derived classes overwrite what they inherit.
template <typename Visit>
void ForClassChain(KClass* cls, Visit visit)
{
    KClass* chain[64];
    int n = 0;
    for (KClass* c = cls; c; c = c->base) {
        if (n == 64) {
            // Deeper than any game needs; the loader has ruled out cycles, so recurse.
            ForClassChain(c, visit);
            break;
        }
        chain[n++] = c;
    }
    while (n > 0) visit(chain[--n]);
}

}  // namespace

// [SECTION] Life

KThread::KThread(KClass* cls, Managed* ownerObject) : scriptClass(cls), owner(ownerObject)
{
    // The word in front names this object in the registry; word 0 is the block's own address.
    dataBytes = cls->dataSize < 4 ? 4 : cls->dataSize;
    block = ScriptArena::Alloc(dataBytes + 4, BlockKind::Data);
    data = block + 4;
    registryId = ScriptObjects::Register(this);
    ScriptArena::WriteWord(block, registryId);
    ScriptArena::WriteWord(data, data);
    FillFunctionTable();
    FillStateTable();
}

KThread::~KThread()
{
    ownStack.Clear();
    ScriptObjects::Retire(this);
}

void KThread::FillFunctionTable()
{
    functionTable.Free();
    functionTable.Resize(int32_t(scriptClass->functionSlotCount));
    ForClassChain(scriptClass, [&](KClass* c) {
        for (const KFunction& f : c->functions) functionTable[int32_t(f.slot)] = f;
    });
}

void KThread::FillStateTable()
{
    stateTable.Free();
    stateTable.Resize(int32_t(scriptClass->stateSlotCount), nullptr);
    ForClassChain(scriptClass, [&](KClass* c) {
        for (const KState& s : c->states) stateTable[int32_t(s.slot)] = &s;
    });
}

int64_t KThread::ProgramCounter() const { return pc ? pc - KProgram::Get().Code() : -1; }

// [SECTION] Calls

void KThread::GrowReturns()
{
    // Doubling from a few frames: most objects never call deep, and the machine refuses calls
    // past kMaxCallDepth before it asks for room.
    uint32_t wanted = returnCapacity ? returnCapacity * 2 : 16;
    if (wanted > kMaxCallDepth) wanted = kMaxCallDepth;
    returns.Resize(int32_t(wanted));
    returnRecords = returns.Data();
    returnCapacity = wanted;
}

void KThread::CallIndirect(KThread* caller, uint32_t slot)
{
    const KFunction* f = Function(slot);
    if (!f) throw ScriptException("Call of an undefined function");
    // The callee's code may drop the last reference to it; it is read again after the run.
    KUnknownPtr<KThread> keepAlive(this);
    VMStack* ownCurrent = currentStack;
    const Instruction* savedPc = pc;
    uint32_t savedBase = frameBase, savedDepth = callDepth;
    uint32_t callerTotal = caller->currentStack->Total();
    currentStack = caller->currentStack;
    ++indirectDepth;
    try {
        PushCall(*f, true);
        RunVM(false);
        // The return must bring the callee back where it was; a damaged frame header does not
        // (for a call on itself the caller would go on at that counter).
        if (!dead && (callDepth != savedDepth || pc != savedPc || frameBase != savedBase))
            throw ScriptException("Corrupt call frame");
        // Its returns pop the caller's stack, whose code goes on in its own frame: the callee's
        // records do not bound them.
        uint64_t callerFloor = uint64_t(caller->frameBase) + (caller->callDepth > 0 ? kFrameHeaderSize : 0);
        if (!dead && currentStack->Total() < callerFloor) throw ScriptException("Corrupt call frame");
        if (callDepth != savedDepth) {
            // Killed by a native inside the call: its frame goes, the arguments with it.
            uint32_t bottom = callerTotal - (f->argBytes < callerTotal ? f->argBytes : callerTotal);
            if (currentStack->Total() > bottom) currentStack->Pop(currentStack->Total() - bottom);
            pc = savedPc;
            frameBase = savedBase;
            callDepth = savedDepth;
        }
    } catch (...) {
        // Both stacks as they were before the call; the callee does not run again.
        if (currentStack->Total() > callerTotal) currentStack->Pop(currentStack->Total() - callerTotal);
        currentStack = ownCurrent;
        pc = savedPc;
        frameBase = savedBase;
        callDepth = savedDepth;
        --indirectDepth;
        // Called on itself, the object is the caller too: whoever ran the caller decides.
        if (caller != this) faulted = true;
        throw;
    }
    --indirectDepth;
    currentStack = ownCurrent;
}

// [SECTION] Waits and states

void KThread::PushWait(int32_t kind, float seconds, uint32_t resume)
{
    bool done = waits.Count() > 0 && waits[waits.Count() - 1].done;
    waits.Append(Wait{kind, seconds, resume, done});
}

void KThread::UpdateWaits()
{
    bool completed = false;
    for (Wait& w : waits) {
        if (completed) {
            w.done = true;
            continue;
        }
        if (w.kind == kWaitTimed) {
            w.secondsLeft -= frameTime;
            if (w.secondsLeft <= 0.0f) {
                w.done = true;
                completed = true;
            }
        }
    }
}

void KThread::GotoState(uint32_t slot)
{
    if (slot == 0) return;
    const KState* state = State(slot);
    if (!state) {
        char text[64];
        snprintf(text, sizeof text, "Unknown state %u", slot);
        throw ScriptException(text);
    }
    waits.Resize(0);
    FillFunctionTable();
    for (const KFunction& f : state->functions) functionTable[int32_t(f.slot)] = f;
    pc = KProgram::Get().Code() + state->entry;
    callDepth = 0;
    ownStack.Clear();
    frameBase = 0;
    ownStack.Reserve(state->localsSize);
    ownStack.Commit(state->localsSize);
}

// [SECTION] Tick

void KThread::Tick(float dt)
{
    if (dead || faulted) return;
    frameTime = dt;
    if (ScriptAddress global = GetGlobalData()) ScriptArena::WriteFloat(global, dt);
    UpdateWaits();
    // The object's code may drop the last reference to it; a fault is recorded after the run.
    KUnknownPtr<KThread> keepAlive(this);
    try {
        if (pendingState) {
            pendingState = false;
            GotoState(pendingStateSlot);
        }
        RunVM(false);
    } catch (const Exception& e) {
        faulted = true;
        LogException(e);
    }
}

}  // namespace KEngine::Script
