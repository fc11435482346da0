// Edging: the entity of "ClassEdging", a textured band of constant width laid along an open
// polyline, such as a trim along the edge of a land shape. One triangle-strip mesh is built from
// the points at Init and whenever a "contour" block is read, and drawn through a mesh item.
//
// The band is H x Scale wide and repeats its texture every W x Scale along the polyline (W x H the
// material's texture, a side of 0 or no material counting as 256). u starts at the first
// segment's length over the repeat length, as stored edgings are drawn that way. Joins are mitres,
// pulled back to 4 half widths from their point; a zero-length segment takes its neighbour's
// normal.
#pragma once

#include "engine/foundation/KMath.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/scene/Entity.h"
#include "engine/scene/KPointList.h"
#include "engine/scene/RenderItem.h"

namespace KEngine {

class Edging : public Entity {
public:
    // The farthest a join's vertices stand from their point, in half widths.
    static constexpr float kMitreLimit = 4.0f;
    static constexpr float kBoundsMargin = 30.0f;

    Edging(Script::KClass* scriptClass, const char* name);

    // [SECTION] Replaced operations, in slot order

    void Init() override;
    // "contour": the block into the points and the mesh rebuilt; false when it is malformed.
    bool Read(const KString& variableName, KArchive& archive) override;
    void Write(KArchive& archive) override;
    void SetFlags(uint32_t newFlags) override;
    Vec3 GetCenter() override;
    float GetRadius() override;
    bool IntersectRay(const Vec3& from, const Vec3& to, Vec3& hit) override;
    void Show() override;
    void Hide() override;
    void AddToRenderList(RenderQueue& queue) override;
    void SetColor(const float rgba[4]) override;
    // The points' extent grown by the margin; about the origin without points.
    void GetBounds(Vec2& min, Vec2& max) override;
    void SetRenderPosition(Vec3 position) override;

    // [SECTION] Shared with Land, whose item is a mesh item too: the entity's operation, then the item's

    static void ShowWithItem(Entity& entity, MeshRenderItem& item);
    static void HideWithItem(Entity& entity, MeshRenderItem& item);
    static void SetColorWithItem(Entity& entity, MeshRenderItem& item, const float rgba[4]);

    // [SECTION] State

    KPointList& Points() { return points; }
    MeshRenderItem& Band() { return band; }
    KRenderMesh* Mesh() const { return mesh.Live(); }
    Vec3 LocalCentre() const { return localCentre; }
    float GetTextureScale() const { return textureScale; }

private:
    void BuildMesh();

    KUnknownPtr<KRenderMesh> mesh;
    MeshRenderItem band;
    KPointList points;
    Vec3 localCentre;
    float radius = 0.0f;
    float textureScale = 1.0f;
};

void CreateEdging(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName);

}  // namespace KEngine
