/*
 * Runs small scenes of scripted sprites frame by frame and compares the touch events they log with
 * the expected lines, in order. The fixture loads one script program and binds two extra classes
 * to native kinds. Its helpers then place circles and walls, run frames and return the logged
 * events. Update order shapes the expectations: the entity made last is listed first and updates
 * first. The wall world outlives a single test, so the fixture empties it before and after, and
 * tests that loop over cases clear entities between them.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/scene/EntityList.h"
#include "engine/scene/SceneClasses.h"
#include "engine/scene/SegmentWorld.h"
#include "engine/scene/Sprite.h"
#include "engine/script/ScriptArray.h"
#include "tests/support/SceneFixture.h"

namespace {

using namespace KEngine;
using Lines = std::vector<std::string>;

// A class derived from "ClassSprite" that the test binds to the plain entity.
const char* const kOddSprite = R"(
class OddSprite
  base ClassSprite
end
)";

// A Toucher that the test binds to a native kind derived from Sprite.
const char* const kDerivedToucher = R"(
class DerivedToucher
  base Toucher
end
)";

// Adds nothing to Sprite, so a difference in behaviour could come just from its being another C++
// type.
class DerivedSprite : public Sprite {
public:
    using Sprite::Sprite;
};

// A Toucher whose events move it to x = 450.
const char* const kJumper = R"(
class Jumper
  base Toucher
  function OnTouch
    arg other object
    rrelease f.other
    mov s.Position.x, 450.0
    ret
  end
  function OnTouchWall
    arg point vec2
    arg normal vec2
    mov s.Position.x, 450.0
    ret
  end
end
)";

class SpriteTouchesTest : public KTest::SceneFixture {
protected:
    // Both factories are registered before Start receives the program whose classes they serve. A
    // failed ASSERT here makes gtest skip the test body, while TearDown still runs.
    void SetUp() override
    {
        SceneFixture::SetUp();
        SegmentWorld::Get().Reset();
        application.extraFactories.emplace_back("OddSprite", &CreateEntity);
        application.extraFactories.emplace_back("DerivedToucher", &KObject::Factory<DerivedSprite>);
        ASSERT_TRUE(Start(KTest::SceneProgram(std::string(KTest::kSpriteClasses) + kOddSprite + kDerivedToucher + kJumper))) << LogText();
    }
    // SegmentWorld::Get() is shared between tests, so walls left behind would be met by sprites of
    // the next one.
    void TearDown() override
    {
        SegmentWorld::Get().Reset();
        SceneFixture::TearDown();
    }

    // A listed Toucher with a circle of radius 10 that asks for touches with sprites.
    static KUnknownPtr<Entity> Toucher(const char* name, Vec3 position, int act = KTest::kActNothing,
                                       const char* className = "Toucher")
    {
        KUnknownPtr<Entity> sprite = MakeEntity(className, name, position);
        // The volume is written before Init here and in the tests. The bTouch switches also take
        // effect when changed afterwards, which several tests rely on.
        SetInt(sprite.Get(), "bv", 2);
        SetFloat(sprite.Get(), "bvRadius", 10.0f);
        SetInt(sprite.Get(), "bTouchEntities", 1);
        // For another class name the act argument is ignored: OddSprite derives from ClassSprite,
        // not from Toucher.
        if (std::string(className) == "Toucher") SetInt(sprite.Get(), "Act", act);
        sprite->Init();
        return sprite;
    }
    // Walls in these tests run towards +y, as from (10, -50) to (10, 50), and the events report
    // their normal as (1, 0). Keep the end points in that order when adding cases.
    static void Wall(Vec2 first, Vec2 second)
    {
        SegmentWorld& world = SegmentWorld::Get();
        world.SetDynamicSegment(world.AllocDynamicSegment(), first, second);
    }
    static void SetVec2(KObject* object, const char* variable, Vec2 v)
    {
        Script::ScriptArena::Write(VariableAt(object, variable), v);
    }

    // The events of the frames since the last call.
    Lines Events()
    {
        // Log lines without ": On" are dropped, so other messages don't disturb the comparison.
        // The log is cleared at the end, after its text was copied into the stream.
        Lines lines;
        std::istringstream in(LogText());
        for (std::string line; std::getline(in, line);)
            if (line.find(": On") != std::string::npos) lines.push_back(line);
        ClearLog();
        return lines;
    }
    // The log is cleared first, so events from setting up the scene don't count as events of these
    // frames.
    Lines Frames(int count)
    {
        ClearLog();
        for (int i = 0; i < count; ++i) Frame();
        return Events();
    }
};

// The centres of a and b are 15 apart and the radii add up to 20, so they overlap; far is out of
// reach of both. Switching bTouchEntities off for a silences its own event, yet b still meets it
// as a candidate.
TEST_F(SpriteTouchesTest, TwoTouchingSpritesAreEachToldOncePerFrameInUpdateOrder)
{
    KUnknownPtr<Entity> a = Toucher("a", {0, 0, 0});
    KUnknownPtr<Entity> b = Toucher("b", {15, 0, 0});
    KUnknownPtr<Entity> far = Toucher("far", {100, 0, 0});
    EXPECT_EQ(Frames(2), (Lines{"b: OnTouch a", "a: OnTouch b", "b: OnTouch a", "a: OnTouch b"}));
    SetInt(a.Get(), "bTouchEntities", 0);
    EXPECT_EQ(Frames(1), (Lines{"b: OnTouch a"})) << "each asks for itself";
}

TEST_F(SpriteTouchesTest, OnlyLiveListedSpritesWithVolumesAreCandidates)
{
    struct Case {
        const char* what;
        bool volume;
        // A plain function pointer is enough because the lambdas capture nothing.
        void (*change)(Entity& a, Entity& b);
        Lines events;
    };
    // A paused or destroyed b neither receives events nor is met by a. As a child it is no longer
    // met by a, but it still updates and asks for itself, so its own event remains.
    const Case cases[] = {
        {"both touching", true, [](Entity&, Entity&) {}, {"b: OnTouch a", "a: OnTouch b"}},
        {"b paused", true, [](Entity&, Entity& b) { b.Pause(); }, {}},
        {"b destroyed", true, [](Entity&, Entity& b) { b.Destroy(); }, {}},
        {"b without a volume", false, [](Entity&, Entity&) {}, {}},
        {"b a child of a", true, [](Entity& a, Entity& b) { a.Attach(&b); }, {"b: OnTouch a"}},
    };
    for (const Case& c : cases) {
        KUnknownPtr<Entity> a = Toucher("a", {0, 0, 0});
        KUnknownPtr<Entity> b = MakeEntity("Toucher", "b", {15, 0, 0});
        // The radius stays 10 even in the case without a volume, so the type 0 alone must rule b
        // out.
        SetInt(b.Get(), "bv", c.volume ? 2 : 0);
        SetFloat(b.Get(), "bvRadius", 10.0f);
        SetInt(b.Get(), "bTouchEntities", 1);
        b->Init();
        c.change(*a.Get(), *b.Get());
        EXPECT_EQ(Frames(1), c.events) << c.what;
        // Empties the scene, or the sprites of this case would be candidates in the next.
        EntityList::DestroyAllEntities();
    }

    // Neither a plain entity nor a sprite class bound to another native kind is touched.
    KUnknownPtr<Entity> a = Toucher("a", {0, 0, 0});
    KUnknownPtr<Entity> holder = MakeEntity("Holder", "holder");
    holder->Init();
    // It stands right on top of a with the same circle, so distance can't explain the missing
    // event; the native type must.
    KUnknownPtr<Entity> odd = Toucher("odd", {0, 0, 0}, 0, "OddSprite");
    ASSERT_EQ(dynamic_cast<Sprite*>(odd.Get()), nullptr);
    EXPECT_EQ(Frames(1), Lines{});
}

TEST_F(SpriteTouchesTest, ANativeKindDerivedFromSpriteTouchesAsOne)
{
    KUnknownPtr<Entity> a = Toucher("a", {0, 0, 0});
    KUnknownPtr<Entity> b = Toucher("b", {15, 0, 0}, KTest::kActNothing, "DerivedToucher");
    // Checks the binding first: if the class were made as a plain Sprite, the events below would
    // look the same and prove nothing.
    ASSERT_NE(dynamic_cast<DerivedSprite*>(b.Get()), nullptr);
    EXPECT_EQ(Frames(1), (Lines{"b: OnTouch a", "a: OnTouch b"}));
}

TEST_F(SpriteTouchesTest, OneEventPerCandidateWhateverVolumesMeet)
{
    KUnknownPtr<Entity> a = MakeEntity("Toucher", "a");
    SetInt(a.Get(), "bTouchEntities", 1);
    // A single circle and three compound ones over the same place, one of no known type.
    SetInt(a.Get(), "bv", 2);
    SetFloat(a.Get(), "bvRadius", 10.0f);
    const Script::ScriptAddress variable = VariableAt(a.Get(), "CompoundBV");
    Script::ResizeScriptArray(variable, 3, Sprite::kCompoundEntrySize);
    // The array variable holds the address of its entries, so it is read after the resize has set
    // up the storage.
    const Script::ScriptAddress at = Script::ScriptArena::ReadWord(variable);
    for (uint32_t i = 0; i < 3; ++i) {
        // Word 0 of an entry is the volume type and byte 20 the radius. Entries 0 and 2 are
        // circles, entry 1 has the unknown type 9 and must be passed over without harm to its
        // neighbours.
        Script::ScriptArena::WriteInt(at + i * Sprite::kCompoundEntrySize, i == 1 ? 9 : 2);
        Script::ScriptArena::WriteFloat(at + i * Sprite::kCompoundEntrySize + 20, 10.0f);
    }
    a->Init();
    KUnknownPtr<Entity> b = Toucher("b", {15, 0, 0});
    EXPECT_EQ(Frames(1), (Lines{"b: OnTouch a", "a: OnTouch b"}));

    // Without a single volume, the compound ones alone touch, once.
    a->Destroy();
    KUnknownPtr<Entity> c = MakeEntity("Toucher", "c");
    SetInt(c.Get(), "bTouchEntities", 1);
    const Script::ScriptAddress list = VariableAt(c.Get(), "CompoundBV");
    Script::ResizeScriptArray(list, 2, Sprite::kCompoundEntrySize);
    for (uint32_t i = 0; i < 2; ++i) {
        const Script::ScriptAddress entry = Script::ScriptArena::ReadWord(list) + i * Sprite::kCompoundEntrySize;
        Script::ScriptArena::WriteInt(entry, 2);
        Script::ScriptArena::WriteFloat(entry + 20, 10.0f);
    }
    c->Init();
    EXPECT_EQ(Frames(1), (Lines{"c: OnTouch b", "b: OnTouch c"}));
}

// A step moves the sprite by its whole velocity. From 25 at -10 it goes 15, 5, -5 and crosses x =
// 10 in the second frame alone. From 30 it stops exactly on the line at 10 and then leaves it,
// which is no crossing. From 25 at -30 it passes both walls in one step, and the nearer one at 10
// is reported.
TEST_F(SpriteTouchesTest, MovesThroughWalls)
{
    struct Case {
        const char* what;
        std::vector<std::pair<Vec2, Vec2>> walls;
        float start, velocity;
        Lines events;
    };
    // Walls facing +x; the sprite moves along the x axis for three frames.
    const Case cases[] = {
        {"through a wall once", {{{10, -50}, {10, 50}}}, 25, -10, {"a: OnTouchWall (10, 0) (1, 0)"}},
        {"from behind", {{{10, -50}, {10, 50}}}, -5, 10, {}},
        {"ending on the line", {{{10, -50}, {10, 50}}}, 30, -10, {}},
        {"past two walls", {{{0, -50}, {0, 50}}, {{10, -50}, {10, 50}}}, 25, -30, {"a: OnTouchWall (10, 0) (1, 0)"}},
        {"past the wall's end", {{{10, 5}, {10, 50}}}, 25, -10, {}},
    };
    for (const Case& c : cases) {
        SegmentWorld::Get().Reset();
        for (const auto& [first, second] : c.walls) Wall(first, second);
        KUnknownPtr<Entity> a = MakeEntity("Toucher", "a", {c.start, 0, 0});
        // No volume is set: the wall test works on the path of the sprite's position.
        SetInt(a.Get(), "bTouchWalls", 1);
        SetVec2(a.Get(), "Velocity", {c.velocity, 0});
        a->Init();
        EXPECT_EQ(Frames(3), c.events) << c.what;
        EntityList::DestroyAllEntities();
    }
}

TEST_F(SpriteTouchesTest, TheWallComesBeforeTheSprites)
{
    Wall({10, -50}, {10, 50});
    KUnknownPtr<Entity> b = Toucher("b", {0, 0, 0});
    SetInt(b.Get(), "bTouchEntities", 0);
    // Made after b, and b asks for nothing, so the whole log belongs to a. Its step from 15 to 5
    // crosses the wall and ends within reach of b.
    KUnknownPtr<Entity> a = Toucher("a", {15, 0, 0});
    SetInt(a.Get(), "bTouchWalls", 1);
    SetVec2(a.Get(), "Velocity", {-10, 0});
    EXPECT_EQ(Frames(1), (Lines{"a: OnTouchWall (10, 0) (1, 0)", "a: OnTouch b"}));

    // A wall event that destroys its sprite ends the touches.
    SetInt(a.Get(), "Act", KTest::kActDestroySelf);
    // The first frame left the sprite at 5, behind the wall, so it is put back to cross again. It
    // would still reach b, hence the missing OnTouch shows that the touches ended.
    a->SetPosition({15, 0, 0});
    EXPECT_EQ(Frames(1), (Lines{"a: OnTouchWall (10, 0) (1, 0)"}));
}

TEST_F(SpriteTouchesTest, EventsThatChangeTheScene)
{
    struct Case {
        const char* what;
        int act;
        Lines events;
        Lines listed;
    };
    // Listed c, b, a: c updates first and meets b, then a.
    const Case cases[] = {
        {"c destroys itself", KTest::kActDestroySelf, {"c: OnTouch b", "b: OnTouch a", "a: OnTouch b"}, {"c", "b", "a"}},
        {"c destroys the other", KTest::kActDestroyOther, {"c: OnTouch b", "c: OnTouch a"}, {"c", "b", "a"}},
        {"c attaches the other", KTest::kActAttachOther, {"c: OnTouch b", "a: OnTouch c"}, {"c", "a"}},
        {"c spawns", KTest::kActSpawn,
         {"c: OnTouch b", "c: OnTouch a", "b: OnTouch c", "b: OnTouch a", "a: OnTouch c", "a: OnTouch b"},
         {"spawned", "spawned", "c", "b", "a"}},
    };
    for (const Case& c : cases) {
        KUnknownPtr<Entity> a = Toucher("a", {0, 0, 0});
        KUnknownPtr<Entity> b = Toucher("b", {5, 0, 0});
        KUnknownPtr<Entity> cc = Toucher("c", {10, 0, 0}, c.act);
        EXPECT_EQ(Frames(1), c.events) << c.what;
        EXPECT_EQ(ListedNames(), c.listed) << c.what;
        EntityList::DestroyAllEntities();
    }
}

// The rest of the update goes on from where the events left the sprite: its sounds follow it to
// where its wall or touch event moved it, and to where its script alone did.
TEST_F(SpriteTouchesTest, TheUpdateGoesOnFromWhereTheEventsLeftTheSprite)
{
    struct Case {
        const char* what;
        bool walls;
        Vec3 start;
        float velocity;
        float attenuation;
    };
    // A wall at x = 10 and a Toucher at x = 5.
    const Case cases[] = {
        {"a wall event", true, {15, 0, 0}, -10, 0.25f},
        {"a touch event", false, {0, 0, 0}, 0, 0.25f},
        {"no event", true, {360, 0, 0}, 40, 0.5f},
    };
    for (const Case& c : cases) {
        SegmentWorld::Get().Reset();
        Wall({10, -50}, {10, 50});
        KUnknownPtr<Entity> b = Toucher("b", {5, 0, 0});
        SetInt(b.Get(), "bTouchEntities", 0);
        KUnknownPtr<Entity> a = MakeEntity("Jumper", "a", c.start);
        SetInt(a.Get(), "bv", 2);
        SetFloat(a.Get(), "bvRadius", 10.0f);
        // Exactly one of the two switches is on, so an event can come from one source at most.
        SetInt(a.Get(), "bTouchWalls", c.walls);
        SetInt(a.Get(), "bTouchEntities", !c.walls);
        SetVec2(a.Get(), "Velocity", {c.velocity, 0});
        a->Init();
        // Updates a directly instead of running a frame, so b stays a passive target.
        a->Update(kDt);
        // An event puts the sprite at x = 450, where the attenuation is 0.25. Without one it moves
        // from 360 to 400, where it is 0.5. A sound placed before the events ran would miss the
        // jump to 450.
        EXPECT_FLOAT_EQ(dynamic_cast<Sprite*>(a.Get())->Sound().Attenuation(), c.attenuation) << c.what;
        EntityList::DestroyAllEntities();
    }
}

}  // namespace
