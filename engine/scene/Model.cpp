/*
 * Draws a mesh named by the script, with an optional material and a looping frame animation. Init
 * looks up the resources and derives a centre and radius from all frames; Update then advances the
 * animation and copies the script's scale and angles into the render item. The script stays the
 * source of those values, so they are read afresh on each use, while the centre and radius keep
 * the scale Init found. Flags, colour, position and visibility are passed to both the entity and
 * the item.
 */
#include "engine/scene/Model.h"

#include <algorithm>
#include <cmath>

#include "engine/resources/KMaterial.h"
#include "engine/resources/KMesh.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptString.h"
#include "engine/script/ScriptVariable.h"

namespace KEngine {

namespace {

using Script::ScriptAddress;

Script::ScriptVariable<ScriptAddress> meshVariable("Mesh");
Script::ScriptVariable<ScriptAddress> materialVariable("Material");
Script::ScriptVariable<float> scaleVariable("Scale");
Script::ScriptVariable<Vec3> anglesVariable("Angles");
Script::ScriptVariable<int32_t> lerpVariable("AnimationLerp");
Script::ScriptVariable<float> speedVariable("AnimationSpeed");

// A missing script and a missing string both come out as an empty string, so callers need only one
// test.
KString ReadString(Script::KThread* script, Script::ScriptVariable<ScriptAddress>& variable)
{
    const KString* text = script ? Script::FindScriptString(variable.Get(*script)) : nullptr;
    return text ? *text : KString();
}

// Scaled per axis, each kept lowest first for a negative scale.
void ScaleBounds(Vec3& min, Vec3& max, float scale)
{
    float* lo[3] = {&min.x, &min.y, &min.z};
    float* hi[3] = {&max.x, &max.y, &max.z};
    for (int i = 0; i < 3; ++i) {
        // Both products are taken before either limit is overwritten. Limits of 1 and 3 at scale
        // -2 give -2 and -6, stored as -6 and -2.
        const float a = *lo[i] * scale, b = *hi[i] * scale;
        *lo[i] = std::min(a, b);
        *hi[i] = std::max(a, b);
    }
}

}  // namespace

Model::Model(Script::KClass* scriptClass, const char* name) : Entity(scriptClass, name)
{
    item.deviceFlag3 = 1;
    // Init writes to slot 0 on both of its paths, with or without a mesh, so the slot must exist
    // beforehand.
    item.slots.Resize(1);
}

Model::~Model() = default;

void CreateModel(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName)
{
    KObject::Factory<Model>(out, scriptClass, objectName);
}

KMesh* Model::GetMesh() const { return mesh.Live(); }

float Model::ReadScale() const
{
    Script::KThread* script = LiveScript();
    return script ? scaleVariable.Get(*script) : 1.0f;
}

// [SECTION] Replaced operations

void Model::Init()
{
    Entity::Init();
    Script::KThread* script = LiveScript();
    if (script) {
        // A scale of 0 would flatten the model to a point and a speed of 0 would stop its
        // animation, so at Init 0 counts as unset. The 1 is written back to the script, where
        // later reads find it; a 0 set after Init is kept.
        if (scaleVariable.Get(*script) == 0.0f) scaleVariable.Set(*script, 1.0f);
        if (speedVariable.Get(*script) == 0.0f) speedVariable.Set(*script, 1.0f);
    }
    mesh = KMesh::GetMesh(ReadString(script, meshVariable));
    // This pointer refers into the animation array of a mesh, so it must not outlast a change of
    // mesh. It and the other values are reset before the mesh is tested, which leaves a model
    // without one at frame time 0 with a radius of 1.
    animation = nullptr;
    time = 0.0f;
    localCentre = {};
    radius = 1.0f;
    KRenderMesh* renderMesh = mesh ? mesh->renderMesh.Live() : nullptr;
    if (!renderMesh) {
        item.SetMesh({});
        item.slots[0].material.Release();
        return;
    }
    item.SetMesh(mesh->renderMesh);
    item.slots[0].firstFace = 0;
    item.slots[0].faceCount = renderMesh->GetFaceCount();
    if (mesh->animations.Count() > 0) animation = &mesh->animations[0];
    const KString material = ReadString(script, materialVariable);
    if (material.IsEmpty()) item.slots[0].material.Release();
    else item.slots[0].material = KMaterial::GetMaterial(material);

    float lo[3] = {}, hi[3] = {};
    renderMesh->GetFrameBounds(0, lo, hi);
    // The box is widened over all frames so that the sphere need not follow the animation. A frame
    // that reports no bounds is passed over.
    for (int frame = 1; frame < renderMesh->GetFrameCount(); ++frame) {
        float frameLo[3], frameHi[3];
        if (!renderMesh->GetFrameBounds(frame, frameLo, frameHi)) continue;
        for (int i = 0; i < 3; ++i) lo[i] = std::min(lo[i], frameLo[i]), hi[i] = std::max(hi[i], frameHi[i]);
    }
    Vec3 min{lo[0], lo[1], lo[2]}, max{hi[0], hi[1], hi[2]};
    // Scaled before the centre is taken, since the centre moves with the scale: limits of -1 and 3
    // at scale 2 become -2 and 6, with the centre at 2.
    ScaleBounds(min, max, ReadScale());
    localCentre = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
    const Vec3 d{max.x - localCentre.x, max.y - localCentre.y, max.z - localCentre.z};
    radius = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

void Model::Update(float dt)
{
    // The base update may end this model's life, so hold is taken before it and tested after it,
    // ahead of any further work. A static model also leaves there and gets no frame, scale or
    // angles from this method.
    KUnknownPtr<Model> hold(this);
    Entity::Update(dt);
    if (!hold || IsKilled() || IsStatic()) return;
    Animate(dt);
    const float scale = ReadScale();
    item.SetScale({scale, scale, scale});
    Script::KThread* script = LiveScript();
    const Vec3 angles = script ? anglesVariable.Get(*script) : Vec3{};
    float axes[9];
    EulerToMatrix(axes, angles.x, angles.y, angles.z);
    item.SetAxes(axes);
}

void Model::SetFlags(uint32_t newFlags)
{
    Entity::SetFlags(newFlags);
    // Taken from GetFlags after the base call, so item and entity agree even if the entity keeps
    // something other than newFlags.
    item.objectFlags = GetFlags();
}

Vec3 Model::GetCenter()
{
    return {item.position.x + localCentre.x, item.position.y + localCentre.y, item.position.z + localCentre.z};
}

float Model::GetRadius() { return radius; }

bool Model::IntersectRay(const Vec3& from, const Vec3& to, Vec3& hit) { return PickAlongRay(item, from, to, hit); }

void Model::Show()
{
    Entity::Show();
    item.Show();
}

void Model::Hide()
{
    Entity::Hide();
    item.Hide();
}

void Model::AddToRenderList(RenderQueue& queue)
{
    if (!IsHidden()) queue.AddItem(&item, kRenderListMeshes);
}

void Model::SetColor(const float rgba[4])
{
    Entity::SetColor(rgba);
    std::copy(rgba, rgba + 4, item.colour);
}

void Model::GetBounds(Vec2& min, Vec2& max)
{
    Vec3 lo, hi;
    // Without a mesh or bounds, a default square around the model's own origin stands in.
    // Otherwise the item's box is scaled here with the script's present scale; the angles are not
    // applied.
    if (!mesh || !item.GetFrameBounds(lo, hi)) {
        min = {-kDefaultBounds, -kDefaultBounds};
        max = {kDefaultBounds, kDefaultBounds};
        return;
    }
    ScaleBounds(lo, hi, ReadScale());
    min = {lo.x, lo.y};
    max = {hi.x, hi.y};
}

void Model::SetRenderPosition(Vec3 position)
{
    item.SetPosition(position);
    Entity::SetRenderPosition(position);
}

// [SECTION] Animation

void Model::Animate(float dt)
{
    if (!animation || animation->frameCount <= 1) return;
    Script::KThread* script = LiveScript();
    const float speed = script ? speedVariable.Get(*script) : 1.0f;
    const bool lerp = script && lerpVariable.Get(*script) != 0;
    const int32_t count = animation->frameCount;
    // Time is counted in frames, not seconds: a rate of 10, a dt of 0.05 and a speed of 2 advance
    // it by 1 frame.
    time = WrapFrameTime(time + animation->frameRate * dt * speed, count);
    // The limit keeps the index on the last frame should the time come out equal to the count.
    const int32_t f = std::min(int32_t(time), count - 1);
    const uint32_t first = uint32_t(animation->firstFrame);
    if (lerp) {
        int32_t c = int32_t(std::ceil(time));
        // The last frame blends into the first, which closes the loop. With 8 frames and time 7.5,
        // f is 7, c goes from 8 to 0 and the weight is 0.5. At a whole time such as 3.0 both are 3
        // and the weight is 0.
        if (c >= count) c = 0;
        item.SetFrame(first + uint32_t(f), true, first + uint32_t(c), time - float(f));
    } else {
        item.SetFrame(first + uint32_t(f), false, 0, 0.0f);
    }
}

}  // namespace KEngine
