#include "engine/script/ScriptObject.h"

#include <gtest/gtest.h>

#include "engine/foundation/Managed.h"
#include "engine/script/ScriptString.h"
#include "tests/script/ScriptFixture.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace {

using ScriptObjectTest = KTest::ScriptFixture;

// Leave makes a string and an array, names the global object from its own data and keeps a
// reference to whatever the host put in g[20].
constexpr const char* kLeaver = R"(
class Global
  size 24
  function Leave 1 8 @leave
end
class Thing
  size 8
end
code
leave:
  snew g[4]
  aresize g[8], 3, 4
  rset g[12], g[0]
  rset g[16], g[20]
  ret 0
)";

// [SECTION] Reset

TEST_F(ScriptObjectTest, ResetDropsWhatUnloadedCodeLeftAndStartsTheArenaAfresh)
{
    ASSERT_TRUE(ResetScriptMemory());
    Load(kLeaver);
    const ScriptAddress firstData = GetGlobalData();
    KUnknownPtr<KThread> destroyed = CreateScriptObject(Class(1), nullptr);
    ScriptArena::WriteWord(GetGlobalData() + 20, destroyed->Data());
    KUnknownPtr<KThread> selfNamed = CreateScriptObject(Class(1), nullptr);
    AssignScriptReference(selfNamed->Data() + 4, selfNamed->Data());
    Global()->CallFunction(1);
    DestroyManaged(destroyed.Get());
    destroyed.Release();
    selfNamed.Release();
    UnloadScriptProgram();
    // Unloading keeps them all: the global object and the self-named one name themselves, the
    // destroyed one keeps its block for the global's reference, the string and the array stay.
    EXPECT_EQ(LiveScriptObjects(), 3u);
    EXPECT_EQ(LiveScriptStrings(), 1u);

    EXPECT_TRUE(ResetScriptMemory());
    EXPECT_EQ(LiveScriptObjects(), 0u);
    EXPECT_EQ(LiveScriptStrings(), 0u);
    EXPECT_EQ(ScriptArena::LiveBlocks(), 0u);
    EXPECT_FALSE(ScriptArena::IsValid(firstData, 4));  // uncommitted, as before the first block
    Load(kLeaver);
    EXPECT_EQ(GetGlobalData(), firstData);
}

TEST_F(ScriptObjectTest, ResetIsRefusedWhileAProgramIsLoadedOrTheHostHoldsAnObject)
{
    Load(kLeaver);
    EXPECT_FALSE(ResetScriptMemory());
    EXPECT_NE(GetGlobalScriptObject(), nullptr);
    KUnknownPtr<KThread> held = CreateScriptObject(Class(1), nullptr);
    KUnknownPtr<KThread> selfNamed = CreateScriptObject(Class(1), nullptr);
    const ScriptAddress selfData = selfNamed->Data();
    AssignScriptReference(selfData + 4, selfData);
    selfNamed.Release();
    UnloadScriptProgram();
    const uint32_t objects = LiveScriptObjects(), blocks = ScriptArena::LiveBlocks();
    EXPECT_FALSE(ResetScriptMemory());
    // Nothing changed: the held object and the one only its own reference keeps are still there.
    EXPECT_EQ(LiveScriptObjects(), objects);
    EXPECT_EQ(ScriptArena::LiveBlocks(), blocks);
    EXPECT_EQ(ThreadFromReference(held->Data()), held.Get());
    EXPECT_EQ(ScriptReferenceCount(selfData), 1u);
    held.Release();
    EXPECT_TRUE(ResetScriptMemory());
    EXPECT_EQ(LiveScriptObjects(), 0u);
    EXPECT_EQ(ScriptArena::LiveBlocks(), 0u);
}

}  // namespace
