#include "engine/scene/SegmentWorld.h"

#include <cmath>

#include "engine/scene/BoundingVolume.h"

namespace KEngine {

namespace {

Vec2 Sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 Add(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 Scale(Vec2 v, float k) { return {v.x * k, v.y * k}; }
float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }

struct Direction {
    Vec2 unit;
    float length;
    Vec2 normal;  // the front
};

Direction DirectionOf(Vec2 from, Vec2 to)
{
    Vec2 d = Sub(to, from);
    float length = Vec2Normalize(d);
    return {d, length, {d.y, -d.x}};
}

// A point moving from s to e crosses the segment from its front to behind it.
bool WallTest(const DynamicSegment& segment, Vec2 s, Vec2 e, Vec2& point, Vec2& normal)
{
    const float a = Dot(segment.normal, Sub(s, segment.first));
    const float b = Dot(segment.normal, Sub(e, segment.first));
    if (!(a * b < 0.0f && a >= 0.0f)) return false;
    const Vec2 x = Add(s, Scale(Sub(e, s), a / (a - b)));
    const float along = Dot(Sub(x, segment.first), segment.direction);
    if (!(along >= 0.0f && along <= segment.length)) return false;
    point = x;
    normal = segment.normal;
    return true;
}

Vec2 Unit(Vec2 v)
{
    Vec2Normalize(v);
    return v;
}

// The capsule c0 -> c1 of radius r touches the segment.
bool CapsuleTest(const DynamicSegment& segment, Vec2 c0, Vec2 c1, float r, Vec2& normal)
{
    const Direction c = DirectionOf(c0, c1);
    const Vec2 w0 = segment.first, w1 = segment.second;
    const Direction w{segment.direction, segment.length, segment.normal};
    const float r2 = r * r;
    for (Vec2 q : {w0, w1}) {
        const float t = Dot(Sub(q, c0), c.unit);
        if (0.0f < t && t < c.length) {
            const float p = Dot(Sub(q, c0), c.normal);
            if (p * p < r2) {
                normal = p < 0.0f ? c.normal : Scale(c.normal, -1.0f);
                return true;
            }
        } else {
            const Vec2 end = t >= c.length ? c1 : c0;
            const Vec2 away = Sub(end, q);
            if (Dot(away, away) < r2) {
                normal = Unit(away);
                return true;
            }
        }
    }
    for (Vec2 k : {c0, c1}) {
        const float t = Dot(Sub(k, w0), w.unit);
        const float p = Dot(Sub(k, w0), w.normal);
        if (0.0f < t && t < w.length && p * p < r2) {
            normal = w.normal;
            return true;
        }
    }
    // A core lying across the segment with both ends far from it touches it too.
    if (SegmentsMeet(c0, c1, w0, w1)) {
        normal = w.normal;
        return true;
    }
    return false;
}

bool VolumeTouches(const BoundingVolume& volume, const DynamicSegment& segment, Vec2& normal)
{
    switch (volume.type) {
    case BoundingVolume::kCapsule: {
        const auto& capsule = static_cast<const CapsuleBV&>(volume);
        return CapsuleTest(segment, capsule.ToWorld(capsule.from), capsule.ToWorld(capsule.to),
                           capsule.radius, normal);
    }
    case BoundingVolume::kCircle: {
        const auto& circle = static_cast<const CircleBV&>(volume);
        const Vec2 centre = circle.ToWorld(circle.centre);
        return CapsuleTest(segment, centre, centre, circle.radius, normal);
    }
    case BoundingVolume::kPoint: {
        const auto& point = static_cast<const PointBV&>(volume);
        if (!SegmentsMeet(point.ToWorld(point.from), point.ToWorld(point.to), segment.first, segment.second))
            return false;
        normal = segment.normal;
        return true;
    }
    case BoundingVolume::kBox: {
        const auto& box = static_cast<const BoxBV&>(volume);
        if (!SegmentMeetsRect(box.ToLocal(segment.first), box.ToLocal(segment.second), box.min, box.max)) return false;
        normal = segment.normal;
        return true;
    }
    default: return false;
    }
}

}  // namespace

SegmentWorld& SegmentWorld::Get()
{
    static SegmentWorld world;
    return world;
}

void SegmentWorld::Reset() { segments.Free(); }

int32_t SegmentWorld::AllocDynamicSegment()
{
    for (int32_t i = 0; i < segments.Count(); ++i) {
        if (!segments[i].inUse) {
            segments[i].inUse = true;
            return i;
        }
    }
    segments.Append(DynamicSegment{});
    return segments.Count() - 1;
}

void SegmentWorld::SetDynamicSegment(int32_t index, Vec2 first, Vec2 second)
{
    if (!segments.IsValidIndex(index)) return;
    DynamicSegment& segment = segments[index];
    segment.first = first;
    segment.second = second;
    segment.floor = DirectionOf(second, first).unit.x > kFloorSlope;
    const Direction d = DirectionOf(first, second);
    segment.direction = d.unit, segment.length = d.length, segment.normal = d.normal;
}

void SegmentWorld::DisableDynamicSegment(int32_t index)
{
    if (segments.IsValidIndex(index)) segments[index].inUse = false;
}

bool SegmentWorld::AddStaticSegment(Vec2, Vec2, bool) { return false; }

SegmentHit SegmentWorld::CastSegment(Vec2 start, Vec2 end, bool floorsOnly, Vec2 normal) const
{
    SegmentHit result{false, end, normal};
    for (const DynamicSegment& segment : segments) {
        if (!segment.inUse || (floorsOnly && !segment.floor)) continue;
        // Each hit shortens the cast, so later segments only count when nearer.
        if (WallTest(segment, start, result.point, result.point, result.normal)) result.hit = true;
    }
    return result;
}

SegmentHit SegmentWorld::TestVolume(const BoundingVolume& volume, uint32_t filter) const
{
    SegmentHit result;
    if (!volume.IsFinite()) return result;
    for (const DynamicSegment& segment : segments) {
        if (!segment.inUse || !(filter & (segment.floor ? kFloors : kWalls))) continue;
        if (VolumeTouches(volume, segment, result.normal)) {
            result.hit = true;
            return result;
        }
    }
    return result;
}

}  // namespace KEngine
