/*
 * Decides whether two placed and rotated volumes overlap. Each Intersect goes through Dispatch,
 * which refuses null or non-finite volumes and picks the Pair overload by the other volume's type
 * tag; overloads with the types swapped forward to the main one. A PointBV is tested as the
 * segment between its from and to, a capsule as a segment with a radius. Tests against a box move
 * the other shape into the box's own frame, where its sides are axis-aligned, and the rest work in
 * world space.
 */
#include "engine/scene/BoundingVolume.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

namespace KEngine {

namespace {

// A capsule shorter than this is tested against a swept point as the point it nearly is.
constexpr float kShortCapsule = 0.000001f;

// [SECTION] Vector pieces

Vec2 Sub(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
float Dot(Vec2 a, Vec2 b) { return a.x * b.x + a.y * b.y; }
// Zero when the vectors are parallel or one of them is zero, which SegmentsMeet uses as its
// refusal.
float Cross(Vec2 a, Vec2 b) { return a.x * b.y - a.y * b.x; }
float Length2(Vec2 v) { return Dot(v, v); }
// All finite in one test, without a branch apiece: v * 0 is 0 for a finite v and NaN otherwise.
bool Finite(std::initializer_list<float> values)
{
    // Infinity times 0 is NaN as well, and a NaN stays in the sum and fails the final comparison.
    // This depends on strict floating-point rules; a fast-math build may fold v * 0 to 0.
    float zero = 0.0f;
    for (const float v : values) zero += v * 0.0f;
    return zero == 0.0f;
}

// Where q projects on a->b: t along the segment, and the distance from the segment's line.
struct Projection {
    float t;
    float length;
    float perpendicular;
    // Strict at both ends, so a segment of length 0 has no inside and callers fall back to its end
    // points.
    bool Inside() const { return 0.0f < t && t < length; }
};

Projection Project(Vec2 q, Vec2 a, Vec2 b)
{
    // d becomes the unit direction and n is d turned by a quarter, so the dot products are
    // distances along and across the line. For a (0, 0), b (10, 0) and q (3, 4), t is 3, length 10
    // and perpendicular 4.
    Vec2 d = Sub(b, a);
    float length = Vec2Normalize(d);
    Vec2 aq = Sub(q, a);
    Vec2 n{d.y, -d.x};
    return {Dot(d, aq), length, std::fabs(Dot(n, aq))};
}

// q projects strictly inside a->b, strictly closer than r to it.
bool ProjectsWithin(Vec2 q, Vec2 a, Vec2 b, float r)
{
    Projection p = Project(q, a, b);
    return p.Inside() && p.perpendicular < r;
}

// q is strictly closer than r to the segment a->b.
bool NearSegment(Vec2 q, Vec2 a, Vec2 b, float r)
{
    Projection p = Project(q, a, b);
    if (p.Inside()) return p.perpendicular < r;
    // Outside the span the nearest point is the end on q's side.
    return Length2(Sub(q, p.t <= 0.0f ? a : b)) < r * r;
}

// Two segments closer than r: end pairs, end projections, then the crossing. With shortCase, a
// second segment shorter than kShortCapsule only counts its first end's projection.
bool SegmentsWithin(Vec2 p0, Vec2 p1, Vec2 c0, Vec2 c1, float r, bool shortCase)
{
    // Segments that do not cross are closest at an end of one of them, so ends and projections
    // settle those cases. Crossing segments can have all ends far away: (-10, 0) to (10, 0) and
    // (0, -10) to (0, 10) with r 1 are found by SegmentsMeet alone.
    const float r2 = r * r;
    if (Length2(Sub(p0, c0)) < r2 || Length2(Sub(p1, c0)) < r2 || Length2(Sub(p0, c1)) < r2 ||
        Length2(Sub(p1, c1)) < r2)
        return true;
    // Returns before anything is projected onto the second segment, whose direction means little
    // at this length.
    if (shortCase && std::sqrt(Length2(Sub(c1, c0))) < kShortCapsule) return ProjectsWithin(c0, p0, p1, r);
    if (ProjectsWithin(p0, c0, c1, r) || ProjectsWithin(p1, c0, c1, r) || ProjectsWithin(c0, p0, p1, r) ||
        ProjectsWithin(c1, p0, p1, r))
        return true;
    return SegmentsMeet(p0, p1, c0, c1);
}

// All four points strictly beyond one side of the box.
bool AllBeyondOneSide(const std::array<Vec2, 4>& p, Vec2 min, Vec2 max)
{
    // Strict comparisons: a corner lying on the side's line is not beyond it, so touching boxes
    // count as overlapping.
    auto all = [&](auto beyond) { return std::all_of(p.begin(), p.end(), beyond); };
    return all([&](Vec2 q) { return q.x < min.x; }) || all([&](Vec2 q) { return q.x > max.x; }) ||
           all([&](Vec2 q) { return q.y < min.y; }) || all([&](Vec2 q) { return q.y > max.y; });
}

// A point of one volume's frame in another's.
Vec2 Into(const BoundingVolume& frame, const BoundingVolume& from, Vec2 local)
{
    return frame.ToLocal(from.ToWorld(local));
}

// [SECTION] The ten pair tests

bool Pair(const PointBV& p, const PointBV& q)
{
    // Two paths that are parallel, or a point that does not move, give no hit here, because
    // SegmentsMeet refuses them.
    return SegmentsMeet(p.ToWorld(p.from), p.ToWorld(p.to), q.ToWorld(q.from), q.ToWorld(q.to));
}

bool Pair(const PointBV& p, const CircleBV& c)
{
    Vec2 a = p.ToWorld(p.from), b = p.ToWorld(p.to), centre = c.ToWorld(c.centre);
    Projection t = Project(centre, a, b);
    const float r = c.radius;
    // Strict, so a path that just touches the circle misses, whereas two touching circles hit.
    if (t.Inside()) return r > t.perpendicular;
    return r * r > Length2(Sub(centre, t.t <= 0.0f ? a : b));
}

bool Pair(const PointBV& p, const CapsuleBV& c)
{
    return SegmentsWithin(p.ToWorld(p.from), p.ToWorld(p.to), c.ToWorld(c.from), c.ToWorld(c.to), c.radius, true);
}

bool Pair(const PointBV& p, const BoxBV& box)
{
    return SegmentMeetsRect(Into(box, p, p.from), Into(box, p, p.to), box.min, box.max);
}

bool Pair(const CircleBV& c, const CircleBV& d)
{
    float sum = c.radius + d.radius;
    // Comparing squares avoids a root. Radii 2 and 3 with centres 5 apart give 25 <= 25, a hit.
    return Length2(Sub(c.ToWorld(c.centre), d.ToWorld(d.centre))) <= sum * sum;
}

bool Pair(const CircleBV& c, const CapsuleBV& k)
{
    Vec2 centre = c.ToWorld(c.centre), a = k.ToWorld(k.from), b = k.ToWorld(k.to);
    float sum = c.radius + k.radius;
    float r2 = sum * sum;
    if (Length2(Sub(centre, a)) < r2 || Length2(Sub(centre, b)) < r2) return true;
    Projection t = Project(centre, a, b);
    return t.Inside() && t.perpendicular * t.perpendicular < r2;
}

bool Pair(const CircleBV& c, const BoxBV& box)
{
    Vec2 q = Into(box, c, c.centre);
    // ex and ey lead from the nearest point of the box to the centre, and are 0 where the centre
    // lies within the box's range. For a box from 0 to 10 and a centre at (13, 14) they are 3 and
    // 4, so radius 5 just hits.
    float ex = q.x > box.max.x ? q.x - box.max.x : q.x < box.min.x ? q.x - box.min.x : 0.0f;
    float ey = q.y > box.max.y ? q.y - box.max.y : q.y < box.min.y ? q.y - box.min.y : 0.0f;
    return c.radius * c.radius >= ex * ex + ey * ey;
}

bool Pair(const CapsuleBV& c, const CapsuleBV& d)
{
    // Adding the radii reduces two capsules to two bare segments closer than the sum.
    return SegmentsWithin(c.ToWorld(c.from), c.ToWorld(c.to), d.ToWorld(d.from), d.ToWorld(d.to),
                          c.radius + d.radius, false);
}

bool Pair(const CapsuleBV& c, const BoxBV& box)
{
    const Vec2 a = Into(box, c, c.from), b = Into(box, c, c.to);
    const Vec2 min = box.min, max = box.max;
    const float r = c.radius;
    // Both ends beyond one side of the box grown by the radius cannot reach it.
    if ((a.x < min.x - r && b.x < min.x - r) || (a.y < min.y - r && b.y < min.y - r) ||
        (a.x > max.x + r && b.x > max.x + r) || (a.y > max.y + r && b.y > max.y + r))
        return false;
    // An end level with a side hits when it is closer than r to that side's line, from within or
    // without.
    for (Vec2 e : {a, b}) {
        if (e.x >= min.x && e.x <= max.x && (std::fabs(e.y - min.y) < r || std::fabs(e.y - max.y) < r)) return true;
        if (e.y >= min.y && e.y <= max.y && (std::fabs(e.x - min.x) < r || std::fabs(e.x - max.x) < r)) return true;
    }
    // Covers a capsule whose middle passes a corner while both ends are far from the box.
    for (Vec2 corner : {max, Vec2{min.x, max.y}, Vec2{max.x, min.y}, min})
        if (NearSegment(corner, a, b, r)) return true;
    // Far from every edge and corner: the segment itself may still cross or lie in the box.
    return SegmentMeetsRect(a, b, min, max);
}

bool Pair(const BoxBV& p, const BoxBV& q)
{
    auto cornersIn = [](const BoxBV& frame, const BoxBV& box) {
        return std::array<Vec2, 4>{Into(frame, box, box.min), Into(frame, box, {box.max.x, box.min.y}),
                                   Into(frame, box, box.max), Into(frame, box, {box.min.x, box.max.y})};
    };
    // Both frames are needed. With q from 0 to 10 on each axis and p of half side 6 centred at
    // (15, 15), turned 45 degrees, p has a corner near x 6.5, so q's sides do not separate them;
    // in p's frame q's nearest corner is 7.07 from the centre, beyond 6.
    return !AllBeyondOneSide(cornersIn(q, p), q.min, q.max) && !AllBeyondOneSide(cornersIn(p, q), p.min, p.max);
}

// The same tests with the volumes the other way round.
bool Pair(const CircleBV& c, const PointBV& p) { return Pair(p, c); }
bool Pair(const CapsuleBV& c, const PointBV& p) { return Pair(p, c); }
bool Pair(const BoxBV& b, const PointBV& p) { return Pair(p, b); }
bool Pair(const CapsuleBV& k, const CircleBV& c) { return Pair(c, k); }
bool Pair(const BoxBV& b, const CircleBV& c) { return Pair(c, b); }
bool Pair(const BoxBV& b, const CapsuleBV& c) { return Pair(c, b); }

// Self fixes the first type at compile time and the switch the second. The Pair overloads must be
// declared above, since argument-dependent lookup does not search the unnamed namespace.
template <typename Self>
bool Dispatch(const Self& self, const BoundingVolume* other)
{
    // Comparisons with NaN are false, which would make AllBeyondOneSide find no separation and
    // report a hit.
    if (!other || !self.IsFinite() || !other->IsFinite()) return false;
    // The casts are unchecked, so type must match the object's real class.
    switch (other->type) {
    case BoundingVolume::kPoint: return Pair(self, static_cast<const PointBV&>(*other));
    case BoundingVolume::kCircle: return Pair(self, static_cast<const CircleBV&>(*other));
    case BoundingVolume::kCapsule: return Pair(self, static_cast<const CapsuleBV&>(*other));
    case BoundingVolume::kBox: return Pair(self, static_cast<const BoxBV&>(*other));
    default: return false;
    }
}

}  // namespace

// [SECTION] Volumes

bool SegmentsMeet(Vec2 a, Vec2 b, Vec2 c, Vec2 e)
{
    // Solves a + t * r = c + u * s. For (0, 0) to (10, 0) and (4, -2) to (4, 6), k is -80, t is
    // 0.4 and u is 0.25, so they meet at (4, 0). Both ends count.
    Vec2 r = Sub(b, a), s = Sub(e, c);
    float k = Cross(s, r);
    // Parallel segments are refused even when they lie on one line and overlap.
    if (k == 0.0f) return false;
    Vec2 q = Sub(c, a);
    float t = -Cross(q, s) / k;
    float u = -Cross(q, r) / k;
    return t >= 0.0f && t <= 1.0f && u >= 0.0f && u <= 1.0f;
}

bool SegmentMeetsRect(Vec2 a, Vec2 b, Vec2 min, Vec2 max)
{
    // Also protects the division in clip: an end outside the x range now has its partner off that
    // side, so their x values differ.
    if ((a.x < min.x && b.x < min.x) || (a.x > max.x && b.x > max.x)) return false;
    auto clip = [&](Vec2 p, Vec2 q) {
        if (p.x >= min.x && p.x <= max.x) return p;
        float x = p.x < min.x ? min.x : max.x;
        return Vec2{x, p.y + (q.y - p.y) * ((x - p.x) / (q.x - p.x))};
    };
    // Once both ends are within the x range, the segment meets the rectangle exactly when its y
    // range does. For a rectangle from 0 to 10, (-5, 0) to (5, 10) is cut to start at (0, 5) and
    // hits.
    Vec2 ca = clip(a, b), cb = clip(b, a);
    return std::min(ca.y, cb.y) <= max.y && std::max(ca.y, cb.y) >= min.y;
}


bool BoundingVolume::IsFinite() const
{
    return Finite({position.x, position.y, sine, cosine}) && ShapeIsFinite();
}

bool PointBV::Intersect(const BoundingVolume* other) const { return Dispatch(*this, other); }
bool CircleBV::Intersect(const BoundingVolume* other) const { return Dispatch(*this, other); }
bool CapsuleBV::Intersect(const BoundingVolume* other) const { return Dispatch(*this, other); }
bool BoxBV::Intersect(const BoundingVolume* other) const { return Dispatch(*this, other); }

bool PointBV::ShapeIsFinite() const { return Finite({from.x, from.y, to.x, to.y}); }
bool CircleBV::ShapeIsFinite() const { return Finite({centre.x, centre.y, radius}); }
bool CapsuleBV::ShapeIsFinite() const { return Finite({from.x, from.y, to.x, to.y, radius}); }
bool BoxBV::ShapeIsFinite() const { return Finite({min.x, min.y, max.x, max.y}); }

int32_t BoundingVolumeTypeFromScript(int32_t scriptCode)
{
    // Script codes count from 1, so 3 becomes 2; the -1 for other codes reaches
    // MakeBoundingVolume's default and yields null.
    return scriptCode >= 1 && scriptCode <= 4 ? scriptCode - 1 : -1;
}

std::unique_ptr<BoundingVolume> MakeBoundingVolume(int32_t scriptCode)
{
    switch (BoundingVolumeTypeFromScript(scriptCode)) {
    case BoundingVolume::kPoint: return std::make_unique<PointBV>();
    case BoundingVolume::kCircle: return std::make_unique<CircleBV>();
    case BoundingVolume::kCapsule: return std::make_unique<CapsuleBV>();
    case BoundingVolume::kBox: return std::make_unique<BoxBV>();
    default: return nullptr;
    }
}

}  // namespace KEngine
