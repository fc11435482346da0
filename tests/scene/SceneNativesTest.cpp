/*
 * Runs script natives from script code and compares what they log and what they change in the
 * scene. Each test is a table of rows: a caller, a piece of assembly code and the expected log.
 * Begin makes the codes into functions of one program, loads it and builds the scene with the
 * callers; Expect then calls a row's function on its caller. A row without a check must leave the
 * Snapshot as it was. Rows of one test share one scene and run in order, so later rows may build
 * on earlier ones.
 */
#include "engine/scene/SceneNatives.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/KMemoryStream.h"
#include "engine/platform/sound/Sound.h"
#include "engine/scene/DefaultObjects.h"
#include "engine/scene/EntityList.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/scene/Prefabs.h"
#include "engine/scene/QuadtreeNode.h"
#include "engine/scene/SegmentWorld.h"
#include "engine/scene/SoundRef.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteSound.h"
#include "engine/script/InitScripts.h"
#include "engine/script/ScriptArray.h"
#include "engine/script/ScriptString.h"
#include "tests/support/FakeAudioSystem.h"
#include "tests/support/SceneFixture.h"
#include "tools/spritegen/SpriteWriters.h"

namespace {

using namespace KEngine;
using namespace KEngine::Script;

// The callers besides the global object: sprites ("Mover", and "Stepper", a Toucher that steps
// by its Velocity), a plain entity, a particle system, a land, a "ClassObject"; and what the spawn rows make: sprites whose
// "OnSpawn" logs whether the new object is listed yet, raises, or destroys the entity "victim".
// Every caller class gets the rows' functions.
constexpr const char* kCallerClasses = R"(
class Mover
  base ClassSprite
  var keep object
ROWS
end
class Stepper
  base Toucher
  var keep object
ROWS
end
class Plain
  base ClassEntity
  var keep object
ROWS
end
class Thing
  base ClassObject
  var keep object
ROWS
end
class Emitter
  base ClassParticleSystem
  var keep object
ROWS
end
class Island
  base ClassLand
  var keep object
ROWS
end
class SpawnLogger
  base ClassSprite
  function OnSpawn
    local s string
    local o object
    local found int
    rclear f.o
    call !TestSpawned()
    snew f.s
    sset f.s, $sZxc
    call !FindEntity(f.s) -> f.o
    rtest f.found, f.o
    call !LogInt(f.found)
    sset f.s, $sAsdf
    call !FindEntity(f.s) -> f.o
    rtest f.found, f.o
    call !LogInt(f.found)
    rrelease f.o
    sdel f.s
    ret
  end
end
class SpawnRaiser
  base ClassSprite
  function OnSpawn
    local zero int
    call !TestSpawned()
    div f.zero, 1, f.zero
    ret
  end
end
class SpawnKiller
  base ClassSprite
  function OnSpawn
    call !TestSpawned()
    call !TestKillVictim()
    ret
  end
end
)";

// The rows name strings by these symbols, since the natives take a string handle. "zxc" and "asdf"
// are the names that Spawn and SpawnPrefab give what they make, which is how SpawnLogger and the
// checks find the new object.
constexpr const char* kStrings = R"(
include "engine.ksi"
string sZxc "zxc"
string sAsdf "asdf"
string sEmpty ""
string sHead "head"
string sKid "kid"
string sBare "bare"
string sPart "part"
string sNobody "nobody"
string sEntity "entity"
string sShared "shared"
string sGhost "ghost"
string sDeadEntity "deadentity"
string sLogger "SpawnLogger"
string sRaiser "SpawnRaiser"
string sKiller "SpawnKiller"
string sClassObject "ClassObject"
string sClassTexture "ClassTexture"
string sClassSprite "ClassSprite"
string sCoin "Coin"
string sRaiseCoin "RaiseCoin"
string sCrate "Crate"
string sNoSuch "NoSuch"
string sBeep "beep"
string sNone "none"
)";

// SpawnPrefab looks these up by the quoted name, so "Coin" makes a SpawnLogger. Begin expects
// exactly three to parse, so a prefab added here changes that number too.
constexpr const char* kPrefabs = R"(SpawnLogger "Coin" { }
SpawnRaiser "RaiseCoin" { }
ClassObject "Crate" { }
)";

// One row's function: the code between two reads of the stack top, whose difference it logs
// last, so a native that pops the wrong size shows. f.s is a fresh string; f.fs, f.at, f.o, f.v,
// f.n and f.m are free for the code.
std::string RowFunction(const std::string& name, const std::string& code)
{
    std::string body;
    // The character '|' stands for a line break, so "call !Pause()|call !Resume()" becomes two
    // indented lines. An instruction can therefore not contain the character itself.
    std::istringstream lines(code);
    for (std::string line; std::getline(lines, line, '|');) body += "    " + line + "\n";
    // The reference f.o is cleared before the code and released after it, and the string f.s is
    // made and deleted likewise. An exception skips this tail, which is why a row that expects
    // "raised: ..." has no depth line "0" at its end.
    return "  function " + name +
           "\n    local top0 int\n    local top1 int\n    local d int\n    local i int\n    local f float\n"
           "    local v vec3\n    local n vec2\n    local m vec2\n    local at int\n    local o object\n    local s string\n"
           "    local fs string\n    rclear f.o\n    snew f.s\n    addr f.top0, t[0]\n" +
           body +
           "    addr f.top1, t[0]\n    sub f.d, f.top1, f.top0\n    call !LogInt(f.d)\n    rrelease f.o\n"
           "    sdel f.s\n    ret\n  end\n";
}

// The code that calls a native with a string: "name" names one of kStrings.
std::string WithString(const char* name, const std::string& call) { return std::string("sset f.s, $") + name + "|" + call; }
// The result goes through a local and from there to the log, so the expected text shows that the
// value reached the script.
std::string LogResultInt(const std::string& call) { return call + " -> f.i|call !LogInt(f.i)"; }
std::string LogResultFloat(const std::string& call) { return call + " -> f.f|call !LogFloat(f.f)"; }
// A reference result logged as 1 or 0.
std::string LogFound(const std::string& call) { return call + " -> f.o|rtest f.i, f.o|call !LogInt(f.i)"; }
std::string SpawnCode(const char* native, const char* name)
{
    // The position is (5, 6, 0), which the spawn checks compare with the entity made. The row logs
    // 1 if the native handed back a reference and 0 if it gave none.
    return WithString(name, std::string("mov f.v.x, 5.0|mov f.v.y, 6.0|mov f.v.z, 0.0|") +
                                LogFound(std::string("call !") + native + "(f.s, f.v)"));
}
std::string TestWalls(int filter)
{
    // The normal starts as (9, 9), so a logged 9 and 9 tells that the native left it alone. The
    // native gets the normal's address, and its own result, whether something was hit, is logged
    // first.
    return "mov f.n.x, 9.0|mov f.n.y, 9.0|addr f.at, f.n|call !TestWalls(f.at, " + std::to_string(filter) +
           ") -> f.i|call !LogInt(f.i)|call !LogFloat(f.n.x)|call !LogFloat(f.n.y)";
}

std::string Segment(int index, Vec2 from, Vec2 to)
{
    char text[200];
    // Coordinates go into the code with two decimals, so 10 becomes "10.00" and anything finer
    // would be rounded on the way.
    snprintf(text, sizeof text, "mov f.n.x, %.2f|mov f.n.y, %.2f|mov f.m.x, %.2f|mov f.m.y, %.2f|call !SetDynamicSegment(%d, f.n, f.m)",
             double(from.x), double(from.y), double(to.x), double(to.y), index);
    return text;
}

std::string Floats(std::initializer_list<double> values)
{
    std::string out;
    char line[64];
    for (double v : values) {
        // Six decimals, as in the script's log of a float: 0.5 gives "0.500000", and -0.0 keeps
        // its sign as "-0.000000".
        snprintf(line, sizeof line, "%f\n", v);
        out += line;
    }
    return out;
}

// What a sprite made without a material logs when it starts.
const std::string kNoMaterial = "KMaterial::GetMaterial(): Material '' not found.\n";

// One call from a script and what must come of it. Rows are written before the scene exists, so a
// check that needs its objects captures by reference what is filled in by Begin or after it.
struct Row {
    const char* what;
    // A key of callers, or "global" for the global script object.
    const char* caller;
    // Also the key of functionOf, so rows with the same code share one function.
    std::string code;
    std::string log;  // the depth line "0" included
    // Checks the scene after the row; without one the scene must be as it was.
    std::function<void()> check = nullptr;
};

// SetUp prepares only the sprite file, the sound and the segments. A test must call Begin,
// directly or through ExpectAll, before it uses a caller or takes a Snapshot, as both need the
// objects that Begin makes.
class SceneNativesTest : public KTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // The segment world is shared between tests, so it is emptied before and after each one.
        // The rows count on the wall and the floor having indices 0 and 1 and on the next new
        // segment having index 2.
        SegmentWorld::Get().Reset();
        // Three animations: 10 frames at 10 a second with the tag "head" at (3, 4), 4 at 20, and
        // one without frames.
        SpriteGen::SaFile three;
        three.tags = {"head"};
        three.textures = {{4, 4}};
        // Each frame of each animation is a copy of this one, so the tag is at (3, 4) whichever
        // frame is drawn.
        const SpriteGen::SaFrame frame{0, 0, 0, 4, 4, -2, -2, 2, 2, std::vector<uint8_t>(64, 0xFF), {3, 4}};
        // The expected progress follows from these frame counts: time 5 of 10 in "walk" is 0.5,
        // and so is time 2 of 4 in "run". "none" is written with a rate of 10, yet the rows expect
        // both its rate and its frame count to read as 0.
        three.animations = {{"walk", 10, -1, std::vector<SpriteGen::SaFrame>(10, frame)},
                            {"run", 20, -1, std::vector<SpriteGen::SaFrame>(4, frame)},
                            {"none", 10, -1, {}}};
        temp.Write("three.sa", SpriteGen::WriteSa(three));

        auto owned = std::make_unique<KTest::FakeAudioSystem>();
        // The raw pointer is taken before the move leaves owned empty. Through it the checks read
        // calls and channels while the sound code owns the system, so it must not be used after
        // the shutdown.
        fake = owned.get();
        fake->AddFile("beep", KTest::FakeAudioSystem::FileKind::Sound, 2.5);
        InitSound(std::move(owned));
    }
    void TearDown() override
    {
        // The scene is detached and the references in callers are dropped before the entities are
        // purged and destroyed, so the test holds none of them meanwhile. Channels and cached
        // sounds are released while the audio system is still up. The base class goes last, the
        // reverse of SetUp.
        application.scene = nullptr;
        callers.clear();
        EntityList::PurgeDestroyedEntities();
        EntityList::DestroyAllEntities();
        ReleaseAllPrefabs();
        PrefabRegistry::Clear();
        DestroyOrphanChannels();
        ReleaseSoundCache();
        ShutdownSound();
        ReleaseSoundManager();
        SegmentWorld::Get().Reset();
        SceneFixture::TearDown();
    }

    // Loads the program with a function per code in every caller class and the global class,
    // an empty scene with its index, the prefabs, a wall and a floor, and the callers.
    void Begin(const std::vector<const Row*>& rows)
    {
        std::string functions;
        for (const Row* row : rows) {
            // The functions are named R0, R1 and so on by the size of the map. A repeated code
            // must be skipped before it takes a name, or the classes would get the same function
            // twice: the rows for callers of the wrong kind use one code for up to five callers.
            if (functionOf.count(row->code)) continue;
            const std::string name = "R" + std::to_string(functionOf.size());
            functionOf[row->code] = name;
            functions += RowFunction(name, row->code);
        }
        std::string classes = std::string(KTest::kSpriteClasses) + KTest::kDrawingClasses + kCallerClasses;
        // Each "ROWS" line, five characters with its line break, gives way to the text of all the
        // functions, since a row may name any caller. The functions must not contain such a line
        // themselves, or the search would find it again and never end.
        for (size_t at; (at = classes.find("ROWS\n")) != std::string::npos;) classes.replace(at, 5, functions);
        std::vector<uint8_t> bytes;
        std::string error;
        KTools::AssemblyOptions options;
        options.includeDirs = {std::string(KARVEX_SOURCE_DIR) + "/tools/ksasm/include"};
        // The second argument of SceneProgram gives the global class the same variable and
        // functions as the caller classes, so "global" rows find theirs.
        ASSERT_TRUE(KTools::Assemble(kStrings + KTest::SceneProgram(classes, "  var keep object\n" + functions), bytes, error, options)) << error;
        temp.Write("Scripts.prg", std::string(bytes.begin(), bytes.end()));
        ASSERT_TRUE(InitScripts(application)) << LogText();
        application.scene = &scene;
        scene.LoadScene(KString("none.lvl"));
        // The stream gets the length of the text without its terminating zero.
        KMemoryStream prefabs(const_cast<char*>(kPrefabs), int(std::string(kPrefabs).size()));
        prefabs.OpenRead();
        ScanPrefabStream(prefabs, KString("test.pfb"));
        ASSERT_EQ(ParsePendingPrefabs(), 3) << LogText();

        // A wall at x = 50 facing +x, then a floor at y = -50 facing up.
        SegmentWorld& world = SegmentWorld::Get();
        // The side a segment faces follows from the order of its ends: with d the second minus the
        // first, the normal is (d.y, -d.x) at unit length. Here d is (0, 200), which gives (1,
        // -0); for the floor d is (-200, 0), which gives (0, 1). Swapping the ends would turn a
        // segment round.
        world.SetDynamicSegment(world.AllocDynamicSegment(), {50, -100}, {50, 100});
        // Placed second, so the wall is reported ahead of it when a row accepts both.
        world.SetDynamicSegment(world.AllocDynamicSegment(), {100, -50}, {-100, -50});

        // Every sprite volume at (45, -45) touches both.
        Sprite& capsule = AddSprite("Mover", "capsule", 3, {-10, 0}, {10, 0}, 8);
        // The child is neither initialised nor put into the index here, since top is false; it
        // only hangs on the capsule. Its own row shows that such a caller can still find listed
        // entities.
        Entity& kid = *Add(MakeEntity("Plain", "kid"), false);
        capsule.Attach(&kid);
        // Made without a class, so it has no script object that could be handed to a script:
        // FindChild must give nothing although the name matches.
        KUnknownPtr<KObject> bare = KObject::Create<PlainObject>(nullptr, "bare");
        capsule.Attach(bare.Get());
        AddSprite("Mover", "box", 4, {-8, -8}, {8, 8}, 0);
        AddSprite("Mover", "circle", 2, {}, {}, 8);
        Sprite& point = AddSprite("Stepper", "point", 1, {}, {}, 0);
        // One step from (45, -45) to (55, -65), crossing the wall and the floor.
        Script::ScriptArena::Write(VariableAt(&point, "Velocity"), Vec2{10, -20});
        // During this step y reaches -50 after a quarter of the way, at x = 47.5, and x reaches 50
        // halfway, at y = -55, so both crossings lie between the ends of the segments. The update
        // must come before the rows, because the point has no size and its hits come from this
        // step.
        point.Update(kDt);
        Sprite& compound = AddSprite("Mover", "compound", 0, {}, {}, 0);
        // The wall and the floor are 5 away, well within the radius of 20. The rows that expect no
        // hit therefore show that compound volumes are not tested, and not that this one is out of
        // reach.
        SetCompoundCircle(compound, 20);
        AddSprite("Mover", "far", 3, {-10, 0}, {10, 0}, 8, {-300, 300, 0});
        AddSprite("Mover", "victim", 0, {}, {}, 0, {-200, 0, 0});
        Add(MakeEntity("Plain", "entity"));
        Add(MakeEntity("Emitter", "particles"));
        Add(MakeEntity("Island", "land"));
        // A plain object is no Entity, so it cannot go through Add and is not put into the index.
        // It serves as the caller for which the entity and sprite natives must do nothing.
        KUnknownPtr<KObject> thing = Make("Thing", "object");
        KUnknownPtr<KObject> part = Make("Plain", "part");
        thing->Attach(part.Get());
        thing->Init();
        callers["object"] = thing;
        // Two entities of one name, told apart by x = 1 and x = 2. The later one comes first in
        // the entity list, and it also replaces the earlier one under the key "shared" in callers.
        Add(MakeEntity("Plain", "shared", {1, 0, 0}));
        Add(MakeEntity("Plain", "shared", {2, 0, 0}));
        Add(MakeEntity("Plain", "ghost"));
        // Initialised after the other "ghost" and so ahead of it in the list, but without a class
        // and hence without a script object. A find that went on past it would reach the other one
        // and give a reference, which its row rules out.
        KUnknownPtr<Entity> ghost = KObject::Create<Entity>(nullptr, "ghost");
        ghost->Init();
        // Killed, but still held by callers, so rows can run its script afterwards.
        AddSprite("Mover", "deadsprite", 0, {}, {}, 0).Destroy();
        Add(MakeEntity("Plain", "deadentity"))->Destroy();
        ClearLog();
    }

    // Files the entity under its name so that rows can call it, replacing an earlier one of that
    // name. A top-level entity is also initialised and then put into the scene's index, so
    // whatever Init reads must be set before this call.
    Entity* Add(KUnknownPtr<Entity> entity, bool top = true)
    {
        callers[entity->GetName().CStr()] = KUnknownPtr<KObject>(entity.Get());
        if (top) {
            entity->Init();
            entity->SetContainerRecursive(scene.Index());
        }
        return entity.Get();
    }
    // The properties are set before Add, because Init looks up the material and would log that it
    // is missing. bv picks the shape: 1 for the point, 2 the circle, 3 the capsule, 4 the box, and
    // 0 for sprites that get none. The default position is 5 from the wall at x = 50 and 5 from
    // the floor at y = -50, while the circle, capsule and box placed there reach at least 8 to
    // each side.
    Sprite& AddSprite(const char* className, const char* name, int32_t bv, Vec2 min, Vec2 max, float radius,
                      Vec3 position = {45, -45, 0})
    {
        KUnknownPtr<Entity> sprite = MakeEntity(className, name, position);
        SetString(sprite.Get(), "Material", "three.sa");
        SetInt(sprite.Get(), "bv", bv);
        Script::ScriptArena::Write(VariableAt(sprite.Get(), "bvMin"), min);
        Script::ScriptArena::Write(VariableAt(sprite.Get(), "bvMax"), max);
        SetFloat(sprite.Get(), "bvRadius", radius);
        return *dynamic_cast<Sprite*>(Add(sprite));
    }
    // One CompoundBV entry: a circle of that radius, so the sprite has only compound volumes.
    static void SetCompoundCircle(Sprite& sprite, float radius)
    {
        const ScriptAddress variable = VariableAt(&sprite, "CompoundBV");
        // The variable holds the address of the array's data, so the resize must come before that
        // address is read. The entry then gets 2, the circle as in bv, at its start and the radius
        // at offset 20.
        ResizeScriptArray(variable, 1, Sprite::kCompoundEntrySize);
        const ScriptAddress entry = Script::ScriptArena::ReadWord(variable);
        Script::ScriptArena::WriteInt(entry, 2);
        Script::ScriptArena::WriteFloat(entry + 20, radius);
        // AddSprite initialised the sprite while the array was still empty, so Init runs again
        // with the entry in place.
        sprite.Init();
    }

    // Throws std::out_of_range for a name that Begin did not add. "global" is not in the map; Run
    // handles it.
    KObject* Caller(const std::string& name) { return callers.at(name).Get(); }
    // This accessor and the two after it dereference the result of a dynamic_cast, which is null
    // for an object of another type. The name must belong to the type asked for: "object", for
    // one, is no Entity.
    ParticleSystem& Particles() { return *dynamic_cast<ParticleSystem*>(Caller("particles")); }
    Sprite& SpriteCaller(const std::string& name) { return *dynamic_cast<Sprite*>(Caller(name)); }
    Entity& EntityCaller(const std::string& name) { return *dynamic_cast<Entity*>(Caller(name)); }

    // Runs the row's function on its caller as the host runs an event; an exception that comes
    // back is logged.
    std::string Run(const Row& row)
    {
        ClearLog();
        KThread* thread = std::string(row.caller) == "global" ? GetGlobalScriptObject() : Caller(row.caller)->GetScriptObject();
        // Each class has its own copy of the functions, so the slot is looked up by name in the
        // class of this caller and not carried over from another.
        const int32_t slot = KClass::GetFunctionIndex(thread->Class(), functionOf.at(row.code).c_str());
        try {
            thread->CallFunction(uint32_t(slot));
        } catch (const Exception& e) {
            // The text goes to the same log, after whatever the function logged before it raised,
            // so one string shows both in order.
            Log("raised: %s\n", e.GetText().CStr());
        }
        return LogText();
    }
    // The snapshot is taken before the run and compared only if the row has no check. A row with
    // one may change the scene, and its check alone answers for the change.
    void Expect(const Row& row)
    {
        const std::string before = Snapshot();
        EXPECT_EQ(Run(row), row.log) << row.what << " from " << row.caller;
        if (row.check) row.check();
        else EXPECT_EQ(Snapshot(), before) << row.what << " from " << row.caller;
    }
    // Begin needs all the rows at once, as their functions go into one program. The scene is not
    // set up afresh between rows, so what one changes the next one finds.
    void ExpectAll(const std::vector<Row>& rows)
    {
        std::vector<const Row*> all;
        for (const Row& row : rows) all.push_back(&row);
        Begin(all);
        for (const Row& row : rows) Expect(row);
    }

    // What the natives may change: the listed entities (killed *, indexed +, paused p), the
    // callers' sprite state, the segments and the audio calls.
    std::string Snapshot()
    {
        // The state goes into one string, so a failed comparison prints both texts and shows where
        // they differ. An indexed and paused entity reads "entity+p", a killed one out of the
        // index "deadentity*".
        std::ostringstream out;
        for (Entity* e = EntityList::Head(); e; e = EntityList::Next(e))
            out << e->GetName().CStr() << (e->IsKilled() ? "*" : "") << (e->Cell() ? "+" : "") << (e->IsPaused() ? "p" : "")
                << " ";
        out << "| indexed " << scene.Index()->Objects().Count() << " |";
        // A map runs in key order, so the sprites come out in the same order each time. A sprite
        // at time 5 of its first animation starts with "0@5 f5": index, time and drawn frame.
        for (const auto& [name, object] : callers) {
            auto* sprite = dynamic_cast<Sprite*>(object.Get());
            if (!sprite) continue;
            const SpriteRenderItem& quad = sprite->Quad();
            out << " " << name << " " << sprite->GetAnimIndex() << "@" << sprite->GetAnimTime() << " f" << sprite->GetFrame()
                << " o" << quad.overrideOn << "(" << quad.overrideColour[0] << "," << quad.overrideColour[1] << ","
                << quad.overrideColour[2] << "," << quad.overrideColour[3] << ")";
        }
        const SegmentWorld& world = SegmentWorld::Get();
        out << " | segments";
        for (int32_t i = 0; i < world.Count(); ++i) {
            const DynamicSegment& s = world.Segment(i);
            out << " " << s.inUse << s.floor << "(" << s.first.x << "," << s.first.y << "," << s.second.x << ","
                << s.second.y << ")";
        }
        // Audio shows only as a number of calls, so a row that makes one needs a check, even if
        // the call is a load that fails.
        out << " | audio " << fake->calls.size() << " | emitting " << !Particles().IsStopped();
        return out.str();
    }

    static bool Listed(const char* name)
    {
        for (Entity* e = EntityList::Head(); e; e = EntityList::Next(e))
            if (e->GetName().Equals(KString(name))) return true;
        return false;
    }
    // Gives the first match from the head, which among equal names is the one listed most
    // recently, or null without a match. Killed entities are found too while they are listed.
    static Entity* ListedEntity(const char* name)
    {
        for (Entity* e = EntityList::Head(); e; e = EntityList::Next(e))
            if (e->GetName().Equals(KString(name))) return e;
        return nullptr;
    }
    // The address that a script reference holds and by which reference counts are asked for. The
    // object must have a script object, which "bare" has not.
    static ScriptAddress DataOf(KObject* object) { return object->GetScriptObject()->Data(); }
    static int LoopedChannels(const Sprite& sprite)
    {
        int looped = 0;
        // A slot counts if it has a channel and is looped; the bool adds 0 or 1.
        for (int i = 0; i < SpriteSound::kSlotCount; ++i)
            looped += sprite.Sound().SlotAt(i).channel && sprite.Sound().SlotAt(i).looped;
        return looped;
    }

    Scene scene;
    KTest::FakeAudioSystem* fake = nullptr;
    // The references keep killed callers alive for their rows.
    std::map<std::string, KUnknownPtr<KObject>> callers;
    // From a row's code to the name of its function, such as "R0". Begin fills it and Run reads
    // it.
    std::map<std::string, std::string> functionOf;
};

// [SECTION] Good arguments

TEST_F(SceneNativesTest, EachNativeWithGoodArguments)
{
    // Null until Begin has made the sprite. The checks capture the variable by reference and so
    // see the pointer that is set later.
    Sprite* capsule = nullptr;
    auto anim = [&](int32_t index, float time) {
        // index and time are copied because they are gone once anim returns, before the check
        // runs. capsule lives as long as the test and is taken by reference.
        return [&, index, time] {
            EXPECT_EQ(capsule->GetAnimIndex(), index);
            EXPECT_FLOAT_EQ(capsule->GetAnimTime(), time);
        };
    };
    // The order matters here. Time 5 is set, read back and gives the progress 5 / 10 = 0.5;
    // segment 2 is added, placed, freed and taken again; a loop is started before the loops are
    // stopped; and the entity is destroyed in the last row.
    const std::vector<Row> rows = {
        {"a tag of the current frame", "capsule", WithString("sHead", "call !GetTagPosition(f.s) -> f.v|call !LogFloat(f.v.x)|call !LogFloat(f.v.y)|call !LogFloat(f.v.z)"),
         Floats({3, 4, 0}) + "0\n"},
        {"a tag a plain entity has not", "entity", WithString("sHead", "call !GetTagPosition(f.s) -> f.v|call !LogFloat(f.v.x)|call !LogFloat(f.v.y)|call !LogFloat(f.v.z)"),
         Floats({0, 0, 0}) + "0\n"},
        {"a child", "capsule", WithString("sKid", LogFound("call !FindChild(f.s)")), "1\n0\n"},
        {"a child of a plain object", "object", WithString("sPart", LogFound("call !FindChild(f.s)")), "1\n0\n"},
        {"no such child", "capsule", WithString("sNobody", LogFound("call !FindChild(f.s)")), "0\n0\n"},
        {"an entity", "capsule", WithString("sEntity", LogFound("call !FindEntity(f.s)")), "1\n0\n"},
        {"pause", "entity", "call !Pause()", "0\n", [&] { EXPECT_TRUE(EntityCaller("entity").IsPaused()); }},
        {"resume", "entity", "call !Resume()", "0\n", [&] { EXPECT_FALSE(EntityCaller("entity").IsPaused()); }},
        {"override colour", "capsule", "call !SetOverrideColor(0.25, 0.5, 0.75, 1.0)", "0\n",
         [&] {
             const SpriteRenderItem& quad = capsule->Quad();
             EXPECT_EQ(quad.overrideOn, 1);
             // The first argument ends up last: (0.25, 0.5, 0.75, 1.0) is held as 0.5, 0.75, 1.0,
             // 0.25.
             const float expected[4] = {0.5f, 0.75f, 1.0f, 0.25f};
             for (int i = 0; i < 4; ++i) EXPECT_EQ(quad.overrideColour[i], expected[i]) << i;
         }},
        {"override colour cleared", "capsule", "call !ClearOverrideColor()", "0\n",
         [&] { EXPECT_EQ(capsule->Quad().overrideOn, 0); }},
        {"time 5 of 10 frames", "capsule", "call !SetAnimTime(5.0)", "0\n", anim(0, 5)},
        {"the time back", "capsule", LogResultFloat("call !GetAnimTime()"), Floats({5}) + "0\n"},
        {"halfway", "capsule", LogResultFloat("call !GetAnimProgress()"), Floats({0.5}) + "0\n"},
        {"frames of each animation", "capsule",
         LogResultInt("call !GetAnimFrameCount(0)") + "|" + LogResultInt("call !GetAnimFrameCount(1)") + "|" +
             LogResultInt("call !GetAnimFrameCount(2)"),
         "10\n4\n0\n0\n"},
        {"rates", "capsule", LogResultInt("call !GetAnimFrameRate(0)") + "|" + LogResultInt("call !GetAnimFrameRate(1)") + "|" +
             LogResultInt("call !GetAnimFrameRate(2)"),
         "10\n20\n0\n0\n"},
        // The drawn frame stays until the sprite's next update.
        {"play", "capsule", "call !PlayAnim(1)", "0\n",
         [&] {
             EXPECT_EQ(capsule->GetAnimIndex(), 1);
             EXPECT_EQ(capsule->GetAnimTime(), 0.0f);
             // Frame 5 is left over from the first animation; "run" has only 4 frames. The update
             // then draws the new one from frame 0.
             EXPECT_EQ(capsule->GetFrame(), 5);
             capsule->Update(kDt);
             EXPECT_EQ(capsule->GetFrame(), 0);
         }},
        {"play looped", "capsule", "call !PlayAnimLooped(0)", "0\n", anim(0, 0)},
        {"nothing", "capsule", "call !AnimNothing()", "0\n"},
        {"progress of an animation of no frames", "capsule", "call !PlayAnim(2)|" + LogResultFloat("call !GetAnimProgress()"),
         Floats({0}) + "0\n", anim(2, 0)},
        // The clock runs by the magnitude: 10 frames a second, twice as fast, for 0.1 s.
        {"speed backwards", "capsule", "call !PlayAnim(0)|call !SetAnimTime(5.0)|call !SetAnimSpeed(-2.0)", "0\n",
         [&] {
             capsule->Update(0.1f);
             // 0.1 s at 10 frames a second and double speed is 2 frames, so 5 becomes 7. Running
             // backwards would give 3.
             EXPECT_FLOAT_EQ(capsule->GetAnimTime(), 7.0f);
         }},
        // The crossing of a cast 100000 long, in float.
        {"the floor below", "capsule", LogResultFloat("call !ProbeDown(0.0, 0.0)"), "-50.000004\n0\n"},
        {"nothing below", "capsule", LogResultFloat("call !ProbeDown(500.0, 7.0)"), Floats({7}) + "0\n"},
        {"below the floor", "capsule", LogResultFloat("call !ProbeDown(0.0, -60.0)"), Floats({-60}) + "0\n"},
        {"a new segment", "global", LogResultInt("call !AddDynamicSegment()"), "2\n0\n",
         [] { EXPECT_EQ(SegmentWorld::Get().Count(), 3); }},
        {"placed", "global", Segment(2, {10, 0}, {0, 0}), "0\n",
         [] {
             const DynamicSegment& s = SegmentWorld::Get().Segment(2);
             EXPECT_EQ(s.first.x, 10.0f);
             // From (10, 0) to (0, 0) d is (-10, 0), so the normal points up and the segment
             // counts as a floor.
             EXPECT_TRUE(s.floor);
         }},
        {"freed", "global", "call !DisableDynamicSegment(2)", "0\n", [] { EXPECT_FALSE(SegmentWorld::Get().Segment(2).inUse); }},
        {"taken again", "global", LogResultInt("call !AddDynamicSegment()"), "2\n0\n",
         [] { EXPECT_TRUE(SegmentWorld::Get().Segment(2).inUse); }},
        {"preload", "global", WithString("sBeep", "call !PreloadSound(f.s)"), "0\n",
         [&] {
             // Counted after the row has run, so the preload's own calls are included and GetSound
             // must add none.
             const size_t loads = fake->calls.size();
             EXPECT_TRUE(GetSound(KString("beep")));
             EXPECT_EQ(fake->calls.size(), loads) << "cached";
         }},
        {"play a sound", "capsule", WithString("sBeep", "call !PlaySound(f.s)"), "0\n",
         [&] {
             EXPECT_NE(capsule->Sound().SlotAt(0).channel, nullptr);
             EXPECT_FALSE(capsule->Sound().SlotAt(0).looped);
             // The channel's volume is the native's times 10000: a plain play gives all of it, and
             // the later rows with 0.5 and 0.25 give 5000 and 2500.
             EXPECT_EQ(fake->channels.at(fake->ChannelOf("beep")).volume, 10000);
         }},
        {"a loop", "capsule", WithString("sBeep", "call !PlaySoundLooped(f.s)"), "0\n",
         [&] { EXPECT_EQ(LoopedChannels(*capsule), 1); }},
        {"loops stopped", "capsule", "call !StopLoopedSounds()", "0\n",
         [&] {
             EXPECT_EQ(LoopedChannels(*capsule), 0);
             EXPECT_NE(capsule->Sound().SlotAt(0).channel, nullptr) << "the one-shot plays on";
         }},
        {"at a volume", "capsule", WithString("sBeep", "call !PlaySoundVolume(f.s, 0.5)"), "0\n",
         [&] { EXPECT_EQ(fake->channels.at(fake->ChannelOf("beep")).volume, 5000); }},
        {"looped at a volume", "capsule", WithString("sBeep", "call !PlaySoundVolumeLooped(f.s, 0.25)"), "0\n",
         [&] {
             // The loop of the earlier row has been stopped, so this is the only one.
             EXPECT_EQ(LoopedChannels(*capsule), 1);
             EXPECT_EQ(fake->channels.at(fake->ChannelOf("beep")).volume, 2500);
         }},
        {"music ducked: nothing", "capsule", "call !DuckMusic(0.5)", "0\n"},
        {"a sound's length", "global", WithString("sBeep", LogResultFloat("call !GetSoundLength(f.s)")), Floats({2.5}) + "0\n"},
        // The failed load is tried once and cached, so the audio calls change.
        {"no such sound", "global", WithString("sNone", LogResultFloat("call !GetSoundLength(f.s)")), Floats({0}) + "0\n",
         [] { EXPECT_TRUE(GetSound(KString("none"))); }},
        {"emission stopped", "particles", "call !StopEmitting()", "0\n", [&] { EXPECT_TRUE(Particles().IsStopped()); }},
        {"emission again", "particles", "call !StartEmitting()", "0\n", [&] { EXPECT_FALSE(Particles().IsStopped()); }},
        {"destroy", "entity", "call !Destroy()", "0\n", [&] { EXPECT_TRUE(EntityCaller("entity").IsKilled()); }},
    };
    std::vector<const Row*> all;
    for (const Row& row : rows) all.push_back(&row);
    // ExpectAll does not fit here: capsule must be set between Begin and the first row, and the
    // sprite needs an extra update before the row "play".
    Begin(all);
    capsule = &SpriteCaller("capsule");
    for (const Row& row : rows) {
        // Time 5 drawn as frame 5 before the animation changes.
        if (std::string(row.what) == "play") capsule->Update(0.0f);
        Expect(row);
    }
}

}  // namespace

namespace {

// [SECTION] Callers of the wrong kind

// Each caller-bound native with good arguments, what it gives a caller of another kind, and the
// kinds that are wrong for it.
struct BoundNative {
    // Used only as the row's label in failure messages.
    const char* what;
    std::string code;
    // What the native's neutral results log, with the depth line at the end.
    std::string neutralLog;
    std::vector<const char*> wrongCallers;
};

TEST_F(SceneNativesTest, CallerBoundNativesChangeNothingForAnotherKind)
{
    const std::vector<const char*> notSprites = {"entity", "particles", "land", "object", "global"};
    const std::vector<const char*> notEntities = {"object", "global"};
    const std::vector<const char*> notParticles = {"capsule", "entity", "land", "object", "global"};
    const std::string tag = "call !GetTagPosition(f.s) -> f.v|call !LogFloat(f.v.x)|call !LogFloat(f.v.y)|call !LogFloat(f.v.z)";
    // Some locals are set to 9 before the call, so a logged 0 must have been written by the native
    // and not left from before. TestWalls logs 0 for no hit but leaves the normal at (9, 9).
    // FindChild also serves a plain object, so its only wrong caller is the global one.
    const std::vector<BoundNative> natives = {
        {"80", WithString("sHead", tag), Floats({0, 0, 0}) + "0\n", notEntities},
        {"85", WithString("sPart", LogFound("call !FindChild(f.s)")), "0\n0\n", {"global"}},
        {"90", "call !Resume()", "0\n", notEntities},
        {"91", "call !Pause()", "0\n", notEntities},
        {"92", "call !Destroy()", "0\n", notEntities},
        {"105", "call !SetOverrideColor(0.25, 0.5, 0.75, 1.0)", "0\n", notSprites},
        {"106", "call !ClearOverrideColor()", "0\n", notSprites},
        {"120", "call !PlayAnim(1)", "0\n", notSprites},
        {"121", "call !PlayAnimLooped(1)", "0\n", notSprites},
        {"122", "call !SetAnimTime(3.0)", "0\n", notSprites},
        {"123", "mov f.f, 9.0|" + LogResultFloat("call !GetAnimTime()"), Floats({0}) + "0\n", notSprites},
        {"125", "call !SetAnimSpeed(3.0)", "0\n", notSprites},
        {"126", "mov f.f, 9.0|" + LogResultFloat("call !GetAnimProgress()"), Floats({0}) + "0\n", notSprites},
        {"127", "mov f.i, 9|" + LogResultInt("call !GetAnimFrameCount(0)"), "0\n0\n", notSprites},
        {"128", "mov f.i, 9|" + LogResultInt("call !GetAnimFrameRate(0)"), "0\n0\n", notSprites},
        {"140", TestWalls(3), "0\n" + Floats({9, 9}) + "0\n", notSprites},
        {"150", WithString("sBeep", "call !PlaySound(f.s)"), "0\n", notSprites},
        {"151", WithString("sBeep", "call !PlaySoundLooped(f.s)"), "0\n", notSprites},
        {"152", "call !StopLoopedSounds()", "0\n", notSprites},
        {"153", WithString("sBeep", "call !PlaySoundVolume(f.s, 0.5)"), "0\n", notSprites},
        {"154", WithString("sBeep", "call !PlaySoundVolumeLooped(f.s, 0.5)"), "0\n", notSprites},
        {"170", "call !StartEmitting()", "0\n", notParticles},
        {"171", "call !StopEmitting()", "0\n", notParticles},
    };
    std::vector<Row> rows;
    // Each pair of a native and a wrong caller becomes a row without a check, so Expect compares
    // the snapshots around each call.
    for (const BoundNative& native : natives)
        for (const char* caller : native.wrongCallers) rows.push_back({native.what, caller, native.code, native.neutralLog});
    // The object's parts and the entity's state stay whatever the natives were asked.
    ExpectAll(rows);
    EXPECT_FALSE(EntityCaller("entity").IsKilled());
}

// [SECTION] Killed callers

TEST_F(SceneNativesTest, KilledCallersActAsTheyAre)
{
    // Animation 1 has 4 frames, so time 2 gives 2 / 4 = 0.5 on a killed sprite as on a live one.
    // The sprite was made with bv 0, so its wall test has no shape to hit with. Destroying an
    // entity again must change nothing, and a killed one is still found by its name.
    const std::vector<Row> rows = {
        {"a killed sprite's animation", "deadsprite", "call !PlayAnim(1)|call !SetAnimTime(2.0)|" + LogResultFloat("call !GetAnimProgress()"),
         Floats({0.5}) + "0\n", [&] { EXPECT_EQ(SpriteCaller("deadsprite").GetAnimIndex(), 1); }},
        {"a killed sprite's walls", "deadsprite", TestWalls(3), "0\n" + Floats({9, 9}) + "0\n"},
        {"destroyed again", "deadentity", "call !Destroy()", "0\n"},
        {"resumed", "deadentity", "call !Resume()", "0\n", [&] { EXPECT_FALSE(EntityCaller("deadentity").IsPaused()); }},
        {"found", "deadentity", WithString("sDeadEntity", LogFound("call !FindEntity(f.s)")), "1\n0\n"},
        // Out of the index since it was killed: what it spawns is listed and never filed.
        {"a spawn", "deadentity", SpawnCode("Spawn", "sLogger"), kNoMaterial + "1\n0\n",
         [] {
             // Being listed and being filed are separate: the new sprite is on the entity list,
             // but its cell would have come from the caller's index, and this caller is no longer
             // in one.
             Entity* made = ListedEntity("zxc");
             ASSERT_TRUE(made);
             EXPECT_EQ(made->Cell(), nullptr);
         }},
    };
    ExpectAll(rows);
}

}  // namespace

namespace {

// [SECTION] Bad arguments

TEST_F(SceneNativesTest, BadArgumentsAreNormalisedOrRaise)
{
    // A stack slot's address for a string handle, 16 for a result address.
    const std::string forgedString = "addr f.fs, f.top0|";
    // The value 16 comes back in the message as 0x00000010. With "-> *f.at" a result goes to the
    // address that f.at holds, so the bad address is met when the result is to be written.
    const std::string forgedResult = "mov f.at, 16|";
    const std::string bad = "raised: KThread::RunVM: Invalid script address 0x00000010\n";
    char wrapped[64];
    // A time past the end wraps by the number of frames, which is 10 because an earlier row left
    // the sprite on animation 0. The expected text comes from the same remainder in float, since
    // 1e30 has no exact float value.
    snprintf(wrapped, sizeof wrapped, "%f\n", double(std::fmod(1e30f, 10.0f)));
    // Index 7 leaves 1 when divided by 3, the animation of 4 frames, so time 2 gives 0.5. For -1,
    // time 5 gives 0.5, which fits the 10 frames of animation 0: taken as unsigned, -1 is
    // 4294967295 = 3 * 1431655765, with remainder 0. The sprite itself keeps the index as given, 7
    // or -1.
    const std::vector<Row> rows = {
        {"an unknown class", "capsule", SpawnCode("Spawn", "sNoSuch"), "0\n0\n"},
        {"an empty class name", "capsule", SpawnCode("Spawn", "sEmpty"), "0\n0\n"},
        {"an unknown prefab", "capsule", SpawnCode("SpawnPrefab", "sNoSuch"),
         "KObject::FindPrefab(): Could not found 'NoSuch' prefab.\n0\n0\n"},
        {"a tag without a handle", "capsule", "mov f.fs, 0|call !GetTagPosition(f.fs) -> f.v|call !LogFloat(f.v.x)",
         Floats({0}) + "0\n"},
        {"a name without a handle", "capsule", "mov f.fs, 0|" + LogFound("call !FindEntity(f.fs)"), "0\n0\n"},
        {"a forged tag", "capsule", forgedString + "call !GetTagPosition(f.fs) -> f.v", "raised: KThread::RunVM: Invalid string handle\n"},
        {"a forged class name", "capsule", forgedString + "mov f.v.x, 1.0|call !Spawn(f.fs, f.v) -> f.o", "raised: KThread::RunVM: Invalid string handle\n"},
        {"a forged sound", "capsule", forgedString + "call !PlaySound(f.fs)", "raised: KThread::RunVM: Invalid string handle\n"},
        {"a forged result of a spawn", "capsule", forgedResult + WithString("sLogger", "call !Spawn(f.s, f.v) -> *f.at"), bad},
        {"a forged result of a find", "capsule", forgedResult + WithString("sEntity", "call !FindEntity(f.s) -> *f.at"), bad},
        {"a forged result of a tag", "capsule", forgedResult + WithString("sHead", "call !GetTagPosition(f.s) -> *f.at"), bad},
        {"a forged segment index", "capsule", forgedResult + "call !AddDynamicSegment() -> *f.at", bad},
        {"a forged normal", "capsule", forgedResult + "call !TestWalls(f.at, 3) -> f.i", bad},
        {"a forged hit", "capsule", forgedResult + "addr f.i, f.n|call !TestWalls(f.i, 3) -> *f.at", bad},
        {"a forged time", "entity", forgedResult + "call !GetAnimTime() -> *f.at", bad},
        // Indices are taken modulo the three animations when used.
        {"animation 7", "capsule", "call !PlayAnim(7)|call !SetAnimTime(2.0)|" + LogResultFloat("call !GetAnimProgress()"),
         Floats({0.5}) + "0\n", [&] { EXPECT_EQ(SpriteCaller("capsule").GetAnimIndex(), 7); }},
        {"animation -1", "capsule", "call !PlayAnim(-1)|call !SetAnimTime(5.0)|" + LogResultFloat("call !GetAnimProgress()"),
         Floats({0.5}) + "0\n", [&] { EXPECT_EQ(SpriteCaller("capsule").GetAnimIndex(), -1); }},
        // These two change only the time, which the log shows.
        {"time NaN", "capsule", "call !SetAnimTime(nanf)|" + LogResultFloat("call !GetAnimTime()"), Floats({0}) + "0\n",
         [] {}},
        {"time 1e30", "capsule", "call !SetAnimTime(1e30)|" + LogResultFloat("call !GetAnimTime()"), std::string(wrapped) + "0\n",
         [] {}},
        {"speed NaN", "capsule", "call !SetAnimTime(1.0)|call !SetAnimSpeed(nanf)", "0\n",
         [&] {
             // At normal speed 0.5 s would move the time on by 5 frames, from 1 to 6. It stays at
             // 1, so a NaN speed acts as 0.
             SpriteCaller("capsule").Update(0.5f);
             EXPECT_EQ(SpriteCaller("capsule").GetAnimTime(), 1.0f) << "stopped";
         }},
        {"frame counts out of range", "capsule", LogResultInt("call !GetAnimFrameCount(-1)") + "|" + LogResultInt("call !GetAnimFrameCount(3)"),
         "0\n0\n0\n"},
        {"frame rates out of range", "capsule", LogResultInt("call !GetAnimFrameRate(-1)") + "|" + LogResultInt("call !GetAnimFrameRate(3)"),
         "0\n0\n0\n"},
        {"segments out of range", "global", Segment(-1, {1, 1}, {2, 2}) + "|" + Segment(2, {1, 1}, {2, 2}), "0\n"},
        {"segments freed out of range", "global", "call !DisableDynamicSegment(-1)|call !DisableDynamicSegment(2)", "0\n"},
        {"volume NaN", "capsule", WithString("sBeep", "call !PlaySoundVolume(f.s, nanf)|call !PlaySoundVolumeLooped(f.s, nanf)"), "0\n",
         [&] {
             // No earlier row gets a sound to play, so the empty slot and the missing channel show
             // that neither call started one.
             EXPECT_EQ(SpriteCaller("capsule").Sound().SlotAt(0).channel, nullptr);
             EXPECT_EQ(fake->ChannelOf("beep"), 0u);
         }},
        {"filter 0", "capsule", TestWalls(0), "0\n" + Floats({9, 9}) + "0\n"},
    };
    // Only segments 0 and 1 exist in this test, so 2 is the first index out of range. The rows
    // that use -1 and 2 have no check, so the snapshot must show both segments in place and in
    // use.
    ExpectAll(rows);
}

}  // namespace

namespace {

// [SECTION] Spawns

TEST_F(SceneNativesTest, SpawnsFileListAndHandBackEntitiesOnly)
{
    auto listedAt = [](const char* name, bool indexed) {
        // Both values are copied, since the check runs after listedAt has returned. indexed says
        // whether the sprite must have a cell, which it gets here only from a caller that is in
        // the index.
        return [name, indexed] {
            Entity* made = ListedEntity(name);
            ASSERT_TRUE(made) << name;
            EXPECT_EQ(made->Cell() != nullptr, indexed) << name;
            const Vec3 p = made->GetPosition();
            EXPECT_EQ(p.x, 5.0f);
            EXPECT_EQ(p.y, 6.0f);
            // Out of the way of the next row's name.
            DestroyManaged(made);
        };
    };
    // For a class, OnSpawn logs 0 and 0, as neither name is listed yet; for a prefab it logs 0 for
    // "zxc" and 1 for "asdf", the sprite itself. The 1 after that is the reference handed back,
    // and the last 0 is the stack depth. With a caller in no index OnSpawn does not run, so those
    // logs start with the missing material.
    const std::vector<Row> rows = {
        // Init logs the missing material: "OnSpawn" from the index comes before it for a class
        // (the sprite is not listed yet), after it for a prefab.
        {"a sprite by class", "capsule", SpawnCode("Spawn", "sLogger"), "zxc: OnSpawn\n0\n0\n" + kNoMaterial + "1\n0\n",
         listedAt("zxc", true)},
        {"a sprite by prefab", "capsule", SpawnCode("SpawnPrefab", "sCoin"), kNoMaterial + "asdf: OnSpawn\n0\n1\n1\n0\n",
         listedAt("asdf", true)},
        {"a sprite from a caller in no index", "object", SpawnCode("Spawn", "sLogger"), kNoMaterial + "1\n0\n",
         listedAt("zxc", false)},
        {"a sprite from the global object", "global", SpawnCode("Spawn", "sLogger"), kNoMaterial + "1\n0\n",
         listedAt("zxc", false)},
        {"a sprite by prefab from the global object", "global", SpawnCode("SpawnPrefab", "sCoin"), kNoMaterial + "1\n0\n",
         listedAt("asdf", false)},
        // Made and initialised, then gone with the native's reference: nothing to hand back.
        {"a plain object", "capsule", SpawnCode("Spawn", "sClassObject"), "0\n0\n"},
        {"a material", "capsule", SpawnCode("Spawn", "sClassTexture"), "0\n0\n"},
        {"a plain prefab", "capsule", SpawnCode("SpawnPrefab", "sCrate"), "0\n0\n"},
    };
    ExpectAll(rows);
}

TEST_F(SceneNativesTest, ASpawnedSpritesExceptionReachesTheCallerOutOfTheIndex)
{
    const std::string raised = "raised: KThread::RunVM: Integer division by zero\n";
    // Filled after Begin, once the callers are in the index; the checks read it by reference.
    int32_t indexed = 0;
    const std::vector<Row> rows = {
        // Before Init: nothing keeps it, and it is freed as the native lets go.
        {"by class", "capsule", SpawnCode("Spawn", "sRaiser"), "zxc: OnSpawn\n" + raised,
         [&] {
             // For a class, OnSpawn runs while the sprite is being filed and before Init, so an
             // exception there leaves it neither listed nor in the index.
             EXPECT_FALSE(Listed("zxc"));
             EXPECT_EQ(scene.Index()->Objects().Count(), indexed);
         }},
        // After Init: listed, and freed when the scene clears.
        {"by prefab", "capsule", SpawnCode("SpawnPrefab", "sRaiseCoin"), kNoMaterial + "asdf: OnSpawn\n" + raised,
         [&] {
             Entity* made = ListedEntity("asdf");
             ASSERT_TRUE(made);
             // Init had already listed this one, so the exception leaves it on the entity list but
             // without a cell, and the index holds as many objects as before.
             EXPECT_EQ(made->Cell(), nullptr);
             EXPECT_EQ(scene.Index()->Objects().Count(), indexed);
         }},
        {"one that destroys its spawner", "victim", SpawnCode("Spawn", "sKiller"), "zxc: OnSpawn\n" + kNoMaterial + "1\n0\n",
         [&] {
             // The spawner is killed in the middle of its own call, which still finishes: the new
             // sprite is filed, listed and handed back. A caller killed beforehand gives its spawn
             // no cell.
             EXPECT_TRUE(EntityCaller("victim").IsKilled());
             Entity* made = ListedEntity("zxc");
             ASSERT_TRUE(made);
             EXPECT_NE(made->Cell(), nullptr);
         }},
    };
    std::vector<const Row*> all;
    for (const Row& row : rows) all.push_back(&row);
    Begin(all);
    indexed = scene.Index()->Objects().Count();
    for (const Row& row : rows) Expect(row);
    // What the raising prefab left is drawn nowhere and goes with the scene.
    scene.UpdateVisibleObjects();
    // The visible objects are updated while the sprite without a cell is still listed; the reload
    // then clears the scene and the sprite leaves the list.
    scene.ReloadResources();
    EXPECT_FALSE(Listed("asdf"));
}

// [SECTION] Finds

TEST_F(SceneNativesTest, FindsMatchTheFirstNameAndKeepReferenceCounts)
{
    // These three are filled after Begin and read by the checks through references, as the objects
    // do not exist when the rows are written.
    Entity* newer = nullptr;
    ScriptAddress keep = 0;
    uint32_t entityCount = 0;
    const std::vector<Row> rows = {
        {"the more recently listed of two", "entity", WithString("sShared", "call !FindEntity(f.s) -> s.keep"), "0\n",
         [&] {
             // The variable holds the address of the found entity's script data, and storing it
             // there takes a reference, the only one that is counted.
             EXPECT_EQ(ScriptArena::ReadWord(keep), DataOf(newer));
             EXPECT_EQ(ScriptReferenceCount(DataOf(newer)), 1u);
         }},
        {"overwritten", "entity", WithString("sEntity", "call !FindEntity(f.s) -> s.keep"), "0\n",
         [&] {
             // Writing the next result must release the old reference, from 1 to 0, and take one
             // on the new object. A plain copy of the address would fail both expectations.
             EXPECT_EQ(ScriptReferenceCount(DataOf(newer)), 0u);
             EXPECT_EQ(ScriptReferenceCount(DataOf(Caller("entity"))), entityCount + 1);
         }},
        {"found by a child", "kid", WithString("sShared", LogFound("call !FindEntity(f.s)")), "1\n0\n"},
        // The newer "ghost" has no script object: the walk ends there.
        {"a match without a script object", "entity", WithString("sGhost", LogFound("call !FindEntity(f.s)")), "0\n0\n"},
        {"a child without one", "capsule", WithString("sBare", LogFound("call !FindChild(f.s)")), "0\n0\n"},
        {"a killed entity", "entity", WithString("sDeadEntity", LogFound("call !FindEntity(f.s)")), "1\n0\n"},
        {"an empty name", "entity", WithString("sEmpty", LogFound("call !FindEntity(f.s)")), "0\n0\n"},
    };
    std::vector<const Row*> all;
    for (const Row& row : rows) all.push_back(&row);
    Begin(all);
    // Takes the first "shared" from the head of the list; x = 2 then confirms that it is the one
    // Begin made second.
    for (Entity* e = EntityList::Head(); e && !newer; e = EntityList::Next(e))
        if (e->GetName().Equals(KString("shared"))) newer = e;
    ASSERT_EQ(newer->GetPosition().x, 2.0f);
    keep = VariableAt(Caller("entity"), "keep");
    // Taken before the rows run, so that the second row can expect exactly one more.
    entityCount = ScriptReferenceCount(DataOf(Caller("entity")));
    for (const Row& row : rows) Expect(row);
    // keep belongs to "entity" and by now refers to "entity" itself, so the reference is dropped
    // by hand; otherwise the object would go on holding itself.
    AssignScriptReference(keep, 0);
}

// [SECTION] Walls

TEST_F(SceneNativesTest, TestWallsTestsEachVolumeByItsShape)
{
    // The wall (normal +x, its y -0 as (d.y, -d.x) makes it) comes first in the world, so
    // filter 3 reports it.
    const std::string wall = "1\n" + Floats({1, -0.0}) + "0\n";
    // Filter 1 asks for floors, 2 for walls and 3 for both. Each text holds the hit flag, the two
    // parts of the normal and the depth line.
    const std::string floor = "1\n" + Floats({0, 1}) + "0\n";
    const std::string none = "0\n" + Floats({9, 9}) + "0\n";
    std::vector<Row> rows;
    struct Case {
        const char* caller;
        std::string filter1, filter2, filter3;
    };
    // The box covers x from 37 to 53 and y from -53 to -37, so it crosses both x = 50 and y = -50.
    // "far" has the capsule's shape at (-300, 300), beyond the ends of both segments.
    const Case cases[] = {
        {"capsule", floor, wall, wall},
        {"box", floor, wall, wall},
        {"circle", floor, wall, wall},
        // Its sweep of the last step crosses both.
        {"point", floor, wall, wall},
        {"compound", none, none, none},
        {"far", none, none, none},
    };
    // Six callers with three filters give 18 rows. None has a check, so a wall test must also
    // leave the snapshot unchanged.
    for (const Case& c : cases) {
        rows.push_back({"filter 1", c.caller, TestWalls(1), c.filter1});
        rows.push_back({"filter 2", c.caller, TestWalls(2), c.filter2});
        rows.push_back({"filter 3", c.caller, TestWalls(3), c.filter3});
    }
    ExpectAll(rows);
}

}  // namespace
