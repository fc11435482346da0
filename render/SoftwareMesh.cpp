/*
 * Stores a mesh in three flat arrays, for vertices, faces and bounds, whose sizes are fixed at
 * creation. Vertex data is written through GetVertexStream between LockVertices and
 * UnlockVertices, and unlocking recomputes the bounds of every frame. Until that or Finish, the
 * bounds are the zeros they were created with.
 */
#include "render/SoftwareMesh.h"

#include <algorithm>
#include <new>

namespace KEngine::Render {

namespace {

constexpr int kPositionFloats = 3;
constexpr int kNormalFloats = 3;
constexpr int kTextureCoordinateFloats = 2;
constexpr int kBoundsFloats = 6;

template <typename T>
std::unique_ptr<T[]> Zeroed(int64_t count)
{
    // The nothrow form reports lack of memory as null, and the trailing parentheses zero the
    // array. A count of 0 still gives a non-null pointer, so a mesh without faces is not taken for
    // a failure.
    return std::unique_ptr<T[]>(new (std::nothrow) T[size_t(count)]());
}

}  // namespace

SoftwareMesh* SoftwareMesh::Create(uint32_t vertexFormat, int vertexCount, int faceCount, int frameCount)
{
    if ((vertexFormat & ~(kVertexNormals | kVertexTextureCoordinates)) != 0) return nullptr;
    if (vertexCount < 1 || vertexCount > kMaxMeshVertices) return nullptr;
    if (faceCount < 0 || faceCount > kMaxMeshFaces) return nullptr;
    if (frameCount < 1 || frameCount > kMaxMeshFrames) return nullptr;
    int floatsPerVertex = kPositionFloats;
    if (vertexFormat & kVertexNormals) floatsPerVertex += kNormalFloats;
    if (vertexFormat & kVertexTextureCoordinates) floatsPerVertex += kTextureCoordinateFloats;
    // Needs 64 bits: the largest counts, 2^20 vertices of 8 floats in 4096 frames, make 2^35.
    const int64_t floatCount = int64_t(vertexCount) * floatsPerVertex * frameCount;
    if (floatCount > kMaxMeshFloats) return nullptr;

    auto vertices = Zeroed<float>(floatCount);
    auto faces = Zeroed<uint32_t>(int64_t(faceCount) * 3);
    auto bounds = Zeroed<float>(int64_t(frameCount) * kBoundsFloats);
    if (!vertices || !faces || !bounds) return nullptr;
    return new SoftwareMesh(vertexFormat, vertexCount, faceCount, frameCount, floatsPerVertex, std::move(vertices),
                            std::move(faces), std::move(bounds));
}

SoftwareMesh::SoftwareMesh(uint32_t vertexFormat, int vertexCount, int faceCount, int frameCount, int floatsPerVertex,
                           std::unique_ptr<float[]> vertices, std::unique_ptr<uint32_t[]> faces,
                           std::unique_ptr<float[]> bounds)
    : vertexFormat(vertexFormat), vertexCount(vertexCount), faceCount(faceCount), frameCount(frameCount),
      floatsPerVertex(floatsPerVertex), vertices(std::move(vertices)), faces(std::move(faces)),
      bounds(std::move(bounds))
{
}

bool SoftwareMesh::GetFrameBounds(int frame, float min[3], float max[3])
{
    if (frame < 0 || frame >= frameCount || !min || !max) return false;
    const float* b = bounds.get() + size_t(frame) * kBoundsFloats;
    std::copy(b, b + 3, min);
    std::copy(b + 3, b + 6, max);
    return true;
}

bool SoftwareMesh::LockVertices()
{
    // A flag, not a count: one unlock ends any number of locks.
    verticesLocked = true;
    return true;
}

void SoftwareMesh::UnlockVertices()
{
    if (!verticesLocked) return;
    verticesLocked = false;
    ComputeBounds();
}

float* SoftwareMesh::GetVertexStream(int frame, int component, int& stride)
{
    // On a null return stride is left unwritten.
    if (!verticesLocked || frame < 0 || frame >= frameCount) return nullptr;
    int offset;
    switch (component) {
    case kStreamPosition: offset = 0; break;
    case kStreamNormal:
        if (!(vertexFormat & kVertexNormals)) return nullptr;
        offset = kPositionFloats;
        break;
    case kStreamTextureCoordinates:
        offset = TextureCoordinateOffset();
        if (offset < 0) return nullptr;
        break;
    default: return nullptr;
    }
    // The stride is in bytes, the offset in floats. With normals and texture coordinates a vertex
    // has 8 floats: the stride is 32 and the texture coordinates start at float 6.
    stride = floatsPerVertex * int(sizeof(float));
    return vertices.get() + (size_t(frame) * vertexCount * floatsPerVertex) + offset;
}

int SoftwareMesh::TextureCoordinateOffset() const
{
    if (!(vertexFormat & kVertexTextureCoordinates)) return -1;
    return kPositionFloats + ((vertexFormat & kVertexNormals) ? kNormalFloats : 0);
}

void SoftwareMesh::Finish() { ComputeBounds(); }

void SoftwareMesh::ComputeBounds()
{
    for (int frame = 0; frame < frameCount; ++frame) {
        const float* vertex = vertices.get() + size_t(frame) * vertexCount * floatsPerVertex;
        float* b = bounds.get() + size_t(frame) * kBoundsFloats;
        // The first vertex seeds both minimum and maximum, which relies on Create refusing a mesh
        // without vertices. Starting from zero would wrongly pull the origin into the box.
        for (int axis = 0; axis < 3; ++axis) b[axis] = b[axis + 3] = vertex[axis];
        for (int i = 1; i < vertexCount; ++i) {
            vertex += floatsPerVertex;
            for (int axis = 0; axis < 3; ++axis) {
                b[axis] = std::min(b[axis], vertex[axis]);
                b[axis + 3] = std::max(b[axis + 3], vertex[axis]);
            }
        }
    }
}

}  // namespace KEngine::Render
