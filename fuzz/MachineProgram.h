// The random programs of the machine fuzz targets: each 19 bytes of input become one instruction.
// Jumps only go forward, and every call (global, own, self or indirect) first spends one unit of
// a budget that a native keeps (before the commit in front of it, if there is one), so every run
// ends. The code starts at the label "fuzz_start:" and has "fuzz_middle:" at the instruction of
// the middle input record, for functions that start halfway.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/Managed.h"
#include "engine/script/Instructions.h"
#include "engine/script/ScriptException.h"

namespace KEngine::Script {
class KThread;
}

namespace KFuzz {

constexpr size_t kMaxMachineInstructions = 64;
constexpr int kMachineCallBudget = 1000;
constexpr uint32_t kBudgetNative = 1;

inline int g_machineCallsLeft = 0;

// The budget native, installed at kBudgetNative.
inline int SpendMachineBudget(KEngine::Script::KThread*, KEngine::Managed*)
{
    if (--g_machineCallsLeft < 0) throw KEngine::Script::ScriptException("Call budget spent");
    return 0;
}

// Which native an immediate native call reaches, from the operand the input gives.
using NativeChoice = uint32_t (*)(uint32_t operand);

// The "raw" lines of the input's instructions; empty when the input has no whole instruction or
// too many. choose, when given, picks the index of every native call with an immediate operand.
inline std::string MachineCode(const uint8_t* data, size_t size, NativeChoice choose = nullptr)
{
    using namespace KEngine::Script;
    // Mode bytes: an immediate, and the object's own data (s[0] is its reference to itself).
    constexpr uint8_t kImmediate = 0;
    constexpr uint8_t kSelf = 1 | 2 << 2;
    auto word = [](const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    auto isCall = [](uint32_t op) { return op >= kOpCallGlobal && op <= kOpCallIndirect && op != kOpCallNative; };

    const size_t count = size / kInstructionSize;
    if (count == 0 || count > kMaxMachineInstructions) return {};
    // Every call has its budget call in front, or in front of the commit just before it, so
    // that the commit and the call stay next to each other as the compiler emits them.
    auto opAt = [&](size_t i) { return data[i * kInstructionSize] % kOpcodeCount; };
    auto afterCommit = [&](size_t i) { return isCall(opAt(i)) && i > 0 && opAt(i - 1) == kOpCommit; };
    auto budgetFirst = [&](size_t i) {
        return (isCall(opAt(i)) && !afterCommit(i)) || (opAt(i) == kOpCommit && i + 1 < count && isCall(opAt(i + 1)));
    };
    // Where each input instruction lands; a jump to such a call lands on its budget too.
    std::vector<uint32_t> at(count + 1);
    for (size_t i = 0, next = 0; i <= count; ++i) {
        at[i] = i < count && afterCommit(i) ? at[i - 1] : uint32_t(next);
        if (i < count) next += budgetFirst(i) ? 2 : 1;
    }
    std::string text = "fuzz_start:\n";
    uint32_t emitted = 0;
    auto emit = [&](const std::string& line) {
        if (emitted == at[count / 2]) text += "fuzz_middle:\n";
        text += line + "\n";
        ++emitted;
    };
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = data + i * kInstructionSize;
        uint32_t op = r[0] % kOpcodeCount;
        uint8_t modes[3] = {r[4], r[5], r[6]};
        uint32_t values[3] = {word(r + 7), word(r + 11), word(r + 15)};
        // Offsets mostly near their blocks, so most programs load; some do not.
        for (int k = 0; k < 3; ++k)
            if ((modes[k] & 3) != 0 && (modes[k] & 0x80) == 0) values[k] = uint32_t(int32_t(values[k]) % 80);
        if (budgetFirst(i)) emit("ncall " + std::to_string(kBudgetNative));
        if (isCall(op)) {
            // Mostly a slot that exists, and for an indirect call mostly the object itself.
            int slotOperand = op == kOpCallIndirect ? 1 : 0;
            if ((modes[slotOperand] & 0x80) == 0) {
                modes[slotOperand] = kImmediate;
                values[slotOperand] %= 3;
            }
            if (op == kOpCallIndirect && (modes[0] & 0x80) == 0) {
                modes[0] = kSelf;
                values[0] = 0;
            }
        }
        if (op == kOpCallNative && choose && (modes[0] & 3) == kImmediate) values[0] = choose(values[0]);
        if (op == kOpJump || op == kOpJumpIf || op == kOpJumpIfNot) {
            uint32_t room = uint32_t(count - i - 1);
            int k = op == kOpJump ? 0 : 1;
            if (room == 0) {
                op = kOpNop;
            } else {
                modes[k] = kImmediate;
                size_t target = i + 1 + values[k] % room;
                values[k] = at[target] - at[i];
            }
        }
        std::string line = "raw " + std::to_string(op);
        for (uint8_t m : modes) line += " " + std::to_string(m);
        for (uint32_t v : values) line += " " + std::to_string(v);
        emit(line);
    }
    return text;
}

}  // namespace KFuzz
