// Native calls and host-to-script events against Lua 5.4 doing the same work: a loop that calls
// a maths function a million times, and a host that calls a one-argument script function.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/foundation/Log.h"
#include "engine/script/EngineNatives.h"
#include "engine/script/KProgram.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptEvent.h"
#include "engine/script/ScriptObject.h"
#include "tools/ksasm/Assembler.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace {

constexpr int32_t kLoopCount = 1000000;

// g[4] is the iteration count; SqrtLoop sums sqrt(i), MinLoop sums min(i, 5); Target.OnHit adds
// its argument to the object's own total.
const char* kProgram = R"(
natives 0
native Sqrt 38
native MinInt 48
class Global
  size 16
  function SqrtLoop 0 24 @sqrtLoop
  function MinLoop 1 24 @minLoop
end
class Target
  size 8
  var total int 4
  function OnHit 0 8 @onHit
end
code
sqrtLoop:
  mov f[8], 0
  mov f[12], 0.0f
sqrtTop:
  reserve 8
  addr t[0], f[16]
  itof t[4], f[8]
  commit 8
  ncall !Sqrt
  fadd f[12], f[12], f[16]
  add f[8], f[8], 1
  lt f[20], f[8], g[4]
  jnz f[20], @sqrtTop
  mov g[8], f[12]
  ret 0
minLoop:
  mov f[8], 0
  mov f[12], 0
minTop:
  reserve 12
  addr t[0], f[16]
  mov t[4], f[8]
  mov t[8], 5
  commit 12
  ncall !MinInt
  add f[12], f[12], f[16]
  add f[8], f[8], 1
  lt f[20], f[8], g[4]
  jnz f[20], @minTop
  mov g[8], f[12]
  ret 0
onHit:
  add s[4], s[4], f[-4]
  ret 4
)";

const char* kLuaLoops = R"(
local sqrt, min = math.sqrt, math.min
function SqrtLoop(n)
  local s = 0.0
  for i = 0, n - 1 do s = s + sqrt(i) end
  return s
end
function MinLoop(n)
  local s = 0
  for i = 0, n - 1 do s = s + min(i, 5) end
  return s
end
local total = 0
function OnHit(x) total = total + x end
)";

void LoadProgram()
{
    static bool loaded = false;
    if (loaded) return;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!KTools::Assemble(kProgram, bytes, error) ||
        !LoadScriptProgramFromBytes(bytes.data(), bytes.size(), "NativeBench")) {
        fprintf(stderr, "NativeBench: the program does not load: %s\n", error.c_str());
        exit(1);
    }
    InstallEngineNatives(KProgram::Get().Natives());
    ScriptArena::WriteInt(GetGlobalData() + 4, kLoopCount);
    loaded = true;
}

lua_State* LuaState()
{
    static lua_State* state = nullptr;
    if (!state) {
        state = luaL_newstate();
        luaL_openlibs(state);
        if (luaL_dostring(state, kLuaLoops) != LUA_OK) {
            fprintf(stderr, "NativeBench: %s\n", lua_tostring(state, -1));
            exit(1);
        }
    }
    return state;
}

void ScriptLoop(benchmark::State& state, uint32_t slot)
{
    LoadProgram();
    KThread* global = GetGlobalScriptObject();
    for (auto _ : state) {
        global->CallFunction(slot);
        benchmark::DoNotOptimize(ScriptArena::ReadWord(GetGlobalData() + 8));
    }
    state.SetItemsProcessed(state.iterations() * kLoopCount);
}

void LuaLoop(benchmark::State& state, const char* function)
{
    lua_State* L = LuaState();
    for (auto _ : state) {
        lua_getglobal(L, function);
        lua_pushinteger(L, kLoopCount);
        lua_call(L, 1, 1);
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * kLoopCount);
}

void BM_ScriptNativeSqrtLoop(benchmark::State& state) { ScriptLoop(state, 0); }
void BM_LuaSqrtLoop(benchmark::State& state) { LuaLoop(state, "SqrtLoop"); }
void BM_ScriptNativeMinIntLoop(benchmark::State& state) { ScriptLoop(state, 1); }
void BM_LuaMinLoop(benchmark::State& state) { LuaLoop(state, "MinLoop"); }

void BM_ScriptEventOneInt(benchmark::State& state)
{
    LoadProgram();
    static ScriptEvent onHit("OnHit");
    KUnknownPtr<KThread> target = CreateScriptObject(KClass::LookupClass("Target"), nullptr);
    int32_t i = 0;
    for (auto _ : state) onHit.Call(*target.Get(), "%i", i++);
    benchmark::DoNotOptimize(ScriptArena::ReadInt(target->Data() + 4));
    state.SetItemsProcessed(state.iterations());
}

void BM_LuaPcallOneInt(benchmark::State& state)
{
    lua_State* L = LuaState();
    lua_getglobal(L, "OnHit");
    int function = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_Integer i = 0;
    for (auto _ : state) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, function);
        lua_pushinteger(L, i++);
        if (lua_pcall(L, 1, 0, 0) != LUA_OK) lua_pop(L, 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, function);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_ScriptNativeSqrtLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaSqrtLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptNativeMinIntLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaMinLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptEventOneInt);
BENCHMARK(BM_LuaPcallOneInt);

BENCHMARK_MAIN();
