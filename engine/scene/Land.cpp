/*
 * Turns a contour into a flat mesh, textures it and hands it to the renderer through one render
 * item. Init runs the steps in order: Triangulate fills the mesh, vertex count, centre and radius,
 * then ApplyMaterial sets the texture scale and rewrites the texture coordinates. Flags and
 * position are kept in step between entity and item, since drawing, picking and the centre work
 * from the item. The contour is read and written as a block of the entity's text.
 */
#include "engine/scene/Land.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/KStream.h"
#include "engine/foundation/Log.h"
#include "engine/platform/KRenderDevice.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMaterial.h"
#include "engine/scene/Edging.h"
#include "engine/scene/KArchive.h"
#include "engine/scene/LandTriangulation.h"
#include "engine/scene/SegmentWorld.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptString.h"
#include "engine/script/ScriptVariable.h"

namespace KEngine {

namespace {

using Script::ScriptAddress;

Script::ScriptVariable<ScriptAddress> materialVariable("Material");
Script::ScriptVariable<Vec2> textureOffsetVariable("TextureOffset");
Script::ScriptVariable<int32_t> occluderVariable("bOccluder");
Script::ScriptVariable<int32_t> platformVariable("bPlatform");

// The stride counts bytes, hence the step through uint8_t: with a stride of 20, vertex 3 starts 60
// bytes after the base.
float* StreamAt(float* base, int stride, uint32_t vertex)
{
    return reinterpret_cast<float*>(reinterpret_cast<uint8_t*>(base) + size_t(stride) * vertex);
}

}  // namespace

Land::Land(Script::KClass* scriptClass, const char* name) : Entity(scriptClass, name)
{
    item.deviceFlag3 = 1;
    // Slot 0 has to exist from the start, because Triangulate and ApplyMaterial index it without a
    // check.
    item.slots.Resize(1);
}

void CreateLand(KUnknownPtr<Managed>* out, Script::KClass* scriptClass, const char*)
{
    KObject::Factory<Land>(out, scriptClass, "");
}

// [SECTION] Replaced operations

void Land::Init()
{
    Entity::Init();
    // The mesh comes first, because ApplyMaterial fills the slot only when there is one.
    // Triangulate writes texture coordinates with the scale held so far; ApplyMaterial writes them
    // again with the material's.
    Triangulate();
    Script::KThread* script = LiveScript();
    const KString* material = script ? Script::FindScriptString(materialVariable.Get(*script)) : nullptr;
    ApplyMaterial(KMaterial::GetMaterial(material ? *material : KString()));

    if (!script || !occluderVariable.Get(*script) || contour.Count() < 3) return;
    const bool floorsOnly = platformVariable.Get(*script) != 0;
    const Vec3 position = GetPosition();
    const int32_t n = contour.Count();
    for (int32_t i = 0; i < n; ++i) {
        // The remainder closes the outline: with 4 points the last edge runs from point 3 to point
        // 0. Contour points are relative to the land, so its position is added. Holes are not
        // visited.
        const Vec2 a = contour.Point(i), b = contour.Point((i + 1) % n);
        SegmentWorld::Get().AddStaticSegment({a.x + position.x, a.y + position.y}, {b.x + position.x, b.y + position.y},
                                             floorsOnly);
    }
}

bool Land::Read(const KString& variableName, KArchive& archive)
{
    if (!variableName.Equals("contour")) return KObject::Read(variableName, archive);
    return ReadContourBlock(archive.Lexer(), contour);
}

void Land::Write(KArchive& archive)
{
    KObject::Write(archive);
    KStream* stream = archive.Stream();
    if (!stream) return;
    // These braces are the ones ReadContourBlock expects around the list's properties when Read
    // meets the name again.
    stream->WriteText("\ncontour\n{\n", 0);
    contour.Write(*stream);
    stream->WriteText("}\n", 0);
}

void Land::SetFlags(uint32_t newFlags)
{
    Entity::SetFlags(newFlags);
    // Read back through GetFlags, so the item holds what the entity ended up with and not merely
    // what was asked for.
    item.objectFlags = GetFlags();
}

Vec3 Land::GetCenter()
{
    return {item.position.x + localCentre.x, item.position.y + localCentre.y, item.position.z + localCentre.z};
}

float Land::GetRadius() { return radius; }

bool Land::IntersectRay(const Vec3& from, const Vec3& to, Vec3& hit) { return PickAlongRay(item, from, to, hit); }

void Land::Show() { Edging::ShowWithItem(*this, item); }

void Land::Hide() { Edging::HideWithItem(*this, item); }

void Land::AddToRenderList(RenderQueue& queue)
{
    if (!IsHidden()) queue.AddItem(&item, kRenderListMeshes);
}

void Land::SetColor(const float rgba[4]) { Edging::SetColorWithItem(*this, item, rgba); }

void Land::GetBounds(Vec2& min, Vec2& max)
{
    min = {0.0f, 0.0f}, max = {0.0f, 0.0f};
    for (int32_t i = 0; i < contour.Count(); ++i) {
        const Vec2 p = contour.Point(i);
        // The first point seeds all four limits; otherwise the zeros above would count as a point,
        // and x values of 5 to 9 would give a minimum of 0.
        if (i == 0 || p.x < min.x) min.x = p.x;
        if (i == 0 || p.y < min.y) min.y = p.y;
        if (i == 0 || p.x > max.x) max.x = p.x;
        if (i == 0 || p.y > max.y) max.y = p.y;
    }
}

void Land::SetRenderPosition(Vec3 position)
{
    // The texture coordinates are not recomputed here, so after a move the texture travels with
    // the land.
    item.SetPosition(position);
    Entity::SetRenderPosition(position);
}

// [SECTION] The steps of Init

void Land::Triangulate()
{
    const FlatPolygon polygon = FlattenContour(contour);
    // This return and the one at the limit come before the release below, so the present mesh,
    // centre and radius survive them.
    if (polygon.points.empty()) return;
    if (polygon.points.size() > kMaxPoints) {
        Log("Land::Triangulate(): %u points are too many.\n", unsigned(polygon.points.size()));
        return;
    }
    const LandTriangles triangles = TriangulatePolygon(polygon);

    // From here the old mesh is given up. The values derived from it are cleared too, so a failure
    // in a later step leaves a land without a mesh, not one with stale numbers.
    mesh.Release();
    item.SetMesh(mesh);
    vertexCount = 0;
    localCentre = {};
    radius = 0.0f;
    const uint32_t vertices = uint32_t(triangles.vertices.size());
    const int faceCount = int(triangles.faces.size() / 3);
    // The new mesh stays in this local until its faces and positions are filled; the early returns
    // below never publish a half-built one.
    KUnknownPtr<KRenderMesh> created;
    if (KRenderDevice* device = GetRenderDevice())
        device->CreateMesh(kVertexTextureCoordinates, int(vertices), faceCount, 1, 0, created);
    KRenderMesh* live = created.Live();
    uint32_t* faces = live ? live->LockFaces() : nullptr;
    if (!faces) return;
    std::copy(triangles.faces.begin(), triangles.faces.end(), faces);
    live->UnlockFaces();
    if (!live->LockVertices()) return;
    int stride = 0;
    float* positions = live->GetVertexStream(0, kStreamPosition, stride);
    for (uint32_t v = 0; positions && v < vertices; ++v) {
        float* position = StreamAt(positions, stride, v);
        position[0] = triangles.vertices[v].x, position[1] = triangles.vertices[v].y;
    }
    // Unlocked before the test, so that a missing position stream does not leave the vertices
    // locked.
    live->UnlockVertices();
    if (!positions) return;

    // UpdateTextureCoordinates works on these members, so both must be set before it is called.
    mesh = created;
    vertexCount = vertices;
    item.SetMesh(mesh);
    item.slots[0].firstFace = 0;
    item.slots[0].faceCount = faceCount;
    UpdateTextureCoordinates();
    Vec3 min, max;
    if (item.GetFrameBounds(min, max)) {
        // The sphere is centred on the box and reaches its corners: bounds of 0 to 6 by 0 to 8
        // with no depth give the centre (3, 4, 0) and a radius of 5.
        localCentre = {(min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f};
        const Vec3 d{min.x - localCentre.x, min.y - localCentre.y, min.z - localCentre.z};
        radius = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    }
}

void Land::ApplyMaterial(const KUnknownPtr<KRenderMaterial>& material)
{
    KRenderMaterial* live = material.Live();
    const uint32_t width = live ? live->Width() : 0, height = live ? live->Height() : 0;
    // A side of 0 would scale by infinity.
    textureScale = width && height ? Vec2{1.0f / float(width), 1.0f / float(height)} : Vec2{};
    if (mesh.Live()) item.slots[0].material = material;
    UpdateTextureCoordinates();
}

void Land::UpdateTextureCoordinates()
{
    KRenderMesh* live = mesh.Live();
    if (!live || !live->LockVertices()) return;
    int positionStride = 0, texStride = 0;
    float* positions = live->GetVertexStream(0, kStreamPosition, positionStride);
    float* texCoords = live->GetVertexStream(0, kStreamTextureCoordinates, texStride);
    Script::KThread* script = LiveScript();
    const Vec2 offset = script ? textureOffsetVariable.Get(*script) : Vec2{};
    const Vec3 position = GetPosition();
    for (uint32_t v = 0; positions && texCoords && v < vertexCount; ++v) {
        const float* p = StreamAt(positions, positionStride, v);
        float* uv = StreamAt(texCoords, texStride, v);
        // With vertex x 32, position x 100, offset x -4 and a texture 256 wide, u is 128 / 256 =
        // 0.5. The sign of v is turned because texture rows run against y.
        uv[0] = (p[0] + position.x + offset.x) * textureScale.x;
        uv[1] = -(p[1] + position.y + offset.y) * textureScale.y;
    }
    live->UnlockVertices();
}

}  // namespace KEngine
