#include "tests/support/SceneFixture.h"

#include "engine/foundation/KAllocator.h"
#include "engine/foundation/Log.h"
#include "engine/platform/Window.h"
#include "engine/scene/DefaultObjects.h"
#include "engine/scene/EntityList.h"
#include "engine/scene/SceneClasses.h"
#include "engine/scene/SoundRef.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/InitScripts.h"
#include "engine/script/KProgram.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptString.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace KTest {

const char* const kSceneClasses = R"(
class ClassLevelInfo
  var ScaleZ float serialised
end
class ClassEntity
  var Position vec3 serialised
  var Offset float serialised
  var Color vec4 serialised
  var bStatic bool serialised
  var Tag string serialised
end
class Holder
  base ClassEntity
end
class Walker
  base Holder
  initial Walk
  state Walk
  .loop:
    fadd s.Position.x, s.Position.x, 1.0
    sleep 0.001
    yield
    popwait
    jmp @.loop
  end
end
class Mortal
  base ClassEntity
  var Code int serialised
  function OnDestroy
    call !TestLog(s.Code)
    ret
  end
end
class Killer
  base Mortal
  function OnDestroy
    call !TestLog(s.Code)
    call !TestKillVictim()
    ret
  end
end
)";

namespace {

constexpr uint32_t kTestLogNative = 200;
constexpr uint32_t kTestKillVictimNative = 201;

const char* OwnerName(Managed* owner)
{
    auto* object = dynamic_cast<KObject*>(owner);
    return object ? object->GetName().CStr() : "?";
}

int Native_TestLog(KThread* thread, Managed* owner)
{
    Log("%s: %i\n", OwnerName(owner), thread->ArgInt(4));
    return 4;
}

int Native_TestKillVictim(KThread*, Managed* owner)
{
    const KString victim("victim");
    auto* caller = dynamic_cast<KObject*>(owner);
    auto* parent = caller ? dynamic_cast<Entity*>(caller->GetParent()) : nullptr;
    if (parent && parent->GetName().Equals(victim)) {
        parent->Destroy();
        return 0;
    }
    for (Entity* e = EntityList::Head(); e; e = EntityList::Next(e)) {
        if (e->GetName().Equals(victim)) {
            e->Destroy();
            break;
        }
    }
    return 0;
}

}  // namespace

std::string SceneProgram(const std::string& moreClasses)
{
    return std::string(R"(
native TestLog 200 int
native TestKillVictim 201 void
class Global
  var unused int
end
class ClassObject
  var unused int
end
class ClassModel
  base ClassObject
end
)") + kSceneClasses + moreClasses;
}

// [SECTION] Application

void SceneApplication::RegisterClasses()
{
    RegisterSceneClasses(*this);
    for (const auto& [name, factory] : extraFactories) ClassFactoryList::Append(name, factory);
}

void SceneApplication::RegisterNatives()
{
    KApplication::RegisterNatives();
    KProgram::Get().Natives().Install(kTestLogNative, &Native_TestLog);
    KProgram::Get().Natives().Install(kTestKillVictimNative, &Native_TestKillVictim);
}

// [SECTION] Fixture

void SceneFixture::SetUp()
{
    ScriptFixture::SetUp();
    liveBefore = GetObjectPool()->LiveCount();
    working = std::make_unique<WorkingFolder>(temp.Path());
    InstallDefaultRegistrars();
    SetRenderDevice(&device);
}

void SceneFixture::TearDown()
{
    EntityList::PurgeDestroyedEntities();
    EntityList::DestroyAllEntities();
    ReleaseSoundCache();
    SetDepthScale(1.0f);
    SetParallaxCentre({});
    SetRenderDevice(nullptr);
    ClassFactoryList::Clear();
    KApplication::SetDefaultRegistrars(nullptr, nullptr);
    working.reset();
    ScriptFixture::TearDown();
    EXPECT_EQ(GetObjectPool()->LiveCount(), liveBefore) << "objects left";
}

bool SceneFixture::Start(const std::string& program)
{
    std::vector<uint8_t> bytes = Assembled(program);
    temp.Write("Scripts.prg", std::string(bytes.begin(), bytes.end()));
    return InitScripts(application);
}

KUnknownPtr<KObject> SceneFixture::Make(const char* className, const char* name)
{
    KUnknownPtr<KObject> object = KObject::FromManaged(CreateNativeObjectByName(className));
    if (object) object->SetName(name);
    return object;
}

KUnknownPtr<Entity> SceneFixture::MakeEntity(const char* className, const char* name, Vec3 position)
{
    KUnknownPtr<Entity> entity(dynamic_cast<Entity*>(Make(className, name).Get()));
    EXPECT_TRUE(entity) << className;
    if (entity) entity->SetPosition(position);
    return entity;
}

KUnknownPtr<Entity> SceneFixture::Spawn(const char* className, const char* name, Vec3 position)
{
    KUnknownPtr<Entity> entity = MakeEntity(className, name, position);
    if (entity) entity->Init();
    return entity;
}

ScriptAddress SceneFixture::VariableAt(KObject* object, const char* variable)
{
    return object->GetScriptObject()->Data() + KClass::GetVarOffset(variable, object->GetClass());
}

float SceneFixture::GetFloat(KObject* object, const char* variable)
{
    return ScriptArena::ReadFloat(VariableAt(object, variable));
}

void SceneFixture::SetFloat(KObject* object, const char* variable, float value)
{
    ScriptArena::WriteFloat(VariableAt(object, variable), value);
}

void SceneFixture::SetInt(KObject* object, const char* variable, int32_t value)
{
    ScriptArena::WriteInt(VariableAt(object, variable), value);
}

void SceneFixture::SetString(KObject* object, const char* variable, const char* text)
{
    ScriptAddress at = VariableAt(object, variable);
    if (ScriptArena::ReadWord(at) == 0) ScriptArena::WriteWord(at, NewScriptString());
    ScriptStringAt(ScriptArena::ReadWord(at)) = KString(text);
}

std::vector<std::string> SceneFixture::ListedNames()
{
    std::vector<std::string> names;
    for (Entity* e = EntityList::Head(); e; e = EntityList::Next(e)) names.emplace_back(e->GetName().CStr());
    return names;
}

}  // namespace KTest
