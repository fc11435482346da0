#include "engine/scene/SceneNatives.h"

#include <cmath>

#include "engine/platform/sound/KSoundSource.h"
#include "engine/scene/Entity.h"
#include "engine/scene/EntityList.h"
#include "engine/scene/KObject.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/SegmentWorld.h"
#include "engine/scene/SoundRef.h"
#include "engine/scene/Sprite.h"
#include "engine/script/ClassFactoryList.h"
#include "engine/script/EngineNatives.h"
#include "engine/script/KClass.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptObject.h"
#include "engine/script/ScriptString.h"

namespace KEngine {

using Script::KThread;
using Script::ScriptAddress;
using Script::ScriptArena;

namespace {

// How far below the probe's start the ground is looked for.
constexpr float kProbeDepth = 100000.0f;
// Popped bytes of the spawn natives: result, name, position.
constexpr int kSpawnArgs = 20;

// [SECTION] Arguments and results

// The caller as the kind a native acts on; null for the global object, a dead owner and any
// other kind.
template <typename T>
T* CallerAs(Managed* owner)
{
    return owner && owner->IsAlive() ? KindCast<T>(owner) : nullptr;
}

// A string argument; handle 0 reads as "", a forged handle raises the script exception.
KString ArgString(KThread* thread, uint32_t bytesBelow)
{
    const ScriptAddress handle = thread->ArgAddress(bytesBelow);
    return handle ? Script::ScriptStringAt(handle) : KString();
}

Vec3 ArgVec3(KThread* thread, uint32_t bytesBelow)
{
    return {thread->ArgFloat(bytesBelow), thread->ArgFloat(bytesBelow - 4), thread->ArgFloat(bytesBelow - 8)};
}

// The result address passed at bytesBelow, checked for size bytes before the native changes
// anything, so a forged one raises and leaves everything as it was. Inline: it is most of a
// small native's own work.
[[gnu::always_inline]] inline ScriptAddress ResultAt(KThread* thread, uint32_t bytesBelow, uint32_t size)
{
    const ScriptAddress result = thread->ArgAddress(bytesBelow);
    ScriptArena::At(result, size);
    return result;
}

// The reference of an object's script data, 0 when it has no living script object.
ScriptAddress ReferenceOf(const KObject* object)
{
    KThread* script = object ? object->GetScriptObject() : nullptr;
    return script && !script->IsDead() ? script->Data() : 0;
}

// [SECTION] Spawning

// Files a new object's entity tree in the index, runs its Init (filing before it or after), and
// stores the result. A script exception on the way goes on to the caller once the half-made
// object is out of the index again: left there it would be drawn and never updated.
void FinishSpawn(const KUnknownPtr<KObject>& object, Vec3 position, QuadtreeNode* index, bool fileBeforeInit,
                 ScriptAddress result)
{
    Entity* entity = IsEntityClass(object->GetClass()) ? dynamic_cast<Entity*>(object.Get()) : nullptr;
    if (entity) entity->SetPosition(position);
    Entity* filed = nullptr;
    auto file = [&] {
        if (!entity || !index || !object) return;
        filed = entity;
        entity->SetContainerRecursive(index);
    };
    try {
        Sprite::SpawnEventsRaise raise;
        if (fileBeforeInit) file();
        if (object) object->Init();
        if (!fileBeforeInit) file();
    } catch (const Exception&) {
        if (filed && filed->IsAlive()) filed->SetContainerRecursive(nullptr);
        throw;
    }
    // Only an entity is kept by anything once the native lets go (its Init listed it); the data
    // of any other object would be freed with it.
    if (entity && entity->IsAlive() && EntityList::Contains(entity))
        Script::AssignScriptReference(result, ReferenceOf(entity));
}

// [SECTION] Sounds

int PlaySoundOn(KThread* thread, Managed* owner, int argBytes, bool looped)
{
    const KString name = ArgString(thread, uint32_t(argBytes));
    float volume = argBytes == 8 ? thread->ArgFloat(4) : 1.0f;
    // A NaN volume would pass the audibility test and reach the sound layer's conversion.
    if (!std::isfinite(volume)) volume = 0.0f;
    if (Sprite* sprite = CallerAs<Sprite>(owner)) sprite->PlaySound(name, volume, looped);
    return argBytes;
}

}  // namespace

// [SECTION] Tree and entity state

int Native_GetTagPosition(KThread* thread, Managed* owner)
{
    const ScriptAddress result = ResultAt(thread, 8, 12);
    const KString tag = ArgString(thread, 4);
    Vec3 position;
    if (Entity* entity = CallerAs<Entity>(owner)) position = entity->GetTagPosition(tag);
    ScriptArena::WriteFloat(result, position.x);
    ScriptArena::WriteFloat(result + 4, position.y);
    ScriptArena::WriteFloat(result + 8, position.z);
    return 8;
}

int Native_FindChild(KThread* thread, Managed* owner)
{
    const ScriptAddress result = ResultAt(thread, 8, 4);
    const KString name = ArgString(thread, 4);
    KObject* caller = CallerAs<KObject>(owner);
    Script::AssignScriptReference(result, ReferenceOf(caller ? caller->FindChild(name) : nullptr));
    return 8;
}

int Native_FindEntity(KThread* thread, Managed*)
{
    const ScriptAddress result = ResultAt(thread, 8, 4);
    const KString name = ArgString(thread, 4);
    // From the head, so of two with one name the more recently listed is found; killed ones too.
    Entity* found = EntityList::Head();
    while (found && !found->GetName().Equals(name)) found = EntityList::Next(found);
    Script::AssignScriptReference(result, ReferenceOf(found));
    return 8;
}

int Native_Resume(KThread*, Managed* owner)
{
    if (Entity* entity = CallerAs<Entity>(owner)) entity->Resume();
    return 0;
}

int Native_Pause(KThread*, Managed* owner)
{
    if (Entity* entity = CallerAs<Entity>(owner)) entity->Pause();
    return 0;
}

int Native_Destroy(KThread*, Managed* owner)
{
    if (Entity* entity = CallerAs<Entity>(owner)) {
        KUnknownPtr<Entity> hold(entity);
        entity->Destroy();
    }
    return 0;
}

// [SECTION] Spawning

int Native_Spawn(KThread* thread, Managed* owner)
{
    const ScriptAddress result = ResultAt(thread, 20, 4);
    const KString className = ArgString(thread, 16);
    const Vec3 position = ArgVec3(thread, 12);
    Script::AssignScriptReference(result, 0);
    Script::KClass* scriptClass = Script::KClass::LookupClass(className);
    Script::ClassFactory factory = scriptClass ? Script::FindClassFactory(scriptClass) : nullptr;
    if (!factory) return kSpawnArgs;
    // Held, since the new object's events may destroy it. A spawn from anything but an entity,
    // or from one in no index, files nothing.
    KUnknownPtr<Entity> caller(CallerAs<Entity>(owner));
    QuadtreeNode* index = caller ? caller->GetContainer() : nullptr;
    KUnknownPtr<Managed> made;
    factory(&made, scriptClass, "zxc");
    KUnknownPtr<KObject> object = KObject::FromManaged(made);
    if (object) FinishSpawn(object, position, index, true, result);
    return kSpawnArgs;
}

int Native_SpawnPrefab(KThread* thread, Managed* owner)
{
    const ScriptAddress result = ResultAt(thread, 20, 4);
    const KString prefabName = ArgString(thread, 16);
    const Vec3 position = ArgVec3(thread, 12);
    Script::AssignScriptReference(result, 0);
    KUnknownPtr<KObject> prefab = KObject::FindPrefab(prefabName);
    if (!prefab) return kSpawnArgs;
    // Held, since the new object's events may destroy it. A spawn from anything but an entity,
    // or from one in no index, files nothing.
    KUnknownPtr<Entity> caller(CallerAs<Entity>(owner));
    QuadtreeNode* index = caller ? caller->GetContainer() : nullptr;
    KUnknownPtr<KObject> clone = prefab->Clone(KString("asdf"));
    if (clone) FinishSpawn(clone, position, index, false, result);
    return kSpawnArgs;
}

// [SECTION] Sprite drawing and animation

int Native_SetOverrideColor(KThread* thread, Managed* owner)
{
    const float c1 = thread->ArgFloat(16), c2 = thread->ArgFloat(12), c3 = thread->ArgFloat(8), c4 = thread->ArgFloat(4);
    if (Sprite* sprite = CallerAs<Sprite>(owner)) {
        SpriteRenderItem& quad = sprite->Quad();
        quad.overrideColour[0] = c2;
        quad.overrideColour[1] = c3;
        quad.overrideColour[2] = c4;
        quad.overrideColour[3] = c1;
        quad.overrideOn = 1;
    }
    return 16;
}

int Native_ClearOverrideColor(KThread*, Managed* owner)
{
    if (Sprite* sprite = CallerAs<Sprite>(owner)) sprite->Quad().overrideOn = 0;
    return 0;
}

int Native_PlayAnim(KThread* thread, Managed* owner)
{
    const int32_t animation = thread->ArgInt(4);
    if (Sprite* sprite = CallerAs<Sprite>(owner)) sprite->PlayAnimation(animation, false);
    return 4;
}

int Native_PlayAnimLooped(KThread* thread, Managed* owner)
{
    const int32_t animation = thread->ArgInt(4);
    if (Sprite* sprite = CallerAs<Sprite>(owner)) sprite->PlayAnimation(animation, true);
    return 4;
}

int Native_SetAnimTime(KThread* thread, Managed* owner)
{
    const float time = thread->ArgFloat(4);
    if (Sprite* sprite = CallerAs<Sprite>(owner)) sprite->SetAnimTime(time);
    return 4;
}

int Native_GetAnimTime(KThread* thread, Managed* owner)
{
    const Sprite* sprite = CallerAs<Sprite>(owner);
    return thread->StoreResultFloat(4, sprite ? sprite->GetAnimTime() : 0.0f);
}

int Native_SetAnimSpeed(KThread* thread, Managed* owner)
{
    const float speed = thread->ArgFloat(4);
    if (Sprite* sprite = CallerAs<Sprite>(owner)) sprite->SetAnimSpeed(speed);
    return 4;
}

int Native_GetAnimProgress(KThread* thread, Managed* owner)
{
    const Sprite* sprite = CallerAs<Sprite>(owner);
    return thread->StoreResultFloat(4, sprite ? sprite->GetAnimProgress() : 0.0f);
}

int Native_GetAnimFrameCount(KThread* thread, Managed* owner)
{
    const Sprite* sprite = CallerAs<Sprite>(owner);
    return thread->StoreResultInt(8, sprite ? sprite->GetAnimFrameCount(thread->ArgInt(4)) : 0);
}

int Native_GetAnimFrameRate(KThread* thread, Managed* owner)
{
    const Sprite* sprite = CallerAs<Sprite>(owner);
    return thread->StoreResultInt(8, sprite ? sprite->GetAnimFrameRate(thread->ArgInt(4)) : 0);
}

// [SECTION] Segment world

int Native_ProbeDown(KThread* thread, Managed*)
{
    const float x = thread->ArgFloat(8), y = thread->ArgFloat(4);
    const SegmentHit hit = SegmentWorld::Get().CastSegment({x, y}, {x, y - kProbeDepth}, true);
    return thread->StoreResultFloat(12, hit.hit ? hit.point.y : y);
}

int Native_AddDynamicSegment(KThread* thread, Managed*)
{
    const ScriptAddress result = ResultAt(thread, 4, 4);
    ScriptArena::WriteInt(result, SegmentWorld::Get().AllocDynamicSegment());
    return 4;
}

int Native_SetDynamicSegment(KThread* thread, Managed*)
{
    SegmentWorld::Get().SetDynamicSegment(thread->ArgInt(20), {thread->ArgFloat(16), thread->ArgFloat(12)},
                                          {thread->ArgFloat(8), thread->ArgFloat(4)});
    return 20;
}

int Native_DisableDynamicSegment(KThread* thread, Managed*)
{
    SegmentWorld::Get().DisableDynamicSegment(thread->ArgInt(4));
    return 4;
}

int Native_TestWalls(KThread* thread, Managed* owner)
{
    const ScriptAddress hitAt = ResultAt(thread, 12, 4);
    const ScriptAddress normalAt = ResultAt(thread, 8, 8);
    const uint32_t filter = uint32_t(thread->ArgInt(4));
    SegmentHit hit;
    if (Sprite* sprite = CallerAs<Sprite>(owner)) hit = sprite->TestWalls(filter);
    ScriptArena::WriteInt(hitAt, hit.hit ? 1 : 0);
    if (hit.hit) {
        ScriptArena::WriteFloat(normalAt, hit.normal.x);
        ScriptArena::WriteFloat(normalAt + 4, hit.normal.y);
    }
    return 12;
}

// [SECTION] Sounds

int Native_PreloadSound(KThread* thread, Managed*)
{
    GetSound(ArgString(thread, 4));
    return 4;
}

int Native_PlaySound(KThread* thread, Managed* owner) { return PlaySoundOn(thread, owner, 4, false); }
int Native_PlaySoundLooped(KThread* thread, Managed* owner) { return PlaySoundOn(thread, owner, 4, true); }
int Native_PlaySoundVolume(KThread* thread, Managed* owner) { return PlaySoundOn(thread, owner, 8, false); }
int Native_PlaySoundVolumeLooped(KThread* thread, Managed* owner) { return PlaySoundOn(thread, owner, 8, true); }

int Native_StopLoopedSounds(KThread*, Managed* owner)
{
    if (Sprite* sprite = CallerAs<Sprite>(owner)) sprite->StopLoopedSounds();
    return 0;
}

int Native_DuckMusic(KThread*, Managed*) { return 4; }

int Native_GetSoundLength(KThread* thread, Managed*)
{
    const ScriptAddress result = ResultAt(thread, 8, 4);
    KUnknownPtr<SoundRef> sound = GetSound(ArgString(thread, 4));
    KSoundSource* source = sound ? sound->GetSource() : nullptr;
    ScriptArena::WriteFloat(result, source ? source->GetLength() : 0.0f);
    return 8;
}

// [SECTION] Particle systems

// A particle system's pause and resume switch only its emission.
int Native_StartEmitting(KThread*, Managed* owner)
{
    if (ParticleSystem* system = CallerAs<ParticleSystem>(owner)) system->Resume();
    return 0;
}

int Native_StopEmitting(KThread*, Managed* owner)
{
    if (ParticleSystem* system = CallerAs<ParticleSystem>(owner)) system->Pause();
    return 0;
}

// [SECTION] Installation

void InstallSceneNatives(Script::NativeTable& table)
{
    struct Entry {
        uint32_t index;
        Script::ScriptNative native;
    };
    static const Entry entries[] = {
        {80, Native_GetTagPosition},        {85, Native_FindChild},
        {86, Native_FindEntity},            {90, Native_Resume},
        {91, Native_Pause},                 {92, Native_Destroy},
        {100, Native_Spawn},                {101, Native_SpawnPrefab},
        {105, Native_SetOverrideColor},     {106, Native_ClearOverrideColor},
        {120, Native_PlayAnim},             {121, Native_PlayAnimLooped},
        {122, Native_SetAnimTime},          {123, Native_GetAnimTime},
        {124, Script::Native_Nothing},      {125, Native_SetAnimSpeed},
        {126, Native_GetAnimProgress},      {127, Native_GetAnimFrameCount},
        {128, Native_GetAnimFrameRate},     {130, Native_ProbeDown},
        {135, Native_AddDynamicSegment},    {136, Native_SetDynamicSegment},
        {137, Native_DisableDynamicSegment}, {140, Native_TestWalls},
        {149, Native_PreloadSound},         {150, Native_PlaySound},
        {151, Native_PlaySoundLooped},      {152, Native_StopLoopedSounds},
        {153, Native_PlaySoundVolume},      {154, Native_PlaySoundVolumeLooped},
        {155, Native_DuckMusic},            {156, Native_GetSoundLength},
        {170, Native_StartEmitting},        {171, Native_StopEmitting},
    };
    for (const Entry& entry : entries) table.Install(entry.index, entry.native);
}

}  // namespace KEngine
