/*
 * Checks how script variables turn into text and back, and how they are copied, compared and
 * resized. Each fixture loads a small program text, looks up a class descriptor in it and
 * allocates a raw data block that stands in for an object of that class. Text goes through a
 * reader into the block, and the tests then look at the block, the text written from it, the log
 * and the status. Log and status are shared between cases, so the loops that check them set them
 * anew first. Strings, dynamic arrays and object references kept in a block must be given up
 * before the block is freed.
 */
#include "engine/script/KVariable.h"

#include <gtest/gtest.h>

#include "engine/foundation/Status.h"
#include "engine/script/KClass.h"
#include "engine/script/ScriptArray.h"
#include "engine/script/ScriptObject.h"
#include "engine/script/ScriptString.h"
#include "tests/script/ScriptFixture.h"
#include "tests/script/ScriptTestText.h"

using namespace KEngine;
using namespace KEngine::Script;
using KEngine::Script::Testing::TextReader;
using KEngine::Script::Testing::TextWriter;

namespace {

// One variable of every type, at fixed offsets of one data block.
constexpr uint32_t kAtBool = 4, kAtInt = 8, kAtFloat = 12, kAtString = 16, kAtEnum = 20, kAtStruct = 24, kAtObject = 32,
                   kAtVec2 = 36, kAtVec3 = 44, kAtVec4 = 56, kAtFixed2 = 72, kAtFixed5 = 80, kDataSize = 100;

// The offsets here must agree with the kAt constants, because tests reach the block both ways.
// Point takes 8 bytes, so st at 24 ends where o starts at 32. The fixed arrays use 4 bytes an
// element: fa runs from 72 to 80, and fa5 from 80 to 100, which is the class size and kDataSize.
const char* kValuesProgram = R"(
enum Color Red Green Blue
struct Point
  field x int 0
  field y float 4
end
class Global
  size 4
end
class Values
  size 100
  var b bool 4 serialised
  var i int 8 serialised
  var f float 12 serialised
  var s string 16 serialised
  var e enum 20 serialised param Color
  var st struct 24 serialised param Point
  var o object 32 serialised
  var v2 vec2 36 serialised
  var v3 vec3 44 serialised
  var v4 vec4 56 serialised
  var fa int 72 serialised count 2
  var fa5 int 80 serialised count 5
end
)";

// Gives each test its own Values block, which keeps its contents across the cases of a loop.
class KVariableText : public KTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        Load(kValuesProgram);
        values = KClass::LookupClass("Values");
        ASSERT_NE(values, nullptr);
        data = ScriptArena::Alloc(kDataSize, BlockKind::Data);
    }

    void TearDown() override
    {
        // The block holds only a handle to the string, so the string has to be deleted while the
        // handle can still be read. Zero means that no string was ever set.
        if (ScriptAddress handle = ScriptArena::ReadWord(data + kAtString)) DeleteScriptString(handle);
        ScriptArena::Free(data, BlockKind::Data);
        ScriptFixture::TearDown();
    }

    // The name must exist in Values, as the lookup result is used unchecked. Write takes the
    // address of the variable itself, so the offset is added here.
    std::string Written(const char* name)
    {
        const KVariable* variable = KClass::LookupVariable(values, name);
        TextWriter writer;
        variable->Write(data + variable->offset, writer.Stream());
        return writer.Text();
    }

    // The status is taken before the lexer goes, which clears it.
    bool Read(const std::string& text)
    {
        TextReader reader(text);
        bool read = reader.ReadAssignment(values, data);
        status = GetStatus();
        return read;
    }

    const KClass* values = nullptr;
    ScriptAddress data = 0;
    int status = kStatusSuccess;
};

}  // namespace

TEST_F(KVariableText, EveryValueTypeReadsAndWritesItsTextForm)
{
    struct Case { const char* variable; const char* text; const char* written; const char* log; };
    // Expected text is the normalised form, not the input. For example, 2147483648 is one above
    // the largest 32-bit int and becomes 2147483647, while -2147483648 just fits; 1.5e-3 comes out
    // with six decimals as 0.001500. An unknown enum name still reads successfully, but logs a
    // message and is written as the number 3.
    const Case cases[] = {
        {"b", "b = TRUE;", "b = true;\n", ""},
        {"b", "b = False;", "b = false;\n", ""},
        {"i", "i = - 42;", "i = -42;\n", ""},
        {"i", "i = 2147483648;", "i = 2147483647;\n", ""},
        {"i", "i = -2147483648;", "i = -2147483648;\n", ""},
        {"f", "f = 1.5e-3;", "f = 0.001500;\n", ""},
        {"f", "f = -.25;", "f = -0.250000;\n", ""},
        {"s", "s = \"two words\";", "s = \"two words\";\n", ""},
        {"s", "s = plain;", "s = \"plain\";\n", ""},
        {"e", "e = Blue;", "e = Blue;\n", ""},
        {"e", "e = Purple;", "e = 3;\n", "KEnumVar::ReadSingleValue(): 'Purple' is no value of 'Color'.\n"},
        {"st", "st = { y = 0.5; x = 3; }", "st = {\nx = 3;\ny = 0.500000;\n}\n", ""},
        {"v2", "v2 = ( 1 ; -2 );", "v2 = ( 1.000000 ; -2.000000 );\n", ""},
        {"v3", "v3 = ( 1 ; 2.5 ; - 3 );", "v3 = ( 1.000000 ; 2.500000 ; -3.000000 );\n", ""},
        {"v4", "v4 = ( 0 ; 0 ; 0 ; 1 );", "v4 = ( 0.000000 ; 0.000000 ; 0.000000 ; 1.000000 );\n", ""},
        {"fa", "fa[2] = { 1, 2 }", "fa[2] = {\n1,\n2}\n", ""},
    };
    for (const Case& c : cases) {
        ClearLog();
        // Starting from failure proves that the success seen below was set during the read and not
        // left over.
        SetStatus(kStatusFailure);
        EXPECT_TRUE(Read(c.text)) << c.text;
        EXPECT_EQ(status, kStatusSuccess) << c.text;
        EXPECT_EQ(Written(c.variable), c.written) << c.text;
        // The log is compared before the second read, so messages from reading the text back do
        // not count.
        EXPECT_EQ(LogText(), c.log) << c.text;
        // What was written reads back to the same value.
        EXPECT_TRUE(Read(Written(c.variable))) << c.text;
        EXPECT_EQ(Written(c.variable), c.written) << c.text;
    }
}

TEST_F(KVariableText, LenientReadingsKeepGoingAndSayWhy)
{
    struct Case { const char* text; const char* variable; const char* written; const char* log; };
    // With b already true, a kept value can be told from one that was reset to false.
    ScriptArena::WriteInt(data + kAtBool, 1);
    const Case cases[] = {
        {"b = maybe;", "b", "b = true;\n", "KBoolVar::ReadSingleValue(): 'maybe' is neither true nor false, value kept.\n"},
        {"i = many;", "i", "i = 0;\n", "KIntVar::ReadSingleValue(): 'many' is not a number, 0 taken.\n"},
        {"i = 0x10;", "i", "i = 0;\n", ""},  // leading decimal digits only
        {"f = inf;", "f", "f = 0.000000;\n", "KFloatVar::ReadSingleValue(): 'inf' is not a number, 0 taken.\n"},
    };
    for (const Case& c : cases) {
        ClearLog();
        EXPECT_TRUE(Read(c.text)) << c.text;
        EXPECT_EQ(Written(c.variable), c.written) << c.text;
        EXPECT_EQ(LogText(), c.log) << c.text;
    }
}

// Each of these must return false, set the failure status and log exactly one message. The
// comparison is exact, including the space that follows the newline in some messages.
TEST_F(KVariableText, MalformedAssignmentsFailWithTheirMessages)
{
    struct Case { const char* text; const char* log; };
    const Case cases[] = {
        {"b[2] = { true, false }", "KVariable::Read(): Unexpected array subscript found.\n "},
        {"fa[3] = { 1, 2, 3 }", "KVariable::Read(): Specified array size too big.\n "},
        {"fa[x] = { 1, 2 }", "KVariable::Read(): Array subscript expected.\n"},
        {"fa[2 = { 1, 2 }", "KVariable::Read(): ']' expected.\n "},
        {"i : 3;", "KVariable::Read(): '=' expected.\n "},
        {"fa[2] = 1, 2", "KVariable::Read(): '{' expected.\n "},
        {"fa[2] = { 1, 2 ;", "KClass::Read(): '}' expected.\n "},
        {"st = 3;", "KStructVar::ReadSingleValue(): '{' expected.\n "},
        {"st = { z = 1; }", "KStructVar::ReadSingleValue(): Field name expected.\n"},
        {"v2 = 1;", "KVecVar::ReadSingleValue(): '(' expected.\n "},
        {"nothing = 1;", "KClass::ReadVariable(): class 'Values' have no variable named 'nothing'.\n"},
    };
    for (const Case& c : cases) {
        ClearLog();
        // Success is set first so that the failure checked below has to come from this read.
        SetStatus(kStatusSuccess);
        EXPECT_FALSE(Read(c.text)) << c.text;
        EXPECT_EQ(status, kStatusFailure) << c.text;
        EXPECT_EQ(LogText(), c.log) << c.text;
    }
}

// The input ends in the middle of a value here, unlike the malformed cases, where a wrong token
// turns up.
TEST_F(KVariableText, AValueCutShortFailsTheReadAndLeavesTheValue)
{
    const char* cut[] = {"v2 = ( 5 ; 6", "v2 = ( 5 ;", "v2 = (", "st = { x = 9;"};
    for (const char* text : cut) {
        // Restored for each case. In the first two texts the 5 has been read before the input
        // ends, so storing components one by one would replace this 1.
        ScriptArena::WriteFloat(data + kAtVec2, 1.0f);
        ClearLog();
        EXPECT_FALSE(Read(text)) << text;
        EXPECT_EQ(status, kStatusFailure) << text;
        EXPECT_EQ(ScriptArena::ReadFloat(data + kAtVec2), 1.0f) << text;
    }
}

TEST_F(KVariableText, AShortSubscriptFillsTheFirstElementsOfAFixedArray)
{
    // Seeds 1 to 5, so untouched elements can be recognised. A subscript of 3 replaces the first
    // three and leaves 4 and 5, and writing still gives the full declared count of 5.
    for (uint32_t i = 0; i < 5; ++i) ScriptArena::WriteInt(data + kAtFixed5 + 4 * i, int32_t(i + 1));
    EXPECT_TRUE(Read("fa5[3] = { 7, 8, 9 }"));
    EXPECT_EQ(Written("fa5"), "fa5[5] = {\n7,\n8,\n9,\n4,\n5}\n");
}

TEST_F(KVariableText, StringsDoubleTheirQuotesAndReadBackWhole)
{
    ASSERT_TRUE(Read("s = \"say \";"));
    // The text is set directly, so the writer meets quotes, a brace, a newline and a backslash
    // without the reader being involved. Only the quotes change in the written form: each one is
    // doubled.
    KStringVar::SetText(data + kAtString, "say \"hi\" {\n}\\");
    EXPECT_EQ(Written("s"), "s = \"say \"\"hi\"\" {\n}\\\";\n");
    EXPECT_TRUE(Read(Written("s")));
    // Compares the stored text itself, since comparing two written forms could hide an error made
    // the same way in both.
    EXPECT_EQ(KStringVar::Text(data + kAtString), KString("say \"hi\" {\n}\\"));
}

TEST_F(KVariableText, OnlyASemicolonIsDroppedAfterAScalar)
{
    // One reader serves all three assignments, so its position shows what each one consumed. After
    // 5 the brace is still there to be read; after 2.5 the next name follows directly; after true
    // the semicolon is gone and x comes next.
    TextReader reader("i = 5 } f = 2.5 b = true; x");
    KString token;
    ASSERT_TRUE(reader.ReadAssignment(values, data));
    EXPECT_EQ(ScriptArena::ReadInt(data + kAtInt), 5);
    reader.Lexer().ReadToken(token);
    EXPECT_EQ(token, "}");
    ASSERT_TRUE(reader.ReadAssignment(values, data));
    ASSERT_TRUE(reader.ReadAssignment(values, data));
    EXPECT_EQ(ScriptArena::ReadWord(data + kAtBool), 1u);
    reader.Lexer().ReadToken(token);
    EXPECT_EQ(token, "x");
}

TEST_F(KVariableText, CopyAndEqualsCoverEveryElement)
{
    ScriptAddress other = ScriptArena::Alloc(kDataSize, BlockKind::Data);
    ASSERT_TRUE(Read("st = { x = 4; y = 1.5; }"));
    ASSERT_TRUE(Read("fa[2] = { 8, 9 }"));
    ASSERT_TRUE(Read("s = abc;"));
    KClass::CopyVariables(values, other, data);
    for (const char* name : {"st", "fa", "s", "f", "v3"}) {
        const KVariable* variable = KClass::LookupVariable(values, name);
        EXPECT_TRUE(variable->Equals(data + variable->offset, other + variable->offset)) << name;
    }
    const KVariable* f = KClass::LookupVariable(values, "f");
    ScriptArena::WriteFloat(other + kAtFloat, 5e-7f);  // within 1e-6 of 0
    EXPECT_TRUE(f->Equals(data + kAtFloat, other + kAtFloat));
    // Twice the tolerance away from the 0 in data, so the values now differ.
    ScriptArena::WriteFloat(other + kAtFloat, 2e-6f);
    EXPECT_FALSE(f->Equals(data + kAtFloat, other + kAtFloat));
    // Changes the second element from 9 to 10 and leaves the first at 8, so a comparison that
    // stopped after one element would wrongly succeed.
    ScriptArena::WriteInt(other + kAtFixed2 + 4, 10);
    EXPECT_FALSE(KClass::LookupVariable(values, "fa")->Equals(data + kAtFixed2, other + kAtFixed2));

    // TearDown handles only the string in data, so the one in this block is deleted here, before
    // its handle goes with the block.
    DeleteScriptString(ScriptArena::ReadWord(other + kAtString));
    ScriptArena::Free(other, BlockKind::Data);
}

namespace {

// Bag {da: dynamic int array resized by the global function ResizeInts, stuck: a dynamic array
// without a resize function}.
const char* kBagProgram = R"(
class Global
  size 4
  function ResizeInts 0 12 @resize
end
class Bag
  size 12
  var da int 4 serialised count 0 resize 0
  var stuck int 8 serialised count 0
end
code
resize:                   ; (pointer to the array variable, new count); 13 divides by zero
  sub f[8], f[-4], 13
  div f[8], 1, f[8]
  aresize *f[-8], f[-4], 4
  ret 8
)";

// Holds two Bag blocks, a source and a target for copies. Resizing da runs ResizeInts, which
// computes 1 / (count - 13) before it touches the array: a count of 3 divides by -10 and goes on,
// while 13 fails with the array still unchanged.
class DynamicArrays : public KTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        Load(kBagProgram);
        bag = KClass::LookupClass("Bag");
        data = ScriptArena::Alloc(12, BlockKind::Data);
        other = ScriptArena::Alloc(12, BlockKind::Data);
    }
    void TearDown() override
    {
        for (ScriptAddress block : {data, other}) {
            // Shrinks da, at offset 4, to nothing before its block is freed. This calls the array
            // function directly and does not depend on the script.
            ResizeScriptArray(block + 4, 0, 4);
            ScriptArena::Free(block, BlockKind::Data);
        }
        ScriptFixture::TearDown();
    }

    bool Read(const std::string& text)
    {
        TextReader reader(text);
        return reader.ReadAssignment(bag, data);
    }
    // Writes the whole Bag, but an empty array adds no text, so the results show da alone.
    std::string Written(ScriptAddress block)
    {
        TextWriter writer;
        KClass::WriteVariables(bag, block, writer.Stream(), 0);
        return writer.Text();
    }

    const KClass* bag = nullptr;
    ScriptAddress data = 0, other = 0;
};

}  // namespace

TEST_F(DynamicArrays, TheScriptResizesThemForReadsAndCopies)
{
    EXPECT_EQ(Written(data), "");  // empty arrays write nothing at all
    ASSERT_TRUE(Read("da[3] = { 4, 5, 6 }"));
    EXPECT_EQ(Written(data), "da[3] = {\n4,\n5,\n6}\n");
    ASSERT_TRUE(Read("da[1] = { 9 }"));
    EXPECT_EQ(Written(data), "da[1] = {\n9}\n");

    // The target array is still empty, so the copy has to resize it to one element first.
    KClass::CopyVariables(bag, other, data);
    EXPECT_EQ(Written(other), "da[1] = {\n9}\n");
    EXPECT_TRUE(KClass::LookupVariable(bag, "da")->Equals(data + 4, other + 4));
    // The first element is 9 in both blocks, so only the length, 2 against 1, makes them unequal.
    ASSERT_TRUE(Read("da[2] = { 9, 9 }"));
    EXPECT_FALSE(KClass::LookupVariable(bag, "da")->Equals(data + 4, other + 4));
}

TEST_F(DynamicArrays, SizesTheScriptCannotOrShouldNotGiveAreRefused)
{
    struct Case { const char* text; const char* log; };
    // The subscript decides the size, not the number of values in the braces. 2000000 fits in 32
    // bits but is over the limit; 99999999999 does not fit and is reported as 4294967295, the
    // largest 32-bit value. The array named stuck fails at a small size because it has no resize
    // function.
    const Case cases[] = {
        {"da[2000000] = { 1 }", "KVariable::ResizeDynamic(): 2000000 elements are too many for 'da'.\n"},
        {"da[99999999999] = { 1 }", "KVariable::ResizeDynamic(): 4294967295 elements are too many for 'da'.\n"},
        {"stuck[2] = { 1, 2 }", "KVariable::ResizeDynamic(): 'stuck' could not be resized to 2 elements.\n"},
    };
    for (const Case& c : cases) {
        ClearLog();
        EXPECT_FALSE(Read(c.text)) << c.text;
        EXPECT_EQ(LogText(), c.log) << c.text;
        EXPECT_EQ(ScriptArena::ReadWord(data + 4), 0u) << c.text;
        EXPECT_EQ(ScriptArena::ReadWord(data + 8), 0u) << c.text;
    }
}

TEST_F(DynamicArrays, AResizeFunctionThatFailsLeavesLaterResizesWorking)
{
    const KVariable* da = KClass::LookupVariable(bag, "da");
    KThread* global = GetGlobalScriptObject();
    // The second round repeats the failure on an array that already has 3 elements, then grows it
    // to 4.
    for (int round = 0; round < 2; ++round) {
        EXPECT_THROW(da->ResizeDynamic(13, data + 4), ScriptException);
        // ResizeInts belongs to Global, so the global object must come out of the exception with
        // an empty stack and no fault mark, or later calls on it would suffer.
        EXPECT_EQ(global->OwnStack().Total(), 0u);
        EXPECT_FALSE(global->IsFaulted());
        EXPECT_TRUE(da->ResizeDynamic(uint32_t(3 + round), data + 4));
        EXPECT_EQ(ScriptArrayLength(ScriptArena::ReadWord(data + 4)), uint32_t(3 + round));
    }
}

TEST_F(KVariableText, AReferenceCopiedOntoItselfKeepsItsObject)
{
    KUnknownPtr<KThread> created = CreateScriptObject(KClass::LookupClass("Values"), nullptr);
    KThread* object = created.Get();
    ASSERT_NE(object, nullptr);
    ScriptArena::WriteWord(data + kAtObject, object->Data());
    // The variable's own count is added before the creating pointer lets go; the other way round
    // the count would reach zero and the object would be lost.
    AddScriptReference(object->Data());
    created.Release();  // the variable holds the only count now
    ASSERT_EQ(object->RefCount(), 1);

    const KVariable* o = KClass::LookupVariable(values, "o");
    // With a single count, releasing the old value before adding the new one would destroy the
    // object in the middle of the copy. The count must be 1 again afterwards.
    o->Copy(data + kAtObject, data + kAtObject);
    EXPECT_EQ(ThreadFromReference(object->Data()), object);
    EXPECT_TRUE(object->IsAlive());
    EXPECT_EQ(object->RefCount(), 1);

    // TearDown does not release object references, so the variable's count is given back here and
    // the word cleared.
    ReleaseScriptReference(ScriptArena::ReadWord(data + kAtObject));
    ScriptArena::WriteWord(data + kAtObject, 0);
}

// Uses no fixture, so no program is loaded, and enum and struct records have nothing to refer to.
TEST(CreateVariableDescriptor, TypeCodesWithoutADescriptorGiveNone)
{
    struct Case { uint8_t type; bool made; };
    const Case cases[] = {{0, false}, {1, true}, {2, true}, {3, true}, {4, true}, {7, true}, {8, false},
                          {11, false}, {12, true}, {14, true}, {15, false}, {255, false},
                          {kTypeEnum, false}, {kTypeStruct, false}};  // no program: no enum or struct
    for (const Case& c : cases) {
        KVariableRecord record;
        record.typeCode = c.type;
        record.count = 1;
        // The cast makes a failure print the code as a number, since a uint8_t would be streamed
        // as a character.
        EXPECT_EQ(CreateVariableDescriptor(record) != nullptr, c.made) << int(c.type);
    }
}
