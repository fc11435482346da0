/*
 * Turns a mesh file into vertex and index data and uploads it as one device mesh. GetMesh searches
 * the process-wide list and, on a miss, runs Load, which parses the file into a MeshFile, lets
 * BuildCorners work out which face corners share a normal and which can share a vertex, and then
 * writes the vertex streams frame by frame. The corner layout depends on indices and masks alone,
 * so it is built once, while normals are computed anew for each frame. A mesh enters the list
 * after its load has succeeded, and the list holds a reference of its own until MeshCache::Clear.
 */
#include "engine/resources/KMesh.h"

#include <strings.h>

#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "engine/foundation/ByteReader.h"
#include "engine/foundation/KFile.h"
#include "engine/foundation/Log.h"
#include "engine/foundation/Status.h"
#include "engine/platform/Window.h"
#include "engine/resources/PickGeometry.h"

namespace KEngine {

namespace {

using MeshList = IntrusiveList<KMesh, &KMesh::cacheLink>;

// The list is a local static, so it is built on first use and does not depend on the order in
// which globals are initialised.
MeshList& Meshes()
{
    static MeshList meshes;
    return meshes;
}

bool SamePath(const KString& a, const KString& b) { return strcasecmp(a.CStr(), b.CStr()) == 0; }

// [SECTION] Reading the file

struct MeshFile {
    uint32_t frameCount = 0;
    uint32_t vertexCount = 0;  // positions per frame
    std::vector<Vec3> positions;  // frame by frame
    uint32_t texCoordCount = 0;
    std::vector<float> texCoords;  // u, v pairs
    uint32_t faceCount = 0;
    std::vector<uint32_t> positionIndices;  // three per face
    std::vector<uint32_t> texCoordIndices;
    std::vector<uint32_t> masks;  // smoothing groups per face
};

// Short means the bytes ran out, Corrupt that a value is impossible. Load logs a message of its
// own for Corrupt only; GetMesh reports both.
enum class ReadResult { Ok, Short, Corrupt };

float ReadFloat(ByteReader& reader)
{
    const uint32_t bits = reader.U32();
    float value;
    memcpy(&value, &bits, sizeof value);
    return value;
}

// Gives 0 when fewer than two bytes are left, so callers have to ask reader.Failed() to tell this
// from a stored 0.
uint16_t ReadU16(ByteReader& reader)
{
    const uint8_t* bytes = reader.Bytes(2);
    return bytes ? ReadLE16(bytes) : 0;
}

// Every count is checked against the bytes left before anything is allocated for it.
ReadResult ReadMeshFile(ByteReader& reader, KArray<MeshAnimation>& animations, MeshFile& file)
{
    const uint16_t animationCount = ReadU16(reader);
    animations.SetGrowBy(animationCount ? animationCount : KMesh::kDefaultAnimationGrowBy);
    for (uint16_t i = 0; i < animationCount && !reader.Failed(); ++i) {
        MeshAnimation animation;
        const uint16_t nameLength = ReadU16(reader);
        const uint8_t* name = reader.Bytes(nameLength);
        if (name) animation.name = KString(reinterpret_cast<const char*>(name), nameLength);
        animation.firstFrame = int32_t(file.frameCount);
        animation.frameCount = ReadU16(reader);
        animation.frameRate = ReadFloat(reader);
        if (reader.Failed()) return ReadResult::Short;
        // Cannot wrap: at most 65535 animations of at most 65535 frames stay below 2^32, so the
        // limit test after the loop sees the true sum.
        file.frameCount += uint32_t(animation.frameCount);
        animations.Append(animation);
    }
    if (reader.Failed()) return ReadResult::Short;
    if (file.frameCount == 0 || file.frameCount > KMesh::kMaxFrames) return ReadResult::Corrupt;

    file.vertexCount = reader.U32();
    if (reader.Failed()) return ReadResult::Short;
    if (file.vertexCount == 0) return ReadResult::Corrupt;
    // Widened to 64 bits before multiplying, so that a huge vertexCount cannot wrap to a small
    // product and pass the size test. Two frames of three vertices need 6 positions, 72 bytes.
    const uint64_t positionCount = uint64_t(file.frameCount) * file.vertexCount;
    if (positionCount * 12 > reader.Left()) return ReadResult::Short;
    file.positions.resize(size_t(positionCount));
    // Braces evaluate their elements left to right, which keeps the reads in x, y, z order;
    // function arguments would not promise that.
    for (Vec3& p : file.positions) p = {ReadFloat(reader), ReadFloat(reader), ReadFloat(reader)};

    file.texCoordCount = reader.U32();
    if (reader.Failed() || uint64_t(file.texCoordCount) * 8 > reader.Left()) return ReadResult::Short;
    file.texCoords.resize(size_t(file.texCoordCount) * 2);
    for (float& value : file.texCoords) value = ReadFloat(reader);

    file.faceCount = reader.U32();
    if (reader.Failed()) return ReadResult::Short;
    if (file.faceCount == 0) return ReadResult::Corrupt;
    const uint64_t indexCount = uint64_t(file.faceCount) * 3;
    if (indexCount * 4 > reader.Left()) return ReadResult::Short;
    file.positionIndices.resize(size_t(indexCount));
    for (uint32_t& index : file.positionIndices) {
        index = reader.U32();
        if (index >= file.vertexCount) return ReadResult::Corrupt;
    }
    // Without texture coordinates the file has no second index table, so texCoordIndices stays
    // empty and later code must test texCoordCount before using it.
    if (file.texCoordCount) {
        if (indexCount * 4 > reader.Left()) return ReadResult::Short;
        file.texCoordIndices.resize(size_t(indexCount));
        for (uint32_t& index : file.texCoordIndices) {
            index = reader.U32();
            if (index >= file.texCoordCount) return ReadResult::Corrupt;
        }
    }

    const uint8_t mode = reader.U8();
    if (reader.Failed()) return ReadResult::Short;
    // Mode 1 puts every face in one group, so faces are smoothed wherever they share a position;
    // mode 2 reads a mask per face; with other values the masks stay 0 and each face keeps its own
    // flat normal.
    file.masks.assign(file.faceCount, mode == 1 ? 1u : 0u);
    if (mode == 2) {
        if (uint64_t(file.faceCount) * 4 > reader.Left()) return ReadResult::Short;
        for (uint32_t& mask : file.masks) mask = reader.U32();
    }
    return ReadResult::Ok;
}

// [SECTION] Corner normals and distinct corners

// Slot s's normal in a frame: normalise(n(f, first face) + n(f, each sharer in order)).
struct NormalSlot {
    uint32_t firstContributor;  // into contributors
    uint32_t contributorCount;
};

struct MeshCorners {
    std::vector<uint32_t> cornerSlot;          // per face corner
    std::vector<NormalSlot> slots;
    std::vector<uint32_t> contributors;        // faces, slot by slot
    std::vector<uint32_t> vertexCorner;        // the first corner of every listed vertex
    std::vector<uint32_t> cornerVertex;        // per face corner
};

// Each corner walks only the faces that hold its position, in face order, which visits the
// sharing faces exactly as a walk over all faces would.
void BuildCorners(const MeshFile& file, MeshCorners& out)
{
    const uint32_t faceCount = file.faceCount;
    const size_t cornerCount = size_t(faceCount) * 3;
    const std::vector<uint32_t>& pos = file.positionIndices;

    // A counting sort of faces by position. Counts go one place up, so that after the running sum
    // the faces at p lie in facesAt from firstFaceAt[p] up to, not including, firstFaceAt[p + 1].
    // Faces (0, 1, 2) and (2, 1, 3) give the counts 1, 2, 2, 1 and the starts 0, 1, 3, 5, 6.
    std::vector<uint32_t> firstFaceAt(size_t(file.vertexCount) + 1, 0);
    for (uint32_t face = 0; face < faceCount; ++face)
        for (int c = 0; c < 3; ++c) {
            const uint32_t p = pos[size_t(face) * 3 + c];
            // Counts a face once per position even if two of its corners name the same one;
            // otherwise it would add its normal twice. The fill loop below must use the same test,
            // or the ranges would not match.
            if ((c < 1 || pos[size_t(face) * 3] != p) && (c < 2 || pos[size_t(face) * 3 + 1] != p)) ++firstFaceAt[p + 1];
        }
    for (size_t p = 0; p < file.vertexCount; ++p) firstFaceAt[p + 1] += firstFaceAt[p];
    std::vector<uint32_t> facesAt(firstFaceAt.back());
    std::vector<uint32_t> fill(firstFaceAt.begin(), firstFaceAt.end() - 1);
    for (uint32_t face = 0; face < faceCount; ++face)
        for (int c = 0; c < 3; ++c) {
            const uint32_t p = pos[size_t(face) * 3 + c];
            if ((c < 1 || pos[size_t(face) * 3] != p) && (c < 2 || pos[size_t(face) * 3 + 1] != p))
                facesAt[fill[p]++] = face;
        }

    constexpr uint32_t kNoSlot = UINT32_MAX;
    out.cornerSlot.assign(cornerCount, kNoSlot);
    out.slots.clear();
    out.contributors.clear();
    for (uint32_t face = 0; face < faceCount; ++face) {
        for (int c = 0; c < 3; ++c) {
            const size_t corner = size_t(face) * 3 + c;
            if (out.cornerSlot[corner] != kNoSlot) continue;
            const uint32_t slot = uint32_t(out.slots.size());
            out.cornerSlot[corner] = slot;
            NormalSlot normalSlot{uint32_t(out.contributors.size()), 1};
            out.contributors.push_back(face);
            const uint32_t mask = file.masks[face];
            const uint32_t p = pos[corner];
            // A mask of 0 skips the walk, leaving the face as the slot's only contributor. Sharing
            // is judged against this face's mask alone: with masks 1, 3 and 2 around a position,
            // the first face collects the second but not the third.
            for (uint32_t at = firstFaceAt[p]; mask && at < firstFaceAt[p + 1]; ++at) {
                const uint32_t other = facesAt[at];
                if (other == face || !(file.masks[other] & mask)) continue;
                for (int oc = 0; oc < 3; ++oc)
                    if (pos[size_t(other) * 3 + oc] == p) {
                        // Written even if the corner has a slot already, so the last slot to claim
                        // it wins. With the masks 1, 3, 2 the third face starts a slot of its own
                        // and takes over the second face's corner.
                        out.cornerSlot[size_t(other) * 3 + oc] = slot;
                        break;
                    }
                out.contributors.push_back(other);
                ++normalSlot.contributorCount;
            }
            out.slots.push_back(normalSlot);
        }
    }

    struct Key {
        // Two corners become one vertex when position, normal slot and texture coordinate agree; a
        // seam in one of them needs separate vertices.
        uint32_t position, slot, texCoord;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            uint64_t h = k.position * 0x9E3779B97F4A7C15ull ^ (uint64_t(k.slot) << 21) ^ (uint64_t(k.texCoord) << 42);
            return size_t(h ^ (h >> 29));
        }
    };
    std::unordered_map<Key, uint32_t, KeyHash> firstVertex;
    firstVertex.reserve(cornerCount);
    out.vertexCorner.clear();
    out.cornerVertex.resize(cornerCount);
    for (size_t corner = 0; corner < cornerCount; ++corner) {
        const Key key{pos[corner], out.cornerSlot[corner], file.texCoordCount ? file.texCoordIndices[corner] : 0};
        // The current size is the number the vertex gets if the key is new. Faces (0, 1, 2) and
        // (2, 1, 3) in mode 1 without texture coordinates give cornerVertex 0, 1, 2, 2, 1, 3 and
        // vertexCorner 0, 1, 2, 5: four vertices for six corners.
        auto [found, added] = firstVertex.try_emplace(key, uint32_t(out.vertexCorner.size()));
        if (added) out.vertexCorner.push_back(uint32_t(corner));
        out.cornerVertex[corner] = found->second;
    }
}

// The result has unit length, so large and small faces weigh the same in a slot's sum. Corners (0,
// 0, 0), (1, 0, 0), (0, 1, 0) give (0, 0, 1).
Vec3 FaceNormal(const MeshFile& file, uint32_t frame, uint32_t face)
{
    const Vec3* at = file.positions.data() + size_t(frame) * file.vertexCount;
    const uint32_t* corners = file.positionIndices.data() + size_t(face) * 3;
    const Vec3 p0 = at[corners[0]], p1 = at[corners[1]], p2 = at[corners[2]];
    return Normalise(Cross(Sub(p1, p0), Sub(p2, p0)));
}

float* StreamAt(float* stream, int stride, size_t vertex)
{
    return reinterpret_cast<float*>(reinterpret_cast<char*>(stream) + vertex * size_t(stride));
}

}  // namespace

// [SECTION] KMesh

KMesh::~KMesh()
{
    // Runs also for a mesh whose load failed and for one that Clear has already taken out, so
    // Unlink has to accept an object that is in no list.
    renderMesh.Release();
    MeshList::Unlink(this);
}

KUnknownPtr<KMesh> KMesh::GetMesh(const KString& path)
{
    for (KMesh* mesh = Meshes().Head(); mesh; mesh = MeshList::Next(mesh))
        if (mesh->IsAlive() && SamePath(mesh->path, path)) return KUnknownPtr<KMesh>(mesh);

    KUnknownPtr<KMesh> mesh(new KMesh);
    if (!mesh->Load(path)) {
        LogStatus(kStatusFailure, "Can not load mesh file '%s'.\n", path.CStr());
        return {};
    }
    // Taken besides the reference the caller gets, so the mesh stays loaded when callers let go;
    // Clear gives it back.
    mesh->AddRef();  // the cache's reference
    Meshes().PushFront(mesh.Get());
    return mesh;
}

bool KMesh::Load(const KString& filePath)
{
    path = filePath;
    std::vector<uint8_t> bytes;
    {
        KFile file(path);
        if (!file.OpenRead()) return false;
        const int size = file.GetSize();
        if (size < 0) return false;
        if (uint32_t(size) > kMaxFileBytes) {
            LogStatus(kStatusFailure, "KMesh::Load: corrupt mesh file '%s'.\n", path.CStr());
            return false;
        }
        bytes.resize(size_t(size));
        if (file.Read(bytes.data(), size) != size) return false;
    }

    MeshFile file;
    ByteReader reader(bytes.data(), bytes.size());
    const ReadResult read = ReadMeshFile(reader, animations, file);
    if (read == ReadResult::Corrupt) LogStatus(kStatusFailure, "KMesh::Load: corrupt mesh file '%s'.\n", path.CStr());
    if (read != ReadResult::Ok) return false;
    bytes = {};

    MeshCorners corners;
    BuildCorners(file, corners);
    const bool textured = file.texCoordCount != 0;
    const int vertexCount = int(corners.vertexCorner.size());

    // Kept in a local until the end, so an early return below leaves renderMesh empty rather than
    // half filled. With no device it stays empty, and the null test of mesh reports that case too.
    KUnknownPtr<KRenderMesh> created;
    if (KRenderDevice* device = GetRenderDevice())
        device->CreateMesh(kVertexNormals | (textured ? kVertexTextureCoordinates : 0), vertexCount,
                           int(file.faceCount), int(file.frameCount), 0, created);
    KRenderMesh* mesh = created.Live();
    if (!mesh) return LogStatus(kStatusFailure, "KMesh::Load: can not create new render mesh.\n");

    uint32_t* faces = mesh->LockFaces();
    if (!faces) return LogStatus(kStatusFailure, "KMesh::Load: can not lock mesh faces.\n");
    memcpy(faces, corners.cornerVertex.data(), corners.cornerVertex.size() * sizeof(uint32_t));
    mesh->UnlockFaces();

    if (!mesh->LockVertices()) return LogStatus(kStatusFailure, "KMesh::Load: cant lock mesh vertices.\n");
    std::vector<Vec3> faceNormals(file.faceCount);
    std::vector<Vec3> slotNormals(corners.slots.size());
    for (uint32_t frame = 0; frame < file.frameCount; ++frame) {
        int positionStride = 0, normalStride = 0, texStride = 0;
        float* positions = mesh->GetVertexStream(int(frame), kStreamPosition, positionStride);
        float* normals = mesh->GetVertexStream(int(frame), kStreamNormal, normalStride);
        float* texCoords = textured ? mesh->GetVertexStream(int(frame), kStreamTextureCoordinates, texStride) : nullptr;
        if (!positions || !normals || (textured && !texCoords)) {
            // The vertices are locked at this point, so this exit has to unlock them too.
            mesh->UnlockVertices();
            return LogStatus(kStatusFailure, "KMesh::Load: fail to access mesh data.\n");
        }

        for (uint32_t face = 0; face < file.faceCount; ++face) faceNormals[face] = FaceNormal(file, frame, face);
        for (size_t s = 0; s < corners.slots.size(); ++s) {
            const NormalSlot& slot = corners.slots[s];
            const uint32_t* contributor = corners.contributors.data() + slot.firstContributor;
            Vec3 sum = faceNormals[contributor[0]];
            for (uint32_t i = 1; i < slot.contributorCount; ++i) sum = Add(sum, faceNormals[contributor[i]]);
            // Normals that cancel out face the viewer.
            slotNormals[s] = Dot(sum, sum) > 0.0f ? Normalise(sum) : Vec3{0.0f, 0.0f, 1.0f};
        }

        const Vec3* framePositions = file.positions.data() + size_t(frame) * file.vertexCount;
        for (size_t vertex = 0; vertex < corners.vertexCorner.size(); ++vertex) {
            const uint32_t corner = corners.vertexCorner[vertex];
            const Vec3 p = framePositions[file.positionIndices[corner]];
            const Vec3 n = slotNormals[corners.cornerSlot[corner]];
            float* outPosition = StreamAt(positions, positionStride, vertex);
            outPosition[0] = p.x, outPosition[1] = p.y, outPosition[2] = p.z;
            float* outNormal = StreamAt(normals, normalStride, vertex);
            outNormal[0] = n.x, outNormal[1] = n.y, outNormal[2] = n.z;
            if (textured) {
                const uint32_t t = file.texCoordIndices[corner];
                float* outTex = StreamAt(texCoords, texStride, vertex);
                outTex[0] = file.texCoords[size_t(t) * 2], outTex[1] = file.texCoords[size_t(t) * 2 + 1];
            }
        }
    }
    mesh->UnlockVertices();
    mesh->Finish();
    renderMesh = created;
    return true;
}

namespace MeshCache {

void Clear()
{
    // Unlinking comes first, since the release may destroy the mesh and the loop needs a new head
    // to advance. Meshes that someone else still holds live on outside the list, and a later
    // GetMesh loads the path afresh.
    while (KMesh* mesh = Meshes().Head()) {
        MeshList::Unlink(mesh);
        ReleaseManaged(mesh);
    }
}

}  // namespace MeshCache

}  // namespace KEngine
