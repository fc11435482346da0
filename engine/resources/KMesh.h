// KMesh: a triangle mesh resource with animation frames, read from a mesh file, given smoothed
// corner normals, and turned into one device mesh. Meshes are cached by path for the process.
#pragma once

#include <cstdint>

#include "engine/foundation/IntrusiveList.h"
#include "engine/foundation/KArray.h"
#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/foundation/Managed.h"
#include "engine/platform/KRenderDevice.h"

namespace KEngine {

struct MeshAnimation {
    KString name;
    int32_t firstFrame = 0;  // the frame counts of the animations before it
    int32_t frameCount = 0;
    float frameRate = 0.0f;  // frames per second
};

class KMesh final : public Managed {
public:
    // Files are read whole up to this size.
    static constexpr uint32_t kMaxFileBytes = 64u << 20;
    // The software device's frame limit.
    static constexpr uint32_t kMaxFrames = 4096;
    static constexpr int32_t kDefaultAnimationGrowBy = 32;

    ~KMesh() override;

    // The cached mesh of the path (letter case aside), else a new load; null after logging
    // "Can not load mesh file '%s'.\n". Failed loads are not cached.
    static KUnknownPtr<KMesh> GetMesh(const KString& path);

    KUnknownPtr<KRenderMesh> GetRenderMesh() const { return renderMesh; }

    IntrusiveLink<KMesh> cacheLink;
    KString path;
    KUnknownPtr<KRenderMesh> renderMesh;
    KArray<MeshAnimation> animations;

private:
    bool Load(const KString& filePath);
};

namespace MeshCache {
// Drops the cache's reference to every mesh; run once at process exit.
void Clear();
}  // namespace MeshCache

}  // namespace KEngine
