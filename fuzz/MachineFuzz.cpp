// Runs arbitrary instructions (MachineProgram.h) in a small program that the global object calls
// and an object runs over a few ticks; whatever the operands address, the machine must refuse the
// program, fault the object or carry on, never touch memory outside the script arena.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/script/KProgram.h"
#include "engine/script/ScriptObject.h"
#include "fuzz/MachineProgram.h"
#include "tools/ksasm/Assembler.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace {

constexpr int kTicks = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string code = KFuzz::MachineCode(data, size);
    if (code.empty()) return 0;
    std::string text =
        "natives 4\n"
        "class Global\n size 64\n function Run 1 64 @fuzz_start\n function Half 2 32 @fuzz_middle\nend\n"
        "class Actor\n size 64\n function Top 1 32 @fuzz_start\n function Half 2 16 @fuzz_middle\n"
        " state Go 1 32 @fuzz_start\n end\n initial 1\nend\n" + code;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!KTools::Assemble(text, bytes, error)) return 0;
    if (!LoadScriptProgramFromBytes(bytes.data(), bytes.size(), "Scripts.prg")) return 0;
    KProgram::Get().Natives().Install(KFuzz::kBudgetNative, &KFuzz::SpendMachineBudget);
    KFuzz::g_machineCallsLeft = KFuzz::kMachineCallBudget;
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
