// Bounding volumes: the 2-D collision shapes of sprites, placed in the world by a position and a
// rotation (sine and cosine of the owner's angle). Shapes are in the volume's local frame; a
// local point (lx, ly) is at position + (c lx - s ly, s lx + c ly) in the world.
//
// Intersect is a double dispatch: the volume's own kind picks the override, the other's type
// picks the pair test. Each unordered pair of kinds has one test, the same from either side.
// A volume whose position, rotation or shape is not finite touches nothing, so one bad frame of
// a sprite cannot make it touch everything.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>

#include "engine/foundation/KMath.h"

namespace KEngine {

class BoundingVolume {
public:
    static constexpr int32_t kPoint = 0;
    static constexpr int32_t kCircle = 1;
    static constexpr int32_t kCapsule = 2;
    static constexpr int32_t kBox = 3;

    explicit BoundingVolume(int32_t type) : type(type) {}
    virtual ~BoundingVolume() = default;
    BoundingVolume(const BoundingVolume&) = delete;
    BoundingVolume& operator=(const BoundingVolume&) = delete;

    // False for a null volume and for a type outside the four kinds.
    virtual bool Intersect(const BoundingVolume* other) const = 0;

    // The position, the rotation and the shape are finite.
    bool IsFinite() const;
    // A local point in the world.
    Vec2 ToWorld(Vec2 local) const
    {
        return {position.x + cosine * local.x - sine * local.y, position.y + sine * local.x + cosine * local.y};
    }
    // A world point in the local frame.
    Vec2 ToLocal(Vec2 world) const
    {
        const Vec2 d{world.x - position.x, world.y - position.y};
        return {cosine * d.x + sine * d.y, cosine * d.y - sine * d.x};
    }

    const int32_t type;
    Vec2 position;
    float sine = 0.0f;
    float cosine = 1.0f;

protected:
    virtual bool ShapeIsFinite() const = 0;
};

// A swept point: where it was at the last projection to where it is now.
class PointBV final : public BoundingVolume {
public:
    PointBV() : BoundingVolume(kPoint) {}
    bool Intersect(const BoundingVolume* other) const override;

    Vec2 from;
    Vec2 to;

protected:
    bool ShapeIsFinite() const override;
};

class CircleBV final : public BoundingVolume {
public:
    CircleBV() : BoundingVolume(kCircle) {}
    bool Intersect(const BoundingVolume* other) const override;

    Vec2 centre;
    float radius = 0.0f;

protected:
    bool ShapeIsFinite() const override;
};

class CapsuleBV final : public BoundingVolume {
public:
    CapsuleBV() : BoundingVolume(kCapsule) {}
    bool Intersect(const BoundingVolume* other) const override;

    Vec2 from;
    Vec2 to;
    float radius = 0.0f;

protected:
    bool ShapeIsFinite() const override;
};

// Axis-aligned in its local frame, min <= max on both axes.
class BoxBV final : public BoundingVolume {
public:
    BoxBV() : BoundingVolume(kBox) {}
    bool Intersect(const BoundingVolume* other) const override;

    Vec2 min;
    Vec2 max;

protected:
    bool ShapeIsFinite() const override;
};

// Scripts number the kinds 1 point, 2 circle, 3 capsule, 4 box; -1 for any other code.
int32_t BoundingVolumeTypeFromScript(int32_t scriptCode);
// A new volume of the kind a script code names, null for any other code.
std::unique_ptr<BoundingVolume> MakeBoundingVolume(int32_t scriptCode);

// The segments a->b and c->e meet, ends included; parallel and degenerate segments never do.
bool SegmentsMeet(Vec2 a, Vec2 b, Vec2 c, Vec2 e);
// The segment a->b meets the axis-aligned rectangle min..max, edges included: clipped to the
// rectangle's x range, its y range meets the rectangle's.
bool SegmentMeetsRect(Vec2 a, Vec2 b, Vec2 min, Vec2 max);

// Divides v by its length unless that is 0, and returns the length.
inline float Vec2Normalize(Vec2& v)
{
    const float length = std::sqrt(v.x * v.x + v.y * v.y);
    if (length != 0.0f) {
        v.x /= length;
        v.y /= length;
    }
    return length;
}

}  // namespace KEngine
