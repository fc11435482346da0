/*
 * Edits closed contours that nest as holes, and reads and writes them as text. An edit hands the
 * edges it would create to NewEdgesCross, which tests them against the contour, its parent,
 * siblings and holes; a crossing refuses the edit before a point has changed. After a move or an
 * insertion, RestoreWinding puts the order back if the shape has flipped. Reading builds the tree
 * by recursion through ReadContourBlock without these tests.
 */
#include "engine/scene/KContour.h"

#include <utility>

#include "engine/foundation/KLexer.h"
#include "engine/foundation/KStream.h"

namespace KEngine {

namespace {

// How far from its ends a crossing must be, in parts of each segment.
constexpr float kEndMargin = 0.00001f;
// The winding probe's distance to the right of the first edge.
constexpr float kProbeDistance = 0.001f;

// C++ keeps the sign of the dividend, so the count is added before a second modulo: with 5 points,
// -1 becomes (-1 + 5) % 5 = 4. The count must not be 0.
int32_t Wrap(int32_t index, int32_t count) { return (index % count + count) % count; }

// One of the edges of a contour crosses the segment a -> b; the skipped edges excepted.
bool CrossesEdges(const KArray<Vec2>& points, Vec2 a, Vec2 b, int32_t skipFirst = 0, int32_t skipCount = 0)
{
    const int32_t n = points.Count();
    if (n < 2) return false;
    for (int32_t j = 0; j < n; ++j) {
        // The wrapped difference is how far edge j lies past skipFirst, so the skipped run may
        // pass the end: with n = 5, skipFirst 4 and skipCount 2, edges 4 and 0 are left out.
        if (skipCount > 0 && Wrap(j - skipFirst, n) < skipCount) continue;
        if (SegmentsCross(a, b, points[j], points[(j + 1) % n])) return true;
    }
    return false;
}

}  // namespace

// [SECTION] The shared tests

bool SegmentsCross(Vec2 p1, Vec2 p2, Vec2 q1, Vec2 q2)
{
    const float den = (q1.x - q2.x) * (p1.y - p2.y) - (q1.y - q2.y) * (p1.x - p2.x);
    const float sNumerator = (p1.x - p2.x) * (q2.y - p2.y) - (p1.y - p2.y) * (q2.x - p2.x);
    const float tNumerator = (q1.x - q2.x) * (q2.y - p2.y) - (q2.x - p2.x) * (q1.y - q2.y);
    // Dividing by 0 would give NaN for segments on one line and infinities for parallel ones.
    if (den == 0.0f) return sNumerator == 0.0f && tNumerator == 0.0f;
    // t runs from p2 to p1 and s from q2 to q1. For (0,0)-(2,2) and (0,2)-(2,0), den is 8 and both
    // numerators are 4, so the crossing is at 0.5 on both.
    const float s = sNumerator / den, t = tNumerator / den;
    // Neighbouring edges meet at s or t of 0 or 1, which the margin keeps from counting as a
    // crossing.
    return kEndMargin <= t && t <= 1.0f - kEndMargin && kEndMargin <= s && s <= 1.0f - kEndMargin;
}

bool PointInPolygon(Vec2 point, const KArray<Vec2>& points)
{
    bool inside = false;
    const int32_t n = points.Count();
    for (int32_t i = 0, j = n - 1; i < n; j = i++) {
        const Vec2 pi = points[i], pj = points[j];
        const float low = pi.y < pj.y ? pi.y : pj.y, high = pi.y < pj.y ? pj.y : pi.y;
        // The half-open range counts a corner between a rising and a following rising edge once,
        // and drops horizontal edges, whose division below would be by 0.
        if (!(point.y >= low && point.y < high)) continue;
        if (point.x < pi.x + (pj.x - pi.x) * (point.y - pi.y) / (pj.y - pi.y)) inside = !inside;
    }
    return inside;
}

// [SECTION] Tree

KContour::~KContour() = default;

int KContour::Depth() const
{
    int depth = 0;
    for (const KContour* c = parent; c; c = c->parent) ++depth;
    return depth;
}

void KContour::RestoreWinding()
{
    if (points.Count() < 3) return;
    const Vec2 p0 = points[0], p1 = points[1];
    const Vec2 d{p1.x - p0.x, p1.y - p0.y};
    // d is not normalised, so the offset is 0.001 of the edge's length. For a clockwise square
    // starting (0,0), (0,2) the probe is (0.002, 1), which is inside, so the order is reversed.
    const Vec2 probe{(p0.x + p1.x) / 2.0f + kProbeDistance * d.y, (p0.y + p1.y) / 2.0f - kProbeDistance * d.x};
    if (!PointInPolygon(probe, points)) return;
    // A reversal moves point k to n - 1 - k, so an index held from before the edit may name
    // another point.
    for (int32_t i = 0, j = points.Count() - 1; i < j; ++i, --j) std::swap(points[i], points[j]);
}

// Expects edgeCount + 1 points in ends.
bool KContour::NewEdgesCross(const Vec2* ends, int edgeCount, bool checkOwn, int32_t skipFirst,
                             int32_t skipCount) const
{
    for (int e = 0; e < edgeCount; ++e) {
        const Vec2 a = ends[e], b = ends[e + 1];
        if (checkOwn && CrossesEdges(points, a, b, skipFirst, skipCount)) return true;
        if (parent) {
            if (CrossesEdges(parent->points, a, b)) return true;
            for (const auto& sibling : parent->holes)
                if (sibling.get() != this && CrossesEdges(sibling->points, a, b)) return true;
        }
        for (const auto& hole : holes)
            if (CrossesEdges(hole->points, a, b)) return true;
    }
    return false;
}

// [SECTION] Edits

bool KContour::SetPoint(int32_t index, Vec2 point)
{
    const int32_t n = points.Count();
    if (!points.IsValidIndex(index)) return false;
    if (n >= 2) {
        const Vec2 ends[3] = {points[Wrap(index - 1, n)], point, points[(index + 1) % n]};
        // The two skipped edges are those the move replaces. In a triangle the one edge left
        // shares an end with both new ones, so the own check is dropped.
        if (NewEdgesCross(ends, 2, n > 3, Wrap(index - 1, n), 2)) return false;
    }
    KPointList::SetPoint(index, point);
    RestoreWinding();
    return true;
}

bool KContour::InsertPoint(Vec2 point, int32_t index)
{
    const int32_t n = points.Count();
    if (n >= 2) {
        // Appending puts the point between the last and the first.
        const int32_t next = index >= 0 && index < n ? index : 0;
        const int32_t previous = Wrap(next - 1, n);
        const Vec2 ends[3] = {points[previous], point, points[next]};
        // The one skipped edge is the one the new point splits.
        if (NewEdgesCross(ends, 2, true, previous, 1)) return false;
    }
    KPointList::InsertPoint(point, index);
    RestoreWinding();
    return true;
}

bool KContour::RemovePoint(int32_t index)
{
    const int32_t n = points.Count();
    if (n <= 3 || !points.IsValidIndex(index)) return false;
    const Vec2 ends[2] = {points[Wrap(index - 1, n)], points[(index + 1) % n]};
    // Of 4 edges, the two left after the skip both touch an end of the new edge, so own edges are
    // tested from 5 points on.
    if (NewEdgesCross(ends, 1, n > 4, Wrap(index - 1, n), 2)) return false;
    return KPointList::RemovePoint(index);
}

// [SECTION] Text

bool KContour::ReadProperty(const KString& name, KLexer& lexer)
{
    if (!name.Equals("contour")) return KPointList::ReadProperty(name, lexer);
    if (Depth() >= kMaxDepth) return false;
    auto hole = std::make_unique<KContour>();
    hole->parent = this;
    // The parent link is set before this call because nested blocks measure their depth through
    // it. A hole joins the list after its whole block was read; a failed one is freed here.
    if (!ReadContourBlock(lexer, *hole)) return false;
    holes.push_back(std::move(hole));
    return true;
}

bool KContour::Write(KStream& stream)
{
    KPointList::Write(stream);
    for (const auto& hole : holes) {
        stream.WriteText("\ncontour\n{\n", 0);
        hole->Write(stream);
        stream.WriteText("}\n", 0);
    }
    return true;
}

}  // namespace KEngine
