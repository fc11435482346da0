// Entity: the scene object proper, bound to "ClassEntity". A position in its script data
// relative to its parent, a depth layer with a parallax projection, a script tick, show and hide,
// pause and resume, a one-way destroy, and a place in the spatial index through which the frame
// finds what to draw and what to touch.
//
// Two words for the end of an entity: killed is the one-way flag Destroy sets (the entity stays
// whole, inert, listed until the next purge); dead is IsAlive() false, after its destructor ran.
// A parent counts as live while it is alive.
//
// Every parentless initialised entity and every killed one is listed in the global EntityList.
#pragma once

#include <cstdint>

#include "engine/foundation/IntrusiveList.h"
#include "engine/foundation/KString.h"
#include "engine/scene/SceneNode.h"
#include "engine/script/ScriptVariable.h"

namespace KEngine {

namespace Script {
class KClass;
class KThread;
}  // namespace Script

class QuadtreeNode;
struct RenderQueue;

class Entity : public SceneNode {
public:
    static constexpr float kDefaultRadius = 10.0f;

    Entity(Script::KClass* scriptClass, const char* name);

    // [SECTION] Virtual operations, in slot order

    void Init() override;
    void Update(float dt) override;
    // Entity children only, alive and not killed, and never to a killed entity; KObject::Attach
    // decides on the names, and only an attached child leaves the entity list.
    bool Attach(KObject* child) override;
    // A child detached from an entity goes to the head of the entity list.
    bool Detach(KObject* child) override;
    Vec3 GetCenter() override;
    float GetRadius() override;
    bool IsKilled() const override { return killed; }
    virtual void Destroy();
    virtual void Show();
    virtual void Hide();
    virtual void SetActive(bool active);
    virtual void Resume();
    virtual void Pause();
    virtual void AddToContainer(QuadtreeNode* index);
    virtual void RemoveFromContainer();
    // A plain entity is never drawn.
    virtual void AddToRenderList(RenderQueue& queue);
    virtual Vec3 LocalToParent(Vec3 v);
    virtual Vec3 ParentToLocal(Vec3 v);
    virtual Vec3 GetTagPosition(const KString& tag);
    virtual void SetColor(const float rgba[4]);
    // Relative to the position.
    virtual void GetBounds(Vec2& min, Vec2& max);
    // Refiles the entity when it sits in a cell; the position itself is not kept.
    virtual void SetRenderPosition(Vec3 position);

    // [SECTION] Tree and world

    // AddToContainer of this entity and then of every entity below it, depth first in child
    // order; with null, RemoveFromContainer of all of them.
    void SetContainerRecursive(QuadtreeNode* index);
    Vec3 LocalToWorld(Vec3 v);
    Vec3 WorldToLocal(Vec3 v);
    Vec2 GetWorldXY();
    // Moves x and y; the depth stays.
    void SetWorldXY(float x, float y);
    // The depth that the layer and sub-order stand for.
    void SetWorldZ();
    // The layer in tenths and the sub-order in thousandths within it, from the world depth.
    void ComputeLayer();
    // The world position projected by the layer about the parallax centre.
    Vec3 ProjectToScreen();

    // [SECTION] Script variables (zero, and writes ignored, without a live script object)

    Vec3 GetPosition() const;
    void SetPosition(Vec3 position);
    float GetOffset() const;
    void GetColor(float rgba[4]) const;
    bool GetStaticVariable() const;
    KString GetTag() const;

    // [SECTION] State

    // The parent when it is a live entity.
    Entity* GetLiveEntityParent() const;
    bool HasLiveParent() const;
    QuadtreeNode* GetContainer() const { return container; }
    bool HasParallax() const { return parallax; }
    bool IsPaused() const { return paused; }
    bool IsStatic() const { return isStatic; }
    bool IsHidden() const { return hidden; }
    bool IsActive() const { return active; }
    Vec3 GetLastPosition() const { return lastPosition; }
    float GetLayer() const { return layer; }
    int32_t GetSubOrder() const { return subOrder; }

    // The global entity list's link: EntityList's alone.
    IntrusiveLink<Entity> listLink;

protected:
    void WriteScriptDefaults() override;
    // Leaves the entity list, then SceneNode's.
    void Dispose() override;
    Script::KThread* LiveScript() const
    {
        Script::KThread* script = GetScriptObject();
        return script && !script->IsDead() ? script : nullptr;
    }
    // A variable of an object LiveScript() gave, zero for null. An update finds its object and
    // reads Position once for each stretch that runs no script code, and hands them down.
    template <typename T>
    static T Read(const Script::KThread* script, Script::ScriptVariable<T>& variable)
    {
        return script ? variable.Get(*script) : T{};
    }
    static Vec3 PositionOf(const Script::KThread* script);
    static void ColorOf(const Script::KThread* script, float rgba[4]);
    // A point of the parent's space in the world, through the live entity parent if any.
    Vec3 ParentToWorld(Vec3 v);
    // ComputeLayer from the world depth already found.
    void ComputeLayerAt(float z);

private:
    friend class QuadtreeNode;

    // ProjectToScreen from the world position already found.
    Vec3 ProjectFrom(Vec3 world);
    // The projection with the offset and the depth scale, to the render position.
    void Reproject(Vec3 world, float offset);

    QuadtreeNode* container = nullptr;
    bool parallax = true;
    bool killed = false;
    bool paused = false;
    bool isStatic = false;
    bool hidden = false;
    bool active = true;
    Vec3 lastPosition;
    float layer = 1.0f;
    int32_t subOrder = 0;
    // The world depth the layer and sub-order were last computed from (1 gives the first ones).
    float layerDepth = 1.0f;
};

// The loaded program's class of that name, looked up once per program and site (a site of
// KClass::NewSite); null when the program has none.
Script::KClass* FindProgramClass(int32_t site, const char* name);
// The class is base or derives from it; false for a null base.
bool DerivesFrom(const Script::KClass* scriptClass, const Script::KClass* base);
// "ClassEntity", looked up once per loaded program (null when the program has none).
Script::KClass* GetEntityClass();
// The class is "ClassEntity" or derives from it.
bool IsEntityClass(const Script::KClass* scriptClass);

// The scene-wide depth scale, 1.0 until a level's LevelInfo sets it.
float GetDepthScale();
void SetDepthScale(float scale);
// The point the parallax projection works about; scene loading puts it at the origin.
Vec3 GetParallaxCentre();
void SetParallaxCentre(Vec3 centre);

}  // namespace KEngine
