/*
 * Runs FlattenContour and TriangulatePolygon over hand-made, hostile and generated shapes.
 * TriangulateRing takes a ring through its text, a KContour and a FlatPolygon to triangles, which
 * ExpectSoundTriangles then checks against the same ring. The hostile points skip that path and go
 * straight into a FlatPolygon, where only the range of the indices is checked. The generated
 * shapes draw from one random engine passed by reference, so a draw added or removed anywhere
 * changes the shapes that come after it.
 */
#include "engine/scene/LandTriangulation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/scene/KContour.h"
#include "tests/scene/LandShapes.h"

namespace {

using namespace KEngine;
using KTest::P;
using KTest::Ring;

// The seed settles ties in the triangulation. A ring that does not read fails the test here, but
// the call still goes on with the contour as it is.
LandTriangles TriangulateRing(const Ring& outline, uint64_t tieSeed = 0)
{
    KContour contour;
    EXPECT_TRUE(KTest::ReadContour(outline, contour));
    return TriangulatePolygon(FlattenContour(contour), tieSeed);
}

TEST(LandTriangulationTest, HandMadeShapesAreCoveredOnce)
{
    for (const KTest::LandShape& shape : KTest::HandMadeShapes())
        for (uint64_t seed : {0, 1, 2}) {
            // Another seed may give other triangles, so they are not compared between seeds; each
            // result has to be sound by itself.
            SCOPED_TRACE(std::string(shape.what) + ", ties shuffled by " + std::to_string(seed));
            KTest::ExpectSoundTriangles(shape.outline, TriangulateRing(shape.outline, seed), shape.what);
        }
}

TEST(LandTriangulationTest, FlatPolygonOfTheTakingPartContours)
{
    // The two-point hole goes with its island; the triangle hole runs against its points.
    const Ring outline{KTest::Square(0, 0, 100, 100),
                       {{{P(1, 1), P(2, 2)}, {{KTest::Square(3, 3, 4, 4), {}}}}, {{P(10, 10), P(20, 10), P(15, 20)}, {}}}};
    KContour contour;
    ASSERT_TRUE(KTest::ReadContour(outline, contour));
    const FlatPolygon polygon = FlattenContour(contour);
    // Four points of the outline and three of the triangle. The two-point ring adds none, nor does
    // the square inside it.
    ASSERT_EQ(polygon.points.size(), 7u);
    EXPECT_EQ(polygon.points[4].x, 10.0f);
    std::vector<std::pair<uint32_t, uint32_t>> edges;
    for (const FlatPolygon::Edge& e : polygon.edges) edges.push_back({e.from, e.to});
    // Points 4, 5 and 6 keep their stored order while their edges run 5 to 4, 6 to 5 and 4 to 6.
    // The hole is thus walked clockwise, and the land lies to the left of its edges as it does for
    // the outline.
    EXPECT_EQ(edges, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {5, 4}, {6, 5}, {4, 6}}));

    KContour small;
    // The outline itself is too short here, so its square hole is dropped too and nothing remains.
    ASSERT_TRUE(KTest::ReadContour({{P(0, 0), P(1, 0)}, {{KTest::Square(0, 0, 1, 1), {}}}}, small));
    EXPECT_TRUE(FlattenContour(small).points.empty());
}

TEST(LandTriangulationTest, KnownMeshes)
{
    struct Case {
        const char* what;
        Ring outline;
        size_t vertices, triangles;
    };
    // For v vertices and h separate holes the count is v + 2h - 2: 8 + 2 - 2 = 8 and 7 + 2 - 2 =
    // 7. Where the hole's point (5, 0) lies on the outline, the two join into one walk of eight
    // corners, which gives 8 - 2 = 6.
    const Case cases[] = {
        {"a square hole: the ring of eight", {KTest::Square(0, 0, 100, 100), {{KTest::Square(40, 40, 60, 60), {}}}}, 8, 8},
        {"a triangular hole", {KTest::Square(0, 0, 100, 100), {{{P(30, 30), P(70, 30), P(50, 70)}, {}}}}, 7, 7},
        {"repeated points are one vertex", {{P(0, 0), P(0, 0), P(10, 0), P(10, 10), P(10, 10), P(0, 10)}, {}}, 4, 2},
        {"a point inside an edge", {{P(0, 0), P(10, 0), P(10, 10), P(0, 10)}, {{{P(5, 0), P(6, 3), P(4, 3)}, {}}}}, 7, 6},
        {"all on one line", {{P(0, 0), P(5, 0), P(10, 0)}, {}}, 3, 0},
    };
    for (const Case& c : cases) {
        const LandTriangles triangles = TriangulateRing(c.outline);
        EXPECT_EQ(triangles.vertices.size(), c.vertices) << c.what;
        EXPECT_EQ(triangles.faces.size(), 3 * c.triangles) << c.what;
        // A shape of no area would fail the strict area comparison, so the flat one is checked by
        // its counts alone.
        if (c.triangles) KTest::ExpectSoundTriangles(c.outline, triangles, c.what);
    }
}

TEST(LandTriangulationTest, HostilePointsGiveNoBadIndex)
{
    const float nan = std::nanf(""), inf = INFINITY;
    // The 3e38 points are near the largest float, so the difference of two of them already
    // overflows one. P(-0.0f, 10) equals P(0, 10) in comparison though their bits differ.
    const std::vector<Vec2> cases[] = {
        {P(0, 0), P(nan, 0), P(10, 10), P(0, nan), P(nan, nan)},
        {P(0, 0), P(inf, 0), P(-inf, inf), P(0, 10), P(-0.0f, 10)},
        {P(0, 0), P(3e38f, 0), P(3e38f, 3e38f), P(-3e38f, 1e-30f)},
        // Crossing edges and the wrong winding give what they give.
        {P(0, 0), P(10, 10), P(10, 0), P(0, 10)},
        {P(0, 0), P(0, 10), P(10, 10), P(10, 0)},
    };
    for (const std::vector<Vec2>& points : cases) {
        FlatPolygon polygon;
        polygon.points = points;
        for (uint32_t i = 0; i < points.size(); ++i) polygon.edges.push_back({i, uint32_t((i + 1) % points.size())});
        // No case has 99 points, so this edge ends at a point that does not exist.
        polygon.edges.push_back({0, 99});
        const LandTriangles triangles = TriangulatePolygon(polygon);
        // No triangles at all passes too; only an index outside the vertices is wrong.
        for (uint32_t v : triangles.faces) EXPECT_LT(v, triangles.vertices.size());
    }
}

// [SECTION] Generated shapes

// Cells of a grid, the largest 8-connected part of a random fill, traced into one outline and
// its holes, with cornered vertices always and straight ones at random.
Ring TracedCells(std::mt19937& random)
{
    const int w = 3 + int(random() % 8), h = 3 + int(random() % 8);
    const double fill = 0.45 + 0.35 * double(random() % 1000) / 1000.0;
    std::vector<int> cells(size_t(w * h));
    for (int& cell : cells) cell = double(random() % 1000) / 1000.0 < fill;
    // Cells outside the grid count as empty, so cells on the rim get boundary edges. It captures
    // by reference and sees the grid as it is when called, after the flood has been undone.
    auto in = [&](int x, int y) { return x >= 0 && y >= 0 && x < w && y < h && cells[size_t(y * w + x)] == 1; };

    // Keep the largest part: marked 2 while flooding, then only that part is 1.
    std::vector<int> best;
    for (int start = 0; start < w * h; ++start) {
        if (cells[size_t(start)] != 1) continue;
        std::vector<int> part{start}, stack{start};
        // Marked when pushed and not when popped, so no cell enters the stack or the part twice.
        cells[size_t(start)] = 2;
        while (!stack.empty()) {
            const int c = stack.back();
            stack.pop_back();
            // Diagonal neighbours count, so a part may hang together by a corner alone. The middle
            // cell is already 2 and falls out.
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = c % w + dx, y = c / w + dy;
                    if (x < 0 || y < 0 || x >= w || y >= h || cells[size_t(y * w + x)] != 1) continue;
                    cells[size_t(y * w + x)] = 2;
                    part.push_back(y * w + x);
                    stack.push_back(y * w + x);
                }
        }
        if (part.size() > best.size()) best = part;
    }
    std::fill(cells.begin(), cells.end(), 0);
    for (int c : best) cells[size_t(c)] = 1;
    // A fill that left no cell still has to give an outline.
    if (best.empty()) cells[0] = 1;

    // Boundary edges with the cells to their left, then loops turning right where two meet.
    using Corner = std::pair<int, int>;
    // A multimap, because two edges leave a corner where two cells touch only diagonally.
    std::multimap<Corner, Corner> edges;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            if (!in(x, y)) continue;
            // Each edge keeps its cell on the left, so the outer boundary comes out
            // counter-clockwise and the boundary of a gap clockwise.
            if (!in(x, y - 1)) edges.insert({{x, y}, {x + 1, y}});
            if (!in(x + 1, y)) edges.insert({{x + 1, y}, {x + 1, y + 1}});
            if (!in(x, y + 1)) edges.insert({{x + 1, y + 1}, {x, y + 1}});
            if (!in(x - 1, y)) edges.insert({{x, y + 1}, {x, y}});
        }
    // The remainder is made an int before 100 is taken off, since the unsigned value would wrap.
    // All are whole numbers, which keeps the corners exact as floats.
    const float size = 5.0f + float(random() % 20), x0 = float(int(random() % 200) - 100), y0 = float(int(random() % 200) - 100);
    Ring outline;
    std::vector<std::vector<Vec2>> holes;
    while (!edges.empty()) {
        const auto start = edges.begin();
        std::vector<Corner> loop{start->first};
        Corner from = start->first, at = start->second;
        for (;;) {
            auto [first, last] = edges.equal_range(at);
            if (first == last) break;
            auto chosen = first;
            for (auto e = first; e != last; ++e) {
                const int dx = at.first - from.first, dy = at.second - from.second;
                const int ex = e->second.first - at.first, ey = e->second.second - at.second;
                // Negative means a right turn: arriving by (0, 1) and leaving by (1, 0) gives 0 *
                // 0 - 1 * 1 = -1. At a diagonal touch this crosses to the other cell, so a part
                // joined by corners still gives one outline.
                if (dx * ey - dy * ex < 0) chosen = e;
            }
            // The end is told by the edge and not the corner, as a loop may pass its first corner
            // twice. The start edge therefore stays in the map until the loop is done.
            if (chosen == start) break;
            loop.push_back(at);
            // The next corner is read before the erase that would destroy it.
            from = at, at = chosen->second;
            edges.erase(chosen);
        }
        edges.erase(start);
        std::vector<Vec2> points;
        const size_t n = loop.size();
        for (size_t i = 0; i < n; ++i) {
            const Corner a = loop[(i + n - 1) % n], b = loop[i], c = loop[(i + 1) % n];
            const bool straight = (b.first - a.first) * (c.second - b.second) == (b.second - a.second) * (c.first - b.first);
            // Corners always stay. A point in the middle of a straight run goes half the time, and
            // only such a point draws a random number.
            if (straight && random() % 2) continue;
            points.push_back({x0 + size * float(b.first), y0 + size * float(b.second)});
        }
        if (KTest::LandCheck::SignedArea(points) > 0) {
            EXPECT_TRUE(outline.points.empty()) << "one outline";
            outline.points = points;
        } else {
            // Gaps were traced clockwise, while a Ring stores its holes counter-clockwise.
            std::reverse(points.begin(), points.end());
            outline.holes.push_back({points, {}});
        }
    }
    return outline;
}

std::vector<Vec2> StarPoints(std::mt19937& random, double cx, double cy, double radius, int n)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<Vec2> points;
    const double turn = 2.0 * 3.14159265358979323846 / n, start = unit(random) * turn;
    for (int i = 0; i < n; ++i) {
        // The angle strays at most 0.15 of a step either way, so neighbours stay at least 0.7 of a
        // step apart and in order; the ring cannot cross itself. The radius stays between 0.6 and
        // 1.0 of the given one.
        const double angle = start + turn * (i + 0.3 * (unit(random) - 0.5)), r = radius * (0.6 + 0.4 * unit(random));
        points.push_back({float(cx + r * std::cos(angle)), float(cy + r * std::sin(angle))});
    }
    return points;
}

// A star of 8 to 40 points about a float centre, with up to three star holes well inside it.
Ring StarWithHoles(std::mt19937& random)
{
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double cx = 2000.0 * unit(random) - 1000.0, cy = 2000.0 * unit(random) - 1000.0;
    const double radius = 10.0 + 490.0 * unit(random);
    Ring outline{StarPoints(random, cx, cy, radius, 8 + int(random() % 33)), {}};
    const int holes = int(random() % 4);
    const double turn = unit(random) * 6.28318530717958647692;
    for (int h = 0; h < holes; ++h) {
        // A hole's radius is below 0.12 of the star's, so it reaches at most 0.40 from the centre,
        // while the outline, with eight points or more, stays beyond 0.52. Hole centres a third of
        // a turn apart are 0.48 from each other, more than two hole radii, so holes do not touch.
        const double angle = turn + h * 2.09439510239319549231, distance = 0.28 * radius;
        outline.holes.push_back({StarPoints(random, cx + distance * std::cos(angle), cy + distance * std::sin(angle),
                                            radius * (0.04 + 0.08 * unit(random)), 3 + int(random() % 10)),
                                 {}});
    }
    return outline;
}

TEST(LandTriangulationTest, GeneratedShapesAreCoveredOnce)
{
    std::mt19937 random(20261219);
    for (int n = 0; n < 200; ++n) {
        const Ring cells = TracedCells(random);
        SCOPED_TRACE("cells " + std::to_string(n) + ": " + KTest::ContourText(cells));
        KTest::ExpectSoundTriangles(cells, TriangulateRing(cells, uint64_t(n) + 1), "cells");
        // Stops at the first bad shape, whose full text is in the trace. The checks return only
        // from their own function, so the loop has to ask.
        if (HasFailure()) return;
    }
    // Goes on with the same engine, so these stars depend on how many numbers the cells drew.
    for (int n = 0; n < 200; ++n) {
        const Ring star = StarWithHoles(random);
        SCOPED_TRACE("star " + std::to_string(n) + ": " + KTest::ContourText(star));
        KTest::ExpectSoundTriangles(star, TriangulateRing(star, uint64_t(n) + 1), "star");
        if (HasFailure()) return;
    }
}

}  // namespace
