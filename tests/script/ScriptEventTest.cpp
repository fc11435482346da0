#include "engine/script/ScriptEvent.h"

#include <gtest/gtest.h>

#include <bit>

#include "engine/script/KThread.h"
#include "engine/script/ScriptObject.h"
#include "tests/script/ProgramBuilder.h"
#include "tests/support/LogCapture.h"

using namespace KEngine;
using namespace KEngine::Script;
using namespace KEngine::Script::Testing;

namespace {

constexpr uint32_t Below(uint32_t bytes) { return uint32_t(-int32_t(bytes)); }

// Plain: no functions. Target: OnHit(int) at slot 0 stores its argument at data + 4; OnAll
// takes one argument of every format code and stores them from data + 8 on. Other: OnHit at
// slot 1, storing the argument at data + 8.
class ScriptEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        ProgramBuilder program;
        uint32_t onHit = program.Emit(kOpMove, kSelf, 4, kFrame, Below(4));
        program.Emit(kOpReturn, kImm, 4);

        // b i p s f o v2 v3 v4: 60 bytes, the first deepest.
        uint32_t onAll = program.Next();
        const uint32_t word[] = {60, 56, 52, 48, 44, 40};
        for (uint32_t k = 0; k < 6; ++k) program.Emit(kOpMove, kSelf, 8 + 4 * k, kFrame, Below(word[k]));
        program.Emit(kOpv2Move, kSelf, 32, kFrame, Below(36));
        program.Emit(kOpv3Move, kSelf, 40, kFrame, Below(28));
        program.Emit(kOpv4Move, kSelf, 52, kFrame, Below(16));
        program.Emit(kOpReturn, kImm, 60);

        uint32_t otherHit = program.Emit(kOpMove, kSelf, 8, kFrame, Below(4));
        program.Emit(kOpReturn, kImm, 4);
        uint32_t idle = program.Emit(kOpReturn, kImm, 0);

        program.AddClass({"Global", 0, 4});
        program.AddClass({"Plain", 0, 8});
        program.AddClass({"Target", 0, 68, {}, {{"OnHit", 0, onHit}, {"OnAll", 1, onAll}}});
        program.AddClass({"Other", 0, 12, {}, {{"Idle", 0, idle}, {"OnHit", 1, otherHit}}});
        ASSERT_TRUE(program.Load());
        plain = CreateScriptObject(KClass::LookupClass("Plain"), nullptr);
        target = CreateScriptObject(KClass::LookupClass("Target"), nullptr);
        other = CreateScriptObject(KClass::LookupClass("Other"), nullptr);
        ASSERT_TRUE(plain.Live() && target.Live() && other.Live());
    }
    void TearDown() override
    {
        plain.Release();
        target.Release();
        other.Release();
        UnloadScriptProgram();
    }

    int32_t IntAt(const KUnknownPtr<KThread>& object, uint32_t offset)
    {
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
    for (uint32_t k = 0; k < 9; ++k)
        EXPECT_EQ(ScriptArena::ReadFloat(target->Data() + 32 + 4 * k), float(k + 1)) << k;
    EXPECT_EQ(target->OwnStack().Total(), 0u);  // the function popped what was pushed
    EXPECT_EQ(uint32_t(plain->RefCount()), countBefore + 1);  // %o counts its reference
    ReleaseScriptReference(plain->Data());
}

TEST_F(ScriptEvents, SlotsAreFoundOncePerClassAndMissesStayQuiet)
{
    static ScriptEvent onHit("OnHit");
    KTest::LogCapture log;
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
    EXPECT_EQ(log.Text(), "KClass::FindFunction(): class 'Plain' have no function named 'OnHit'.\n");
    EXPECT_EQ(onHit.Slot(target->Class()), 0);
    EXPECT_EQ(onHit.Slot(other->Class()), 1);
}

TEST_F(ScriptEvents, NothingIsPushedForAWrongFormatOrAStoppedObject)
{
    static ScriptEvent onHit("OnHit");
    {
        KTest::LogCapture log;
        EXPECT_FALSE(onHit.Call(*target.Get(), "%i%d", int32_t(1)));
        EXPECT_FALSE(onHit.Call(*target.Get(), "%f", int32_t(1)));  // an int is not a float
        EXPECT_FALSE(onHit.Call(*target.Get(), "%i"));
        EXPECT_EQ(log.Text(),
                  "KThread::PushArgs(): the arguments do not match the format '%i%d'.\n"
                  "KThread::PushArgs(): the arguments do not match the format '%f'.\n"
                  "KThread::PushArgs(): the arguments do not match the format '%i'.\n");
    }
    EXPECT_EQ(target->OwnStack().Total(), 0u);
    EXPECT_EQ(IntAt(target, 4), 0);

    target->MarkDead();
    EXPECT_FALSE(onHit.Call(*target.Get(), "%i", int32_t(3)));
    EXPECT_EQ(IntAt(target, 4), 0);
    EXPECT_EQ(target->OwnStack().Total(), 0u);
}
