/*
 * Takes lands from object text to the mesh and render item they give the device. Make writes a
 * ring with ContourText and hands it to Read, which parses the object and calls Init; the mesh is
 * built there, so a land that was only parsed has none. Results come back through MeshVertices,
 * MeshFaces and the land's item. The fixture's device steers the outcome: its texture files set
 * the texture scale, and its failing list makes named calls refuse.
 */
#include "engine/scene/Land.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/platform/KMaterialDesc.h"
#include "engine/platform/KRenderDevice.h"
#include "engine/scene/SegmentWorld.h"
#include "engine/script/KClass.h"
#include "tests/scene/LandShapes.h"
#include "tests/scene/MeshContents.h"
#include "tests/scene/ObjectFixture.h"
#include "tests/support/SceneFixture.h"

namespace {

using namespace KEngine;
using KTest::MeshFaces;
using KTest::MeshVertex;
using KTest::MeshVertices;
using KTest::P;
using KTest::Ring;

// The object-text helpers of the object tests.
struct ObjectText : KTest::ObjectFixture {
    using ObjectFixture::ReadAll;
    using ObjectFixture::Written;
};

class LandTest : public KTest::SceneFixture {
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // The 64 x 32 size is what the coordinate test divides by; changing it changes the
        // expected scales and coordinates there.
        device.AddTextureFile("tex.tga", 64, 32);
        device.AddTextureFile("blank.tga", 0, 0);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without
        // the scene program.
        ASSERT_TRUE(Start(KTest::SceneProgram(std::string(KTest::kSpriteClasses) + KTest::kDrawingClasses)))
            << LogText();
    }

    // A land read from text (its body without the braces) and initialised.
    static KUnknownPtr<Land> Read(const std::string& body)
    {
        std::vector<KUnknownPtr<KObject>> objects = ObjectText::ReadAll("ClassLand \"land\" { " + body + " }\n");
        // An EXPECT, because an ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(objects.size(), 1u);
        // Null when nothing was read or the object is not a Land; Init is then skipped.
        KUnknownPtr<Land> land(objects.empty() ? nullptr : dynamic_cast<Land*>(objects[0].Get()));
        if (land) land->Init();
        return land;
    }
    // A caller's own properties replace the default ones, so the land has no material unless that
    // text names one.
    static KUnknownPtr<Land> Make(const Ring& outline, const std::string& more = "Material = \"tex.tga\";")
    {
        return Read(more + " contour " + KTest::ContourText(outline));
    }
};

TEST_F(LandTest, TheMeshHoldsTheDistinctPointsAndTheirTriangles)
{
    const Ring outline{KTest::Square(0, 0, 100, 100), {{KTest::Square(40, 40, 60, 60), {}}}};
    KUnknownPtr<Land> land = Make(outline);
    KRenderMesh* mesh = land->Mesh();
    ASSERT_NE(mesh, nullptr) << LogText();
    const std::vector<MeshVertex> v = MeshVertices(mesh, 8);
    ASSERT_EQ(v.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        // Vertices keep the order of the rings, outline first: vertex 5 is point 1 of the hole,
        // (60, 40).
        const Vec2 expected = i < 4 ? outline.points[i] : outline.holes[0].points[i - 4];
        EXPECT_EQ(v[i].x, expected.x) << i;
        EXPECT_EQ(v[i].y, expected.y) << i;
        EXPECT_EQ(v[i].z, 0.0f) << i;
    }
    LandTriangles triangles;
    // Rebuilt from the mesh, so the soundness check runs on what reached the device and not on the
    // triangulator's own result.
    for (const MeshVertex& vertex : v) triangles.vertices.push_back({vertex.x, vertex.y});
    triangles.faces = MeshFaces(mesh);
    // Eight points and one hole give 8 + 2 * 1 - 2 = 8 triangles, each of three indices.
    EXPECT_EQ(triangles.faces.size(), 3u * 8) << "no triangle covers the hole";
    KTest::ExpectSoundTriangles(outline, triangles, "square with a square hole");

    const MeshRenderItem& item = land->Item();
    EXPECT_EQ(item.mesh.Get(), mesh);
    EXPECT_EQ(item.deviceFlag3, 1);
    ASSERT_EQ(item.slots.Count(), 1);
    EXPECT_EQ(item.slots[0].firstFace, 0);
    // Counts triangles, not indices: 8 here for the 24 indices above.
    EXPECT_EQ(item.slots[0].faceCount, 8);
    EXPECT_NE(item.slots[0].material.Get(), nullptr);
    EXPECT_EQ(land->LocalCentre().x, 50.0f);
    EXPECT_EQ(land->LocalCentre().y, 50.0f);
    // Half the square's diagonal, from the centre (50, 50) to a corner.
    EXPECT_FLOAT_EQ(land->GetRadius(), 50.0f * std::sqrt(2.0f));
}

TEST_F(LandTest, AQuadrilateralSplitsAlongItsShorterDiagonal)
{
    struct Case {
        const char* what;
        Ring outline;
        uint32_t a, b;  // the ends of the diagonal; both in every triangle
    };
    // In the first case the diagonals measure 40 from 1 to 3 and 120 from 0 to 2; in the second,
    // 80 and 70. The shorter one changes ends between the cases, so a fixed choice of diagonal
    // would fail one of them.
    const Case cases[] = {
        {"the diagonal from 1 to 3", {{P(0, 0), P(60, -20), P(120, 0), P(60, 20)}, {}}, 1, 3},
        {"the diagonal from 0 to 2", {{P(0, 0), P(50, -40), P(70, 0), P(50, 40)}, {}}, 0, 2},
    };
    for (const Case& c : cases) {
        KUnknownPtr<Land> land = Make(c.outline);
        ASSERT_NE(land->Mesh(), nullptr) << c.what;
        const std::vector<uint32_t> faces = MeshFaces(land->Mesh());
        ASSERT_EQ(faces.size(), 6u) << c.what;
        for (int t = 0; t < 2; ++t) {
            const uint32_t* corner = &faces[size_t(3 * t)];
            // The two triangles share the diagonal and nothing else, so each must contain both of
            // its ends.
            EXPECT_TRUE(std::count(corner, corner + 3, c.a) && std::count(corner, corner + 3, c.b)) << c.what;
        }
    }
}

TEST_F(LandTest, TextureCoordinatesFollowTheWorldAtOneTexelPerUnit)
{
    KUnknownPtr<Land> land = Make({KTest::Square(0, 0, 128, 64), {}},
                                  "Material = \"tex.tga\"; Position = ( 10 ; 20 ; 0 ); TextureOffset = ( 6 ; -4 );");
    ASSERT_NE(land->Mesh(), nullptr) << LogText();
    EXPECT_EQ(land->GetTextureScale().x, 1.0f / 64);
    EXPECT_EQ(land->GetTextureScale().y, 1.0f / 32);
    const std::vector<MeshVertex> v = MeshVertices(land->Mesh(), 4);
    ASSERT_EQ(v.size(), 4u);
    // Position and offset add to the point before the scale, and v runs against y. Point 0 gives u
    // = (0 + 10 + 6) / 64 = 0.25 and v = -(0 + 20 - 4) / 32 = -0.5; point 2 gives u = (128 + 16) /
    // 64 = 2.25 and v = -(64 + 16) / 32 = -2.5.
    const float expected[4][2] = {{0.25f, -0.5f}, {2.25f, -0.5f}, {2.25f, -2.5f}, {0.25f, -2.5f}};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i].u, expected[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i].v, expected[i][1]) << i;
    }
    EXPECT_FLOAT_EQ(v[1].u - v[0].u, 2.0f) << "1 every 64 units of x";
}

TEST_F(LandTest, WithoutATextureSizeTheCoordinatesAreZero)
{
    // A live material without a texture has both sides 0.
    KUnknownPtr<KRenderMaterial> blank;
    device.CreateMaterial(kMaterialKindStandard, KMaterialDesc(), blank);
    // If the material were not live, the first case below would no longer differ from having no
    // material.
    ASSERT_NE(blank.Live(), nullptr);
    struct Case {
        const char* what;
        const char* material;  // in the text; null: the blank material applied after Init
    };
    const Case cases[] = {
        {"a texture without size", nullptr},
        {"no such texture", "missing.tga"},
        {"no material", ""},
    };
    for (const Case& c : cases) {
        KUnknownPtr<Land> land =
            Make({KTest::Square(5, 5, 100, 100), {}}, "Material = \"" + std::string(c.material ? c.material : "tex.tga") + "\";");
        ASSERT_NE(land->Mesh(), nullptr) << c.what;
        // This land was initialised with tex.tga, so ApplyMaterial has to bring the scale to zero
        // and rewrite the coordinates of a mesh that already exists.
        if (!c.material) land->ApplyMaterial(blank);
        EXPECT_EQ(land->GetTextureScale().x, 0.0f) << c.what;
        EXPECT_EQ(land->GetTextureScale().y, 0.0f) << c.what;
        for (const MeshVertex& vertex : MeshVertices(land->Mesh(), 4)) {
            EXPECT_EQ(vertex.u, 0.0f) << c.what;
            EXPECT_EQ(vertex.v, 0.0f) << c.what;
        }
        // A texture that is not found leaves the slot in place with a null material.
        EXPECT_EQ(land->Item().slots[0].material.Get(), c.material ? nullptr : blank.Get()) << c.what;
    }
}

// A 10 x 10 square of n points, its corners repeated.
Ring Repeated(size_t n)
{
    Ring square{{}, {}};
    // The integer division sends i to corners 0 to 3 in runs: 1024 points make four runs of 256,
    // and 1025 make the first run 257. As i stays below n, the index stays below 4.
    for (size_t i = 0; i < n; ++i) square.points.push_back(KTest::Square(0, 0, 10, 10)[i * 4 / n]);
    return square;
}

TEST_F(LandTest, NoMeshWithoutEnoughPointsOrFromARefusingDevice)
{
    struct Case {
        const char* what;
        Ring outline;
        const char* failing;
        const char* logged;
    };
    // The first case has a sound square hole, which gives no mesh when its outline is too short.
    const Case cases[] = {
        {"an outline of two points", {{P(0, 0), P(10, 0)}, {{KTest::Square(1, 1, 2, 2), {}}}}, "", ""},
        {"no outline", {{}, {}}, "", ""},
        {"the device refuses the mesh", {KTest::Square(0, 0, 10, 10), {}}, "CreateMesh", ""},
        {"the device refuses the faces", {KTest::Square(0, 0, 10, 10), {}}, "LockFaces", ""},
        {"the device refuses the vertices", {KTest::Square(0, 0, 10, 10), {}}, "LockVertices", ""},
        {"1,025 points", Repeated(1025), "", "Land::Triangulate(): 1025 points are too many.\n"},
    };
    for (const Case& c : cases) {
        // Replaces the list of the case before, so one call at most is refused at a time. The log
        // is emptied as well, so an earlier message cannot match.
        device.failing = {c.failing};
        ClearLog();
        KUnknownPtr<Land> land = Make(c.outline);
        EXPECT_EQ(land->Mesh(), nullptr) << c.what;
        EXPECT_EQ(land->Item().mesh.Get(), nullptr) << c.what;
        // The item keeps its first slot without a mesh, but the material named in the text is not
        // in it.
        EXPECT_EQ(land->Item().slots[0].material.Get(), nullptr) << c.what;
        EXPECT_EQ(land->GetRadius(), 0.0f) << c.what;
        EXPECT_EQ(land->LocalCentre().x, 0.0f) << c.what;
        // Only a log that mentions "too many" is compared, and then as a whole. Any other message
        // counts as none, so a refused device call may log what it likes.
        EXPECT_EQ(LogText().find("too many") != std::string::npos ? LogText() : std::string(), c.logged) << c.what;
    }
    // The lands below need a device that refuses nothing.
    device.failing.clear();

    KUnknownPtr<Land> small = Make({KTest::Square(0, 0, 10, 10), {{{P(1, 1), P(2, 2)}, {}}}});
    ASSERT_NE(small->Mesh(), nullptr) << "a hole of two points is ignored";
    // Six indices are the two triangles of a plain square.
    EXPECT_EQ(MeshFaces(small->Mesh()).size(), 6u);
    // The most points allowed; one more is refused above. They merge into four vertices and so
    // again two triangles.
    KUnknownPtr<Land> most = Make(Repeated(1024));
    ASSERT_NE(most->Mesh(), nullptr) << "1,024 points, counted before they are merged";
    EXPECT_EQ(MeshFaces(most->Mesh()).size(), 6u);
}

TEST_F(LandTest, BoundsAreTheOutlinesOnly)
{
    Vec2 min, max;
    // The hole reaches to (200, 300), far outside the outline, and would widen the bounds if it
    // were counted.
    Make({KTest::Square(-10, 5, 30, 40), {{KTest::Square(0, 0, 200, 300), {}}}})->GetBounds(min, max);
    EXPECT_EQ(min.x, -10.0f);
    EXPECT_EQ(min.y, 5.0f);
    EXPECT_EQ(max.x, 30.0f);
    EXPECT_EQ(max.y, 40.0f);
    // min and max still hold the values from above, so a land without a contour must write zeros
    // and not leave them alone.
    Read("")->GetBounds(min, max);
    EXPECT_EQ(min.x, 0.0f);
    EXPECT_EQ(max.y, 0.0f);
}

TEST_F(LandTest, TheItemShowsHidesColoursAndMovesWithTheLand)
{
    KUnknownPtr<Land> land = Make({KTest::Square(0, 0, 40, 20), {}});
    RenderQueue queue;
    land->AddToRenderList(queue);
    // The queue links the land's own item and not a copy, so the land has to outlive its use.
    EXPECT_EQ(queue.lists[kRenderListMeshes].Head(), &land->Item());
    land->Hide();
    EXPECT_TRUE(land->IsHidden());
    EXPECT_EQ(land->Item().hidden, 1);
    // Without this the item from the first call would still be in the list, and the hidden land
    // would seem to have been added.
    queue.Clear();
    land->AddToRenderList(queue);
    EXPECT_TRUE(queue.lists[kRenderListMeshes].IsEmpty());
    land->Show();
    EXPECT_EQ(land->Item().hidden, 0);

    const float rgba[4] = {0.5f, 0.25f, 1.0f, 0.75f};
    land->SetColor(rgba);
    EXPECT_EQ(std::vector<float>(land->Item().colour, land->Item().colour + 4), std::vector<float>(rgba, rgba + 4));
    float script[4];
    land->GetColor(script);
    EXPECT_EQ(script[1], 0.25f);

    land->SetRenderPosition({100, 200, 0});
    EXPECT_EQ(land->Item().position.x, 100.0f);
    // The local centre (20, 10) moved by the render position (100, 200).
    EXPECT_EQ(land->GetCenter().x, 120.0f);
    EXPECT_EQ(land->GetCenter().y, 210.0f);
    land->SetFlags(6);
    // Compared with GetFlags and not with 6: what counts is that the item follows the land.
    EXPECT_EQ(land->Item().objectFlags, land->GetFlags());
}

TEST_F(LandTest, AnOccluderLeavesTheSegmentWorldAlone)
{
    // The segment world is shared by the whole process, so segments of earlier tests have to go
    // before the count means anything.
    SegmentWorld::Get().Reset();
    KUnknownPtr<Land> land = Make({KTest::Square(0, 0, 40, 20), {}}, "bOccluder = true; bPlatform = true;");
    EXPECT_NE(land->Mesh(), nullptr);
    EXPECT_EQ(SegmentWorld::Get().Count(), 0);
}

TEST_F(LandTest, WrittenReadAndWrittenAgainGivesTheSameText)
{
    // Two holes side by side, one with an island, make the text carry both siblings and nesting,
    // along with negative and fractional coordinates.
    const Ring outline{{P(-1.5f, 2), P(100, -0.25f), P(300, 40), P(20, 90)},
                       {{KTest::Square(50, 20, 60, 30), {{{P(52, 22), P(58, 22), P(55, 28)}, {}}}}, {{P(200, 40), P(210, 40), P(205, 45)}, {}}}};
    KUnknownPtr<Land> land = Make(outline, "Material = \"tex.tga\"; TextureOffset = ( 3 ; 4 );");
    const std::string text = ObjectText::Written(land.Get());
    EXPECT_NE(text.find("\ncontour\n{\nPoints[4] =\n{\n"), std::string::npos) << text;
    std::vector<KUnknownPtr<KObject>> back = ObjectText::ReadAll(text);
    ASSERT_EQ(back.size(), 1u) << text;
    auto* copy = dynamic_cast<Land*>(back[0].Get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetName(), KString("land"));
    EXPECT_EQ(copy->Contour().HoleCount(), 2);
    EXPECT_EQ(copy->Contour().Hole(0)->HoleCount(), 1);
    // Written lays its text out over lines, unlike ContourText, so the two written texts are
    // compared and not the second with the input.
    EXPECT_EQ(ObjectText::Written(copy), text);
    EXPECT_EQ(copy->Mesh(), nullptr) << "only Init builds the mesh";
}

TEST_F(LandTest, TheFactoryGivesNoNameAndAMalformedBlockStaysInside)
{
    KUnknownPtr<Managed> made;
    // The factory is handed "given", yet the land stays nameless; a land read from text takes its
    // name from there, as "l" does below.
    CreateLand(&made, Script::KClass::LookupClass("ClassLand"), "given");
    ASSERT_TRUE(made);
    EXPECT_TRUE(dynamic_cast<Land*>(made.Get())->GetName().IsEmpty());
    // The second point is no point, so the contour block fails. Reading must still find the end of
    // the land and go on to the entity after it.
    const std::vector<KUnknownPtr<KObject>> objects = ObjectText::ReadAll(
        "ClassLand \"l\" {\n  contour { Points[2] = { ( 0 ; 0 ; 0 ), oops } }\n  TextureOffset = ( 1 ; 2 );\n}\n"
        "ClassEntity \"after\" { }\n");
    ASSERT_EQ(objects.size(), 2u) << LogText();
    auto* land = dynamic_cast<Land*>(objects[0].Get());
    ASSERT_NE(land, nullptr);
    EXPECT_EQ(land->GetName(), KString("l"));
    // The first point was well formed, but nothing of a failed block is kept.
    EXPECT_EQ(land->Contour().Count(), 0);
    EXPECT_EQ(objects[1]->GetName(), KString("after"));
}

}  // namespace
