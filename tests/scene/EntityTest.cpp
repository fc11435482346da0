/*
 * Tests scene entities: how depth becomes a layer and a screen position, what Init and Update do,
 * and how entities move between the entity list, the object tree and a spatial index. An
 * initialised entity without a parent is in the list; attaching takes it out and detaching puts it
 * back at the head. Destroy marks an entity and its descendants as killed and lists them, and a
 * later purge deletes them, which the tests see as handles turning null. Parallax centre, depth
 * scale and the list are shared by all entities.
 */
#include "engine/scene/Entity.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "engine/scene/EntityList.h"
#include "engine/scene/QuadtreeNode.h"
#include "tests/support/SceneFixture.h"

namespace {

using namespace KEngine;
using KTest::SceneFixture;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The native class of "Holder" (and so of "Walker"): it records each render position it is
// given, holds one tag point, "hand", and can refuse to detach its children.
class ProbeEntity : public Entity {
public:
    using Entity::Entity;
    // Records first and then passes the position on, so the entity is still placed as it would be
    // without the probe.
    void SetRenderPosition(Vec3 p) override
    {
        rendered.push_back(p);
        Entity::SetRenderPosition(p);
    }
    Vec3 GetTagPosition(const KString& tag) override { return tag.Equals("hand") ? hand : Vec3{}; }
    bool Detach(KObject* child) override { return !refuseDetach && Entity::Detach(child); }

    std::vector<Vec3> rendered;
    Vec3 hand{5, 6, 0.5f};
    bool refuseDetach = false;
};

class EntityTest : public SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // Has to be registered before Start(), as start-up is what binds factories to script
        // classes.
        application.extraFactories.push_back({"Holder", &KObject::Factory<ProbeEntity>});
        ASSERT_TRUE(Start()) << LogText();
        // Several tests compare the whole log, so messages from start-up must not be in it.
        ClearLog();
    }

    // Null for entities whose class is not Holder or derived from it, such as Mortal.
    static ProbeEntity* Probe(const KUnknownPtr<Entity>& entity) { return dynamic_cast<ProbeEntity*>(entity.Get()); }

    // Parent and child names, made and attached, parentless ones initialised (listed).
    KUnknownPtr<Entity> Tree(const char* className = "Mortal")
    {
        KUnknownPtr<Entity> root = MakeEntity(className, "root");
        KUnknownPtr<Entity> a = MakeEntity(className, "a"), a1 = MakeEntity(className, "a1"),
                            b = MakeEntity(className, "b");
        // Different codes let the log of the destroy events show which entity ended and in what
        // order.
        SetInt(root.Get(), "Code", 1), SetInt(a.Get(), "Code", 2), SetInt(a1.Get(), "Code", 3),
            SetInt(b.Get(), "Code", 4);
        // Built from the bottom up: a already holds a1 when it is attached to root, so a whole
        // branch changes place at once.
        EXPECT_TRUE(a->Attach(a1.Get()));
        EXPECT_TRUE(root->Attach(a.Get()));
        EXPECT_TRUE(root->Attach(b.Get()));
        root->Init();
        return root;
    }
};

void ExpectVec3(Vec3 actual, Vec3 expected, const std::string& what)
{
    EXPECT_FLOAT_EQ(actual.x, expected.x) << what;
    EXPECT_FLOAT_EQ(actual.y, expected.y) << what;
    EXPECT_FLOAT_EQ(actual.z, expected.z) << what;
}

// [SECTION] Layer and projection

TEST_F(EntityTest, LayerSubOrderAndProjection)
{
    struct Case {
        float z;
        Vec3 centre;
        float layer;
        int32_t subOrder;
        Vec3 projected;  // of the world position (10, 20)
    };
    const float k07 = 0.7f - 1.0f, k12 = 1.2f - 1.0f;
    // The layer is the depth cut to one decimal, and the sub-order is the rest in whole
    // thousandths, cut toward zero. Depth 1.25 gives 49 and not 50 because 1.2 in float is a
    // little above 1.2. With k = layer - 1, x is drawn at x + (x - centre) * k: 10 at layer 0.5
    // with centre 100 gives 10 + 45 = 55. The projected depth is k plus the sub-order times 0.001.
    const Case cases[] = {
        {2.5f, {}, 2.5f, 0, {25, 50, 1.5f}},
        {0.75f, {}, 0.7f, 50, {10 + 10 * k07, 20 + 20 * k07, k07 + 0.05f}},
        {1.25f, {}, 1.2f, 49, {10 + 10 * k12, 20 + 20 * k12, k12 + 0.049f}},
        // 0.7 times 10 is 7 in float (6.9999998 in double, which would give layer 0.6).
        {0.7f, {}, 0.7f, 0, {10 + 10 * k07, 20 + 20 * k07, k07}},
        {1.0f, {100, 50, 0}, 1.0f, 0, {10, 20, 0}},
        // Layer 0 is drawn at the centre plus the world position; 0.5 halfway to the centre.
        {0.0f, {100, 50, 0}, 0.0f, 0, {110, 70, -1}},
        {0.05f, {100, 50, 0}, 0.0f, 50, {110, 70, -1 + 0.05f}},
        {0.5f, {100, 50, 0}, 0.5f, 0, {55, 35, -0.5f}},
        {0.0f, {}, 0.0f, 0, {10, 20, -1}},
        {0.5f, {}, 0.5f, 0, {5, 10, -0.5f}},
        {-0.25f, {}, -0.2f, -49, {10 - 12 * 1.0f, 20 - 24 * 1.0f, -1.2f - 0.049f}},
    };
    for (const Case& c : cases) {
        const std::string what = "z " + std::to_string(c.z);
        SetParallaxCentre(c.centre);
        KUnknownPtr<Entity> e = MakeEntity("Mortal", "e", {10, 20, c.z});
        e->ComputeLayer();
        EXPECT_EQ(e->GetLayer(), c.layer) << what;
        EXPECT_EQ(e->GetSubOrder(), c.subOrder) << what;
        ExpectVec3(e->ProjectToScreen(), c.projected, what);
    }
}

TEST_F(EntityTest, DepthsOutOfTheIntRangeStayFloats)
{
    struct Case {
        float z;
        int32_t subOrder;
    };
    // The layer keeps the float (huge, infinite, NaN); the sub-order saturates, 0 for NaN. At ±1e15
    // the float layer lands 6.7e7 from the depth, beyond the int range in thousandths.
    const Case cases[] = {{1e30f, 0}, {-1e30f, 0},        {kInf, 0},           {-kInf, 0},
                          {kNaN, 0},  {1e15f, INT32_MIN}, {-1e15f, INT32_MAX}};
    // For an infinite depth the rest is infinity minus infinity, which is NaN, and so the
    // sub-order is 0 there as well.
    for (const Case& c : cases) {
        KUnknownPtr<Entity> e = MakeEntity("Mortal", "e", {10, 20, c.z});
        e->ComputeLayer();
        const float layer = std::trunc(c.z * 10.0f) / 10.0f;
        // NaN is not equal to itself, so it needs a check of its own.
        if (std::isnan(layer)) EXPECT_TRUE(std::isnan(e->GetLayer())) << c.z;
        else EXPECT_EQ(e->GetLayer(), layer) << c.z;
        EXPECT_EQ(e->GetSubOrder(), c.subOrder) << c.z;
        Vec3 p = e->ProjectToScreen();
        EXPECT_EQ(std::isfinite(p.x), std::isfinite(c.z)) << c.z;
    }
}

// The layer is only computed again when the depth changes: one entity walked through depths,
// repeated ones and those equal in value but not in bits among them, ends each step where a
// fresh entity at that depth does.
TEST_F(EntityTest, ALayerFollowsEachNewDepth)
{
    // The step from 0.0 to -0.0 is the awkward one: a comparison by value sees no change, yet the
    // layer must take the new sign.
    const float depths[] = {1.0f, 2.5f, 2.5f, 0.75f, 1.0f, 0.0f, -0.0f, 0.0f, -0.25f, kNaN,
                            kNaN, 1e15f, -1e15f, kInf, 1.25f, 1.0f};
    KUnknownPtr<Entity> walked = MakeEntity("Mortal", "walked");
    for (float z : depths) {
        walked->SetPosition({10, 20, z});
        walked->ComputeLayer();
        KUnknownPtr<Entity> fresh = MakeEntity("Mortal", "fresh", {10, 20, z});
        fresh->ComputeLayer();
        // Compared by bits, since == would accept a stale 0.0 in place of -0.0 and would reject
        // NaN against NaN.
        EXPECT_EQ(std::bit_cast<uint32_t>(walked->GetLayer()), std::bit_cast<uint32_t>(fresh->GetLayer())) << z;
        EXPECT_EQ(walked->GetSubOrder(), fresh->GetSubOrder()) << z;
    }
}

// [SECTION] Init and Update

TEST_F(EntityTest, InitProjectsListsAndDropsParallaxAtLayerOne)
{
    SetDepthScale(2.0f);
    KUnknownPtr<Entity> e = MakeEntity("Holder", "e", {10, 20, 1.0f});
    SetFloat(e.Get(), "Offset", 0.25f);
    float colour[4];
    e->GetColor(colour);
    EXPECT_EQ(std::vector<float>(colour, colour + 4), std::vector<float>({1, 1, 1, 1}));
    EXPECT_TRUE(e->HasParallax());
    e->Init();
    EXPECT_EQ(e->GetLayer(), 1.0f);
    EXPECT_EQ(e->GetSubOrder(), 0);
    // At layer 1 the drawn x and y equal the world ones wherever the centre is, so there is no
    // parallax left to keep up.
    EXPECT_FALSE(e->HasParallax());
    ASSERT_EQ(Probe(e)->rendered.size(), 1u);
    // Layer 1 adds 0 to the depth and Offset adds 0.25; the depth scale of 2 makes that 0.5.
    ExpectVec3(Probe(e)->rendered[0], {10, 20, 0.5f}, "depth 1");
    // This keeps the world position, without layer, offset or depth scale.
    ExpectVec3(e->GetLastPosition(), {10, 20, 1.0f}, "last position");
    EXPECT_EQ(ListedNames(), std::vector<std::string>({"e"}));

    // A child is not listed; at depth 0 it keeps its parallax, drawn at its world position.
    KUnknownPtr<Entity> child = MakeEntity("Holder", "child", {1, 2, -1.0f});
    ASSERT_TRUE(e->Attach(child.Get()));
    child->Init();
    EXPECT_TRUE(child->HasParallax());
    ExpectVec3(Probe(child)->rendered.back(), {11, 22, (-1.0f + 0.0f) * 2.0f}, "depth 0");
    EXPECT_EQ(ListedNames(), std::vector<std::string>({"e"}));
}

TEST_F(EntityTest, UpdateProjectsBeforeTheScriptMoves)
{
    KUnknownPtr<Entity> walker = Spawn("Walker", "w", {0, 0, 1.0f});
    ProbeEntity* probe = Probe(walker);
    // Forgets the position recorded while the walker was set up, so that the count below is of
    // updates alone.
    probe->rendered.clear();
    walker->Update(kDt);
    walker->Update(kDt);
    // Each frame draws where the previous one left the walker.
    ASSERT_EQ(probe->rendered.size(), 2u);
    EXPECT_EQ(probe->rendered[0].x, 0.0f);
    EXPECT_EQ(probe->rendered[1].x, 1.0f);
    // The script adds 1 to x in each tick after the projection, so the last position trails the
    // current one by a step.
    EXPECT_EQ(walker->GetLastPosition().x, 1.0f);
    EXPECT_EQ(walker->GetPosition().x, 2.0f);

    KUnknownPtr<Entity> deep = Spawn("Walker", "deep", {0, 0, 0.5f});
    probe = Probe(deep);
    probe->rendered.clear();
    deep->Update(kDt);
    deep->Update(kDt);
    ASSERT_EQ(probe->rendered.size(), 2u);
    EXPECT_EQ(probe->rendered[0].x, 0.0f);
    EXPECT_EQ(probe->rendered[1].x, 0.5f);  // x 1 at layer 0.5
    // The last position stays in world units: x is 1 here although it was drawn at 0.5.
    EXPECT_EQ(deep->GetLastPosition().x, 1.0f);
    EXPECT_EQ(deep->GetPosition().x, 2.0f);
}

TEST_F(EntityTest, PausedStaticAndKilledEntities)
{
    struct Case {
        const char* what;
        float depth;
        bool isStatic, pause, kill;
        size_t projections;
        float x;  // after two updates
    };
    // A static entity is projected again only as long as it has parallax. Init drops that at layer
    // 1, which is why the row at depth 1 expects no projection while the one at 0.5 expects two.
    const Case cases[] = {
        {"running", 0.5f, false, false, false, 2, 2},
        {"paused: projected, not ticked", 0.5f, false, true, false, 2, 0},
        {"static with parallax: projected, not ticked", 0.5f, true, false, false, 2, 0},
        {"static at layer 1: neither", 1.0f, true, false, false, 0, 0},
        {"killed: nothing", 0.5f, false, false, true, 0, 0},
    };
    for (const Case& c : cases) {
        KUnknownPtr<Entity> walker = MakeEntity("Walker", c.what, {0, 0, c.depth});
        SetInt(walker.Get(), "bStatic", c.isStatic);
        walker->Init();
        if (c.pause) walker->Pause();
        // Destroy leaves the object in place until a purge, so the updates below still have an
        // entity to be called on.
        if (c.kill) walker->Destroy();
        Probe(walker)->rendered.clear();
        walker->Update(kDt);
        walker->Update(kDt);
        EXPECT_EQ(Probe(walker)->rendered.size(), c.projections) << c.what;
        EXPECT_EQ(walker->GetPosition().x, c.x) << c.what;
        EXPECT_EQ(walker->IsStatic(), c.isStatic) << c.what;
    }
}

TEST_F(EntityTest, ChildFollowsItsParentsTagPoint)
{
    KUnknownPtr<Entity> holder = MakeEntity("Holder", "holder", {100, 0, 1.0f});
    KUnknownPtr<Entity> follower = MakeEntity("Holder", "follower", {0, 0, 0.5f});
    KUnknownPtr<Entity> still = MakeEntity("Holder", "still", {0, 0, 0.0f});
    SetString(follower.Get(), "Tag", "hand");
    SetString(still.Get(), "Tag", "hand");
    SetInt(still.Get(), "bStatic", 1);
    ASSERT_TRUE(holder->Attach(follower.Get()));
    ASSERT_TRUE(holder->Attach(still.Get()));
    holder->Init();
    holder->Update(kDt);
    // The holder stands at x 100, yet 5 is expected: the tag point is in the holder's own space,
    // just as a child's position is.
    ExpectVec3(follower->GetPosition(), {5, 6, 0.5f}, "follower");
    // Static children follow only while their parallax keeps them re-projected: this one's layer
    // is 1 in the world (depth 0 under a parent at 1), so it stays.
    ExpectVec3(still->GetPosition(), {0, 0, 0}, "still");
    // Neither entity moves here, only the tag point, so the follower has to ask for it again on
    // each update.
    Probe(holder)->hand = {7, 8, 0.5f};
    holder->Update(kDt);
    ExpectVec3(follower->GetPosition(), {7, 8, 0.5f}, "follower moved");
}

// [SECTION] The tree

TEST_F(EntityTest, DestroyingAParentDestroysEveryDescendantDepthFirst)
{
    QuadtreeNode index(2000, 2000);
    KUnknownPtr<Entity> root = Tree();
    root->SetContainerRecursive(&index);
    ASSERT_EQ(index.Objects().Count(), 4);
    // The handles are gathered before Destroy, which takes the tree apart; afterwards FindChild
    // could not reach the descendants from root.
    std::vector<KUnknownPtr<Entity>> all = {root};
    for (const char* name : {"a", "b"}) all.emplace_back(dynamic_cast<Entity*>(root->FindChild(KString(name))));
    all.emplace_back(dynamic_cast<Entity*>(all[1]->FindChild(KString("a1"))));

    root->Destroy();
    // The second call must do nothing: the log below has one line for each entity, parents ahead
    // of their children.
    root->Destroy();
    EXPECT_EQ(LogText(), "root: 1\na: 2\na1: 3\nb: 4\n");
    for (const auto& e : all) {
        EXPECT_TRUE(e->IsKilled()) << e->GetName().CStr();
        EXPECT_TRUE(e->IsPaused()) << e->GetName().CStr();
        EXPECT_EQ(e->Cell(), nullptr) << e->GetName().CStr();
        EXPECT_EQ(e->GetContainer(), nullptr) << e->GetName().CStr();
        EXPECT_EQ(e->GetParent(), nullptr) << e->GetName().CStr();
    }
    EXPECT_EQ(index.Objects().Count(), 0);
    // The descendants were not listed while attached. Letting go of them lists them, newest first,
    // and that is how the purge below finds them.
    EXPECT_EQ(ListedNames(), std::vector<std::string>({"b", "a1", "a", "root"}));

    EntityList::PurgeDestroyedEntities();
    for (const auto& e : all) EXPECT_TRUE(e.IsNull());
    EXPECT_EQ(EntityList::Count(), 0);
}

TEST_F(EntityTest, DestroyLetsGoOfChildrenThatDetachRefuses)
{
    KUnknownPtr<Entity> parent = Spawn("Holder", "parent");
    KUnknownPtr<Entity> a = MakeEntity("Mortal", "a"), b = MakeEntity("Mortal", "b");
    ASSERT_TRUE(parent->Attach(a.Get()));
    ASSERT_TRUE(parent->Attach(b.Get()));
    // Detach is virtual and may answer false. Destroy must still empty the child list and get both
    // children into the entity list, or the purge would miss them.
    Probe(parent)->refuseDetach = true;
    parent->Destroy();
    EXPECT_EQ(parent->Children().Count(), 0);
    EXPECT_TRUE(a->IsKilled());
    EXPECT_TRUE(b->IsKilled());
    EXPECT_EQ(ListedNames(), std::vector<std::string>({"b", "a", "parent"}));
}

TEST_F(EntityTest, RefusedChildrenStayListed)
{
    KUnknownPtr<Entity> root = Tree();
    struct Case {
        const char* what;
        std::function<KUnknownPtr<KObject>()> child;
        const char* logged;
    };
    const Case cases[] = {
        {"unnamed", [] { return KUnknownPtr<KObject>(Spawn("Mortal", "").Get()); }, "can not attach unnamed objects"},
        {"a name another child has", [] { return KUnknownPtr<KObject>(Spawn("Mortal", "b").Get()); },
         "it's name matches"},
        {"killed",
         [] {
             KUnknownPtr<Entity> e = Spawn("Mortal", "killed");
             e->Destroy();
             return KUnknownPtr<KObject>(e.Get());
         },
         ""},
        {"not an entity", [] { return Make("ClassObject", "plain"); }, ""},
    };
    for (const Case& c : cases) {
        KUnknownPtr<KObject> child = c.child();
        // Making the child may log too, as killing one does, so the log is cleared between that
        // and the attach.
        ClearLog();
        // For the object that is not an entity the cast gives null; the check only asks that the
        // answer is the same before and after.
        const bool wasListed = EntityList::Contains(dynamic_cast<Entity*>(child.Get()));
        EXPECT_FALSE(root->Attach(child.Get())) << c.what;
        EXPECT_NE(LogText().find(c.logged), std::string::npos) << c.what << ": " << LogText();
        EXPECT_EQ(EntityList::Contains(dynamic_cast<Entity*>(child.Get())), wasListed) << c.what;
        EXPECT_EQ(child->GetParent(), nullptr) << c.what;
    }

    // A root attached below itself, and a chain deeper than the object tree allows.
    KObject* a1 = root->FindChild(KString("a"))->FindChild(KString("a1"));
    // The root is already above a1, so this attach would close a ring in the tree.
    EXPECT_FALSE(a1->Attach(root.Get()));
    EXPECT_TRUE(EntityList::Contains(root.Get()));
    KUnknownPtr<Entity> chain = Spawn("Mortal", "chain");
    Entity* bottom = chain.Get();
    // Together with the top entity the loop makes a chain of exactly kMaxDepth, all of which must
    // attach; the next one is refused.
    for (int level = 1; level < KObject::kMaxDepth; ++level) {
        KUnknownPtr<Entity> next = MakeEntity("Mortal", ("link" + std::to_string(level)).c_str());
        ASSERT_TRUE(bottom->Attach(next.Get()));
        bottom = next.Get();
    }
    KUnknownPtr<Entity> loose = Spawn("Mortal", "loose");
    EXPECT_FALSE(bottom->Attach(loose.Get()));
    EXPECT_TRUE(EntityList::Contains(loose.Get()));

    // A killed parent takes no children.
    root->Destroy();
    EXPECT_FALSE(root->Attach(loose.Get()));
    EXPECT_TRUE(EntityList::Contains(loose.Get()));
    EXPECT_EQ(loose->GetParent(), nullptr);
}

TEST_F(EntityTest, AttachedChildLeavesTheListAndDetachedOneComesBack)
{
    KUnknownPtr<Entity> parent = Spawn("Mortal", "parent"), child = Spawn("Mortal", "child");
    EXPECT_EQ(ListedNames(), std::vector<std::string>({"child", "parent"}));
    ASSERT_TRUE(parent->Attach(child.Get()));
    EXPECT_EQ(ListedNames(), std::vector<std::string>({"parent"}));
    KUnknownPtr<Entity> other = Spawn("Mortal", "other");
    // Only the actual parent can detach a child; a refused call leaves the child where it was, as
    // the next detach shows.
    EXPECT_FALSE(other->Detach(child.Get()));
    ASSERT_TRUE(parent->Detach(child.Get()));
    // The child comes back at the head, ahead of an entity spawned after it, and not at its old
    // place.
    EXPECT_EQ(ListedNames(), std::vector<std::string>({"child", "other", "parent"}));
    EXPECT_EQ(child->GetParent(), nullptr);
}

TEST_F(EntityTest, LocalAndWorldThreeLevelsDeep)
{
    KUnknownPtr<Entity> a = Spawn("Mortal", "a", {1, 2, 0.5f});
    KUnknownPtr<Entity> b = MakeEntity("Mortal", "b", {10, 20, 0.25f});
    KUnknownPtr<Entity> c = MakeEntity("Mortal", "c", {100, 200, 0.125f});
    ASSERT_TRUE(a->Attach(b.Get()));
    ASSERT_TRUE(b->Attach(c.Get()));

    ExpectVec3(a->ParentToLocal({0, 0, 0}), {-1, -2, -0.5f}, "parentless");
    // World positions are plain sums along the chain: x is 1 + 10 + 100 + 1 = 112, and depth is
    // 0.5 + 0.25 + 0.125 + 1 = 1.875.
    ExpectVec3(c->LocalToWorld({1, 1, 1}), {112, 223, 1.875f}, "to world");
    for (Vec3 v : {Vec3{0, 0, 0}, Vec3{-3.5f, 7.25f, 2}, Vec3{1e3f, -1e3f, 0.5f}}) {
        ExpectVec3(c->WorldToLocal(c->LocalToWorld(v)), v, "round trip");
        ExpectVec3(a->WorldToLocal(a->LocalToWorld(v)), v, "round trip at the root");
    }
    Vec2 world = c->GetWorldXY();
    EXPECT_EQ(world.x, 111.0f);
    EXPECT_EQ(world.y, 222.0f);
    c->SetWorldXY(0, 0);
    // The parents together stand at (11, 22), so a world position of (0, 0) means (-11, -22)
    // locally.
    ExpectVec3(c->GetPosition(), {-11, -22, 0.125f}, "SetWorldXY keeps the depth");

    // World depth 0.875: layer 0.8, sub-order 74; SetWorldZ puts that depth back.
    c->ComputeLayer();
    EXPECT_EQ(c->GetLayer(), 0.8f);
    EXPECT_EQ(c->GetSubOrder(), 74);  // 0.8 is slightly above 0.8 in float
    // Wipes the depth as well, so SetWorldZ has just the stored layer and sub-order to go by.
    // ComputeLayer must not run in between, or it would replace them.
    c->SetPosition({0, 0, 0});
    c->SetWorldZ();
    // Layer 0.8 and sub-order 74 make a world depth of 0.874; less the parents' 0.75 that leaves
    // 0.124. The original 0.125 is not quite reached, because the sub-order was cut to whole
    // thousandths.
    EXPECT_FLOAT_EQ(c->GetPosition().z, (0.8f * 1000.0f + 74.0f) * 0.001f - 0.75f);

    a->SetActive(false);
    for (Entity* e : {a.Get(), b.Get(), c.Get()}) {
        EXPECT_FALSE(e->IsActive()) << e->GetName().CStr();
        EXPECT_TRUE(e->IsPaused()) << e->GetName().CStr();
    }
    // Waking b reaches down to c but not up to a. Hiding and showing below follow the same rule.
    b->SetActive(true);
    EXPECT_TRUE(a->IsPaused());
    EXPECT_FALSE(b->IsPaused());
    EXPECT_FALSE(c->IsPaused());
    EXPECT_TRUE(c->IsActive());
    a->Hide();
    EXPECT_TRUE(c->IsHidden());
    b->Show();
    EXPECT_TRUE(a->IsHidden());
    EXPECT_FALSE(c->IsHidden());
}

// [SECTION] Purge and destroy-all

TEST_F(EntityTest, PurgeAfterAnOnDestroyThatKillsASibling)
{
    KUnknownPtr<Entity> killer = Spawn("Killer", "killer"), victim = Spawn("Mortal", "victim"),
                        bystander = Spawn("Mortal", "bystander");
    SetInt(killer.Get(), "Code", 1), SetInt(victim.Get(), "Code", 2);
    // The victim is destroyed from inside the killer's own Destroy, so both are killed and waiting
    // when the purge goes through the list.
    killer->Destroy();
    EXPECT_EQ(LogText(), "killer: 1\nvictim: 2\n");
    EXPECT_TRUE(victim->IsKilled());
    EntityList::PurgeDestroyedEntities();
    EXPECT_TRUE(killer.IsNull());
    EXPECT_TRUE(victim.IsNull());
    EXPECT_EQ(ListedNames(), std::vector<std::string>({"bystander"}));
}

TEST_F(EntityTest, PurgeAfterAnOnDestroyThatKillsTheParent)
{
    QuadtreeNode index(2000, 2000);
    KUnknownPtr<Entity> parent = Spawn("Mortal", "victim");
    KUnknownPtr<Entity> killer = MakeEntity("Killer", "killer");
    ASSERT_TRUE(parent->Attach(killer.Get()));
    parent->SetContainerRecursive(&index);
    SetInt(parent.Get(), "Code", 2), SetInt(killer.Get(), "Code", 1);
    // The child's destroy event kills its parent, whose Destroy then comes down to the child that
    // is still being destroyed. One log line for each shows that neither event runs twice.
    killer->Destroy();
    EXPECT_EQ(LogText(), "killer: 1\nvictim: 2\n");
    EXPECT_TRUE(parent->IsKilled());
    EXPECT_EQ(killer->GetParent(), nullptr);
    EXPECT_EQ(index.Objects().Count(), 0);
    EXPECT_EQ(ListedNames(), std::vector<std::string>({"killer", "victim"}));
    EntityList::PurgeDestroyedEntities();
    EXPECT_EQ(EntityList::Count(), 0);
    EXPECT_TRUE(parent.IsNull());
    EXPECT_TRUE(killer.IsNull());
}

TEST_F(EntityTest, DestroyAllRunsEveryDestructorAndDisposeLeavesListAndCell)
{
    QuadtreeNode index(2000, 2000);
    KUnknownPtr<Entity> root = Tree();
    root->SetContainerRecursive(&index);
    KUnknownPtr<Entity> single = Spawn("Mortal", "single");
    single->AddToContainer(&index);
    ASSERT_EQ(index.Objects().Count(), 5);
    // Deletes the object at once, without Destroy or a purge; it has to leave both its cell and
    // the list on its own.
    DestroyManaged(single.Get());
    EXPECT_EQ(index.Objects().Count(), 4);
    EXPECT_EQ(ListedNames(), std::vector<std::string>({"root"}));
    // Only root is in the list, so its three descendants have to go with it for the index to end
    // up empty.
    EntityList::DestroyAllEntities();
    EXPECT_EQ(EntityList::Count(), 0);
    EXPECT_EQ(index.Objects().Count(), 0);
    EXPECT_TRUE(root.IsNull());
    EXPECT_EQ(LogText(), "") << "a destructor is no Destroy";
}

TEST_F(EntityTest, EntityClassIsLookedUpPerProgram)
{
    ASSERT_NE(GetEntityClass(), nullptr);
    EXPECT_TRUE(IsEntityClass(Script::KClass::LookupClass("Killer")));
    // The entity class itself counts as one, not just the classes derived from it, and null is
    // answered with false.
    EXPECT_TRUE(IsEntityClass(GetEntityClass()));
    EXPECT_FALSE(IsEntityClass(Script::KClass::LookupClass("ClassObject")));
    EXPECT_FALSE(IsEntityClass(nullptr));
}

}  // namespace
