// ksrun: runs a script program the way the engine does, without the engine around it.
//   ksrun [--call NAME[:ARGS]]... [--spawn CLASS]... [--event CLASS.EVENT[:ARGS]]... [--ticks N] [--dt SECONDS]
// Loads "Scripts.prg" from the working folder, creates the global object, calls the named global
// functions, creates one object of each named class with no owner, calls each event on every
// spawned object of its class, then ticks the global object and every spawned object N times.
// ARGS are typed and comma-separated: i=20, f=1.5, b=1. The engine natives are installed, as the
// application does. The log goes to standard output; each script fault is logged with its class,
// function and instruction. Exit 1 when the program does not load or an argument is wrong.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "engine/foundation/Log.h"
#include "engine/script/EngineNatives.h"
#include "engine/script/KProgram.h"
#include "engine/script/ScriptEvent.h"
#include "engine/script/ScriptObject.h"
#include "tools/toollog/ToolLog.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace {

constexpr float kDefaultFrameTime = 1.0f / 60.0f;
constexpr const char* kUsage =
    "usage: ksrun [--call NAME[:ARGS]]... [--spawn CLASS]... [--event CLASS.EVENT[:ARGS]]... [--ticks N] "
    "[--dt SECONDS]\n";

// NAME[:i=1,f=2.5,b=0]: the name, the argument format and the arguments.
struct Invocation {
    std::string name, format;
    std::vector<ScriptArg> args;
};

bool ParseInvocation(const char* text, Invocation& out)
{
    std::string s = text;
    size_t colon = s.find(':');
    out.name = s.substr(0, colon);
    if (out.name.empty()) return false;
    if (colon == std::string::npos) return true;
    std::string rest = s.substr(colon + 1);
    size_t start = 0;
    while (start <= rest.size()) {
        size_t end = rest.find(',', start);
        if (end == std::string::npos) end = rest.size();
        std::string arg = rest.substr(start, end - start);
        if (arg.size() < 3 || arg[1] != '=') return false;
        const char* value = arg.c_str() + 2;
        char* stop = nullptr;
        errno = 0;
        if (arg[0] == 'i' || arg[0] == 'b') {
            long v = strtol(value, &stop, 10);
            if (*stop || errno || v < INT32_MIN || v > INT32_MAX || (arg[0] == 'b' && v != 0 && v != 1)) return false;
            out.args.push_back(arg[0] == 'i' ? ScriptArg(int32_t(v)) : ScriptArg(v != 0));
        } else if (arg[0] == 'f') {
            float v = strtof(value, &stop);
            if (*stop || errno) return false;
            out.args.push_back(ScriptArg(v));
        } else {
            return false;
        }
        out.format += std::string("%") + arg[0];
        start = end + 1;
    }
    return out.args.size() <= size_t(kMaxFormatArgs);
}

// Class 0's own function of that name.
const KFunction* FindGlobalFunction(const std::string& name)
{
    KProgram& program = KProgram::Get();
    for (const KFunction& f : program.Class(0)->functions)
        if (program.Identifier(f.name).Equals(name.c_str())) return &f;
    return nullptr;
}

KClass* FindClass(const std::string& name)
{
    KProgram& program = KProgram::Get();
    for (uint32_t i = 0; i < program.ClassCount(); ++i)
        if (program.Class(i)->name.Equals(name.c_str())) return program.Class(i);
    return nullptr;
}

struct Options {
    std::vector<Invocation> calls, events;
    std::vector<const char*> spawns;
    long ticks = 0;
    float dt = kDefaultFrameTime;
};

int Run(const Options& options);

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        bool hasValue = i + 1 < argc;
        const char* value = hasValue ? argv[i + 1] : "";
        char* stop = nullptr;
        Invocation invocation;
        bool good = hasValue;
        if (!strcmp(argv[i], "--call") && hasValue) {
            good = ParseInvocation(value, invocation);
            options.calls.push_back(invocation);
        } else if (!strcmp(argv[i], "--event") && hasValue) {
            good = ParseInvocation(value, invocation) && invocation.name.find('.') != std::string::npos;
            options.events.push_back(invocation);
        } else if (!strcmp(argv[i], "--spawn") && hasValue) {
            options.spawns.push_back(value);
        } else if (!strcmp(argv[i], "--ticks") && hasValue) {
            options.ticks = strtol(value, &stop, 10);
            good = *stop == 0 && options.ticks >= 0;
        } else if (!strcmp(argv[i], "--dt") && hasValue) {
            options.dt = strtof(value, &stop);
            good = *stop == 0 && std::isfinite(options.dt);
        } else {
            fputs(kUsage, stderr);
            return 2;
        }
        if (!good) {
            fprintf(stderr, "Error: bad value for %s: '%s'\n", argv[i], value);
            return 1;
        }
        ++i;
    }
    int status;
    {
        KTools::ToolLog log(stdout, false);
        status = Run(options);
    }
    return status;
}

namespace {

int Run(const Options& options)
{
    if (!LoadScriptProgram()) return 1;
    InstallEngineNatives(KProgram::Get().Natives());

    KThread* global = GetGlobalScriptObject();
    for (const Invocation& call : options.calls) {
        const KFunction* f = FindGlobalFunction(call.name);
        if (!f) {
            Log("ksrun: no global function '%s'.\n", call.name.c_str());
            continue;
        }
        try {
            if (PushArgs(*global, call.format.c_str(), call.args.data(), int(call.args.size())))
                global->CallFunction(f->slot);
        } catch (const Exception& e) {
            LogException(e);
        }
    }
    std::vector<KUnknownPtr<KThread>> objects;
    for (const char* name : options.spawns) {
        KClass* cls = FindClass(name);
        if (!cls) {
            Log("ksrun: no class '%s'.\n", name);
            continue;
        }
        try {
            objects.push_back(CreateScriptObject(cls, nullptr));
        } catch (const Exception& e) {
            LogException(e);
        }
    }
    for (const Invocation& event : options.events) {
        size_t dot = event.name.find('.');
        std::string className = event.name.substr(0, dot);
        // Events keep their name for the life of the process, as the engine's static ones do.
        static std::deque<std::string> eventNames;
        eventNames.push_back(event.name.substr(dot + 1));
        ScriptEvent site(eventNames.back().c_str());
        bool called = false;
        for (auto& object : objects) {
            if (!object->Class()->name.Equals(className.c_str())) continue;
            try {
                called |= site.Call(*object.Get(), event.format.c_str(), event.args.data(), int(event.args.size()));
            } catch (const Exception& e) {
                called = true;
                LogException(e);
            }
        }
        if (!called) Log("ksrun: no object ran '%s'.\n", event.name.c_str());
    }
    for (long t = 0; t < options.ticks; ++t) {
        global->Tick(options.dt);
        for (auto& object : objects) object->Tick(options.dt);
    }
    objects.clear();
    DestroyGlobalScriptObject();
    UnloadScriptProgram();
    return 0;
}

}  // namespace
