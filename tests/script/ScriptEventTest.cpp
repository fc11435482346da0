/*
 * Calls script functions by name from C++ through ScriptEvent and reads the results from the
 * objects' data. A call finds the function's slot in the class of the object, checks the arguments
 * against the format, pushes them on the object's stack and runs the function, which pops them
 * with its ret. The script functions store what they receive at known offsets, so a wrong slot,
 * order or size shows up as a wrong word. Each test has its own static event, and the fixture
 * makes new objects for each test.
 */
#include "engine/script/ScriptEvent.h"

#include <gtest/gtest.h>

#include <bit>

#include "engine/script/KThread.h"
#include "engine/script/ScriptObject.h"
#include "tests/script/ScriptFixture.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace {

// Plain: no functions. Target: OnHit(int) at slot 0 stores its argument at data + 4; OnAll
// takes one argument of every format code and stores them from data + 8 on; OnSplit(int) divides
// 100 by its argument into data + 4. Other: OnHit at slot 1, storing the argument at data + 8.
const char* kProgram = R"(
class Global
  size 4
end
class Plain
  size 8
end
class Target
  size 68
  function OnHit 0 8 @onHit
  function OnAll 1 8 @onAll
  function OnSplit 2 8 @onSplit
end
class Other
  size 12
  function Idle 0 8 @idle
  function OnHit 1 8 @otherHit
end
code
onHit:
  mov s[4], f[-4]
  ret 4
onAll:                    ; b i p s f o v2 v3 v4: 60 bytes, the first deepest
  mov s[8], f[-60]
  mov s[12], f[-56]
  mov s[16], f[-52]
  mov s[20], f[-48]
  mov s[24], f[-44]
  mov s[28], f[-40]
  v2mov s[32], f[-36]
  v3mov s[40], f[-28]
  v4mov s[52], f[-16]
  ret 60
otherHit:
  mov s[8], f[-4]
  ret 4
onSplit:
  div s[4], 100, f[-4]
  ret 4
idle:
  ret 0
)";

class ScriptEvents : public KTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        Load(kProgram);
        plain = CreateScriptObject(KClass::LookupClass("Plain"), nullptr);
        target = CreateScriptObject(KClass::LookupClass("Target"), nullptr);
        other = CreateScriptObject(KClass::LookupClass("Other"), nullptr);
        ASSERT_TRUE(plain.Live() && target.Live() && other.Live());
    }
    // Gives up the objects before the base fixture is torn down, the reverse of SetUp, where the
    // program must be loaded before its classes can be looked up.
    void TearDown() override
    {
        plain.Release();
        target.Release();
        other.Release();
        ScriptFixture::TearDown();
    }

    int32_t IntAt(const KUnknownPtr<KThread>& object, uint32_t offset)
    {
        // Data() is an arena address, and offset is the number inside s[...] in the program above.
        return ScriptArena::ReadInt(object->Data() + offset);
    }

    KUnknownPtr<KThread> plain, target, other;
};

}  // namespace

TEST_F(ScriptEvents, EveryFormatCodeArrivesWhereTheFunctionExpectsIt)
{
    static ScriptEvent onAll("OnAll");
    uint32_t countBefore = uint32_t(plain->RefCount());
    ScriptReference reference{plain->Data()};
    ASSERT_TRUE(onAll.Call(*target.Get(), "%b %i %p %s %f %o %v2 %v3 %v4", true, int32_t(-7), ScriptPointer{0x1234},
                           ScriptStringHandle{0x5678}, 0.1f, reference, Vec2{1.0f, 2.0f},
                           ScriptVec3{3.0f, 4.0f, 5.0f}, ScriptVec4{6.0f, 7.0f, 8.0f, 9.0f}));
    const uint32_t expected[] = {1, uint32_t(-7), 0x1234, 0x5678, std::bit_cast<uint32_t>(0.1f), plain->Data()};
    for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(uint32_t(IntAt(target, 8 + 4 * k)), expected[k]) << k;
    // The vectors lie without gaps at 32, 40 and 52, and their components count from 1 to 9, so
    // word k must hold k + 1.
    for (uint32_t k = 0; k < 9; ++k)
        EXPECT_EQ(ScriptArena::ReadFloat(target->Data() + 32 + 4 * k), float(k + 1)) << k;
    EXPECT_EQ(target->OwnStack().Total(), 0u);  // the function popped what was pushed
    EXPECT_EQ(uint32_t(plain->RefCount()), countBefore + 1);  // %o counts its reference
    // Gives back the reference that %o added; otherwise the count of plain would stay one too high
    // after TearDown releases it.
    ReleaseScriptReference(plain->Data());
}

TEST_F(ScriptEvents, SlotsAreFoundOncePerClassAndMissesStayQuiet)
{
    static ScriptEvent onHit("OnHit");
    ClearLog();
    // The first class asked lacks the function: its objects are skipped, but the classes that
    // have it still get their calls.
    EXPECT_FALSE(onHit.Call(*plain.Get(), "%i", int32_t(1)));
    EXPECT_TRUE(onHit.Call(*target.Get(), "%i", int32_t(5)));
    EXPECT_TRUE(onHit.Call(*other.Get(), "%i", int32_t(6)));  // its own slot 1, not Target's 0
    EXPECT_FALSE(onHit.Call(*plain.Get(), "%i", int32_t(2)));
    EXPECT_EQ(IntAt(target, 4), 5);
    EXPECT_EQ(IntAt(other, 8), 6);
    EXPECT_EQ(IntAt(other, 4), 0);
    EXPECT_EQ(IntAt(plain, 4), 0);
    // plain was asked twice, but the message stands here once: the miss is remembered for its
    // class.
    EXPECT_EQ(LogText(), "KClass::FindFunction(): class 'Plain' have no function named 'OnHit'.\n");
    EXPECT_EQ(onHit.Slot(target->Class()), 0);
    EXPECT_EQ(onHit.Slot(other->Class()), 1);
}

TEST_F(ScriptEvents, NothingIsPushedForAWrongFormatOrAStoppedObject)
{
    static ScriptEvent onHit("OnHit");
    {
        ClearLog();
        // The three refusals differ: an unknown code, a wrong kind and a missing argument. Each
        // logs one line with its format.
        EXPECT_FALSE(onHit.Call(*target.Get(), "%i%d", int32_t(1)));
        EXPECT_FALSE(onHit.Call(*target.Get(), "%f", int32_t(1)));  // an int is not a float
        EXPECT_FALSE(onHit.Call(*target.Get(), "%i"));
        EXPECT_EQ(LogText(),
                  "KThread::PushArgs(): the arguments do not match the format '%i%d'.\n"
                  "KThread::PushArgs(): the arguments do not match the format '%f'.\n"
                  "KThread::PushArgs(): the arguments do not match the format '%i'.\n");
    }
    EXPECT_EQ(target->OwnStack().Total(), 0u);
    EXPECT_EQ(IntAt(target, 4), 0);

    target->MarkDead();
    // The format is right this time, so only the dead mark can make the call fail.
    EXPECT_FALSE(onHit.Call(*target.Get(), "%i", int32_t(3)));
    EXPECT_EQ(IntAt(target, 4), 0);
    EXPECT_EQ(target->OwnStack().Total(), 0u);
}

TEST_F(ScriptEvents, AFaultGoesToTheCallerAndLeavesTheObjectAsItWas)
{
    static ScriptEvent onSplit("OnSplit");
    // 100 / 0 faults in the middle of the function, before its ret could pop the argument.
    EXPECT_THROW(onSplit.Call(*target.Get(), "%i", int32_t(0)), ScriptException);
    EXPECT_EQ(target->OwnStack().Total(), 0u);  // the argument and the frame are gone
    EXPECT_EQ(target->CallDepth(), 0u);
    EXPECT_FALSE(target->IsFaulted());
    // The same object must go on working after the fault: 100 / 4 stores 25.
    EXPECT_TRUE(onSplit.Call(*target.Get(), "%i", int32_t(4)));
    EXPECT_EQ(IntAt(target, 4), 25);
    EXPECT_EQ(target->OwnStack().Total(), 0u);
}
