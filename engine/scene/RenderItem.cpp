/*
 * Fills in the drawing records of render items and tests rays against them. PickAlongRay turns two
 * points into a unit ray and calls the item's virtual Pick; the mesh and sprite versions cut that
 * ray to a segment scaled by their distance and test triangles, while the other kinds inherit a
 * plain miss. Mesh picking depends on the frame and blend state that SetFrame leaves in the
 * record, both for its bounding box and for the choice of vertices.
 */
#include "engine/scene/RenderItem.h"

#include <cmath>
#include <cstring>

#include "engine/foundation/Status.h"
#include "engine/resources/PickGeometry.h"

namespace KEngine {

namespace {

uint32_t PackComponent(float value)
{
    // Negated so that a NaN, which fails every comparison, also ends here and never reaches the
    // integer conversion.
    if (!(value > 0.0f)) return 0;
    if (value > 1.0f) value = 1.0f;
    return uint32_t(value * 255.0f) & 0xFF;
}

// Row i of the nine floats is the item's local axis i, expressed in world space.
Vec3 AxisRow(const RenderItemRecord& item, int row)
{
    return {item.axes[row * 3], item.axes[row * 3 + 1], item.axes[row * 3 + 2]};
}

// Applies rotation and position only; the caller must have multiplied in the scale.
Vec3 ToWorld(const RenderItemRecord& item, Vec3 local)
{
    Vec3 world = item.position;
    world = Add(world, Mul(AxisRow(item, 0), local.x));
    world = Add(world, Mul(AxisRow(item, 1), local.y));
    return Add(world, Mul(AxisRow(item, 2), local.z));
}

// Negative scales pass, so mirrored items can be picked.
bool IsUsableScale(float s) { return s != 0.0f && std::isfinite(s); }

}  // namespace

uint32_t PackColor(const float rgba[4])
{
    return PackComponent(rgba[3]) << 24 | PackComponent(rgba[0]) << 16 | PackComponent(rgba[1]) << 8 |
           PackComponent(rgba[2]);
}

// [SECTION] Base item

void RenderItem::SetAxes(const float axes[9]) { memcpy(record.axes, axes, sizeof record.axes); }

bool PickAlongRay(RenderItem& item, const Vec3& from, const Vec3& to, Vec3& hit)
{
    Vec3 d{to.x - from.x, to.y - from.y, to.z - from.z};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Also rejects a NaN length, and guards the division below.
    if (!(length > 0.0f)) return false;
    // The second point only sets the direction, so a hit beyond it counts.
    d = {d.x / length, d.y / length, d.z / length};
    const PickQuery query{from, d, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}};
    float distance = 0.0f;
    Vec3 normal;
    if (!item.Pick(query, distance, normal)) return false;
    hit = {from.x + d.x * distance, from.y + d.y * distance, from.z + d.z * distance};
    return true;
}

bool RenderItem::Pick(const PickQuery&, float& distance, Vec3& normal)
{
    // The outputs get defined values even though the result is a miss.
    distance = 0.0f;
    normal = {0.0f, 0.0f, 1.0f};
    return false;
}

// [SECTION] Mesh items

void MeshRenderItem::SetMesh(const KUnknownPtr<KRenderMesh>& newMesh)
{
    // Setting the same mesh again keeps its current frame and blend.
    if (newMesh.Get() == mesh.Get()) return;
    mesh = KUnknownPtr<KRenderMesh>::Copy(newMesh);
    // The old indices may lie beyond the new mesh's frame count.
    frame = 0;
    blending = 0;
}

void MeshRenderItem::SetFrame(uint32_t newFrame, bool blend, uint32_t target, float weight)
{
    KRenderMesh* live = mesh.Live();
    if (!live) return;
    const int frameCount = live->GetFrameCount();
    // A mesh without frames has nothing to reduce by.
    if (frameCount <= 0) return;
    // Only the frame wraps, not the target: with 10 frames, frame 12 becomes 2, while target 12 is
    // refused and leaves blending off. The target and weight then keep old values, so check
    // blending before reading them.
    frame = newFrame % uint32_t(frameCount);
    blending = 0;
    if (blend && target < uint32_t(frameCount) && target != frame) {
        blending = 1;
        blendTarget = target;
        blendWeight = weight;
    }
}

bool MeshRenderItem::GetFrameBounds(Vec3& min, Vec3& max)
{
    KRenderMesh* live = mesh.Live();
    if (!live) {
        SetStatus(kStatusFailure);
        return false;
    }
    float lo[3] = {}, hi[3] = {};
    live->GetFrameBounds(int(frame), lo, hi);
    if (blending) {
        float targetLo[3] = {}, targetHi[3] = {};
        live->GetFrameBounds(int(blendTarget), targetLo, targetHi);
        for (int i = 0; i < 3; ++i) {
            // Linear mix: at weight 0.25, a bound of 0 with a target of 4 gives 1.
            lo[i] = blendWeight * targetLo[i] + (1.0f - blendWeight) * lo[i];
            hi[i] = blendWeight * targetHi[i] + (1.0f - blendWeight) * hi[i];
        }
    }
    min = {lo[0], lo[1], lo[2]};
    max = {hi[0], hi[1], hi[2]};
    SetStatus(kStatusSuccess);
    return true;
}

bool MeshRenderItem::Pick(const PickQuery& query, float& distance, Vec3& normal)
{
    KRenderMesh* live = mesh.Live();
    if (!live) return false;
    // The local transform divides by the scale.
    if (!IsUsableScale(scale.x) || !IsUsableScale(scale.y) || !IsUsableScale(scale.z)) return false;
    Vec3 boxMin, boxMax;
    if (!GetFrameBounds(boxMin, boxMax)) return false;
    const Vec3 centre = Mul(Add(boxMin, boxMax), 0.5f);
    const float length = Length(Sub(Add(position, centre), query.origin));
    // The intersection tests take segments, so the ray is cut at twice the distance to the box
    // centre: 10 units away gives a segment of 20.
    const Vec3 end = Add(query.origin, Mul(query.direction, 2.0f * length));

    // Undoes position, rotation and scale in that order. The dot products invert the rotation only
    // while the axes are orthonormal.
    auto toLocal = [this](Vec3 p) {
        const Vec3 d = Sub(p, position);
        return Vec3{Dot(AxisRow(*this, 0), d) / scale.x, Dot(AxisRow(*this, 1), d) / scale.y,
                    Dot(AxisRow(*this, 2), d) / scale.z};
    };
    const Vec3 s = toLocal(query.origin);
    const Vec3 e = toLocal(end);
    // A cheap rejection before any buffer is locked.
    if (!SegmentIntersectsBox(s, e, boxMin, boxMax)) return false;

    // From here on each successful lock needs its unlock, so failures below skip work instead of
    // returning.
    const uint32_t* faces = live->LockFaces();
    if (!faces) return false;
    bool hit = false;
    if (live->LockVertices()) {
        // Vertices are not blended: the frame with the larger weight stands in for the mix, and at
        // exactly 0.5 the current frame is used.
        const uint32_t pickFrame = blending && blendWeight > 0.5f ? blendTarget : frame;
        int stride = 0;
        const float* positions = live->GetVertexStream(int(pickFrame), kStreamPosition, stride);
        auto at = [&](uint32_t vertex) {
            // The stride is in bytes, hence the step through a char pointer.
            const float* p = reinterpret_cast<const float*>(reinterpret_cast<const char*>(positions) +
                                                            size_t(vertex) * size_t(stride));
            return Vec3{p[0], p[1], p[2]};
        };
        // A missing position stream counts as zero faces, so control still reaches both unlocks.
        const int faceCount = positions ? live->GetFaceCount() : 0;
        // The first face hit in index order decides the result; distances are not compared.
        for (int i = 0; i < faceCount && !hit; ++i) {
            const uint32_t* face = faces + size_t(i) * 3;
            hit = SegmentTriangleIntersect(at(face[0]), at(face[1]), at(face[2]), s, e, distance, normal);
        }
        live->UnlockVertices();
    }
    live->UnlockFaces();
    return hit;
}

// [SECTION] Sprite items

bool SpriteRenderItem::Pick(const PickQuery& query, float& distance, Vec3& normal)
{
    const float layout[4][2] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    Vec3 corners[4];
    for (int i = 0; i < 4; ++i) {
        // Corners are laid out along the query's right and up vectors and scaled first, then
        // turned by the item's own axes in ToWorld.
        const Vec3 local =
            Add(Mul(query.right, layout[i][0] * scale.x), Mul(query.up, layout[i][1] * scale.y));
        corners[i] = ToWorld(*this, local);
    }
    const Vec3 s = query.origin;
    const Vec3 e = Add(s, Mul(query.direction, 2.0f * Length(Sub(position, s))));
    // The quad is split along the diagonal from corner 0 to corner 2; the second triangle is
    // tested only if the first misses.
    return SegmentTriangleIntersect(corners[0], corners[1], corners[2], s, e, distance, normal) ||
           SegmentTriangleIntersect(corners[0], corners[2], corners[3], s, e, distance, normal);
}

// [SECTION] Line items

void LineRenderItem::Resize(uint32_t n)
{
    delete[] lines;
    // With n of 0 the array is null and the count 0, so SetLine then ignores every index.
    lines = n ? new RenderLine[n]() : nullptr;
    lineCount = n;
}

void LineRenderItem::SetLine(uint32_t index, Vec3 from, Vec3 to, const float rgba[4])
{
    if (index >= lineCount) return;
    const uint32_t colour = PackColor(rgba);
    lines[index] = {{from.x, from.y, from.z, colour}, {to.x, to.y, to.z, colour}};
}

}  // namespace KEngine
