// KThread::RunVM: the interpreter loop. Every operation is written once below; the dispatch is a
// switch, or a table of computed gotos on compilers that have them.
#include <climits>
#include <cmath>
#include <cstdio>

#include "engine/foundation/KUnknownPtr.h"
#include "engine/foundation/Log.h"
#include "engine/script/KProgram.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptArgs.h"
#include "engine/script/ScriptArray.h"
#include "engine/script/ScriptObject.h"
#include "engine/script/ScriptString.h"

#if defined(__GNUC__) && !defined(KS_NO_COMPUTED_GOTO)
#define KS_COMPUTED_GOTO 1
#endif

namespace KEngine::Script {

namespace {

uint32_t g_hostNesting = 0;

struct HostNesting {
    HostNesting()
    {
        if (g_hostNesting >= KThread::kMaxHostNesting) throw ScriptException("Script runs nested too deeply");
        ++g_hostNesting;
    }
    ~HostNesting() { --g_hostNesting; }
};

int32_t LoadInt(const uint8_t* p)
{
    int32_t v;
    memcpy(&v, p, 4);
    return v;
}
float LoadFloat(const uint8_t* p)
{
    float v;
    memcpy(&v, p, 4);
    return v;
}
void StoreInt(uint8_t* p, int32_t v) { memcpy(p, &v, 4); }
void StoreFloat(uint8_t* p, float v) { memcpy(p, &v, 4); }

// Integer arithmetic wraps like the 32-bit machine the compiler targets.
int32_t Wrap(uint32_t v) { return int32_t(v); }

int32_t Divide(int32_t a, int32_t b, bool remainder)
{
    if (b == 0) throw ScriptException("Integer division by zero");
    if (a == INT_MIN && b == -1) throw ScriptException("Integer division overflow");
    return remainder ? a % b : a / b;
}

int32_t FloatToInt(float f)
{
    if (!(f >= -2147483648.0f && f < 2147483648.0f)) throw ScriptException("Float to integer out of range");
    return int32_t(f);
}

}  // namespace

// [SECTION] Calls and returns

// Here rather than with the rest of KThread, so the loop can inline them. The loader has checked
// the entry and frame size of every function in the program.
[[gnu::always_inline]] inline void KThread::PushFrame(const KFunction& function, uint32_t kind)
{
    if (callDepth >= kMaxCallDepth) throw ScriptException("Script calls nested too deeply");
    MakeRoomForReturn();
    const KProgram& program = KProgram::Get();
    uint32_t base = currentStack->Total();
    uint8_t* frame = currentStack->PushFrame(function.frameSize, function.argBytes, kFrameHeaderSize);
    const ReturnRecord record{(pc ? uint32_t(pc - program.Code()) + 1 : 0) | kind, frameBase};
    memcpy(frame, &record, sizeof record);
    returnRecords[callDepth] = record;
    ++callDepth;
    frameBase = base;
    pc = program.Code() + function.entry;
}

[[gnu::always_inline]] inline void KThread::PushHostCall(const KFunction& function, bool fromIndirect)
{
    if (dead || faulted) return;
    // The loader checked every entry; an empty slot has no frame.
    if (function.frameSize < kFrameHeaderSize) throw ScriptException("Call of an undefined function");
    // On an object that is not running, the return must not step past where it was interrupted.
    PushFrame(function, kFrameFromHost | (fromIndirect ? kFrameReturnsToHost : activeRuns == 0 ? kFrameResumes : 0));
}

void KThread::PushCall(const KFunction& function, bool fromIndirect) { PushHostCall(function, fromIndirect); }

[[gnu::always_inline]] inline void KThread::RunHostCall(const KFunction& function)
{
    // A script may drop the last reference to its own object while it runs; the object is
    // read again after the run.
    KUnknownPtr<KThread> keepAlive(this);
    // Where the object is now, and the stack before the host pushed the arguments.
    const Instruction* savedPc = pc;
    uint32_t savedBase = frameBase, savedDepth = callDepth;
    uint32_t total = currentStack->Total();
    uint32_t bottom = total - (function.argBytes < total ? function.argBytes : total);
    try {
        PushHostCall(function, false);
        RunVM(true);
        // A call that waited is still on the stack; one that returned through a damaged frame
        // header went somewhere else.
        if (callDepth == savedDepth && (pc != savedPc || frameBase != savedBase))
            throw ScriptException("Corrupt call frame");
    } catch (...) {
        // The exception is the native caller's to handle: the object goes on as before the call.
        if (currentStack->Total() > bottom) currentStack->Pop(currentStack->Total() - bottom);
        pc = savedPc;
        frameBase = savedBase;
        callDepth = savedDepth;
        throw;
    }
}

[[gnu::always_inline]] inline bool KThread::PushHostArgs(const char* format, const ScriptArg* args, int count)
{
    uint32_t bytes;
    if (!ArgsMatchFormat(format, args, count, &bytes)) [[unlikely]] {
        Log("KThread::PushArgs(): the arguments do not match the format '%s'.\n", format ? format : "");
        return false;
    }
    if (count == 0) return true;
    // One push for the whole list: the arguments lie contiguous in one chunk, in order.
    uint8_t* at = currentStack->PushUnfilled(bytes);
    for (int i = 0; i < count; ++i) {
        // Word by word: a few stores, no call of memcpy for a size it does not know.
        for (int w = 0; w < args[i].WordCount(); ++w, at += 4) memcpy(at, &args[i].words[w], 4);
        if (args[i].kind == ArgKind::Object) AddScriptReference(args[i].words[0]);
    }
    return true;
}

// Here too, so the host's frame is pushed without a call.
void KThread::CallFunction(uint32_t slot)
{
    const KFunction* f = Function(slot);
    if (!f) throw ScriptException("Call of an undefined function");
    RunHostCall(*f);
}

bool KThread::CallFunction(const KFunction& function, const char* format, const ScriptArg* args, int count)
{
    if (!PushHostArgs(format, args, count)) return false;
    RunHostCall(function);
    return true;
}

bool KThread::PushArgs(const char* format, const ScriptArg* args, int count)
{
    return PushHostArgs(format, args, count);
}

[[gnu::always_inline]] inline uint32_t KThread::Return(uint32_t argBytes)
{
    // The frame header is script-writable memory: the return goes where the frame's record
    // says, and a header the script popped into or wrote over is a corrupt frame.
    uint32_t top = currentStack->Total();
    if (top < frameBase || top - frameBase < kFrameHeaderSize) throw ScriptException("Corrupt call frame");
    ReturnRecord header;
    // The stack keeps the header inside a chunk, so the arena needs no second check.
    memcpy(&header, currentStack->Bytes(frameBase, kFrameHeaderSize), sizeof header);
    const ReturnRecord record = returnRecords[callDepth - 1];
    if (header.counter != record.counter || header.base != record.base) throw ScriptException("Corrupt call frame");
    // The frame, then the arguments below it, in one step; never into the caller's frame.
    uint64_t popped = uint64_t(top - frameBase) + argBytes;
    if (popped > top) throw ScriptException("Stack underflow");
    if (record.base > top - popped) throw ScriptException("Corrupt call frame");
    currentStack->Pop(uint32_t(popped));
    --callDepth;
    frameBase = record.base;
    uint32_t savedPc = record.counter & kFramePcMask;
    pc = savedPc ? KProgram::Get().Code() + (savedPc - 1) : nullptr;
    return record.counter & ~kFramePcMask;
}

// [SECTION] Operands

ScriptAddress KThread::OperandAddress(const Instruction& in, int index, uint32_t size) const
{
    uint32_t v = in.value[index];
    switch (in.mode[index]) {
    case kModeImmediate:
        return KProgram::Get().ConstantPool() + v;
    case kModeGlobal:
    case kModeGlobalFar:
        return GetGlobalData() + v;
    case kModeSelf:
    case kModeSelfFar:
        return data + v;
    case kModeFrame:
    case kModeFrameFar:
        return currentStack->Resolve(int64_t(frameBase) + int32_t(v), size);
    case kModeTop:
    case kModeTopFar:
        return currentStack->Resolve(int64_t(currentStack->Total()) + int32_t(v), size);
    case kModeGlobalIndirect:
        return ScriptArena::ReadWord(GetGlobalData() + v);
    case kModeSelfIndirect:
        return ScriptArena::ReadWord(data + v);
    case kModeFrameIndirect:
    case kModeFrameIndirectBelow:
        return ScriptArena::ReadWord(currentStack->Resolve(int64_t(frameBase) + int32_t(v), 4));
    case kModeTopIndirect:
        return ScriptArena::ReadWord(currentStack->Resolve(int64_t(currentStack->Total()) + int32_t(v), 4));
    case kModeAbsolute:
        return v;
    default:
        throw ScriptException("Unknown operand mode");
    }
}

uint8_t* KThread::OperandPointer(const Instruction& in, int index, uint32_t size) const
{
    return ScriptArena::At(OperandAddress(in, index, size), size);
}

// The bases of the direct modes as host pointers. A near operand is its base plus its signed
// value, with no check: the loader bounded it by its block, and the arena's slack (above) and a
// stack chunk's own bytes in front of it (below, for arguments) cover what it did not see. A far
// one, top-of-stack operands always, is checked against its window (the block, or the chunk that
// holds the frame base or the top); indirect operands read their word that way and check only
// the address they find. The top has no near base: no operand on it is near.
// Whatever misses takes OperandAddress's path.
struct OperandBases {
    explicit OperandBases(KThread& t) : thread(t), arena(ScriptArena::TrustedAt(0))
    {
        // The other near bases are set below, or cleared to the scratch block.
        ScriptAddress pool = KProgram::Get().ConstantPool();
        SetNear(kModeImmediate, pool ? pool : ScriptArena::kScratch);
        global = GetGlobalScriptObject();
        if (global && global->Data()) SetBlock(kModeGlobal, global->Data(), global->dataBytes);
        else ClearWindow(kModeGlobal);
        SetBlock(kModeSelf, thread.data, thread.dataBytes);
        // No operand is near on the top: its mode finds an empty window.
        host[kModeTop] = nullptr, adjusts[kModeTop] = 0, limit[kModeTop] = 0;
        RefreshStack();
    }

    // Every base is the start of, or a place inside, a block or chunk the engine made.
    void SetNear(int mode, ScriptAddress address)
    {
        if (mode != kModeTop) near[mode] = ScriptArena::TrustedAt(address);
    }
    // The far window of a direct mode: length bytes from address, the base adjust bytes in.
    void SetWindow(int mode, ScriptAddress address, uint32_t length, uint32_t adjust)
    {
        int far = mode + kFarModes;
        host[far] = ScriptArena::TrustedAt(address);
        adjusts[far] = adjust;
        limit[far] = length;
        SetNear(mode, address + adjust);
    }
    void SetBlock(int mode, ScriptAddress address, uint32_t length) { SetWindow(mode, address, length, 0); }
    void ClearWindow(int mode)
    {
        int far = mode + kFarModes;
        host[far] = nullptr, adjusts[far] = 0, limit[far] = 0;
        SetNear(mode, ScriptArena::kScratch);
    }

    // The top moved by delta bytes inside its chunk.
    [[gnu::always_inline]] void MoveTop(int32_t delta) { adjusts[kModeTopFar] += uint32_t(delta); }
    // Bytes the top chunk has above the top (a chunk holds far less than 4 GB).
    [[gnu::always_inline]] uint32_t RoomInTop() const { return uint32_t(limit[kModeTopFar]) - adjusts[kModeTopFar]; }

    // A call's frame opened at the top of the top chunk: the frame takes the top's window and the
    // top moves past the frame.
    [[gnu::always_inline]] void EnterFrame(uint32_t frameSize)
    {
        uint32_t at = adjusts[kModeTopFar];
        host[kModeFrameFar] = host[kModeTopFar];
        adjusts[kModeFrameFar] = at;
        limit[kModeFrameFar] = limit[kModeTopFar];
        near[kModeFrame] = host[kModeTopFar] + at;
        adjusts[kModeTopFar] = at + frameSize;
    }
    // A return inside the top chunk: the top went down by popped bytes and the caller's frame
    // starts callerBelow bytes under it, in this chunk or a lower one.
    [[gnu::always_inline]] void LeaveFrame(uint32_t popped, uint32_t callerBelow)
    {
        MoveTop(-int32_t(popped));
        host[kModeFrameFar] = host[kModeTopFar];
        limit[kModeFrameFar] = limit[kModeTopFar];
        LeaveFrameInTop(callerBelow);
    }
    // The same when the frame left was in the top chunk, whose window it shares, and the top is
    // already where the return put it.
    [[gnu::always_inline]] void LeaveFrameInTop(uint32_t callerBelow)
    {
        uint32_t topAt = adjusts[kModeTopFar];
        if (callerBelow > topAt) [[unlikely]] {
            RefreshStack();
            return;
        }
        adjusts[kModeFrameFar] = topAt - callerBelow;
        near[kModeFrame] = host[kModeTopFar] + (topAt - callerBelow);
    }

    // After anything that may move the frame base or change the stack's chunks.
    void RefreshStack()
    {
        const VMStack& stack = *thread.currentStack;
        ScriptAddress address;
        uint32_t start, length;
        if (stack.TopWindow(address, start, length)) {
            SetWindow(kModeTop, address, length, stack.Total() - start);
            if (thread.frameBase >= start) {
                // A frame base above the top (the script popped its own frame) gets no window.
                if (thread.frameBase - start <= length) SetWindow(kModeFrame, address, length, thread.frameBase - start);
                else ClearWindow(kModeFrame);
                return;
            }
        } else {
            ClearWindow(kModeTop);
        }
        if (stack.Window(thread.frameBase, address, start, length) && thread.frameBase - start <= length)
            SetWindow(kModeFrame, address, length, thread.frameBase - start);
        else
            ClearWindow(kModeFrame);
    }

    // True when the frame base lies in the top chunk with at least a frame header under the
    // top (near[kModeFrame] is then the header), with its offset and the top's in the chunk.
    [[gnu::always_inline]] bool FrameInTop(uint32_t& frameAt, uint32_t& topAt) const
    {
        frameAt = adjusts[kModeFrameFar];
        topAt = adjusts[kModeTopFar];
        // Cleared windows have no chunk and offsets 0, so they fail the second test.
        return host[kModeFrameFar] == host[kModeTopFar] && int64_t(topAt) - frameAt >= kFrameHeaderSize;
    }

    // The offset inside a far window, or UINT32_MAX when [offset, +size) is not inside it.
    [[gnu::always_inline]] uint32_t Offset(uint8_t far, uint32_t value, uint32_t size) const
    {
        uint32_t offset = value + adjusts[far];
        return uint64_t(offset) + size <= limit[far] ? offset : UINT32_MAX;
    }

    [[gnu::always_inline]] uint8_t* Pointer(const Instruction& in, int index, uint32_t size) const
    {
        uint8_t mode = in.mode[index];
        if (mode < kModeTop) [[likely]]
            return near[mode] + int32_t(in.value[index]);
        if (mode <= kModeTopFar) {
            // Arguments below the frame base, mostly.
            uint32_t offset = in.value[index] + adjusts[mode];
            if (uint64_t(offset) + size <= limit[mode]) [[likely]]
                return host[mode] + offset;
        }
        return Farther(in, index, size);
    }

    [[gnu::always_inline]] uint8_t* Farther(const Instruction& in, int index, uint32_t size) const
    {
        uint8_t mode = in.mode[index];
        ScriptAddress target;
        // Near below or above, in one comparison; the loader bounded none of the top's.
        if (uint32_t(mode) - kModeGlobalIndirect < kModeTopIndirect - kModeGlobalIndirect &&
            in.value[index] + ScriptArena::kBelowReach < ScriptArena::kNearReach + ScriptArena::kBelowReach) {
            memcpy(&target, near[mode - kIndirectModes] + int32_t(in.value[index]), 4);
            if (ScriptArena::IsValid(target, size)) [[likely]]
                return ScriptArena::TrustedAt(target);
            ScriptArena::ThrowBadAddress(target);
        }
        if (mode >= kModeGlobalIndirect && mode <= kModeTopIndirect) {
            uint8_t direct = uint8_t(mode - kIndirectModes);
            uint32_t offset = Offset(uint8_t(direct + kFarModes), in.value[index], 4);
            if (offset != UINT32_MAX) {
                memcpy(&target, host[direct + kFarModes] + offset, 4);
                return ScriptArena::At(target, size);
            }
        }
        return thread.OperandPointer(in, index, size);
    }

    // Through the word at a frame operand the loader found near.
    [[gnu::always_inline]] uint8_t* ThroughFrame(const Instruction& in, int index, uint32_t size) const
    {
        ScriptAddress target;
        memcpy(&target, near[kModeFrame] + int32_t(in.value[index]), 4);
        if (!ScriptArena::IsValid(target, size)) [[unlikely]]
            ScriptArena::ThrowBadAddress(target);
        return ScriptArena::TrustedAt(target);
    }

    // The same for a mode the loader fixed, or for the instruction's own with kModeCount. Near
    // modes take no check; the top's is checked against its chunk.
    template <uint8_t Mode>
    [[gnu::always_inline]] uint8_t* PointerIn(const Instruction& in, int index, uint32_t size) const
    {
        static_assert(Mode < kModeTop || Mode == kModeTopFar || Mode == kModeCount);
        if constexpr (Mode < kModeTop) {
            return near[Mode] + int32_t(in.value[index]);
        } else if constexpr (Mode == kModeTopFar) {
            uint32_t offset = in.value[index] + adjusts[Mode];
            if (uint64_t(offset) + size <= limit[Mode]) [[likely]]
                return host[Mode] + offset;
            return thread.OperandPointer(in, index, size);
        } else {
            return Pointer(in, index, size);
        }
    }
    // A value read in a mode the loader fixed: a mode form keeps its immediates in the
    // instruction itself.
    template <uint8_t Mode>
    [[gnu::always_inline]] const uint8_t* SourceIn(const Instruction& in, int index, uint32_t size) const
    {
        if constexpr (Mode == kModeImmediate) return reinterpret_cast<const uint8_t*>(&in.value[index]);
        else return PointerIn<Mode>(in, index, size);
    }

    // The arena address of an operand (address-of, array and reference variables).
    [[gnu::always_inline]] ScriptAddress Address(const Instruction& in, int index, uint32_t size) const
    {
        uint8_t mode = in.mode[index];
        if (mode < kModeTop) return ScriptAddress(near[mode] - arena) + in.value[index];
        // An argument's address, mostly.
        if (mode == kModeTopFar) {
            uint32_t offset = Offset(mode, in.value[index], size);
            if (offset != UINT32_MAX) [[likely]]
                return ScriptAddress(host[mode] + offset - arena);
        }
        return thread.OperandAddress(in, index, size);
    }

    KThread& thread;
    KThread* global = nullptr;
    // Host byte 0 of the arena, which never moves: near bases back to arena addresses.
    const uint8_t* const arena;
    // Set whole by the constructor; the far windows are read for the far modes only.
    uint8_t* near[kModeTop];
    uint8_t* host[kModeTopFar + 1];
    uint32_t adjusts[kModeTopFar + 1];
    uint64_t limit[kModeTopFar + 1];
};

// [SECTION] Vectors

namespace {

// One body for the three vector families; op is the offset within the family.
template <int N>
void VectorOp(uint8_t* dest, const uint8_t* pa, const uint8_t* pb, int op)
{
    float a[N] = {}, b[N] = {}, r[N] = {};
    bool scalarA = op == 9 || op == 11, scalarB = op >= 6 && op <= 10 && op != 9;
    memcpy(a, pa, scalarA ? 4 : sizeof a);
    if (pb) memcpy(b, pb, scalarB ? 4 : sizeof b);
    float s = scalarA ? a[0] : b[0];
    for (int i = 0; i < N; ++i) {
        switch (op) {
        case 0: r[i] = a[i]; break;
        case 1: r[i] = a[i] + b[i]; break;
        case 2: r[i] = a[i] - b[i]; break;
        case 3: r[i] = a[i] * b[i]; break;
        case 4: r[i] = a[i] / b[i]; break;
        case 5: r[i] = -a[i]; break;
        case 6: r[i] = a[i] + s; break;
        case 7: r[i] = a[i] * s; break;
        case 8: r[i] = a[i] - s; break;
        case 9: r[i] = s - b[i]; break;
        case 10: r[i] = a[i] / s; break;
        case 11: r[i] = s / b[i]; break;
        default: break;
        }
    }
    if (op == 12) {
        float dot = 0.0f;
        for (int i = 0; i < N; ++i) dot += a[i] * b[i];
        memcpy(dest, &dot, 4);
        return;
    }
    memcpy(dest, r, sizeof r);
}

void Cross(uint8_t* dest, const uint8_t* pa, const uint8_t* pb)
{
    float a[3], b[3];
    memcpy(a, pa, sizeof a);
    memcpy(b, pb, sizeof b);
    float r[3] = {a[1] * b[2] - b[1] * a[2], a[2] * b[0] - b[2] * a[0], a[0] * b[1] - b[0] * a[1]};
    memcpy(dest, r, sizeof r);
}

}  // namespace

// [SECTION] The loop

#ifdef KS_COMPUTED_GOTO
#define vmdispatch(o) goto* jumpTable[o];
#define vmcase(name) L_##name:
#define vmbreak vmdispatch(ip->op)
#else
#define vmdispatch(o) switch (o)
#define vmcase(name) case kOp##name:
#define vmbreak break
#endif

// Operand access for the instruction at ip.
#define OP(i, size) bases.Pointer(*ip, i, size)
#define INT(i) LoadInt(OP(i, 4))
#define FLT(i) LoadFloat(OP(i, 4))
#define SET_INT(expr)            \
    {                            \
        int32_t r_ = (expr);     \
        StoreInt(OP(0, 4), r_);  \
    }
#define SET_FLT(expr)             \
    {                             \
        float r_ = (expr);        \
        StoreFloat(OP(0, 4), r_); \
    }
#define NEXT \
    ++ip;    \
    vmbreak;
// The jump by operand k of the instruction at ip. The loader bounded the operands of the code
// an immediate jump reaches; a computed one must stay among them.
#define JUMP_BY(k)                                                                                \
    if (ip->mode[k] == kModeImmediate) {                                                          \
        ip += int32_t(ip->value[kJumpOffset]);                                                    \
    } else {                                                                                      \
        int64_t target_ = int64_t(ip - code) + INT(k);                                            \
        if (uint64_t(target_) >= codeCount) throw ScriptException("Jump outside the code");       \
        if (ip->mode[k] != kModeImmediate && groups[target_] != groups[ip - code])                \
            throw ScriptException("Jump outside the function");                                   \
        ip = code + target_;                                                                      \
    }
// Two-operand bodies for operand modes m0, m1, m2 (kModeCount: the instruction's own).
#define OPERAND(i, m) bases.PointerIn<m>(*ip, i, 4)
#define SOURCE(i, m) bases.SourceIn<m>(*ip, i, 4)
#define TWO_OPERANDS(name, m0, m1, m2, load, store, result) \
    vmcase(name)                                            \
    {                                                       \
        auto a = load(SOURCE(1, m1));                       \
        auto b = load(SOURCE(2, m2));                       \
        auto r_ = (result);                                 \
        store(OPERAND(0, m0), r_);                          \
        NEXT                                                \
    }
#define INT_BINARY_IN(name, m0, m1, m2, expr) TWO_OPERANDS(name, m0, m1, m2, LoadInt, StoreInt, int32_t(expr))
#define FLT_BINARY_IN(name, m0, m1, m2, expr) TWO_OPERANDS(name, m0, m1, m2, LoadFloat, StoreFloat, float(expr))
#define FLT_COMPARE_IN(name, m0, m1, m2, expr) \
    TWO_OPERANDS(name, m0, m1, m2, LoadFloat, StoreInt, int32_t((expr) ? 1 : 0))
// The comparison, then the conditional jump after it, without a dispatch in between.
#define FUSED_COMPARE_IN(name, m0, m1, m2, expr)                    \
    vmcase(name)                                                    \
    {                                                               \
        int32_t a = LoadInt(SOURCE(1, m1));                         \
        int32_t b = LoadInt(SOURCE(2, m2));                         \
        int32_t r = (expr) ? 1 : 0;                                 \
        StoreInt(OPERAND(0, m0), r);                                \
        ++ip;                                                       \
        if ((r != 0) == (ip->op == kOpJumpIf)) JUMP_BY(1)      \
        else ++ip;                                                  \
        vmbreak;                                                    \
    }
#define INT_BINARY(name, expr) INT_BINARY_IN(name, kModeCount, kModeCount, kModeCount, expr)
#define FLT_BINARY(name, expr) FLT_BINARY_IN(name, kModeCount, kModeCount, kModeCount, expr)
#define FLT_COMPARE(name, expr) FLT_COMPARE_IN(name, kModeCount, kModeCount, kModeCount, expr)
// The general case of an operation of KS_SPECIALISED, then one for each of its mode forms.
#define SPECIAL_FORM(name, form, m0, m1, m2, body, expr) body(name##form, m0, m1, m2, expr)
#define SPECIALISED(body, name, expr) body(name, kModeCount, kModeCount, kModeCount, expr) KS_MODE_FORMS(SPECIAL_FORM, name, body, expr)
// Inside one chunk only the top moves, by move bytes; a new or freed chunk moves the windows.
#define STACK_CASE(name, change, move)                                   \
    vmcase(name)                                                         \
    {                                                                    \
        int32_t n = INT(0);                                              \
        if (n < 0) throw ScriptException("Negative stack size");         \
        int32_t chunks = currentStack->ChunkCount();                     \
        change;                                                          \
        if (currentStack->ChunkCount() != chunks) bases.RefreshStack();  \
        else bases.MoveTop(move);                                        \
        NEXT                                                             \
    }
#define VECTOR_CASES(P, N)                                                                                      \
    vmcase(P##Move) vmcase(P##Add) vmcase(P##Sub) vmcase(P##Mul) vmcase(P##Div) vmcase(P##Neg)                  \
        vmcase(P##AddScalar) vmcase(P##MulScalar) vmcase(P##SubScalar) vmcase(P##ScalarSub)                     \
            vmcase(P##DivScalar) vmcase(P##ScalarDiv) vmcase(P##Dot)                                            \
    {                                                                                                           \
        int op = ip->op - kOp##P##Move;                                                                         \
        const OpcodeInfo* info = GetOpcodeInfo(ip->op);                                                         \
        const uint8_t* b = OperandSize(info->operands[2]) ? OP(2, OperandSize(info->operands[2])) : nullptr;    \
        const uint8_t* a = OP(1, OperandSize(info->operands[1]));                                               \
        VectorOp<N>(OP(0, OperandSize(info->operands[0])), a, b, op);                                           \
        NEXT                                                                                                    \
    }

// The arguments committed and the callee's frame, a function of table's, pushed above them in
// one step when the top chunk holds both; anything else is the plain commit, and the call
// instruction after it does the rest. Past the records' room (kMaxCallDepth at most) the call
// instruction grows them or refuses the call.
#define COMMIT_CALL(table)                                                                                    \
    uint32_t n = ip->value[1], slot = ip->value[2];                                                          \
    if (slot >= uint32_t((table)->functionTable.Count()) || callDepth >= returnCapacity) goto plainCommit;   \
    const KFunction& f = (table)->functionTable[int32_t(slot)];                                              \
    uint32_t frameSize = f.frameSize;                                                                        \
    /* A count is below 2 GB, a frame below kMaxReservation. */                                             \
    if (frameSize < kFrameHeaderSize || n + frameSize > bases.RoomInTop()) goto plainCommit;                 \
    stack->PushInTop(n + frameSize);                                                                         \
    bases.MoveTop(int32_t(n));                                                                               \
    bases.EnterFrame(frameSize);                                                                             \
    uint8_t* frame = bases.near[kModeFrame];                                                                 \
    VMStack::Zero(frame + kFrameHeaderSize, frameSize - kFrameHeaderSize);                                   \
    /* The return goes on after the call instruction. */                                                     \
    const ReturnRecord record{uint32_t(ip + 1 - code) + 1, frameBase};                                       \
    memcpy(frame, &record.counter, 4);                                                                       \
    memcpy(frame + 4, &record.base, 4);                                                                      \
    returnRecords[callDepth].counter = record.counter;                                                       \
    returnRecords[callDepth].base = record.base;                                                             \
    ++callDepth;                                                                                             \
    frameBase = stack->Total() - frameSize;                                                                  \
    ip = code + f.entry;                                                                                     \
    vmbreak;

void KThread::RunVM(bool nested)
{
    if (!pc || dead || faulted) return;
    KProgram& program = KProgram::Get();
    const Instruction* const code = program.Code();
    const uint32_t codeCount = program.InstructionCount();
    const uint32_t* const groups = program.CodeGroups();
    struct ActiveRun {
        explicit ActiveRun(uint32_t& runs) : runs(runs) { ++runs; }
        ~ActiveRun() { --runs; }
        uint32_t& runs;
    } activeRun(activeRuns);
    const Instruction* ip = pc;
    // A run's stack stays the same throughout: an indirect call on this object from inside it
    // sets another and restores this one before it returns.
    VMStack* const stack = currentStack;
    OperandBases bases(*this);
    // The global object lives as long as the program, which a run cannot unload.
    KThread* const global = bases.global;
    // The native a call instruction names, set before its shared body.
    uint32_t nativeIndex = 0;

#ifdef KS_COMPUTED_GOTO
    static void* const kJumpTable[] = {
#define KS_LABEL(code, name, mnemonic, a, b, c) &&L_##name,
        KS_OPCODES(KS_LABEL)
#undef KS_LABEL
            && L_EndOfCode, &&L_FusedEq, &&L_FusedNe, &&L_FusedGt, &&L_FusedLt, &&L_FusedGe, &&L_FusedLe,
#define KS_SPECIAL_LABEL(name, form, m0, m1, m2, ...) &&L_##name##form,
        KS_SPECIALISED(KS_SPECIAL_LABEL)
#undef KS_SPECIAL_LABEL
            &&L_ReserveCount, &&L_CommitCallGlobal, &&L_CommitCallOwn, &&L_ReturnCount, &&L_AddressOfTF, &&L_MoveThroughFrame,
            &&L_CommitCallNative, &&L_MoveToTop, &&L_ReserveAddress,
    };
    static_assert(sizeof kJumpTable / sizeof kJumpTable[0] == kInternalOpcodeCount);
    // Taken as unknown, so the compiler keeps it rather than rebuilding it at every dispatch.
    void* const* jumpTable = kJumpTable;
    asm("" : "+r"(jumpTable));
#endif

    try {
        HostNesting nesting;
        for (;;) {
            vmdispatch(ip->op)
            {
                vmcase(Nop0) vmcase(Nop)
                {
                    NEXT
                }
                vmcase(Move)
                {
                    SET_INT(INT(1));
                    NEXT
                }
                SPECIALISED(INT_BINARY_IN, Add, Wrap(uint32_t(a) + uint32_t(b)))
                SPECIALISED(INT_BINARY_IN, Sub, Wrap(uint32_t(a) - uint32_t(b)))
                SPECIALISED(INT_BINARY_IN, Mul, Wrap(uint32_t(a) * uint32_t(b)))
                INT_BINARY(Div, Divide(a, b, false))
                INT_BINARY(Mod, Divide(a, b, true))
                vmcase(Neg)
                {
                    SET_INT(Wrap(0u - uint32_t(INT(1))));
                    NEXT
                }
                SPECIALISED(INT_BINARY_IN, Eq, a == b)
                SPECIALISED(INT_BINARY_IN, Ne, a != b)
                SPECIALISED(INT_BINARY_IN, Gt, a > b)
                SPECIALISED(INT_BINARY_IN, Lt, a < b)
                SPECIALISED(INT_BINARY_IN, Ge, a >= b)
                SPECIALISED(INT_BINARY_IN, Le, a <= b)
                INT_BINARY(LogicAnd, (a != 0) && (b != 0))
                INT_BINARY(LogicXor, (a != 0) != (b != 0))
                INT_BINARY(LogicOr, (a != 0) || (b != 0))
                vmcase(LogicNot)
                {
                    SET_INT(INT(1) == 0);
                    NEXT
                }
                INT_BINARY(BitAnd, a & b)
                INT_BINARY(BitXor, a ^ b)
                INT_BINARY(BitOr, a | b)
                vmcase(BitNot)
                {
                    SET_INT(~INT(1));
                    NEXT
                }
                INT_BINARY(ShiftRight, a >> (b & 31))
                INT_BINARY(ShiftLeft, Wrap(uint32_t(a) << (b & 31)))
                SPECIALISED(FLT_BINARY_IN, FAdd, a + b)
                SPECIALISED(FLT_BINARY_IN, FSub, a - b)
                SPECIALISED(FLT_BINARY_IN, FMul, a * b)
                SPECIALISED(FLT_BINARY_IN, FDiv, a / b)
                vmcase(FNeg)
                {
                    SET_FLT(-FLT(1));
                    NEXT
                }
                SPECIALISED(FLT_COMPARE_IN, FEq, a == b)
                SPECIALISED(FLT_COMPARE_IN, FNe, a != b)
                SPECIALISED(FLT_COMPARE_IN, FGt, a > b)
                SPECIALISED(FLT_COMPARE_IN, FLt, a < b)
                SPECIALISED(FLT_COMPARE_IN, FGe, a >= b)
                SPECIALISED(FLT_COMPARE_IN, FLe, a <= b)
                vmcase(FloatToInt)
                {
                    SET_INT(FloatToInt(FLT(1)));
                    NEXT
                }
                vmcase(IntToFloat)
                {
                    SET_FLT(float(INT(1)));
                    NEXT
                }
                VECTOR_CASES(v2, 2)
                VECTOR_CASES(v3, 3)
                VECTOR_CASES(v4, 4)
                vmcase(v3Cross)
                {
                    const uint8_t* a = OP(1, 12);
                    const uint8_t* b = OP(2, 12);
                    Cross(OP(0, 12), a, b);
                    NEXT
                }

                // Strings
                vmcase(StringNew)
                {
                    SET_INT(int32_t(NewScriptString()));
                    NEXT
                }
                vmcase(StringDelete)
                {
                    if (ScriptAddress cell = ScriptAddress(INT(0))) DeleteScriptString(cell);
                    NEXT
                }
                vmcase(StringAssign)
                {
                    KString& target = ScriptStringAt(ScriptAddress(INT(0)));
                    target = ScriptStringAt(ScriptAddress(INT(1)));
                    NEXT
                }
                vmcase(StringConcat)
                {
                    {
                        // Scoped, so no destructor is pending at the computed goto.
                        KString joined = ScriptStringAt(ScriptAddress(INT(1))) + ScriptStringAt(ScriptAddress(INT(2)));
                        ScriptStringAt(ScriptAddress(INT(0))) = joined;
                    }
                    NEXT
                }
                vmcase(StringEq) vmcase(StringNe)
                {
                    bool equal = ScriptStringAt(ScriptAddress(INT(1))).Equals(ScriptStringAt(ScriptAddress(INT(2))));
                    SET_INT(equal == (ip->op == kOpStringEq));
                    NEXT
                }

                // Arrays
                vmcase(ArrayLength)
                {
                    SET_INT(int32_t(ScriptArrayLength(ScriptAddress(INT(1)))));
                    NEXT
                }
                vmcase(ArrayResize)
                {
                    int32_t count = INT(1), size = INT(2);
                    if (count < 0 || size < 0) throw ScriptException("Negative array size");
                    ResizeScriptArray(bases.Address(*ip, 0, 4), uint32_t(count), uint32_t(size));
                    NEXT
                }

                // References
                vmcase(RefTest)
                {
                    SET_INT(INT(1) != 0);
                    NEXT
                }
                vmcase(RefClear)
                {
                    SET_INT(0);
                    NEXT
                }
                vmcase(RefRelease)
                {
                    uint8_t* p = OP(0, 4);
                    ScriptAddress old = ScriptAddress(LoadInt(p));
                    StoreInt(p, 0);
                    pc = ip;
                    ReleaseScriptReference(old);
                    NEXT
                }
                vmcase(RefAssign)
                {
                    ScriptAddress value = ScriptAddress(INT(1));
                    pc = ip;
                    AssignScriptReference(bases.Address(*ip, 0, 4), value);
                    NEXT
                }

                // Stack
                STACK_CASE(Reserve, stack->Reserve(uint32_t(n)), 0)
                vmcase(Commit)
                plainCommit:
                {
                    int32_t n = INT(0);
                    if (n < 0) throw ScriptException("Negative stack size");
                    // Inside the top chunk, always.
                    stack->Commit(uint32_t(n));
                    bases.MoveTop(n);
                    NEXT
                }
                // A function never pops into its own frame: the chunk under a frame must stay the
                // one it was pushed in, which has room for all of it.
                STACK_CASE(Pop,
                           if (callDepth > 0 && uint64_t(frameBase) + kFrameHeaderSize + uint32_t(n) > stack->Total())
                               throw ScriptException("Corrupt call frame");
                           stack->Pop(uint32_t(n)), -n)
                vmcase(AddressOf)
                {
                    SET_INT(int32_t(bases.Address(*ip, 1, 0)));
                    NEXT
                }
                vmcase(MoveToTop)
                {
                    int32_t value = LoadInt(bases.near[ip->mode[1]] + int32_t(ip->value[1]));
                    StoreInt(bases.PointerIn<kModeTopFar>(*ip, 0, 4), value);
                    NEXT
                }
                vmcase(MoveThroughFrame)
                {
                    int32_t value = INT(1);
                    StoreInt(bases.ThroughFrame(*ip, 0, 4), value);
                    NEXT
                }
                vmcase(AddressOfTF)
                {
                    ScriptAddress local = ScriptAddress(bases.near[kModeFrame] - bases.arena) + ip->value[1];
                    StoreInt(bases.PointerIn<kModeTopFar>(*ip, 0, 4), int32_t(local));
                    NEXT
                }

                // Waits
                vmcase(Sleep)
                {
                    PushWait(kWaitTimed, FLT(0), uint32_t(ip - code) + 1);
                    NEXT
                }
                vmcase(Wait)
                {
                    PushWait(kWaitUntimed, 0.0f, uint32_t(ip - code) + 1);
                    NEXT
                }
                vmcase(PopWait)
                {
                    if (waits.Count() > 0) waits.RemoveAt(waits.Count() - 1);
                    NEXT
                }
                vmcase(Yield)
                {
                    if (waits.Count() > 0 && !waits[waits.Count() - 1].done && !pendingState) {
                        // The callee of an indirect call runs on its caller's stack; suspending it
                        // there would leave its frame behind when the caller goes on.
                        if (indirectDepth > 0) throw ScriptException("Wait inside an indirect call");
                        // An event raised by a native on its own caller: the native's return would
                        // pop the suspended event's frame.
                        if (activeRuns > 1) throw ScriptException("Wait inside an event of a running object");
                        uint32_t resume = waits[waits.Count() - 1].resume;
                        pc = resume <= codeCount ? code + resume : code + codeCount;
                        return;
                    }
                    NEXT
                }

                // Jumps
                vmcase(Jump)
                {
                    JUMP_BY(0)
                    vmbreak;
                }
                vmcase(JumpIf) vmcase(JumpIfNot)
                {
                    bool taken = (INT(0) != 0) == (ip->op == kOpJumpIf);
                    if (taken) JUMP_BY(1)
                    else ++ip;
                    vmbreak;
                }

                // Calls and control
                vmcase(CallGlobal) vmcase(CallOwn)
                {
                    uint32_t slot = uint32_t(INT(0));
                    KThread* table = ip->op == kOpCallOwn ? this : global;
                    const KFunction* f = table ? table->Function(slot) : nullptr;
                    // A slot the class leaves empty has no frame.
                    if (!f || f->frameSize < kFrameHeaderSize) throw ScriptException("Call of an undefined function");
                    pc = ip;
                    int32_t chunks = stack->ChunkCount();
                    PushFrame(*f, 0);
                    if (stack->ChunkCount() == chunks) bases.EnterFrame(f->frameSize);
                    else bases.RefreshStack();
                    ip = pc;
                    vmbreak;
                }
                vmcase(CallNative)
                {
                    nativeIndex = uint32_t(INT(0));
                callNative:
                    uint32_t callerBase = frameBase;
                    frameBase = stack->Total();
                    pc = ip;
                    int popped;
                    try {
                        popped = program.Natives().Get(nativeIndex)(this, owner);
                    } catch (const UnresolvedExternalFunction&) {
                        frameBase = callerBase;
                        char text[64];
                        snprintf(text, sizeof text, "Unresolved external function %i", int(nativeIndex));
                        throw Exception("KThread::RunVM", text);
                    } catch (...) {
                        frameBase = callerBase;
                        throw;
                    }
                    frameBase = callerBase;
                    // A native that left the top chunk as it found it pops its arguments inside
                    // it, which moves only the top; a negative size fails the test too.
                    uint32_t used;
                    if (stack->TopChunk(used) == bases.host[kModeTopFar] && used == bases.adjusts[kModeTopFar] &&
                        uint32_t(popped) < used) [[likely]] {
                        stack->PopInTop(uint32_t(popped));
                        bases.MoveTop(-popped);
                    } else {
                        if (popped < 0) throw ScriptException("Native returned a negative size");
                        stack->Pop(uint32_t(popped));
                        bases.RefreshStack();
                    }
                    if (dead || faulted) {
                        pc = pc ? pc + 1 : nullptr;
                        return;
                    }
                    // A native may have moved this object on (a state entered, say).
                    if (pc != ip) {
                        if (!pc) return;
                        bases.RefreshStack();
                        ip = pc;
                        vmbreak;
                    }
                    NEXT
                }
                vmcase(CallIndirect)
                {
                    ScriptAddress reference = ScriptAddress(INT(0));
                    uint32_t slot = uint32_t(INT(1));
                    using NullReference = KUnknownPtr<Managed>::NullReferenceException;
                    if (!reference)
                        throw NullReference("KThread::RunVM( isl_callind ): indirect call using NULL reference",
                                            "Null reference");
                    KThread* callee = ThreadFromReference(reference);
                    if (!callee || !callee->IsAlive() || callee->dead || callee->faulted)
                        throw NullReference(
                            "KThread::RunVM( isl_callind ): indirect call using reference to suspended object",
                            "Null reference");
                    pc = ip;
                    {
                        KUnknownPtr<KThread> calleeAlive(callee);
                        callee->CallIndirect(this, slot);
                    }
                    bases.RefreshStack();
                    ip = pc;
                    NEXT
                }
                vmcase(ReserveCount)
                reserveCount:
                {
                    uint32_t n = ip->value[1];
                    // Bytes the code after it writes before the commit need only the room.
                    if (ip->value[2]) {
                        if (bases.RoomInTop() >= n) {
                            NEXT
                        }
                    } else if (stack->ReserveInTop(n)) {
                        NEXT
                    }
                    stack->Reserve(n);
                    bases.RefreshStack();
                    NEXT
                }
                vmcase(ReserveAddress)
                {
                    // Without the room in the top chunk, the reserve and then the address-of
                    // after it on their own.
                    if (bases.RoomInTop() < ip->value[1]) goto reserveCount;
                    const Instruction& address = ip[1];
                    ScriptAddress local = ScriptAddress(bases.near[kModeFrame] - bases.arena) + address.value[1];
                    StoreInt(bases.host[kModeTopFar] + bases.adjusts[kModeTopFar] + address.value[0], int32_t(local));
                    ip += 2;
                    vmbreak;
                }
                vmcase(CommitCallGlobal)
                {
                    if (!global) goto plainCommit;
                    COMMIT_CALL(global)
                }
                vmcase(CommitCallOwn)
                {
                    COMMIT_CALL(this)
                }
                vmcase(CommitCallNative)
                {
                    uint32_t n = ip->value[1];
                    if (n > bases.RoomInTop()) goto plainCommit;
                    stack->PushInTop(n);
                    bases.MoveTop(int32_t(n));
                    nativeIndex = ip->value[2];
                    // The call instruction's own, where a fault inside the native is placed.
                    ++ip;
                    goto callNative;
                }
                vmcase(ReturnCount)
                {
                    // A frame in the top chunk above its arguments whose header still matches
                    // its record, returning to a call instruction of this run with the caller's
                    // frame left whole: popped in the chunk. Anything else takes the plain
                    // return, which checks and reports it.
                    uint32_t argBytes = ip->value[1], frameAt, topAt;
                    if (!bases.FrameInTop(frameAt, topAt) || callDepth == 0) goto plainReturn;
                    const ReturnRecord record = returnRecords[callDepth - 1];
                    uint64_t header, expected;
                    memcpy(&header, bases.near[kModeFrame], sizeof header);
                    memcpy(&expected, &record, sizeof expected);
                    if (header != expected) goto plainReturn;
                    const uint32_t counter = record.counter, callerBase = record.base;
                    // A frame the host pushed has flags in its counter.
                    if (counter <= kFramePcMask) {
                        // The chunk keeps bytes below the arguments, and the caller's header
                        // stays above them (a call from a state's code, which has none, takes
                        // the plain return when its locals are short).
                        if (frameAt <= argBytes || uint64_t(callerBase) + argBytes + kFrameHeaderSize > frameBase)
                            goto plainReturn;
                        uint32_t popped = topAt - (frameAt - argBytes), callerBelow = frameBase - argBytes - callerBase;
                        stack->PopInTop(popped);
                        --callDepth;
                        // Before the windows: a caller's frame in a lower chunk is found from it.
                        frameBase = callerBase;
                        bases.MoveTop(-int32_t(popped));
                        bases.LeaveFrameInTop(callerBelow);
                        ip = code + counter;  // the instruction after the call
                        vmbreak;
                    }
                    // The host's own call of this run: back to it, the object's code left exactly
                    // where it was interrupted (or idle). The bottom chunk stays when the stack
                    // empties; any other must keep bytes.
                    uint32_t rest = frameBase - argBytes;  // the top after the return
                    if (!nested || frameAt < argBytes || (frameAt == argBytes && stack->ChunkCount() != 1) ||
                        rest < callerBase)
                        goto plainReturn;
                    stack->PopInTop(topAt - frameAt + argBytes);
                    --callDepth;
                    frameBase = callerBase;
                    uint32_t resume = counter & kFramePcMask;
                    pc = resume ? code + (resume - 1) : nullptr;
                    return;
                }
                vmcase(Return)
                plainReturn:
                {
                    int32_t argBytes = INT(0);
                    if (argBytes < 0) throw ScriptException("Negative argument size");
                    if (callDepth == 0) {
                        stack->Pop(stack->Total());
                        pc = nullptr;
                        return;
                    }
                    int32_t chunks = stack->ChunkCount();
                    uint32_t top = stack->Total();
                    uint32_t kind = Return(uint32_t(argBytes));
                    if (!pc || (kind & kFrameReturnsToHost)) return;
                    // The host's own call of this run: back to it, the object's code left exactly
                    // where it was interrupted.
                    if (nested && (kind & kFrameFromHost)) return;
                    // Code goes on in the caller's frame, so its header must be left on the stack.
                    if (callDepth > 0 && stack->Total() - frameBase < kFrameHeaderSize)
                        throw ScriptException("Corrupt call frame");
                    if (stack->ChunkCount() == chunks)
                        bases.LeaveFrame(top - stack->Total(), stack->Total() - frameBase);
                    else
                        bases.RefreshStack();
                    ip = pc;
                    // An event that waited, returning during a tick: on at the interrupted
                    // instruction itself.
                    if (kind & kFrameResumes) vmbreak;
                    // Any other frame was pushed by a call instruction, which its record names.
                    NEXT
                }
                vmcase(GotoState)
                {
                    pendingStateSlot = uint32_t(INT(0));
                    pendingState = true;
                    NEXT
                }
                SPECIALISED(FUSED_COMPARE_IN, FusedEq, a == b)
                SPECIALISED(FUSED_COMPARE_IN, FusedNe, a != b)
                SPECIALISED(FUSED_COMPARE_IN, FusedGt, a > b)
                SPECIALISED(FUSED_COMPARE_IN, FusedLt, a < b)
                SPECIALISED(FUSED_COMPARE_IN, FusedGe, a >= b)
                SPECIALISED(FUSED_COMPARE_IN, FusedLe, a <= b)
                vmcase(EndOfCode)
                {
                    throw ScriptException("Program counter outside the code");
                }
#ifndef KS_COMPUTED_GOTO
            default:
                throw ScriptException("Unknown opcode");
#endif
            }
        }
    } catch (Exception& e) {
        e.SetPlace(KString::Formatted("Script fault in class %s at %s", scriptClass->name.CStr(),
                                      program.DescribeCode(uint32_t(ip - code)).CStr()));
        throw;
    }
}

#undef COMMIT_CALL
#undef VECTOR_CASES
#undef STACK_CASE
#undef SPECIALISED
#undef SPECIAL_FORM
#undef FLT_COMPARE
#undef FLT_BINARY
#undef INT_BINARY
#undef FUSED_COMPARE_IN
#undef FLT_COMPARE_IN
#undef FLT_BINARY_IN
#undef INT_BINARY_IN
#undef TWO_OPERANDS
#undef SOURCE
#undef OPERAND
#undef JUMP_BY
#undef NEXT
#undef SET_FLT
#undef SET_INT
#undef FLT
#undef INT
#undef OP
#undef vmbreak
#undef vmcase
#undef vmdispatch

}  // namespace KEngine::Script
