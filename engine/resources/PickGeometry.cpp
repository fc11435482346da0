/*
 * Tests a segment against a triangle and against an axis-aligned box. The triangle test finds
 * where the segment meets the plane from PlaneFromTriangle, then checks that point against the
 * edges through two weights. The box test shortens the segment plane by plane until nothing or an
 * inner part is left.
 */
#include "engine/resources/PickGeometry.h"

namespace KEngine {

Plane PlaneFromTriangle(Vec3 q0, Vec3 q1, Vec3 q2)
{
    Plane plane;
    plane.normal = Normalise(Cross(Sub(q1, q2), Sub(q0, q2)));
    plane.distance = Dot(q2, plane.normal);
    return plane;
}

bool SegmentTriangleIntersect(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 s, Vec3 e, float& distance, Vec3& normal)
{
    const Plane plane = PlaneFromTriangle(p2, p1, p0);
    const Vec3 n = plane.normal;
    if (Dot(n, n) == 0.0f) return false;
    const float a = Dot(n, s) - plane.distance;
    const float b = Dot(n, e) - plane.distance;
    if (a * b > 0.0f) return false;
    // Parallel to the plane, or lying in it: no single hit point.
    if (a == b) return false;
    // a and b are the signed distances of the two ends: 1 and -3 give 1 / 4, a quarter of the way
    // from s to e.
    const Vec3 hit = Add(s, Mul(Sub(e, s), a / (a - b)));

    const Vec3 q1 = Normalise(Cross(n, Sub(p1, p0)));
    const float w2 = (Dot(q1, hit) - Dot(q1, p0)) / (Dot(q1, p2) - Dot(q1, p0));
    const Vec3 q2 = Normalise(Cross(n, Sub(p0, p2)));
    const float w1 = (Dot(q2, hit) - Dot(q2, p2)) / (Dot(q2, p1) - Dot(q2, p2));
    // Written as a negation so that a NaN weight counts as a miss.
    if (!(w2 >= 0.000001f && w1 >= 0.000001f && w1 + w2 <= 0.999999f)) return false;
    normal = n;
    distance = Length(Sub(hit, s));
    return true;
}

namespace {

float& Axis(Vec3& v, int axis) { return axis == 0 ? v.x : axis == 1 ? v.y : v.z; }

// Keeps the part of the segment with sign * (coordinate - bound) <= 0; false when none is left.
bool Clip(Vec3& s, Vec3& e, int axis, float bound, float sign)
{
    const bool sOut = sign * (Axis(s, axis) - bound) > 0.0f;
    const bool eOut = sign * (Axis(e, axis) - bound) > 0.0f;
    if (sOut && eOut) return false;
    if (sOut == eOut) return true;
    const float t = (bound - Axis(s, axis)) / (Axis(e, axis) - Axis(s, axis));
    const Vec3 onPlane = Add(s, Mul(Sub(e, s), t));
    (sOut ? s : e) = onPlane;
    return true;
}

}  // namespace

bool SegmentIntersectsBox(Vec3 s, Vec3 e, Vec3 boxMin, Vec3 boxMax)
{
    // Each Clip works on what the previous one left of s and e, which are this function's own
    // copies.
    for (int axis = 0; axis < 3; ++axis) {
        Vec3 lo = boxMin, hi = boxMax;
        if (!Clip(s, e, axis, Axis(hi, axis), 1.0f)) return false;
        if (!Clip(s, e, axis, Axis(lo, axis), -1.0f)) return false;
    }
    return true;
}

}  // namespace KEngine
