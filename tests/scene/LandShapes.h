// Land shapes for the land tests and the fuzz seeds: contours with their holes as nested point
// rings, their text, and the checks a sound triangulation of them passes.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KLexer.h"
#include "engine/foundation/KMemoryStream.h"
#include "engine/scene/KContour.h"
#include "engine/scene/LandTriangulation.h"

namespace KTest {

// Counter-clockwise, as contours are stored; the holes nest.
struct Ring {
    // The last point joins back to the first without being repeated. A ring of fewer than three
    // points is dropped by Collect.
    std::vector<KEngine::Vec2> points;
    // Each level down switches between land and gap: the outline at depth 0 is land, its holes at
    // depth 1 are gaps, and a hole in a hole at depth 2 is an island of land again.
    std::vector<Ring> holes;
};

struct LandShape {
    const char* what;
    Ring outline;
};

// The block "{ Points[n] = { ... } contour { ... } ... }", floats written so they read back the same.
inline std::string ContourText(const Ring& ring)
{
    // The count goes ahead of the points, and an empty ring still writes its Points[0] block.
    std::string text = "{ Points[" + std::to_string(ring.points.size()) + "] = { ";
    char number[32];
    for (size_t i = 0; i < ring.points.size(); ++i) {
        text += i ? ", ( " : "( ";
        // Nine significant digits tell any two floats apart, so 0.1f goes out as 0.100000001 and
        // comes back as the same float. The longest such number, like -3.40282347e+38, takes 15
        // characters and fits the buffer.
        std::snprintf(number, sizeof number, "%.9g", double(ring.points[i].x));
        text += std::string(number) + " ; ";
        std::snprintf(number, sizeof number, "%.9g", double(ring.points[i].y));
        text += std::string(number) + " ; 0 )";
    }
    text += " }";
    // A hole's block stands inside its parent's braces, after the points, so the nesting of the
    // text is the nesting of the rings.
    for (const Ring& hole : ring.holes) text += " contour " + ContourText(hole);
    return text + " }";
}

// Writes the ring as text and has the engine parse it, so the contour depends on ContourText and
// ReadContourBlock agreeing. False when the lexer does not attach or the block does not read.
inline bool ReadContour(const Ring& ring, KEngine::KContour& contour)
{
    // Declared before the stream and the lexer, so the buffer they are given outlives both.
    std::string text = ContourText(ring);
    KEngine::KMemoryStream stream(text.data(), int(text.size()));
    KEngine::KCommentLexer lexer;
    return lexer.Attach(&stream) && KEngine::ReadContourBlock(lexer, contour);
}

inline KEngine::Vec2 P(float x, float y) { return {x, y}; }

// Starts at (x0, y0) and runs counter-clockwise as long as x0 < x1 and y0 < y1; swapping one pair
// turns the winding round.
inline std::vector<KEngine::Vec2> Square(float x0, float y0, float x1, float y1)
{
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// n points on a circle, or alternating between two radii for a star.
inline std::vector<KEngine::Vec2> Around(int n, float cx, float cy, float outer, float inner)
{
    std::vector<KEngine::Vec2> points;
    for (int i = 0; i < n; ++i) {
        // Even points take the outer radius and odd ones the inner, so a star needs an even n.
        // With n = 10 and radii 100 and 40, point 0 is at (100, 0) and point 1 lies 40 out at 36
        // degrees. The growing angle makes the ring counter-clockwise.
        const double angle = 2.0 * 3.14159265358979323846 * i / n, r = i % 2 ? inner : outer;
        points.push_back({float(cx + r * std::cos(angle)), float(cy + r * std::sin(angle))});
    }
    return points;
}

// The hand-made shapes: convex and concave outlines, collinear runs, holes, self-touching.
inline std::vector<LandShape> HandMadeShapes()
{
    // Some outlines pass a point twice: the pocket has nine points but eight distinct ones, and
    // ExpectSoundTriangles wants one vertex for each distinct point.
    return {
        {"triangle", {{P(0, 0), P(100, 0), P(50, 80)}, {}}},
        {"quadrilateral", {{P(0, 0), P(100, 10), P(90, 80), P(10, 70)}, {}}},
        {"12-gon", {Around(12, 0, 0, 100, 100), {}}},
        {"L", {{P(0, 0), P(100, 0), P(100, 40), P(40, 40), P(40, 100), P(0, 100)}, {}}},
        {"U", {{P(0, 0), P(100, 0), P(100, 100), P(70, 100), P(70, 30), P(30, 30), P(30, 100), P(0, 100)}, {}}},
        {"star", {Around(10, 0, 0, 100, 40), {}}},
        {"comb",
         {{P(0, 0), P(100, 0), P(100, 60), P(80, 60), P(80, 20), P(60, 20), P(60, 60), P(40, 60), P(40, 20), P(20, 20),
           P(20, 60), P(0, 60)},
          {}}},
        {"collinear runs along the edges",
         {{P(0, 0), P(25, 0), P(50, 0), P(75, 0), P(100, 0), P(100, 50), P(100, 100), P(50, 100), P(0, 100), P(0, 50)},
          {}}},
        {"a notch in line with another edge",
         {{P(0, 0), P(100, 0), P(100, 50), P(120, 50), P(120, 100), P(70, 100), P(70, 50), P(50, 50), P(50, 100),
           P(0, 100)},
          {}}},
        {"a centred square hole", {Square(0, 0, 100, 100), {{Square(40, 40, 60, 60), {}}}}},
        {"a triangular hole", {Square(0, 0, 100, 100), {{{P(30, 30), P(70, 30), P(50, 70)}, {}}}}},
        {"two holes side by side", {Square(0, 0, 100, 100), {{Square(20, 40, 40, 60), {}}, {Square(60, 40, 80, 60), {}}}}},
        {"two holes sharing an edge",
         {Square(0, 0, 100, 100), {{Square(20, 40, 50, 60), {}}, {Square(50, 40, 80, 60), {}}}}},
        {"two holes sharing a corner",
         {Square(0, 0, 100, 100), {{Square(20, 20, 50, 50), {}}, {Square(50, 50, 80, 80), {}}}}},
        {"a hole with a square island", {Square(0, 0, 100, 100), {{Square(20, 20, 80, 80), {{Square(40, 40, 60, 60), {}}}}}}},
        {"a hole with a triangular island",
         {Square(0, 0, 100, 100), {{Square(20, 20, 80, 80), {{{P(40, 40), P(60, 40), P(50, 60)}, {}}}}}}},
        {"an island sharing a side with its hole",
         {Square(0, 0, 100, 100), {{Square(20, 20, 80, 80), {{Square(20, 40, 50, 60), {}}}}}}},
        {"a hole meeting the outline at a vertex",
         {{P(0, 0), P(50, 0), P(100, 0), P(100, 100), P(0, 100)}, {{{P(50, 0), P(60, 30), P(40, 30)}, {}}}}},
        {"a hole meeting the outline inside an edge", {Square(0, 0, 100, 100), {{{P(50, 0), P(60, 30), P(40, 30)}, {}}}}},
        {"an outline touching itself at a corner",
         {{P(0, 0), P(50, 0), P(50, 50), P(100, 50), P(100, 100), P(50, 100), P(50, 50), P(0, 50)}, {}}},
        {"an outline closing a pocket on itself",
         {{P(0, 0), P(50, 0), P(30, 30), P(50, 60), P(70, 30), P(50, 0), P(100, 0), P(100, 100), P(0, 100)}, {}}},
    };
}

// [SECTION] Checks

namespace LandCheck {

// Lists the ring before its holes, each with its depth. The list points into the caller's rings,
// which must outlive it.
inline void Collect(const Ring& ring, int depth, std::vector<std::pair<int, const Ring*>>& out)
{
    // The holes go with a ring that is too short, as FlattenContour does with them.
    if (ring.points.size() < 3) return;
    out.push_back({depth, &ring});
    for (const Ring& hole : ring.holes) Collect(hole, depth + 1, out);
}

// Shoelace sum: positive for a counter-clockwise ring, negative for a clockwise one. Square(0, 0,
// 100, 100) sums to 20000 and gives 10000.
inline double SignedArea(const std::vector<KEngine::Vec2>& p)
{
    double area = 0.0;
    // j trails i and starts at the last point, which brings in the closing edge. For no points the
    // start value wraps round, but the loop does not run.
    for (size_t i = 0, j = p.size() - 1; i < p.size(); j = i++)
        area += double(p[j].x) * p[i].y - double(p[i].x) * p[j].y;
    return area / 2.0;
}

}  // namespace LandCheck

// The triangles cover the shape exactly once as far as these tell: the areas sum to the shape's,
// each triangle runs counter-clockwise with its centroid inside (even-odd over every ring), and
// there is one vertex per distinct point.
inline void ExpectSoundTriangles(const Ring& outline, const KEngine::LandTriangles& triangles, const std::string& what)
{
    std::vector<std::pair<int, const Ring*>> rings;
    LandCheck::Collect(outline, 0, rings);
    double expected = 0.0;
    std::set<std::pair<float, float>> distinct;
    std::vector<KEngine::KArray<KEngine::Vec2>> arrays(rings.size());
    for (size_t r = 0; r < rings.size(); ++r) {
        const double area = LandCheck::SignedArea(rings[r].second->points);
        // Holes are stored counter-clockwise too, so the sign comes from the depth and not the
        // winding. A 100 x 100 square with a 60 x 60 hole and a 20 x 20 island in it gives 10000 -
        // 3600 + 400 = 6800.
        expected += rings[r].first % 2 ? -area : area;
        for (KEngine::Vec2 p : rings[r].second->points) {
            distinct.insert({p.x == 0.0f ? 0.0f : p.x, p.y == 0.0f ? 0.0f : p.y});
            arrays[r].Append(p);
        }
    }
    EXPECT_EQ(triangles.vertices.size(), distinct.size()) << what;
    // The checks that guard indexing are ASSERTs, since going on would read outside the arrays.
    // They leave only this function, so a caller that must stop has to ask HasFailure.
    ASSERT_EQ(triangles.faces.size() % 3, 0u) << what;
    double sum = 0.0;
    for (size_t f = 0; f < triangles.faces.size(); f += 3) {
        const uint32_t* corner = &triangles.faces[f];
        ASSERT_TRUE(corner[0] < triangles.vertices.size() && corner[1] < triangles.vertices.size() &&
                    corner[2] < triangles.vertices.size())
            << what;
        const KEngine::Vec2 a = triangles.vertices[corner[0]], b = triangles.vertices[corner[1]],
                            c = triangles.vertices[corner[2]];
        // Half the cross product of ab and ac, taken in double. A triangle of no area fails as
        // well as a clockwise one.
        const double area = ((double(b.x) - a.x) * (double(c.y) - a.y) - (double(b.y) - a.y) * (double(c.x) - a.x)) / 2;
        EXPECT_GT(area, 0.0) << what << ": triangle " << f / 3;
        sum += area;
        const KEngine::Vec2 centroid{float((double(a.x) + b.x + c.x) / 3), float((double(a.y) + b.y + c.y) / 3)};
        bool inside = false;
        // Each ring around the centroid flips the answer: outline alone gives true, outline and
        // hole false, outline, hole and island true.
        for (const auto& ring : arrays) inside ^= KEngine::PointInPolygon(centroid, ring);
        EXPECT_TRUE(inside) << what << ": triangle " << f / 3 << " at (" << centroid.x << ", " << centroid.y << ")";
    }
    // The slack is relative, 0.1 for an area of 10000. As the comparison is strict, a shape of
    // zero area cannot pass.
    EXPECT_LT(std::fabs(sum - expected), 1e-5 * std::fabs(expected))
        << what << ": the triangles cover " << sum << " of " << expected;
}

}  // namespace KTest
