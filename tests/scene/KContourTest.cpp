/*
 * Tests point lists and contours with nested holes: their text form, the geometric tests on
 * segments and polygons, and the edits that may be refused. Text goes through a memory stream and
 * a lexer into ReadContourBlock, and comes back through Write, so several tests compare both
 * directions. Fill sets points without the contour's own checks, which lets a test start from
 * shapes or windings that an edit would change. Edits on a contour are checked against its holes
 * and its outer contour, and may reverse the point order.
 */
#include "engine/scene/KContour.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/KLexer.h"
#include "engine/foundation/KMemoryStream.h"

namespace {

using namespace KEngine;

// Reads text through a block reader, as an object file's reader would.
bool Read(const std::string& text, KPointList& list)
{
    // The copy supplies the writable pointer that the stream takes, and it is declared first so
    // that it outlives the stream and the lexer.
    std::string bytes = text;
    KMemoryStream stream(bytes.data(), int(bytes.size()));
    KCommentLexer lexer;
    // Returning here leaves the list untouched. The empty-text case expects the old point to be
    // gone, so it depends on the attach succeeding and the block reader failing.
    if (!lexer.Attach(&stream)) return false;
    return ReadContourBlock(lexer, list);
}

// The written text, line ends as "\n".
std::string Written(KPointList& list)
{
    KMemoryStream stream;
    stream.OpenWrite(0);
    EXPECT_TRUE(list.Write(stream));
    std::string text;
    // The length is passed explicitly, so the text does not depend on a terminating zero in the
    // stream's buffer. Dropping '\r' lets the expected strings use plain "\n".
    for (char c : std::string(stream.Data(), size_t(stream.GetSize())))
        if (c != '\r') text += c;
    return text;
}

// Pairs of floats can be compared with == as whole vectors, which keeps the expectations to one
// line.
std::vector<std::pair<float, float>> PointsOf(const KPointList& list)
{
    std::vector<std::pair<float, float>> out;
    for (Vec2 p : list.Points()) out.emplace_back(p.x, p.y);
    return out;
}

KArray<Vec2> Polygon(std::initializer_list<Vec2> points)
{
    KArray<Vec2> out;
    for (Vec2 p : points) out.Append(p);
    return out;
}

void Fill(KPointList& list, std::initializer_list<Vec2> points)
{
    list.ClearPoints();
    // Naming KPointList selects the plain insert even when the list is a contour. The contour's
    // version could refuse an unfinished shape or reverse it, and the clockwise squares below need
    // to stay clockwise. Inserting at Count() appends.
    for (Vec2 p : points) list.KPointList::InsertPoint(p, list.Count());
}

// A counter-clockwise square holding a counter-clockwise square hole, as text.
const char* const kSquareWithHole = R"({
    Points[4] = { ( 0 ; 0 ; 0 ), ( 100 ; 0 ; 0 ), ( 100 ; 100 ; 0 ), ( 0 ; 100 ; 0 ) }
    contour { Points[4] = { ( 40 ; 40 ; 0 ), ( 60 ; 40 ; 0 ), ( 60 ; 60 ; 0 ), ( 40 ; 60 ; 0 ) } }
})";

// [SECTION] Text

TEST(KContourTest, ReadsTheTextForm)
{
    struct Case {
        const char* what;
        const char* text;
        bool ok;
        size_t points;
    };
    const Case cases[] = {
        {"no points", "{ Points[0] = { } }", true, 0},
        {"a negative count", "{ Points[-2] = { } }", true, 0},
        {"signed numbers, z dropped", "{ Points[2] = { ( -1.5 ; 2 ; -7 ), ( 3 ; - 4.25 ; 9 ) } }", true, 2},
        {"two blocks append", "{ Points[1] = { ( 1 ; 1 ; 0 ) } Points[1] = { ( 2 ; 2 ; 0 ) } }", true, 2},
        {"a group short", "{ Points[3] = { ( 0 ; 0 ; 0 ), ( 1 ; 0 ; 0 ) } }", false, 0},
        {"a comma missing", "{ Points[2] = { ( 0 ; 0 ; 0 ) ( 1 ; 0 ; 0 ) } }", false, 0},
        {"a comma after the last", "{ Points[1] = { ( 0 ; 0 ; 0 ), } }", false, 0},
        {"a count of 0 with a group", "{ Points[0] = { ( 0 ; 0 ; 0 ) } }", false, 0},
        {"a name for a number", "{ Points[1] = { ( x ; 0 ; 0 ) } }", false, 0},
        {"no equals", "{ Points[0] { } }", false, 0},
        {"an unknown name", "{ Polygon[0] = { } }", false, 0},
        {"a number for a name", "{ 5 }", false, 0},
        {"no opening brace", "Points[0] = { }", false, 0},
        {"the text ends", "{ Points[1] = { ( 0 ; 0 ; 0 ) }", false, 0},
        {"empty", "", false, 0},
    };
    // The contour starts with one point, (9, 9), so a count of 0 or 2 also proves that reading
    // discards old points. That holds for failed reads as well, even when some groups were valid.
    // Within a single read, however, two Points blocks add up.
    for (const Case& c : cases) {
        KContour contour;
        Fill(contour, {{9, 9}});
        EXPECT_EQ(Read(c.text, contour), c.ok) << c.what;
        EXPECT_EQ(size_t(contour.Count()), c.points) << c.what;
    }
    // Counts alone would not show wrong values: the third number of each group is dropped, and a
    // minus sign separated from its digits still applies, so "- 4.25" gives -4.25.
    KContour contour;
    ASSERT_TRUE(Read("{ Points[2] = { ( -1.5 ; 2 ; -7 ), ( 3 ; - 4.25 ; 9 ) } }", contour));
    EXPECT_EQ(PointsOf(contour), (std::vector<std::pair<float, float>>{{-1.5f, 2.0f}, {3.0f, -4.25f}}));
}

TEST(KContourTest, WritesPointsAndNestedHoles)
{
    KContour contour;
    ASSERT_TRUE(Read(kSquareWithHole, contour));
    ASSERT_EQ(contour.HoleCount(), 1);
    EXPECT_EQ(contour.Hole(0)->GetParent(), &contour);
    EXPECT_EQ(contour.Hole(0)->Depth(), 1);
    // The written text is only the inside of a block, without outer braces, while each hole gets
    // its own pair. The dropped third number comes back as 0.
    EXPECT_EQ(Written(contour),
              "Points[4] =\n{\n"
              "( 0.000000 ; 0.000000 ; 0.000000 ),\n( 100.000000 ; 0.000000 ; 0.000000 ),\n"
              "( 100.000000 ; 100.000000 ; 0.000000 ),\n( 0.000000 ; 100.000000 ; 0.000000 )\n}\n"
              "\ncontour\n{\n"
              "Points[4] =\n{\n"
              "( 40.000000 ; 40.000000 ; 0.000000 ),\n( 60.000000 ; 40.000000 ; 0.000000 ),\n"
              "( 60.000000 ; 60.000000 ; 0.000000 ),\n( 40.000000 ; 60.000000 ; 0.000000 )\n}\n"
              "}\n");
    KPointList empty;
    EXPECT_EQ(Written(empty), "Points[0] =\n{\n}\n");
}

TEST(KContourTest, AFailedReadKeepsHolesButNotPoints)
{
    KContour contour;
    ASSERT_TRUE(Read(kSquareWithHole, contour));
    // The first hole comes from the earlier read and stays, whereas the points are cleared. The
    // new hole promises one point and gives none, which fails the whole read.
    EXPECT_FALSE(Read("{ Points[1] = { ( 1 ; 1 ; 0 ) } contour { Points[1] = { } } }", contour));
    EXPECT_EQ(contour.Count(), 0);
    EXPECT_EQ(contour.HoleCount(), 1) << "a hole that fails to read is not kept";
    KPointList list;
    EXPECT_FALSE(Read("{ contour { } }", list)) << "a plain list has no holes";
}

std::string Nested(int holes)
{
    std::string text;
    // The loop runs holes + 1 times because round 0 opens the outer contour. Nested(1) is
    // therefore a block with one point and one hole, closed by two braces.
    for (int i = 0; i <= holes; ++i) text += (i ? "contour { " : "{ ") + std::string("Points[1] = { ( 1 ; 2 ; 3 ) } ");
    for (int i = 0; i <= holes; ++i) text += "} ";
    return text;
}

TEST(KContourTest, HolesNestSixtyFourDeep)
{
    KContour contour;
    ASSERT_TRUE(Read(Nested(KContour::kMaxDepth), contour));
    // The outer contour has depth 0, so following kMaxDepth holes downwards ends at a depth of
    // exactly kMaxDepth.
    const KContour* deepest = &contour;
    while (deepest->HoleCount()) deepest = deepest->Hole(0);
    EXPECT_EQ(deepest->Depth(), KContour::kMaxDepth);

    const std::string text = Written(contour);
    KContour again;
    // Write leaves out the outer braces that the reader requires, so they are added here.
    ASSERT_TRUE(Read("{\n" + text + "}\n", again));
    EXPECT_EQ(Written(again), text);

    KContour deeper;
    // One level too many fails the entire read. No hole survives, because each enclosing hole then
    // counts as failed and is not kept either.
    EXPECT_FALSE(Read(Nested(KContour::kMaxDepth + 1), deeper));
    EXPECT_EQ(deeper.HoleCount(), 0);
    KContour hostile;
    // The depth limit must also end the read early here; handling every level by recursion would
    // take 100,000 nested calls.
    EXPECT_FALSE(Read(Nested(100000), hostile));
}

// [SECTION] Shared tests

TEST(KContourTest, SegmentsCross)
{
    struct Case {
        const char* what;
        Vec2 p1, p2, q1, q2;
        bool cross;
    };
    // Touching does not count as crossing, whether two ends meet or one end lies on the other
    // segment, as (5, 0) does. Segments on one line are the exception: they count as crossing even
    // when apart, like 0 to 10 and 20 to 30.
    const Case cases[] = {
        {"an X", {0, 0}, {10, 10}, {0, 10}, {10, 0}, true},
        {"a shared end", {0, 0}, {10, 0}, {10, 0}, {10, 10}, false},
        {"a T just short of the end", {0, 0}, {10, 0}, {5, 0}, {5, 10}, false},
        {"apart", {0, 0}, {10, 0}, {0, 5}, {10, 20}, false},
        {"parallel", {0, 0}, {10, 0}, {0, 5}, {10, 5}, false},
        {"one line, overlapping", {0, 0}, {10, 0}, {5, 0}, {15, 0}, true},
        {"one line, apart", {0, 0}, {10, 0}, {20, 0}, {30, 0}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SegmentsCross(c.p1, c.p2, c.q1, c.q2), c.cross) << c.what;
        // The answer must not depend on which segment is named first.
        EXPECT_EQ(SegmentsCross(c.q1, c.q2, c.p1, c.p2), c.cross) << c.what << ", swapped";
    }
}

TEST(KContourTest, PointInPolygonCountsLowerEndsOnly)
{
    const KArray<Vec2> diamond = Polygon({{0, -10}, {10, 0}, {0, 10}, {-10, 0}});
    struct Case {
        Vec2 point;
        bool inside;
    };
    // The count runs towards greater x, and an edge counts at its lower end but not at its upper
    // one. From (-20, 0) the left and right vertices add one each, making two, so the point is
    // outside; from (5, 0) only the right vertex adds one, so it is inside.
    const Case cases[] = {
        {{0, 0}, true},
        {{20, 0}, false},
        {{-5, -10}, false},  // level with the lower vertex: both its edges count
        {{-5, 10}, false},   // level with the upper vertex: neither of its edges counts
        {{5, 0}, true},      // level with a side vertex: one of its edges counts
        {{0, -10}, false},
        {{0, 10}, false},
        {{-20, 0}, false},
        {{9, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PointInPolygon(c.point, diamond), c.inside) << c.point.x << ", " << c.point.y;
    EXPECT_FALSE(PointInPolygon({0, 0}, KArray<Vec2>()));
    EXPECT_FALSE(PointInPolygon({0, 0}, Polygon({{-5, 0}, {5, 0}}))) << "flat edges never count";
}

// [SECTION] Edits

TEST(KContourTest, PointListEdits)
{
    KPointList list;
    // After the refusals, point 1 becomes (5, 5) and (7, 7) goes in before it. Index 3 then equals
    // the count and appends, as does -1. Removing the first of five points leaves index 4 past the
    // end.
    Fill(list, {{0, 0}, {1, 0}});
    EXPECT_FALSE(list.RemovePoint(0)) << "two points stay";
    EXPECT_FALSE(list.SetPoint(2, {5, 5}));
    EXPECT_TRUE(list.SetPoint(1, {5, 5}));
    EXPECT_TRUE(list.InsertPoint({7, 7}, 1));
    EXPECT_TRUE(list.InsertPoint({8, 8}, 3));
    EXPECT_TRUE(list.InsertPoint({9, 9}, -1));
    EXPECT_EQ(PointsOf(list), (std::vector<std::pair<float, float>>{{0, 0}, {7, 7}, {5, 5}, {8, 8}, {9, 9}}));
    EXPECT_TRUE(list.RemovePoint(0));
    EXPECT_FALSE(list.RemovePoint(4));
    EXPECT_EQ(list.Count(), 4);
}

TEST(KContourTest, EditsThatWouldCrossAreRefused)
{
    struct Case {
        const char* what;
        int op;  // 0 set, 1 insert, 2 remove
        int32_t index;
        Vec2 point;
        bool ok;
    };
    // The square (0,0) (100,0) (100,100) (0,100) with the hole (40..60)^2.
    const Case cases[] = {
        {"a corner outward", 0, 2, {150, 150}, true},
        {"a corner across the opposite edge", 0, 2, {-50, 50}, false},
        {"a corner into the hole", 0, 2, {45, 45}, false},
        {"a point on an edge's middle", 1, 1, {50, -10}, true},
        {"a point whose edges cross another", 1, 1, {50, 150}, false},
        {"an appended point", 1, 4, {-10, 50}, true},
        {"removing a corner", 2, 0, {}, true},
        {"past the end", 0, 4, {1, 1}, false},
    };
    // Every case reads a fresh contour, so an accepted edit cannot influence the next one.
    // Inserting at 1 splits the edge between corners 0 and 1, and inserting at 4 splits the
    // closing edge from the last corner to the first. The point (50, 150) is refused because its
    // new edges from y = 0 must pass the top edge at y = 100.
    for (const Case& c : cases) {
        KContour contour;
        ASSERT_TRUE(Read(kSquareWithHole, contour));
        bool ok = c.op == 0 ? contour.SetPoint(c.index, c.point)
                  : c.op == 1 ? contour.InsertPoint(c.point, c.index)
                              : contour.RemovePoint(c.index);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (!ok) {
            EXPECT_EQ(contour.Count(), 4) << c.what;
        }
    }
    // A contour keeps at least three points, one more than the plain list allows.
    KContour triangle;
    Fill(triangle, {{0, 0}, {10, 0}, {0, 10}});
    EXPECT_FALSE(triangle.RemovePoint(0));

    // A hole's edits are checked against the outer contour too.
    KContour outer;
    ASSERT_TRUE(Read(kSquareWithHole, outer));
    KContour* hole = outer.Hole(0);
    EXPECT_FALSE(hole->SetPoint(2, {120, 60})) << "out through the outer edge";
    EXPECT_TRUE(hole->SetPoint(2, {80, 80}));
    EXPECT_FALSE(hole->InsertPoint({50, -20}, 1));
}

TEST(KContourTest, EditsRestoreTheWinding)
{
    KContour contour;
    Fill(contour, {{0, 0}, {0, 100}, {100, 100}, {100, 0}});  // clockwise
    // Setting a point to its own value changes no shape, yet the edit still reverses a clockwise
    // contour. Trying each index shows that this does not depend on which point was touched.
    for (int32_t i = 0; i < 4; ++i) {
        KContour copy;
        Fill(copy, {{0, 0}, {0, 100}, {100, 100}, {100, 0}});
        ASSERT_TRUE(copy.SetPoint(i, copy.Point(i)));
        EXPECT_EQ(PointsOf(copy),
                  (std::vector<std::pair<float, float>>{{100, 0}, {100, 100}, {0, 100}, {0, 0}}))
            << i;
    }
    // The point goes in at index 2 and then all five are reversed, so (100, 0) moves to index 0.
    // Indices a caller held before such an edit may afterwards refer to other points.
    ASSERT_TRUE(contour.InsertPoint({50, 110}, 2));
    EXPECT_EQ(PointsOf(contour),
              (std::vector<std::pair<float, float>>{{100, 0}, {100, 100}, {50, 110}, {0, 100}, {0, 0}}));
    // Index 0 now means the former last point, (100, 0). The order is already counter-clockwise,
    // so the moved point is found at the same index.
    ASSERT_TRUE(contour.SetPoint(0, {110, -10}));
    EXPECT_EQ(contour.Point(0).x, 110.0f) << "counter-clockwise stays as it is";
}

}  // namespace
