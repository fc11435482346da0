/*
 * Lets tests run small script programs against the real scene code. The natives at the top are
 * called from those scripts: they log events and, on a touch, carry out the action chosen by the
 * object's script variable "Act". SceneApplication registers them beside the engine's own natives,
 * and SceneFixture installs the shared state, starts a program, makes objects and reads or writes
 * their script variables. TearDown undoes that state and checks that no pooled object is left
 * over.
 */
#include "tests/support/SceneFixture.h"

#include "engine/foundation/KAllocator.h"
#include "engine/foundation/Log.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMaterial.h"
#include "engine/resources/KMesh.h"
#include "engine/resources/SpriteAnim.h"
#include "engine/scene/DefaultObjects.h"
#include "engine/scene/EntityList.h"
#include "engine/scene/SceneClasses.h"
#include "engine/scene/SceneNatives.h"
#include "engine/scene/SoundRef.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/InitScripts.h"
#include "engine/script/KProgram.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptObject.h"
#include "engine/script/ScriptString.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace KTest {

namespace {

constexpr uint32_t kTestLogNative = 200;
constexpr uint32_t kTestKillVictimNative = 201;
constexpr uint32_t kTestSpawnedNative = 202;
constexpr uint32_t kTestTouchNative = 203;
constexpr uint32_t kTestTouchWallNative = 204;

const char* OwnerName(Managed* owner)
{
    auto* object = dynamic_cast<KObject*>(owner);
    return object ? object->GetName().CStr() : "?";
}

// The value a native returns matches the bytes of arguments it reads: 4 here for one integer, 16
// for the four floats of a wall touch, 0 for none.
int Native_TestLog(KThread* thread, Managed* owner)
{
    Log("%s: %i\n", OwnerName(owner), thread->ArgInt(4));
    return 4;
}

// A caller whose parent is named "victim" destroys that parent, and the list is not searched.
// Otherwise the first listed entity of that name goes.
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
            // Leaving at once means Next is never asked of an entity that was just destroyed.
            break;
        }
    }
    return 0;
}

// The entity whose script object that reference is.
Entity* EntityOf(ScriptAddress reference)
{
    // Gives null both when the reference leads to no thread and when the thread's owner is not an
    // entity.
    KThread* thread = ThreadFromReference(reference);
    return thread ? dynamic_cast<Entity*>(thread->Owner()) : nullptr;
}

void Act(Entity* self, Entity* other)
{
    if (!self) return;
    KThread* script = self->GetScriptObject();
    if (!script) return;
    // Read from the script data on every touch, so a test can change the action between touches
    // with SetInt.
    const int32_t act = ScriptArena::ReadInt(script->Data() + KClass::GetVarOffset("Act", self->GetClass()));
    switch (act) {
    case kActDestroySelf: self->Destroy(); break;
    case kActDestroyOther:
        if (other) other->Destroy();
        break;
    case kActAttachOther:
        if (other) self->Attach(other);
        break;
    case kActSpawn: {
        KUnknownPtr<KObject> made = KObject::FromManaged(CreateNativeObjectByName("Toucher"));
        if (!made) break;
        // Named before Init, so that whatever Init sets off already sees the name "spawned".
        made->SetName("spawned");
        made->Init();
        break;
    }
    default: break;
    }
}

int Native_TestSpawned(KThread*, Managed* owner)
{
    Log("%s: OnSpawn\n", OwnerName(owner));
    return 0;
}

int Native_TestTouch(KThread* thread, Managed* owner)
{
    Entity* other = EntityOf(thread->ArgAddress(4));
    // Logged before acting, because the action may destroy either entity whose name is printed.
    Log("%s: OnTouch %s\n", OwnerName(owner), other ? other->GetName().CStr() : "?");
    Act(dynamic_cast<Entity*>(owner), other);
    return 4;
}

int Native_TestTouchWall(KThread* thread, Managed* owner)
{
    // + 0.0 writes a normal's -0 as 0.
    Log("%s: OnTouchWall (%g, %g) (%g, %g)\n", OwnerName(owner), thread->ArgFloat(16) + 0.0,
        thread->ArgFloat(12) + 0.0, thread->ArgFloat(8) + 0.0, thread->ArgFloat(4) + 0.0);
    // A wall is no entity, so the actions on the other object do nothing here; destroying itself
    // and spawning still work.
    Act(dynamic_cast<Entity*>(owner), nullptr);
    return 16;
}

}  // namespace


// [SECTION] Application

void SceneApplication::RegisterClasses()
{
    RegisterSceneClasses(*this);
    for (const auto& [name, factory] : extraFactories) ClassFactoryList::Append(name, factory);
}

void SceneApplication::RegisterNatives()
{
    KApplication::RegisterNatives();
    InstallSceneNatives(KProgram::Get().Natives());
    KProgram::Get().Natives().Install(kTestLogNative, &Native_TestLog);
    KProgram::Get().Natives().Install(kTestKillVictimNative, &Native_TestKillVictim);
    KProgram::Get().Natives().Install(kTestSpawnedNative, &Native_TestSpawned);
    KProgram::Get().Natives().Install(kTestTouchNative, &Native_TestTouch);
    KProgram::Get().Natives().Install(kTestTouchWallNative, &Native_TestTouchWall);
}

void SceneApplication::OnObjectLoaded(KUnknownPtr<Managed> object)
{
    if (scene) scene->OnObjectLoaded(std::move(object));
    else KApplication::OnObjectLoaded(std::move(object));
}

// [SECTION] Fixture

void SceneFixture::SetUp()
{
    ScriptFixture::SetUp();
    // The baseline for the leak check that ends TearDown.
    liveBefore = GetObjectPool()->LiveCount();
    working = std::make_unique<WorkingFolder>(temp.Path());
    InstallDefaultRegistrars();
    SetRenderDevice(&device);
}

void SceneFixture::TearDown()
{
    // Entities go first, then the caches, and the render device is detached only after both, so it
    // is still set while they are released. The depth scale and parallax centre are global and
    // would otherwise carry over into the next test.
    EntityList::PurgeDestroyedEntities();
    EntityList::DestroyAllEntities();
    ClearSpriteAnimCache();
    ReleaseAllMaterials();
    ReleaseSoundCache();
    MeshCache::Clear();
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
    // Built from a byte range, so zero bytes in the program do not end the string early.
    temp.Write("Scripts.prg", std::string(bytes.begin(), bytes.end()));
    return InitScripts(application);
}

KUnknownPtr<KObject> SceneFixture::Make(const char* className, const char* name)
{
    // Init is not called here, which leaves room to set script variables first; Spawn is the
    // variant that goes on to Init.
    KUnknownPtr<KObject> object = KObject::FromManaged(CreateNativeObjectByName(className));
    if (object) object->SetName(name);
    return object;
}

KUnknownPtr<Entity> SceneFixture::MakeEntity(const char* className, const char* name, Vec3 position)
{
    // The temporary from Make lives until the end of this declaration, so the object is still held
    // while the new reference is built from the raw pointer.
    KUnknownPtr<Entity> entity(dynamic_cast<Entity*>(Make(className, name).Get()));
    // EXPECT rather than ASSERT, as ASSERT can only be used in functions returning void. After a
    // failure the caller receives an empty reference.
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

// The variable's address is the start of the object's script data plus the offset its class gives
// that name. The object must already have a script object.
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
    // The variable holds a reference to a string, and 0 means none has been made yet. An existing
    // string is overwritten in place, so the variable keeps its reference.
    if (ScriptArena::ReadWord(at) == 0) ScriptArena::WriteWord(at, NewScriptString());
    ScriptStringAt(ScriptArena::ReadWord(at)) = KString(text);
}

std::vector<std::string> SceneFixture::ListedNames()
{
    std::vector<std::string> names;
    // The names are copied, so the result stays usable after the entities are destroyed.
    for (Entity* e = EntityList::Head(); e; e = EntityList::Next(e)) names.emplace_back(e->GetName().CStr());
    return names;
}

}  // namespace KTest

namespace KTest {

void SceneFixture::Frame(float dt) { Scene::UpdateEntities(dt); }

}  // namespace KTest
