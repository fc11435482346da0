// SoftwareQueue: the scene's render queue drawn into the device's frame. The camera is
// orthographic with world y up: its view rectangle (centre +- half the view size) fills the frame.
// The items of the mesh, sprite, line and particle lists are merged in list order and drawn back to
// front by depth, larger depths nearer; draw order stands in for a depth buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/platform/RenderRecords.h"
#include "render/Rasterizer.h"

namespace KEngine::Render {

class SoftwareQueue {
public:
    explicit SoftwareQueue(const Surface& target) : target(target) {}

    // Reads the camera, the queue and its items in place. Nothing is drawn without both, or when
    // the view size is not positive and finite. The scratch arrays keep their memory, so a warm
    // queue allocates nothing.
    void Draw(const Camera* camera, const RenderQueue* queue);

private:
    struct ScreenPoint {
        float x, y;
    };
    struct MeshVertex {
        float x, y, z;  // pixels and world depth
        float u, v;
    };
    struct MeshTriangle {
        uint64_t order;  // depth, then position in the item
        uint32_t corners[3];
        uint32_t slot;
    };
    struct SlotPasses {
        uint32_t first, count;  // in passStates
        bool twoSided;
    };

    ScreenPoint ToScreen(double worldX, double worldY) const;
    ScreenPoint ItemToScreen(const RenderItemRecord& item, float x, float y, float z) const;
    // Every vertex on the far side of one edge of the target: left of 0, right of its width,
    // above 0 or below its height (in pixels).
    template <typename Vertex>
    bool BeyondTarget(const Vertex* vertices, size_t count) const;
    // The material's passes appended to passStates (one untextured pass without a usable material);
    // true when the material is two-sided.
    bool AppendPasses(KRenderMaterial* material, AddressMode address, bool textured);
    // passStates as the clamped passes of the material, made once for a run of items sharing it.
    void UseClampedPasses(KRenderMaterial* material);

    void DrawMesh(const MeshItemRecord& item);
    void DrawSprite(const SpriteItemRecord& item);
    void DrawLines(const LineItemRecord& item);
    void DrawParticles(const ParticleItemRecord& item);

    Surface target;
    double viewLeft = 0.0, viewTop = 0.0, pixelsPerUnitX = 1.0, pixelsPerUnitY = 1.0;

    std::vector<uint64_t> order;  // depth, then merge position
    std::vector<uint64_t> sortScratch;
    std::vector<const RenderItemRecord*> merged;
    std::vector<RasterState> passStates;
    bool clampedPassesReady = false;  // passStates hold clampedPassesOf's passes
    const KRenderMaterial* clampedPassesOf = nullptr;
    std::vector<SlotPasses> slotPasses;
    std::vector<MeshVertex> meshVertices;
    std::vector<MeshTriangle> meshTriangles;
};

}  // namespace KEngine::Render
