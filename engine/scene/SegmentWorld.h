// SegmentWorld: the scene's one 2-D collision world of one-sided line segments. A segment from A
// to B blocks what comes from its front, the side its normal n = (d.y, -d.x) points to, d being
// the unit direction A -> B (y up). One running leftwards within 45 degrees of the horizontal is
// a floor, with its front upwards; every other segment is a wall.
//
// Scripts own the segments: they allocate, place and free dynamic segments by index. The world
// lives for the process and is not cleared at scene loads. Static registration is never switched
// on, so AddStaticSegment refuses everything and the world is the dynamic segments alone.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KMath.h"

namespace KEngine {

class BoundingVolume;

struct DynamicSegment {
    Vec2 first;
    Vec2 second;
    bool inUse = true;
    bool floor = false;
    // Kept from the points, so that casts take no square root per segment.
    Vec2 direction;  // unit, first to second; (0, 0) for a zero length
    float length = 0.0f;
    Vec2 normal;     // the front
    // The box of the two points: a test whose reach stays out of it cannot touch the segment.
    Vec2 low;
    Vec2 high;
    float size = 0.0f;  // the largest coordinate's magnitude
};

struct SegmentHit {
    bool hit = false;
    Vec2 point;
    Vec2 normal;
};

class SegmentWorld {
public:
    static constexpr int32_t kGrowBy = 32;
    // A floor's unit vector from its second point to its first has an x above this.
    static constexpr float kFloorSlope = 0.707f;
    // TestVolume's filter bits.
    static constexpr uint32_t kFloors = 1;
    static constexpr uint32_t kWalls = 2;

    static SegmentWorld& Get();
    // Tests only: back to no segments.
    void Reset();

    // The first entry not in use, taken as it is, or a new one at the end.
    int32_t AllocDynamicSegment();
    // Places the entry's points and decides whether it is a floor; an index out of range is ignored.
    void SetDynamicSegment(int32_t index, Vec2 first, Vec2 second);
    // Frees the entry (its points stay); an index out of range is ignored.
    void DisableDynamicSegment(int32_t index);
    bool AddStaticSegment(Vec2 first, Vec2 second, bool floorsOnly);

    // The nearest front-side crossing of start -> end. Without a hit the point is end and the
    // normal is the one passed in.
    SegmentHit CastSegment(Vec2 start, Vec2 end, bool floorsOnly, Vec2 normal = {}) const;
    // The first admitted segment the volume touches, in array order, with a normal. A capsule and
    // a circle (a capsule of one point) are tested by their cores and radius, a point by its
    // sweep crossing the segment and a box by the segment meeting it; those two report the
    // segment's front normal.
    SegmentHit TestVolume(const BoundingVolume& volume, uint32_t filter) const;

    int32_t Count() const { return segments.Count(); }
    const DynamicSegment& Segment(int32_t index) const { return segments[index]; }

private:
    SegmentWorld() : segments(kGrowBy) {}

    // The broad phase: a uniform grid over the segments' boxes, rebuilt at the first test after a
    // change, with floors and walls listed apart so that a test of one kind sees none of the
    // other. Near lists, in array order, every segment in use of a kind in filter whose box may
    // come within reach of the box low-high; a superset of what the exact test admits, so results
    // stay the same.
    void BuildGrid() const;
    const std::vector<int32_t>& Near(Vec2 low, Vec2 high, float size, float reach, uint32_t filter) const;

    KArray<DynamicSegment> segments;

    mutable bool gridStale = true;
    mutable bool gridUsable = false;  // false while a segment in use has an infinite box
    mutable Vec2 gridOrigin;
    mutable Vec2 gridScale;  // cells per unit
    mutable int32_t gridColumns = 1;
    mutable int32_t gridRows = 1;
    mutable float largestSize = 0.0f;
    struct Cells {
        std::vector<int32_t> starts;  // cell c lists segments[starts[c], starts[c + 1])
        std::vector<int32_t> segments;
    };
    mutable Cells floorCells, wallCells;
    // Scratch of Near, kept so that a test allocates nothing.
    mutable std::vector<uint64_t> nearMarks;
    mutable std::vector<int32_t> nearList;
};

}  // namespace KEngine
