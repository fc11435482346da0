// The plane of a triangle and the segment tests that the render items' picks rest on, with the
// few vector operations they need.
#pragma once

#include <cmath>

#include "engine/foundation/KMath.h"

namespace KEngine {

inline Vec3 Add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 Sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 Mul(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline float Length(Vec3 a) { return std::sqrt(Dot(a, a)); }
// v / |v|; a vector of length 0 stays (0, 0, 0), so a degenerate face adds nothing.
inline Vec3 Normalise(Vec3 v)
{
    const float length = Length(v);
    return length > 0.0f ? Mul(v, 1.0f / length) : Vec3{};
}

struct Plane {
    Vec3 normal;
    float distance = 0.0f;
};

// normal = normalise((q1 - q2) x (q0 - q2)), distance = q2 . normal.
Plane PlaneFromTriangle(Vec3 q0, Vec3 q1, Vec3 q2);

// The segment from s to e crossing the triangle strictly inside its edges: the distance from s to
// the hit and the triangle's normal. False for a degenerate triangle and for a segment parallel to
// its plane.
bool SegmentTriangleIntersect(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 s, Vec3 e, float& distance, Vec3& normal);

// The segment clipped against the box's six half-spaces still has a part inside.
bool SegmentIntersectsBox(Vec3 s, Vec3 e, Vec3 boxMin, Vec3 boxMax);

}  // namespace KEngine
