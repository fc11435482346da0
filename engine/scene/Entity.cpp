/*
 * Gives scene nodes a position, a draw layer, parallax projection and a life cycle, with position,
 * offset, colour and tag kept in the script object instead of in the entity. Each update takes the
 * script position through the parents to the world, projects it and passes the result to
 * SetRenderPosition, then ticks the script and updates the children. Entities without a live
 * parent are kept in EntityList, the others by their parent, so attaching, detaching and
 * destroying move them between the two. Init must run first, since it sets the layer and the
 * static and parallax state that later updates rely on.
 */
#include "engine/scene/Entity.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "engine/foundation/Exception.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/scene/EntityList.h"
#include "engine/scene/QuadtreeNode.h"
#include "engine/script/KClass.h"
#include "engine/script/KProgram.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptEvent.h"
#include "engine/script/ScriptString.h"
#include "engine/script/ScriptVariable.h"

namespace KEngine {

namespace {

// An entity's layer is parallax-neutral this close to 1.
constexpr float kNeutralLayer = 0.000001f;

Script::ScriptVariable<Vec3> positionVariable("Position");
Script::ScriptVariable<float> offsetVariable("Offset");
Script::ScriptVariable<std::array<float, 4>> colorVariable("Color");
Script::ScriptVariable<int32_t> staticVariable("bStatic");
Script::ScriptVariable<Script::ScriptAddress> tagVariable("Tag");
Script::ScriptEvent onDestroy("OnDestroy");

// Shared by all entities and read at projection time, so a change shows on an entity only when it
// is next projected.
float depthScale = 1.0f;
Vec3 parallaxCentre;

Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

Entity* AsEntity(KObject* object) { return dynamic_cast<Entity*>(object); }

}  // namespace

// [SECTION] Scene-wide values

Script::KClass* FindProgramClass(int32_t site, const char* name)
{
    // Kept in the program's first class, so that it goes with the program.
    const Script::KProgram& program = Script::KProgram::Get();
    const Script::KClass* first = program.Class(0);
    if (!first) return nullptr;
    int32_t index = first->SiteResult(site);
    // The classes are walked once per site and the index is stored. A name that is not found is
    // stored as -1 and gives null.
    if (index == Script::KClass::kNotLookedUp) {
        index = -1;
        for (uint32_t i = 0; i < program.ClassCount() && index < 0; ++i)
            if (program.Class(i) && program.Class(i)->name.Equals(name)) index = int32_t(i);
        first->StoreSiteResult(site, index);
    }
    return index >= 0 ? program.Class(uint32_t(index)) : nullptr;
}

bool DerivesFrom(const Script::KClass* scriptClass, const Script::KClass* base)
{
    // A class counts as deriving from itself. A null base matches nothing, so without a
    // \"ClassEntity\" in the program IsEntityClass is false for every class.
    for (const Script::KClass* k = scriptClass; k && base; k = k->base)
        if (k == base) return true;
    return false;
}

Script::KClass* GetEntityClass()
{
    // The site number is drawn once per process, while its result lives in the program, so another
    // program gets its own lookup.
    static const int32_t site = Script::KClass::NewSite();
    return FindProgramClass(site, "ClassEntity");
}

bool IsEntityClass(const Script::KClass* scriptClass) { return DerivesFrom(scriptClass, GetEntityClass()); }

float GetDepthScale() { return depthScale; }
void SetDepthScale(float scale) { depthScale = scale; }
Vec3 GetParallaxCentre() { return parallaxCentre; }
void SetParallaxCentre(Vec3 centre) { parallaxCentre = centre; }

// [SECTION] Life

Entity::Entity(Script::KClass* scriptClass, const char* name) : SceneNode(scriptClass, name) {}

void Entity::WriteScriptDefaults()
{
    SceneNode::WriteScriptDefaults();
    // White is written as the default because Init reads the colour back and applies it through
    // SetColor.
    if (Script::KThread* script = LiveScript()) colorVariable.Set(*script, {1.0f, 1.0f, 1.0f, 1.0f});
}

void Entity::Dispose()
{
    EntityList::Unlink(this);
    SceneNode::Dispose();
}

// [SECTION] Script variables

Vec3 Entity::PositionOf(const Script::KThread* script) { return Read(script, positionVariable); }

void Entity::ColorOf(const Script::KThread* script, float rgba[4])
{
    const std::array<float, 4> colour = Read(script, colorVariable);
    for (int i = 0; i < 4; ++i) rgba[i] = colour[size_t(i)];
}

Vec3 Entity::GetPosition() const { return PositionOf(LiveScript()); }

void Entity::SetPosition(Vec3 position)
{
    if (Script::KThread* script = LiveScript()) positionVariable.Set(*script, position);
}

float Entity::GetOffset() const { return Read(LiveScript(), offsetVariable); }

void Entity::GetColor(float rgba[4]) const { ColorOf(LiveScript(), rgba); }

bool Entity::GetStaticVariable() const
{
    Script::KThread* script = LiveScript();
    return script && staticVariable.Get(*script) != 0;
}

KString Entity::GetTag() const
{
    Script::KThread* script = LiveScript();
    const KString* tag = script ? Script::FindScriptString(tagVariable.Get(*script)) : nullptr;
    return tag ? *tag : KString();
}

// [SECTION] Tree and world

Entity* Entity::GetLiveEntityParent() const
{
    KObject* parent = GetParent();
    // Null also for a live parent that is no entity. The coordinate methods then treat this
    // entity's parent frame as the world.
    return parent && parent->IsAlive() ? AsEntity(parent) : nullptr;
}

bool Entity::HasLiveParent() const { return GetParent() && GetParent()->IsAlive(); }

void Entity::SetContainerRecursive(QuadtreeNode* index)
{
    // A null index means removal. The walk passes only through children that are entities.
    if (index) AddToContainer(index);
    else RemoveFromContainer();
    ForEachChild([index](KObject& child) {
        if (Entity* entity = AsEntity(&child)) entity->SetContainerRecursive(index);
    });
}

Vec3 Entity::ParentToWorld(Vec3 v)
{
    Entity* parent = GetLiveEntityParent();
    return parent ? parent->LocalToWorld(v) : v;
}

// Climbs one parent at a time. With the plain translation used here, a parent at x = 10 and a
// child at x = 5 take local x = 1 to 6 and then 16.
Vec3 Entity::LocalToWorld(Vec3 v) { return ParentToWorld(LocalToParent(v)); }

Vec3 Entity::WorldToLocal(Vec3 v)
{
    Entity* parent = GetLiveEntityParent();
    // The outermost transform is undone first, the reverse of LocalToWorld: 16 becomes 6 in the
    // parent and then 1 here.
    return ParentToLocal(parent ? parent->WorldToLocal(v) : v);
}

Vec2 Entity::GetWorldXY()
{
    const Vec3 world = ParentToWorld(GetPosition());
    return {world.x, world.y};
}

void Entity::SetWorldXY(float x, float y)
{
    Entity* parent = GetLiveEntityParent();
    Vec3 local = parent ? parent->WorldToLocal({x, y, 0.0f}) : Vec3{x, y, 0.0f};
    // The position is read back so that its z survives; only x and y are replaced.
    Vec3 position = GetPosition();
    position.x = local.x, position.y = local.y;
    SetPosition(position);
}

void Entity::SetWorldZ()
{
    // The reverse of ComputeLayerAt, to the thousandth: layer 1.5 with subOrder 62 gives a depth
    // of 1.562.
    float depth = (layer * 1000.0f + float(subOrder)) * 0.001f;
    Entity* parent = GetLiveEntityParent();
    Vec3 position = GetPosition();
    position.z = parent ? parent->WorldToLocal({0.0f, 0.0f, depth}).z : depth;
    SetPosition(position);
}

void Entity::ComputeLayer() { ComputeLayerAt(ParentToWorld(GetPosition()).z); }

void Entity::ComputeLayerAt(float z)
{
    // Most frames find the depth as it was: the same bits, the same layer.
    if (std::bit_cast<uint32_t>(z) == std::bit_cast<uint32_t>(layerDepth)) return;
    layerDepth = z;
    // truncf rather than a cast: a depth of NaN or beyond the int range stays a float here.
    layer = std::trunc(z * 10.0f) / 10.0f;
    // The layer keeps the first decimal and subOrder the thousandths left over. For z = 1.5625 the
    // layer is 1.5 and 1562.5 - 1500 = 62.5 truncates to 62.
    double thousandths = std::trunc(double(z) * 1000.0 - double(layer) * 1000.0);
    // Converting a NaN or out-of-range double to int is undefined, so those cases are settled
    // first. An infinite depth also ends up here, as infinity minus infinity is NaN.
    if (std::isnan(thousandths)) subOrder = 0;
    else if (thousandths >= double(INT32_MAX)) subOrder = INT32_MAX;
    else if (thousandths <= double(INT32_MIN)) subOrder = INT32_MIN;
    else subOrder = int32_t(thousandths);
}

Vec3 Entity::ProjectToScreen() { return ProjectFrom(ParentToWorld(GetPosition())); }

Vec3 Entity::ProjectFrom(Vec3 world)
{
    // Without parallax the layer is not recomputed, so the depth uses the subOrder from the last
    // ComputeLayer.
    if (!parallax) return {world.x, world.y, float(subOrder) * 0.001f};
    ComputeLayerAt(world.z);
    const float k = layer - 1.0f;
    const float depth = k + float(subOrder) * 0.001f;
    const Vec3 centre = parallaxCentre;
    // At layer 0 the general form would put every entity on the centre itself.
    if (layer == 0.0f) return {centre.x + world.x, centre.y + world.y, depth};
    // Layers above 1 push an entity away from the centre and layers below 1 pull it in. With the
    // centre at 100, x = 300 and layer 1.5, the result is 300 + 200 * 0.5 = 400.
    return {world.x + (world.x - centre.x) * k, world.y + (world.y - centre.y) * k, depth};
}

void Entity::Reproject(Vec3 world, float offset)
{
    Vec3 p = ProjectFrom(world);
    // The offset shifts only the drawing depth; layer and subOrder stay as they were.
    p.z = (p.z + offset) * depthScale;
    SetRenderPosition(p);
}

// [SECTION] Virtual operations

void Entity::Init()
{
    SceneNode::Init();
    isStatic = GetStaticVariable();
    float colour[4];
    GetColor(colour);
    // A virtual call: it writes the same colour back to the script, but lets an override hand it
    // to its render item.
    SetColor(colour);
    // Must precede Reproject, which without parallax uses the stored subOrder.
    ComputeLayer();
    lastPosition = GetPosition();
    Reproject(ParentToWorld(lastPosition), GetOffset());
    // At layer 1 the parallax shift is zero, so dropping it moves nothing, and a static entity can
    // then skip projection in Update.
    if (std::fabs(layer - 1.0f) < kNeutralLayer) parallax = false;
    if (!HasLiveParent()) EntityList::PushFront(this);
}

void Entity::Update(float dt)
{
    if (killed) return;
    // The script's tick may destroy this entity. The hold then reads null, and nothing of the
    // object may be touched after that.
    KUnknownPtr<Entity> hold(this);
    // No script code runs before the tick: the object is found once.
    Script::KThread* script = LiveScript();
    // A static entity still needs projecting while it has parallax, because the shared centre can
    // move.
    if (!isStatic || parallax) {
        if (Entity* parent = GetLiveEntityParent()) {
            const KString tag = GetTag();
            // A tagged entity follows its parent's tag point, overwriting its script position on
            // each such update.
            if (!tag.IsEmpty()) SetPosition(parent->GetTagPosition(tag));
        }
        lastPosition = PositionOf(script);
        Reproject(ParentToWorld(lastPosition), Read(script, offsetVariable));
    }
    // The tick comes after the projection, which therefore shows the position from before it.
    // Pausing stops only the tick: projection and the children's updates go on.
    if (!isStatic && !paused && script) script->Tick(dt);
    if (hold.IsNull()) return;
    SceneNode::Update(dt);
}

bool Entity::Attach(KObject* child)
{
    Entity* entity = AsEntity(child);
    // Both sides must be un-killed, so nothing can join a subtree that is being torn down.
    if (!entity || !entity->IsAlive() || entity->killed || killed || !IsEntityClass(entity->GetClass())) return false;
    ComputeLayer();
    if (!SceneNode::Attach(child)) return false;
    EntityList::Unlink(entity);  // the parent's reference keeps it
    return true;
}

bool Entity::Detach(KObject* child)
{
    if (!child || !child->IsAlive() || child->GetParent() != this) return false;
    // Listed before the base lets go of it, since the parent's reference may be the only one
    // keeping the child.
    EntityList::PushFront(AsEntity(child));
    return SceneNode::Detach(child);
}

Vec3 Entity::GetCenter() { return GetPosition(); }

float Entity::GetRadius() { return kDefaultRadius; }

void Entity::Destroy()
{
    if (killed) return;
    // Set before any other step, so that a second Destroy, for example from the OnDestroy handler,
    // returns at once.
    killed = true;
    KUnknownPtr<Entity> hold(this);
    Pause();
    if (Script::KThread* script = LiveScript()) {
        try {
            onDestroy.Call(*script, "");
        } catch (const Exception& e) {
            // A failing handler is logged and the teardown goes on; otherwise the entity would
            // stay attached and filed.
            LogException(e);
        }
        if (hold.IsNull()) return;
    }
    if (container) RemoveFromContainer();
    if (KObject* parent = GetParent(); parent && parent->IsAlive()) {
        parent->Detach(this);
        // A parent that is no entity does not list what it lets go of.
        if (!GetParent()) EntityList::PushFront(this);
    }
    while (KObject* first = Children().Head()) {
        KUnknownPtr<KObject> child(first);
        // An override that refuses still lets go of the child, so the walk ends.
        if (!Detach(first)) SceneNode::Detach(first);
        // If the child is still at the head, neither call released it, and going on would loop
        // forever.
        if (Children().Head() == first) break;
        // Children are destroyed along with their parent, each after being detached and listed as
        // a root.
        if (Entity* entity = AsEntity(first)) {
            EntityList::PushFront(entity);
            entity->Destroy();
        }
    }
}

void Entity::Show()
{
    // The whole subtree takes the new state, so a child that was hidden on its own becomes visible
    // again. The virtual call lets each child update its render item.
    hidden = false;
    ForEachChild([](KObject& child) {
        if (Entity* entity = AsEntity(&child)) entity->Show();
    });
}

void Entity::Hide()
{
    hidden = true;
    ForEachChild([](KObject& child) {
        if (Entity* entity = AsEntity(&child)) entity->Hide();
    });
}

void Entity::SetActive(bool isActive)
{
    active = isActive;
    // Resume and Pause already walk the subtree; the loop below repeats that at each level with
    // the same outcome and is needed to spread the active flag.
    if (isActive) Resume();
    else Pause();
    ForEachChild([isActive](KObject& child) {
        if (Entity* entity = AsEntity(&child)) entity->SetActive(isActive);
    });
}

void Entity::Resume()
{
    paused = false;
    ForEachChild([](KObject& child) {
        if (Entity* entity = AsEntity(&child)) entity->Resume();
    });
}

void Entity::Pause()
{
    paused = true;
    ForEachChild([](KObject& child) {
        if (Entity* entity = AsEntity(&child)) entity->Pause();
    });
}

void Entity::AddToContainer(QuadtreeNode* index)
{
    container = index;
    if (index) index->Insert(this);
}

void Entity::RemoveFromContainer()
{
    if (!container) return;
    // Through the entity's own cell: a deleted index clears the cells of what it held, so the
    // cell is never stale.
    if (QuadtreeNode* filed = Cell()) filed->Remove(this);
    container = nullptr;
}

void Entity::AddToRenderList(RenderQueue&) {}

// The base frame is a pure translation. An override must replace ParentToLocal with the matching
// inverse, or WorldToLocal no longer undoes LocalToWorld.
Vec3 Entity::LocalToParent(Vec3 v) { return Add(v, GetPosition()); }

Vec3 Entity::ParentToLocal(Vec3 v) { return Sub(v, GetPosition()); }

// The origin for any tag, so without an override a tagged child is placed at its parent's origin.
Vec3 Entity::GetTagPosition(const KString&) { return {}; }

void Entity::SetColor(const float rgba[4])
{
    if (Script::KThread* script = LiveScript()) colorVariable.Set(*script, {rgba[0], rgba[1], rgba[2], rgba[3]});
}

void Entity::GetBounds(Vec2& min, Vec2& max)
{
    min = {-kDefaultRadius, -kDefaultRadius};
    max = {kDefaultRadius, kDefaultRadius};
}

void Entity::SetRenderPosition(Vec3)
{
    // The position itself is not stored here. Overrides that keep it must still call this, or the
    // quadtree would go on filing the entity under its old place.
    if (QuadtreeNode* filed = Cell()) filed->Reinsert(this);
}

}  // namespace KEngine
