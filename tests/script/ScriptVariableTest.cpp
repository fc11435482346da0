/*
 * Checks that a host variable finds a script variable by name, class by class, and what happens
 * when a class lacks it or holds too few bytes for the value. Each test gets a freshly loaded
 * program with one object of each of three classes, reads the object's data through the arena to
 * see where a value landed, and compares the log for the refusals. The host variables are static,
 * so they keep their state after the test that made them.
 */
#include "engine/script/ScriptVariable.h"

#include <gtest/gtest.h>

#include "engine/foundation/KMath.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptObject.h"
#include "tests/script/ScriptFixture.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace {

// Three unrelated classes: health at offset 4, at offset 8, and none at all.
const char* kProgram = R"(
class Global
  size 4
end
class Near
  size 8
  var health int 4
end
class Far
  size 12
  var pad int 4
  var health int 8
end
class Plain
  size 12
  var pad int 4
end
)";

class ScriptVariables : public KTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        Load(kProgram);
        nearObject = CreateScriptObject(KClass::LookupClass("Near"), nullptr);
        farObject = CreateScriptObject(KClass::LookupClass("Far"), nullptr);
        plainObject = CreateScriptObject(KClass::LookupClass("Plain"), nullptr);
    }
    void TearDown() override
    {
        // The references go first, while the program is still loaded; the base TearDown then
        // unloads it.
        nearObject.Release();
        farObject.Release();
        plainObject.Release();
        ScriptFixture::TearDown();
    }

    KUnknownPtr<KThread> nearObject, farObject, plainObject;
};

}  // namespace

TEST_F(ScriptVariables, EachClassGetsItsOwnOffset)
{
    static ScriptVariable<int32_t> health("health");
    health.Set(*nearObject.Get(), 10);
    health.Set(*farObject.Get(), 20);
    EXPECT_EQ(ScriptArena::ReadInt(nearObject->Data() + 4), 10);
    EXPECT_EQ(ScriptArena::ReadInt(farObject->Data() + 8), 20);
    // Offset 4 is health in Near but pad in Far, so a 20 here would mean that Near's offset had
    // been reused for Far.
    EXPECT_EQ(ScriptArena::ReadInt(farObject->Data() + 4), 0);
    EXPECT_EQ(health.Get(*nearObject.Get()), 10);
    EXPECT_EQ(health.Address(*farObject.Get()), farObject->Data() + 8);
}

TEST_F(ScriptVariables, AMissingVariableIsAZeroedSlotOfItsOwn)
{
    static ScriptVariable<int32_t> health("health");
    // The test compares the whole log at its end, so it starts empty. Set, Get and Address each
    // miss on Plain, yet only one line is expected.
    ClearLog();
    const uint32_t blocks = ScriptArena::LiveBlocks();
    health.Set(*plainObject.Get(), 99);
    EXPECT_EQ(health.Get(*plainObject.Get()), 0);
    EXPECT_EQ(ScriptArena::LiveBlocks(), blocks);  // no block of its own outlives the program
    EXPECT_EQ(ScriptArena::ReadInt(plainObject->Data() + 4), 0);  // "pad" at offset 4 is untouched
    EXPECT_NE(health.Address(*plainObject.Get()), plainObject->Data() + 4);
    health.Set(*nearObject.Get(), 5);  // classes that have it are unaffected
    EXPECT_EQ(health.Get(*nearObject.Get()), 5);
    EXPECT_EQ(LogText(), "KClass::GetVarOffset(): class 'Plain' have no variable named 'health'.\n");
}

TEST_F(ScriptVariables, AVariableTooSmallForTheValueIsRefused)
{
    static ScriptVariable<Vec2> health("health");  // an int, not a pair of floats
    ClearLog();
    // Eight bytes from offset 4 would end at 12, past Near's size of 8, so the write has to be
    // dropped and the int stays 0.
    health.Set(*nearObject.Get(), Vec2{1.0f, 2.0f});
    EXPECT_EQ(ScriptArena::ReadInt(nearObject->Data() + 4), 0);
    EXPECT_EQ(LogText(), "KClass::GetVarOffset(): variable 'health' of class 'Near' does not hold 8 bytes.\n");
}
