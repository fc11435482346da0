// LandTriangulation: how a land's contour becomes triangles. The contour and its holes are laid
// out as one flat polygon whose inside lies to the left of every boundary edge; then the shortest
// diagonals are taken first, each one that leaves its point into the inside and crosses nothing
// already there, and every three points joined pairwise make a triangle.
//
// Decided with the signs of orientations in double, so that lines through points, collinear runs
// and points the boundary passes twice come out as they are drawn:
// - points at one position are one vertex, and a point inside a boundary edge splits it;
// - an edge the boundary runs both ways (two holes sharing a side) bounds nothing and is dropped;
// - two segments cross when each has the other's ends strictly on opposite sides, or when they
//   lie on one line and overlap along a length;
// - a diagonal along a boundary edge or through another point is refused; at a vertex the
//   boundary passes more than once, a direction is inside when the first boundary edge met
//   turning clockwise from it leaves the vertex;
// - a triangle of no area, or with a boundary edge as a side and its third vertex to the right
//   of that edge, is refused.
// The build is cubic in the worst case; callers bound the point count.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/KMath.h"

namespace KEngine {

class KContour;

struct FlatPolygon {
    struct Edge {
        uint32_t from, to;
    };
    std::vector<Vec2> points;
    std::vector<Edge> edges;
};

struct LandTriangles {
    // One per distinct point, in the order first met.
    std::vector<Vec2> vertices;
    // Three vertex numbers per triangle, counter-clockwise.
    std::vector<uint32_t> faces;
};

// The outer contour's points in order, then those of each hole depth first; a contour's edges in
// the order of its points at an even depth and against it at an odd one. Only contours of 3
// points or more take part: nothing at all for a smaller outer contour, and a smaller hole is
// left out with its own holes.
FlatPolygon FlattenContour(const KContour& outer);

// Candidates of equal length are taken in an order of the sort's; another tieSeed shuffles it.
LandTriangles TriangulatePolygon(const FlatPolygon& polygon, uint64_t tieSeed = 0);

}  // namespace KEngine
