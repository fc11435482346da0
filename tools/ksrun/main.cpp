// ksrun: runs a script program the way the engine does, without the engine around it.
//   ksrun [--call NAME]... [--spawn CLASS]... [--ticks N] [--dt SECONDS]
// Loads "Scripts.prg" from the working folder, creates the global object, calls the named global
// functions, creates one object of each named class with no owner, then ticks the global object
// and every spawned object N times. The engine natives are installed, as the application does.
// The log goes to standard output. Exit 1 when the program does not load.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/Log.h"
#include "engine/script/EngineNatives.h"
#include "engine/script/KProgram.h"
#include "engine/script/ScriptObject.h"
#include "tools/toollog/ToolLog.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace {

constexpr float kDefaultFrameTime = 1.0f / 60.0f;

// Class 0's own function of that name.
const KFunction* FindGlobalFunction(const char* name)
{
    KProgram& program = KProgram::Get();
    for (const KFunction& f : program.Class(0)->functions)
        if (program.Identifier(f.name).Equals(name)) return &f;
    return nullptr;
}

KClass* FindClass(const char* name)
{
    KProgram& program = KProgram::Get();
    for (uint32_t i = 0; i < program.ClassCount(); ++i)
        if (program.Class(i)->name.Equals(name)) return program.Class(i);
    return nullptr;
}

int Run(const std::vector<const char*>& calls, const std::vector<const char*>& spawns, long ticks, float dt);

}  // namespace

int main(int argc, char** argv)
{
    std::vector<const char*> calls, spawns;
    long ticks = 0;
    float dt = kDefaultFrameTime;
    for (int i = 1; i < argc; ++i) {
        bool hasValue = i + 1 < argc;
        if (!strcmp(argv[i], "--call") && hasValue) calls.push_back(argv[++i]);
        else if (!strcmp(argv[i], "--spawn") && hasValue) spawns.push_back(argv[++i]);
        else if (!strcmp(argv[i], "--ticks") && hasValue) ticks = strtol(argv[++i], nullptr, 10);
        else if (!strcmp(argv[i], "--dt") && hasValue) dt = strtof(argv[++i], nullptr);
        else {
            fprintf(stderr, "usage: ksrun [--call NAME]... [--spawn CLASS]... [--ticks N] [--dt SECONDS]\n");
            return 2;
        }
    }
    int status;
    {
        KTools::ToolLog log(stdout, false);
        status = Run(calls, spawns, ticks, dt);
    }
    return status;
}

namespace {

int Run(const std::vector<const char*>& calls, const std::vector<const char*>& spawns, long ticks, float dt)
{
    if (!LoadScriptProgram()) return 1;
    InstallEngineNatives(KProgram::Get().Natives());

    KThread* global = GetGlobalScriptObject();
    for (const char* name : calls) {
        const KFunction* f = FindGlobalFunction(name);
        if (!f) {
            Log("ksrun: no global function '%s'.\n", name);
            continue;
        }
        try {
            global->CallFunction(f->slot);
        } catch (const Exception& e) {
            Log("%s.\n", e.GetText().CStr());
        }
    }
    std::vector<KUnknownPtr<KThread>> objects;
    for (const char* name : spawns) {
        KClass* cls = FindClass(name);
        if (!cls) {
            Log("ksrun: no class '%s'.\n", name);
            continue;
        }
        try {
            objects.push_back(CreateScriptObject(cls, nullptr));
        } catch (const Exception& e) {
            Log("%s.\n", e.GetText().CStr());
        }
    }
    for (long t = 0; t < ticks; ++t) {
        global->Tick(dt);
        for (auto& object : objects) object->Tick(dt);
    }
    objects.clear();
    DestroyGlobalScriptObject();
    UnloadScriptProgram();
    return 0;
}

}  // namespace
