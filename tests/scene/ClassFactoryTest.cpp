/*
 * Checks which C++ class stands behind an object made by its script class name, and what script
 * start-up installs or refuses. Factories that a test adds go into the fixture's application
 * before Start(), so that start-up can register them. Objects are then made by name and told apart
 * with dynamic_cast. The last tests use the same fixture for a failed program load, for updates
 * passed down a tree and for importing a file that does not exist.
 */
#include "engine/script/ClassFactoryList.h"

#include <gtest/gtest.h>

#include "engine/foundation/Status.h"
#include "engine/scene/DefaultObjects.h"
#include "engine/scene/ImportObjectsFile.h"
#include "engine/script/EngineNatives.h"
#include "engine/script/InitScripts.h"
#include "engine/script/KProgram.h"
#include "tests/scene/ObjectFixture.h"

using namespace KEngine;
using namespace KEngine::Script;
using KTest::ObjectFixture;

namespace {

class LaterModel : public KObject {
public:
    using KObject::KObject;
};

class ClassFactories : public ObjectFixture {};

}  // namespace

TEST_F(ClassFactories, BindNamesToTheNearestFactory)
{
    // NoSuchClass gets a factory although the program has no such class, so its row below shows
    // that a factory alone makes nothing.
    application.extraFactories = {{"NoSuchClass", &KObject::Factory<LaterModel>},
                                  {"ClassModel", &KObject::Factory<LaterModel>}};
    ASSERT_TRUE(Start());
    EXPECT_EQ(GetStatus(), kStatusSuccess);
    ClearLog();

    struct Case {
        const char* className;
        bool made;
        bool plain, model, later;
    };
    const Case cases[] = {
        {"ClassObject", true, true, false, false},
        {"Derived", true, true, false, false},   // the base's factory, with its own class
        {"Item", true, true, false, false},
        {"ClassModel", true, false, false, true},  // the later registration wins
        {"Orphan", false, false, false, false},   // no factory anywhere in its chain
        {"NoSuchClass", false, false, false, false},
    };
    for (const Case& c : cases) {
        KUnknownPtr<KObject> object = KObject::FromManaged(CreateNativeObjectByName(c.className));
        ASSERT_EQ(bool(object), c.made) << c.className;
        if (!object) continue;
        // Derived has no factory of its own, so the base's one builds the object; its class, and
        // that of its script object, must still be Derived and not the base.
        EXPECT_EQ(object->GetClass(), KClass::LookupClass(c.className)) << c.className;
        EXPECT_EQ(object->GetScriptObject()->Class(), object->GetClass()) << c.className;
        EXPECT_EQ(dynamic_cast<PlainObject*>(object.Get()) != nullptr, c.plain) << c.className;
        EXPECT_EQ(dynamic_cast<ModelObject*>(object.Get()) != nullptr, c.model) << c.className;
        EXPECT_EQ(dynamic_cast<LaterModel*>(object.Get()) != nullptr, c.later) << c.className;
    }
    EXPECT_EQ(LogText(), "") << "an unknown name is ignored without a message";
}

TEST_F(ClassFactories, TheEngineFactoriesAndNativesAreInstalled)
{
    ASSERT_TRUE(Start());
    EXPECT_TRUE(dynamic_cast<ModelObject*>(Make("ClassModel").Get()));
    {
        KUnknownPtr<Managed> model = Make("ClassModel");
        const MeshRenderItem& item = dynamic_cast<ModelObject*>(model.Get())->meshItem;
        EXPECT_EQ(item.kind, kRenderItemMesh);
        EXPECT_EQ(item.deviceFlag3, 1);
    }
    EXPECT_TRUE(dynamic_cast<PlainObject*>(Make("ClassObject").Get()));
    EXPECT_EQ(KProgram::Get().Natives().Get(20), &Native_LogString);
    EXPECT_EQ(KProgram::Get().Natives().Get(54), &Native_Lerp);
}

TEST_F(ClassFactories, AProgramThatDoesNotLoadFails)
{
    // Set to success first, so that the failure read below can only come from InitScripts, which
    // runs here without Start().
    SetStatus(kStatusSuccess);
    EXPECT_FALSE(InitScripts(application));
    EXPECT_EQ(GetStatus(), kStatusFailure);
    EXPECT_FALSE(KProgram::Get().IsLoaded());
}

TEST_F(ClassFactories, ModelObjectsDoNotUpdateTheirChildren)
{
    ASSERT_TRUE(Start());
    ClearLog();
    for (const char* parentClass : {"ClassObject", "ClassModel"}) {
        KUnknownPtr<KObject> parent = Make(parentClass, "parent");
        KUnknownPtr<KObject> child = Make("ClassObject", "child");
        ASSERT_TRUE(parent->Attach(child.Get()));
        // Destroyed by its update: only an update that reaches the child ends its life.
        class SelfDestroying : public KObject {
        public:
            using KObject::KObject;
            void Update(float) override { DestroyManaged(this); }
        };
        KUnknownPtr<KObject> probe = KObject::Create<SelfDestroying>(nullptr, "probe");
        ASSERT_TRUE(child->Attach(probe.Get()));
        parent->Update(0.1f);
        // Under ClassObject the update runs from parent to child to probe, which destroys itself
        // and leaves its handle null. Under ClassModel it stops at the parent and the probe lives
        // on.
        EXPECT_EQ(probe.IsNull(), std::string(parentClass) == "ClassObject") << parentClass;
        DestroyManaged(parent.Get());
    }
}

TEST_F(ClassFactories, ImportingAMissingFileLoadsNothing)
{
    ASSERT_TRUE(Start());
    // A missing file still counts as imported: the call returns true and nothing is added to the
    // loaded list.
    EXPECT_TRUE(ImportObjectsFile(KString("Data\\Levels\\none.txt")));
    EXPECT_TRUE(application.loaded.empty());
}
