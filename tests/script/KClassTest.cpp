/*
 * Checks name lookup and bulk variable handling on classes loaded from a small script program with
 * one level of inheritance. The fixture loads that program before each test and keeps pointers to
 * the base and derived classes. The tests then query those classes, compare the log text after
 * hits and misses, and write or copy hand-filled data blocks laid out like a derived object. No
 * script code is run.
 */
#include "engine/script/KClass.h"

#include <gtest/gtest.h>

#include "engine/foundation/Status.h"
#include "tests/script/ScriptFixture.h"
#include "tests/script/ScriptTestText.h"

using namespace KEngine;
using namespace KEngine::Script;
using KEngine::Script::Testing::TextReader;
using KEngine::Script::Testing::TextWriter;

namespace {

// Derived's variables start at 12, where Base's 12 bytes end, so both health variables have
// storage of their own: offset 4 and offset 12. Both Shared functions take slot 1 and differ only
// in frame size, 8 against 12, which shows which one a lookup found.
const char* kProgram = R"(
class Global
  size 4
end
class Base
  size 12
  var health int 4 serialised
  var speed float 8
  function OnHit 0 8 @done
  function Shared 1 8 @done
end
class Derived
  base Base
  size 20
  var health int 12 serialised    ; hides the base's
  var armour int 16 serialised
  function Shared 1 12 @done
end
code
done:
  ret 0
)";

class KClassReflection : public KTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        Load(kProgram);
        base = KClass::LookupClass("Base");
        derived = KClass::LookupClass("Derived");
        // A fatal failure here keeps the test body from running, so the tests use both pointers
        // unchecked.
        ASSERT_TRUE(base && derived);
    }

    KClass* base = nullptr;
    KClass* derived = nullptr;
};

}  // namespace

TEST_F(KClassReflection, LookupsSearchTheClassThenItsBases)
{
    EXPECT_EQ(KClass::LookupClass("Global"), KProgram::Get().Class(0));
    EXPECT_EQ(KClass::LookupClass("derived"), nullptr);  // case-sensitive
    EXPECT_EQ(KClass::LookupClass(""), nullptr);

    EXPECT_EQ(KClass::LookupVariable(derived, "health")->offset, 12u);  // the derived one hides
    EXPECT_EQ(KClass::LookupVariable(derived, "speed")->offset, 8u);
    EXPECT_EQ(KClass::LookupVariable(base, "armour"), nullptr);
    EXPECT_EQ(KClass::GetVarOffset("health", base), 4u);
    EXPECT_EQ(KClass::GetVarOffset("armour", derived), 16u);

    EXPECT_EQ(KClass::FindFunction(derived, "Shared")->frameSize, 12u);
    // An inherited function is Base's own entry, not a copy made for Derived.
    EXPECT_EQ(KClass::FindFunction(derived, "OnHit"), &base->functions[0]);
    EXPECT_EQ(KClass::GetFunctionIndex(derived, "Shared"), 1);
    // The failed LookupClass and LookupVariable calls above log nothing, unlike the misses in the
    // next test.
    EXPECT_EQ(LogText(), "");
}

TEST_F(KClassReflection, MissesAreLoggedWithTheirResults)
{
    // A missing variable yields 4, which is also the offset of Base's health, so the result alone
    // cannot reveal a miss.
    EXPECT_EQ(KClass::GetVarOffset("mana", derived), 4u);
    EXPECT_EQ(KClass::GetVarOffset("mana", derived), 4u);  // logged at every call
    EXPECT_EQ(KClass::GetVarSetSize("mana", base), 0);
    // The function miss names the root of the chain, not the class asked.
    EXPECT_EQ(KClass::GetFunctionIndex(derived, "OnHeal"), -1);
    SetStatus(kStatusSuccess);
    EXPECT_EQ(KClass::FindFunction(nullptr, "OnHeal"), nullptr);
    EXPECT_EQ(GetStatus(), kStatusSuccess);  // only ReadVariable sets the status
    EXPECT_EQ(LogText(),
              "KClass::GetVarOffset(): class 'Derived' have no variable named 'mana'.\n"
              "KClass::GetVarOffset(): class 'Derived' have no variable named 'mana'.\n"
              "KClass::GetVarSetSize(): class 'Base' have no variable named 'mana'.\n"
              "KClass::FindFunction(): class 'Base' have no function named 'OnHeal'.\n"
              "KClass::FindFunction(): class '' have no function named 'OnHeal'.\n");
}

TEST_F(KClassReflection, BulkOperationsGoRootFirstAndKeepHiddenVariables)
{
    ScriptAddress data = ScriptArena::Alloc(20, BlockKind::Data);
    ScriptAddress defaults = ScriptArena::Alloc(20, BlockKind::Data);
    ScriptAddress copy = ScriptArena::Alloc(20, BlockKind::Data);
    ScriptArena::WriteInt(data + 4, 7);       // Base::health
    ScriptArena::WriteFloat(data + 8, 2.0f);  // speed, never written
    ScriptArena::WriteInt(data + 12, 9);      // Derived::health
    ScriptArena::WriteInt(data + 16, 3);

    TextWriter all;
    // With 0 for the defaults, every serialised variable is written, equal or not.
    KClass::WriteVariables(derived, data, all.Stream(), 0);
    EXPECT_EQ(all.Text(), "health = 7;\nhealth = 9;\narmour = 3;\n");

    // Offsets 4 and 16 now match the data, so only Derived's health, 9 at offset 12, is left to
    // write.
    ScriptArena::WriteInt(defaults + 4, 7);
    ScriptArena::WriteInt(defaults + 16, 3);
    TextWriter changed;
    KClass::WriteVariables(derived, data, changed.Stream(), defaults);
    EXPECT_EQ(changed.Text(), "health = 9;\n");

    KClass::CopyVariables(derived, copy, data);
    // Comparing raw words covers speed too: the copy includes variables that are not serialised.
    for (uint32_t offset : {4u, 8u, 12u, 16u})
        EXPECT_EQ(ScriptArena::ReadWord(copy + offset), ScriptArena::ReadWord(data + offset)) << offset;

    for (ScriptAddress block : {data, defaults, copy}) ScriptArena::Free(block, BlockKind::Data);
}
