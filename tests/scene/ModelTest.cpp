/*
 * Checks how a model turns its script variables and a mesh file into an animation time, bounds and
 * the item that is drawn. The fixture writes small meshes to a temporary folder and starts a
 * script program; Make then creates a model, fills in its variables and calls Init, which comes
 * last because it works from them. The tests move the model on with Animate or Update and read the
 * outcome back through GetTime, GetRadius, GetBounds and Item.
 */
#include "engine/scene/Model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "engine/resources/KMesh.h"
#include "engine/script/ScriptArena.h"
#include "tests/support/SceneFixture.h"
#include "tools/meshgen/MeshWriter.h"

namespace {

using namespace KEngine;

// Has two roles in the time test: as a start value it is the bad input, as an expected value it
// waives the exact comparison.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A cube of side 10 in ten frames, frame i scaled by 1 + i, as one animation "run" at 5 frames
// a second.
KTools::MeshFileSpec TenFrames()
{
    KTools::MeshFileSpec mesh = KTools::MakeCube(10.0f, 1, false);
    // A copy, because the loop appends to mesh.positions, and growing that vector would invalidate
    // iterators over it. It also keeps frame 0 as the source of each later frame: a corner at 5
    // lands at 10 in frame 1 and at 50 in frame 9.
    const std::vector<float> first = mesh.positions;
    for (int frame = 1; frame < 10; ++frame)
        for (float p : first) mesh.positions.push_back(p * float(1 + frame));
    mesh.animations = {{"run", 10, 5.0f}};
    return mesh;
}

class ModelTest : public KTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        temp.Write("ten.msh", KTools::WriteMeshFile(TenFrames()));
        temp.Write("morph.msh", KTools::WriteMeshFile(KTools::MakeMorph(KTools::MakeCube(10.0f, 1, false), 2.0f)));
        device.AddTextureFile("tex.tga", 8, 8);
        ASSERT_TRUE(Start(KTest::SceneProgram(std::string(KTest::kSpriteClasses) + KTest::kDrawingClasses)))
            << LogText();
    }
    // Gives an empty pointer when the entity is not a Model. The failure is recorded with EXPECT
    // because ASSERT works only in functions that return void.
    KUnknownPtr<Model> Make(const char* mesh, float scale = 1.0f, float speed = 1.0f, bool lerp = false)
    {
        KUnknownPtr<Entity> entity = MakeEntity("ClassModel", "model");
        auto* model = dynamic_cast<Model*>(entity.Get());
        EXPECT_NE(model, nullptr);
        if (!model) return {};
        SetString(model, "Mesh", mesh);
        SetFloat(model, "Scale", scale);
        SetFloat(model, "AnimationSpeed", speed);
        SetInt(model, "AnimationLerp", lerp);
        model->Init();
        return KUnknownPtr<Model>(model);
    }
};

TEST_F(ModelTest, TimeStaysInsideTheAnimation)
{
    struct Case {
        const char* what;
        float speed;
        float start;
        float dt;
        int steps;
        float expected;  // NaN: anywhere in [0, 10)
    };
    // Time is counted in frames, so a step adds dt * speed * 5. 25 steps of 0.1 s reach 12.5 and
    // wrap to 2.5; 9 s backwards from 3 gives 3 - 45 = -42, which five turns of 10 bring to 8. 9.5
    // + 0.5 equals the count and must become 0, since the last frame is 9. 1e30 * 1e30 overflows a
    // float to infinity, and the time is then expected to be 0.
    const Case cases[] = {
        {"2.5 s in steps of 0.1 wraps once", 1, 0, 0.1f, 25, 2.5f},
        {"backwards below 0 to the end", -1, 0, 0.1f, 1, 9.5f},
        {"backwards across several counts", -1, 3, 9.0f, 1, 8.0f},
        {"a time equal to the count", 1, 9.5f, 0.1f, 1, 0.0f},
        {"dt 1e9", 1, 0, 1e9f, 1, kNaN},
        {"speed 1e30", 1e30f, 0, 0.1f, 1, kNaN},
        {"a NaN time", 1, kNaN, 0.1f, 1, 0.0f},
        {"an infinite step", 1e30f, 0, 1e30f, 1, 0.0f},
    };
    for (const Case& c : cases) {
        KUnknownPtr<Model> model = Make("ten.msh", 1.0f, c.speed);
        ASSERT_NE(model->GetAnimation(), nullptr) << c.what;
        model->SetTime(c.start);
        for (int i = 0; i < c.steps; ++i) {
            model->Animate(c.dt);
            // Checked after each step, since a time that leaves the range and returns later would
            // pass a check made only at the end.
            ASSERT_GE(model->GetTime(), 0.0f) << c.what << " step " << i;
            ASSERT_LT(model->GetTime(), 10.0f) << c.what << " step " << i;
            ASSERT_LT(model->Item().frame, 10u) << c.what << " step " << i;
        }
        if (!std::isnan(c.expected)) EXPECT_NEAR(model->GetTime(), c.expected, 1e-3) << c.what;
        // The frame is the time with its fraction cut off: 9.5 shows frame 9.
        EXPECT_EQ(model->Item().frame, uint32_t(model->GetTime())) << c.what;
        EXPECT_EQ(model->Item().blending, 0) << c.what;
    }
}

TEST_F(ModelTest, BlendingRunsTowardTheNextFrameAndWrapsToTheFirst)
{
    KUnknownPtr<Model> model = Make("ten.msh", 1.0f, 1.0f, true);
    model->SetTime(9.5f);
    // A zero step refreshes the item and leaves the time at 9.5, halfway from the last frame to
    // the first.
    model->Animate(0.0f);
    EXPECT_EQ(model->Item().frame, 9u);
    EXPECT_EQ(model->Item().blending, 1);
    EXPECT_EQ(model->Item().blendTarget, 0u);
    EXPECT_FLOAT_EQ(model->Item().blendWeight, 0.5f);

    model->SetTime(2.0f);
    model->Animate(0.05f);  // a quarter frame
    EXPECT_EQ(model->Item().frame, 2u);
    EXPECT_EQ(model->Item().blendTarget, 3u);
    EXPECT_FLOAT_EQ(model->Item().blendWeight, 0.25f);
}

TEST_F(ModelTest, BoundsAndRadiusFollowTheScaleAndTheFrames)
{
    // Frame 9 is ten times the cube: the bounds over all frames are +-50.
    struct Case {
        const char* what;
        const char* mesh;
        float scale;
        float half;  // of the bounds over the frames
        float frameHalf;  // of the current frame's, x and y
    };
    // The radius covers all frames, GetBounds only the current one: at scale 2 the ten frames give
    // 5 * 10 * 2 = 100 for the first and 5 * 2 = 10 for the second. A negative scale counts by its
    // magnitude, which keeps min below max.
    const Case cases[] = {
        {"scale 1", "ten.msh", 1, 50, 5},
        {"scale 2", "ten.msh", 2, 100, 10},
        {"scale 0 counts as 1", "ten.msh", 0, 50, 5},
        {"negative scale", "ten.msh", -2, 100, 10},
        {"two frames", "morph.msh", 1, 10, 5},
    };
    for (const Case& c : cases) {
        KUnknownPtr<Model> model = Make(c.mesh, c.scale);
        // The radius reaches a corner of the cube, sqrt(3) times the half side: about 86.6 for 50.
        EXPECT_FLOAT_EQ(model->GetRadius(), c.half * std::sqrt(3.0f)) << c.what;
        EXPECT_NEAR(model->LocalCentre().x, 0.0f, 1e-4) << c.what;
        Vec2 min, max;
        model->GetBounds(min, max);
        EXPECT_FLOAT_EQ(min.x, -c.frameHalf) << c.what;
        EXPECT_FLOAT_EQ(min.y, -c.frameHalf) << c.what;
        EXPECT_FLOAT_EQ(max.x, c.frameHalf) << c.what;
        EXPECT_FLOAT_EQ(max.y, c.frameHalf) << c.what;
        EXPECT_EQ(model->Item().slots[0].faceCount, 12) << c.what;
        EXPECT_EQ(model->Item().slots[0].material.Get(), nullptr) << c.what << ": no Material, no material";
    }
}

TEST_F(ModelTest, AMissingMeshDrawsNothing)
{
    KUnknownPtr<Model> model = Make("missing.msh", 3.0f);
    EXPECT_EQ(model->GetMesh(), nullptr);
    EXPECT_EQ(model->Item().mesh.Get(), nullptr);
    // Without a mesh the radius and the bounds are fixed values, which the scale of 3 does not
    // change.
    EXPECT_EQ(model->GetRadius(), 1.0f);
    Vec2 min, max;
    model->GetBounds(min, max);
    EXPECT_EQ(min.x, -20.0f);
    EXPECT_EQ(min.y, -20.0f);
    EXPECT_EQ(max.x, 20.0f);
    EXPECT_EQ(max.y, 20.0f);
    model->Update(kDt);
    EXPECT_EQ(model->GetTime(), 0.0f);
}

TEST_F(ModelTest, UpdatePlacesTheItemUnlessStatic)
{
    KUnknownPtr<Model> model = Make("ten.msh", 2.0f);
    SetString(model.Get(), "Material", "tex.tga");
    // Make has already run Init without a Material, so it runs again to pick up the one just set.
    model->Init();
    EXPECT_NE(model->Item().slots[0].material.Get(), nullptr);
    const Vec3 angles{0, 0, 90};
    Script::ScriptArena::Write(VariableAt(model.Get(), "Angles"), angles);
    model->Update(0.1f);
    // 0.1 s at 5 frames a second is half a frame.
    EXPECT_NEAR(model->GetTime(), 0.5f, 1e-6);
    EXPECT_EQ(model->Item().scale.x, 2.0f);
    EXPECT_EQ(model->Item().scale.z, 2.0f);
    float expected[9];
    EulerToMatrix(expected, 0, 0, 90);
    for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(model->Item().axes[i], expected[i]) << i;

    KUnknownPtr<Model> still = Make("ten.msh");
    SetInt(still.Get(), "bStatic", 1);
    still->Init();
    still->Update(0.1f);
    // The same step moved the other model by half a frame; a static one keeps its time.
    EXPECT_EQ(still->GetTime(), 0.0f);
    EXPECT_EQ(still->Item().scale.x, 1.0f);
}

}  // namespace
