#include "engine/scene/LandTriangulation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "engine/scene/KContour.h"

namespace KEngine {

namespace {

constexpr uint32_t kNone = std::numeric_limits<uint32_t>::max();
// Bits of the link table, row to column.
constexpr uint8_t kBoundaryEdge = 1;  // a boundary edge runs from the row's vertex to the column's
constexpr uint8_t kJoined = 2;        // either way, boundary or diagonal

struct Point {
    double x, y;
};

Point Sub(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
double CrossOf(Point a, Point b) { return a.x * b.y - a.y * b.x; }
double Dot(Point a, Point b) { return a.x * b.x + a.y * b.y; }
// Positive when c lies to the left of a -> b.
double Orient(Point a, Point b, Point c) { return CrossOf(Sub(b, a), Sub(c, a)); }
bool StrictlyOpposite(double a, double b) { return (a > 0.0 && b < 0.0) || (a < 0.0 && b > 0.0); }

bool BoxesApart(Point p1, Point p2, Point q1, Point q2)
{
    return std::max(p1.x, p2.x) < std::min(q1.x, q2.x) || std::max(q1.x, q2.x) < std::min(p1.x, p2.x) ||
           std::max(p1.y, p2.y) < std::min(q1.y, q2.y) || std::max(q1.y, q2.y) < std::min(p1.y, p2.y);
}

// p on the line through a and b, strictly between them.
bool InsideSegment(Point a, Point b, Point p)
{
    if (p.x < std::min(a.x, b.x) || p.x > std::max(a.x, b.x) || p.y < std::min(a.y, b.y) || p.y > std::max(a.y, b.y))
        return false;
    if (Orient(a, b, p) != 0.0) return false;
    const Point d = Sub(b, a);
    const double t = Dot(Sub(p, a), d);
    return t > 0.0 && t < Dot(d, d);
}

bool SegmentsCrossExactly(Point p1, Point p2, Point q1, Point q2)
{
    if (BoxesApart(p1, p2, q1, q2)) return false;
    const double d1 = Orient(q1, q2, p1), d2 = Orient(q1, q2, p2);
    const double d3 = Orient(p1, p2, q1), d4 = Orient(p1, p2, q2);
    if (StrictlyOpposite(d1, d2) && StrictlyOpposite(d3, d4)) return true;
    if (d1 != 0.0 || d2 != 0.0 || d3 != 0.0 || d4 != 0.0) return false;
    // On one line: they cross where they overlap along a length.
    const Point d = Sub(p2, p1);
    const double t1 = Dot(Sub(q1, p1), d), t2 = Dot(Sub(q2, p1), d);
    return std::max(0.0, std::min(t1, t2)) < std::min(Dot(d, d), std::max(t1, t2));
}

// Turning clockwise from c, a comes before b; neither lies along c.
bool ClockwiseBefore(Point c, Point a, Point b)
{
    // Half 0 holds the directions less than half a turn clockwise from c.
    const int halfA = CrossOf(c, a) < 0.0 ? 0 : 1, halfB = CrossOf(c, b) < 0.0 ? 0 : 1;
    if (halfA != halfB) return halfA < halfB;
    return CrossOf(a, b) < 0.0;
}

// Equal positions give equal keys; 0 and -0 are one position.
uint64_t PositionKey(Vec2 p)
{
    const float x = p.x == 0.0f ? 0.0f : p.x, y = p.y == 0.0f ? 0.0f : p.y;
    uint32_t bx, by;
    std::memcpy(&bx, &x, sizeof bx);
    std::memcpy(&by, &y, sizeof by);
    return uint64_t(bx) << 32 | by;
}

// Bits of a squared length that order as the lengths do: a double of 0 or more orders as its
// bits; NaN, of points not finite, goes last.
uint64_t LengthKey(double squared)
{
    if (!(squared >= 0.0)) return std::numeric_limits<uint64_t>::max();
    uint64_t bits;
    std::memcpy(&bits, &squared, sizeof bits);
    return bits;
}

struct Candidate {
    uint64_t length;  // the bits of the squared length, which order as the lengths do
    uint32_t i, j;
};

class Triangulator {
public:
    Triangulator(const FlatPolygon& polygon, LandTriangles& out) : out(out)
    {
        MergePoints(polygon);
        BuildBoundary(polygon);
    }

    void Run(uint64_t tieSeed)
    {
        std::vector<Candidate> candidates = Candidates();
        // Equal lengths come out of the sort in an order that follows the order going in.
        if (tieSeed) std::shuffle(candidates.begin(), candidates.end(), std::mt19937_64(tieSeed));
        std::sort(candidates.begin(), candidates.end(),
                  [](const Candidate& a, const Candidate& b) { return a.length < b.length; });
        for (const Candidate& c : candidates)
            if (!Blocked(c.i, c.j)) Join(c.i, c.j);
        FindTriangles();
    }

private:
    // [SECTION] Vertices and the boundary

    void MergePoints(const FlatPolygon& polygon)
    {
        const size_t n = polygon.points.size();
        std::vector<uint32_t> order(n);
        for (size_t k = 0; k < n; ++k) order[k] = uint32_t(k);
        std::vector<uint64_t> keys(n);
        for (size_t k = 0; k < n; ++k) keys[k] = PositionKey(polygon.points[k]);
        std::sort(order.begin(), order.end(),
                  [&](uint32_t a, uint32_t b) { return keys[a] != keys[b] ? keys[a] < keys[b] : a < b; });
        // Each point's first point at its position, then the vertices in the order first met.
        std::vector<uint32_t> first(n);
        for (size_t k = 0; k < n; ++k)
            first[order[k]] = k > 0 && keys[order[k]] == keys[order[k - 1]] ? first[order[k - 1]] : order[k];
        vertexOf.assign(n, kNone);
        for (size_t k = 0; k < n; ++k) {
            if (first[k] != k) {
                vertexOf[k] = vertexOf[first[k]];
                continue;
            }
            vertexOf[k] = uint32_t(out.vertices.size());
            out.vertices.push_back(polygon.points[k]);
            at.push_back({polygon.points[k].x, polygon.points[k].y});
        }
        m = uint32_t(out.vertices.size());
        links.assign(size_t(m) * m, 0);
        outgoing.resize(m);
        incoming.resize(m);
        edgesAt.resize(m);
        lastBlocker.assign(m, kNone);
    }

    void BuildBoundary(const FlatPolygon& polygon)
    {
        // Split at the points inside each edge; an edge of no length goes.
        struct Directed {
            uint32_t from, to;
        };
        std::vector<Directed> pieces;
        std::vector<std::pair<double, uint32_t>> inside;
        for (const FlatPolygon::Edge& edge : polygon.edges) {
            if (edge.from >= vertexOf.size() || edge.to >= vertexOf.size()) continue;
            const uint32_t a = vertexOf[edge.from], b = vertexOf[edge.to];
            if (a == b) continue;
            inside.clear();
            const Point d = Sub(at[b], at[a]);
            for (uint32_t k = 0; k < m; ++k)
                if (k != a && k != b && InsideSegment(at[a], at[b], at[k])) inside.push_back({Dot(Sub(at[k], at[a]), d), k});
            std::sort(inside.begin(), inside.end());
            uint32_t from = a;
            for (const auto& [t, k] : inside) {
                pieces.push_back({from, k});
                from = k;
            }
            pieces.push_back({from, b});
        }
        // The runs each way between two vertices cancel; what is left runs the majority's way.
        std::sort(pieces.begin(), pieces.end(), [](Directed p, Directed q) {
            const uint32_t pl = std::min(p.from, p.to), ql = std::min(q.from, q.to);
            if (pl != ql) return pl < ql;
            return std::max(p.from, p.to) < std::max(q.from, q.to);
        });
        for (size_t k = 0; k < pieces.size();) {
            const uint32_t lo = std::min(pieces[k].from, pieces[k].to), hi = std::max(pieces[k].from, pieces[k].to);
            int net = 0;
            for (; k < pieces.size() && std::min(pieces[k].from, pieces[k].to) == lo &&
                   std::max(pieces[k].from, pieces[k].to) == hi;
                 ++k)
                net += pieces[k].from == lo ? 1 : -1;
            const uint32_t from = net > 0 ? lo : hi, to = net > 0 ? hi : lo;
            for (int copy = 0; copy < std::abs(net); ++copy) {
                outgoing[from].push_back(to);
                incoming[to].push_back(from);
            }
            if (net == 0) continue;
            links[size_t(from) * m + to] |= kBoundaryEdge;
            Join(from, to);
        }
    }

    void Join(uint32_t a, uint32_t b)
    {
        links[size_t(a) * m + b] |= kJoined;
        links[size_t(b) * m + a] |= kJoined;
        const uint32_t edge = uint32_t(edges.size());
        edges.push_back({a, b});
        edgesAt[a].push_back(edge);
        edgesAt[b].push_back(edge);
    }

    uint32_t OtherEnd(uint32_t edge, uint32_t v) const
    {
        return edges[edge].from == v ? edges[edge].to : edges[edge].from;
    }

    // [SECTION] Candidate diagonals

    // The direction c from vertex i leads into the inside.
    bool LeavesInside(uint32_t i, Point c) const
    {
        const std::vector<uint32_t>& out = outgoing[i];
        const std::vector<uint32_t>& in = incoming[i];
        if (out.empty() || in.empty()) return false;
        if (out.size() == 1 && in.size() == 1) {
            const Point u = Sub(at[in[0]], at[i]), w = Sub(at[out[0]], at[i]);
            if (CrossOf(w, u) > 0.0) return CrossOf(w, c) > 0.0 && CrossOf(u, c) < 0.0;
            return !(CrossOf(u, c) > 0.0 && CrossOf(w, c) < 0.0);
        }
        // The boundary passes here more than once: the first edge clockwise decides.
        bool found = false, leaves = false;
        Point best{};
        auto consider = [&](uint32_t other, bool isOutgoing) {
            const Point d = Sub(at[other], at[i]);
            if (CrossOf(c, d) == 0.0 && Dot(c, d) > 0.0) return false;
            if (!found || ClockwiseBefore(c, d, best)) best = d, leaves = isOutgoing, found = true;
            return true;
        };
        for (uint32_t other : out)
            if (!consider(other, true)) return false;
        for (uint32_t other : in)
            if (!consider(other, false)) return false;
        return leaves;
    }

    std::vector<Candidate> Candidates() const
    {
        std::vector<Candidate> candidates;
        candidates.reserve(size_t(m) * (m - (m > 0)) / 2);
        for (uint32_t i = 0; i < m; ++i) {
            if (outgoing[i].empty() || incoming[i].empty()) continue;
            for (uint32_t j = i + 1; j < m; ++j) {
                // Along a boundary edge: joined already.
                if (links[size_t(i) * m + j] & kJoined) continue;
                const Point c = Sub(at[j], at[i]);
                if (!LeavesInside(i, c)) continue;
                candidates.push_back({LengthKey(Dot(c, c)), i, j});
            }
        }
        return candidates;
    }

    bool CrossesEdge(uint32_t i, uint32_t j, uint32_t edge) const
    {
        return SegmentsCrossExactly(at[i], at[j], at[edges[edge].from], at[edges[edge].to]);
    }

    bool ThroughPoint(uint32_t i, uint32_t j, uint32_t k) const
    {
        return k != i && k != j && InsideSegment(at[i], at[j], at[k]);
    }

    // The candidate crosses an edge present or runs through a point. The cheap tests come first:
    // the edge that stopped the last candidate at either end, the points next to the ends, and
    // the edges around i's neighbours, which close i's fan once it is complete.
    bool Blocked(uint32_t i, uint32_t j)
    {
        for (uint32_t edge : {lastBlocker[i], lastBlocker[j]})
            if (edge != kNone && CrossesEdge(i, j, edge)) return true;
        for (uint32_t end : {i, j})
            for (uint32_t edge : edgesAt[end])
                if (ThroughPoint(i, j, OtherEnd(edge, end))) return true;
        auto blockedBy = [&](uint32_t edge) {
            if (!CrossesEdge(i, j, edge)) return false;
            lastBlocker[i] = lastBlocker[j] = edge;
            return true;
        };
        for (uint32_t toNeighbour : edgesAt[i])
            for (uint32_t edge : edgesAt[OtherEnd(toNeighbour, i)])
                if (blockedBy(edge)) return true;
        for (uint32_t edge = 0; edge < edges.size(); ++edge)
            if (blockedBy(edge)) return true;
        for (uint32_t k = 0; k < m; ++k)
            if (ThroughPoint(i, j, k)) return true;
        return false;
    }

    // [SECTION] Triangles

    void FindTriangles()
    {
        for (uint32_t i = 0; i < m; ++i)
            for (uint32_t toD : edgesAt[i]) {
                const uint32_t d = OtherEnd(toD, i);
                if (d <= i) continue;
                for (uint32_t toJ : edgesAt[d]) {
                    const uint32_t j = OtherEnd(toJ, d);
                    if (j > d && (links[size_t(i) * m + j] & kJoined)) AddTriangle(i, d, j);
                }
            }
    }

    void AddTriangle(uint32_t i, uint32_t d, uint32_t j)
    {
        const double area = Orient(at[i], at[d], at[j]);
        if (!(area > 0.0 || area < 0.0)) return;
        const uint32_t corners[3] = {area > 0.0 ? i : j, d, area > 0.0 ? j : i};
        // Counter-clockwise, the third corner lies to the left of each side taken in order, and
        // so to the right of a boundary edge running the other way.
        for (int side = 0; side < 3; ++side)
            if (links[size_t(corners[(side + 1) % 3]) * m + corners[side]] & kBoundaryEdge) return;
        const Point a = at[corners[0]], b = at[corners[1]], c = at[corners[2]];
        const double minX = std::min({a.x, b.x, c.x}), maxX = std::max({a.x, b.x, c.x});
        const double minY = std::min({a.y, b.y, c.y}), maxY = std::max({a.y, b.y, c.y});
        for (uint32_t k = 0; k < m; ++k) {
            const Point p = at[k];
            if (p.x <= minX || p.x >= maxX || p.y <= minY || p.y >= maxY) continue;
            if (Orient(a, b, p) > 0.0 && Orient(b, c, p) > 0.0 && Orient(c, a, p) > 0.0) return;
        }
        out.faces.insert(out.faces.end(), corners, corners + 3);
    }

    LandTriangles& out;
    std::vector<uint32_t> vertexOf;  // of each polygon point
    std::vector<Point> at;           // each vertex's position
    uint32_t m = 0;
    std::vector<uint8_t> links;  // m x m
    std::vector<std::vector<uint32_t>> outgoing, incoming;  // boundary edges' other ends
    std::vector<FlatPolygon::Edge> edges;                   // present: the boundary's, then diagonals
    std::vector<std::vector<uint32_t>> edgesAt;
    std::vector<uint32_t> lastBlocker;
};

void AddContour(const KContour& contour, int depth, FlatPolygon& polygon)
{
    const uint32_t first = uint32_t(polygon.points.size()), n = uint32_t(contour.Count());
    for (uint32_t k = 0; k < n; ++k) polygon.points.push_back(contour.Point(int32_t(k)));
    for (uint32_t k = 0; k < n; ++k) {
        const uint32_t a = first + k, b = first + (k + 1) % n;
        polygon.edges.push_back(depth % 2 ? FlatPolygon::Edge{b, a} : FlatPolygon::Edge{a, b});
    }
    for (int32_t h = 0; h < contour.HoleCount(); ++h)
        if (contour.Hole(h)->Count() >= 3) AddContour(*contour.Hole(h), depth + 1, polygon);
}

}  // namespace

FlatPolygon FlattenContour(const KContour& outer)
{
    FlatPolygon polygon;
    if (outer.Count() >= 3) AddContour(outer, 0, polygon);
    return polygon;
}

LandTriangles TriangulatePolygon(const FlatPolygon& polygon, uint64_t tieSeed)
{
    LandTriangles triangles;
    Triangulator(polygon, triangles).Run(tieSeed);
    return triangles;
}

}  // namespace KEngine
