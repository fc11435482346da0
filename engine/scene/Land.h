// Land: the entity of "ClassLand", a flat piece of scenery shaped by a contour with holes. At Init
// the contour is triangulated once into a mesh of one frame and textured at one texel per world
// unit, the texture fixed in the world where the land was initialised (x + Position.x +
// TextureOffset.x, and y likewise, the rows running downwards as y grows). The factory gives no
// name: a land takes the one its text gives.
//
// With bOccluder the outline's edges are offered to the segment world, which takes no static
// segments, so they change nothing there.
#pragma once

#include <cstdint>

#include "engine/foundation/KMath.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/scene/Entity.h"
#include "engine/scene/KContour.h"
#include "engine/scene/RenderItem.h"

namespace KEngine {

class KRenderMaterial;

class Land : public Entity {
public:
    // The triangulation is cubic; beyond this many points in all no mesh is built.
    static constexpr uint32_t kMaxPoints = 1024;

    Land(Script::KClass* scriptClass, const char* name);

    // [SECTION] Replaced operations, in slot order

    void Init() override;
    // "contour": the block into the contour; false when it is malformed.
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
    // The outer contour's extent (holes are not looked at); all 0 without points.
    void GetBounds(Vec2& min, Vec2& max) override;
    void SetRenderPosition(Vec3 position) override;

    // [SECTION] The steps of Init

    // Builds the mesh from the contour; a contour of fewer than 3 points keeps the mesh there is.
    void Triangulate();
    // The texture scale from the material's texture (0 without a material or with a side of 0),
    // the material into the item's slot when there is a mesh, then the texture coordinates.
    void ApplyMaterial(const KUnknownPtr<KRenderMaterial>& material);
    void UpdateTextureCoordinates();

    // [SECTION] State

    KContour& Contour() { return contour; }
    MeshRenderItem& Item() { return item; }
    KRenderMesh* Mesh() const { return mesh.Live(); }
    Vec2 GetTextureScale() const { return textureScale; }
    Vec3 LocalCentre() const { return localCentre; }

private:
    KUnknownPtr<KRenderMesh> mesh;
    // The mesh's, which the device does not tell.
    uint32_t vertexCount = 0;
    MeshRenderItem item;
    Vec2 textureScale;
    Vec3 localCentre;
    float radius = 0.0f;
    KContour contour;
};

// Passes no name on.
void CreateLand(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName);

}  // namespace KEngine
