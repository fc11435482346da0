// Model: the entity of "ClassModel", a mesh file drawn through a mesh item with a material, a
// uniform scale, three angles and frame animation of the mesh's first animation, optionally
// blended between neighbouring frames.
//
// The time runs in frames within [0, frame count) whichever way it plays; a time that is not
// finite counts as 0. A negative Scale mirrors the model, its bounds kept in order per axis.
#pragma once

#include "engine/foundation/KMath.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/scene/Entity.h"
#include "engine/scene/RenderItem.h"

namespace KEngine {

class KMesh;
struct MeshAnimation;

class Model : public Entity {
public:
    static constexpr float kDefaultBounds = 20.0f;

    Model(Script::KClass* scriptClass, const char* name);
    ~Model() override;

    // [SECTION] Replaced operations, in slot order

    void Init() override;
    // Then, unless destroyed or static: the animation, the scale and the angles.
    void Update(float dt) override;
    void SetFlags(uint32_t newFlags) override;
    Vec3 GetCenter() override;
    float GetRadius() override;
    bool IntersectRay(const Vec3& from, const Vec3& to, Vec3& hit) override;
    void Show() override;
    void Hide() override;
    void AddToRenderList(RenderQueue& queue) override;
    void SetColor(const float rgba[4]) override;
    // The current frame's x and y times Scale; +-20 without a mesh.
    void GetBounds(Vec2& min, Vec2& max) override;
    void SetRenderPosition(Vec3 position) override;

    // [SECTION] Animation

    // Only with an animation of more than one frame.
    void Animate(float dt);

    // [SECTION] State

    MeshRenderItem& Item() { return item; }
    KMesh* GetMesh() const;
    const MeshAnimation* GetAnimation() const { return animation; }
    float GetTime() const { return time; }
    void SetTime(float frames) { time = frames; }
    Vec3 LocalCentre() const { return localCentre; }

private:
    float ReadScale() const;

    MeshRenderItem item;
    KUnknownPtr<KMesh> mesh;
    const MeshAnimation* animation = nullptr;  // in the mesh, which the model holds
    float time = 0.0f;
    Vec3 localCentre;
    float radius = 1.0f;
};

void CreateModel(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName);

}  // namespace KEngine
