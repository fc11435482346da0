#include "engine/script/Instructions.h"

#include <cstring>

#include "engine/foundation/ByteReader.h"
#include "engine/script/ScriptArena.h"

namespace KEngine::Script {

namespace {

const OpcodeInfo kOpcodes[kOpcodeCount] = {
#define KS_INFO(code, name, mnemonic, a, b, c) {mnemonic, {a, b, c}},
    KS_OPCODES(KS_INFO)
#undef KS_INFO
};

// The table above is filled in code order; a gap or a swap in the list would shift it.
constexpr bool CodesAreInOrder()
{
    int expected = 0;
#define KS_CHECK(code, name, mnemonic, a, b, c) \
    if (code != expected++) return false;
    KS_OPCODES(KS_CHECK)
#undef KS_CHECK
    return expected == int(kOpcodeCount);
}
static_assert(CodesAreInOrder());

bool DecodeOperand(uint8_t use, uint8_t modeByte, uint32_t value, uint32_t index, uint32_t instructionCount,
                   uint32_t stringCount, uint8_t& mode)
{
    mode = kModeImmediate;
    if (use == kUnused) return true;
    uint32_t kind = modeByte & 3, base = (modeByte >> 2) & 7;
    uint8_t access = OperandAccess(use);
    if (kind == 0) {
        switch (access) {
        case kWrite:
        case kModify:
        case kAddress:
            return false;  // an instruction's own field is neither a variable nor addressable
        case kString:
            if (value >= stringCount) return false;
            mode = kModeAbsolute;  // patched to the constant's word once the constants exist
            return true;
        case kJump: {
            int64_t target = int64_t(index) + int32_t(value);
            return target >= 0 && target < int64_t(instructionCount);
        }
        default:
            return OperandSize(use) <= 4;
        }
    }
    if (base < 1 || base > 4) return false;
    mode = uint8_t(kModeGlobal + base - 1);
    if (kind == 2) mode += kIndirectModes;
    // The top's room changes as the code runs, so no load-time bound can cover a top operand.
    else if (value >= ScriptArena::kNearReach || base == 4) mode += kFarModes;
    return true;
}

}  // namespace

const OpcodeInfo* GetOpcodeInfo(uint8_t code) { return code < kOpcodeCount ? &kOpcodes[code] : nullptr; }

int FindOpcode(const char* mnemonic)
{
    for (uint32_t i = 0; i < kOpcodeCount; ++i)
        if (strcmp(kOpcodes[i].mnemonic, mnemonic) == 0) return int(i);
    return -1;
}

bool TranslateInstruction(const uint8_t* record, uint32_t index, uint32_t instructionCount, uint32_t stringCount,
                          Instruction& out)
{
    const OpcodeInfo* info = GetOpcodeInfo(record[0]);
    if (!info) return false;
    out.op = record[0];
    for (int i = 0; i < 3; ++i) {
        out.value[i] = ReadLE32(record + 7 + 4 * i);
        if (!DecodeOperand(info->operands[i], record[4 + i], out.value[i], index, instructionCount, stringCount,
                           out.mode[i]))
            return false;
    }
    return true;
}

void FuseInstructions(Instruction* code, uint32_t count)
{
    for (uint32_t i = 0; i + 1 < count; ++i) {
        Instruction& compare = code[i];
        const Instruction& jump = code[i + 1];
        bool isCompare = compare.op >= kOpEq && compare.op <= kOpLe;
        bool isBranch = jump.op == kOpJumpIf || jump.op == kOpJumpIfNot;
        if (isCompare && isBranch && jump.mode[0] == compare.mode[0] && jump.value[0] == compare.value[0])
            compare.op = uint8_t(kOpFusedEq + (compare.op - kOpEq));
    }
}

void SpecialiseInstructions(Instruction* code, uint32_t count, const uint32_t* pool, uint32_t poolWords)
{
    struct Form {
        uint8_t general, special, modes[3];
    };
    static const Form kForms[] = {
#define KS_FORM(name, form, m0, m1, m2, ...) {kOp##name, kOp##name##form, {m0, m1, m2}},
        KS_SPECIALISED(KS_FORM)
#undef KS_FORM
    };
    for (uint32_t i = 0; i < count; ++i) {
        Instruction& in = code[i];
        for (const Form& form : kForms) {
            if (in.op != form.general || memcmp(in.mode, form.modes, 3) != 0) continue;
            bool pooled = true;
            for (int k = 0; k < 3; ++k) pooled = pooled && (in.mode[k] != kModeImmediate || in.value[k] / 4 < poolWords);
            if (!pooled) break;
            in.op = form.special;
            // The form reads its immediates from the instruction, without the pool's load.
            for (int k = 0; k < 3; ++k)
                if (in.mode[k] == kModeImmediate) in.value[k] = pool[in.value[k] / 4];
            break;
        }
        if (in.op == kOpAddressOf && in.mode[0] == kModeTopFar && in.mode[1] == kModeFrame) in.op = kOpAddressOfTF;
        if (in.op == kOpMove && in.mode[0] == kModeTopFar && in.mode[1] < kModeTop) in.op = kOpMoveToTop;
        // Its word near the frame base, as the machine's general path reads it.
        if (in.op == kOpMove && in.mode[0] == kModeFrameIndirect &&
            in.value[0] + ScriptArena::kBelowReach < ScriptArena::kNearReach + ScriptArena::kBelowReach)
            in.op = kOpMoveThroughFrame;
    }
}

namespace {

// The file operation a specialised form stands for; kOpEndOfCode for the fused comparisons,
// which jump, and for the other internal forms.
uint8_t PlainOperation(uint8_t op)
{
    switch (op) {
#define KS_PLAIN(name, form, ...) \
    case kOp##name##form:         \
        return kOp##name < kOpcodeCount ? uint8_t(kOp##name) : uint8_t(kOpEndOfCode);
        KS_SPECIALISED(KS_PLAIN)
#undef KS_PLAIN
    case kOpAddressOfTF:
        return kOpAddressOf;
    case kOpMoveThroughFrame:
    case kOpMoveToTop:
        return kOpMove;
    default:
        return op < kOpcodeCount ? op : uint8_t(kOpEndOfCode);
    }
}

}  // namespace

void FuseCallInstructions(Instruction* code, uint32_t count, const uint32_t* pool, uint32_t poolWords)
{
    // The value of operand k when it is a non-negative immediate the pool holds.
    auto immediate = [&](const Instruction& in, int k, uint32_t& value) {
        if (in.mode[k] != kModeImmediate || in.value[k] / 4 >= poolWords) return false;
        value = pool[in.value[k] / 4];
        return int32_t(value) >= 0;
    };
    // True when the straight code after the reserve of n bytes at i writes every one of them
    // through top-of-stack operands, and reads none, before the commit of n: a call's arguments,
    // which then need no zero fill.
    auto argumentsWritten = [&](uint32_t i, uint32_t n) {
        constexpr uint32_t kMostBytes = 64, kMostInstructions = 16;
        if (n == 0 || n > kMostBytes) return false;
        const uint64_t all = n == 64 ? ~uint64_t(0) : (uint64_t(1) << n) - 1;
        uint64_t written = 0;
        for (uint32_t j = i + 1; j < count && j <= i + kMostInstructions; ++j) {
            const Instruction& in = code[j];
            uint32_t committed;
            if (in.op == kOpCommit) return immediate(in, 0, committed) && committed == n && written == all;
            // Moves, arithmetic and vectors only: nothing that jumps, calls or moves the stack.
            uint8_t op = PlainOperation(in.op);
            if (op >= kOpStringNew && op != kOpAddressOf && op != kOpNop) return false;
            const OpcodeInfo* info = GetOpcodeInfo(op);
            if (!info) return false;
            // The sources first: an instruction may read what it then writes.
            for (int k = 2; k >= 0; --k) {
                uint8_t use = info->operands[k], mode = in.mode[k];
                if (use == kUnused || (mode != kModeTop && mode != kModeTopFar && mode != kModeTopIndirect)) continue;
                int64_t at = int32_t(in.value[k]);
                uint32_t size = mode == kModeTopIndirect ? 4 : OperandSize(use);
                if (at >= int64_t(n) || at + size <= 0) continue;  // not among the reserved bytes
                bool writes = k == 0 && OperandAccess(use) == kWrite && mode != kModeTopIndirect;
                if (!writes || at < 0 || at + size > n) return false;
                written |= ((uint64_t(1) << size) - 1) << at;
            }
        }
        return false;
    };
    for (uint32_t i = 0; i < count; ++i) {
        Instruction& in = code[i];
        uint32_t n, slot;
        // The translation checked that an immediate jump lands in the code.
        int jump = in.op == kOpJump ? 0 : in.op == kOpJumpIf || in.op == kOpJumpIfNot ? 1 : -1;
        if (jump >= 0 && in.mode[jump] == kModeImmediate && in.value[jump] / 4 < poolWords)
            in.value[kJumpOffset] = pool[in.value[jump] / 4];
        if (!immediate(in, 0, n)) continue;
        if (in.op == kOpReserve) {
            const bool written = argumentsWritten(i, n);
            const Instruction* next = i + 1 < count ? &code[i + 1] : nullptr;
            // The address-of's word lies among the reserved bytes, which the reserve's room covers.
            in.op = written && next && next->op == kOpAddressOfTF && n >= 4 && next->value[0] <= n - 4
                        ? kOpReserveAddress
                        : kOpReserveCount;
            in.value[2] = written ? 1 : 0;
        } else if (in.op == kOpReturn) {
            in.op = kOpReturnCount;
        } else if (in.op == kOpCommit && i + 1 < count &&
                   (code[i + 1].op == kOpCallGlobal || code[i + 1].op == kOpCallOwn ||
                    code[i + 1].op == kOpCallNative) &&
                   immediate(code[i + 1], 0, slot)) {
            in.op = code[i + 1].op == kOpCallGlobal ? kOpCommitCallGlobal
                  : code[i + 1].op == kOpCallOwn    ? kOpCommitCallOwn
                                                    : kOpCommitCallNative;
            in.value[2] = slot;
        } else {
            continue;
        }
        in.value[1] = n;
    }
}

}  // namespace KEngine::Script
