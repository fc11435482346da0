// Render items: the drawing units that scene entities embed and link into the render queue each
// frame. Each kind is its device record plus the operations its owner calls.
#pragma once

#include <cstdint>

#include "engine/foundation/KMath.h"
#include "engine/platform/RenderRecords.h"

namespace KEngine {

struct PickQuery {
    Vec3 origin;
    Vec3 direction;  // of unit length
    Vec3 right;      // the plane sprite quads are laid out in
    Vec3 up;
};

// alpha << 24 | red << 16 | green << 8 | blue, each 0..1 times 255 truncated; values outside
// 0..1 are clamped (NaN as 0) so that 1.01 stays 255.
uint32_t PackColor(const float rgba[4]);

class RenderItem {
public:
    explicit RenderItem(RenderItemRecord& record, int32_t kind) : record(record) { record.kind = kind; }
    // Unlinked first, so an owner may die while its item is queued.
    virtual ~RenderItem() { RenderItemList::Unlink(&record); }
    RenderItem(const RenderItem&) = delete;
    RenderItem& operator=(const RenderItem&) = delete;

    virtual void Reserved(uint32_t) {}
    virtual void Hide() { record.hidden = 1; }
    virtual void Show() { record.hidden = 0; }
    virtual void SetPosition(Vec3 position) { record.position = position; }
    virtual void SetAxes(const float axes[9]);
    virtual void SetScale(Vec3 scale) { record.scale = scale; }
    virtual bool Pick(const PickQuery& query, float& distance, Vec3& normal);

    RenderItemRecord& Record() { return record; }

private:
    RenderItemRecord& record;
};

// The item's pick along the ray from one point through another, in the plane sprites lie in; the
// point hit. False for a ray of no length.
bool PickAlongRay(RenderItem& item, const Vec3& from, const Vec3& to, Vec3& hit);

class MeshRenderItem final : public MeshItemRecord, public RenderItem {
public:
    MeshRenderItem() : RenderItem(*this, kRenderItemMesh) {}

    void SetMesh(const KUnknownPtr<KRenderMesh>& newMesh);
    // The frame modulo the mesh's frame count; blends toward a target below the count that
    // differs from the frame.
    void SetFrame(uint32_t newFrame, bool blend, uint32_t target, float weight);
    // Status 1 and false without a live mesh.
    bool GetFrameBounds(Vec3& min, Vec3& max);
    bool Pick(const PickQuery& query, float& distance, Vec3& normal) override;
};

class SpriteRenderItem final : public SpriteItemRecord, public RenderItem {
public:
    SpriteRenderItem() : RenderItem(*this, kRenderItemSprite) {}

    void SetMaterial(const KUnknownPtr<KRenderMaterial>& newMaterial) { material.Assign(newMaterial); }
    bool Pick(const PickQuery& query, float& distance, Vec3& normal) override;
};

class LineRenderItem final : public LineItemRecord, public RenderItem {
public:
    LineRenderItem() : RenderItem(*this, kRenderItemLines) {}
    ~LineRenderItem() override { delete[] lines; }

    // n zeroed lines; the earlier ones are lost.
    void Resize(uint32_t n);
    void SetLine(uint32_t index, Vec3 from, Vec3 to, const float rgba[4]);
};

class ParticleRenderItem final : public ParticleItemRecord, public RenderItem {
public:
    ParticleRenderItem() : RenderItem(*this, kRenderItemParticles) {}
};

}  // namespace KEngine
