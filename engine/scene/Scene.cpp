#include "engine/scene/Scene.h"

#include <algorithm>
#include <cstdint>

#include "engine/foundation/KCallback.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMaterial.h"
#include "engine/resources/SpriteAnim.h"
#include "engine/scene/Entity.h"
#include "engine/scene/EntityList.h"
#include "engine/scene/ImportObjectsFile.h"
#include "engine/scene/QuadtreeNode.h"
#include "engine/scene/SoundRef.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteSound.h"
#include "engine/script/KClass.h"
#include "engine/script/KThread.h"

namespace KEngine {

namespace {

constexpr const char* kMaterialsFolder = "Data\\Materials\\";

Script::KClass* GetLevelInfoClass()
{
    static const int32_t site = Script::KClass::NewSite();
    return FindProgramClass(site, "ClassLevelInfo");
}

// An entity by class and by native kind: a program may bind a class derived from "ClassEntity"
// to a native class of another kind.
Entity* AsEntity(KObject* object)
{
    return object && IsEntityClass(object->GetClass()) ? dynamic_cast<Entity*>(object) : nullptr;
}

Sprite* AsSprite(KObject* object)
{
    return object && IsSpriteClass(object->GetClass()) ? dynamic_cast<Sprite*>(object) : nullptr;
}

class VisibleObjectCollector : public KCallback {
public:
    explicit VisibleObjectCollector(RenderQueue& queue) : queue(queue) {}

    void Invoke(void* argument) override
    {
        const auto* cell = static_cast<const QuadtreeNode*>(argument);
        for (SceneNode* node = cell->Objects().Head(); node; node = QuadtreeNode::ObjectList::Next(node))
            if (auto* entity = dynamic_cast<Entity*>(node); entity && entity->IsAlive()) entity->AddToRenderList(queue);
    }

private:
    RenderQueue& queue;
};

// The first bytes of a script object's data that the walk asks for ahead of its update: a sprite's
// variables and then some.
constexpr size_t kPrefetchedDataBytes = 512;

// Only a hint: the bytes need not belong to one object, or be mapped.
void Prefetch(const void* at, size_t bytes)
{
    const uintptr_t first = reinterpret_cast<uintptr_t>(at);
    for (uintptr_t line = first; line < first + bytes; line += 64) __builtin_prefetch(reinterpret_cast<const void*>(line));
}

}  // namespace

// [SECTION] Life

Scene::Scene()
{
    settings.clear = 1;
    SetViewParams(kViewWidth, kViewHeight, 0.0f, 0.0f);
}

Scene::~Scene() = default;

void Scene::SetViewParams(float width, float height, float centreX, float centreY)
{
    camera.viewWidth = width;
    camera.viewHeight = height;
    camera.centreX = centreX;
    camera.centreY = centreY;
}

// [SECTION] Loading

void Scene::ReloadResources()
{
    EntityList::PurgeDestroyedEntities();
    EntityList::DestroyAllEntities();
    index.reset();
    ReleaseAllMaterials();
    MaterialList::LoadFolder(KString(kMaterialsFolder));
    FlushSpriteAnimCache();
    // The channels first: an orphan still playing must not outlive the source it plays.
    DestroyOrphanChannels();
    ReleaseSoundCache();
}

void Scene::LoadScene(const KString& fileName)
{
    ReloadResources();
    SetParallaxCentre({});
    ImportObjectsFile(fileName);
    index = std::make_unique<QuadtreeNode>(kIndexSize, kIndexMinCell);
    KUnknownPtr<Entity> entity(EntityList::Head());
    while (entity) {
        if (AsEntity(entity.Get())) entity->SetContainerRecursive(index.get());
        if (entity.IsNull() || entity->IsKilled()) break;
        entity = KUnknownPtr<Entity>(EntityList::Next(entity.Get()));
    }
    camera.Reset(GetDepthScale());
}

void Scene::OnObjectLoaded(KUnknownPtr<Managed> object)
{
    KUnknownPtr<KObject> loaded = KObject::FromManaged(object);
    if (!loaded) return;
    Script::KClass* levelInfoClass = GetLevelInfoClass();
    loaded->Init();
    if (!loaded) return;
    if (levelInfoClass && DerivesFrom(loaded->GetClass(), levelInfoClass)) {
        DestroyManaged(loaded.Get());
        return;
    }
    if (Entity* entity = AsEntity(loaded.Get())) {
        entity->SetContainerRecursive(index.get());
        if (Sprite* sprite = AsSprite(entity); sprite && sprite->IsAlive()) sprite->OnSpawn();
    }
}

// [SECTION] Frame

void Scene::UpdateEntities(float dt)
{
    KUnknownPtr<Entity> entity(EntityList::Head());
    while (entity) {
        // An update starts with misses on the entity, then on its script object, then on that
        // one's data, each found through the one before: asked for one and two entities ahead,
        // they arrive while the updates before them run. Most listed entities are sprites.
        Entity* next = EntityList::Next(entity.Get());
        if (Entity* after = next ? EntityList::Next(next) : nullptr) Prefetch(after, sizeof(Sprite));
        if (Script::KThread* script = next ? next->GetScriptObject() : nullptr) {
            Prefetch(script, sizeof(Script::KThread));
            if (script->Class() && script->Data())
                Prefetch(Script::ScriptArena::TrustedAt(script->Data()),
                         std::min<size_t>(script->Class()->dataSize, kPrefetchedDataBytes));
        }
        entity->Update(dt);
        if (entity.IsNull()) break;
        entity = KUnknownPtr<Entity>(EntityList::Next(entity.Get()));
    }
}

void Scene::UpdateVisibleObjects()
{
    if (!index) return;
    queue.Clear();
    VisibleObjectCollector collector(queue);
    const float halfWidth = camera.viewWidth * 0.5f, halfHeight = camera.viewHeight * 0.5f;
    index->QueryRect({camera.centreX - halfWidth, camera.centreY - halfHeight},
                     {camera.centreX + halfWidth, camera.centreY + halfHeight}, collector);
}

void Scene::RenderFrame(KCallback* overlay)
{
    if (KRenderDevice* device = GetRenderDevice())
        device->RenderFrame(&camera, &queue, &settings, KUnknownPtr<KRenderViewport>(), overlay);
}

}  // namespace KEngine
