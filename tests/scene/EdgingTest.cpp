/*
 * Tests the textured band that is built along a line of points: its vertices, joins, width,
 * texture repeat, bounds and text form. The contour goes in as object text, which the reader turns
 * into an Edging; Init then builds the mesh, and the tests read its vertices back from the fake
 * device. Each point yields two vertices, the normal side first and its mirror image second, so
 * vertex i belongs to point i / 2. The device's texture sizes and its list of failing calls are
 * shared state that a test sets before it builds an edging.
 */
#include "engine/scene/Edging.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "engine/platform/KRenderDevice.h"
#include "engine/scene/EntityList.h"
#include "tests/scene/MeshContents.h"
#include "tests/scene/ObjectFixture.h"
#include "tests/support/SceneFixture.h"

namespace {

using namespace KEngine;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The object-text helpers of the object tests.
struct ObjectText : KTest::ObjectFixture {
    using ObjectFixture::ReadAll;
    using ObjectFixture::Written;
};

// Depth is left out because Vertices checks that it is 0 before it drops it.
struct Vertex {
    float x, y, u, v;
};

class EdgingTest : public KTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // The band is as wide as the texture is high and repeats along its width: 64 by 32 gives
        // 16 to either side of the line and one repeat per 64 units. The tests below count on
        // these numbers.
        device.AddTextureFile("tex.tga", 64, 32);
        device.AddTextureFile("blank.tga", 0, 0);
        ASSERT_TRUE(Start(KTest::SceneProgram(std::string(KTest::kSpriteClasses) + KTest::kDrawingClasses)))
            << LogText();
    }

    // Two points (0, 0) and (100, 0) become "contour { Points[2] = { ( 0.000000 ; 0.000000 ; 0 ),
    // ( 100.000000 ; 0.000000 ; 0 ) } }". std::to_string writes six decimals, so finer digits of a
    // coordinate are lost before the reader sees them.
    static std::string Contour(const std::vector<Vec2>& points)
    {
        std::string text = "contour { Points[" + std::to_string(points.size()) + "] = { ";
        for (size_t i = 0; i < points.size(); ++i)
            text += (i ? ", ( " : "( ") + std::to_string(points[i].x) + " ; " + std::to_string(points[i].y) + " ; 0 )";
        return text + " } }";
    }
    // An edging read from text and initialised.
    static KUnknownPtr<Edging> Read(const std::string& body)
    {
        std::vector<KUnknownPtr<KObject>> objects = ObjectText::ReadAll("ClassEdging \"e\" { " + body + " }\n");
        EXPECT_EQ(objects.size(), 1u);
        // A function that returns a value can't use the ASSERT macros, so a failed read carries on
        // to here and ends in a null handle. An object of another class gives null as well,
        // through the cast.
        KUnknownPtr<Edging> edging(objects.empty() ? nullptr : dynamic_cast<Edging*>(objects[0].Get()));
        if (edging) edging->Init();
        return edging;
    }
    static KUnknownPtr<Edging> Make(const std::vector<Vec2>& points, const std::string& material = "tex.tga")
    {
        return Read("Material = \"" + material + "\"; " + Contour(points));
    }
    // An edging lies in its plane: every vertex at depth 0.
    static std::vector<Vertex> Vertices(KRenderMesh* mesh, int count)
    {
        std::vector<Vertex> out;
        for (const KTest::MeshVertex& vertex : KTest::MeshVertices(mesh, size_t(count))) {
            EXPECT_EQ(vertex.z, 0.0f);
            out.push_back({vertex.x, vertex.y, vertex.u, vertex.v});
        }
        return out;
    }
};

TEST_F(EdgingTest, TwoPointsGiveTheBandOfTheTexture)
{
    KUnknownPtr<Edging> edging = Make({{0, 0}, {100, 0}});
    KRenderMesh* mesh = edging->Mesh();
    ASSERT_NE(mesh, nullptr) << LogText();
    const std::vector<Vertex> v = Vertices(mesh, 4);
    ASSERT_EQ(v.size(), 4u);
    // The texture coordinate does not start at 0: it is 100 / 64 at the first point and grows by
    // the segment's length over the repeat, to 200 / 64 at the second. Across the band it runs
    // from 0 on the normal side to 1 on the other.
    const Vertex expected[4] = {{0, 16, 100 / 64.0f, 0}, {0, -16, 100 / 64.0f, 1}, {100, 16, 200 / 64.0f, 0},
                                {100, -16, 200 / 64.0f, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[size_t(i)].x, expected[i].x) << i;
        EXPECT_FLOAT_EQ(v[size_t(i)].y, expected[i].y) << i;
        EXPECT_FLOAT_EQ(v[size_t(i)].u, expected[i].u) << i;
        EXPECT_EQ(v[size_t(i)].v, expected[i].v) << i;
    }
    ASSERT_EQ(mesh->GetFaceCount(), 2);
    // Both triangles share the edge from vertex 1 to vertex 2 and wind the same way round, so the
    // whole quad faces one side.
    EXPECT_EQ(KTest::MeshFaces(mesh), (std::vector<uint32_t>{1, 3, 2, 1, 2, 0}));
    EXPECT_EQ(edging->Band().slots[0].faceCount, 2);
    EXPECT_EQ(edging->Band().deviceFlag3, 1);
    EXPECT_FLOAT_EQ(edging->LocalCentre().x, 50.0f);
    EXPECT_FLOAT_EQ(edging->LocalCentre().y, 0.0f);
    // Half the diagonal of the band's box, 100 long and 32 wide, which is about 52.5.
    EXPECT_FLOAT_EQ(edging->GetRadius(), std::sqrt(100.0f * 100.0f + 32.0f * 32.0f) / 2);

    RenderQueue queue;
    edging->AddToRenderList(queue);
    EXPECT_EQ(queue.lists[kRenderListMeshes].Head(), &edging->Band());
    edging->Hide();
    // Without clearing, the band queued while visible would still be in the list and hide the
    // effect of Hide().
    queue.Clear();
    edging->AddToRenderList(queue);
    EXPECT_TRUE(queue.lists[kRenderListMeshes].IsEmpty());
}

TEST_F(EdgingTest, JoinsStayNearTheirPointAndFinite)
{
    const float h = 16.0f;
    const float hairpin = 170.0f * 3.14159265f / 180.0f;
    struct Case {
        const char* what;
        std::vector<Vec2> points;
        int vertex;      // whose place is checked, the normal side
        Vec2 expected;   // NaN x: only its distance from the point is
        float distance;  // from its point
    };
    // At the right angle the normals (0, 1) and (-1, 0) meet in (-1, 1), so the corner goes from
    // (100, 0) to (84, 16), 16 times the root of 2 away. An unlimited join at the hairpin would
    // reach 16 / cos 85°, about 184; it is held at 4 * 16 = 64. In the U-turn the two normals
    // cancel out, and the join keeps the incoming one.
    const Case cases[] = {
        {"right angle", {{0, 0}, {100, 0}, {100, 100}}, 2, {84, 16}, h * std::sqrt(2.0f)},
        {"10-degree hairpin", {{0, 0}, {100, 0}, {100 + 100 * std::cos(hairpin), 100 * std::sin(hairpin)}}, 2,
         {kNaN, 0}, 4 * h},
        {"straight run", {{0, 0}, {50, 0}, {100, 0}}, 2, {50, 16}, h},
        {"U-turn", {{0, 0}, {100, 0}, {0, 0}}, 2, {100, 16}, h},
        {"repeated point", {{0, 0}, {50, 0}, {50, 0}, {100, 0}}, 4, {50, 16}, h},
        {"leading repeated point", {{0, 0}, {0, 0}, {100, 0}}, 0, {0, 16}, h},
    };
    for (const Case& c : cases) {
        KUnknownPtr<Edging> edging = Make(c.points);
        ASSERT_NE(edging->Mesh(), nullptr) << c.what;
        const int n = int(c.points.size());
        const std::vector<Vertex> v = Vertices(edging->Mesh(), 2 * n);
        ASSERT_EQ(v.size(), size_t(2 * n)) << c.what;
        for (const Vertex& vertex : v)
            EXPECT_TRUE(std::isfinite(vertex.x) && std::isfinite(vertex.y) && std::isfinite(vertex.u)) << c.what;
        // Repeated points keep their own pair of vertices, so halving the index finds the point
        // there too: vertex 4 belongs to the second (50, 0).
        const Vec2 point = c.points[size_t(c.vertex / 2)];
        const Vertex& at = v[size_t(c.vertex)];
        EXPECT_NEAR(std::hypot(at.x - point.x, at.y - point.y), c.distance, 1e-3) << c.what;
        if (!std::isnan(c.expected.x)) {
            EXPECT_NEAR(at.x, c.expected.x, 1e-4) << c.what;
            EXPECT_NEAR(at.y, c.expected.y, 1e-4) << c.what;
        }
        const Vertex& other = v[size_t(c.vertex + 1)];
        // The point is the middle of its pair: with (84, 16) on the normal side of (100, 0), the
        // other vertex has to be at (116, -16).
        EXPECT_NEAR(other.x - point.x, point.x - at.x, 1e-4) << c.what << ": the other side mirrors it";
        EXPECT_NEAR(other.y - point.y, point.y - at.y, 1e-4) << c.what;
    }
}

TEST_F(EdgingTest, WidthAndRepeatFromTheTextureAndScale)
{
    struct Case {
        const char* what;
        const char* material;
        float scale;
        float h, repeat;
    };
    // Scale multiplies both half width and repeat, so 2 turns 16 and 64 into 32 and 128. A scale
    // of 0, NaN or infinity counts as 1. When the texture has no size or is missing, the band gets
    // the measures of a 256 by 256 one.
    const Case cases[] = {
        {"scale 2", "tex.tga", 2, 32, 128},
        {"scale 0", "tex.tga", 0, 16, 64},
        {"scale NaN", "tex.tga", kNaN, 16, 64},
        {"scale infinite", "tex.tga", kInf, 16, 64},
        {"a texture without size", "blank.tga", 1, 128, 256},
        {"no material", "missing.tga", 1, 128, 256},
    };
    for (const Case& c : cases) {
        KUnknownPtr<KObject> made = ObjectText::ReadAll("ClassEdging \"e\" { " + Contour({{0, 0}, {100, 0}}) + " }")[0];
        auto* edging = dynamic_cast<Edging*>(made.Get());
        SetString(edging, "Material", c.material);
        SetFloat(edging, "Scale", c.scale);
        // Material and scale arrive after the contour was read, so Init has to work them into the
        // band.
        edging->Init();
        ASSERT_NE(edging->Mesh(), nullptr) << c.what;
        const std::vector<Vertex> v = Vertices(edging->Mesh(), 4);
        EXPECT_FLOAT_EQ(v[0].y, c.h) << c.what;
        EXPECT_FLOAT_EQ(v[0].u, 100 / c.repeat) << c.what;
    }
}

TEST_F(EdgingTest, WithoutABandThereIsNoMesh)
{
    struct Case {
        const char* what;
        std::vector<Vec2> points;
        const char* failing;
    };
    const Case cases[] = {
        {"one point", {{10, 20}}, ""},
        {"every segment of no length", {{5, 5}, {5, 5}, {5, 5}}, ""},
        {"the device refuses the mesh", {{0, 0}, {100, 0}}, "CreateMesh"},
        {"the device refuses the vertices", {{0, 0}, {100, 0}}, "LockVertices"},
    };
    for (const Case& c : cases) {
        device.failing = {c.failing};
        ClearLog();
        KUnknownPtr<Edging> edging = Make(c.points);
        EXPECT_EQ(edging->Mesh(), nullptr) << c.what;
        // With LockVertices failing, a mesh that was made but could not be filled must not stay in
        // the render item either.
        EXPECT_EQ(edging->Band().mesh.Get(), nullptr) << c.what;
        EXPECT_EQ(edging->GetRadius(), 0.0f) << c.what;
        EXPECT_EQ(edging->LocalCentre().x, 0.0f) << c.what;
        // The message has to appear in exactly those rows that name a failing device call.
        EXPECT_EQ(LogText().find("the device gave no mesh") != std::string::npos, *c.failing != 0) << c.what;
    }
    // The last row left LockVertices failing; cleared, the missing band below is due to the single
    // point alone.
    device.failing.clear();
    KUnknownPtr<Edging> single = Make({{10, 20}});
    Vec2 min, max;
    single->GetBounds(min, max);
    // A single point still has bounds, 30 to each side of it: 10 - 30 = -20 and 10 + 30 = 40 in x,
    // 20 - 30 = -10 and 20 + 30 = 50 in y.
    EXPECT_EQ(min.x, -20.0f);
    EXPECT_EQ(min.y, -10.0f);
    EXPECT_EQ(max.x, 40.0f);
    EXPECT_EQ(max.y, 50.0f);
}

TEST_F(EdgingTest, WrittenAndReadBackKeepsThePoints)
{
    KUnknownPtr<Edging> edging = Make({{-1.5f, 2}, {100, -0.25f}, {300, 40}});
    const std::string text = ObjectText::Written(edging.Get());
    EXPECT_NE(text.find("\ncontour\n{\nPoints[3] =\n{\n"), std::string::npos) << text;
    std::vector<KUnknownPtr<KObject>> back = ObjectText::ReadAll(text);
    ASSERT_EQ(back.size(), 1u) << text;
    auto* copy = dynamic_cast<Edging*>(back[0].Get());
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->Points().Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        // These coordinates are exact in binary and short in decimal, so the text has to bring
        // them back without any loss.
        EXPECT_EQ(copy->Points().Point(i).x, edging->Points().Point(i).x) << i;
        EXPECT_EQ(copy->Points().Point(i).y, edging->Points().Point(i).y) << i;
    }
    EXPECT_NE(copy->Mesh(), nullptr) << "reading the block builds the band";
}

TEST_F(EdgingTest, AMalformedBlockStaysInsideItsEdging)
{
    // The word in place of the second point spoils the contour. The reader has to find the end of
    // that block, so that Scale and the kid after it still belong to the edging and the last
    // entity stays outside.
    const std::vector<KUnknownPtr<KObject>> objects = ObjectText::ReadAll(
        "ClassEdging \"e\" {\n  Material = \"tex.tga\";\n  contour { Points[2] = { ( 0 ; 0 ; 0 ), oops } }\n"
        "  Scale = 2;\n  ClassEntity \"kid\" { }\n}\nClassEntity \"after\" { }\n");
    ASSERT_EQ(objects.size(), 2u) << LogText();
    auto* edging = dynamic_cast<Edging*>(objects[0].Get());
    ASSERT_NE(edging, nullptr);
    EXPECT_EQ(GetFloat(edging, "Scale"), 2.0f);
    EXPECT_NE(edging->FindChild(KString("kid")), nullptr);
    // The first point was well formed, but a contour that fails part way keeps none of its points.
    EXPECT_EQ(edging->Points().Count(), 0);
    EXPECT_EQ(objects[1]->GetName(), KString("after"));
}

}  // namespace
