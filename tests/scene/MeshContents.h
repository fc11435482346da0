// A scene object's mesh read back through its locks: vertices with their texture coordinates and
// the faces, for the tests that check what a land or an edging built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/platform/KRenderDevice.h"

namespace KTest {

struct MeshVertex {
    float x, y, z, u, v;
};

// The first count vertices of frame 0; none when the mesh does not lock or lacks either stream.
inline std::vector<MeshVertex> MeshVertices(KEngine::KRenderMesh* mesh, size_t count)
{
    std::vector<MeshVertex> out;
    int positionStride = 0, texStride = 0;
    if (!mesh->LockVertices()) return out;
    const float* p = mesh->GetVertexStream(0, KEngine::kStreamPosition, positionStride);
    const float* t = mesh->GetVertexStream(0, KEngine::kStreamTextureCoordinates, texStride);
    for (size_t i = 0; i < count && p && t; ++i) {
        const auto* pi = reinterpret_cast<const float*>(reinterpret_cast<const char*>(p) + i * positionStride);
        const auto* ti = reinterpret_cast<const float*>(reinterpret_cast<const char*>(t) + i * texStride);
        out.push_back({pi[0], pi[1], pi[2], ti[0], ti[1]});
    }
    mesh->UnlockVertices();
    return out;
}

// Three vertex indices a face.
inline std::vector<uint32_t> MeshFaces(KEngine::KRenderMesh* mesh)
{
    const uint32_t* faces = mesh->LockFaces();
    std::vector<uint32_t> out(faces, faces + 3 * mesh->GetFaceCount());
    mesh->UnlockFaces();
    return out;
}

}  // namespace KTest
