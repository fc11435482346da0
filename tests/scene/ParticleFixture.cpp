#include "tests/scene/ParticleFixture.h"

#include <gtest/gtest.h>

#include "engine/platform/Window.h"
#include "engine/resources/KMaterial.h"
#include "engine/scene/HomingEmitter.h"
#include "engine/scene/HomingParticles.h"
#include "engine/scene/MovingParticleSystem.h"
#include "engine/script/KClass.h"
#include "engine/script/KThread.h"
#include "tests/resources/MaterialProgram.h"

using namespace KEngine;

namespace KTest {

namespace {

const char* const kParticleClasses = R"(class ClassGuiParticleSystem
  base ClassObject
  size 200
  var PositionOnScreen vec2 8 serialised
  var Texture string 16 serialised
  var BlendMode int 20 serialised
  var NumUSubdivs int 24 serialised
  var NumVSubdivs int 28 serialised
  var AnimStart int 32 serialised
  var AnimEnd int 36 serialised
  var bRandomSubdiv bool 40 serialised
  var CoordsType int 44 serialised
  var EmitterLifetime float 48 serialised
  var EmitDelay float 52 serialised
  var MaxParticles int 56 serialised
  var Lifetime vec2 60 serialised
  var Mass vec2 68 serialised
  var Size vec2 76 serialised
  var SizeSpeed vec2 84 serialised
  var Rotation vec2 92 serialised
  var AngularVelocity vec2 100 serialised
  var EmitPosition vec4 108 serialised
  var Velocity vec4 124 serialised
  var Acceleration vec2 140 serialised
  var Color vec4 148 serialised count 2
  var bFadeIn bool 180 serialised
  var FadeInEndTime float 184 serialised
  var bFadeOut bool 188 serialised
  var FadeOutStartTime float 192 serialised
  var bFadeByAlpha bool 196 serialised
end
class ClassHomingEmitter
  base ClassGuiParticleSystem
  size 232
  var InitialAngle vec2 200 serialised
  var TargetPosition vec2 208 serialised
  var DistortionAmplitude vec2 216 serialised
  var DistortionDepth int 224 serialised count 2
end
class ClassHomingParticles
  base ClassGuiParticleSystem
  size 224
  var TargetPosition vec2 200 serialised
  var DistortionAmplitude vec2 208 serialised
  var DistortionDepth int 216 serialised count 2
end
class ClassMovingParticleSystem
  base ClassGuiParticleSystem
  size 216
  var EmitterVelocity vec2 200 serialised
  var EmitterAcceleration vec2 208 serialised
end
class ClassSparkle
  base ClassGuiParticleSystem
  size 200
end
)";

uint32_t OffsetOf(KObject* object, const char* variable)
{
    return Script::KClass::GetVarOffset(variable, object->GetClass());
}

}  // namespace

std::string ParticleProgram()
{
    std::string program = kMaterialProgram;
    program.insert(program.find("code\n"), kParticleClasses);
    return program;
}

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

void ParticleFixture::StartWith(const std::string& prefabs)
{
    ASSERT_TRUE(Start(ParticleProgram())) << LogText();
    ASSERT_GT(LoadPrefabText(prefabs), 0) << LogText();
    ClearLog();
}

KUnknownPtr<GuiParticleSystem> ParticleFixture::SpawnAt(const char* prefab, float x, float y)
{
    KUnknownPtr<GuiParticleSystem> system = GuiParticleSystem::Spawn(prefab);
    EXPECT_TRUE(system) << prefab << LogText();
    if (system) SetVec2(system.Get(), "PositionOnScreen", x, y);
    return system;
}

GuiParticleSystem* ParticleFixture::Child(GuiParticleSystem* system, const char* name)
{
    return system ? dynamic_cast<GuiParticleSystem*>(system->FindChild(name)) : nullptr;
}

std::array<float, 2> ParticleFixture::GetVec2(KObject* object, const char* variable)
{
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

int32_t ParticleFixture::LiveCount(const GuiParticleSystem* system)
{
    int32_t live = 0;
    for (const GuiParticle& particle : system->Particles()) live += particle.dead ? 0 : 1;
    return live;
}

std::vector<std::string> ParticleFixture::DrawnByAll()
{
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
