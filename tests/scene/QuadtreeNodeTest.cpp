/*
 * Checks a loose quadtree: which cell a node is filed in, how a cell orders its list, and which
 * cells a query hands to its callback. Hand-picked cases come first, then entities that join an
 * index and outlive it, then seeded runs against QuadtreeOracle, which keeps its own model and
 * finds the answers by scanning all cells. Cells are named by paths of child indices from the
 * root, where bit 0 of an index means the high x half and bit 1 the high y half. A cell's loose
 * square is twice as wide as its tight one.
 */
#include "engine/scene/QuadtreeNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/scene/EntityList.h"
#include "tests/support/SceneFixture.h"

namespace {

using namespace KEngine;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A node with a centre and radius of its own.
class Disc final : public SceneNode {
public:
    using SceneNode::SceneNode;
    Vec3 GetCenter() override { return {centre.x, centre.y, 0.0f}; }
    float GetRadius() override { return radius; }
    // A plain flag, so a test can have a node that is killed while it still sits in a cell.
    bool IsKilled() const override { return killed; }

    Vec2 centre;
    float radius = 0.0f;
    bool killed = false;
};

KUnknownPtr<Disc> MakeDisc(float x, float y, float radius)
{
    KUnknownPtr<Disc> disc = KObject::Create<Disc>(nullptr, "disc");
    disc->centre = {x, y}, disc->radius = radius;
    return disc;
}

// Lists the cells a query reaches.
struct CellList final : KCallback {
    void Invoke(void* cell) override { cells.push_back(static_cast<QuadtreeNode*>(cell)); }
    std::vector<QuadtreeNode*> cells;
};

// The cell down the path of child indices from the root.
QuadtreeNode* At(QuadtreeNode& root, const std::vector<int>& path)
{
    QuadtreeNode* cell = &root;
    for (int i : path) cell = cell ? cell->Child(i) : nullptr;
    return cell;
}

std::vector<SceneNode*> Listed(const QuadtreeNode& cell)
{
    std::vector<SceneNode*> nodes;
    for (SceneNode* n = cell.Objects().Head(); n; n = QuadtreeNode::ObjectList::Next(n)) nodes.push_back(n);
    return nodes;
}

// [SECTION] Building and filing

TEST(QuadtreeNode, TheScenesIndexIsOneLeaf)
{
    // A minimum cell as large as the root leaves nothing to split. The root is centred on the
    // origin: size 2000 gives a tight square of -1000 to 1000 and a loose one of -2000 to 2000.
    QuadtreeNode index(2000, 2000);
    EXPECT_TRUE(index.IsLeaf());
    EXPECT_EQ(index.Root(), &index);
    EXPECT_EQ(index.TightMin().x, -1000.0f);
    EXPECT_EQ(index.TightMax().y, 1000.0f);
    EXPECT_EQ(index.LooseMin().y, -2000.0f);
    EXPECT_EQ(index.LooseMax().x, 2000.0f);
    CellList touching, beyond;
    // Bounds are closed: a rectangle that shares just the corner (2000, 2000) with the loose
    // square reaches the cell, one that starts half a unit beyond does not.
    index.QueryRect({2000, 2000}, {2100, 2100}, touching);
    index.QueryRect({2000.5f, -10}, {2100, 10}, beyond);
    EXPECT_EQ(touching.cells, std::vector<QuadtreeNode*>({&index}));
    EXPECT_TRUE(beyond.cells.empty());
}

TEST(QuadtreeNode, AMinimumCellOfZeroStopsAtTheLevelCap)
{
    for (float minCell : {0.0f, -1.0f}) {
        QuadtreeNode root(2000, minCell);
        QuadtreeNode* cell = &root;
        int levels = 1;
        // Follows child 3 down to a leaf. The count starts at 1 for the root, hence the + 1 on the
        // cap.
        for (; !cell->IsLeaf(); cell = cell->Child(3)) ++levels;
        EXPECT_EQ(levels, QuadtreeNode::kMaxLevels + 1) << minCell;
    }
    QuadtreeNode nan(kNaN, 1);
    EXPECT_TRUE(nan.IsLeaf());
}

TEST(QuadtreeNode, NodesGoToTheDeepestFittingCellInChildOrder)
{
    QuadtreeNode root(2000, 500);
    ASSERT_FALSE(root.IsLeaf());
    for (int i = 0; i < 4; ++i) {
        ASSERT_FALSE(root.Child(i)->IsLeaf());
        EXPECT_EQ(root.Child(i)->Half(), 500.0f);
        EXPECT_EQ(root.Child(i)->Root(), &root);
        EXPECT_TRUE(root.Child(i)->Child(0)->IsLeaf());
        EXPECT_EQ(root.Child(i)->Child(0)->Half(), 250.0f);
    }
    EXPECT_EQ(root.Child(1)->TightMin().x, 0.0f);
    EXPECT_EQ(root.Child(1)->TightMin().y, -1000.0f);
    // Child 2 covers x -1000 to 0 and y 0 to 1000; its half of 500 added on each side gives -1500
    // and 1500.
    EXPECT_EQ(root.Child(2)->LooseMin().x, -1500.0f);
    EXPECT_EQ(root.Child(2)->LooseMax().y, 1500.0f);

    struct Case {
        const char* what;
        float x, y, radius;
        bool filed;
        std::vector<int> path;
    };
    // A node goes down as long as its radius is at most the child's half: 300 passes the child's
    // 500 and fails the grandchild's 250, while exactly 250 still fits. Tight squares are closed,
    // so a centre on a shared border lies in several cells and the lowest index wins: (0, 0)
    // belongs to all four children, goes to child 0 and there to cell 3, at its high corner. An
    // empty path stands for the root itself.
    const Case cases[] = {
        {"too big for a grandchild", 100, 100, 300, true, {3}},
        {"radius exactly half", 750, 750, 250, true, {3, 3}},
        {"centre on max x", 1000, -999, 10, true, {1, 1}},
        {"centre on the border of all four children", 0, 0, 10, true, {0, 3}},
        {"centre on the border of two grandchildren", -500, -750, 10, true, {0, 0}},
        {"radius of the root's half", 0, 0, 1000, true, {}},
        {"radius above the root's half", 0, 0, 1000.5f, false, {}},
        {"centre outside", 1000.5f, 0, 1, false, {}},
        {"NaN centre", kNaN, 0, 1, false, {}},
        {"NaN radius", 0, 0, kNaN, false, {}},
    };
    for (const Case& c : cases) {
        KUnknownPtr<Disc> disc = MakeDisc(c.x, c.y, c.radius);
        EXPECT_EQ(root.Insert(disc.Get()), c.filed) << c.what;
        EXPECT_EQ(disc->Cell(), c.filed ? At(root, c.path) : nullptr) << c.what;
        root.Remove(disc.Get());
    }
}

TEST(QuadtreeNode, CellsListNewestFirstAndRemoveTakesAnyFiledNode)
{
    QuadtreeNode root(2000, 500);
    KUnknownPtr<Disc> a = MakeDisc(10, 10, 5), b = MakeDisc(20, 20, 5), c = MakeDisc(30, 30, 5);
    // Reinsert also files nodes that are in no cell yet, and it may start below the root. All
    // three share the cell that covers 0 to 500 on both axes.
    for (Disc* d : {a.Get(), b.Get(), c.Get()}) ASSERT_TRUE(root.Child(3)->Reinsert(d));
    QuadtreeNode* cell = a->Cell();
    EXPECT_EQ(Listed(*cell), std::vector<SceneNode*>({c.Get(), b.Get(), a.Get()}));
    // Filed again: to the head, once.
    ASSERT_TRUE(root.Insert(a.Get()));
    EXPECT_EQ(Listed(*cell), std::vector<SceneNode*>({a.Get(), c.Get(), b.Get()}));
    // One reference is the test's, the other the cell's; filing again must not add a third.
    EXPECT_EQ(a->RefCount(), 2);

    // A killed node is filed nowhere, but leaves its cell; null and unfiled nodes are refused.
    b->killed = true;
    EXPECT_FALSE(root.Insert(b.Get()));
    EXPECT_EQ(b->Cell(), cell);
    EXPECT_TRUE(root.Remove(b.Get()));
    EXPECT_EQ(b->Cell(), nullptr);
    EXPECT_FALSE(root.Remove(b.Get()));
    EXPECT_FALSE(root.Remove(nullptr));
    EXPECT_FALSE(root.Insert(nullptr));
    EXPECT_EQ(Listed(*cell), std::vector<SceneNode*>({a.Get(), c.Get()}));
    EXPECT_EQ(b->RefCount(), 1);

    // Disposed in place: out of its cell; a dead node is refused.
    DestroyManaged(c.Get());
    EXPECT_EQ(Listed(*cell), std::vector<SceneNode*>({a.Get()}));
    EXPECT_FALSE(root.Insert(c.Get()));
}

TEST(QuadtreeNode, ARefusedMoveKeepsTheOldCell)
{
    QuadtreeNode root(2000, 500);
    KUnknownPtr<Disc> disc = MakeDisc(100, 100, 10);
    ASSERT_TRUE(root.Insert(disc.Get()));
    QuadtreeNode* cell = disc->Cell();
    disc->centre = {5000, 0};
    EXPECT_FALSE(cell->Reinsert(disc.Get()));
    EXPECT_EQ(disc->Cell(), cell);
    // The new centre lies outside both the cell and its parent, so the search has to climb to the
    // root before it can go down through child 0.
    disc->centre = {-100, -100};
    EXPECT_TRUE(cell->Reinsert(disc.Get()));
    EXPECT_EQ(disc->Cell(), At(root, {0, 3}));
    EXPECT_TRUE(Listed(*cell).empty());
}

TEST(QuadtreeNode, AMoveOntoACellsEdgeGoesWhereTheRootWouldFileIt)
{
    QuadtreeNode root(2000, 500);
    struct Case {
        const char* what;
        Vec2 to;
        std::vector<int> path;
    };
    // The moves start in cell {3, 0}, which covers 0 to 500 on both axes. Its high edges are
    // shared with later cells, so a centre there stays. Its low edges are also the high edges of
    // earlier cells, which the root would pick first, so Reinsert cannot keep a node merely
    // because the cell still contains its centre: (0, 100) goes to child 2 and there to child 1.
    const Case cases[] = {
        {"within the cell", {400, 400}, {3, 0}},
        {"onto its high x edge", {500, 100}, {3, 0}},
        {"onto its low x edge, an earlier cell's high one", {0, 100}, {2, 1}},
        {"onto its low y edge", {100, 0}, {1, 2}},
        {"onto its low corner", {0, 0}, {0, 3}},
    };
    for (const Case& c : cases) {
        KUnknownPtr<Disc> disc = MakeDisc(100, 100, 10);
        ASSERT_TRUE(root.Insert(disc.Get()));
        ASSERT_EQ(disc->Cell(), At(root, {3, 0}));
        disc->centre = c.to;
        EXPECT_TRUE(disc->Cell()->Reinsert(disc.Get())) << c.what;
        EXPECT_EQ(disc->Cell(), At(root, c.path)) << c.what;
        root.Remove(disc.Get());
    }
}

// [SECTION] Entities in the index

class QuadtreeEntityTest : public KTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        ASSERT_TRUE(Start()) << LogText();
    }
};

TEST_F(QuadtreeEntityTest, AnOutsideEntityStaysOutAndAnInsideOneKeepsItsCell)
{
    QuadtreeNode index(2000, 2000);
    KUnknownPtr<Entity> outside = Spawn("Walker", "outside", {5000, 0, 0.5f});
    KUnknownPtr<Entity> inside = Spawn("Walker", "inside", {0, 0, 0.5f});
    outside->AddToContainer(&index);
    inside->AddToContainer(&index);
    EXPECT_EQ(outside->Cell(), nullptr);
    EXPECT_EQ(outside->GetContainer(), &index);
    // Moving inside does not file an entity that got no cell when it joined, though its container
    // is set. Moving outside is refused and leaves the old cell in place.
    outside->SetPosition({0, 0, 0.5f});
    inside->SetPosition({5000, 0, 0.5f});
    outside->Update(kDt);
    inside->Update(kDt);
    EXPECT_EQ(outside->Cell(), nullptr);
    EXPECT_EQ(inside->Cell(), &index);

    // A killed entity leaves the index.
    inside->Destroy();
    EXPECT_EQ(inside->Cell(), nullptr);
    EXPECT_EQ(inside->GetContainer(), nullptr);
    EXPECT_TRUE(index.Objects().IsEmpty());
}

TEST_F(QuadtreeEntityTest, EntitiesOutliveTheirIndex)
{
    auto index = std::make_unique<QuadtreeNode>(2000, 500);
    KUnknownPtr<Entity> held = Spawn("Walker", "held", {100, 100, 0.5f});
    KUnknownPtr<KObject> plain = Make("ClassObject", "plain");
    KUnknownPtr<Entity> child = MakeEntity("Walker", "child", {-100, 100, 0.5f});
    ASSERT_TRUE(plain->Attach(child.Get()));
    child->Init();
    // Leaves the child to its parent, which lets it go with plain.Reset() below.
    child.Reset();
    held->AddToContainer(index.get());
    dynamic_cast<Entity*>(plain->FindChild(KString("child")))->AddToContainer(index.get());
    ASSERT_NE(held->Cell(), nullptr);

    index.reset();
    EXPECT_EQ(held->Cell(), nullptr);
    EXPECT_EQ(held->GetContainer(), nullptr);
    // Moving, leaving and dying reach no freed cell.
    held->Update(kDt);
    held->RemoveFromContainer();
    held->Destroy();
    plain.Reset();
    EntityList::PurgeDestroyedEntities();
    EXPECT_TRUE(held.IsNull());
}

// [SECTION] The seeded oracle

// The exact tests, in double, of a shape against a closed rectangle and a disc.
struct Shape {
    // The kind decides which of a, b and radius count. For a rectangle a is the low corner and b
    // the high one.
    enum Kind { Point, Segment, Circle, Rect } kind;
    Vec2 a, b;  // the point, the segment's ends, the circle's centre, the rectangle's corners
    float radius = 0.0f;
};

double DistanceToRect(double x, double y, Vec2 min, Vec2 max)
{
    // Inside the span 0.0 wins; outside, one of the differences is positive. For a square from 0
    // to 10 and the point (13, 14) this gives 3 and 4, so a distance of 5.
    double dx = std::max({double(min.x) - x, 0.0, x - double(max.x)});
    double dy = std::max({double(min.y) - y, 0.0, y - double(max.y)});
    return std::sqrt(dx * dx + dy * dy);
}

double SegmentToPoint(Vec2 a, Vec2 b, double x, double y)
{
    double ex = double(b.x) - a.x, ey = double(b.y) - a.y;
    double length2 = ex * ex + ey * ey;
    // t is the foot of the perpendicular as a fraction of the segment, clamped to its ends; a
    // segment of length zero takes t = 0 and so measures from a. With (0, 0) to (10, 0) and the
    // point (13, 4), 1.3 is clamped to 1 and the distance is 5.
    double t = length2 > 0 ? std::clamp(((x - a.x) * ex + (y - a.y) * ey) / length2, 0.0, 1.0) : 0.0;
    return std::hypot(a.x + ex * t - x, a.y + ey * t - y);
}

bool SegmentMeetsRectExactly(Vec2 a, Vec2 b, Vec2 min, Vec2 max)
{
    if (DistanceToRect(a.x, a.y, min, max) == 0 || DistanceToRect(b.x, b.y, min, max) == 0) return true;
    // Otherwise it must cross one of the edges.
    auto cross = [](Vec2 p, Vec2 q, Vec2 r, Vec2 s) {
        // The sign tells on which side of the line from o to u the point v lies. Segments cross
        // when each has its ends on different sides of the other, and zero counts for both sides,
        // so touching is enough. For (-5, 5) to (15, 5) and a square from 0 to 10, the right edge
        // gives 150 and -50, then -100 and 100.
        auto side = [](Vec2 o, Vec2 u, Vec2 v) {
            return (double(u.x) - o.x) * (double(v.y) - o.y) - (double(u.y) - o.y) * (double(v.x) - o.x);
        };
        double d1 = side(r, s, p), d2 = side(r, s, q), d3 = side(p, q, r), d4 = side(p, q, s);
        return ((d1 <= 0 && d2 >= 0) || (d1 >= 0 && d2 <= 0)) && ((d3 <= 0 && d4 >= 0) || (d3 >= 0 && d4 <= 0));
    };
    const Vec2 c[4] = {min, {max.x, min.y}, max, {min.x, max.y}};
    for (int i = 0; i < 4; ++i)
        if (cross(a, b, c[i], c[(i + 1) % 4])) return true;
    return false;
}

bool MeetsRect(const Shape& s, Vec2 min, Vec2 max)
{
    switch (s.kind) {
    case Shape::Point: return DistanceToRect(s.a.x, s.a.y, min, max) == 0;
    case Shape::Segment: return SegmentMeetsRectExactly(s.a, s.b, min, max);
    case Shape::Circle: return DistanceToRect(s.a.x, s.a.y, min, max) <= s.radius;
    default: return min.x <= s.b.x && max.x >= s.a.x && min.y <= s.b.y && max.y >= s.a.y;
    }
}

bool MeetsDisc(const Shape& s, Vec2 centre, float radius)
{
    switch (s.kind) {
    case Shape::Point: return std::hypot(double(s.a.x) - centre.x, double(s.a.y) - centre.y) <= radius;
    case Shape::Segment: return SegmentToPoint(s.a, s.b, centre.x, centre.y) <= radius;
    case Shape::Circle: return std::hypot(double(s.a.x) - centre.x, double(s.a.y) - centre.y) <= radius + s.radius;
    default: return DistanceToRect(centre.x, centre.y, s.a, s.b) <= radius;
    }
}

struct OracleCell {
    QuadtreeNode* cell;
    int depth;
};

// Every cell in child order, found through the children, not through the queries.
void AllCells(QuadtreeNode* cell, int depth, std::vector<OracleCell>& out)
{
    // A parent goes in before its children; CheckQuery relies on this order when it compares lists
    // of cells.
    out.push_back({cell, depth});
    if (!cell->IsLeaf())
        for (int i = 0; i < 4; ++i) AllCells(cell->Child(i), depth + 1, out);
}

// The deepest cell that holds the centre in its tight square and whose half is at least the
// radius, the first in child order among equals; null when none does.
QuadtreeNode* FittingCell(const std::vector<OracleCell>& cells, Vec2 c, float r)
{
    const OracleCell* best = nullptr;
    for (const OracleCell& o : cells) {
        const QuadtreeNode& q = *o.cell;
        bool fits = r <= q.Half() && c.x >= q.TightMin().x && c.x <= q.TightMax().x && c.y >= q.TightMin().y &&
                    c.y <= q.TightMax().y;
        if (fits && (!best || o.depth > best->depth)) best = &o;
    }
    return best ? best->cell : nullptr;
}

// Drives a real tree and a plain model of it side by side. File and Remove apply one operation to
// both and compare the results, CheckCells compares the lists, and CheckQuery compares a query
// with a scan over the cells. Their ASSERT macros leave just the function they stand in, so
// callers wrap the calls in ASSERT_NO_FATAL_FAILURE to stop as well. The cells point into root, so
// an oracle must stay where it was built.
class QuadtreeOracle {
public:
    QuadtreeOracle(float minCell, uint32_t seed) : root(2000, minCell), random(seed) { AllCells(&root, 0, cells); }

    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); }
    bool OneIn(uint32_t n) { return random() % n == 0; }

    // Centres mostly inside, some outside, some on the borders of the smallest cells; radii
    // mostly small, some exactly the half of a level.
    void Place(Disc& disc)
    {
        auto coordinate = [&] {
            // The values run from -1000 to 1000 in 64 steps and are exact in float, so a centre
            // meant for a border lies right on it.
            if (OneIn(6)) return -1000.0f + 31.25f * float(random() % 65);
            return Uniform(-1100, 1100);
        };
        disc.centre = {coordinate(), coordinate()};
        static const float halves[] = {31.25f, 62.5f, 125, 250, 500, 1000};
        // One disc in five gets a radius that just fits some level. Of the rest, one in ten may go
        // up to 1100, above the root's half of 1000, so some fit nowhere.
        disc.radius = OneIn(5) ? halves[random() % 6] : OneIn(10) ? Uniform(0, 1100) : Uniform(0, 40);
    }

    // A short step, now and then onto the nearest border of the smallest cells.
    void Nudge(Disc& disc)
    {
        // Rounds to a multiple of 31.25: 100 is 3.2 steps and becomes 93.75.
        auto snap = [](float v) { return 31.25f * std::round(v / 31.25f); };
        disc.centre.x += Uniform(-40, 40), disc.centre.y += Uniform(-40, 40);
        if (OneIn(3)) disc.centre.x = snap(disc.centre.x);
        if (OneIn(3)) disc.centre.y = snap(disc.centre.y);
    }

    // The root's Insert as the model expects it: the fitting cell, else the old one.
    void File(Disc* disc, bool move)
    {
        QuadtreeNode* expected = FittingCell(cells, disc->centre, disc->radius);
        bool accepted = move ? root.Reinsert(disc) : root.Insert(disc);
        ASSERT_EQ(accepted, expected != nullptr);
        if (accepted) {
            // Unlist finds the old list through cellOf, so it must run before the entry is
            // overwritten. It also keeps a disc refiled in the same cell from being listed twice;
            // the disc moves to the front instead.
            Unlist(disc);
            model[expected].push_front(disc);
            cellOf[disc] = expected;
        }
        // After a refusal the model keeps the old cell, and this flag records that the disc's
        // place may no longer match it.
        current[disc] = accepted;
    }

    void Remove(Disc* disc)
    {
        bool filed = cellOf.count(disc) > 0;
        ASSERT_EQ(root.Remove(disc), filed);
        Unlist(disc);
        current.erase(disc);
    }

    void CheckCells()
    {
        for (const OracleCell& o : cells) {
            // Indexing the model makes an empty list for a cell never used, so cells that should
            // be empty are checked too.
            std::vector<SceneNode*> expected(model[o.cell].begin(), model[o.cell].end());
            ASSERT_EQ(Listed(*o.cell), expected);
        }
        for (auto& [disc, cell] : cellOf) ASSERT_EQ(disc->Cell(), cell);
    }

    Shape RandomShape()
    {
        Shape s{Shape::Kind(random() % 4), {Uniform(-2200, 2200), Uniform(-2200, 2200)}, {}};
        s.b = {s.a.x + Uniform(-600, 600), s.a.y + Uniform(-600, 600)};
        if (s.kind == Shape::Rect) {
            // Offsets from zero up keep a as the low corner, which MeetsRect and MeetsDisc rely
            // on.
            s.b = {s.a.x + Uniform(0, 600), s.a.y + Uniform(0, 600)};
        }
        s.radius = Uniform(0, 300);
        return s;
    }

    void CheckQuery(const Shape& s)
    {
        CellList reached;
        switch (s.kind) {
        case Shape::Point: root.QueryPoint(s.a, reached); break;
        case Shape::Segment: root.QuerySegment(s.a, s.b, reached); break;
        case Shape::Circle: root.QueryCircle(s.a, s.radius, reached); break;
        default: root.QueryRect(s.a, s.b, reached);
        }
        std::vector<QuadtreeNode*> expected;
        for (const OracleCell& o : cells)
            if (MeetsRect(s, o.cell->LooseMin(), o.cell->LooseMax())) expected.push_back(o.cell);
        // Comparing whole vectors also fixes the order and rules out a cell reported twice.
        ASSERT_EQ(reached.cells, expected) << "query kind " << s.kind;
        for (auto& [disc, accepted] : current) {
            // A disc whose last move was refused is passed over, as its cell need not cover it any
            // more. For the rest the loose square is wide enough: in a cell from 0 to 500, a
            // centre at 500 with the largest radius allowed, 250, reaches 750, which is just the
            // loose edge.
            if (!accepted || !MeetsDisc(s, disc->centre, disc->radius)) continue;
            ASSERT_NE(std::find(reached.cells.begin(), reached.cells.end(), disc->Cell()), reached.cells.end())
                << "a disc the query meets, in a cell it did not reach";
        }
    }

    QuadtreeNode root;
    std::mt19937 random;
    std::vector<OracleCell> cells;
    std::map<QuadtreeNode*, std::deque<SceneNode*>> model;
    std::map<Disc*, QuadtreeNode*> cellOf;
    std::map<Disc*, bool> current;  // whether its last insert or move was accepted

private:
    void Unlist(Disc* disc)
    {
        auto it = cellOf.find(disc);
        if (it == cellOf.end()) return;
        auto& list = model[it->second];
        list.erase(std::find(list.begin(), list.end(), disc));
        cellOf.erase(it);
    }
};

TEST(QuadtreeNode, SeededRunsAgreeWithTheBruteForceRules)
{
    struct Tree {
        float minCell;
        int levels;
    };
    // The levels follow from halving 2000 down to the minimum: 2000, 1000 and 500 make three, and
    // going on to 62.5 makes six.
    for (Tree tree : {Tree{2000, 1}, Tree{500, 3}, Tree{62.5f, 6}}) {
        SCOPED_TRACE("levels " + std::to_string(tree.levels));
        QuadtreeOracle oracle(tree.minCell, 1219u + uint32_t(tree.levels));
        int deepest = 0;
        for (const OracleCell& o : oracle.cells) deepest = std::max(deepest, o.depth);
        ASSERT_EQ(deepest + 1, tree.levels);

        // The oracle keeps raw pointers, so these handles hold the discs for the whole run, also
        // while they are in no cell.
        std::vector<KUnknownPtr<Disc>> discs;
        for (int i = 0; i < 2000; ++i) {
            discs.push_back(MakeDisc(0, 0, 0));
            oracle.Place(*discs.back().Get());
            ASSERT_NO_FATAL_FAILURE(oracle.File(discs.back().Get(), false));
        }
        for (int run = 0; run < 4; ++run) {
            for (auto& disc : discs) {
                // On average a third of the discs move, one in twelve is removed and about one in
                // fourteen is inserted anew, which is also how removed discs come back.
                if (oracle.OneIn(3)) {
                    // Moves refile only what sits in a cell, as an entity's render position does.
                    if (oracle.OneIn(2)) oracle.Place(*disc.Get());
                    else oracle.Nudge(*disc.Get());
                    if (disc->Cell()) ASSERT_NO_FATAL_FAILURE(oracle.File(disc.Get(), true));
                    else oracle.current[disc.Get()] = false;
                } else if (oracle.OneIn(8)) {
                    ASSERT_NO_FATAL_FAILURE(oracle.Remove(disc.Get()));
                } else if (oracle.OneIn(8)) {
                    ASSERT_NO_FATAL_FAILURE(oracle.File(disc.Get(), false));
                }
            }
            ASSERT_NO_FATAL_FAILURE(oracle.CheckCells());
            for (int q = 0; q < 250; ++q) ASSERT_NO_FATAL_FAILURE(oracle.CheckQuery(oracle.RandomShape()));
        }
    }
}

}  // namespace
