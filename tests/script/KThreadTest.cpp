#include "engine/script/KThread.h"

#include <gtest/gtest.h>

#include "engine/foundation/KAllocator.h"
#include "engine/foundation/Status.h"
#include "engine/script/ScriptEvent.h"
#include "engine/script/ScriptObject.h"
#include "tests/script/ScriptFixture.h"
#include "tests/script/ScriptTestText.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace {

class KThreadTest : public KTest::ScriptFixture {
protected:
    static int32_t GlobalInt(uint32_t offset) { return ScriptArena::ReadInt(GetGlobalData() + offset); }
    static int32_t DataInt(KThread* t, uint32_t offset) { return ScriptArena::ReadInt(t->Data() + offset); }
    static KUnknownPtr<KThread> Spawn(uint32_t classIndex, Managed* owner = nullptr)
    {
        return CreateScriptObject(Class(classIndex), owner);
    }
};

// [SECTION] Calls and returns

TEST_F(KThreadTest, CallsPassArgumentsAndReturnPopsThem)
{
    Load(R"(
class Global
  size 16
  function Main 1 8 @main
  function Sum 2 8 @sum
  function Fib 3 16 @fib
  function Start 4 8 @start
end
code
main:
  reserve 8
  mov t[0], 20
  mov t[4], 22
  commit 8
  gcall %Sum
  ret 0
sum:
  add g[4], f[-8], f[-4]
  ret 8
start:
  reserve 8
  addr t[0], g[8]
  mov t[4], 15
  commit 8
  gcall %Fib
  ret 0
; fib(result address, n)
fib:
  lt f[8], f[-4], 2
  jz f[8], @recurse
  mov *f[-8], f[-4]
  ret 8
recurse:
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
)");
    Global()->CallFunction(1);
    EXPECT_EQ(GlobalInt(4), 42);
    Global()->CallFunction(4);
    EXPECT_EQ(GlobalInt(8), 610);
    EXPECT_EQ(Global()->OwnStack().Total(), 0u);
    EXPECT_EQ(Global()->CallDepth(), 0u);
    EXPECT_EQ(Global()->ProgramCounter(), -1);
}

// A result goes back through the address its caller passed, which the callee cannot trust: a
// null or forged word faults at the store, and nothing is written.
TEST_F(KThreadTest, ResultsStoredThroughFrameWordsCheckTheAddress)
{
    Load(R"(
class Global
  size 16
  function Store 1 8 @store
  function Local 2 16 @local
  function Null 3 16 @null
  function Forged 4 16 @forged
end
code
; (result address): *result = 7
store:
  mov *f[-4], 7
  ret 4
local:
  reserve 4
  addr t[0], f[8]
  commit 4
  gcall %Store
  mov g[4], f[8]
  ret 0
null:
  mov *f[8], 7
  ret 0
forged:
  mov f[8], -16
  mov *f[8], 7
  ret 0
)");
    struct Case {
        uint32_t slot;
        int32_t result;    // g[4] after the call
        const char* text;  // else the fault
    };
    const Case cases[] = {
        {2, 7, nullptr},
        {3, 0, "KThread::RunVM: Invalid script address 0x00000000"},
        {4, 0, "KThread::RunVM: Invalid script address 0xfffffff0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        ScriptArena::WriteInt(GetGlobalData() + 4, 0);
        try {
            Global()->CallFunction(c.slot);
            EXPECT_EQ(c.text, nullptr) << "no exception";
        } catch (const ScriptException& e) {
            EXPECT_STREQ(e.GetText().CStr(), c.text);
        }
        EXPECT_EQ(GlobalInt(4), c.result);
        EXPECT_EQ(Global()->OwnStack().Total(), 0u);
        EXPECT_EQ(Global()->CallDepth(), 0u);
    }
}

// The counted forms (an immediate reserve, commit with its call, return) and the plain ones,
// counts in a frame variable, must agree at every depth: the first chunk of the own stack, the
// calls that cross into the next one, and the chunks after it.
TEST_F(KThreadTest, CountedAndComputedCallsAgreeAcrossChunks)
{
    Load(R"(
class Global
  size 8
end
class Summer
  size 16
  function RunCounted 1 8 @runCounted
  function RunComputed 2 8 @runComputed
  function SumCounted 3 16 @sumCounted
  function SumComputed 4 20 @sumComputed
end
code
; s[4] the depth, s[8] the sum
runCounted:
  reserve 8
  addr t[0], s[8]
  mov t[4], s[4]
  commit 8
  call %SumCounted
  ret 0
runComputed:
  reserve 8
  addr t[0], s[8]
  mov t[4], s[4]
  commit 8
  call %SumComputed
  ret 0
; sum(result address, n): n + sum(n - 1), 0 at 0
sumCounted:
  eq f[8], f[-4], 0
  jz f[8], @countedOn
  mov *f[-8], 0
  ret 8
countedOn:
  reserve 8
  addr t[0], f[12]
  sub t[4], f[-4], 1
  commit 8
  call %SumCounted
  add *f[-8], f[12], f[-4]
  ret 8
sumComputed:
  mov f[16], 8
  eq f[8], f[-4], 0
  jz f[8], @computedOn
  mov *f[-8], 0
  ret f[16]
computedOn:
  reserve f[16]
  addr t[0], f[12]
  sub t[4], f[-4], 1
  commit f[16]
  call %SumComputed
  add *f[-8], f[12], f[-4]
  ret f[16]
)");
    KUnknownPtr<KThread> summer = Spawn(1);
    for (int32_t depth : {0, 1, 30, 41, 42, 43, 52, 100, 400}) {
        for (uint32_t slot : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "depth " << depth << " slot " << slot);
            ScriptArena::WriteInt(summer->Data() + 4, depth);
            ScriptArena::WriteInt(summer->Data() + 8, -1);
            summer->CallFunction(slot);
            EXPECT_EQ(DataInt(summer.Get(), 8), depth * (depth + 1) / 2);
            EXPECT_EQ(summer->OwnStack().Total(), 0u);
            EXPECT_EQ(summer->CallDepth(), 0u);
        }
    }
    EXPECT_FALSE(summer->IsFaulted());
}

// Reserved bytes read as zero unless the code writes them all before the commit; a frame that
// returned leaves its bytes where the next arguments go.
// A caller whose own frame stays in a lower chunk while its arguments go into a chunk of their
// own goes on in its frame after the return, not in the callee's.
TEST_F(KThreadTest, ReturnsFindTheCallersFrameInALowerChunk)
{
    Load(R"(
class Global
  size 16
  function Outer 1 16 @outer
  function Inner 2 8 @inner
end
code
outer:
  mov f[8], 5
  reserve 1100
  commit 1000
  reserve 4
  mov t[0], 37
  commit 4
  gcall %Inner
  mov g[4], f[8]
  pop 1000
  ret 0
inner:
  mov g[8], f[-4]
  ret 4
)");
    Global()->CallFunction(1);
    EXPECT_EQ(GlobalInt(4), 5);
    EXPECT_EQ(GlobalInt(8), 37);
    EXPECT_EQ(Global()->OwnStack().Total(), 0u);
    EXPECT_EQ(Global()->CallDepth(), 0u);
}

TEST_F(KThreadTest, ReservedArgumentsReadAsZeroUnlessWritten)
{
    Load(R"(
class Global
  size 16
  function Dirty 1 64 @dirty
  function Full 2 16 @full
  function Partial 3 16 @partial
  function ReadFirst 4 16 @readFirst
  function ShortCommit 5 16 @shortCommit
  function Read 6 8 @read
end
code
dirty:
  mov f[16], 7
  mov f[20], 7
  ret 0
full:
  reserve 8
  mov t[4], 4
  mov t[0], 3
  commit 8
  gcall 6
  ret 0
partial:
  reserve 8
  mov t[0], 1
  commit 8
  gcall 6
  ret 0
readFirst:
  reserve 8
  add t[0], t[0], 1
  mov t[4], 0
  commit 8
  gcall 6
  ret 0
; both words written, then a commit of more than was reserved in one step
shortCommit:
  reserve 4
  mov t[0], 1
  reserve 8
  mov t[0], 1
  commit 8
  gcall 6
  ret 0
; (a, b): g[4] = a, g[8] = b
read:
  mov g[4], f[-8]
  mov g[8], f[-4]
  ret 8
)");
    struct Case {
        uint32_t slot;
        int32_t a, b;
    };
    const Case cases[] = {{2, 3, 4}, {3, 1, 0}, {4, 1, 0}, {5, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        Global()->CallFunction(1);
        Global()->CallFunction(c.slot);
        EXPECT_EQ(GlobalInt(4), c.a);
        EXPECT_EQ(GlobalInt(8), c.b);
        EXPECT_EQ(Global()->OwnStack().Total(), 0u);
    }
}

// A commit before a call that cannot be made is a plain commit; the call instruction itself
// then reports the fault, at its own offset.
TEST_F(KThreadTest, CallsThatCannotBeMadeFaultAtTheCallInstruction)
{
    Load(R"(
class Global
  size 8
  function Empty 1 8 @empty
  function Deep 2 8 @deep
end
code
empty:
  reserve 4
  mov t[0], 1
  commit 4
  gcall 7
  ret 0
deep:
  reserve 4
  mov t[0], 1
  commit 4
  gcall 2
  ret 4
)");
    struct Case {
        uint32_t slot;
        const char* text;
        const char* place;
    };
    const Case cases[] = {
        {1, "KThread::RunVM: Call of an undefined function", "Script fault in class Global at Global.Empty instruction 3 (code index 3)"},
        {2, "KThread::RunVM: Script calls nested too deeply", "Script fault in class Global at Global.Deep instruction 3 (code index 8)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        try {
            Global()->CallFunction(c.slot);
            ADD_FAILURE() << "no exception";
        } catch (const ScriptException& e) {
            EXPECT_STREQ(e.GetText().CStr(), c.text);
            EXPECT_STREQ(e.GetPlace().CStr(), c.place);
        }
        EXPECT_EQ(Global()->OwnStack().Total(), 0u);
        EXPECT_EQ(Global()->CallDepth(), 0u);
    }
}

// Top-of-stack operands reach the top chunk, reserved room included, and the chunks below the
// top; anything past the top chunk's end is a fault at the instruction, whatever the form (plain,
// the fused forms with a frame source, indirect, address-of) and after a reserve that opened a
// chunk. The object's own stack starts with a 1 KB chunk: a frame of 8 leaves 1016 bytes above.
TEST_F(KThreadTest, TopOfStackOperandsStayInsideTheirChunk)
{
    Load(R"(
class Global
  size 16
  function Last 1 8 @last
  function Past 2 8 @past
  function PastRead 3 8 @pastRead
  function PastIndirect 4 8 @pastIndirect
  function PastAdd 5 12 @pastAdd
  function PastCompare 6 12 @pastCompare
  function PastAddress 7 8 @pastAddress
  function NewChunk 8 8 @newChunk
  function PastNewChunk 9 8 @pastNewChunk
  function BelowNewChunk 10 8 @belowNewChunk
  function BelowBottom 11 8 @belowBottom
  function PastLocalAddress 12 12 @pastLocalAddress
end
code
last:
  mov t[1012], 5
  mov g[4], t[1012]
  ret 0
past:
  mov t[1013], 5
  ret 0
pastRead:
  mov g[4], t[2000]
  ret 0
pastIndirect:
  mov *t[2000], 1
  ret 0
pastAdd:
  add t[1016], f[8], 1
  ret 0
pastCompare:
  lt t[1016], f[8], 1
  jz t[1016], @pastCompareEnd
pastCompareEnd:
  ret 0
pastAddress:
  addr g[4], t[1020]
  ret 0
newChunk:
  reserve 1100
  mov t[1096], 6
  mov g[4], t[1096]
  ret 0
pastNewChunk:
  reserve 1100
  mov t[1096], 6
  mov t[1100], 6
  ret 0
belowNewChunk:
  reserve 1100
  mov g[4], t[-4]
  add g[4], g[4], 7
  ret 0
belowBottom:
  mov g[4], t[-12]
  ret 0
pastLocalAddress:
  addr t[1016], f[8]
  ret 0
)");
    struct Case {
        uint32_t slot;
        int32_t result;        // g[4] when it runs
        const char* text;      // else the fault
        const char* place;
    };
    const Case cases[] = {
        {1, 5, nullptr, nullptr},
        {2, 0, "KThread::RunVM: Invalid stack offset 1021", "Script fault in class Global at Global.Past instruction 0 (code index 3)"},
        {3, 0, "KThread::RunVM: Invalid stack offset 2008", "Script fault in class Global at Global.PastRead instruction 0 (code index 5)"},
        {4, 0, "KThread::RunVM: Invalid stack offset 2008", "Script fault in class Global at Global.PastIndirect instruction 0 (code index 7)"},
        {5, 0, "KThread::RunVM: Invalid stack offset 1028", "Script fault in class Global at Global.PastAdd instruction 0 (code index 9)"},
        {6, 0, "KThread::RunVM: Invalid stack offset 1028", "Script fault in class Global at Global.PastCompare instruction 0 (code index 11)"},
        {7, 0, "KThread::RunVM: Invalid stack offset 1028", "Script fault in class Global at Global.PastAddress instruction 0 (code index 14)"},
        {8, 6, nullptr, nullptr},
        {9, 0, "KThread::RunVM: Invalid stack offset 1108", "Script fault in class Global at Global.PastNewChunk instruction 2 (code index 22)"},
        // The frame header's saved base (0), in the chunk below.
        {10, 7, nullptr, nullptr},
        {11, 0, "KThread::RunVM: Invalid stack offset -4", "Script fault in class Global at Global.BelowBottom instruction 0 (code index 28)"},
        {12, 0, "KThread::RunVM: Invalid stack offset 1028", "Script fault in class Global at Global.PastLocalAddress instruction 0 (code index 30)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        ScriptArena::WriteInt(GetGlobalData() + 4, 0);
        try {
            Global()->CallFunction(c.slot);
            EXPECT_EQ(c.text, nullptr) << "no exception";
            EXPECT_EQ(GlobalInt(4), c.result);
        } catch (const ScriptException& e) {
            EXPECT_STREQ(e.GetText().CStr(), c.text);
            EXPECT_STREQ(e.GetPlace().CStr(), c.place);
        }
        EXPECT_EQ(Global()->OwnStack().Total(), 0u);
        EXPECT_EQ(Global()->CallDepth(), 0u);
    }
}

TEST_F(KThreadTest, RunawayRecursionFaultsTheObject)
{
    Load(R"(
class Global
  size 8
end
class Deep
  size 8
  function Down 1 8 @down
  state Go 1 0 @go
  end
  initial 1
end
code
down:
  call 1
  ret 0
go:
  call 1
  ret 0
)");
    KUnknownPtr<KThread> deep = Spawn(1);
    deep->Tick(0.1f);
    EXPECT_TRUE(deep->IsFaulted());
    EXPECT_EQ(LogText(), "KThread::RunVM: Script calls nested too deeply.\n"
                         "Script fault in class Deep at Deep.Down instruction 0 (code index 0).\n");
}

int g_nativeCalls = 0;
Managed* g_nativeOwner = nullptr;

// (result address, a, b): result := a * b.
int NativeMultiply(KThread* thread, Managed* owner)
{
    ++g_nativeCalls;
    g_nativeOwner = owner;
    ScriptArena::WriteInt(thread->ArgAddress(12), thread->ArgInt(8) * thread->ArgInt(4));
    return 12;
}

// Runs function slot 1 of its own object again, inside the native.
int NativeReenter(KThread* thread, Managed*)
{
    thread->CallFunction(1);
    return 0;
}

TEST_F(KThreadTest, NativesReadTheirArgumentsBelowTheFrameBase)
{
    Load(R"(
natives 4
native Multiply 2
class Global
  size 8
end
class User
  size 16
  state Go 1 8 @go
  end
  initial 1
end
code
go:
  mov f[4], 99
  reserve 12
  addr t[0], s[4]
  mov t[4], 6
  mov t[8], 7
  commit 12
  ncall !Multiply
  mov s[8], f[4]
  ncall 3
  ret 0
)");
    ASSERT_TRUE(KProgram::Get().Natives().Install(2, &NativeMultiply));
    // Past the program's count the table grows, so an application's natives always have a slot.
    EXPECT_TRUE(KProgram::Get().Natives().Install(5, &NativeMultiply));
    EXPECT_EQ(KProgram::Get().Natives().Count(), 6u);
    Managed owner;
    g_nativeCalls = 0;
    KUnknownPtr<KThread> user = Spawn(1, &owner);
    user->Tick(0.1f);
    EXPECT_EQ(g_nativeCalls, 1);
    EXPECT_EQ(g_nativeOwner, &owner);
    EXPECT_EQ(DataInt(user.Get(), 4), 42);
    // The frame base came back after the call: the state's local is read again.
    EXPECT_EQ(DataInt(user.Get(), 8), 99);
    EXPECT_TRUE(user->IsFaulted());
    EXPECT_EQ(LogText(), "KThread::RunVM: Unresolved external function 3.\n"
                         "Script fault in class User at User.Go instruction 8 (code index 8).\n");
}

// What NativeReshape does besides storing a * b, set by each case.
enum class Reshape { None, Negative, Grows, NewChunk, PopsMore };
Reshape g_reshape = Reshape::None;

// (result address, a, b): result := a * b, then the stack changed as g_reshape says.
int NativeReshape(KThread* thread, Managed*)
{
    ScriptArena::WriteInt(thread->ArgAddress(12), thread->ArgInt(8) * thread->ArgInt(4));
    VMStack& stack = thread->CurrentStack();
    switch (g_reshape) {
    case Reshape::None: return 12;
    case Reshape::Negative: return -4;
    case Reshape::Grows: stack.Push(8); return 12;
    case Reshape::NewChunk: stack.Push(2048); return 12;
    case Reshape::PopsMore: return 16;
    }
    return 12;
}

// A native called through the commit fused with its call and through the plain pair (count and
// index in locals) leaves the caller the same: the stack as the native left it, the next call's
// arguments where that native reads them, the caller's locals in place, a fault placed at the call.
TEST_F(KThreadTest, NativesThatReshapeTheStackLeaveTheCallerWhole)
{
    Load(R"(
natives 4
native Multiply 2
native Reshape 3
class Global
  size 8
end
class Fused
  size 16
  state Go 1 16 @fused
  end
  initial 1
end
class Plain
  size 16
  state Go 1 16 @plain
  end
  initial 1
end
code
; s[4] := 5 * 7 by Reshape, s[8] := 5 * 3 by Multiply, s[12] := the local 5 read again
fused:
  mov f[8], 5
  reserve 12
  addr t[0], s[4]
  mov t[4], f[8]
  mov t[8], 7
  commit 12
  ncall !Reshape
  reserve 12
  addr t[0], s[8]
  mov t[4], f[8]
  mov t[8], 3
  commit 12
  ncall !Multiply
  mov s[12], f[8]
  ret 0
plain:
  mov f[8], 5
  mov f[4], 12
  mov f[0], 3
  reserve 12
  addr t[0], s[4]
  mov t[4], f[8]
  mov t[8], 7
  commit f[4]
  ncall f[0]
  mov f[0], 2
  reserve 12
  addr t[0], s[8]
  mov t[4], f[8]
  mov t[8], 3
  commit f[4]
  ncall f[0]
  mov s[12], f[8]
  ret 0
)");
    ASSERT_TRUE(KProgram::Get().Natives().Install(2, &NativeMultiply));
    ASSERT_TRUE(KProgram::Get().Natives().Install(3, &NativeReshape));
    struct Case {
        Reshape reshape;
        bool faults;
    };
    const Case cases[] = {
        {Reshape::None, false},     {Reshape::Negative, true}, {Reshape::Grows, false},
        {Reshape::NewChunk, false}, {Reshape::PopsMore, false},
    };
    for (const Case& c : cases) {
        for (uint32_t cls : {1u, 2u}) {
            SCOPED_TRACE(testing::Message() << "case " << int(c.reshape) << " class " << cls);
            g_reshape = c.reshape;
            ClearLog();
            KUnknownPtr<KThread> user = Spawn(cls);
            user->Tick(0.1f);
            EXPECT_EQ(user->IsFaulted(), c.faults);
            EXPECT_EQ(DataInt(user.Get(), 4), 35);
            EXPECT_EQ(DataInt(user.Get(), 8), c.faults ? 0 : 15);
            EXPECT_EQ(DataInt(user.Get(), 12), c.faults ? 0 : 5);
            if (c.faults) {
                EXPECT_EQ(LogText(), std::string("KThread::RunVM: Native returned a negative size.\n") +
                                         (cls == 1 ? "Script fault in class Fused at Fused.Go instruction 6 (code index 6).\n"
                                                   : "Script fault in class Plain at Plain.Go instruction 8 (code index 23).\n"));
            } else {
                EXPECT_EQ(LogText(), "");
                EXPECT_EQ(user->OwnStack().Total(), 0u);
            }
        }
    }
}

TEST_F(KThreadTest, HostNestingIsCapped)
{
    Load(R"(
natives 2
class Global
  size 8
  function Again 1 8 @again
end
code
again:
  ncall 1
  ret 0
)");
    KProgram::Get().Natives().Install(1, &NativeReenter);
    EXPECT_THROW(Global()->CallFunction(1), ScriptException);
    EXPECT_EQ(Global()->OwnStack().Total(), 0u);
    EXPECT_EQ(Global()->CallDepth(), 0u);
}

// The only reference to the running object, dropped by its own code through native 1.
KUnknownPtr<KThread> g_onlyReference;

int NativeDropOnlyReference(KThread*, Managed*)
{
    g_onlyReference.Release();
    return 0;
}

TEST_F(KThreadTest, AnObjectLosingItsLastReferenceMidRunLivesUntilTheRunEnds)
{
    // The event's return and the tick's fault both touch the object after its code let go of it.
    Load(R"(
natives 2
class Global
  size 8
end
class Doomed
  size 8
  function Drop 1 8 @drop
  state Idle 2 8 @idle
  end
  initial 2
end
code
drop:
  ncall 1
  ret 0
idle:
  ncall 1
  div s[4], 1, s[4]
  ret 0
)");
    KProgram::Get().Natives().Install(1, &NativeDropOnlyReference);
    g_onlyReference = Spawn(1);
    ASSERT_TRUE(g_onlyReference.Live());
    g_onlyReference->CallFunction(1);
    EXPECT_TRUE(g_onlyReference.IsNull());

    g_onlyReference = Spawn(1);
    ASSERT_TRUE(g_onlyReference.Live());
    g_onlyReference->Tick(0.016f);
    EXPECT_TRUE(g_onlyReference.IsNull());
    EXPECT_NE(LogText().find("Script fault in class Doomed"), std::string::npos) << LogText();
}

// [SECTION] Indirect calls

const char* kIndirect = R"(
class Global
  size 32
  function CallTarget 1 8 @callTarget
  function Deep 2 8 @deep
end
class Target
  size 16
  function Poke 1 8 @poke
  function Sleepy 2 8 @sleepy
  state Idle 1 8 @idle
  end
  initial 1
end
code
callTarget:
  reserve 4
  mov t[0], 5
  commit 4
  icall g[8], g[12]
  ret 0
; Recurses g[16] levels deep, calls the target at the bottom, counts the levels on the way up.
deep:
  sub g[16], g[16], 1
  jz g[16], @bottom
  gcall 2
  add g[20], g[20], 1
  ret 0
bottom:
  reserve 4
  mov t[0], 9
  commit 4
  icall g[8], 1
  add g[20], g[20], 1
  ret 0
poke:
  add s[4], s[4], f[-4]
  ret 4
sleepy:
  sleep 1.0f
  yield
  popwait
  ret 4
idle:
  mov f[4], 1
  wait
  yield
  ret 0
)";

TEST_F(KThreadTest, IndirectCallsRunOnTheCallersStack)
{
    Load(kIndirect);
    KUnknownPtr<KThread> target = Spawn(1);
    target->Tick(0.1f);  // suspended in its state, with its own locals
    uint32_t targetStack = target->OwnStack().Total();
    int64_t targetPc = target->ProgramCounter();
    ScriptArena::WriteWord(GetGlobalData() + 8, target->Data());
    ScriptArena::WriteInt(GetGlobalData() + 12, 1);
    Global()->CallFunction(1);
    Global()->CallFunction(1);
    EXPECT_EQ(DataInt(target.Get(), 4), 10);
    EXPECT_EQ(Global()->OwnStack().Total(), 0u);
    EXPECT_EQ(target->OwnStack().Total(), targetStack);
    EXPECT_EQ(target->ProgramCounter(), targetPc);
    EXPECT_EQ(target->CallDepth(), 0u);
}

TEST_F(KThreadTest, ReturnToHostIsKeptPerFrame)
{
    // 40 levels down, the frame at depth 40 returns to the host; the levels above must not
    // mistake themselves for it (a flag shared by depth modulo 32 would).
    Load(kIndirect);
    KUnknownPtr<KThread> target = Spawn(1);
    ScriptArena::WriteWord(GetGlobalData() + 8, target->Data());
    ScriptArena::WriteInt(GetGlobalData() + 16, 40);
    Global()->CallFunction(2);
    EXPECT_EQ(GlobalInt(20), 40);
    EXPECT_EQ(DataInt(target.Get(), 4), 9);
    EXPECT_EQ(Global()->CallDepth(), 0u);
}

TEST_F(KThreadTest, IndirectCallsThroughBadReferencesThrow)
{
    const char* kNull = "KThread::RunVM( isl_callind ): indirect call using NULL reference: Null reference";
    const char* kSuspended =
        "KThread::RunVM( isl_callind ): indirect call using reference to suspended object: Null reference";
    enum Target { kNullReference, kNotAnObject, kDeadObject };
    struct Case {
        Target target;
        const char* text;
    };
    const Case cases[] = {{kNullReference, kNull}, {kNotAnObject, kSuspended}, {kDeadObject, kSuspended}};
    for (const Case& c : cases) {
        Load(kIndirect);
        KUnknownPtr<KThread> target = Spawn(1);
        ScriptAddress reference = c.target == kNullReference ? 0 : target->Data();
        if (c.target == kNotAnObject) reference += 4;
        if (c.target == kDeadObject) target->MarkDead();
        ScriptArena::WriteWord(GetGlobalData() + 8, reference);
        ScriptArena::WriteInt(GetGlobalData() + 12, 1);
        try {
            Global()->CallFunction(1);
            ADD_FAILURE() << "no exception";
        } catch (const KUnknownPtr<Managed>::NullReferenceException& e) {
            EXPECT_STREQ(e.GetText().CStr(), c.text);
        }
        target.Release();
        UnloadScriptProgram();
    }
}

TEST_F(KThreadTest, YieldInsideAnIndirectCallIsRefused)
{
    Load(kIndirect);
    KUnknownPtr<KThread> target = Spawn(1);
    target->Tick(0.1f);
    uint32_t targetStack = target->OwnStack().Total();
    ScriptArena::WriteWord(GetGlobalData() + 8, target->Data());
    ScriptArena::WriteInt(GetGlobalData() + 12, 2);
    EXPECT_THROW(Global()->CallFunction(1), ScriptException);
    // Both stacks as before the call; both objects stop.
    EXPECT_EQ(Global()->OwnStack().Total(), 0u);
    EXPECT_EQ(target->OwnStack().Total(), targetStack);
    EXPECT_TRUE(target->IsFaulted());
    // The global object ran it from the host: the exception is the host's, the object goes on.
    EXPECT_FALSE(Global()->IsFaulted());
}

// [SECTION] Damaged frames and exceptions in nested runs

TEST_F(KThreadTest, DamagedFrameHeadersRaiseCorruptCallFrame)
{
    // Each function damages the frame it runs in; the random programs that found this called
    // themselves indirectly, popped 12 bytes of an 8-byte frame and called on.
    Load(R"(
class Global
  size 8
  function Nothing 1 8 @nothing
end
class Looper
  size 8
  function SelfPop 1 8 @selfPop
  function SelfOverwrite 2 8 @selfOverwrite
  function CallOverwrite 3 8 @callOverwrite
  function Pop 4 8 @pop
  function Overwrite 5 8 @overwrite
  function OverwriteBase 6 8 @overwriteBase
  function Forge 7 8 @forge
end
code
nothing:
  ret 0
selfPop:
  icall s[0], 4
  ret 0
selfOverwrite:
  icall s[0], 5
  ret 0
callOverwrite:
  call 7
  ret 0
pop:
  pop 12
  gcall 1
  ret 0
overwrite:
  mov f[0], 0
  ret 0
overwriteBase:
  mov f[4], 4000
  ret 0
; the saved counter made to name the first instruction, which is no call
forge:
  mov f[0], 1
  ret 0
)");
    for (uint32_t slot : {1u, 2u, 3u, 6u}) {
        SCOPED_TRACE(slot);
        KUnknownPtr<KThread> looper = Spawn(1);
        try {
            looper->CallFunction(slot);
            ADD_FAILURE() << "no exception";
        } catch (const ScriptException& e) {
            EXPECT_STREQ(e.GetText().CStr(), "KThread::RunVM: Corrupt call frame");
        }
        EXPECT_EQ(looper->OwnStack().Total(), 0u);
        EXPECT_EQ(looper->CallDepth(), 0u);
        EXPECT_EQ(looper->ProgramCounter(), -1);
        EXPECT_FALSE(looper->IsFaulted());
    }
}

// A return goes where its frame was pushed from, whatever the script wrote into the header;
// and the chunk under a frame stays the one it was pushed in. Each case once made the machine
// write 4242 far past the block that the running code's near operands were bounded by.
TEST_F(KThreadTest, ForgedFramesAreRefusedWhereTheyAreMade)
{
    Load(R"(
class Global
  size 8
  function Forge 1 16 @forge
  function Big 2 60000 @big
  function ForgeTarget 3 8 @forgeTarget
  function Flag 4 16 @flag
  function SetFlag 5 8 @setFlag
  function Deep 6 60000 @deep
  function Swap 7 8 @swap
  function Indirect 8 16 @indirect
  function PopCaller 9 8 @popCaller
  function Nothing 10 8 @nothing
end
code
; no function starts here, so nothing bounds it
  mov g[60000], 4242
  ret 0
forge:
  gcall 3
  ret 0
big:
  gcall 3
  mov f[59000], 4242
  ret 0
; back to after Big's call, in Forge's 16-byte frame
forgeTarget:
  mov f[4], 0
  mov f[0], 5
  ret 0
flag:
  gcall 5
  ret 0
; the resume flag, and the code before the first function
setFlag:
  mov f[0], 1073741825
  ret 0
deep:
  gcall 7
  mov f[59000], 4242
  ret 0
; down under Deep's frame into the 1 KB bottom chunk, then back up through a new chunk with
; Swap's header rewritten: Deep would go on in the bottom chunk
swap:
  pop 60008
  reserve 500
  commit 500
  reserve 59600
  commit 59600
  mov f[0], 15
  mov f[4], 0
  ret 0
indirect:
  icall s[0], 9
  ret 0
; pops its caller's frame header too
popCaller:
  ret 12
nothing:
  ret 0
)");
    // A call leaves the bottom chunk behind.
    Global()->CallFunction(10);
    const ScriptAddress bottomChunk = Global()->OwnStack().Address(0);
    struct Case {
        uint32_t slot;
        ScriptAddress watched;
        const char* place;
    };
    const Case cases[] = {
        {1, bottomChunk + 59000, "Script fault in class Global at Global.ForgeTarget instruction 2 (code index 9)"},
        {4, GetGlobalData() + 60000, "Script fault in class Global at Global.SetFlag instruction 1 (code index 13)"},
        {6, bottomChunk + 59000, "Script fault in class Global at Global.Swap instruction 0 (code index 17)"},
        {8, 0, "Script fault in class Global at Global.Indirect instruction 0 (code index 25)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.slot);
        if (c.watched) ScriptArena::WriteInt(c.watched, 0);
        try {
            Global()->CallFunction(c.slot);
            ADD_FAILURE() << "no exception";
        } catch (const ScriptException& e) {
            EXPECT_STREQ(e.GetText().CStr(), "KThread::RunVM: Corrupt call frame");
            EXPECT_STREQ(e.GetPlace().CStr(), c.place);
        }
        if (c.watched) {
            EXPECT_EQ(ScriptArena::ReadInt(c.watched), 0);
        }
        EXPECT_EQ(Global()->OwnStack().Total(), 0u);
        EXPECT_EQ(Global()->CallDepth(), 0u);
        EXPECT_FALSE(Global()->IsFaulted());
    }
}

TEST_F(KThreadTest, ExceptionsInNestedRunsGoToTheHostAndFaultNothing)
{
    Load(R"(
class Global
  size 8
end
class Victim
  size 16
  function Divide 1 16 @divide
  function Count 2 8 @count
  state Loop 1 0 @loop
  end
  initial 1
end
code
; (n): 100 / n
divide:
  div f[8], 100, f[-4]
  ret 4
count:
  add s[8], s[8], 1
  ret 0
loop:
  add s[4], s[4], 1
  wait
  yield
  popwait
  ret 0
)");
    KUnknownPtr<KThread> victim = Spawn(1);
    victim->Tick(0.1f);
    int64_t pc = victim->ProgramCounter();
    uint32_t stack = victim->OwnStack().Total();
    ASSERT_TRUE(PushArgs(*victim.Get(), "%i", 0));
    EXPECT_THROW(victim->CallFunction(1), ScriptException);
    // Back where it was, the argument gone too, and still alive.
    EXPECT_FALSE(victim->IsFaulted());
    EXPECT_EQ(victim->ProgramCounter(), pc);
    EXPECT_EQ(victim->OwnStack().Total(), stack);
    EXPECT_EQ(victim->CallDepth(), 0u);
    victim->CallFunction(2);
    EXPECT_EQ(DataInt(victim.Get(), 8), 1);
    victim->Tick(0.1f);
    EXPECT_EQ(DataInt(victim.Get(), 4), 1);
    EXPECT_EQ(LogText(), "");
}

// [SECTION] Waits and states

const char* kWaits = R"(
class Global
  size 8
end
class Sleeper
  size 32
  function Event 1 8 @event
  state Loop 1 8 @loop
  end
  state Other 2 4 @other
  end
  initial 1
end
code
loop:
  sleep 0.5f
  yield
  popwait
  add s[4], s[4], 1
  jmp @loop
other:
  add s[12], s[12], 1
  ret 0
event:
  add s[8], s[8], 1
  ret 0
)";

TEST_F(KThreadTest, SleepResumesOnceItsTimeIsUp)
{
    Load(kWaits);
    KUnknownPtr<KThread> sleeper = Spawn(1);
    int counts[6];
    for (int& c : counts) {
        sleeper->Tick(0.25f);
        c = DataInt(sleeper.Get(), 4);
    }
    // Pushed at tick 1, due after two more ticks of 0.25 s; then again.
    const int expected[6] = {0, 0, 1, 1, 2, 2};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(counts[i], expected[i]) << "tick " << i;
    EXPECT_EQ(sleeper->Waits().Count(), 1);
}

TEST_F(KThreadTest, WaitsCompleteOldestFirst)
{
    Load(R"(
class Global
  size 8
end
class W
  size 8
  state A 1 0 @a
  end
  initial 1
end
code
a:
  sleep 0.1f
  wait
  yield
  wait
  yield
  ret 0
)");
    KUnknownPtr<KThread> w = Spawn(1);
    w->Tick(0.05f);  // timed wait and an untimed one pushed; suspended
    ASSERT_EQ(w->Waits().Count(), 2);
    EXPECT_FALSE(w->Waits()[1].done);
    w->Tick(0.1f);  // the timed wait completes and marks the newer one: the yield falls through
    // The next untimed wait is pushed on a done wait, so it is done at once and falls through.
    EXPECT_EQ(w->ProgramCounter(), -1);
    EXPECT_EQ(w->Waits().Count(), 3);
    for (const KThread::Wait& wait : w->Waits()) EXPECT_TRUE(wait.done);
}

TEST_F(KThreadTest, StateChangeTakesEffectAtTheNextTick)
{
    Load(R"(
class Global
  size 8
end
class S
  size 32
  state A 1 8 @a
  end
  state B 2 4 @b
  end
  initial 1
end
code
a:
  sleep 10.0f
  state 2
  yield
  add s[4], s[4], 1
  ret 0
b:
  add s[8], s[8], 1
  ret 0
)");
    KUnknownPtr<KThread> s = Spawn(1);
    s->Tick(0.1f);
    // The yield fell through: the old state ran on to its end.
    EXPECT_EQ(DataInt(s.Get(), 4), 1);
    EXPECT_EQ(DataInt(s.Get(), 8), 0);
    EXPECT_TRUE(s->HasPendingState());
    s->Tick(0.1f);
    EXPECT_EQ(DataInt(s.Get(), 8), 1);
    EXPECT_EQ(s->Waits().Count(), 0);
    EXPECT_EQ(s->OwnStack().Total(), 0u);
}

TEST_F(KThreadTest, EventOnASuspendedObjectLeavesItWhereItWas)
{
    Load(kWaits);
    KUnknownPtr<KThread> sleeper = Spawn(1);
    sleeper->Tick(0.25f);
    int64_t pc = sleeper->ProgramCounter();
    uint32_t stack = sleeper->OwnStack().Total();
    sleeper->CallFunction(1);
    EXPECT_EQ(DataInt(sleeper.Get(), 8), 1);
    EXPECT_EQ(sleeper->ProgramCounter(), pc);
    EXPECT_EQ(sleeper->OwnStack().Total(), stack);
    EXPECT_EQ(sleeper->CallDepth(), 0u);
}

TEST_F(KThreadTest, AnEventThatWaitedResumesTheObjectWhereItWasInterrupted)
{
    Load(R"(
class Global
  size 8
end
class Sleeper
  size 32
  function Nap 1 8 @nap
  state Loop 1 0 @loop
  end
  initial 1
end
code
loop:
  add s[12], s[12], 1
  sleep 0.5f
  yield
  popwait
  add s[4], s[4], 1
  jmp @loop
nap:
  sleep 0.1f
  yield
  popwait
  add s[8], s[8], 1
  ret 0
)");
    // Interrupted at the first instruction of its state, and later at its yield: neither is
    // skipped when the event returns during a tick.
    KUnknownPtr<KThread> sleeper = Spawn(1);
    sleeper->CallFunction(1);
    EXPECT_EQ(sleeper->CallDepth(), 1u);
    sleeper->Tick(0.2f);
    EXPECT_EQ(DataInt(sleeper.Get(), 8), 1);
    EXPECT_EQ(DataInt(sleeper.Get(), 12), 1);
    sleeper->CallFunction(1);
    for (int i = 0; i < 2; ++i) sleeper->Tick(0.2f);
    // The event is done; the object's own half-second is not.
    EXPECT_EQ(DataInt(sleeper.Get(), 8), 2);
    EXPECT_EQ(DataInt(sleeper.Get(), 4), 0);
    EXPECT_EQ(sleeper->Waits().Count(), 1);
    sleeper->Tick(0.2f);
    EXPECT_EQ(DataInt(sleeper.Get(), 4), 1);
    EXPECT_EQ(DataInt(sleeper.Get(), 12), 2);
    EXPECT_FALSE(sleeper->IsFaulted());
}

// Raises event slot 1 on the object that called it.
int NativeNapOnCaller(KThread* thread, Managed*)
{
    thread->CallFunction(1);
    return 4;
}

TEST_F(KThreadTest, AWaitingEventOnTheNativesOwnCallerIsRefused)
{
    Load(R"(
natives 2
class Global
  size 8
end
class Caller
  size 16
  function Nap 1 8 @nap
  state Go 1 0 @go
  end
  initial 1
end
code
go:
  reserve 4
  mov t[0], 7
  commit 4
  ncall 1
  add s[4], s[4], 1
  ret 0
nap:
  sleep 0.1f
  yield
  popwait
  ret 0
)");
    KProgram::Get().Natives().Install(1, &NativeNapOnCaller);
    KUnknownPtr<KThread> caller = Spawn(1);
    caller->Tick(0.1f);
    EXPECT_TRUE(caller->IsFaulted());
    EXPECT_EQ(DataInt(caller.Get(), 4), 0);
    EXPECT_EQ(LogText(), "KThread::RunVM: Wait inside an event of a running object.\n"
                         "Script fault in class Caller at Caller.Nap instruction 1 (code index 7).\n");
}

TEST_F(KThreadTest, EachTickWritesItsFrameTimeIntoGlobalWordZero)
{
    Load(R"(
class Global
  size 8
end
class T
  size 8
  state A 1 0 @a
  end
  initial 1
end
code
a:
  mov s[4], g[0]
  ret 0
)");
    KUnknownPtr<KThread> a = Spawn(1), b = Spawn(1);
    a->Tick(0.5f);
    b->Tick(0.25f);
    EXPECT_EQ(ScriptArena::ReadFloat(a->Data() + 4), 0.5f);
    EXPECT_EQ(ScriptArena::ReadFloat(b->Data() + 4), 0.25f);
}

TEST_F(KThreadTest, FaultedObjectsRunNothingAgain)
{
    Load(R"(
class Global
  size 8
end
class F
  size 16
  function Event 1 8 @event
  state A 1 0 @a
  end
  state B 2 0 @b
  end
  initial 1
end
code
a:
  state 2
  div s[4], 1, s[8]
  ret 0
b:
  add s[12], s[12], 1
  ret 0
event:
  add s[12], s[12], 1
  ret 0
)");
    KUnknownPtr<KThread> f = Spawn(1);
    f->Tick(0.1f);
    EXPECT_TRUE(f->IsFaulted());
    EXPECT_EQ(LogText(), "KThread::RunVM: Integer division by zero.\n"
                         "Script fault in class F at F.A instruction 1 (code index 1).\n");
    f->Tick(0.1f);
    f->CallFunction(1);
    EXPECT_EQ(DataInt(f.Get(), 12), 0);
}

TEST_F(KThreadTest, ConstructorRunsAndTheInitialStateMayComeFromTheBase)
{
    Load(R"(
class Global
  size 8
end
class Base
  size 16
  function Init 1 8 @init
  constructor 1
  state Run 1 0 @run
  end
  initial 1
end
class Derived
  base Base
  size 16
  constructor 1
end
code
init:
  mov s[4], 7
  ret 0
run:
  add s[8], s[8], 1
  ret 0
)");
    KUnknownPtr<KThread> d = Spawn(2);
    EXPECT_EQ(DataInt(d.Get(), 4), 7);
    // Word 0 of a data block is its own address.
    EXPECT_EQ(ScriptArena::ReadWord(d->Data()), d->Data());
    d->Tick(0.1f);
    EXPECT_EQ(DataInt(d.Get(), 8), 1);
}

TEST_F(KThreadTest, GlobalDestructorRunsOnce)
{
    Load(R"(
class Global
  size 8
  function Done 1 8 @done
  destructor 1
end
code
done:
  add g[4], g[4], 1
  ret 0
)");
    ScriptAddress g = GetGlobalData();
    KUnknownPtr<KThread> keep(Global());
    DestroyGlobalScriptObject();
    EXPECT_EQ(ScriptArena::ReadInt(g + 4), 1);
    EXPECT_TRUE(keep->IsDead());
    EXPECT_EQ(GetGlobalScriptObject(), nullptr);
}

// [SECTION] References

TEST_F(KThreadTest, ReferencesCountTheirObjects)
{
    Load(R"(
class Global
  size 16
  function Take 1 8 @take
  function Self 2 8 @self
  function Drop 3 8 @drop
end
class Thing
  size 8
end
code
take:
  rset g[4], g[8]
  ret 0
self:
  rset g[4], g[4]
  ret 0
drop:
  rrelease g[4]
  ret 0
)");
    uint32_t before = LiveScriptObjects();
    KUnknownPtr<KThread> thing = Spawn(1);
    KThread* raw = thing.Get();
    ScriptArena::WriteWord(GetGlobalData() + 8, raw->Data());
    Global()->CallFunction(1);
    EXPECT_EQ(ScriptReferenceCount(raw->Data()), 1u);
    thing.Release();
    // Only the script holds it now; assigning it to itself must not free it first.
    Global()->CallFunction(2);
    EXPECT_EQ(ThreadFromReference(ScriptArena::ReadWord(GetGlobalData() + 4)), raw);
    EXPECT_EQ(ScriptReferenceCount(raw->Data()), 1u);
    Global()->CallFunction(3);
    EXPECT_EQ(ScriptArena::ReadWord(GetGlobalData() + 4), 0u);
    EXPECT_EQ(LiveScriptObjects(), before);
}

TEST_F(KThreadTest, DestroyedObjectsKeepTheirAddressWhileReferenced)
{
    Load("class Global\n size 8\nend\nclass Thing\n size 8\nend\n");
    uint32_t before = LiveScriptObjects();
    KUnknownPtr<KThread> thing = Spawn(1);
    ScriptAddress reference = thing->Data();
    AddScriptReference(reference);
    DestroyManaged(thing.Get());
    thing.Release();
    // The script's reference names no object now, and no new object takes its address until the
    // reference is released.
    EXPECT_EQ(ThreadFromReference(reference), nullptr);
    EXPECT_EQ(LiveScriptObjects(), before + 1);
    KUnknownPtr<KThread> other = Spawn(1);
    EXPECT_NE(other->Data(), reference);
    ReleaseScriptReference(reference);
    other.Release();
    EXPECT_EQ(LiveScriptObjects(), before);
}

TEST_F(KThreadTest, ForgedReferencesNameNothing)
{
    Load("class Global\n size 8\nend\n");
    for (ScriptAddress forged : {0u, 4u, 4096u, GetGlobalData() + 4, 0xFFFFFFF0u})
        EXPECT_EQ(ThreadFromReference(forged), nullptr) << forged;
    EXPECT_EQ(ThreadFromReference(GetGlobalData()), Global());
}

// [SECTION] Writing

TEST_F(KThreadTest, WriteScriptObjectSkipsDefaultsUnlessTheyAreGone)
{
    Load(R"(
class Global
  size 8
end
class Thing
  size 16
  var health int 4 serialised
  var armour int 8 serialised
  var hidden int 12
end
)");
    KUnknownPtr<KThread> thing = Spawn(1), defaults = Spawn(1);
    ScriptArena::WriteInt(thing->Data() + 4, 5);
    ScriptArena::WriteInt(thing->Data() + 8, 2);
    ScriptArena::WriteInt(thing->Data() + 12, 9);
    ScriptArena::WriteInt(defaults->Data() + 4, 5);
    Testing::TextWriter changed, all;
    EXPECT_TRUE(WriteScriptObject(thing.Get(), defaults.Get(), changed.Stream()));
    EXPECT_EQ(changed.Text(), "armour = 2;\n");
    // Destroyed defaults count as none.
    DestroyManaged(defaults.Get());
    EXPECT_TRUE(WriteScriptObject(thing.Get(), defaults.Get(), all.Stream()));
    EXPECT_EQ(all.Text(), "health = 5;\narmour = 2;\n");
    EXPECT_EQ(GetStatus(), kStatusSuccess);
    Testing::TextWriter none;
    EXPECT_FALSE(WriteScriptObject(nullptr, nullptr, none.Stream()));
    EXPECT_EQ(GetStatus(), kStatusFailure);
}

}  // namespace
