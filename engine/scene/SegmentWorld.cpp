#include "engine/scene/SegmentWorld.h"

#include <algorithm>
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

// The capsule c0 -> c1 (direction c) of radius r touches the segment.
bool CapsuleTest(const DynamicSegment& segment, Vec2 c0, Vec2 c1, const Direction& c, float r, Vec2& normal)
{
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

Vec2 Low(Vec2 a, Vec2 b) { return {std::min(a.x, b.x), std::min(a.y, b.y)}; }
Vec2 High(Vec2 a, Vec2 b) { return {std::max(a.x, b.x), std::max(a.y, b.y)}; }

float SizeOf(Vec2 low, Vec2 high)
{
    return std::max({std::fabs(low.x), std::fabs(low.y), std::fabs(high.x), std::fabs(high.y)});
}

// The reach widened by the rounding of the exact tests, which grows with the coordinates.
float Slack(float reach, float sizes) { return reach + 1e-3f + 1e-5f * sizes; }

// The box comes within reach of the segment's. The slack covers the rounding of the exact tests,
// so skipping a segment out of it changes no result; NaN boxes are never near, as NaN never
// touches.
bool NearSegment(Vec2 low, Vec2 high, float size, const DynamicSegment& segment, float reach)
{
    const float slack = Slack(reach, size + segment.size);
    // All four at once: most candidates fail one, and which one is anyone's guess.
    return (low.x - slack <= segment.high.x) & (segment.low.x - slack <= high.x) & (low.y - slack <= segment.high.y) &
           (segment.low.y - slack <= high.y);
}

// A volume placed in the world once for all segments: a capsule's or circle's core, a point's
// sweep, and the box its touches lie in.
struct PlacedVolume {
    Vec2 c0, c1;
    Direction core{};
    float radius = 0.0f;
    Vec2 low, high;
    float size = 0.0f;
};

PlacedVolume Place(const BoundingVolume& volume)
{
    PlacedVolume placed;
    switch (volume.type) {
    case BoundingVolume::kCapsule: {
        const auto& capsule = static_cast<const CapsuleBV&>(volume);
        placed.c0 = capsule.ToWorld(capsule.from), placed.c1 = capsule.ToWorld(capsule.to);
        placed.radius = capsule.radius;
        break;
    }
    case BoundingVolume::kCircle: {
        const auto& circle = static_cast<const CircleBV&>(volume);
        placed.c0 = placed.c1 = circle.ToWorld(circle.centre);
        placed.radius = circle.radius;
        break;
    }
    case BoundingVolume::kPoint: {
        const auto& point = static_cast<const PointBV&>(volume);
        placed.c0 = point.ToWorld(point.from), placed.c1 = point.ToWorld(point.to);
        break;
    }
    case BoundingVolume::kBox: {
        const auto& box = static_cast<const BoxBV&>(volume);
        const Vec2 a = box.ToWorld(box.min), b = box.ToWorld(box.max);
        const Vec2 c = box.ToWorld({box.min.x, box.max.y}), d = box.ToWorld({box.max.x, box.min.y});
        placed.c0 = Low(Low(a, b), Low(c, d)), placed.c1 = High(High(a, b), High(c, d));
        break;
    }
    default: break;
    }
    placed.core = DirectionOf(placed.c0, placed.c1);
    placed.low = Low(placed.c0, placed.c1), placed.high = High(placed.c0, placed.c1);
    placed.size = SizeOf(placed.low, placed.high);
    return placed;
}

bool VolumeTouches(const BoundingVolume& volume, const PlacedVolume& placed, const DynamicSegment& segment,
                   Vec2& normal)
{
    if (!NearSegment(placed.low, placed.high, placed.size, segment, std::fabs(placed.radius))) return false;
    switch (volume.type) {
    case BoundingVolume::kCapsule:
    case BoundingVolume::kCircle:
        return CapsuleTest(segment, placed.c0, placed.c1, placed.core, placed.radius, normal);
    case BoundingVolume::kPoint: {
        if (!SegmentsMeet(placed.c0, placed.c1, segment.first, segment.second)) return false;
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

// [SECTION] Broad phase

constexpr int32_t kMaxCellsPerSide = 256;

// Cells along a side of the given extent; 1 when the extent or the cell size is degenerate.
int32_t CellCount(float extent, float cell)
{
    if (!(cell > 0.0f)) return 1;
    const float count = std::ceil(extent / cell);
    if (!(count >= 1.0f)) return 1;
    return count >= float(kMaxCellsPerSide) ? kMaxCellsPerSide : int32_t(count);
}

// The cell of a coordinate along one side, clamped to the grid. It never decreases as the
// coordinate grows, so boxes that overlap have cell ranges that overlap; a NaN takes the whole
// side. Clamped before the conversion, without a branch: the order of each min and max picks
// where a NaN goes.
int32_t CellOf(float at, float origin, float scale, int32_t count, bool upper)
{
    const float cell = (at - origin) * scale, last = float(count - 1);
    return int32_t(upper ? std::max(0.0f, std::min(last, cell)) : std::min(last, std::max(0.0f, cell)));
}

bool IsFinite(Vec2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

}  // namespace

void SegmentWorld::BuildGrid() const
{
    gridStale = false;
    gridUsable = true;
    largestSize = 0.0f;
    // A NaN box is never near anything, so it is left out.
    auto listed = [](const DynamicSegment& s) { return s.inUse && s.low.x <= s.high.x && s.low.y <= s.high.y; };
    Vec2 low{0.0f, 0.0f}, high{0.0f, 0.0f};
    int32_t count = 0;
    for (const DynamicSegment& segment : segments) {
        if (!listed(segment)) continue;
        if (!IsFinite(segment.low) || !IsFinite(segment.high)) {
            gridUsable = false;
            return;
        }
        low = count ? Low(low, segment.low) : segment.low;
        high = count ? High(high, segment.high) : segment.high;
        largestSize = std::max(largestSize, segment.size);
        ++count;
    }
    // About one cell per segment, as square as the extent allows.
    const float width = high.x - low.x, height = high.y - low.y;
    const float cell = count ? std::max(std::sqrt(width * height / float(count)), std::max(width, height) / float(count))
                             : 0.0f;
    gridOrigin = low;
    gridColumns = CellCount(width, cell), gridRows = CellCount(height, cell);
    gridScale = {width > 0.0f ? float(gridColumns) / width : 0.0f, height > 0.0f ? float(gridRows) / height : 0.0f};

    // Each listed segment's kind and cells, found once for all the lists.
    segmentCells.assign(size_t(segments.Count()), SegmentCells{});
    for (int32_t i = 0; i < segments.Count(); ++i) {
        const DynamicSegment& segment = segments[i];
        if (!listed(segment)) continue;
        segmentCells[size_t(i)] = {segment.floor ? kFloors : kWalls,
                                   CellOf(segment.low.x, gridOrigin.x, gridScale.x, gridColumns, false),
                                   CellOf(segment.high.x, gridOrigin.x, gridScale.x, gridColumns, true),
                                   CellOf(segment.low.y, gridOrigin.y, gridScale.y, gridRows, false),
                                   CellOf(segment.high.y, gridOrigin.y, gridScale.y, gridRows, true)};
    }
    for (auto& shape : bins)
        for (Bins& list : shape) list.filled = false;
    nearMarks.assign(size_t(segments.Count() + 63) / 64, 0);
    nearList.reserve(size_t(segments.Count()));
}

const SegmentWorld::Bins& SegmentWorld::Fill(BinShape shape, uint32_t kinds) const
{
    Bins& list = bins[shape][kinds - 1];
    list.filled = true;
    // Blocks by their lowest cell, those that take in any of the segment's cells.
    const int32_t across = shape == kPairAcross || shape == kSquare ? 2 : 1;
    const int32_t up = shape == kPairUp || shape == kSquare ? 2 : 1;
    auto forBins = [&](const SegmentCells& s, auto&& visit) {
        if (shape == kColumn) {
            for (int32_t c = s.c0; c <= s.c1; ++c) visit(c);
            return;
        }
        for (int32_t r = std::max(s.r0 - up + 1, 0); r <= std::min(s.r1, gridRows - up); ++r)
            for (int32_t c = std::max(s.c0 - across + 1, 0); c <= std::min(s.c1, gridColumns - across); ++c)
                visit(r * gridColumns + c);
    };
    list.starts.assign(size_t(shape == kColumn ? gridColumns : gridColumns * gridRows) + 1, 0);
    for (const SegmentCells& s : segmentCells)
        if (s.kind & kinds) forBins(s, [&](int32_t b) { ++list.starts[size_t(b) + 1]; });
    for (size_t b = 1; b < list.starts.size(); ++b) list.starts[b] += list.starts[b - 1];
    list.entries.resize(size_t(list.starts.back()));
    // Filled through the starts, which move to the next bin's start on the way.
    for (size_t i = 0; i < segmentCells.size(); ++i)
        if (segmentCells[i].kind & kinds)
            forBins(segmentCells[i], [&](int32_t b) { list.entries[size_t(list.starts[size_t(b)]++)] = int32_t(i); });
    for (size_t b = list.starts.size() - 1; b > 0; --b) list.starts[b] = list.starts[b - 1];
    list.starts[0] = 0;
    return list;
}

// Inlined into both tests: its common path is short, and a call would cost as much again.
[[gnu::always_inline]] inline std::span<const int32_t> SegmentWorld::Near(Vec2 low, Vec2 high, float size, float reach,
                                                                        uint32_t filter) const
{
    if (gridStale) BuildGrid();
    const uint32_t kinds = filter & (kFloors | kWalls);
    if (!kinds) return {};
    if (!gridUsable) return Everything(kinds);
    // The exact test's slack against the largest segment, which is at least its slack against
    // any one, widened far past the rounding of its subtractions at these sizes: no box it admits
    // falls outside the cells walked.
    const float slack = Slack(reach, size + largestSize) * 1.001f + Slack(0.0f, size + largestSize);
    const int32_t c0 = CellOf(low.x - slack, gridOrigin.x, gridScale.x, gridColumns, false);
    const int32_t c1 = CellOf(high.x + slack, gridOrigin.x, gridScale.x, gridColumns, true);
    const int32_t r0 = CellOf(low.y - slack, gridOrigin.y, gridScale.y, gridRows, false);
    const int32_t r1 = CellOf(high.y + slack, gridOrigin.y, gridScale.y, gridRows, true);
    // A box within a block of up to two by two cells, or within one column (a probe down), reads
    // a list as it stands.
    const int32_t across = c1 - c0, up = r1 - r0;  // cells past the first
    if (across <= 1 && up <= 1) return Listed(BinShape(across + 2 * up), kinds).Of(size_t(r0 * gridColumns + c0));
    if (!across) return Listed(kColumn, kinds).Of(size_t(c0));
    return Merged(c0, c1, r0, r1, kinds);
}

std::span<const int32_t> SegmentWorld::Everything(uint32_t kinds) const
{
    nearList.clear();
    for (int32_t i = 0; i < segments.Count(); ++i)
        if (segments[i].inUse && (kinds & (segments[i].floor ? kFloors : kWalls))) nearList.push_back(i);
    return nearList;
}

std::span<const int32_t> SegmentWorld::Merged(int32_t c0, int32_t c1, int32_t r0, int32_t r1, uint32_t kinds) const
{
    const Bins& cells = Listed(kCell, kinds);
    for (int32_t r = r0; r <= r1; ++r)
        for (int32_t c = c0; c <= c1; ++c)
            for (const int32_t i : cells.Of(size_t(r * gridColumns + c)))
                nearMarks[size_t(i) >> 6] |= uint64_t(1) << (i & 63);
    // The marks give array order and drop segments found in several cells.
    nearList.clear();
    for (size_t word = 0; word < nearMarks.size(); ++word) {
        for (uint64_t bits = nearMarks[word]; bits; bits &= bits - 1)
            nearList.push_back(int32_t(word * 64 + size_t(__builtin_ctzll(bits))));
        nearMarks[word] = 0;
    }
    return nearList;
}

void SegmentWorld::Reset()
{
    segments.Free();
    gridStale = true;
}

int32_t SegmentWorld::AllocDynamicSegment()
{
    for (int32_t i = 0; i < segments.Count(); ++i) {
        if (!segments[i].inUse) {
            segments[i].inUse = true;
            gridStale = true;
            return i;
        }
    }
    segments.Append(DynamicSegment{});
    gridStale = true;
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
    segment.low = Low(first, second), segment.high = High(first, second);
    segment.size = SizeOf(segment.low, segment.high);
    gridStale = true;
}

void SegmentWorld::DisableDynamicSegment(int32_t index)
{
    if (!segments.IsValidIndex(index)) return;
    segments[index].inUse = false;
    gridStale = true;
}

bool SegmentWorld::AddStaticSegment(Vec2, Vec2, bool) { return false; }

SegmentHit SegmentWorld::CastSegment(Vec2 start, Vec2 end, bool floorsOnly, Vec2 normal) const
{
    SegmentHit result{false, end, normal};
    Vec2 low = Low(start, end), high = High(start, end);
    float size = SizeOf(low, high);
    for (const int32_t i : Near(low, high, size, 0.0f, floorsOnly ? kFloors : kFloors | kWalls)) {
        const DynamicSegment& segment = segments[i];
        if (!NearSegment(low, high, size, segment, 0.0f)) continue;
        // Each hit shortens the cast, so later segments only count when nearer.
        if (WallTest(segment, start, result.point, result.point, result.normal)) {
            result.hit = true;
            low = Low(start, result.point), high = High(start, result.point), size = SizeOf(low, high);
        }
    }
    return result;
}

SegmentHit SegmentWorld::TestVolume(const BoundingVolume& volume, uint32_t filter) const
{
    SegmentHit result;
    if (!volume.IsFinite()) return result;
    const PlacedVolume placed = Place(volume);
    for (const int32_t i : Near(placed.low, placed.high, placed.size, std::fabs(placed.radius), filter)) {
        if (VolumeTouches(volume, placed, segments[i], result.normal)) {
            result.hit = true;
            return result;
        }
    }
    return result;
}

}  // namespace KEngine
