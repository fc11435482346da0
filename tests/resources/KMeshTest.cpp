/*
 * Writes generated mesh files into a temporary folder, loads them through KMesh::GetMesh on a
 * recording device and checks what arrives there. Contents reads the faces and vertex streams back
 * from the device mesh, while DirectTranscription works out the same data straight from the file
 * description, so the two can be compared whole. The fixture installs the device before each mesh
 * test and empties the cache before taking the device away again. Later tests feed the loader
 * device failures, cut files and out-of-range values and compare the log. The last two tests check
 * segment geometry and need no device.
 */
#include "engine/resources/KMesh.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/foundation/Status.h"
#include "engine/platform/Window.h"
#include "engine/resources/PickGeometry.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/TempDir.h"
#include "tests/support/WorkingFolder.h"
#include "tools/meshgen/MeshWriter.h"

namespace {

using namespace KEngine;
using KTools::MakeCube;
using KTools::MeshFileSpec;
using KTools::WriteMeshFile;

// What a device mesh holds: faces, then per frame x y z nx ny nz [u v] of every vertex.
struct MeshContents {
    // Three vertex indices per face, laid end to end.
    std::vector<uint32_t> faces;
    std::vector<std::vector<float>> frames;
    // Compares floats exactly, with no tolerance, so the reference has to add and normalise in an
    // order that gives the loader's very results.
    bool operator==(const MeshContents&) const = default;
};

// The vertex count comes from the caller, and textured must match the mesh, because it decides
// whether a third stream is asked for and whether a vertex takes six or eight floats.
MeshContents Contents(KRenderMesh* mesh, size_t vertexCount, bool textured)
{
    MeshContents contents;
    // The indices are copied out before the unlock, as the pointer is only meant to be used while
    // the faces are locked.
    const uint32_t* faces = mesh->LockFaces();
    contents.faces.assign(faces, faces + size_t(mesh->GetFaceCount()) * 3);
    mesh->UnlockFaces();
    mesh->LockVertices();
    for (int f = 0; f < mesh->GetFrameCount(); ++f) {
        std::vector<float> frame;
        // GetVertexStream fills in the strides. They count bytes, which is why the streams are
        // kept as char pointers and cast to float only at the final address.
        int strides[3] = {};
        const int components[3] = {kStreamPosition, kStreamNormal, kStreamTextureCoordinates};
        const char* streams[3] = {};
        for (int c = 0; c < (textured ? 3 : 2); ++c)
            streams[c] = reinterpret_cast<const char*>(mesh->GetVertexStream(f, components[c], strides[c]));
        for (size_t v = 0; v < vertexCount; ++v)
            for (int c = 0; c < (textured ? 3 : 2); ++c) {
                const float* at = reinterpret_cast<const float*>(streams[c] + v * size_t(strides[c]));
                // Positions and normals have three floats, texture coordinates (c == 2) two.
                frame.insert(frame.end(), at, at + (c == 2 ? 2 : 3));
            }
        contents.frames.push_back(frame);
    }
    mesh->UnlockVertices();
    return contents;
}

// The loader's corner passes as plain loops over every face and every listed vertex.
MeshContents DirectTranscription(const MeshFileSpec& spec)
{
    // The animations share one run of frames, so their counts add up to the number of position
    // blocks in the file.
    uint32_t frames = 0;
    for (const auto& a : spec.animations) frames += a.frameCount;
    const uint32_t n = spec.faceCount;
    const auto& pos = spec.positionIndices;
    // Positions are stored frame after frame. With 4 vertices, vertex 2 of frame 1 starts at float
    // (1 * 4 + 2) * 3 = 18.
    auto position = [&](uint32_t f, uint32_t i) {
        const float* p = spec.positions.data() + (size_t(f) * spec.vertexCount + i) * 3;
        return Vec3{p[0], p[1], p[2]};
    };
    // Each face normal is brought to unit length before it is summed, so a large face weighs no
    // more than a small one.
    auto faceNormal = [&](uint32_t f, uint32_t i) {
        const Vec3 p0 = position(f, pos[i * 3]), p1 = position(f, pos[i * 3 + 1]), p2 = position(f, pos[i * 3 + 2]);
        return Normalise(Cross(Sub(p1, p0), Sub(p2, p0)));
    };
    // Mode 1 puts every face in one common group, mode 2 takes the groups from the file, and other
    // modes leave the masks at 0, which matches nothing and keeps each face flat.
    std::vector<uint32_t> masks(n, spec.smoothingMode == 1 ? 1u : 0u);
    if (spec.smoothingMode == 2) masks = spec.masks;

    // A slot stands for one shared normal. Every corner ends with a slot, and -1 marks those not
    // reached yet.
    std::vector<int> slot(size_t(n) * 3, -1);
    std::vector<std::vector<Vec3>> slotNormals;  // per slot, per frame
    for (uint32_t i = 0; i < n; ++i)
        for (uint32_t c = 0; c < 3; ++c) {
            // A corner that an earlier face has drawn into its slot opens none of its own, so the
            // result depends on face order.
            if (slot[i * 3 + c] >= 0) continue;
            const int s = int(slotNormals.size());
            slot[i * 3 + c] = s;
            std::vector<Vec3> normals;
            // The sum starts with the face's own normal, which is why the loop below skips k == i.
            for (uint32_t f = 0; f < frames; ++f) normals.push_back(faceNormal(f, i));
            for (uint32_t k = 0; k < n; ++k) {
                // Faces join when their masks have a bit in common with face i, not with each
                // other. With masks 1, 3 and 2 around one position, face 0 takes in face 1 but not
                // face 2.
                if (k == i || !(masks[k] & masks[i])) continue;
                for (uint32_t kc = 0; kc < 3; ++kc)
                    if (pos[k * 3 + kc] == pos[i * 3 + c]) {
                        // Overwrites a slot the corner may already have. In the case of masks 1,
                        // 3, 2, face 2 opens a second slot and moves face 1's corner there, though
                        // face 1's normal stays in the first sum as well.
                        slot[k * 3 + kc] = s;
                        for (uint32_t f = 0; f < frames; ++f) normals[f] = Add(normals[f], faceNormal(f, k));
                        // A face that lists the position twice adds its normal once, and only its
                        // first such corner takes the slot.
                        break;
                    }
            }
            // Opposite normals can cancel to a zero sum, which has no direction. Such a slot gets
            // +z instead.
            for (Vec3& v : normals) v = Dot(v, v) > 0.0f ? Normalise(v) : Vec3{0, 0, 1};
            slotNormals.push_back(normals);
        }

    // Two corners become one device vertex only when position, normal slot and texture coordinate
    // all agree.
    struct Description {
        uint32_t position;
        int slot;
        uint32_t texCoord;
    };
    std::vector<Description> listed;
    MeshContents contents;
    for (uint32_t corner = 0; corner < n * 3; ++corner) {
        // Without texture coordinates the index is 0 for every corner, so it never splits a
        // vertex.
        const Description d{pos[corner], slot[corner], spec.texCoordCount ? spec.texCoordIndices[corner] : 0};
        uint32_t found = 0;
        // Linear search keeps the vertices in order of first use, which fixes the numbers written
        // to the faces. If nothing matches, found equals the size and is already the index of the
        // entry about to be added.
        while (found < listed.size() && !(listed[found].position == d.position && listed[found].slot == d.slot &&
                                          listed[found].texCoord == d.texCoord))
            ++found;
        if (found == listed.size()) listed.push_back(d);
        contents.faces.push_back(found);
    }
    // Every frame lists the same vertices in the same order, so one face list serves them all.
    // Only positions and normals change between frames.
    for (uint32_t f = 0; f < frames; ++f) {
        std::vector<float> frame;
        for (const Description& d : listed) {
            const Vec3 p = position(f, d.position), nv = slotNormals[size_t(d.slot)][f];
            frame.insert(frame.end(), {p.x, p.y, p.z, nv.x, nv.y, nv.z});
            if (spec.texCoordCount)
                frame.insert(frame.end(), {spec.texCoords[d.texCoord * 2], spec.texCoords[d.texCoord * 2 + 1]});
        }
        contents.frames.push_back(frame);
    }
    return contents;
}

class MeshTest : public ::testing::Test {
protected:
    void SetUp() override { SetRenderDevice(&device); }
    // The cache is emptied while the device is still installed. It also has to be empty for the
    // next test, since several of them load different bytes under the default name.
    void TearDown() override
    {
        MeshCache::Clear();
        SetRenderDevice(nullptr);
    }
    // Writes the bytes and requests them at once. The name must start with the twelve characters
    // of "Data\\Meshes\\", which are cut off to build the path with forward slashes, and it must
    // be new to the cache for the new bytes to be read.
    KUnknownPtr<KMesh> Load(const std::string& bytes, const char* name = "Data\\Meshes\\m.msh")
    {
        std::string file = std::string("Data/Meshes/") + (name + 12);
        temp.Write(file, bytes);
        return KMesh::GetMesh(name);
    }
    std::string LoggedText() const { return log.Text(); }
    // Takes the count from the second number of the latest recorded CreateMesh call. At least one
    // mesh must have been created before, as back() needs an entry.
    size_t VertexCountOfLastMesh() const
    {
        const std::vector<std::string> lines = device.CallsOf("CreateMesh");
        unsigned format = 0;
        int vertices = 0;
        sscanf(lines.back().c_str(), "CreateMesh(%u, %d", &format, &vertices);
        return size_t(vertices);
    }

    // Order matters here: the working folder is built from the temporary folder's path, and
    // members are destroyed in reverse, so the folder is left before it goes away.
    KTest::TempDir temp;
    KTest::WorkingFolder working{temp.Path()};
    KTest::LogCapture log;
    KTest::RecordingRenderDevice device;
};

// [SECTION] Corners and normals

TEST_F(MeshTest, CubeCornersFollowTheSmoothingMode)
{
    // The expected text starts with format, vertices, faces and frames. Flat faces share nothing
    // and give 12 * 3 = 36 vertices, smoothing merges them to the cube's 8 corners, and texture
    // coordinates split those again into 20.
    struct Case {
        uint8_t mode;
        bool texCoords;
        const char* created;
    } cases[] = {
        {0, false, "CreateMesh(2, 36, 12, 1, 0) ->"},
        {1, false, "CreateMesh(2, 8, 12, 1, 0) ->"},
        {2, false, "CreateMesh(2, 8, 12, 1, 0) ->"},
        {1, true, "CreateMesh(6, 20, 12, 1, 0) ->"},
    };
    // A fresh name for each case keeps the cache from answering with the mesh before it.
    int index = 0;
    for (const Case& c : cases) {
        const std::string name = "Data\\Meshes\\cube" + std::to_string(index++) + ".msh";
        KUnknownPtr<KMesh> mesh = Load(WriteMeshFile(MakeCube(2, c.mode, c.texCoords)), name.c_str());
        ASSERT_FALSE(mesh.IsNull()) << LoggedText();
        // A match at position 0 means the recorded call begins with this text, whatever follows
        // the arrow.
        EXPECT_EQ(device.CallsOf("CreateMesh").back().rfind(c.created, 0), 0u) << c.created;
        const MeshContents contents = Contents(mesh->GetRenderMesh().Get(), VertexCountOfLastMesh(), c.texCoords);
        EXPECT_EQ(contents, DirectTranscription(MakeCube(2, c.mode, c.texCoords)));
    }
    // Flat: the first vertex is on the -x side and faces -x; smooth: corner normals point outward.
    KUnknownPtr<KMesh> flat = KMesh::GetMesh("Data\\Meshes\\cube0.msh");
    const MeshContents contents = Contents(flat->GetRenderMesh().Get(), 36, false);
    // A vertex without texture coordinates takes six floats, so entries 3 to 5 are the first
    // vertex's normal.
    EXPECT_EQ(contents.frames[0][3], -1.0f);
    EXPECT_EQ(contents.frames[0][4], 0.0f);
}

TEST_F(MeshTest, SharedEdgesSmoothOnlyAcrossCommonGroups)
{
    // Two faces folded along the edge (0, 1): one in z = 0, one in x = 0.
    MeshFileSpec spec;
    spec.animations = {{"a", 1, 0}};
    spec.vertexCount = 4;
    spec.positions = {0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1};
    spec.faceCount = 2;
    spec.positionIndices = {0, 2, 1, 0, 1, 3};
    spec.smoothingMode = 2;
    // Two separate faces have 6 corners. Masks 1 and 2 have no common bit and keep all 6, masks 3
    // and 2 share bit 2 and merge both ends of the edge, leaving 4, and masks of 0 join nothing.
    struct Case {
        uint32_t masks[2];
        int vertices;
    } cases[] = {{{1, 2}, 6}, {{3, 2}, 4}, {{0, 0}, 6}};
    int index = 0;
    for (const Case& c : cases) {
        spec.masks = {c.masks[0], c.masks[1]};
        const std::string name = "Data\\Meshes\\fold" + std::to_string(index++) + ".msh";
        KUnknownPtr<KMesh> mesh = Load(WriteMeshFile(spec), name.c_str());
        ASSERT_FALSE(mesh.IsNull()) << LoggedText();
        EXPECT_EQ(VertexCountOfLastMesh(), size_t(c.vertices));
        EXPECT_EQ(Contents(mesh->GetRenderMesh().Get(), size_t(c.vertices), false), DirectTranscription(spec));
    }
    // Masks 3 and 2: the shared corners carry the normalised sum of (0, 0, 1) and (1, 0, 0).
    KUnknownPtr<KMesh> mesh = KMesh::GetMesh("Data\\Meshes\\fold1.msh");
    // The sum (1, 0, 1) has length sqrt(2), so x and z, entries 3 and 5, are both 1 / sqrt(2).
    const MeshContents contents = Contents(mesh->GetRenderMesh().Get(), 4, false);
    EXPECT_FLOAT_EQ(contents.frames[0][3], 0.70710677f);
    EXPECT_FLOAT_EQ(contents.frames[0][5], 0.70710677f);
}

TEST_F(MeshTest, IndexedPassesMatchTheDirectLoopsOnRandomMeshes)
{
    // The fixed seed gives the same meshes on each run, so a failing round number can be
    // reproduced.
    std::mt19937 random(2026);
    for (int round = 0; round < 60; ++round) {
        MeshFileSpec spec;
        const uint16_t frames = uint16_t(1 + random() % 3);
        // The first animation takes between one and all of the frames and a second one the rest,
        // so the counts always add up to the positions written below.
        spec.animations = {{"one", uint16_t(1 + random() % frames), 5}};
        if (frames > spec.animations[0].frameCount)
            spec.animations.push_back({"two", uint16_t(frames - spec.animations[0].frameCount), 7});
        spec.vertexCount = 2 + random() % 8;
        // Coordinates are whole numbers from -2 to 2, which makes coinciding points, faces without
        // area and cancelling normals likely.
        for (uint32_t i = 0; i < spec.vertexCount * frames * 3; ++i) spec.positions.push_back(float(random() % 5) - 2.0f);
        if (random() % 2) {
            spec.texCoordCount = 1 + random() % 4;
            for (uint32_t i = 0; i < spec.texCoordCount * 2; ++i) spec.texCoords.push_back(float(random() % 3));
        }
        spec.faceCount = 1 + random() % 30;
        for (uint32_t i = 0; i < spec.faceCount * 3; ++i) {
            // Indices are drawn independently, so a face may name one position twice and reach the
            // rule that it counts once.
            spec.positionIndices.push_back(random() % spec.vertexCount);
            if (spec.texCoordCount) spec.texCoordIndices.push_back(random() % spec.texCoordCount);
        }
        // Mode 3 is drawn too and has to behave like no smoothing. The masks are filled in for
        // every mode, but the reference uses them only in mode 2.
        spec.smoothingMode = uint8_t(random() % 4);
        for (uint32_t i = 0; i < spec.faceCount; ++i) spec.masks.push_back(random() % 4);

        const std::string name = "Data\\Meshes\\r" + std::to_string(round) + ".msh";
        KUnknownPtr<KMesh> mesh = Load(WriteMeshFile(spec), name.c_str());
        ASSERT_FALSE(mesh.IsNull()) << round << LoggedText();
        const MeshContents expected = DirectTranscription(spec);
        EXPECT_EQ(Contents(mesh->GetRenderMesh().Get(), VertexCountOfLastMesh(), spec.texCoordCount != 0), expected)
            << "round " << round;
    }
}

TEST_F(MeshTest, AnimationsTakeTheirFirstFramesInOrder)
{
    MeshFileSpec spec = KTools::MakeMorph(MakeCube(1, 1, false), 2);
    // Replaces the morph's single animation by two of one frame each. The total stays at two
    // frames, and "walk" has to start at frame 1, after the one frame of "idle".
    spec.animations = {{"idle", 1, 4}, {"walk", 1, 12.5f}};
    KUnknownPtr<KMesh> mesh = Load(WriteMeshFile(spec));
    ASSERT_FALSE(mesh.IsNull()) << LoggedText();
    ASSERT_EQ(mesh->animations.Count(), 2);
    EXPECT_EQ(mesh->animations.GrowBy(), 2);
    EXPECT_STREQ(mesh->animations[1].name.CStr(), "walk");
    EXPECT_EQ(mesh->animations[1].firstFrame, 1);
    EXPECT_EQ(mesh->animations[1].frameRate, 12.5f);
    EXPECT_EQ(mesh->GetRenderMesh()->GetFrameCount(), 2);
    float lo[3], hi[3];
    mesh->GetRenderMesh()->GetFrameBounds(1, lo, hi);
    // The side 1 cube reaches 0.5 from its centre, and the second frame is twice as large.
    EXPECT_EQ(hi[0], 1.0f);
}

// [SECTION] Cache and failures

TEST_F(MeshTest, TheCacheFindsPathsInAnyLetterCase)
{
    KUnknownPtr<KMesh> mesh = Load(WriteMeshFile(MakeCube(1, 0, false)), "Data\\Meshes\\Cube.msh");
    ASSERT_FALSE(mesh.IsNull());
    EXPECT_EQ(KMesh::GetMesh("DATA\\MESHES\\cube.MSH").Get(), mesh.Get());
    // A single CreateMesh call shows that the second spelling was answered without loading again.
    EXPECT_EQ(device.CallsOf("CreateMesh").size(), 1u);
}

TEST_F(MeshTest, DeviceFailuresAreLoggedAgainOnEveryRequest)
{
    temp.Write("Data/Meshes/m.msh", WriteMeshFile(MakeCube(1, 0, true)));
    struct Case {
        const char* failing;
        const char* message;
    } cases[] = {
        {"CreateMesh", "KMesh::Load: can not create new render mesh.\n"},
        {"LockFaces", "KMesh::Load: can not lock mesh faces.\n"},
        {"LockVertices", "KMesh::Load: cant lock mesh vertices.\n"},
        {"GetVertexStream", "KMesh::Load: fail to access mesh data.\n"},
    };
    std::string expected;
    for (const Case& c : cases) {
        // Names the one device call that fails, so each case stops the load at a later step than
        // the one before.
        device.failing = {c.failing};
        for (int attempt = 0; attempt < 2; ++attempt) {
            // Reset before each attempt, so the status of 1 has to come from this very request.
            // Two attempts show that a failure is not cached.
            SetStatus(0);
            EXPECT_TRUE(KMesh::GetMesh("Data\\Meshes\\m.msh").IsNull());
            EXPECT_EQ(GetStatus(), 1);
            expected += std::string(c.message) + "Can not load mesh file 'Data\\Meshes\\m.msh'.\n";
        }
    }
    EXPECT_EQ(LoggedText(), expected);
    // With the device working again, the same path loads, so none of the eight failures has stuck
    // to it.
    device.failing.clear();
    EXPECT_FALSE(KMesh::GetMesh("Data\\Meshes\\m.msh").IsNull());
}

TEST_F(MeshTest, EveryTruncationFailsSilently)
{
    // Mode 2 with texture coordinates makes the file carry masks and texture data too, so the cuts
    // fall in those parts as well.
    KTools::MeshFileSpec spec = MakeCube(1, 2, true);
    spec.animations[0].name = "spin";
    const std::string whole = WriteMeshFile(spec);
    for (size_t length = 0; length < whole.size(); ++length) {
        temp.Write("Data/Meshes/m.msh", whole.substr(0, length));
        EXPECT_TRUE(KMesh::GetMesh("Data\\Meshes\\m.msh").IsNull()) << length;
    }
    const std::string line = "Can not load mesh file 'Data\\Meshes\\m.msh'.\n";
    std::string expected;
    // One line for each length from 0 to size - 1. A cut file adds no further line of its own,
    // unlike a corrupt one.
    for (size_t i = 0; i < whole.size(); ++i) expected += line;
    EXPECT_EQ(LoggedText(), expected);
    // Requested after the log has been compared, so only the null result counts here.
    EXPECT_TRUE(KMesh::GetMesh("Data\\Meshes\\missing.msh").IsNull());
}

TEST_F(MeshTest, BrokenLimitsAreLoggedAsCorrupt)
{
    auto broken = [](auto change) {
        MeshFileSpec spec = MakeCube(1, 0, true);
        change(spec);
        return WriteMeshFile(spec);
    };
    // The values sit just past their ranges: 4000 + 97 = 4097 frames in all, position index 8 of a
    // cube with 8 corners, at the last of its 36 face corners, and texture index 4 where 0 to 3
    // exist.
    const std::string cases[] = {
        broken([](MeshFileSpec& s) { s.animations.clear(); }),
        broken([](MeshFileSpec& s) { s.animations = {{"a", 4000, 1}, {"b", 97, 1}}; }),
        broken([](MeshFileSpec& s) { s.vertexCount = 0; s.positions.clear(); }),
        broken([](MeshFileSpec& s) { s.faceCount = 0; s.positionIndices.clear(); s.texCoordIndices.clear(); }),
        broken([](MeshFileSpec& s) { s.positionIndices[35] = 8; }),
        broken([](MeshFileSpec& s) { s.texCoordIndices[0] = 4; }),
    };
    std::string expected;
    for (const std::string& bytes : cases) {
        temp.Write("Data/Meshes/m.msh", bytes);
        EXPECT_TRUE(KMesh::GetMesh("Data\\Meshes\\m.msh").IsNull());
        expected += "KMesh::Load: corrupt mesh file 'Data\\Meshes\\m.msh'.\n"
                    "Can not load mesh file 'Data\\Meshes\\m.msh'.\n";
        EXPECT_EQ(LoggedText(), expected);
    }
    // Every refusal comes before the device is asked for a mesh.
    EXPECT_TRUE(device.CallsOf("CreateMesh").empty());
}

TEST_F(MeshTest, TheMaskListIsReadOnlyInModeTwo)
{
    MeshFileSpec spec = MakeCube(1, 2, false);
    std::string bytes = WriteMeshFile(spec);
    // One missing byte at the end is enough to fail the load in mode 2.
    EXPECT_TRUE(Load(bytes.substr(0, bytes.size() - 1)).IsNull());
    spec.smoothingMode = 7;  // no smoothing and no masks
    EXPECT_FALSE(Load(WriteMeshFile(spec), "Data\\Meshes\\seven.msh").IsNull());
    EXPECT_EQ(VertexCountOfLastMesh(), 36u);
}

// [SECTION] Geometry

TEST(PickGeometryTest, SegmentsCrossTrianglesStrictlyInside)
{
    // A right triangle in the plane z = 0. Its long side runs along x + y = 4, so (3, 3) lies
    // outside and (1, 1) inside.
    const Vec3 p0{0, 0, 0}, p1{4, 0, 0}, p2{0, 4, 0};
    // The distance is counted from s: a segment starting at z = 5 meets the plane after 5. An end
    // lying on the plane is a hit, while touching an edge or a corner is not.
    struct Case {
        const char* name;
        Vec3 s, e;
        bool hit;
        float distance;
    } cases[] = {
        {"through", {1, 1, 5}, {1, 1, -5}, true, 5},
        {"ending on the plane", {1, 1, 3}, {1, 1, 0}, true, 3},
        {"both above", {1, 1, 3}, {1, 1, 1}, false, 0},
        {"through a corner", {0, 0, 1}, {0, 0, -1}, false, 0},
        {"on an edge", {2, 0, 1}, {2, 0, -1}, false, 0},
        {"beside", {3, 3, 1}, {3, 3, -1}, false, 0},
        {"in the plane", {-1, 1, 0}, {5, 1, 0}, false, 0},
        {"parallel above", {-1, 1, 1}, {5, 1, 1}, false, 0},
    };
    for (const Case& c : cases) {
        float distance = -1;
        Vec3 normal;
        EXPECT_EQ(SegmentTriangleIntersect(p0, p1, p2, c.s, c.e, distance, normal), c.hit) << c.name;
        if (c.hit) {
            EXPECT_FLOAT_EQ(distance, c.distance) << c.name;
            EXPECT_EQ(normal.z, 1.0f) << c.name;
        }
    }
    float distance = -1;
    Vec3 normal{9, 9, 9};
    // Three points on one line span no plane. The call reports no hit and leaves the normal as it
    // was, which the 9 shows.
    EXPECT_FALSE(SegmentTriangleIntersect(p0, p1, {8, 0, 0}, {1, 0, 1}, {1, 0, -1}, distance, normal));
    EXPECT_EQ(normal.x, 9.0f);
    const Plane plane = PlaneFromTriangle(p2, p1, {1, 1, 2});
    EXPECT_FLOAT_EQ(Length(plane.normal), 1.0f);
    // A repeated point gives a zero normal, not a division by zero length.
    const Plane flat = PlaneFromTriangle(p0, p0, p1);
    EXPECT_EQ(Dot(flat.normal, flat.normal), 0.0f);
}

TEST(PickGeometryTest, SegmentsAreClippedAgainstTheBox)
{
    const Vec3 lo{-1, -1, -1}, hi{1, 1, 1};
    // A segment hits when its stretches inside the three axis ranges overlap. The diagonal from x
    // = 2.5 to y = 2.5 has x <= 1 from 0.6 of its length on but y <= 1 only up to 0.4, so it
    // misses. The one touching a corner has both at exactly 0.5, which counts as a hit.
    struct Case {
        const char* name;
        Vec3 s, e;
        bool hit;
    } cases[] = {
        {"inside", {-0.5f, 0, 0}, {0.5f, 0.2f, 0}, true},
        {"beyond max x", {2, -5, 0}, {3, 5, 0}, false},
        {"through", {-5, 0.5f, 0.5f}, {5, 0.5f, 0.5f}, true},
        {"diagonal past a corner", {2.5f, 0, 0}, {0, 2.5f, 0}, false},
        {"touching a corner", {2, 0, 1}, {0, 2, 1}, true},
        {"ending short", {-5, 0, 0}, {-2, 0, 0}, false},
    };
    for (const Case& c : cases) EXPECT_EQ(SegmentIntersectsBox(c.s, c.e, lo, hi), c.hit) << c.name;
}

}  // namespace
