// Native calls and host-to-script events against Lua 5.4 doing the same work: a loop that calls
// a maths function a million times, and a host that calls a one-argument script function. Every
// benchmark checks its side's result against the one both must compute.
#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <algorithm>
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

// The same loops exist twice, as script assembly and as Lua source, each loaded once per process
// on first use. ScriptLoop passes its count and result through the script's global data, while
// LuaLoop uses the Lua stack. The event benchmarks call a small handler that adds up its
// arguments, so the total shows afterwards whether each call arrived. Expected results come from
// closed or short formulas in C++, independent of both interpreters.
constexpr int32_t kLoopCount = 1000000;

// g[4] is the iteration count; SqrtLoop sums the whole part of sqrt(i) (the same in float and
// double for every i below 2^24), MinLoop sums min(i, 5); Target.OnHit adds its argument to the
// object's own total.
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
  mov f[12], 0
sqrtTop:
  reserve 8
  addr t[0], f[16]
  itof t[4], f[8]
  commit 8
  ncall !Sqrt
  ftoi f[16], f[16]
  add f[12], f[12], f[16]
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

// The functions are held in locals, so the loops skip a table lookup per call. Floor division by 1
// drops the fraction of the root. The total behind OnHit lives as long as the Lua state and is not
// reset between runs.
const char* kLuaLoops = R"(
local sqrt, min = math.sqrt, math.min
function SqrtLoop(n)
  local s = 0
  for i = 0, n - 1 do s = s + sqrt(i) // 1 end
  return s
end
function MinLoop(n)
  local s = 0
  for i = 0, n - 1 do s = s + min(i, 5) end
  return s
end
local total = 0
function OnHit(x) total = total + x end
function Total() return total end
)";

void LoadProgram()
{
    // The library calls a benchmark function several times while it settles on an iteration count,
    // so loading has to happen only once.
    static bool loaded = false;
    if (loaded) return;
    std::vector<uint8_t> bytes;
    std::string error;
    if (!KTools::Assemble(kProgram, bytes, error) ||
        !LoadScriptProgramFromBytes(bytes.data(), bytes.size(), "NativeBench")) {
        fprintf(stderr, "NativeBench: the program does not load: %s\n", error.c_str());
        exit(1);
    }
    // Needs the loaded program, whose native table it fills in, and must come before the first
    // script call.
    InstallEngineNatives(KProgram::Get().Natives());
    // Byte offset 4 is g[4], the limit both script loops compare against.
    ScriptArena::WriteInt(GetGlobalData() + 4, kLoopCount);
    loaded = true;
}

lua_State* LuaState()
{
    static lua_State* state = nullptr;
    if (!state) {
        state = luaL_newstate();
        luaL_openlibs(state);
        // Running the chunk defines the global functions that the benchmarks fetch by name.
        if (luaL_dostring(state, kLuaLoops) != LUA_OK) {
            fprintf(stderr, "NativeBench: %s\n", lua_tostring(state, -1));
            exit(1);
        }
    }
    return state;
}

// What both sides compute for n iterations.
int64_t SqrtLoopResult(int64_t n)
{
    int64_t sum = 0;
    // The root's whole part is k for i from k*k up to (k+1)*(k+1) - 1, cut off at n. For n = 10
    // that is 3*1 + 5*2 + 1*3 = 16. For a million it is 666,166,500, which fits the script's
    // 32-bit integer.
    for (int64_t k = 1; k * k < n; ++k) sum += (std::min((k + 1) * (k + 1), n) - k * k) * k;
    return sum;
}
// The first five terms add up to 10 and each later one adds 5, so a million iterations give
// 4,999,985. At n = 5 both branches give 10.
int64_t MinLoopResult(int64_t n) { return n <= 5 ? n * (n - 1) / 2 : 10 + 5 * (n - 5); }
// The sum 0 + 1 + ... + (count - 1) of the event arguments, in 32 bits.
int32_t EventTotal(int64_t count) { return int32_t(uint32_t(uint64_t(count) * uint64_t(count - 1) / 2)); }

void ScriptLoop(benchmark::State& state, uint32_t slot, int64_t expected)
{
    LoadProgram();
    KThread* global = GetGlobalScriptObject();
    for (auto _ : state) {
        global->CallFunction(slot);
        // Byte offset 8 is g[8], where the script stores its sum. Each call starts the sum from 0,
        // so the same value is expected every time.
        if (ScriptArena::ReadInt(GetGlobalData() + 8) != expected) state.SkipWithError("wrong sum");
    }
    state.SetItemsProcessed(state.iterations() * kLoopCount);
}

void LuaLoop(benchmark::State& state, const char* function, int64_t expected)
{
    lua_State* L = LuaState();
    for (auto _ : state) {
        lua_getglobal(L, function);
        lua_pushinteger(L, kLoopCount);
        lua_call(L, 1, 1);
        // Read as a double because SqrtLoop returns a float and MinLoop an integer; both sums are
        // small enough to be exact.
        if (lua_tonumber(L, -1) != double(expected)) state.SkipWithError("wrong sum");
        // Takes the result off again, or the stack would grow with each pass.
        lua_pop(L, 1);
    }
    state.SetItemsProcessed(state.iterations() * kLoopCount);
}

// The slot is the number given in the program's function line: 0 for SqrtLoop, 1 for MinLoop.
void BM_ScriptNativeSqrtLoop(benchmark::State& state) { ScriptLoop(state, 0, SqrtLoopResult(kLoopCount)); }
void BM_LuaSqrtLoop(benchmark::State& state) { LuaLoop(state, "SqrtLoop", SqrtLoopResult(kLoopCount)); }
void BM_ScriptNativeMinIntLoop(benchmark::State& state) { ScriptLoop(state, 1, MinLoopResult(kLoopCount)); }
void BM_LuaMinLoop(benchmark::State& state) { LuaLoop(state, "MinLoop", MinLoopResult(kLoopCount)); }

void BM_ScriptEventOneInt(benchmark::State& state)
{
    LoadProgram();
    static ScriptEvent onHit("OnHit");
    // A new object for each run, so its total holds this run's events only; the check after the
    // loop counts on a start from zero.
    KUnknownPtr<KThread> target = CreateScriptObject(KClass::LookupClass("Target"), nullptr);
    int32_t i = 0;
    for (auto _ : state) onHit.Call(*target.Get(), "%i", i++);
    // After the loop i is the number of calls: 4 calls sum to 0 + 1 + 2 + 3 = 6. Long runs wrap at
    // 32 bits on both sides, so 100,000 calls give 704,982,704.
    if (ScriptArena::ReadInt(target->Data() + 4) != EventTotal(i)) state.SkipWithError("wrong total");
    state.SetItemsProcessed(state.iterations());
}

int64_t LuaTotal(lua_State* L)
{
    lua_getglobal(L, "Total");
    lua_call(L, 0, 1);
    int64_t total = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return total;
}

void BM_LuaPcallOneInt(benchmark::State& state)
{
    lua_State* L = LuaState();
    lua_getglobal(L, "OnHit");
    // luaL_ref pops the function and stores it under an integer key, so the loop fetches it
    // without a lookup by name.
    int function = luaL_ref(L, LUA_REGISTRYINDEX);
    // The Lua total carries over from earlier runs, so only the growth since this point is
    // checked.
    int64_t before = LuaTotal(L);
    lua_Integer i = 0;
    for (auto _ : state) {
        // lua_pcall consumes the function and its argument, so both are pushed again for each
        // call.
        lua_rawgeti(L, LUA_REGISTRYINDEX, function);
        lua_pushinteger(L, i++);
        // A failed call leaves an error message, popped to keep the stack level; the total then
        // misses that argument.
        if (lua_pcall(L, 1, 0, 0) != LUA_OK) lua_pop(L, 1);
    }
    // Lua adds in 64 bits, so the difference is cut to 32 to compare with EventTotal.
    if (int32_t(uint32_t(uint64_t(LuaTotal(L) - before))) != EventTotal(i)) state.SkipWithError("wrong total");
    luaL_unref(L, LUA_REGISTRYINDEX, function);
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_ScriptNativeSqrtLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaSqrtLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScriptNativeMinIntLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaMinLoop)->Unit(benchmark::kMillisecond);
// No unit is set, so the two event benchmarks report in nanoseconds, one call per iteration.
BENCHMARK(BM_ScriptEventOneInt);
BENCHMARK(BM_LuaPcallOneInt);

BENCHMARK_MAIN();
