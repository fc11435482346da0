/*
 * Loads small levels, written as text, through a Scene and checks what a load leaves behind:
 * camera, entity list, spatial index, OnSpawn calls and emptied caches. The fixture starts the
 * script program with the sprite test classes, hooks the scene into the application and writes the
 * sprite file that the levels name as their material. A test then writes level text, loads it and
 * reads the result from the scene, from the engine's global lists or from the log. Those lists
 * outlive a single load, so several tests load twice to see the second load replace what the first
 * one made.
 */
#include "engine/scene/Scene.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/KAllocator.h"
#include "engine/platform/sound/Sound.h"
#include "engine/resources/KMaterial.h"
#include "engine/resources/SpriteAnim.h"
#include "engine/scene/EntityList.h"
#include "engine/scene/QuadtreeNode.h"
#include "engine/scene/SceneClasses.h"
#include "engine/scene/SoundRef.h"
#include "engine/scene/Sprite.h"
#include "engine/scene/SpriteSound.h"
#include "tests/support/FakeAudioSystem.h"
#include "tests/support/SceneFixture.h"
#include "tools/spritegen/SpriteWriters.h"

namespace {

using namespace KEngine;

// "Quiet" is a sprite class without "OnSpawn"; "Posing" has one but its objects are plain
// entities.
constexpr const char* kLoadClasses = R"(
class Quiet
  base ClassSprite
end
class Posing
  base Toucher
end
)";

class SceneTest : public KTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        application.extraFactories.push_back({"Posing", &CreateEntity});
        // A failed start ends SetUp here. gtest then skips the test body but still runs TearDown,
        // so TearDown can't count on the steps below having happened.
        ASSERT_TRUE(Start(KTest::SceneProgram(std::string(KTest::kSpriteClasses) + kLoadClasses))) << LogText();
        application.scene = &scene;
        SpriteGen::SaFile one;
        one.textures = {{4, 4}};
        one.animations = {{"still", 10, -1, {{0, 0, 0, 4, 4, -2, -2, 2, 2, std::vector<uint8_t>(64, 0xFF), {}}}}};
        temp.Write("one.sa", SpriteGen::WriteSa(one));
    }
    // The scene is detached first because application.scene points at a member of this fixture.
    // Orphan channels and cached sounds go before the sound system they depend on, and the base
    // fixture goes last, mirroring SetUp. The sound calls also run after tests that never called
    // InitSound.
    void TearDown() override
    {
        application.scene = nullptr;
        DestroyOrphanChannels();
        ReleaseSoundCache();
        ShutdownSound();
        ReleaseSoundManager();
        SceneFixture::TearDown();
    }

    // Each call overwrites the same file, so a second load in one test reads new text from an
    // unchanged path.
    void Load(const std::string& level)
    {
        temp.Write("level.lvl", level);
        scene.LoadScene(KString("level.lvl"));
    }
    // The "<name>: OnSpawn" lines of the log since it was cleared.
    std::vector<std::string> Spawns() const
    {
        // Order and repeats are kept, because the tests count two calls for one entity. A line
        // beginning "kid: OnSpawn" yields "kid", cut at the first colon.
        std::vector<std::string> lines;
        std::istringstream log(LogText());
        for (std::string line; std::getline(log, line);)
            if (line.find(": OnSpawn") != std::string::npos) lines.push_back(line.substr(0, line.find(':')));
        return lines;
    }
    static Entity* Listed(const char* name)
    {
        // The first match in list order wins, and a name that isn't listed gives null.
        for (Entity* e = EntityList::Head(); e; e = EntityList::Next(e))
            if (e->GetName().Equals(KString(name))) return e;
        return nullptr;
    }

    Scene scene;
};

void ExpectCamera(const Camera& c, int32_t mode, float a, float b, float cDepth, const float v1[3], const float v2[3])
{
    // Depths are compared within float rounding because they come out of a scaling; the vectors
    // are whole axis directions and must match exactly.
    EXPECT_EQ(c.mode, mode);
    EXPECT_FLOAT_EQ(c.depthA, a);
    EXPECT_FLOAT_EQ(c.depthB, b);
    EXPECT_FLOAT_EQ(c.depthC, cDepth);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.vector1[i], v1[i]) << i;
        EXPECT_EQ(c.vector2[i], v2[i]) << i;
    }
}

TEST_F(SceneTest, CameraAtStartAndAfterEachLoad)
{
    const float x[3] = {1, 0, 0}, z[3] = {0, 0, 1}, back[3] = {0, 0, -1}, up[3] = {0, 1, 0};
    Camera& camera = scene.GetCamera();
    ExpectCamera(camera, 0, 0.0f, 4.0f, 1000.0f, x, z);
    EXPECT_EQ(camera.viewWidth, 800.0f);
    EXPECT_EQ(camera.viewHeight, 600.0f);
    EXPECT_EQ(scene.Settings().clear, 1u);
    EXPECT_EQ(scene.Index(), nullptr);

    // Set once, ahead of the loop: view size, centre, ratio and angle must come through both loads
    // untouched, while mode, depths and vectors are replaced by each load.
    scene.SetViewParams(640, 480, 12, -7);
    camera.ratio = 2.0f, camera.angle = 60.0f;
    struct Case {
        const char* level;
        float a, b, c;
    };
    // ScaleZ multiplies all three depths: 3, 0.5 and 4.5 without level information become 6, 1 and
    // 9 at ScaleZ 2.
    const Case cases[] = {
        {"", 3.0f, 0.5f, 4.5f},
        {"ClassLevelInfo \"info\" { ScaleZ = 2; }\n", 6.0f, 1.0f, 9.0f},
    };
    for (const Case& c : cases) {
        Load(c.level);
        ExpectCamera(camera, 1, c.a, c.b, c.c, back, up);
        EXPECT_EQ(camera.viewWidth, 640.0f);
        EXPECT_EQ(camera.viewHeight, 480.0f);
        EXPECT_EQ(camera.centreX, 12.0f);
        EXPECT_EQ(camera.centreY, -7.0f);
        EXPECT_EQ(camera.ratio, 2.0f);
        EXPECT_EQ(camera.angle, 60.0f);
    }
}

TEST_F(SceneTest, AMissingLevelGivesAnEmptySceneWithIndexAndCamera)
{
    // A non-zero centre, so that the zero read at the end can only come from loading.
    SetParallaxCentre({5, 5, 5});
    Load("Holder \"old\" { }\n");
    ASSERT_EQ(ListedNames(), std::vector<std::string>{"old"});
    // No such file was written. The entity "old" was listed just before, so an empty list
    // afterwards shows that even a failed load clears the previous scene, and still builds the
    // index and camera.
    scene.LoadScene(KString("missing.lvl"));
    EXPECT_TRUE(ListedNames().empty());
    ASSERT_NE(scene.Index(), nullptr);
    EXPECT_EQ(scene.Index()->Half(), Scene::kIndexSize / 2);
    EXPECT_TRUE(scene.Index()->IsLeaf());
    EXPECT_EQ(scene.GetCamera().mode, 1);
    EXPECT_EQ(GetParallaxCentre().x, 0.0f);
}

TEST_F(SceneTest, LoadingTheSameLevelTwiceGivesTheSameScene)
{
    const std::string level = "Holder \"a\" { Holder \"kid\" { } }\nHolder \"b\" { }\nClassLevelInfo \"info\" { }\n";
    Load(level);
    const std::vector<std::string> first = ListedNames();
    const int64_t live = GetObjectPool()->LiveCount();
    KUnknownPtr<Entity> old(Listed("a"));
    Load(level);
    EXPECT_EQ(ListedNames(), first);
    // The list runs opposite to file order, and the child "kid" isn't on it.
    EXPECT_EQ(first, (std::vector<std::string>{"b", "a"}));
    EXPECT_TRUE(old.IsNull()) << "the first load's entities are destroyed";
    // The live count was taken before this handle existed, so the handle is let go before the two
    // counts are compared.
    old.Release();
    EXPECT_EQ(GetObjectPool()->LiveCount(), live) << "nothing of the first load, level information included, stays";
}

TEST_F(SceneTest, OnlyEntitiesInsideTheSingleCellAreFiledAndDrawn)
{
    struct Case {
        const char* name;
        const char* position;
        bool filed;
    };
    // The cell's edges count as inside: 1000 and -1000 are filed, while 1000.5 and -1001 are not.
    const Case cases[] = {
        {"centre", "0 ; 0 ; 0", true},      {"corner", "1000 ; -1000 ; 0", true},
        {"right", "1000.5 ; 0 ; 0", false}, {"below", "0 ; -1001 ; 0", false},
    };
    std::string level;
    for (const Case& c : cases)
        level += std::string("ClassSprite \"") + c.name + "\" { Material = \"one.sa\"; Position = ( " + c.position +
                 " ); }\n";
    // With no position given, it is the size at scale 600 that keeps this sprite out of the cell,
    // which is why the failure text prints the radius.
    level += "ClassSprite \"wide\" { Material = \"one.sa\"; Scale = 600; }\n";
    Load(level);
    for (const Case& c : cases) EXPECT_EQ(Listed(c.name)->Cell() != nullptr, c.filed) << c.name;
    EXPECT_EQ(Listed("wide")->Cell(), nullptr) << "radius " << Listed("wide")->GetRadius();

    scene.SetViewParams(4000, 4000, 0, 0);
    scene.UpdateVisibleObjects();
    // The two are "centre" and "corner"; sprites without a cell never reach the queue. The count
    // is still 2 after the second update below, so the list is rebuilt each time, not added to.
    EXPECT_EQ(scene.Queue().lists[kRenderListSprites].Count(), 2);
    scene.SetViewParams(800, 600, 0, 0);
    // Earlier device calls are dropped so that the one RenderFrame call counted below belongs to
    // this frame.
    device.calls.clear();
    scene.UpdateVisibleObjects();
    scene.RenderFrame();
    EXPECT_EQ(scene.Queue().lists[kRenderListSprites].Count(), 2) << "the single cell meets any view";
    EXPECT_EQ(device.CallsOf("RenderFrame").size(), 1u);
}

TEST_F(SceneTest, SpritesReceiveOnSpawnOnImportAndWhenFiled)
{
    struct Case {
        const char* what;
        const char* level;
        std::vector<std::string> spawns;
    };
    // In the first case "a", "b" is file order on import, and "b", "a" is list order on filing,
    // with "kid" following its parent in that second pass only.
    const Case cases[] = {
        {"top-level twice, a child once", "Toucher \"a\" { Toucher \"kid\" { } }\nToucher \"b\" { }\n",
         {"a", "b", "b", "a", "kid"}},
        // Only the class without "OnSpawn" goes without, though it was the first asked.
        {"after a class without it", "Quiet \"q\" { }\nToucher \"t\" { }\n", {"t", "t"}},
        {"not a sprite underneath", "Posing \"p\" { }\nToucher \"t\" { }\n", {"t", "t"}},
    };
    for (const Case& c : cases) {
        // Without this, Spawns would also return the calls of the previous case.
        ClearLog();
        Load(c.level);
        EXPECT_EQ(Spawns(), c.spawns) << c.what;
    }
    // The last case's level is still loaded, so "p" can be looked up: it got no OnSpawn, yet it
    // was created.
    EXPECT_NE(Listed("p"), nullptr) << "still an entity of the scene";
}

TEST_F(SceneTest, ALoadDropsThePerSceneCaches)
{
    auto owned = std::make_unique<KTest::FakeAudioSystem>();
    // The raw pointer is taken before ownership moves to the sound system. It stays usable through
    // the test body, since the sound system is shut down only in TearDown.
    KTest::FakeAudioSystem* fake = owned.get();
    fake->AddFile("s0", KTest::FakeAudioSystem::FileKind::Sound);
    InitSound(std::move(owned));
    temp.Write("Data/Materials/a.mtl", "ClassTexture \"first\" { Texture = \"a.tga\"; }\n");
    Load("ClassSprite \"s\" { Material = \"one.sa\"; }\n");
    ASSERT_TRUE(MaterialList::Find(KString("first")));

    auto* sprite = dynamic_cast<Sprite*>(Listed("s"));
    ASSERT_NE(sprite, nullptr);
    ASSERT_TRUE(sprite->PlaySound(KString("s0"), 1.0f, false));
    KUnknownPtr<KSpriteAnim> animation = GetSpriteAnim("one.sa");
    KUnknownPtr<SoundRef> sound = GetSound(KString("s0"));
    ASSERT_TRUE(animation);
    ASSERT_TRUE(sound);

    // Same path, different content: "second" can only be found if the load read the file again,
    // and "first" only if the old list survived.
    temp.Write("Data/Materials/a.mtl", "ClassTexture \"second\" { Texture = \"a.tga\"; }\n");
    Load("");
    EXPECT_FALSE(MaterialList::Find(KString("first")));
    EXPECT_TRUE(MaterialList::Find(KString("second")));
    // A cache that survived the load would hand back the very same object, so differing pointers
    // show that the entry was made anew.
    EXPECT_NE(GetSpriteAnim("one.sa").Get(), animation.Get());
    EXPECT_NE(GetSound(KString("s0")).Get(), sound.Get());
    EXPECT_EQ(OrphanChannelCount(), 0);
    EXPECT_EQ(fake->ChannelOf("s0"), 0u) << "the sprite's sound stops with the scene";
}

}  // namespace
