/*
 * Checks how objects travel between text and memory: what is read, what is written back, and what
 * is kept when part of the text cannot be used. A test passes text to ReadAll, inspects the
 * returned objects through offsets into their script data, and writes them out again with Written
 * or with a KArchive over a file. Log output is compared as a whole string, so loops that check it
 * clear it at the start of each round. Prefabs are registered apart from the returned objects, so
 * the test that loads one per round also releases it per round.
 */
#include "engine/scene/KArchive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/KFile.h"
#include "engine/scene/ImportObjectsFile.h"
#include "engine/scene/Prefabs.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptArray.h"
#include "engine/script/ScriptVariable.h"
#include "tests/scene/ObjectFixture.h"

using namespace KEngine;
using namespace KEngine::Script;
using namespace KTest;

namespace {

class Archive : public ObjectFixture {
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs on a system
        // that did not start.
        ASSERT_TRUE(Start());
        // Startup messages would otherwise become part of the first LogText comparison, which
        // expects an exact string.
        ClearLog();
    }

    static std::string WrittenAll(const std::vector<KUnknownPtr<KObject>>& objects)
    {
        std::string text;
        for (const KUnknownPtr<KObject>& object : objects) text += Written(object.Get());
        return text;
    }
};

// Arrays and the struct end at their closing brace with no semicolon, while plain values take one.
// Two inputs are deliberately missing from the expected output below: hidden = 99 and the child's
// i = 1.
const char* const kEveryType = R"(ClassObject "all"
{
  b = true; i = -12; f = 2.5; s = "text"; e = Blue;
  st = { x = 3; y = 0.25; }
  v2 = ( 1 ; 2 ); v3 = ( 1 ; 2 ; 3 ); v4 = ( 1 ; 2 ; 3 ; 4 );
  pair[2] = { 7, 8 } da[3] = { 4, 5, 6 } dv[1] = { ( 9 ; 10 ) }
  ref = ; hidden = 99;
  Derived "kid" { i = 1; }
}
)";

// The comparison is exact, so every space and line end counts: floats carry six decimals, nothing
// is indented, and an array's closing brace follows its last element directly. An object ends with
// an empty line, and the child is reduced to its header and an empty body.
const char* const kEveryTypeWritten = R"(ClassObject "all"
{
b = true;
i = -12;
f = 2.500000;
s = "text";
e = Blue;
st = {
x = 3;
y = 0.250000;
}
v2 = ( 1.000000 ; 2.000000 );
v3 = ( 1.000000 ; 2.000000 ; 3.000000 );
v4 = ( 1.000000 ; 2.000000 ; 3.000000 ; 4.000000 );
pair[2] = {
7,
8}
da[3] = {
4,
5,
6}
dv[1] = {
( 9.000000 ; 10.000000 )}
ref = ;
Derived "kid"
{
}

}

)";

// Frees what the objects' dynamic arrays hold, as their script destructors would.
void FreeArrays(const std::vector<KUnknownPtr<KObject>>& objects)
{
    for (const KUnknownPtr<KObject>& object : objects) {
        // Entries without an object or without a script object have no data to resize.
        if (!object || !object->GetScriptObject()) continue;
        ScriptAddress data = object->GetScriptObject()->Data();
        // Resizing to 0 empties the array; the last argument is the element size. It is 4 bytes
        // for the first array and 8 for the second, whose elements are pairs of floats and whose
        // slot lies four bytes further on. Children are not visited, so a child that filled its
        // own arrays would need separate handling.
        ResizeScriptArray(data + kAtDynamic, 0, 4);
        ResizeScriptArray(data + kAtDynamic + 4, 0, 8);
    }
}

}  // namespace

TEST_F(Archive, EveryValueTypeReadsAndWritesBack)
{
    std::vector<KUnknownPtr<KObject>> objects = ReadAll(kEveryType);
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(IntAt(objects[0].Get(), kAtHidden), 99) << "read, though never written";
    std::string text = WrittenAll(objects);
    EXPECT_EQ(text, kEveryTypeWritten);
    EXPECT_EQ(LogText(), "");

    // A written child comes back with its class defaults.
    std::vector<KUnknownPtr<KObject>> again = ReadAll(text);
    ASSERT_EQ(again.size(), 1u);
    KObject* kid = again[0]->FindChild(KString("kid"));
    ASSERT_NE(kid, nullptr);
    // The first kid was read with i = 1, but the text between the two reads holds only its header,
    // so the second kid has 0. Both still write the same text, which is why the comparison below
    // holds.
    EXPECT_EQ(IntAt(objects[0]->FindChild(KString("kid")), kAtInt), 1);
    EXPECT_EQ(IntAt(kid, kAtInt), 0);
    EXPECT_EQ(WrittenAll(again), text);
    // This has to happen while the vectors still hold the objects, because the arrays are reached
    // through the objects' script data.
    FreeArrays(objects);
    FreeArrays(again);
}

TEST_F(Archive, HeadersThatCreateNothingAreSkipped)
{
    struct Case {
        const char* text;
        const char* log;
    };
    // Each text is followed by a good object named "next", which must be the only one returned.
    // The nested "inner" and "stray" objects therefore have to vanish with the block around them
    // instead of surfacing as objects of their own. In the last case the opening brace itself is
    // taken for a class name, and a prefab without a parenthesised name is dropped without a
    // message.
    const Case cases[] = {
        {"", ""},
        {"// only\n/* comments */", ""},
        {"Orphan \"o\" { i = 1; ClassObject \"inner\" { i = 2; } }",
         "KArchive::ReadObject(): can not create object of class 'Orphan'.\n"},
        {"Nothing \"n\" { i = 1; }", "KArchive::ReadObject(): can not create object of class 'Nothing'.\n"},
        {"prefab(\"Missing\") \"m\" { i = 1; }", "KObject::FindPrefab(): Could not found 'Missing' prefab.\n"},
        {"prefab \"m\" { i = 1; }", ""},
        {"{ ClassObject \"stray\" { i = 1; } }", "KArchive::ReadObject(): can not create object of class '{'.\n"},
    };
    for (const Case& c : cases) {
        ClearLog();
        std::vector<KUnknownPtr<KObject>> objects =
            ReadAll(std::string(c.text) + "\nClassObject \"next\" { i = 7; }\n");
        ASSERT_EQ(objects.size(), 1u) << c.text;
        EXPECT_EQ(objects[0]->GetName(), KString("next")) << c.text;
        EXPECT_EQ(IntAt(objects[0].Get(), kAtInt), 7) << c.text;
        EXPECT_EQ(LogText(), c.log) << c.text;
    }
}

// Inside a body a name is tried as a class first and as a variable second. "Item" could be either
// here: it has to create a child, and the integer at kAtItem has to stay 0.
TEST_F(Archive, MembersAreChildrenBeforeVariables)
{
    std::vector<KUnknownPtr<KObject>> objects =
        ReadAll("ClassObject \"p\" { Item \"x\" { Item \"y\" { } } i = 1; Item \"x\" { } ClassModel \"m\" { }\n"
                "ClassObject \"\" { } }\n"
                "ClassObject \"open\" i = 3;\nClassObject \"after\" { }");
    ASSERT_EQ(objects.size(), 3u);
    KObject* p = objects[0].Get();
    // Five things are offered to "p" besides its variable, counting the nested "y", but only "x"
    // and "m" end up as its direct children. The second "x" is refused for its duplicate name and
    // the last object for having none, while "y" belongs to "x".
    ASSERT_EQ(p->Children().Count(), 2);
    KObject* item = p->Children().Head();
    EXPECT_EQ(item->GetClass(), KClass::LookupClass("Item"));
    EXPECT_EQ(item->GetName(), KString("x"));
    EXPECT_EQ(item->Children().Count(), 1) << "an Item inside an Item is a child too";
    EXPECT_EQ(IntAt(p, kAtInt), 1);
    EXPECT_EQ(IntAt(p, kAtItem), 0);
    EXPECT_EQ(KObjectList::Next(item)->GetName(), KString("m"));
    // For "open", the token "i" is used up where the brace was expected. The remaining "=", "3"
    // and ";" are then each tried as a class name, which gives three messages before "after" is
    // read normally.
    EXPECT_EQ(LogText(),
              "KObject::Attach(): can not attach object 'x' to object 'p', it's name matches with name of one of "
              "existing subobjects.\n"
              "KObject::Attach(): can not attach unnamed objects.\n"
              // The body of "open" ends at its missing "{"; what follows is read as objects.
              "KArchive::ReadObject(): can not create object of class '='.\n"
              "KArchive::ReadObject(): can not create object of class '3'.\n"
              "KArchive::ReadObject(): can not create object of class ';'.\n");
    EXPECT_EQ(objects[1]->GetName(), KString("open")) << "returned with what it had";
    EXPECT_EQ(objects[2]->GetName(), KString("after"));
}

TEST_F(Archive, AFailingMemberLandsNothingOnAnotherObject)
{
    struct Case {
        const char* member;
        const char* log;
    };
    // Most of these members carry a 9 meant for i, or a nested i = 9. If the reader resumed in the
    // middle of a failed member, that assignment would reach "p" and replace its 1.
    const Case cases[] = {
        {"nothing = 9;",
         "KClass::ReadVariable(): class 'ClassObject' have no variable named 'nothing'.\n"
         "KObject::Read(): an error occured while reading variable 'nothing' in object 'p'.\n"},
        {"nothing[2] = { i = 9; }",
         "KClass::ReadVariable(): class 'ClassObject' have no variable named 'nothing'.\n"
         "KObject::Read(): an error occured while reading variable 'nothing' in object 'p'.\n"},
        {"nothing = ( 9 ; i = 9 );",
         "KClass::ReadVariable(): class 'ClassObject' have no variable named 'nothing'.\n"
         "KObject::Read(): an error occured while reading variable 'nothing' in object 'p'.\n"},
        {"v2 = 9;",
         "KVecVar::ReadSingleValue(): '(' expected.\n "
         "KObject::Read(): an error occured while reading variable 'v2' in object 'p'.\n"},
        {"i[1] = 9;",
         "KVariable::Read(): Unexpected array subscript found.\n "
         "KObject::Read(): an error occured while reading variable 'i' in object 'p'.\n"},
        {"st = { x = 1; nope = 9; i = 9; }",
         "KStructVar::ReadSingleValue(): Field name expected.\n"
         "KObject::Read(): an error occured while reading variable 'st' in object 'p'.\n"},
        {"prefab(\"Missing\") \"x\" { i = 9; }", "KObject::FindPrefab(): Could not found 'Missing' prefab.\n"},
        {"prefab \"x\" { i = 9; }", ""},
        {"Orphan \"o\" { i = 9; }",
         "KClass::ReadVariable(): class 'ClassObject' have no variable named 'Orphan'.\n"
         "KObject::Read(): an error occured while reading variable 'Orphan' in object 'p'.\n"},
        {"f = 1.5", ""},  // a missing ";"
    };
    for (const Case& c : cases) {
        ClearLog();
        // The member under test stands between good ones: i = 1 before it, a child and f = 2.5
        // after it. All three must survive, and so must the next object, which shows that skipping
        // stopped at the right place. In the last case f first becomes 1.5 and is then overwritten
        // by 2.5.
        std::string text = std::string("ClassObject \"p\" { i = 1; ") + c.member + " Item \"c\" { } f = 2.5; }\n" +
                           "ClassObject \"next\" { i = 7; }\n";
        std::vector<KUnknownPtr<KObject>> objects = ReadAll(text);
        EXPECT_EQ(LogText(), c.log) << c.member;
        ASSERT_EQ(objects.size(), 2u) << c.member;
        KObject* p = objects[0].Get();
        EXPECT_EQ(IntAt(p, kAtInt), 1) << c.member;
        EXPECT_EQ(p->Children().Count(), 1) << c.member;
        EXPECT_EQ(ScriptArena::ReadFloat(p->GetScriptObject()->Data() + kAtFloat), 2.5f) << c.member;
        EXPECT_EQ(objects[1]->GetName(), KString("next")) << c.member;
        EXPECT_EQ(IntAt(objects[1].Get(), kAtInt), 7) << c.member;
    }
}

// The closing brace must end the body even though the value before it lacks a semicolon. If it
// were swallowed in a search for one, "next" would be read as a member of "p" and only one object
// would come back.
TEST_F(Archive, AValueWithoutSemicolonStillClosesTheBody)
{
    std::vector<KUnknownPtr<KObject>> objects = ReadAll("ClassObject \"p\" { i = 5 } ClassObject \"next\" { }");
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(IntAt(objects[0].Get(), kAtInt), 5);
    EXPECT_EQ(objects[1]->GetName(), KString("next"));
    EXPECT_EQ(LogText(), "");
}

namespace {

// A string token for any text: quotes doubled.
std::string Quoted(const std::string& text)
{
    std::string out = "\"";
    // Only quotes are changed, so a"b becomes "a""b". Backslashes stay single because the reader
    // does not treat them as escapes.
    for (char c : text) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// levels nested objects, each with "i = 3;" after its child.
std::string Nested(int levels)
{
    // Nested(2) gives an outer object holding an inner one, each with its own i = 3. Since the
    // value follows the child, a parent that stopped reading after its child would be left without
    // it.
    std::string text;
    for (int i = 0; i < levels; ++i) text += "ClassObject \"l\" { ";
    for (int i = 0; i < levels; ++i) text += "i = 3; } ";
    return text;
}

}  // namespace

TEST_F(Archive, NestingStopsAtSixtyFourLevels)
{
    // Of the 70 levels, 64 are kept and the inner six are skipped as one block, hence a single
    // message. Level 64 must still find its i = 3 behind the skipped block, and the second group
    // must start from a fresh depth.
    std::vector<KUnknownPtr<KObject>> objects = ReadAll(Nested(70) + Nested(2));
    ASSERT_EQ(objects.size(), 2u);
    int levels = 0;
    for (KObject* at = objects[0].Get(); at; at = at->Children().Head()) {
        ++levels;
        EXPECT_EQ(IntAt(at, kAtInt), 3) << "level " << levels;
        EXPECT_LE(at->Children().Count(), 1);
    }
    EXPECT_EQ(levels, KObject::kMaxDepth);
    EXPECT_EQ(objects[1]->Children().Count(), 1);
    EXPECT_EQ(LogText(), "KArchive::ReadObject(): objects nested deeper than 64 levels skipped.\n") << "once";
}

TEST_F(Archive, PrefabCloneWritesOnlyWhatChanged)
{
    ASSERT_EQ(LoadPrefabText("ClassObject \"Base\" { f = 1; i = 2; ClassObject \"kid\" { } }"), 1);
    KUnknownPtr<KObject> clone = KObject::FindPrefab(KString("Base"))->Clone(KString("c"));
    ScriptArena::WriteFloat(clone->GetScriptObject()->Data() + kAtFloat, 3.5f);
    // Neither i = 2 nor "kid" appears, because both match what the prefab supplies. The child
    // attached next is not in the prefab, so it is written in full.
    EXPECT_EQ(Written(clone.Get()), "prefab(\"Base\") \"c\"\n{\nf = 3.500000;\n}\n\n");
    ASSERT_TRUE(clone->Attach(Make("Derived", "extra").Get()));
    EXPECT_EQ(Written(clone.Get()), "prefab(\"Base\") \"c\"\n{\nf = 3.500000;\nDerived \"extra\"\n{\n}\n\n}\n\n");
    // With true as the second argument the body stays empty, even though f and "extra" differ from
    // the prefab.
    EXPECT_EQ(Written(clone.Get(), true), "prefab(\"Base\") \"c\"\n{\n}\n\n");

    // Read back: the prefab's values and children, then the changes.
    std::vector<KUnknownPtr<KObject>> objects = ReadAll(Written(clone.Get()));
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_EQ(objects[0]->GetSourcePrefab(), KString("Base"));
    EXPECT_EQ(IntAt(objects[0].Get(), kAtInt), 2);
    EXPECT_EQ(ScriptArena::ReadFloat(objects[0]->GetScriptObject()->Data() + kAtFloat), 3.5f);
    // One child comes from cloning the prefab ("kid") and one from the written text ("extra").
    EXPECT_EQ(objects[0]->Children().Count(), 2);

    // A source prefab that is gone: the class header and every value.
    clone->SetSourcePrefab("Gone");
    ClearLog();
    EXPECT_EQ(Written(clone.Get(), true), "ClassObject \"c\"\n{\n}\n\n");
    EXPECT_EQ(LogText(), "KObject::FindPrefab(): Could not found 'Gone' prefab.\n");
}

TEST_F(Archive, TextsAreWrittenWholeAndReadBackTheSame)
{
    const std::string texts[] = {
        "a\"b", "\"\"", "trailing\\", "\\\\", "{ } {\n}", "line\nbreak", "\xC3\xA9t\xE9 \xFF", std::string(4000, 'x'),
    };
    for (const std::string& text : texts) {
        ClearLog();
        std::string prefab = Quoted(text);
        ASSERT_EQ(LoadPrefabText("ClassObject " + prefab + " { i = 4; s = " + prefab + "; }"), 1);
        KUnknownPtr<KObject> prefabObject = KObject::FindPrefab(KString(text.c_str()));
        ASSERT_TRUE(prefabObject) << text;
        EXPECT_EQ(KStringVar::Text(prefabObject->GetScriptObject()->Data() + kAtString), KString(text.c_str()));
        KUnknownPtr<KObject> clone = prefabObject->Clone(KString(text.c_str()));
        // The added "!" makes s differ from the prefab's value; an unchanged s would not be
        // written, and the file would not exercise the text at all.
        KStringVar::SetText(clone->GetScriptObject()->Data() + kAtString, KString((text + "!").c_str()));

        // Through a file that indents by brace depth: the texts go past both the indenting and
        // the line-end rewriting.
        std::string written;
        {
            // The archive and then the file are destroyed at the end of this block, before the
            // file's contents are read below.
            KFile file(KString("written.txt"));
            ASSERT_TRUE(file.OpenWrite(KStream::kIndentText));
            KArchive archive;
            archive.OpenWrite(&file);
            archive.WriteObject(clone.Get(), false);
        }
        written = TempDir::Read(temp.File("written.txt"));
        // Searching the raw file for the quoted text proves that no indent or changed line end got
        // inside it; reading it back alone could hide a change that the reader undoes.
        EXPECT_NE(written.find(Quoted(text + "!")), std::string::npos) << text;
        std::vector<KUnknownPtr<KObject>> once = ReadAll(written);
        ASSERT_EQ(once.size(), 1u) << text;
        EXPECT_EQ(once[0]->GetName(), KString(text.c_str()));
        EXPECT_EQ(once[0]->GetSourcePrefab(), KString(text.c_str()));
        EXPECT_EQ(IntAt(once[0].Get(), kAtInt), 4) << text;
        EXPECT_EQ(KStringVar::Text(once[0]->GetScriptObject()->Data() + kAtString), KString((text + "!").c_str()));
        std::string again = Written(once[0].Get());
        std::vector<KUnknownPtr<KObject>> twice = ReadAll(again);
        ASSERT_EQ(twice.size(), 1u) << text;
        EXPECT_EQ(Written(twice[0].Get()), again) << text;
        EXPECT_EQ(LogText(), "KObject::LoadPrefabs(): 1 prefabs parsed succefully.\n") << text;
        // Leaves the registry empty for the next round, so its lookup can find only the prefab
        // loaded in that round.
        ReleaseAllPrefabs();
    }
}

// A backslash before the closing quote does not escape it, so the first name ends in a backslash.
// String tokens separated by space or a comment are joined, giving "abcd", whereas two quotes with
// nothing between them inside a string stand for one quote.
TEST_F(Archive, OldTextsReadAsBefore)
{
    std::vector<KUnknownPtr<KObject>> objects =
        ReadAll("ClassObject \"Data\\Gfx\\\" { s = \"Data\\Gfx\\x.tga\"; } ClassObject \"ab\" /*c*/ \"cd\" { }");
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_EQ(objects[0]->GetName(), KString("Data\\Gfx\\"));
    EXPECT_EQ(KStringVar::Text(objects[0]->GetScriptObject()->Data() + kAtString), KString("Data\\Gfx\\x.tga"));
    EXPECT_EQ(objects[1]->GetName(), KString("abcd"));
}

TEST_F(Archive, ImportHandsEveryObjectToTheApplication)
{
    struct Case {
        std::string text;
        std::vector<std::string> names;
    };
    // The second text passes its length explicitly, since building a std::string from a plain
    // literal would stop at the zero byte and leave nothing behind it to test. The third breaks
    // off inside a value, and its object is still delivered.
    const Case cases[] = {
        {"ClassObject \"a\" { } Orphan \"o\" { } ClassModel \"b\" { }\n\n// end\n", {"a", "b"}},
        // The text ends at a zero byte though the file goes on.
        {std::string("ClassObject \"a\" { }\0ClassObject \"b\" { }", 38), {"a"}},
        {"ClassObject \"a\" { i = ", {"a"}},
    };
    for (const Case& c : cases) {
        temp.Write("objects.txt", c.text);
        // The application collects objects across calls, so the list is emptied to keep one case's
        // names out of the next. The import must report success even when an object was skipped or
        // the text was cut short.
        application.loaded.clear();
        EXPECT_TRUE(ImportObjectsFile(KString("objects.txt")));
        std::vector<std::string> names;
        for (const KUnknownPtr<KObject>& object : application.loaded) names.push_back(object->GetName().CStr());
        EXPECT_EQ(names, c.names) << c.text;
    }
}
