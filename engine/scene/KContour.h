// KContour: a closed contour on a point list, a simple polygon whose holes are child contours.
// Every contour, outer or hole, runs counter-clockwise in the y-up plane (its inside to the left
// of its edges); the edits refuse any change that makes two edges cross and restore the winding.
// Text is taken as read, so contour text is expected in that winding. In object text:
//     contour
//     {
//     Points[n] = { ... }
//     contour { ... }      each hole, nested the same way
//     }
//
// Also the two small tests that contours and land share.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/scene/KPointList.h"

namespace KEngine {

class KContour final : public KPointList {
public:
    // Holes below an outer contour at most: a deeper text is refused rather than recursed into.
    static constexpr int kMaxDepth = 64;

    KContour() = default;
    // Deletes the holes, each its own.
    ~KContour() override;

    // [SECTION] The list's operations, refused when they would make edges cross

    bool SetPoint(int32_t index, Vec2 point) override;
    bool InsertPoint(Vec2 point, int32_t index) override;
    // Needs more than 3 points.
    bool RemovePoint(int32_t index) override;
    // "contour" reads a hole, appended at the end of the hole list; other names go to the list's.
    bool ReadProperty(const KString& name, KLexer& lexer) override;
    // The points, then each hole as a nested "contour" block.
    bool Write(KStream& stream) override;

    // [SECTION] Tree

    KContour* GetParent() const { return parent; }
    int32_t HoleCount() const { return int32_t(holes.size()); }
    KContour* Hole(int32_t index) const { return holes[size_t(index)].get(); }
    // Ancestors: 0 for an outer contour.
    int Depth() const;

private:
    // Reverses the points when the contour runs clockwise.
    void RestoreWinding();
    // The new edges of an edit, from ends[i] to ends[i + 1], cross an edge of the parent, of its
    // other holes or of this contour's holes; with checkOwn, also one of this contour's edges
    // except the skipCount edges from skipFirst on (edge j runs from point j to the next).
    bool NewEdgesCross(const Vec2* ends, int edgeCount, bool checkOwn, int32_t skipFirst, int32_t skipCount) const;

    KContour* parent = nullptr;
    std::vector<std::unique_ptr<KContour>> holes;
};

// Do P1P2 and Q1Q2 cross: inside both, away from the ends by 0.00001 of their lengths.
// Parallel segments never cross, except when they lie on one line.
bool SegmentsCross(Vec2 p1, Vec2 p2, Vec2 q1, Vec2 q2);
// Even-odd rule with a ray towards +x; an edge's lower end counts, its upper end does not.
bool PointInPolygon(Vec2 point, const KArray<Vec2>& points);

}  // namespace KEngine
