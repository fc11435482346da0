// The script machine against Lua 5.4 on the same work, in one run. Each benchmark reports items
// per second; an item is one loop iteration, one call of fib, or one object tick. Lua gets its
// fastest idiom (numeric for, a local recursive function), and every benchmark checks its side's
// result against the one both must compute.
#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/foundation/Log.h"
#include "engine/script/KProgram.h"
#include "engine/script/ScriptObject.h"
#include "tools/ksasm/Assembler.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace {

// This is the n both machines get for the four loop benchmarks. The sum 1..n is then
// 50,000,005,000,000, which no longer fits in 32 bits, so the integer check compares wrapped
// values.
constexpr int32_t kLoopCount = 10'000'000;
constexpr int32_t kFibArgument = 27;
constexpr int64_t kFibCalls = 635'621;  // calls of fib(27): 2 fib(28) - 1
constexpr int kObjects = 1000;
constexpr int kTicks = 1000;
// Powers of two, so both sides count the same wake-ups: one every four ticks.
constexpr float kFrameTime = 1.0f / 64.0f;

// What both sides compute. The integer loop sums 1..n in 32 bits; the float loop's x = x/2 + 1
// settles on 2 in either precision; a sleeper woken once every four ticks has counted
// (ticks - 1) / 4 after its first tick, which only starts its first sleep.
int32_t IntLoopResult(int64_t n) { return int32_t(uint32_t(uint64_t(n) * uint64_t(n + 1) / 2)); }
constexpr double kFloatLoopResult = 2.0;
constexpr int32_t kFibResult = 196418;
// Example: tick 1 starts the first sleep and ticks 2 to 5 use up its 0.0625 s, so five ticks give
// (5 - 1) / 4 = 1, and 1000 ticks give 999 / 4 = 249.
int64_t SleeperCount(int64_t ticks) { return ticks > 0 ? (ticks - 1) / 4 : 0; }

// [SECTION] Our machine

const char* kProgram = R"(
class Global
  size 32
  function IntLoop 1 24 @intLoop
  function FloatLoop 2 24 @floatLoop
  function Fib 3 16 @fib
  function RunFib 4 8 @runFib
end
class Fields
  size 32
  function OwnFields 1 24 @ownFields
  function OtherFields 2 24 @otherFields
end
class Sleeper
  size 8
  state Loop 1 0 @sleepLoop
  end
  initial 1
end
code
; g[4] = the loop count
intLoop:
  mov f[8], 0
  mov f[12], 0
intNext:
  add f[8], f[8], 1
  add f[12], f[12], f[8]
  lt f[16], f[8], g[4]
  jnz f[16], @intNext
  mov g[8], f[12]
  ret 0
floatLoop:
  mov f[8], 0
  mov f[12], 0.0f
floatNext:
  add f[8], f[8], 1
  fmul f[12], f[12], 0.5f
  fadd f[12], f[12], 1.0f
  lt f[16], f[8], g[4]
  jnz f[16], @floatNext
  mov g[8], f[12]
  ret 0
runFib:
  reserve 8
  addr t[0], g[8]
  mov t[4], g[4]
  commit 8
  gcall %Fib
  ret 0
; fib(result address, n)
fib:
  lt f[8], f[-4], 2
  jz f[8], @fibRecurse
  mov *f[-8], f[-4]
  ret 8
fibRecurse:
  reserve 8
  addr t[0], f[8]
  sub t[4], f[-4], 1
  commit 8
  gcall %Fib
  reserve 8
  addr t[0], f[12]
  sub t[4], f[-4], 2
  commit 8
  gcall %Fib
  add *f[-8], f[8], f[12]
  ret 8
; s[4] a, s[8] b, s[12] a reference to another Fields object
ownFields:
  mov f[8], 0
ownNext:
  add f[8], f[8], 1
  add s[4], s[4], s[8]
  lt f[16], f[8], g[4]
  jnz f[16], @ownNext
  ret 0
otherFields:
  mov f[8], 0
otherNext:
  add f[8], f[8], 1
  add f[12], s[12], 4
  add *f[12], *f[12], s[8]
  lt f[16], f[8], g[4]
  jnz f[16], @otherNext
  ret 0
sleepLoop:
  sleep 0.0625f
  yield
  popwait
  add s[4], s[4], 1
  jmp @sleepLoop
)";

// Assembles and loads the program above for as long as the object lives, and hides the two global
// slots its functions share with C++: the count goes in at g[4] and the result comes out at g[8].
// The slot numbers and byte offsets used in the benchmarks below repeat those in the program text,
// so both must change together.
struct Machine {
    Machine()
    {
        SetLogFile("/tmp/karvex-script-bench.log");
        std::vector<uint8_t> bytes;
        std::string error;
        // The || makes the load run only on bytes that assembled.
        if (!KTools::Assemble(kProgram, bytes, error) ||
            !LoadScriptProgramFromBytes(bytes.data(), bytes.size(), "Scripts.prg")) {
            fprintf(stderr, "bench program: %s\n", error.c_str());
            abort();
        }
    }
    ~Machine() { UnloadScriptProgram(); }
    // The count stays in the global data between benchmarks, so each one that reads g[4] must set
    // it first: after the fib run it would still be 27, not the loop count.
    static void SetCount(int32_t n) { ScriptArena::WriteInt(GetGlobalData() + 4, n); }
    // Reads g[8] as an integer, which suits IntLoop and RunFib. FloatLoop leaves a float in the
    // same bytes, so its benchmark reads them with ReadFloat instead.
    static int32_t Result() { return ScriptArena::ReadInt(GetGlobalData() + 8); }
};

// The machine is built on the first call and unloaded at exit, so a run filtered to the Lua side
// never assembles the program. Script objects must be gone by then; the benchmarks hold theirs in
// locals.
Machine& GetMachine()
{
    static Machine machine;
    return machine;
}

void Ours_IntLoop(benchmark::State& state)
{
    GetMachine();
    Machine::SetCount(kLoopCount);
    for (auto _ : state) {
        GetGlobalScriptObject()->CallFunction(1);
        if (Machine::Result() != IntLoopResult(kLoopCount)) state.SkipWithError("wrong sum");
    }
    state.SetItemsProcessed(state.iterations() * kLoopCount);
}

void Ours_FloatLoop(benchmark::State& state)
{
    GetMachine();
    Machine::SetCount(kLoopCount);
    for (auto _ : state) {
        GetGlobalScriptObject()->CallFunction(2);
        // Exact equality is right here: x goes 1, 1.5, 1.75 and halves its distance to 2 with each
        // step until rounding gives exactly 2, and 2 * 0.5 + 1 is 2 again.
        if (ScriptArena::ReadFloat(GetGlobalData() + 8) != float(kFloatLoopResult)) state.SkipWithError("wrong x");
    }
    state.SetItemsProcessed(state.iterations() * kLoopCount);
}

void Ours_Fib(benchmark::State& state)
{
    GetMachine();
    Machine::SetCount(kFibArgument);
    for (auto _ : state) {
        // Slot 4 is RunFib, not Fib itself. Fib expects a result address and n on the script
        // stack, and RunFib pushes them: the address of g[8], then the value of g[4].
        GetGlobalScriptObject()->CallFunction(4);
        if (Machine::Result() != kFibResult) state.SkipWithError("wrong fib");
    }
    state.SetItemsProcessed(state.iterations() * kFibCalls);
}

// Runs OwnFields (slot 1) or OtherFields (slot 2) on one Fields object that refers to a second.
// Both functions add the b of self; they differ in whose a receives it, directly or through the
// reference.
void OursFields(benchmark::State& state, uint32_t slot)
{
    GetMachine();
    Machine::SetCount(kLoopCount);
    // Classes are numbered in the order of the program text, from 0: Global, Fields, Sleeper.
    KClass* fields = KProgram::Get().Class(1);
    KUnknownPtr<KThread> self = CreateScriptObject(fields, nullptr);
    KUnknownPtr<KThread> other = CreateScriptObject(fields, nullptr);
    // With b = 1, n rounds add exactly n, so the field must end equal to kLoopCount. Only self
    // needs a b, as both functions read s[8] of the object they run on.
    ScriptArena::WriteInt(self->Data() + 8, 1);
    // OtherFields takes s[12] plus 4 as the address of the other object's a, so the reference must
    // hold the address of that object's data.
    AssignScriptReference(self->Data() + 12, other->Data());
    // The field that slot adds b to n times.
    ScriptAddress field = slot == 1 ? self->Data() + 4 : other->Data() + 4;
    for (auto _ : state) {
        // The script adds to what is there, so without this reset the second iteration would end
        // at 20,000,000 and fail the check.
        ScriptArena::WriteInt(field, 0);
        self->CallFunction(slot);
        if (ScriptArena::ReadInt(field) != kLoopCount) state.SkipWithError("wrong field");
    }
    // Locals are destroyed in reverse order, other before self, so the reference is cleared while
    // both pointers still hold their objects.
    AssignScriptReference(self->Data() + 12, 0);
    state.SetItemsProcessed(state.iterations() * kLoopCount);
}
void Ours_OwnFields(benchmark::State& state) { OursFields(state, 1); }
void Ours_OtherFields(benchmark::State& state) { OursFields(state, 2); }

// The objects are made once, outside the timing, and keep sleeping and counting from one iteration
// to the next. The count can therefore be checked only at the end, against all ticks run.
void Ours_Sleepers(benchmark::State& state)
{
    GetMachine();
    KClass* sleeper = KProgram::Get().Class(2);
    std::vector<KUnknownPtr<KThread>> objects;
    for (int i = 0; i < kObjects; ++i) objects.push_back(CreateScriptObject(sleeper, nullptr));
    // Every object gets its tick before the next tick starts, the same order TickSleepers uses on
    // the Lua side.
    for (auto _ : state)
        for (int t = 0; t < kTicks; ++t)
            for (auto& object : objects) object->Tick(kFrameTime);
    int64_t counted = 0;
    for (auto& object : objects) counted += ScriptArena::ReadInt(object->Data() + 4);
    // Ticks are multiplied up before the division, since a sleep can span two iterations: two
    // iterations are 2000 ticks and 499 wake-ups an object, not twice 249.
    if (counted != kObjects * SleeperCount(int64_t(state.iterations()) * kTicks)) state.SkipWithError("wrong count");
    state.SetItemsProcessed(state.iterations() * kObjects * kTicks);
}

// [SECTION] Lua 5.4

const char* kLuaProgram = R"(
function IntLoop(n)
  local acc = 0
  for i = 1, n do
    acc = acc + i
  end
  return acc
end
function FloatLoop(n)
  local x = 0.0
  for i = 1, n do
    x = x * 0.5 + 1.0
  end
  return x
end
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
function Fib(n)
  return fib(n)
end
function OwnFields(self, n)
  for i = 1, n do
    self.a = self.a + self.b
  end
  return self.a
end
function OtherFields(self, n)
  for i = 1, n do
    local other = self.other
    other.a = other.a + self.b
  end
  return self.other.a
end
local function Sleeper(object)
  while true do
    local left = 0.0625
    while left > 0 do
      left = left - coroutine.yield()
    end
    object.count = object.count + 1
  end
end
function MakeSleepers(count)
  local list, objects = {}, {}
  for i = 1, count do
    local object = { count = 0 }
    -- Started by its first tick, like a script object's state.
    list[i] = coroutine.create(function() Sleeper(object) end)
    objects[i] = object
  end
  return list, objects
end
function TickSleepers(list, ticks, dt)
  local resume = coroutine.resume
  for t = 1, ticks do
    for i = 1, #list do
      resume(list[i], dt)
    end
  end
end
function CountSleepers(objects)
  local total = 0
  for i = 1, #objects do total = total + objects[i].count end
  return total
end
)";

// Owns the one Lua state. Running the chunk defines its global functions; fib and Sleeper are
// local to it and are reached through Fib and MakeSleepers.
struct Lua {
    Lua() : L(luaL_newstate())
    {
        luaL_openlibs(L);
        if (luaL_dostring(L, kLuaProgram) != LUA_OK) {
            fprintf(stderr, "lua: %s\n", lua_tostring(L, -1));
            abort();
        }
    }
    ~Lua() { lua_close(L); }
    lua_State* L;
};

// All Lua benchmarks share this state, so each must leave the stack as it found it and release its
// registry references.
Lua& GetLua()
{
    static Lua lua;
    return lua;
}

// Calls name(n) and returns its one result.
double LuaCallWithInteger(const char* name, int64_t n)
{
    lua_State* L = GetLua().L;
    lua_getglobal(L, name);
    lua_pushinteger(L, n);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) abort();
    // The result passes through a double, which is exact for integers up to 2^53, far above the
    // largest sum here. A result that is no number reads as 0, which none of the callers expects.
    double result = lua_tonumber(L, -1);
    lua_pop(L, 1);
    return result;
}

void Lua_IntLoop(benchmark::State& state)
{
    // Lua adds in 64 bits, so its sum is cut to 32 before the comparison: 50,000,005,000,000
    // becomes -2,004,260,032. The step through int64_t is needed because converting a double
    // straight to a type too small for it is undefined.
    for (auto _ : state)
        if (int32_t(uint32_t(int64_t(LuaCallWithInteger("IntLoop", kLoopCount)))) != IntLoopResult(kLoopCount))
            state.SkipWithError("wrong sum");
    state.SetItemsProcessed(state.iterations() * kLoopCount);
}

void Lua_FloatLoop(benchmark::State& state)
{
    for (auto _ : state)
        if (LuaCallWithInteger("FloatLoop", kLoopCount) != kFloatLoopResult) state.SkipWithError("wrong x");
    state.SetItemsProcessed(state.iterations() * kLoopCount);
}

void Lua_Fib(benchmark::State& state)
{
    // The global Fib only forwards to the local fib, as RunFib does on the other side; neither
    // wrapper is counted in kFibCalls.
    for (auto _ : state)
        if (LuaCallWithInteger("Fib", kFibArgument) != kFibResult) state.SkipWithError("wrong fib");
    state.SetItemsProcessed(state.iterations() * kFibCalls);
}

// The Lua twin of OursFields: name picks the function, and the table built here has the same a, b
// and reference to another object.
void LuaFields(benchmark::State& state, const char* name)
{
    lua_State* L = GetLua().L;
    // self = { a = 0, b = 1, other = { a = 0 } }
    lua_newtable(L);
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "a");
    lua_pushinteger(L, 1);
    lua_setfield(L, -2, "b");
    lua_newtable(L);
    lua_pushinteger(L, 0);
    lua_setfield(L, -2, "a");
    lua_setfield(L, -2, "other");
    // luaL_ref pops the table and returns a key for it, which keeps the table from being collected
    // and leaves the stack empty for the loop.
    int self = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        // a = 0 in the table the function adds to
        lua_rawgeti(L, LUA_REGISTRYINDEX, self);
        // OtherFields adds to the inner table, so that one goes on top and has its a reset in
        // place of self's.
        if (strcmp(name, "OtherFields") == 0) lua_getfield(L, -1, "other");
        lua_pushinteger(L, 0);
        lua_setfield(L, -2, "a");
        // Drops the one or two tables left from the reset, so the call below starts from an empty
        // stack in either case.
        lua_settop(L, 0);
        lua_getglobal(L, name);
        lua_rawgeti(L, LUA_REGISTRYINDEX, self);
        lua_pushinteger(L, kLoopCount);
        if (lua_pcall(L, 2, 1, 0) != LUA_OK) abort();
        if (lua_tointeger(L, -1) != kLoopCount) state.SkipWithError("wrong field");
        lua_pop(L, 1);
    }
    luaL_unref(L, LUA_REGISTRYINDEX, self);
    state.SetItemsProcessed(state.iterations() * kLoopCount);
}
void Lua_OwnFields(benchmark::State& state) { LuaFields(state, "OwnFields"); }
void Lua_OtherFields(benchmark::State& state) { LuaFields(state, "OtherFields"); }

void Lua_Sleepers(benchmark::State& state)
{
    lua_State* L = GetLua().L;
    lua_getglobal(L, "MakeSleepers");
    lua_pushinteger(L, kObjects);
    // The two results lie with objects on top of list, so the references must be taken in that
    // order.
    if (lua_pcall(L, 1, 2, 0) != LUA_OK) abort();
    int objects = luaL_ref(L, LUA_REGISTRYINDEX);
    int list = luaL_ref(L, LUA_REGISTRYINDEX);
    for (auto _ : state) {
        // One call runs all the ticks, with both loops in Lua, while our side makes each Tick call
        // from C++.
        lua_getglobal(L, "TickSleepers");
        lua_rawgeti(L, LUA_REGISTRYINDEX, list);
        lua_pushinteger(L, kTicks);
        // Each resume hands this time to the sleeper as the result of its yield. The first resume
        // only starts the coroutine, whose function takes no argument, so that tick's time is
        // dropped, as SleeperCount expects.
        lua_pushnumber(L, kFrameTime);
        if (lua_pcall(L, 3, 0, 0) != LUA_OK) abort();
    }
    lua_getglobal(L, "CountSleepers");
    lua_rawgeti(L, LUA_REGISTRYINDEX, objects);
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) abort();
    if (lua_tointeger(L, -1) != kObjects * SleeperCount(int64_t(state.iterations()) * kTicks))
        state.SkipWithError("wrong count");
    lua_pop(L, 1);
    luaL_unref(L, LUA_REGISTRYINDEX, list);
    luaL_unref(L, LUA_REGISTRYINDEX, objects);
    state.SetItemsProcessed(state.iterations() * kObjects * kTicks);
}

}  // namespace

// Each benchmark is registered next to its counterpart, so the pairs stand together in the report.
BENCHMARK(Ours_IntLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(Lua_IntLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_FloatLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(Lua_FloatLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_Fib)->Unit(benchmark::kMillisecond);
BENCHMARK(Lua_Fib)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_OwnFields)->Unit(benchmark::kMillisecond);
BENCHMARK(Lua_OwnFields)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_OtherFields)->Unit(benchmark::kMillisecond);
BENCHMARK(Lua_OtherFields)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_Sleepers)->Unit(benchmark::kMillisecond);
BENCHMARK(Lua_Sleepers)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
