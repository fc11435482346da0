/*
 * Turns a list of points into a textured strip mesh and keeps the mesh item that draws it in step
 * with its entity. Init takes the material and scale from the script and then builds; reading a
 * contour block replaces the points and builds again. Colour, visibility, flags and projected
 * position go to the entity first or to the item first as each needs, and BuildMesh also derives
 * the local centre and radius that culling-style queries return.
 */
#include "engine/scene/Edging.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/foundation/KStream.h"
#include "engine/foundation/Log.h"
#include "engine/platform/KRenderDevice.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMaterial.h"
#include "engine/scene/BoundingVolume.h"
#include "engine/scene/KArchive.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptString.h"
#include "engine/script/ScriptVariable.h"

namespace KEngine {

namespace {

using Script::ScriptAddress;

constexpr float kDefaultTextureSide = 256.0f;
// Scales up to and including this one, and the 0 used without a script, are replaced by 1 in Init.
constexpr float kMinScale = 0.001f;
// Directions whose cross product is smaller meet too far away to place a join by.
constexpr float kParallelCross = 1e-6f;

Script::ScriptVariable<ScriptAddress> materialVariable("Material");
Script::ScriptVariable<float> scaleVariable("Scale");

Vec2 Add(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 Sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 Scaled(Vec2 v, float k) { return {v.x * k, v.y * k}; }
float Cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
float Length(Vec2 v) { return std::sqrt(v.x * v.x + v.y * v.y); }

float Side(uint32_t side) { return side ? float(side) : kDefaultTextureSide; }

// The offset of a join's vertex on the normal side from its point: where the two offset lines
// meet, or along a for lines that do not meet.
Vec2 JoinOffset(Vec2 a, Vec2 b, float h)
{
    // Turning a normal back a quarter turn gives its segment's direction, so the points need not
    // be passed in.
    const Vec2 along1{a.y, -a.x}, along2{b.y, -b.x};
    const float cross = Cross(along1, along2);
    if (std::fabs(cross) < kParallelCross) return Scaled(a, h);
    // Solves h*a + t*along1 = h*b + s*along2 for t by crossing both sides with along2. For a = (0,
    // 1), b = (-1, 0) and h = 2, cross is 1 and t is -2, so the offset is (0, 2) + (-2, 0) = (-2,
    // 2).
    const float t = Cross(Scaled(Sub(b, a), h), along2) / cross;
    const Vec2 offset = Add(Scaled(a, h), Scaled(along1, t));
    // A mitre grows without bound as the line doubles back on itself. Past a turn of about 151
    // degrees it would exceed 4h, so it is shortened along its own direction.
    const float distance = Length(offset), limit = Edging::kMitreLimit * h;
    return distance > limit ? Scaled(offset, limit / distance) : offset;
}

float* StreamAt(float* base, int stride, size_t vertex)
{
    // Strides count bytes, so the step is taken on a byte pointer before casting back.
    return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(base) + size_t(stride) * vertex);
}

}  // namespace

Edging::Edging(Script::KClass* scriptClass, const char* name) : Entity(scriptClass, name)
{
    band.deviceFlag3 = 1;
    // The whole band uses a single material slot. It must exist before Init or BuildMesh runs, as
    // both index slot 0 directly.
    band.slots.Resize(1);
}

void CreateEdging(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char* objectName)
{
    KObject::Factory<Edging>(out, scriptClass, objectName);
}

// [SECTION] Replaced operations

void Edging::Init()
{
    // The base Init calls the SetColor and SetRenderPosition overrides, so the band has its colour
    // and position before the mesh is built below.
    Entity::Init();
    Script::KThread* script = LiveScript();
    const KString* material = script ? Script::FindScriptString(materialVariable.Get(*script)) : nullptr;
    // Material and scale must both be set before BuildMesh, which takes the band's width and
    // texture repeat from them.
    band.slots[0].material = KMaterial::GetMaterial(material ? *material : KString());
    const float scale = script ? scaleVariable.Get(*script) : 0.0f;
    textureScale = std::isfinite(scale) && scale > kMinScale ? scale : 1.0f;
    BuildMesh();
}

bool Edging::Read(const KString& variableName, KArchive& archive)
{
    if (!variableName.Equals("contour")) return KObject::Read(variableName, archive);
    // The mesh is rebuilt even after a failed read, so it matches whatever the list then holds. A
    // block read before Init is laid out with the scale still at 1, and Init builds it again.
    const bool read = ReadContourBlock(archive.Lexer(), points);
    BuildMesh();
    return read;
}

void Edging::Write(KArchive& archive)
{
    // The contour block follows the base output, under the same keyword that Read looks for.
    // Without a stream only the base part runs.
    KObject::Write(archive);
    KStream* stream = archive.Stream();
    if (!stream) return;
    stream->WriteText("\ncontour\n{\n", 0);
    points.Write(*stream);
    stream->WriteText("}\n", 0);
}

void Edging::SetFlags(uint32_t newFlags)
{
    Entity::SetFlags(newFlags);
    // Read back from the entity rather than copied from the argument, so the item follows what the
    // entity kept.
    band.objectFlags = GetFlags();
}

Vec3 Edging::GetCenter()
{
    // The band's position is the projected one from SetRenderPosition, so the centre is where the
    // band is drawn, not the script's position.
    return {band.position.x + localCentre.x, band.position.y + localCentre.y, band.position.z + localCentre.z};
}

float Edging::GetRadius() { return radius; }

bool Edging::IntersectRay(const Vec3& from, const Vec3& to, Vec3& hit) { return PickAlongRay(band, from, to, hit); }

void Edging::Show() { ShowWithItem(*this, band); }

void Edging::Hide() { HideWithItem(*this, band); }

void Edging::AddToRenderList(RenderQueue& queue)
{
    if (!IsHidden()) queue.AddItem(&band, kRenderListMeshes);
}

void Edging::SetColor(const float rgba[4]) { SetColorWithItem(*this, band, rgba); }

void Edging::GetBounds(Vec2& min, Vec2& max)
{
    // Needs no mesh, only the points; the first one seeds all four limits. Points (0, 0) and (100,
    // 20) give (-30, -30) to (130, 50).
    min = {0.0f, 0.0f}, max = {0.0f, 0.0f};
    for (int32_t i = 0; i < points.Count(); ++i) {
        const Vec2 p = points.Point(i);
        if (i == 0 || p.x < min.x) min.x = p.x;
        if (i == 0 || p.y < min.y) min.y = p.y;
        if (i == 0 || p.x > max.x) max.x = p.x;
        if (i == 0 || p.y > max.y) max.y = p.y;
    }
    min = Sub(min, {kBoundsMargin, kBoundsMargin});
    max = Add(max, {kBoundsMargin, kBoundsMargin});
}

void Edging::SetRenderPosition(Vec3 position)
{
    // The band moves before the base call refiles the entity in its quadtree cell. GetCenter reads
    // the band's position, so a refiling that asks for the centre gets the new one.
    band.SetPosition(position);
    Entity::SetRenderPosition(position);
}

// [SECTION] Shared with Land

void Edging::ShowWithItem(Entity& entity, MeshRenderItem& item)
{
    // The qualified call bypasses virtual dispatch. A plain Show() would land in the override that
    // called this helper and recurse forever; the hide and colour helpers do the same.
    entity.Entity::Show();
    item.Show();
}

void Edging::HideWithItem(Entity& entity, MeshRenderItem& item)
{
    entity.Entity::Hide();
    item.Hide();
}

void Edging::SetColorWithItem(Entity& entity, MeshRenderItem& item, const float rgba[4])
{
    entity.Entity::SetColor(rgba);
    std::copy(rgba, rgba + 4, item.colour);
}

// [SECTION] The band

void Edging::BuildMesh()
{
    // The old mesh and extents are dropped first, so each early return below leaves an empty band
    // with radius 0 instead of one that no longer fits the points.
    mesh.Release();
    band.SetMesh(mesh);
    localCentre = {};
    radius = 0.0f;
    const int32_t n = points.Count();
    if (n < 2) return;

    // Segment normals; a segment of no length takes its predecessor's, the leading ones their
    // first successor's.
    std::vector<Vec2> normals(size_t(n - 1));
    std::vector<float> lengths(size_t(n - 1));
    int32_t firstReal = -1;
    for (int32_t i = 0; i + 1 < n; ++i) {
        const Vec2 d = Sub(points.Point(i + 1), points.Point(i));
        Vec2 normal{-d.y, d.x};
        // The normal is the segment turned a quarter turn, so the length returned by normalising
        // it is the segment's own.
        lengths[size_t(i)] = Vec2Normalize(normal);
        if (lengths[size_t(i)] > 0.0f) {
            normals[size_t(i)] = normal;
            if (firstReal < 0) firstReal = i;
        } else if (firstReal >= 0) {
            normals[size_t(i)] = normals[size_t(i - 1)];
        }
    }
    // All points coincide, so there is no direction to give the band a width in.
    if (firstReal < 0) return;
    for (int32_t i = 0; i < firstReal; ++i) normals[size_t(i)] = normals[size_t(firstReal)];

    // Two vertices per point and two triangles per segment: 3 points make 6 vertices and 4 faces.
    const int vertexCount = 2 * n, faceCount = 2 * n - 2;
    auto refused = [&] { Log("Edging '%s': the device gave no mesh for %i points.\n", GetName().CStr(), int(n)); };
    KUnknownPtr<KRenderMesh> created;
    if (KRenderDevice* device = GetRenderDevice())
        device->CreateMesh(kVertexTextureCoordinates, vertexCount, faceCount, 1, 0, created);
    KRenderMesh* live = created.Live();
    uint32_t* faces = live ? live->LockFaces() : nullptr;
    if (!faces) return refused();
    // Point k owns vertices 2k on the normal side and 2k + 1 on the other. For k = 1 the triangles
    // are (1, 3, 2) and (1, 2, 0), both wound the same way.
    for (int32_t k = 1; k < n; ++k) {
        const uint32_t v = uint32_t(2 * k);
        const uint32_t strip[6] = {v - 1, v + 1, v, v - 1, v, v - 2};
        std::copy(strip, strip + 6, faces + 6 * (k - 1));
    }
    live->UnlockFaces();

    int positionStride = 0, texStride = 0;
    float* positions = live->LockVertices() ? live->GetVertexStream(0, kStreamPosition, positionStride) : nullptr;
    float* texCoords = positions ? live->GetVertexStream(0, kStreamTextureCoordinates, texStride) : nullptr;
    if (!texCoords) {
        live->UnlockVertices();
        return refused();
    }
    KRenderMaterial* material = band.slots[0].material.Live();
    // A 128 x 64 material at scale 0.5 repeats every 64 units and gives h = 16, a band 32 wide.
    const float repeat = Side(material ? material->Width() : 0) * textureScale;
    const float h = Side(material ? material->Height() : 0) * textureScale * 0.5f;
    // The first length is counted twice, here and at k = 1. With segments of 64 and 32 and a
    // repeat of 64, u runs 1, 2, 2.5.
    float u = lengths[0];
    for (int32_t k = 0; k < n; ++k) {
        if (k > 0) u += lengths[size_t(k - 1)];
        const Vec2 p = points.Point(k);
        // The end points touch one segment each, so they take its plain normal and the band ends
        // square.
        const Vec2 offset = k == 0       ? Scaled(normals[0], h)
                            : k == n - 1 ? Scaled(normals[size_t(n - 2)], h)
                                         : JoinOffset(normals[size_t(k - 1)], normals[size_t(k)], h);
        const Vec2 sides[2] = {Add(p, offset), Sub(p, offset)};
        for (int side = 0; side < 2; ++side) {
            const size_t vertex = size_t(2 * k + side);
            float* position = StreamAt(positions, positionStride, vertex);
            position[0] = sides[side].x, position[1] = sides[side].y, position[2] = 0.0f;
            float* tex = StreamAt(texCoords, texStride, vertex);
            tex[0] = u / repeat, tex[1] = float(side);
        }
    }
    live->UnlockVertices();
    live->Finish();

    // Published only once filled and finished, so a refused lock never leaves a half-written mesh
    // on the band.
    mesh = created;
    band.SetMesh(mesh);
    band.slots[0].firstFace = 0;
    band.slots[0].faceCount = faceCount;
    Vec3 min, max;
    // The bounding circle is centred on the mesh's box, with half the box's diagonal as radius.
    // The centre is relative to the band, and GetCenter adds the position.
    if (band.GetFrameBounds(min, max)) {
        localCentre = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
        const Vec3 d{max.x - min.x, max.y - min.y, max.z - min.z};
        radius = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) * 0.5f;
    }
}

}  // namespace KEngine
