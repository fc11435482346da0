/*
 * Feeds prefab text to the loader and compares the registry, the log and the pending count with
 * exact expected values. Text goes in through LoadPrefabText, or through files and a pak in a
 * temporary Data folder. Loaded then names the registered prefabs newest first, so one string
 * shows both what survived and in which order it was parsed. The registry outlives a single load,
 * so a test that loads repeatedly releases the prefabs in between.
 */
#include "engine/scene/Prefabs.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/foundation/PakArchive.h"
#include "engine/scene/KObject.h"
#include "engine/script/KThread.h"
#include "tests/scene/ObjectFixture.h"
#include "tests/support/PakFixture.h"

using namespace KEngine;
using namespace KEngine::Script;
using namespace KTest;

namespace {

class Prefab : public ObjectFixture {
protected:
    void SetUp() override
    {
        ObjectFixture::SetUp();
        ASSERT_TRUE(Start());
        // The tests compare the whole log text, so whatever starting up wrote has to go first.
        ClearLog();
    }
    void TearDown() override
    {
        // Undoes the LoadPakFiles call of the pak test, before the base fixture is torn down.
        UnloadPakFiles();
        ObjectFixture::TearDown();
    }

    static KUnknownPtr<KObject> Find(const char* name) { return KObject::FindPrefab(KString(name)); }

    static std::string Loaded()
    {
        KArray<KUnknownPtr<KObject>> prefabs;
        GetLoadedPrefabs(prefabs);
        std::string names;
        for (const KUnknownPtr<KObject>& prefab : prefabs)
            names += std::string(names.empty() ? "" : ",") + prefab->GetName().CStr();
        return names;
    }
};

}  // namespace

TEST_F(Prefab, EachSyntaxErrorNamesTheFileAndLine)
{
    struct Case {
        const char* text;
        const char* message;
        const char* loaded;
    };
    const Case cases[] = {
        {"= \"x\" { }", "'t.pfb'(3): Prefab class expected.\n", "ok"},
        {"# notplaceable 5", "'t.pfb'(3): Prefab class expected.\n", "ok"},
        {"prefab \"x\" { }", "'t.pfb'(3): '(' expected.\n", "ok"},
        {"prefab ( x ) \"y\" { }", "'t.pfb'(3): Base prefab name expected.\n", "ok"},
        {"prefab ( \"ok\" x", "'t.pfb'(3): ')' expected.\n", "ok"},
        {"ClassObject x { }", "'t.pfb'(3): Prefab name expected.\n", "ok"},
        // Registered with its header, the definition gives an object without a body.
        {"ClassObject \"x\" ; { }", "'t.pfb'(3): '{' expected.\n", "x,ok"},
        // Cut inside its block, the definition stays registered and is parsed with what it has.
        {"ClassObject \"x\" { i = 1;\n", "'t.pfb'(5): Unexpected end of file.\n", "x,ok"},
    };
    for (const Case& c : cases) {
        ClearLog();
        int count = LoadPrefabText(std::string("ClassObject \"ok\" { }\n\n") + c.text + "\nClassObject \"lost\" { }",
                                   "t.pfb");
        EXPECT_EQ(LogText(), std::string(c.message) + "KObject::LoadPrefabs(): " + std::to_string(count) +
                                 " prefabs parsed succefully.\n")
            << c.text;
        EXPECT_EQ(Loaded(), c.loaded) << c.text;
        EXPECT_EQ(PrefabRegistry::PendingCount(), 0);
        // Each case loads its own "ok"; one left over from the last case would show up in the next
        // list.
        ReleaseAllPrefabs();
    }
}

TEST_F(Prefab, BasesAreParsedOnDemand)
{
    // Derived comes first in the text, so its base is still pending and is parsed on the way; that
    // makes Base the oldest entry. Derived's own i = 2 replaces the inherited 1, f = 3 comes over
    // unchanged, and its two children are the inherited kid and its own extra. The unknown "#
    // whatever" sets no flag, and the definition after it on the same line still counts.
    ASSERT_EQ(LoadPrefabText("prefab(\"Base\") \"Derived\" { i = 2; ClassObject \"extra\" { } }\n"
                             "# notplaceable\nClassObject \"Base\" { i = 1; f = 3; ClassObject \"kid\" { i = 5; } }\n"
                             "# whatever ClassObject \"Twin\" { i = 1; }\n"
                             "ClassObject \"Twin\" { i = 2; }\n",
                             "Data\\Prefabs\\a.pfb"),
              4);
    EXPECT_EQ(Loaded(), "Twin,Twin,Derived,Base") << "newest first";
    KUnknownPtr<KObject> base = Find("Base"), derived = Find("Derived");
    EXPECT_EQ(base->GetFlags(), KObject::kFlagNotPlaceable);
    EXPECT_EQ(derived->GetFlags(), 0u);
    EXPECT_EQ(derived->GetFileName(), KString("Data\\Prefabs\\a.pfb"));
    EXPECT_EQ(derived->GetSourcePrefab(), KString("Base"));
    EXPECT_EQ(IntAt(derived.Get(), kAtInt), 2);
    EXPECT_EQ(ScriptArena::ReadFloat(derived->GetScriptObject()->Data() + kAtFloat), 3.0f);
    ASSERT_EQ(derived->Children().Count(), 2);
    EXPECT_EQ(IntAt(derived->FindChild(KString("kid")), kAtInt), 5);
    EXPECT_EQ(IntAt(Find("Twin").Get(), kAtInt), 2) << "the one loaded last";
    EXPECT_EQ(Find("Twin")->GetFlags(), 0u);

    ClearLog();
    EXPECT_FALSE(Find("Nope"));
    EXPECT_FALSE(KObject::ParsePrefab(KString("Base"))) << "no longer pending";
    EXPECT_EQ(LogText(), "KObject::FindPrefab(): Could not found 'Nope' prefab.\n");

    ReleaseAllPrefabs();
    EXPECT_FALSE(base) << "destroyed";
    EXPECT_EQ(Loaded(), "");
}

TEST_F(Prefab, CyclesAndMissingBasesLoadNothing)
{
    // X asks for Y, which asks for X while X is still being parsed; the clash is reported once and
    // both fail. The same check catches a prefab that names itself. None of these failures ends
    // the file, so "Fine" is still loaded.
    EXPECT_EQ(LoadPrefabText("prefab(\"Y\") \"X\" { } prefab(\"X\") \"Y\" { } prefab(\"Self\") \"Self\" { }\n"
                             "prefab(\"Nope\") \"Orphaned\" { } ClassObject \"Fine\" { }"),
              1);
    EXPECT_EQ(LogText(),
              "KObject::LoadPrefabs(): Prefabs 'Y' and 'X' include each other.\n"
              "KObject::LoadPrefabs(): Prefabs 'Self' and 'Self' include each other.\n"
              "KObject::FindPrefab(): Could not found 'Nope' prefab.\n"
              "KObject::LoadPrefabs(): 1 prefabs parsed succefully.\n");
    EXPECT_EQ(Loaded(), "Fine");
}

TEST_F(Prefab, BaseChainsStopAtSixtyFourLevels)
{
    // P69 derives from P68 and so on down to P0; the first pending one parses the whole chain.
    std::string text;
    for (int i = 69; i > 0; --i)
        text += "prefab(\"P" + std::to_string(i - 1) + "\") \"P" + std::to_string(i) + "\" { }\n";
    text += "ClassObject \"P0\" { i = 8; }\n";
    // P69 to P6 fill the 64 levels, P5 is refused, and all 65 fail with one message. P4 is still
    // pending then and starts a new chain of five, which fits.
    EXPECT_EQ(LoadPrefabText(text), 5) << "P0 to P4 lie within the cap once the chains above have failed";
    EXPECT_EQ(LogText(),
              "KArchive::ReadObject(): objects nested deeper than 64 levels skipped.\n"
              "KObject::LoadPrefabs(): 5 prefabs parsed succefully.\n");
    EXPECT_EQ(IntAt(Find("P4").Get(), kAtInt), 8);
}

TEST_F(Prefab, LoadPrefabsScansLooseFilesAndPaks)
{
    temp.Write("Data/Prefabs/a.pfb", "prefab(\"FromPak\") \"Loose\" { i = 3; }");
    temp.Write("Data/Prefabs/notes.txt", "ClassObject \"NotAPrefab\" { }");
    // The entry's path lacks the folder its pak lies in; the file name expected below has that
    // folder in front.
    temp.Write("Data/test.pak", MakePak({{"Prefabs\\b.pfb", "ClassObject \"FromPak\" { i = 1; f = 2; }"}}));
    LoadPakFiles("Data");
    ClearLog();
    EXPECT_TRUE(KObject::LoadPrefabs());
    EXPECT_EQ(Loaded(), "Loose,FromPak") << "the pak's prefab parsed on demand, first";
    EXPECT_EQ(Find("FromPak")->GetFileName(), KString("Data\\Prefabs\\b.pfb"));
    EXPECT_EQ(ScriptArena::ReadFloat(Find("Loose")->GetScriptObject()->Data() + kAtFloat), 2.0f);
    EXPECT_EQ(LogText(), "KObject::LoadPrefabs(): 2 prefabs parsed succefully.\n");
}
