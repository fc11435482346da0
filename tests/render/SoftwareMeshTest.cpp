/*
 * Checks how a SoftwareMesh lays out its vertices, faces and frames in memory, and which layouts
 * it refuses to make. Vertices are reached by locking, asking for a stream of one frame and
 * stepping by the stride that comes back. Unlocking works out the bounds of the frames anew, so
 * bounds read later match what was written. Create gives null for a refused layout.
 */
#include "render/SoftwareMesh.h"

#include <gtest/gtest.h>

#include "engine/foundation/KUnknownPtr.h"

namespace {

using namespace KEngine;
using namespace KEngine::Render;

// Puts the raw result of Create into an owning pointer; a refused layout shows as IsNull.
KUnknownPtr<KRenderMesh> Make(uint32_t format, int vertices, int faces, int frames)
{
    return KUnknownPtr<KRenderMesh>(SoftwareMesh::Create(format, vertices, faces, frames));
}

TEST(SoftwareMesh, StreamsInterleaveTheComponentsOfTheFormat)
{
    struct Case {
        uint32_t format;
        int stride;
        int normalOffset, textureOffset;  // floats from the position; -1: no stream
    };
    const Case cases[] = {
        {0, 12, -1, -1},
        {kVertexNormals, 24, 3, -1},
        {kVertexTextureCoordinates, 20, -1, 3},
        {kVertexNormals | kVertexTextureCoordinates, 32, 3, 6},
    };
    for (const Case& c : cases) {
        KUnknownPtr<KRenderMesh> mesh = Make(c.format, 4, 2, 3);
        ASSERT_FALSE(mesh.IsNull());
        int stride = 0;
        // A stream can be had only between LockVertices and UnlockVertices.
        EXPECT_EQ(mesh->GetVertexStream(0, kStreamPosition, stride), nullptr) << "not locked";
        ASSERT_TRUE(mesh->LockVertices());
        float* position = mesh->GetVertexStream(1, kStreamPosition, stride);
        ASSERT_NE(position, nullptr);
        EXPECT_EQ(stride, c.stride);
        float* frame2 = mesh->GetVertexStream(2, kStreamPosition, stride);
        // Frames lie one after another, 4 vertices each. The stride is in bytes and the difference
        // in floats, hence the division by 4: a stride of 32 puts the next frame 32 floats on.
        EXPECT_EQ(frame2 - position, 4 * c.stride / 4);
        float* normal = mesh->GetVertexStream(1, kStreamNormal, stride);
        float* texture = mesh->GetVertexStream(1, kStreamTextureCoordinates, stride);
        EXPECT_EQ(normal ? normal - position : -1, c.normalOffset);
        EXPECT_EQ(texture ? texture - position : -1, c.textureOffset);
        // Frames count from 0, so 3 is already one past the last of three.
        EXPECT_EQ(mesh->GetVertexStream(3, kStreamPosition, stride), nullptr);
        EXPECT_EQ(mesh->GetVertexStream(1, 1, stride), nullptr);
        mesh->UnlockVertices();
    }
}

TEST(SoftwareMesh, FacesAreZeroedTriplesAndBoundsFollowEveryUnlock)
{
    KUnknownPtr<KRenderMesh> mesh = Make(kVertexNormals, 3, 2, 2);
    EXPECT_EQ(mesh->GetFrameCount(), 2);
    EXPECT_EQ(mesh->GetFaceCount(), 2);
    uint32_t* faces = mesh->LockFaces();
    ASSERT_NE(faces, nullptr);
    // Two faces of three indices each, all zero before anything is written.
    for (int i = 0; i < 6; ++i) EXPECT_EQ(faces[i], 0u);
    mesh->UnlockFaces();

    float min[3], max[3];
    // Vertices not yet written count as zero, so the box of a new mesh is a point at the origin.
    ASSERT_TRUE(mesh->GetFrameBounds(1, min, max));
    EXPECT_EQ(min[0], 0.0f);
    EXPECT_EQ(max[2], 0.0f);

    const float frame1[3][3] = {{1, -2, 3}, {-4, 5, 0.5f}, {2, 2, -6}};
    ASSERT_TRUE(mesh->LockVertices());
    int stride = 0;
    float* p = mesh->GetVertexStream(1, kStreamPosition, stride);
    for (int v = 0; v < 3; ++v)
        for (int axis = 0; axis < 3; ++axis) p[v * stride / 4 + axis] = frame1[v][axis];
    p = mesh->GetVertexStream(1, kStreamNormal, stride);
    p[0] = 100.0f;  // normals are no part of the bounds
    mesh->UnlockVertices();  // no Finish

    ASSERT_TRUE(mesh->GetFrameBounds(1, min, max));
    // The limits come from different vertices: -4 and 5 from the second, -2 and 3 from the first,
    // -6 from the third.
    EXPECT_EQ(min[0], -4.0f);
    EXPECT_EQ(min[1], -2.0f);
    EXPECT_EQ(min[2], -6.0f);
    EXPECT_EQ(max[0], 2.0f);
    EXPECT_EQ(max[1], 5.0f);
    EXPECT_EQ(max[2], 3.0f);
    // Each frame has its own box, so frame 0, never written, keeps its zeros.
    ASSERT_TRUE(mesh->GetFrameBounds(0, min, max));
    EXPECT_EQ(max[1], 0.0f);
    EXPECT_FALSE(mesh->GetFrameBounds(2, min, max));
    EXPECT_FALSE(mesh->GetFrameBounds(-1, min, max));
    // Finish must leave the bounds worked out at the unlock as they are.
    mesh->Finish();
    ASSERT_TRUE(mesh->GetFrameBounds(1, min, max));
    EXPECT_EQ(max[1], 5.0f);
}

TEST(SoftwareMesh, AbsurdOrUnknownLayoutsAreRefused)
{
    struct Case {
        uint32_t format;
        int vertices, faces, frames;
    };
    // Each limit is passed by just one, with the other values valid, so a row can fail only for
    // the reason it is there.
    const Case refused[] = {
        {8, 3, 1, 1},                          // unknown format bit
        {0, 0, 1, 1},                          // no vertex
        {0, 3, -1, 1},
        {0, 3, 1, 0},                          // no frame
        {0, kMaxMeshVertices + 1, 1, 1},
        {0, 3, kMaxMeshFaces + 1, 1},
        {0, 3, 1, kMaxMeshFrames + 1},
        {6, kMaxMeshVertices, 1, kMaxMeshFrames},  // each count fine, the whole too large
    };
    for (const Case& c : refused)
        EXPECT_EQ(SoftwareMesh::Create(c.format, c.vertices, c.faces, c.frames), nullptr)
            << c.format << " " << c.vertices << " " << c.faces << " " << c.frames;
    // No faces at all is allowed, unlike no vertices or no frames, and locking them still gives a
    // pointer that is not null.
    KUnknownPtr<KRenderMesh> noFaces = Make(0, 3, 0, 1);
    ASSERT_FALSE(noFaces.IsNull());
    EXPECT_NE(noFaces->LockFaces(), nullptr);
}

}  // namespace
