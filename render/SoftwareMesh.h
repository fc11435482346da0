// SoftwareMesh: a device mesh, frames of interleaved vertices {position, [normal], [texture
// coordinates]}, three vertex numbers per face, and the bounds of every frame.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/platform/KRenderDevice.h"

namespace KEngine::Render {

// Larger meshes are refused: no model comes near, and the limits bound the allocation.
constexpr int kMaxMeshVertices = 1 << 20;
constexpr int kMaxMeshFaces = 1 << 21;
constexpr int kMaxMeshFrames = 4096;
constexpr int64_t kMaxMeshFloats = int64_t(1) << 24;

class SoftwareMesh final : public KRenderMesh {
public:
    // Zeroed storage; null for an unknown format bit, counts outside the limits, or no memory.
    static SoftwareMesh* Create(uint32_t vertexFormat, int vertexCount, int faceCount, int frameCount);

    int GetFrameCount() override { return frameCount; }
    int GetFaceCount() override { return faceCount; }
    bool GetFrameBounds(int frame, float min[3], float max[3]) override;
    uint32_t* LockFaces() override { return faces.get(); }
    void UnlockFaces() override {}
    bool LockVertices() override;
    void UnlockVertices() override;
    float* GetVertexStream(int frame, int component, int& stride) override;
    void Finish() override;

    int VertexCount() const { return vertexCount; }
    uint32_t VertexFormat() const { return vertexFormat; }

    // For the device's own drawing, without a lock: a frame's vertices, FloatsPerVertex() floats
    // each with the position first; the texture coordinates' offset in a vertex, -1 without them;
    // three vertex numbers per face as written, so not necessarily below the vertex count.
    const float* FrameVertices(int frame) const { return vertices.get() + size_t(frame) * vertexCount * floatsPerVertex; }
    int FloatsPerVertex() const { return floatsPerVertex; }
    int TextureCoordinateOffset() const;
    const uint32_t* Faces() const { return faces.get(); }

private:
    SoftwareMesh(uint32_t vertexFormat, int vertexCount, int faceCount, int frameCount, int floatsPerVertex,
                 std::unique_ptr<float[]> vertices, std::unique_ptr<uint32_t[]> faces, std::unique_ptr<float[]> bounds);
    void ComputeBounds();

    uint32_t vertexFormat;
    int vertexCount;
    int faceCount;
    int frameCount;
    int floatsPerVertex;
    std::unique_ptr<float[]> vertices;
    std::unique_ptr<uint32_t[]> faces;
    std::unique_ptr<float[]> bounds;  // per frame: min x, y, z, max x, y, z
    bool verticesLocked = false;
};

}  // namespace KEngine::Render
