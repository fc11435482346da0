/*
 * Lets a test spawn particle systems from prefab text, set and read their script variables by
 * name, and see what they draw as lines of recorded device calls. SetUp installs the recording
 * device and queues the factories, so both are ready when StartWith loads the program and the
 * prefabs. TearDown undoes this from the systems down to the device before the base counts live
 * objects.
 */
#include "tests/scene/ParticleFixture.h"

#include <gtest/gtest.h>

#include "engine/platform/Window.h"
#include "engine/resources/KMaterial.h"
#include "engine/scene/HomingEmitter.h"
#include "engine/scene/HomingParticles.h"
#include "engine/scene/MovingParticleSystem.h"
#include "engine/script/KClass.h"
#include "engine/script/KThread.h"

using namespace KEngine;

namespace KTest {

namespace {

// Looked up in the object's own class, because one name can sit at different offsets:
// TargetPosition is at 208 in ClassHomingEmitter and at 200 in ClassHomingParticles.
uint32_t OffsetOf(KObject* object, const char* variable)
{
    return Script::KClass::GetVarOffset(variable, object->GetClass());
}

}  // namespace

// The names must match the classes in kParticleClasses. ClassSparkle is declared there too but
// gets no factory here.
void AddParticleFactories(ObjectApplication& application)
{
    application.extraFactories.push_back({"ClassGuiParticleSystem", &CreateGuiParticleSystem});
    application.extraFactories.push_back({"ClassHomingEmitter", &CreateHomingEmitter});
    application.extraFactories.push_back({"ClassHomingParticles", &CreateHomingParticles});
    application.extraFactories.push_back({"ClassMovingParticleSystem", &CreateMovingParticleSystem});
}

void ParticleFixture::SetUp()
{
    ObjectFixture::SetUp();
    SetRenderDevice(&device);
    device.AddTextureFile("fx.tga", 16, 16);
    AddParticleFactories(application);
}

void ParticleFixture::TearDown()
{
    GuiParticleSystem::ClearAll();
    ReleaseAllMaterials();
    SetRenderDevice(nullptr);
    ObjectFixture::TearDown();
}

// A failed ASSERT leaves only this function, not the test that called it. The log is cleared at
// the end so that later checks see only what the test itself caused.
void ParticleFixture::StartWith(const std::string& prefabs)
{
    ASSERT_TRUE(Start(ParticleProgram())) << LogText();
    ASSERT_GT(LoadPrefabText(prefabs), 0) << LogText();
    ClearLog();
}

// The position is written after the spawn and so replaces the one from the prefab. A failed spawn
// is recorded and returned as null.
KUnknownPtr<GuiParticleSystem> ParticleFixture::SpawnAt(const char* prefab, float x, float y)
{
    KUnknownPtr<GuiParticleSystem> system = GuiParticleSystem::Spawn(prefab);
    EXPECT_TRUE(system) << prefab << LogText();
    if (system) SetVec2(system.Get(), "PositionOnScreen", x, y);
    return system;
}

// Null for a null system, and also when the child is of another type.
GuiParticleSystem* ParticleFixture::Child(GuiParticleSystem* system, const char* name)
{
    return system ? dynamic_cast<GuiParticleSystem*>(system->FindChild(name)) : nullptr;
}

std::array<float, 2> ParticleFixture::GetVec2(KObject* object, const char* variable)
{
    // A vec2 is two floats in a row: PositionOnScreen has x at 8 and y at 12.
    const Script::ScriptAddress at = object->GetScriptObject()->Data() + OffsetOf(object, variable);
    return {Script::ScriptArena::ReadFloat(at), Script::ScriptArena::ReadFloat(at + 4)};
}

void ParticleFixture::SetVec2(KObject* object, const char* variable, float x, float y)
{
    const Script::ScriptAddress at = object->GetScriptObject()->Data() + OffsetOf(object, variable);
    Script::ScriptArena::WriteFloat(at, x);
    Script::ScriptArena::WriteFloat(at + 4, y);
}

int32_t ParticleFixture::GetInt(KObject* object, const char* variable)
{
    return Script::ScriptArena::ReadInt(object->GetScriptObject()->Data() + OffsetOf(object, variable));
}

// Particles() can hold dead entries, so its size is not the number alive.
int32_t ParticleFixture::LiveCount(const GuiParticleSystem* system)
{
    int32_t live = 0;
    for (const GuiParticle& particle : system->Particles()) live += particle.dead ? 0 : 1;
    return live;
}

std::vector<std::string> ParticleFixture::DrawnByAll()
{
    // Cleared before, so that the lines come from this call alone, and after, so that later checks
    // start empty.
    device.calls.clear();
    GuiParticleSystem::RenderAll(device.renderer);
    std::vector<std::string> lines = device.CallsOf("DrawRotatedQuads");
    device.calls.clear();
    return lines;
}

std::vector<std::string> ParticleFixture::Drawn(GuiParticleSystem* system, bool force)
{
    device.calls.clear();
    system->Render(device.renderer, force);
    std::vector<std::string> lines = device.CallsOf("DrawRotatedQuads");
    device.calls.clear();
    return lines;
}

}  // namespace KTest
