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
#include <span>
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

    // Inline, since every cast and volume test of a script starts here.
    static SegmentWorld& Get()
    {
        static SegmentWorld world;
        return world;
    }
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
    // change. Each block of up to two by two cells and each column lists its floors, its walls
    // and both, so that a test of one kind sees none of the other and a small box reads one list.
    // Near gives, in array order, every segment in use of a kind in filter whose box may come
    // within reach of the box low-high; a superset of what the exact test admits, so results stay
    // the same.
    void BuildGrid() const;
    inline std::span<const int32_t> Near(Vec2 low, Vec2 high, float size, float reach, uint32_t filter) const;
    // Near's lists while the grid is not usable, and for a box over more cells than a block or a
    // column: every segment of the kinds, and the cells' lists merged. Apart, so that the common
    // case stays small.
    [[gnu::noinline]] std::span<const int32_t> Everything(uint32_t kinds) const;
    [[gnu::noinline]] std::span<const int32_t> Merged(int32_t c0, int32_t c1, int32_t r0, int32_t r1,
                                                       uint32_t kinds) const;

    KArray<DynamicSegment> segments;

    mutable bool gridStale = true;
    mutable bool gridUsable = false;  // false while a segment in use has an infinite box
    mutable Vec2 gridOrigin;
    mutable Vec2 gridScale;  // cells per unit
    mutable int32_t gridColumns = 1;
    mutable int32_t gridRows = 1;
    mutable float largestSize = 0.0f;
    // A listed segment's kind (0 when not listed) and cells.
    struct SegmentCells {
        uint32_t kind = 0;
        int32_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    };
    mutable std::vector<SegmentCells> segmentCells;
    // Segment indices by bin, each bin's in array order; filled at the first test that wants them.
    struct Bins {
        bool filled = false;
        std::vector<int32_t> starts;  // bin b lists entries[starts[b], starts[b + 1])
        std::vector<int32_t> entries;
        std::span<const int32_t> Of(size_t bin) const
        {
            return {entries.data() + starts[bin], entries.data() + starts[bin + 1]};
        }
    };
    // Blocks of one or two cells across and up, each by its lowest cell, in the order of
    // across + 2 x up for cells past the first; and whole columns.
    enum BinShape { kCell, kPairAcross, kPairUp, kSquare, kColumn };
    const Bins& Listed(BinShape shape, uint32_t kinds) const
    {
        const Bins& list = bins[shape][kinds - 1];
        return list.filled ? list : Fill(shape, kinds);
    }
    const Bins& Fill(BinShape shape, uint32_t kinds) const;
    // By shape, then by the kinds less one: floors, walls, both.
    mutable Bins bins[5][3];
    // Scratch of Near, kept so that a test allocates nothing.
    mutable std::vector<uint64_t> nearMarks;
    mutable std::vector<int32_t> nearList;
};

}  // namespace KEngine
