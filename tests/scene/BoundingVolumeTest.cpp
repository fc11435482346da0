/*
 * Tests whether two bounding volumes touch, for points, circles, capsules and boxes, asking each
 * pair from both sides. A Spec describes a volume in plain numbers, and Make turns it into the
 * engine's object. The first tests use hand-picked cases at edges, corners and non-finite values.
 * The last one draws random Specs and also passes them to WorldShape and SignedDistance, a
 * separate calculation in double precision whose sign gives the expected answer. Both routes must
 * get the same float sine and cosine, or they would be judging different shapes.
 */
#include "engine/scene/BoundingVolume.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace KEngine;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr double kPi = 3.14159265358979323846;

// A volume in a few words: the kind, its shape numbers in field order, where it stands and its
// rotation in degrees.
struct Spec {
    int32_t type;
    // Numbers a kind does not use stay zero: a circle fills three, a point or box four and a
    // capsule all five.
    float shape[5];
    // Only the one-argument Make reads the degrees. Random specs leave them at zero and carry
    // their rotation as a separate sine and cosine.
    float x = 0.0f, y = 0.0f, degrees = 0.0f;
};

// A point volume is a path from one place to another; equal ends make it a still point.
Spec Point(float x0, float y0, float x1, float y1) { return {BoundingVolume::kPoint, {x0, y0, x1, y1}}; }
Spec Circle(float x, float y, float r) { return {BoundingVolume::kCircle, {x, y, r}}; }
Spec Capsule(float x0, float y0, float x1, float y1, float r)
{
    return {BoundingVolume::kCapsule, {x0, y0, x1, y1, r}};
}
// The corners are in the box's own frame: they are turned about its origin first and then moved by
// x and y.
Spec Box(float x0, float y0, float x1, float y1, float x = 0, float y = 0, float degrees = 0)
{
    return {BoundingVolume::kBox, {x0, y0, x1, y1}, x, y, degrees};
}
Spec At(Spec spec, float x, float y)
{
    spec.x = x, spec.y = y;
    return spec;
}

// Takes sine and cosine as given, so the oracle can work from the very same rounded values.
std::unique_ptr<BoundingVolume> Make(const Spec& spec, float sine, float cosine)
{
    // The factory takes script codes, which are one above the type numbers. The casts below rely
    // on it returning the class that belongs to the type.
    std::unique_ptr<BoundingVolume> volume = MakeBoundingVolume(spec.type + 1);
    const float* s = spec.shape;
    switch (spec.type) {
    case BoundingVolume::kPoint: {
        auto& p = static_cast<PointBV&>(*volume);
        p.from = {s[0], s[1]}, p.to = {s[2], s[3]};
        break;
    }
    case BoundingVolume::kCircle: {
        auto& c = static_cast<CircleBV&>(*volume);
        c.centre = {s[0], s[1]}, c.radius = s[2];
        break;
    }
    case BoundingVolume::kCapsule: {
        auto& c = static_cast<CapsuleBV&>(*volume);
        c.from = {s[0], s[1]}, c.to = {s[2], s[3]}, c.radius = s[4];
        break;
    }
    default: {
        auto& b = static_cast<BoxBV&>(*volume);
        b.min = {s[0], s[1]}, b.max = {s[2], s[3]};
        break;
    }
    }
    volume->position = {spec.x, spec.y};
    volume->sine = sine, volume->cosine = cosine;
    return volume;
}

std::unique_ptr<BoundingVolume> Make(const Spec& spec)
{
    const double radians = spec.degrees * kPi / 180.0;
    return Make(spec, float(std::sin(radians)), float(std::cos(radians)));
}

// [SECTION] The cases

TEST(BoundingVolume, PairCasesHoldFromEitherSide)
{
    // Exact contact has no single rule, so the expected value depends on the pair. Discs, boxes,
    // and a disc against a box count a shared edge as touching. A still point on a circle's edge
    // does not, nor does a disc whose distance to a capsule equals the summed radii.
    struct Case {
        const char* what;
        Spec a, b;
        bool touch;
    };
    // A box of half side 1 turned by 45 degrees reaches 1.414 along the axes. At 2.3 its corner
    // stands at 0.886, inside the other box; at 2.5 it stands at 1.086, outside. At (2.2, 2.2) the
    // spans along x and y overlap, but along the diagonal 3.111 - 1.414 - 1 leaves a gap of about
    // 0.7, so the turned box's axes must be tested too.
    const Case cases[] = {
        {"a still point strictly inside a circle", Point(0.5f, 0, 0.5f, 0), Circle(0, 0, 1), true},
        {"a still point on the circle's edge", Point(1, 0, 1, 0), Circle(0, 0, 1), false},
        {"a still point on a swept one crosses nothing", Point(0, 0, 0, 0), Point(-1, 0, 1, 0), false},
        {"swept points crossing", Point(-1, 0, 1, 0), Point(0, -1, 0, 1), true},
        {"swept points meeting at an end", Point(0, 0, 1, 0), Point(0, -1, 0, 1), true},
        {"parallel swept points", Point(0, 0, 1, 0), Point(0, 0.5f, 1, 0.5f), false},
        {"capsules on one line, far apart", Capsule(0, 0, 1, 0, 0.1f), Capsule(5, 0, 6, 0, 0.1f), false},
        {"capsules on one line, overlapping", Capsule(0, 0, 2, 0, 0.1f), Capsule(1, 0, 3, 0, 0.1f), true},
        {"crossed capsules", Capsule(-2, 0, 2, 0, 0.1f), Capsule(0, -2, 0, 2, 0.1f), true},
        {"discs whose edges just meet", Circle(0, 0, 1), Circle(3, 0, 2), true},
        {"discs a little apart", Circle(0, 0, 1), Circle(3.01f, 0, 2), false},
        {"boxes sharing an edge", Box(0, 0, 1, 1), Box(1, 0, 2, 1), true},
        {"boxes 0.01 apart", Box(0, 0, 1, 1), Box(1.01f, 0, 2.01f, 1), false},
        {"a box at 45 degrees reaching into another", Box(-1, -1, 1, 1), Box(-1, -1, 1, 1, 2.3f, 0, 45), true},
        {"a box at 45 degrees short of another", Box(-1, -1, 1, 1), Box(-1, -1, 1, 1, 2.5f, 0, 45), false},
        {"boxes apart only in the rotated box's frame", Box(-1, -1, 1, 1), Box(-1, -1, 1, 1, 2.2f, 2.2f, 45),
         false},
        {"a point sweeping through a thin box", Point(-5, 0, 5, 0), Box(-0.1f, -1, 0.1f, 1), true},
        {"a point sweeping into a box", Point(-5, 0, 0, 0), Box(-1, -1, 1, 1), true},
        {"a point sweeping past a box", Point(-5, 1.5f, 5, 1.5f), Box(-1, -1, 1, 1), false},
        {"a circle beside a box at 45 degrees", Circle(2, 0, 0.5f), Box(-1, -1, 1, 1, 0, 0, 45), false},
        {"a circle reaching a box at 45 degrees", Circle(2, 0, 0.6f), Box(-1, -1, 1, 1, 0, 0, 45), true},
        {"a circle touching a box's edge", Circle(2, 0, 1), Box(-1, -1, 1, 1), true},
        {"a disc at the capsule's side, radii summed exactly", Circle(0, 1, 0.5f), Capsule(-1, 0, 1, 0, 0.5f),
         false},
        {"a disc within the capsule's side", Circle(0, 0.9f, 0.5f), Capsule(-1, 0, 1, 0, 0.5f), true},
        {"a swept point by a capsule shorter than a millionth", Point(-1, 0, 1, 0), Capsule(0, 0.5f, 0, 0.5f, 0.6f),
         true},
        {"a swept point out of reach of a short capsule", Point(-1, 0, 1, 0), Capsule(0, 0.7f, 0, 0.7f, 0.6f),
         false},
        {"a capsule off a box's corner", Capsule(2, 2, 3, 3, 1), Box(-1, -1, 1, 1), false},
        {"a capsule reaching a box's corner", Capsule(2, 2, 3, 3, 1.5f), Box(-1, -1, 1, 1), true},
        {"a capsule across a box with both ends far outside", Capsule(-10, 0, 10, 0, 0.5f), Box(-1, -1, 1, 1), true},
        {"a short capsule inside a large box", Capsule(-0.1f, 0, 0.1f, 0, 0.05f), Box(-5, -5, 5, 5), true},
        {"a box with a NaN corner", Box(-1, -1, kNaN, 1), Box(-1, -1, 1, 1), false},
        {"a capsule at a NaN position", At(Capsule(0, 0, 1, 0, 1), kNaN, 0), Circle(0, 0, 5), false},
        {"a circle of infinite radius", Circle(0, 0, kInf), Circle(0, 0, 1), false},
        {"a swept point from infinity", Point(-kInf, 0, 0, 0), Box(-1, -1, 1, 1), false},
    };
    for (const Case& c : cases) {
        auto a = Make(c.a), b = Make(c.b);
        EXPECT_EQ(a->Intersect(b.get()), c.touch) << c.what;
        // Intersect is virtual, so swapping the sides can run another kind's code, which must
        // agree.
        EXPECT_EQ(b->Intersect(a.get()), c.touch) << c.what << " (the other way round)";
    }
}

TEST(BoundingVolume, RotationItselfMustBeFinite)
{
    // Shape, position and cosine are all finite here, so only a check of the sine itself can turn
    // the pair down.
    auto box = Make(Box(-1, -1, 1, 1)), other = Make(Box(-1, -1, 1, 1), kNaN, 1.0f);
    EXPECT_FALSE(box->Intersect(other.get()));
    EXPECT_FALSE(other->Intersect(box.get()));
}

TEST(BoundingVolume, NullAndUnknownKindsTouchNothing)
{
    // Its type lies outside 0 to 3, and it claims to be finite and to touch everything. A false
    // answer must therefore come from the known kind failing to recognise the type.
    struct OddVolume final : BoundingVolume {
        OddVolume() : BoundingVolume(7) {}
        bool Intersect(const BoundingVolume*) const override { return true; }
        bool ShapeIsFinite() const override { return true; }
    } odd;
    for (const Spec& spec : {Point(0, 0, 1, 0), Circle(0, 0, 1), Capsule(0, 0, 1, 0, 1), Box(-1, -1, 1, 1)}) {
        auto volume = Make(spec);
        EXPECT_FALSE(volume->Intersect(nullptr)) << spec.type;
        EXPECT_FALSE(volume->Intersect(&odd)) << spec.type;
    }
}

TEST(BoundingVolume, ScriptCodesOneToFourAreTheFourKinds)
{
    // 0 and 5 are the codes just outside the valid range.
    for (int32_t code : {-1, 0, 5, 100}) {
        EXPECT_EQ(BoundingVolumeTypeFromScript(code), -1) << code;
        EXPECT_EQ(MakeBoundingVolume(code), nullptr) << code;
    }
    for (int32_t code = 1; code <= 4; ++code) EXPECT_EQ(MakeBoundingVolume(code)->type, code - 1);
}

TEST(BoundingVolume, Vec2NormalizeReturnsTheLength)
{
    Vec2 v{3, 4};
    EXPECT_EQ(Vec2Normalize(v), 5.0f);
    EXPECT_FLOAT_EQ(v.x, 0.6f);
    EXPECT_FLOAT_EQ(v.y, 0.8f);
    // A zero vector must come back unchanged with length 0; dividing by that length would fill it
    // with NaN.
    Vec2 zero{0, 0};
    EXPECT_EQ(Vec2Normalize(zero), 0.0f);
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
}

// [SECTION] The exact oracle

// Each volume as a convex set of world points (1, 2 or 4 corners) grown by a radius, in double.
struct D2 {
    double x, y;
};
D2 operator-(D2 a, D2 b) { return {a.x - b.x, a.y - b.y}; }
double DotD(D2 a, D2 b) { return a.x * b.x + a.y * b.y; }

struct Convex {
    std::vector<D2> corners;
    double radius = 0.0;
};

// Turns the local corners by the given sine and cosine and then adds the position. With sine 1 and
// cosine 0, the local point (1, 0) lands at (x, y + 1).
Convex WorldShape(const Spec& spec, float sine, float cosine)
{
    auto world = [&](float lx, float ly) {
        return D2{double(spec.x) + double(cosine) * lx - double(sine) * ly,
                  double(spec.y) + double(sine) * lx + double(cosine) * ly};
    };
    const float* s = spec.shape;
    Convex shape;
    switch (spec.type) {
    case BoundingVolume::kPoint: shape.corners = {world(s[0], s[1]), world(s[2], s[3])}; break;
    case BoundingVolume::kCircle: shape.corners = {world(s[0], s[1])}, shape.radius = s[2]; break;
    case BoundingVolume::kCapsule: shape.corners = {world(s[0], s[1]), world(s[2], s[3])}, shape.radius = s[4]; break;
    // The corners run round the box in order, because SignedDistance treats neighbours in the
    // list, and the last with the first, as edges.
    default: shape.corners = {world(s[0], s[1]), world(s[2], s[1]), world(s[2], s[3]), world(s[0], s[3])};
    }
    // A path with equal ends becomes a single corner. Left as two, it would give an edge of length
    // zero, and dividing by that length would make the axes NaN.
    if (shape.corners.size() == 2 && shape.corners[0].x == shape.corners[1].x &&
        shape.corners[0].y == shape.corners[1].y)
        shape.corners.pop_back();
    return shape;
}

// Projects q onto the line and clamps t to 0 to 1, so beyond an end the distance is to that end.
// When a equals b, as for a shape with one corner, t stays 0 and the result is the distance
// between two points.
double PointToSegment(D2 q, D2 a, D2 b)
{
    D2 ab = b - a, aq = q - a;
    double length2 = DotD(ab, ab);
    double t = length2 > 0 ? std::clamp(DotD(aq, ab) / length2, 0.0, 1.0) : 0.0;
    D2 closest{a.x + ab.x * t, a.y + ab.y * t};
    D2 d = q - closest;
    return std::sqrt(DotD(d, d));
}

// The distance between the two sets, or minus the depth of their overlap: separating axes over
// both sets' edge normals (and a segment's own direction), exact closest points when apart.
double SignedDistance(const Convex& p, const Convex& q)
{
    std::vector<D2> axes;
    for (const Convex* shape : {&p, &q}) {
        const auto& c = shape->corners;
        if (c.size() < 2) continue;
        // Two corners form one edge, which would otherwise be visited once in each direction.
        for (size_t i = 0; i < (c.size() == 2 ? 1 : c.size()); ++i) {
            D2 e = c[(i + 1) % c.size()] - c[i];
            double length = std::sqrt(DotD(e, e));
            axes.push_back({e.y / length, -e.x / length});
            // Two segments on one line have the same position along their normal, so only their
            // own direction can show the gap, such as the 4 between 0 to 1 and 5 to 6.
            if (c.size() == 2) axes.push_back({e.x / length, e.y / length});
        }
    }
    // Measures corners of one shape against edges of the other. It is called both ways, because
    // the closest pair of two separate shapes includes a corner of at least one of them, and
    // either may supply it.
    auto edgesDistance = [](const Convex& from, const Convex& to) {
        double best = std::numeric_limits<double>::infinity();
        const auto& c = to.corners;
        for (D2 v : from.corners)
            for (size_t i = 0; i < c.size(); ++i) best = std::min(best, PointToSegment(v, c[i], c[(i + 1) % c.size()]));
        return best;
    };
    double widestGap = -std::numeric_limits<double>::infinity();
    for (D2 axis : axes) {
        auto range = [&](const Convex& shape) {
            double lo = std::numeric_limits<double>::infinity(), hi = -lo;
            for (D2 v : shape.corners) lo = std::min(lo, DotD(v, axis)), hi = std::max(hi, DotD(v, axis));
            return std::pair{lo, hi};
        };
        auto [plo, phi] = range(p);
        auto [qlo, qhi] = range(q);
        // Positive when the ranges are apart, negative when they overlap: 0 to 2 against 1 to 3
        // gives max(1 - 2, 0 - 3) = -1. The maximum over the axes is the widest gap or, if there
        // is none, the shallowest overlap.
        widestGap = std::max(widestGap, std::max(qlo - phi, plo - qhi));
    }
    // Two single corners yield no axes, so their distance is measured directly. A gap along an
    // axis can also fall short of the true distance: boxes 1 apart in both x and y are 1.414 apart
    // corner to corner.
    if (axes.empty() || widestGap > 0) return std::min(edgesDistance(p, q), edgesDistance(q, p));
    return widestGap;
}

Spec RandomSpec(std::mt19937& random, int32_t type, float& sine, float& cosine)
{
    // Every call advances the shared generator, so adding, removing or reordering draws changes
    // all the shapes that follow.
    auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    Spec spec{type, {}};
    spec.x = uniform(-4, 4), spec.y = uniform(-4, 4);
    float* s = spec.shape;
    switch (type) {
    case BoundingVolume::kPoint:
        s[0] = uniform(-3, 3), s[1] = uniform(-3, 3);
        // Some points stand still.
        if (random() % 8 == 0) s[2] = s[0], s[3] = s[1];
        else s[2] = uniform(-3, 3), s[3] = uniform(-3, 3);
        break;
    case BoundingVolume::kCircle: s[0] = uniform(-1, 1), s[1] = uniform(-1, 1), s[2] = uniform(0.1f, 3); break;
    case BoundingVolume::kCapsule:
        s[0] = uniform(-3, 3), s[1] = uniform(-3, 3), s[2] = uniform(-3, 3), s[3] = uniform(-3, 3);
        s[4] = uniform(0.1f, 2);
        break;
    default:
        // The far corner is the near one plus at least 0.1, which keeps min below max and the box
        // from being flat.
        s[0] = uniform(-2, 2), s[1] = uniform(-2, 2), s[2] = s[0] + uniform(0.1f, 4), s[3] = s[1] + uniform(0.1f, 4);
    }
    // Point volumes carry no rotation.
    const double angle = type == BoundingVolume::kPoint ? 0.0 : uniform(0, float(2 * kPi));
    sine = float(std::sin(angle)), cosine = float(std::cos(angle));
    return spec;
}

TEST(BoundingVolume, EveryPairAgreesWithTheExactOracle)
{
    constexpr int kShapesPerPair = 4000;
    // Pairs closer to contact than this are skipped: float rounding may tip them either way, and
    // the kinds treat exact contact differently.
    constexpr double kTie = 1e-4;
    // The fixed seed repeats the same sequence, so a failing shape pair can be found again by its
    // index.
    std::mt19937 random(20261219);
    for (int32_t first = 0; first < 4; ++first) {
        // Starting at first gives ten unordered pairs of kinds; the reverse order is covered by
        // the second assertion inside.
        for (int32_t second = first; second < 4; ++second) {
            int touching = 0, checked = 0;
            for (int i = 0; i < kShapesPerPair; ++i) {
                float sa, ca, sb, cb;
                Spec a = RandomSpec(random, first, sa, ca), b = RandomSpec(random, second, sb, cb);
                Convex pa = WorldShape(a, sa, ca), pb = WorldShape(b, sb, cb);
                // SignedDistance ignores the radii, so they are taken off here. Circles of radius
                // 1 and 2 with centres 3.5 apart have a margin of 0.5 and must not touch.
                double margin = SignedDistance(pa, pb) - (pa.radius + pb.radius);
                if (std::fabs(margin) < kTie) continue;
                bool expected = margin < 0;
                auto va = Make(a, sa, ca), vb = Make(b, sb, cb);
                ASSERT_EQ(va->Intersect(vb.get()), expected) << first << " against " << second << ", shape pair " << i
                                                            << ", margin " << margin;
                ASSERT_EQ(vb->Intersect(va.get()), expected) << second << " against " << first << ", shape pair " << i;
                touching += expected;
                ++checked;
            }
            // Both answers must come up often for the agreement to mean anything.
            EXPECT_GT(touching, 100) << first << " against " << second;
            EXPECT_GT(checked - touching, 100) << first << " against " << second;
        }
    }
}

}  // namespace
