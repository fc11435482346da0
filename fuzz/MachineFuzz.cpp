// Runs arbitrary instructions: each 19 bytes of input become one instruction of a small program
// that the global object calls and an object runs over a few ticks. Jumps only go forward, and
// every call (global, own, self or indirect) first spends one unit of a budget that a native
// keeps (before the commit in front of it, if there is one), so every run ends; whatever the operands address, the machine must refuse the program,
// fault the object or carry on, never touch memory outside the script arena.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/script/Instructions.h"
#include "engine/script/KProgram.h"
#include "engine/script/ScriptObject.h"
#include "tools/ksasm/Assembler.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace {

constexpr size_t kMaxInstructions = 64;
constexpr int kTicks = 3;
constexpr int kCallBudget = 1000;
constexpr uint32_t kBudgetNative = 1;
// Mode bytes: an immediate, and the object's own data (s[0] is its reference to itself).
constexpr uint8_t kImmediate = 0;
constexpr uint8_t kSelf = 1 | 2 << 2;

int g_callsLeft = 0;

int SpendBudget(KThread*, Managed*)
{
    if (--g_callsLeft < 0) throw ScriptException("Call budget spent");
    return 0;
}

uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool IsCall(uint32_t op) { return op >= kOpCallGlobal && op <= kOpCallIndirect && op != kOpCallNative; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t count = size / kInstructionSize;
    if (count == 0 || count > kMaxInstructions) return 0;
    // Every call has its budget call in front, or in front of the commit just before it, so
    // that the commit and the call stay next to each other as the compiler emits them.
    auto opAt = [&](size_t i) { return data[i * kInstructionSize] % kOpcodeCount; };
    auto afterCommit = [&](size_t i) { return IsCall(opAt(i)) && i > 0 && opAt(i - 1) == kOpCommit; };
    auto budgetFirst = [&](size_t i) {
        return (IsCall(opAt(i)) && !afterCommit(i)) ||
               (opAt(i) == kOpCommit && i + 1 < count && IsCall(opAt(i + 1)));
    };
    // Where each input instruction lands; a jump to such a call lands on its budget too.
    std::vector<uint32_t> at(count + 1);
    for (size_t i = 0, next = 0; i <= count; ++i) {
        at[i] = i < count && afterCommit(i) ? at[i - 1] : uint32_t(next);
        if (i < count) next += budgetFirst(i) ? 2 : 1;
    }
    std::string middle = std::to_string(at[count / 2]);
    std::string text =
        "natives 4\n"
        "class Global\n size 64\n function Run 1 64 0\n function Half 2 32 " + middle + "\nend\n"
        "class Actor\n size 64\n function Top 1 32 0\n function Half 2 16 " + middle +
        "\n state Go 1 32 0\n end\n initial 1\nend\n";
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = data + i * kInstructionSize;
        uint32_t op = r[0] % kOpcodeCount;
        uint8_t modes[3] = {r[4], r[5], r[6]};
        uint32_t values[3] = {Word(r + 7), Word(r + 11), Word(r + 15)};
        // Offsets mostly near their blocks, so most programs load; some do not.
        for (int k = 0; k < 3; ++k)
            if ((modes[k] & 3) != 0 && (modes[k] & 0x80) == 0) values[k] = uint32_t(int32_t(values[k]) % 80);
        if (budgetFirst(i)) text += "ncall " + std::to_string(kBudgetNative) + "\n";
        if (IsCall(op)) {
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
        text += "raw " + std::to_string(op);
        for (uint8_t m : modes) text += " " + std::to_string(m);
        for (uint32_t v : values) text += " " + std::to_string(v);
        text += "\n";
    }
    std::vector<uint8_t> bytes;
    std::string error;
    if (!KTools::Assemble(text, bytes, error)) return 0;
    if (!LoadScriptProgramFromBytes(bytes.data(), bytes.size(), "Scripts.prg")) return 0;
    KProgram::Get().Natives().Install(kBudgetNative, &SpendBudget);
    g_callsLeft = kCallBudget;
    try {
        GetGlobalScriptObject()->CallFunction(1);
    } catch (const Exception&) {
    }
    try {
        KUnknownPtr<KThread> actor = CreateScriptObject(KProgram::Get().Class(1), nullptr);
        for (int t = 0; t < kTicks; ++t) actor->Tick(0.5f);
        actor->CallFunction(2);
    } catch (const Exception&) {
    }
    UnloadScriptProgram();
    return 0;
}
