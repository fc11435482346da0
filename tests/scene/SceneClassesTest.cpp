/*
 * Checks the order of the script class factories, the C++ type that an object of each script class
 * gets, and how level information objects set the depth scale. The fixture must have started
 * before a test makes an object, which SetUp asserts. The depth scale outlives the object that set
 * it, so the rows of the last test share it and their order counts.
 */
#include "engine/scene/SceneClasses.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "engine/foundation/KMemoryStream.h"
#include "engine/scene/KArchive.h"
#include "engine/script/ClassFactoryList.h"
#include "tests/support/SceneFixture.h"

namespace {

using namespace KEngine;

class SceneClassesTest : public KTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        ASSERT_TRUE(Start()) << LogText();
    }

    // A level's objects as the application's object hook takes them: each initialised, and a
    // level information object destroyed right after.
    static void LoadLevel(const std::string& text)
    {
        KMemoryStream stream(const_cast<char*>(text.data()), int(text.size()));
        stream.OpenRead();
        KArchive archive;
        archive.OpenRead(&stream);
        // ReadObject may give null before the text is at its end, so the loop asks the lexer and
        // skips the empty result.
        while (!archive.Lexer().IsAtEnd()) {
            KUnknownPtr<KObject> object = archive.ReadObject();
            if (!object) continue;
            object->Init();
            if (dynamic_cast<LevelInfo*>(object.Get())) DestroyManaged(object.Get());
        }
    }
};

TEST_F(SceneClassesTest, FactoriesInTheGamesOrder)
{
    std::vector<std::string> names;
    for (auto* node = Script::ClassFactoryList::Head(); node; node = node->next) names.emplace_back(node->className);
    EXPECT_EQ(names, std::vector<std::string>({"ClassObject", "ClassModel", "ClassTexture", "ClassMultilayer",
                                               "ClassLevelInfo", "ClassEntity", "ClassParticleSystem", "ClassSprite",
                                               "ClassModel", "ClassLand", "ClassEdging"}));
}

TEST_F(SceneClassesTest, DerivedClassesWithoutAFactoryAreEntitiesOfTheirClass)
{
    for (const char* className : {"ClassEntity", "Mortal", "Killer", "Walker"}) {
        KUnknownPtr<KObject> object = Make(className, "x");
        ASSERT_TRUE(object) << className;
        // typeid compares the exact type, where a dynamic_cast would also accept a class derived
        // from Entity.
        EXPECT_EQ(typeid(*object.Get()), typeid(Entity)) << className;
        EXPECT_TRUE(object->GetClass()->name.Equals(className)) << className;
    }
    KUnknownPtr<KObject> info = Make("ClassLevelInfo", "info");
    EXPECT_TRUE(dynamic_cast<LevelInfo*>(info.Get()));
    EXPECT_EQ(GetFloat(info.Get(), "ScaleZ"), 1.0f);
}

TEST_F(SceneClassesTest, EachLevelInfoSetsTheDepthScaleTheLastOneWinning)
{
    struct Level {
        const char* what;
        const char* text;
        float depthScale;
    };
    const Level levels[] = {
        {"ScaleZ omitted", "ClassLevelInfo \"info\" { }\n", 1.0f},
        {"ScaleZ set", "ClassLevelInfo \"info\" { ScaleZ = 2.5; }\n", 2.5f},
        {"two level infos", "ClassLevelInfo \"a\" { ScaleZ = 0.5; }\nClassLevelInfo \"b\" { ScaleZ = 4; }\n", 4.0f},
        {"no level info", "Mortal \"m\" { }\n", 4.0f},
    };
    // No row expects 3.0, so the first row passes only if a level information without ScaleZ
    // writes the default of 1.0. The last row has none and expects the 4.0 left by the row before
    // it.
    SetDepthScale(3.0f);
    for (const Level& level : levels) {
        LoadLevel(level.text);
        EXPECT_EQ(GetDepthScale(), level.depthScale) << level.what << LogText();
    }
}

}  // namespace
