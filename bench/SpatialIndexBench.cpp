// The spatial index: 10,000 discs (radii 1 to 16, centres uniform in +-1000) in an index of size
// 2000 with a minimum cell of 62.5 (six levels). Random 100 x 100 box queries, whose visitor keeps
// the discs that meet the box, against a scan of all discs in a plain array; and every disc moved
// a step and refiled. Both sides of the query answer the same boxes and are checked for the same
// sets before timing. Run pinned:
//     taskset -c 3 bench_spatial --benchmark_repetitions=10
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "engine/foundation/KCallback.h"
#include "engine/scene/QuadtreeNode.h"

using namespace KEngine;

namespace {

constexpr int kDiscs = 10000;
constexpr int kBoxes = 4096;  // a power of two, cycled through
constexpr float kBoxSide = 100.0f;
constexpr float kStep = 2.0f;

class Disc final : public SceneNode {
public:
    using SceneNode::SceneNode;
    Vec3 GetCenter() override { return {x, y, 0.0f}; }
    float GetRadius() override { return radius; }

    float x = 0, y = 0, radius = 0;
    int index = 0;
};

struct Box {
    Vec2 min, max;
};

// Written with comparisons, which compile to max instructions (fmax keeps NaN rules).
inline bool DiscMeetsBox(float x, float y, float r, const Box& box)
{
    float dx = box.min.x - x > 0.0f ? box.min.x - x : 0.0f;
    dx = x - box.max.x > dx ? x - box.max.x : dx;
    float dy = box.min.y - y > 0.0f ? box.min.y - y : 0.0f;
    dy = y - box.max.y > dy ? y - box.max.y : dy;
    return dx * dx + dy * dy <= r * r;
}

// Walks each reached cell's objects and keeps the discs that meet the box.
struct BoxVisitor final : KCallback {
    void Invoke(void* argument) override
    {
        const auto& objects = static_cast<QuadtreeNode*>(argument)->Objects();
        for (SceneNode* n = objects.Head(); n; n = QuadtreeNode::ObjectList::Next(n)) {
            auto* disc = static_cast<Disc*>(n);
            if (DiscMeetsBox(disc->x, disc->y, disc->radius, box)) found.push_back(disc->index);
        }
    }
    Box box;
    std::vector<int> found;
};

// The peer: the same discs as three flat arrays, scanned whole.
struct FlatDiscs {
    std::vector<float> x, y, radius;
};

void ScanAll(const FlatDiscs& discs, const Box& box, std::vector<int>& found)
{
    const float* xs = discs.x.data();
    const float* ys = discs.y.data();
    const float* rs = discs.radius.data();
    const int n = int(discs.x.size());
    for (int i = 0; i < n; ++i)
        if (DiscMeetsBox(xs[i], ys[i], rs[i], box)) found.push_back(i);
}

struct World {
    World() : index(2000.0f, 62.5f), random(2026)
    {
        std::uniform_real_distribution<float> centre(-1000, 1000), radius(1, 16), corner(-1050, 1050 - kBoxSide);
        for (int i = 0; i < kDiscs; ++i) {
            KUnknownPtr<Disc> disc = KObject::Create<Disc>(nullptr, "");
            disc->x = centre(random), disc->y = centre(random), disc->radius = radius(random), disc->index = i;
            if (!index.Insert(disc.Get())) std::abort();
            flat.x.push_back(disc->x), flat.y.push_back(disc->y), flat.radius.push_back(disc->radius);
            discs.push_back(disc);
        }
        for (int i = 0; i < kBoxes; ++i) {
            Vec2 min{corner(random), corner(random)};
            boxes.push_back({min, {min.x + kBoxSide, min.y + kBoxSide}});
        }
        // Both sides must find the same discs for every box.
        std::vector<int> scanned;
        for (const Box& box : boxes) {
            BoxVisitor visitor;
            visitor.box = box;
            index.QueryRect(box.min, box.max, visitor);
            scanned.clear();
            ScanAll(flat, box, scanned);
            std::sort(visitor.found.begin(), visitor.found.end());
            if (visitor.found != scanned) {
                std::fprintf(stderr, "the index and the scan disagree\n");
                std::abort();
            }
        }
    }

    QuadtreeNode index;
    std::mt19937 random;
    std::vector<KUnknownPtr<Disc>> discs;
    FlatDiscs flat;
    std::vector<Box> boxes;
};

World& TheWorld()
{
    static World world;
    return world;
}

void BM_BoxQueryIndexed(benchmark::State& state)
{
    World& world = TheWorld();
    BoxVisitor visitor;
    visitor.found.reserve(64);
    size_t i = 0, total = 0;
    for (auto _ : state) {
        visitor.box = world.boxes[i++ & (kBoxes - 1)];
        visitor.found.clear();
        world.index.QueryRect(visitor.box.min, visitor.box.max, visitor);
        total += visitor.found.size();
        benchmark::DoNotOptimize(visitor.found.data());
    }
    state.counters["found"] = benchmark::Counter(double(total) / double(state.iterations()));
}

void BM_BoxQueryScan(benchmark::State& state)
{
    World& world = TheWorld();
    std::vector<int> found;
    found.reserve(64);
    size_t i = 0, total = 0;
    for (auto _ : state) {
        found.clear();
        ScanAll(world.flat, world.boxes[i++ & (kBoxes - 1)], found);
        total += found.size();
        benchmark::DoNotOptimize(found.data());
    }
    state.counters["found"] = benchmark::Counter(double(total) / double(state.iterations()));
}

// One disc a step in a direction of its own, turning back at the edges, and refiled from its cell.
void BM_Move(benchmark::State& state)
{
    World& world = TheWorld();
    std::vector<Vec2> step(world.discs.size());
    std::uniform_real_distribution<float> direction(-kStep, kStep);
    for (Vec2& s : step) s = {direction(world.random), direction(world.random)};
    size_t i = 0;
    for (auto _ : state) {
        Disc* disc = world.discs[i].Get();
        Vec2& s = step[i];
        if (disc->x + s.x < -1000 || disc->x + s.x > 1000) s.x = -s.x;
        if (disc->y + s.y < -1000 || disc->y + s.y > 1000) s.y = -s.y;
        disc->x += s.x, disc->y += s.y;
        benchmark::DoNotOptimize(disc->Cell()->Reinsert(disc));
        if (++i == world.discs.size()) i = 0;
    }
}

}  // namespace

BENCHMARK(BM_BoxQueryIndexed);
BENCHMARK(BM_BoxQueryScan);
BENCHMARK(BM_Move);

BENCHMARK_MAIN();
