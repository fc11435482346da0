// Runs arbitrary instructions: each 19 bytes of input become one instruction of a small program
// that the global object calls and an object runs over a few ticks. Calls become no-ops and
// jumps only go forward, so every run ends; whatever the operands address, the machine must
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

uint32_t Word(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    size_t count = size / kInstructionSize;
    if (count == 0 || count > kMaxInstructions) return 0;
    std::string text =
        "natives 4\n"
        "class Global\n size 64\n function Run 1 64 0\nend\n"
        "class Actor\n size 64\n state Go 1 32 0\n end\n initial 1\nend\n";
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = data + i * kInstructionSize;
        uint32_t op = r[0] % kOpcodeCount;
        uint8_t modes[3] = {r[4], r[5], r[6]};
        uint32_t values[3] = {Word(r + 7), Word(r + 11), Word(r + 15)};
        if (op >= kOpCallGlobal && op <= kOpCallIndirect) op = kOpNop;
        if (op == kOpJump || op == kOpJumpIf || op == kOpJumpIfNot) {
            uint32_t room = uint32_t(count - i - 1);
            int k = op == kOpJump ? 0 : 1;
            if (room == 0) {
                op = kOpNop;
            } else {
                modes[k] = 0;
                values[k] = 1 + values[k] % room;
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
    try {
        GetGlobalScriptObject()->CallFunction(1);
    } catch (const Exception&) {
    }
    try {
        KUnknownPtr<KThread> actor = CreateScriptObject(KProgram::Get().Class(1), nullptr);
        for (int t = 0; t < kTicks; ++t) actor->Tick(0.5f);
    } catch (const Exception&) {
    }
    UnloadScriptProgram();
    return 0;
}
