/*
 * Checks the application base class: the process-wide current instance, the installable
 * registration callbacks and the handling of a loaded object. Constructing an application sets the
 * current instance and destroying it clears it, so each test keeps its application in a local
 * scope.
 */
#include "engine/platform/KApplication.h"

#include <gtest/gtest.h>

#include "engine/foundation/KAllocator.h"

using namespace KEngine;

namespace {

class MinimalApp final : public KApplication {
public:
    bool Init(KStartupInfo*) override { return true; }
    void Tick(float) override {}
    void Shutdown() override {}
};

class Tracked final : public Managed {
public:
    explicit Tracked(bool& destroyed) : destroyed(destroyed) {}
    ~Tracked() override { destroyed = true; }
    bool& destroyed;
};

// Counters are global because the registrar lambdas capture nothing.
int g_classes = 0;
int g_natives = 0;

}  // namespace

TEST(KApplication, ConstructionRegistersAndDestructionClears)
{
    EXPECT_EQ(KApplication::Get(), nullptr);
    {
        MinimalApp app;
        EXPECT_EQ(KApplication::Get(), &app);
        EXPECT_TRUE(app.GetLogFileName().Equals("Game.log"));
    }
    EXPECT_EQ(KApplication::Get(), nullptr);
}

TEST(KApplication, RegistrationOperationsRunTheInstalledDefaults)
{
    MinimalApp app;
    g_classes = g_natives = 0;
    app.RegisterClasses();  // nothing installed: nothing happens
    KApplication::SetDefaultRegistrars([](KApplication&) { ++g_classes; }, [](KApplication&) { ++g_natives; });
    app.RegisterClasses();
    app.RegisterNatives();
    app.RegisterNatives();
    // The registrars outlast the application object, so they are removed before another test can
    // run them.
    KApplication::SetDefaultRegistrars(nullptr, nullptr);
    EXPECT_EQ(g_classes, 1);
    EXPECT_EQ(g_natives, 2);
}

TEST(KApplication, LoadedObjectIsNotKept)
{
    MinimalApp app;
    int64_t live = GetObjectPool()->LiveCount();
    bool destroyed = false;
    // The temporary pointer holds the one reference the test gives out and drops it at the end of
    // this statement. The object is therefore gone by the next line unless the handler kept a
    // reference.
    app.OnObjectLoaded(KUnknownPtr<Managed>(new Tracked(destroyed)));
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(GetObjectPool()->LiveCount(), live);
}
