/*
 * Checks the world of 2D line segments: how segments are stored and classed as floors, how casts
 * and bounding volumes hit them, and that the quick search agrees with a full scan. The world is
 * one shared object, so the fixture resets it before and after every test, and indices start from
 * 0 each time. Add allocates a slot and then sets its end points, and the queries read whatever is
 * in use at that moment. A segment's direction matters throughout: its normal is the direction
 * turned a quarter clockwise, so a leftward segment faces up and an upward one faces +x.
 */
#include "engine/scene/SegmentWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/scene/BoundingVolume.h"

namespace {

using namespace KEngine;

class SegmentWorldTest : public ::testing::Test {
protected:
    void SetUp() override { world.Reset(); }
    void TearDown() override { world.Reset(); }

    // Allocation and setting are separate steps: a new slot is already in use before it has been
    // given its points.
    int32_t Add(Vec2 first, Vec2 second)
    {
        int32_t index = world.AllocDynamicSegment();
        world.SetDynamicSegment(index, first, second);
        return index;
    }

    SegmentWorld& world = SegmentWorld::Get();
};

TEST_F(SegmentWorldTest, FloorsAreLeftwardWithinFortyFiveDegrees)
{
    struct Case {
        Vec2 first, second;
        bool floor;
    };
    // Floor means that the unit direction's x is about -0.7071 or less. From (0, 0) to (-100,
    // -102) the length is 142.84 and x is -0.7001, so it just fails; the slope may rise or fall.
    const Case cases[] = {
        {{100, 0}, {0, 0}, true},
        {{0, 0}, {100, 0}, false},
        {{0, 0}, {-100, -100}, true},   // unit x 0.70711
        {{0, 0}, {-100, -102}, false},  // just steeper
        {{0, 0}, {-100, 100}, true},
        {{0, 0}, {0, 100}, false},
        {{5, 5}, {5, 5}, false},  // no direction
    };
    for (const Case& c : cases) {
        const int32_t index = Add(c.first, c.second);
        EXPECT_EQ(world.Segment(index).floor, c.floor) << c.second.x << ", " << c.second.y;
    }
}

TEST_F(SegmentWorldTest, AllocationReusesFreedEntriesAndIgnoresBadIndices)
{
    // Slots are handed out in sequence while none is free. Slot i starts at x = i, which is how
    // the stale point of slot 2 is recognised further down.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Add({float(i), 0}, {float(i), 10}), i);
    world.DisableDynamicSegment(2);
    EXPECT_FALSE(world.Segment(2).inUse);
    EXPECT_EQ(world.AllocDynamicSegment(), 2);
    EXPECT_TRUE(world.Segment(2).inUse);
    EXPECT_EQ(world.Segment(2).first.x, 2.0f) << "the old points stay until it is set";
    // The single freed slot has been taken again, so the array grows from 5 to 6 entries.
    EXPECT_EQ(world.AllocDynamicSegment(), 5);

    // Valid indices are now 0 to 5. Index 6 is the first one past the end, and it must be ignored
    // just like the negative ones, without growing the array.
    world.SetDynamicSegment(-1, {}, {1, 1});
    world.SetDynamicSegment(6, {}, {1, 1});
    world.DisableDynamicSegment(6);
    world.DisableDynamicSegment(-7);
    EXPECT_EQ(world.Count(), 6);
    EXPECT_FALSE(world.AddStaticSegment({0, 0}, {100, 0}, false));
    EXPECT_EQ(world.Count(), 6);
}

TEST_F(SegmentWorldTest, CastsAgainstOneSegment)
{
    struct Case {
        const char* what;
        Vec2 first, second, start, end;
        bool hit;
        Vec2 point, normal;
    };
    // A cast hits only from the side the normal faces, and it must start and end strictly off the
    // line, although the segment's own two ends do count. On a miss the point is the cast's end
    // and the normal stays zero. In the last case the cast goes from x = 10 to x = -10 and meets x
    // = 0 halfway, at y = 40.
    const Case cases[] = {
        {"down through a floor", {100, 0}, {0, 0}, {50, 10}, {50, -10}, true, {50, 0}, {0, 1}},
        {"up through a floor from behind", {100, 0}, {0, 0}, {50, -10}, {50, 10}, false, {50, 10}, {}},
        {"a rightward wall faces down", {0, 0}, {100, 0}, {50, -10}, {50, 10}, true, {50, 0}, {0, -1}},
        {"ending on the line", {100, 0}, {0, 0}, {50, 10}, {50, 0}, false, {50, 0}, {}},
        {"starting on the line", {100, 0}, {0, 0}, {50, 0}, {50, -10}, false, {50, -10}, {}},
        {"through the first end", {100, 0}, {0, 0}, {100, 10}, {100, -10}, true, {100, 0}, {0, 1}},
        {"through the second end", {100, 0}, {0, 0}, {0, 10}, {0, -10}, true, {0, 0}, {0, 1}},
        {"past the end", {100, 0}, {0, 0}, {101, 10}, {101, -10}, false, {101, -10}, {}},
        {"along the line", {100, 0}, {0, 0}, {-10, 0}, {110, 0}, false, {110, 0}, {}},
        {"a zero-length segment", {50, 0}, {50, 0}, {50, 10}, {50, -10}, false, {50, -10}, {}},
        {"a slanted wall", {0, 0}, {0, 100}, {10, 50}, {-10, 30}, true, {0, 40}, {1, 0}},
    };
    for (const Case& c : cases) {
        world.Reset();
        Add(c.first, c.second);
        const SegmentHit hit = world.CastSegment(c.start, c.end, false);
        EXPECT_EQ(hit.hit, c.hit) << c.what;
        EXPECT_FLOAT_EQ(hit.point.x, c.point.x) << c.what;
        EXPECT_FLOAT_EQ(hit.point.y, c.point.y) << c.what;
        EXPECT_FLOAT_EQ(hit.normal.x, c.normal.x) << c.what;
        EXPECT_FLOAT_EQ(hit.normal.y, c.normal.y) << c.what;
    }
}

TEST_F(SegmentWorldTest, TheNearestOfTwoWallsWinsInEitherOrder)
{
    // Both walls run downward, so both face -x, towards the start of the cast. It reaches the near
    // one after 10 units and the far one after 60.
    const Vec2 near[2] = {{0, 20}, {0, -20}}, far[2] = {{50, 20}, {50, -20}};
    for (bool nearFirst : {true, false}) {
        world.Reset();
        if (nearFirst) Add(near[0], near[1]);
        Add(far[0], far[1]);
        if (!nearFirst) Add(near[0], near[1]);
        const SegmentHit hit = world.CastSegment({-10, 0}, {100, 0}, false);
        EXPECT_TRUE(hit.hit);
        EXPECT_FLOAT_EQ(hit.point.x, 0.0f) << nearFirst;
        EXPECT_FLOAT_EQ(hit.normal.x, -1.0f) << nearFirst;
    }
}

TEST_F(SegmentWorldTest, FloorsOnlyAndFreedSegmentsAreSkipped)
{
    const int32_t wall = Add({0, 20}, {0, -20});
    const int32_t floor = Add({100, 0}, {0, 0});
    // This cast runs along the floor's own line, which never counts as a hit, so only the wall can
    // answer. Asking for floors alone therefore turns the hit into a miss.
    EXPECT_TRUE(world.CastSegment({-10, 0}, {10, 0}, false).hit);
    EXPECT_FALSE(world.CastSegment({-10, 0}, {10, 0}, true).hit);
    EXPECT_TRUE(world.CastSegment({50, 10}, {50, -10}, true).hit);
    world.DisableDynamicSegment(floor);
    world.DisableDynamicSegment(wall);
    // The last argument is the normal to return on a miss; the point is then the cast's end, here
    // y = -10.
    const SegmentHit none = world.CastSegment({50, 10}, {50, -10}, true, {7, 8});
    EXPECT_FALSE(none.hit);
    EXPECT_EQ(none.point.y, -10.0f);
    EXPECT_EQ(none.normal.x, 7.0f) << "the caller's normal is kept";
}

TEST_F(SegmentWorldTest, VolumesAgainstSegments)
{
    // Volumes hold the sine and cosine of their angle, not the angle itself, so the helper has to
    // set both to turn a shape.
    auto capsule = [](Vec2 from, Vec2 to, float r, Vec2 at = {}, float angle = 0.0f) {
        auto v = std::make_unique<CapsuleBV>();
        v->from = from, v->to = to, v->radius = r, v->position = at;
        v->sine = std::sin(angle), v->cosine = std::cos(angle);
        return std::unique_ptr<BoundingVolume>(std::move(v));
    };
    auto circle = [](Vec2 at, float r) {
        auto v = std::make_unique<CircleBV>();
        v->position = at, v->radius = r;
        return std::unique_ptr<BoundingVolume>(std::move(v));
    };
    auto point = [](Vec2 from, Vec2 to) {
        auto v = std::make_unique<PointBV>();
        v->from = from, v->to = to;
        return std::unique_ptr<BoundingVolume>(std::move(v));
    };
    auto box = [](Vec2 min, Vec2 max, Vec2 at, float angle = 0.0f) {
        auto v = std::make_unique<BoxBV>();
        v->min = min, v->max = max, v->position = at;
        v->sine = std::sin(angle), v->cosine = std::cos(angle);
        return std::unique_ptr<BoundingVolume>(std::move(v));
    };
    // A floor from (100, 0) to (0, 0) (normal up) and a wall from (200, 0) to (200, 100) (normal +x).
    struct Case {
        const char* what;
        std::unique_ptr<BoundingVolume> volume;
        uint32_t filter;
        bool hit;
        Vec2 normal;
    };
    // Filter bit 1 admits floors and bit 2 admits walls, so 3 takes both and 0 takes nothing. A
    // capsule touches when its core is nearer than its radius: 5 against 6 hits, 7 against 6
    // misses. Near a floor's end the normal points from that end to the core, hence (-1, 0).
    // Turned by 45 degrees, a box with half sizes 5 and 1 reaches 6 * 0.7071 = 4.24, short of the
    // wall 6 away, while 5 and 5 reaches 7.07. Unlike a cast, a sweeping point also hits from
    // behind.
    Case cases[] = {
        {"capsule over the floor's middle", capsule({40, 5}, {60, 5}, 6), 3, true, {0, 1}},
        {"capsule above, out of reach", capsule({40, 7}, {60, 7}, 6), 3, false, {}},
        {"capsule core near the floor's end", capsule({-5, -3}, {-5, 20}, 6), 3, true, {-1, 0}},
        {"capsule end beyond the floor's end", capsule({-3, 0}, {-30, 0}, 4), 3, true, {-1, 0}},
        {"capsule lying across the floor", capsule({50, -30}, {50, 30}, 2), 3, true, {0, 1}},
        {"turned capsule lying across", capsule({-30, 0}, {30, 0}, 2, {50, 0}, 1.5707964f), 3, true, {0, 1}},
        {"floors only admits the floor", capsule({50, -30}, {50, 30}, 2), 1, true, {0, 1}},
        {"walls only skips the floor", capsule({50, -30}, {50, 30}, 2), 2, false, {}},
        {"walls only finds the wall", capsule({190, 50}, {210, 50}, 2), 2, true, {1, 0}},
        {"no filter bits", capsule({50, -30}, {50, 30}, 2), 0, false, {}},
        {"circle above the floor", circle({50, 4}, 5), 3, true, {0, 1}},
        {"circle clear of the floor", circle({50, 6}, 5), 3, false, {}},
        {"point sweeping through the floor", point({50, 10}, {50, -10}), 3, true, {0, 1}},
        {"point sweeping up through the floor", point({50, -10}, {50, 10}), 3, true, {0, 1}},
        {"point beside the floor", point({150, 10}, {150, -10}), 3, false, {}},
        {"box over the wall", box({-5, -5}, {5, 5}, {203, 50}), 3, true, {1, 0}},
        {"box clear of the wall", box({-5, -5}, {5, 5}, {206, 50}), 3, false, {}},
        {"turned box reaching the wall", box({-5, -1}, {5, 1}, {206, 50}, 0.7853982f), 3, false, {}},
        {"turned box corner on the wall", box({-5, -5}, {5, 5}, {206, 50}, 0.7853982f), 3, true, {1, 0}},
    };
    Add({100, 0}, {0, 0});
    Add({200, 0}, {200, 100});
    for (Case& c : cases) {
        const SegmentHit hit = world.TestVolume(*c.volume, c.filter);
        EXPECT_EQ(hit.hit, c.hit) << c.what;
        // Expectations don't stop the loop, so the normals are compared only when a hit was both
        // expected and found.
        if (!c.hit || !hit.hit) continue;
        EXPECT_NEAR(hit.normal.x, c.normal.x, 1e-5f) << c.what;
        EXPECT_NEAR(hit.normal.y, c.normal.y, 1e-5f) << c.what;
    }
}

TEST_F(SegmentWorldTest, AZeroLengthSegmentTouchesOnlyByDistance)
{
    Add({50, 0}, {50, 0});
    CapsuleBV capsule;
    // The core passes straight through the segment's single point, at distance 0.
    capsule.from = {40, 0}, capsule.to = {60, 0}, capsule.radius = 1;
    EXPECT_TRUE(world.TestVolume(capsule, 3).hit) << "on the core";
    // Now the core is 2 above the point, beyond the radius of 1.
    capsule.from = {40, 2}, capsule.to = {60, 2};
    EXPECT_FALSE(world.TestVolume(capsule, 3).hit);
    // The position shifts the core from y = 2 to y = 0.5, which is within the radius again. A
    // segment without direction has no normal of its own, so the normal runs from the point up to
    // the core.
    capsule.position = {0, -1.5f};
    const SegmentHit hit = world.TestVolume(capsule, 3);
    EXPECT_TRUE(hit.hit);
    EXPECT_FLOAT_EQ(hit.normal.y, 1.0f) << "from the point towards the core";
    EXPECT_FALSE(world.CastSegment({50, 10}, {50, -10}, false).hit);
}

TEST_F(SegmentWorldTest, TheFirstTouchInArrayOrderIsReported)
{
    // Both segments pass through the origin, where the circle is centred, so neither is nearer.
    // The wall was added first and wins while both are admitted; with floors only, the second one
    // is reported.
    Add({0, 20}, {0, -20});  // faces -x
    Add({20, 0}, {-20, 0});  // a floor, faces up
    CircleBV circle;
    circle.radius = 3;
    EXPECT_FLOAT_EQ(world.TestVolume(circle, 3).normal.x, -1.0f);
    EXPECT_FLOAT_EQ(world.TestVolume(circle, 1).normal.y, 1.0f);
    // Distances from a position that isn't a number compare as false, so the query must end as a
    // miss.
    circle.position = {NAN, 0};
    EXPECT_FALSE(world.TestVolume(circle, 3).hit);
}

}  // namespace

namespace {

// Tests skip segments out of a volume's or cast's reach; at the edge of the reach, and where
// the rounding of coordinates far from the origin is coarse, the exact tests still decide.
TEST_F(SegmentWorldTest, TheEdgeOfReachFarFromTheOrigin)
{
    // Near 100000 neighbouring floats are 1/128 apart, about 0.0078. The 0.1 margins around the
    // radius of 5 survive that rounding, and y0 + 0.01 still lands one step above the floor.
    const float x0 = 100000.0f, y0 = 100000.0f;
    Add({x0 + 100, y0}, {x0, y0});
    struct Case {
        const char* what;
        float y;
        bool hit;
    };
    const Case circles[] = {{"just within", y0 + 4.9f, true}, {"just beyond", y0 + 5.1f, false}};
    for (const Case& c : circles) {
        CircleBV circle;
        circle.position = {x0 + 50, c.y}, circle.radius = 5;
        EXPECT_EQ(world.TestVolume(circle, SegmentWorld::kFloors).hit, c.hit) << c.what;
    }
    // A cast that ends at the floor's end point, and one that stops short of its line.
    const SegmentHit end = world.CastSegment({x0 + 100, y0 + 10}, {x0 + 100, y0 - 10}, true);
    EXPECT_TRUE(end.hit);
    EXPECT_EQ(end.point.y, y0);
    EXPECT_FALSE(world.CastSegment({x0 + 50, y0 + 10}, {x0 + 50, y0 + 0.01f}, true).hit);
}

}  // namespace

namespace {

// Comparing bit patterns is stricter than comparing floats: it tells -0 from +0, and two NaNs with
// the same bits count as equal. The copy avoids reading a float through an integer pointer.
uint32_t Bits(float f)
{
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Every cast and volume test answers bit for bit as the plain scan over all segments does. A
// segment with an infinite box, near nothing, makes the world scan them all; the same queries run
// before and after it, over a seeded layout and again once it has been moved about.
TEST_F(SegmentWorldTest, TheBroadPhaseAnswersAsThePlainScan)
{
    std::mt19937 random(31);
    auto uniform = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(random); };
    for (int i = 0; i < 150; ++i) {
        const Vec2 a{uniform(0, 400), uniform(0, 400)};
        // Every tenth segment may span up to 300 units each way, so long segments crossing much of
        // the layout are mixed with short ones.
        const float reach = i % 10 == 0 ? 300.0f : 40.0f;
        Add(a, {a.x + uniform(-reach, reach), a.y + uniform(-reach, reach)});
    }
    world.AllocDynamicSegment();  // zero length at the origin

    auto answers = [&] {
        // The generator is seeded afresh on every call, so two calls ask exactly the same
        // questions and any difference in the answers comes from the world.
        std::mt19937 queries(7);
        auto q = [&](float low, float high) { return std::uniform_real_distribution<float>(low, high)(queries); };
        std::vector<uint32_t> out;
        auto record = [&](const SegmentHit& hit) {
            // Five words per answer, the hit flag first. The hit count and the word index in a
            // failure message both rely on this layout.
            out.insert(out.end(), {uint32_t(hit.hit), Bits(hit.point.x), Bits(hit.point.y), Bits(hit.normal.x),
                                   Bits(hit.normal.y)});
        };
        // Each round records two casts and four volume tests, so 400 rounds give 2400 answers.
        // Casts alternate between floors only and everything, and the volume filter cycles through
        // 1, 2 and 3.
        for (int i = 0; i < 400; ++i) {
            const Vec2 s{q(-50, 450), q(-50, 450)};
            record(world.CastSegment(s, {s.x + q(-200, 200), s.y + q(-200, 200)}, i % 2 == 0, {0, 1}));
            record(world.CastSegment(s, {s.x, s.y - 100000.0f}, true));
            CapsuleBV capsule;
            capsule.from = {-12, 0}, capsule.to = {12, q(-5, 5)}, capsule.radius = q(0, 10), capsule.position = s;
            const float angle = q(0, 6.3f);
            capsule.sine = std::sin(angle), capsule.cosine = std::cos(angle);
            CircleBV circle;
            circle.radius = q(0, 30), circle.position = s;
            PointBV point;
            point.from = {0, 10}, point.to = {q(-20, 20), -10}, point.position = s;
            BoxBV box;
            box.min = {-q(0, 20), -q(0, 20)}, box.max = {q(0, 20), q(0, 20)}, box.position = s;
            box.sine = capsule.sine, box.cosine = capsule.cosine;
            for (const BoundingVolume* volume : {static_cast<const BoundingVolume*>(&capsule),
                                                 static_cast<const BoundingVolume*>(&circle),
                                                 static_cast<const BoundingVolume*>(&point),
                                                 static_cast<const BoundingVolume*>(&box)})
                record(world.TestVolume(*volume, uint32_t(1 + i % 3)));
        }
        return out;
    };
    // Runs the queries, adds the infinite segment to force the full scan, runs them again and
    // takes the segment out, so the next layout starts without it. The minimum number of hits
    // guards against two lists of misses agreeing and proving nothing.
    auto expectAsPlainScan = [&](const char* layout, size_t fewestHits) {
        const std::vector<uint32_t> near = answers();
        size_t hits = 0;
        for (size_t i = 0; i < near.size(); i += 5) hits += near[i];
        EXPECT_GT(hits, fewestHits) << layout << ": too few hits to compare";
        const int32_t far = Add({INFINITY, INFINITY}, {INFINITY, INFINITY});
        const std::vector<uint32_t> plain = answers();
        world.DisableDynamicSegment(far);
        ASSERT_EQ(near.size(), plain.size());
        // The first differing word leaves this lambda only, so the remaining layouts are still
        // tried.
        for (size_t i = 0; i < near.size(); ++i) ASSERT_EQ(near[i], plain[i]) << layout << ": answer word " << i;
    };
    expectAsPlainScan("seeded", 600);
    // Moving every third segment, and then freeing every seventh, changes the world after it has
    // already answered queries, so anything prepared for the old layout must not be used again.
    for (int32_t i = 0; i < world.Count(); i += 3) {
        const Vec2 a{uniform(-100, 500), uniform(-100, 500)};
        world.SetDynamicSegment(i, a, {a.x + uniform(-60, 60), a.y + uniform(-60, 60)});
    }
    for (int32_t i = 1; i < world.Count(); i += 7) world.DisableDynamicSegment(i);
    expectAsPlainScan("moved and freed", 600);
    // Every box on one line, so that the grid is one row, then one column, and its blocks of two
    // by two cells are cut to one.
    for (int32_t i = 0; i < world.Count(); ++i) {
        const float x = uniform(-50, 450);
        world.SetDynamicSegment(i, {x, 200}, {x + uniform(-60, 60), 200});
    }
    expectAsPlainScan("one row", 200);
    // Vertical segments are never floors, so every query limited to floors misses here, and far
    // fewer hits are asked for than in the other layouts.
    for (int32_t i = 0; i < world.Count(); ++i) {
        const float y = uniform(-50, 450);
        world.SetDynamicSegment(i, {200, y}, {200, y + uniform(-60, 60)});
    }
    expectAsPlainScan("one column", 50);
}

}  // namespace
