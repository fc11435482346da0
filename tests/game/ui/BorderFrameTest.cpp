/*
 * Checks the nine-piece frame drawn around a widget by comparing the renderer calls that the test
 * device records. One test fixes the rectangles, texture parts and order for a single size, and
 * the other finds the sizes at which edges and centre drop out.
 */
#include "game/ui/BorderFrame.h"

#include <gtest/gtest.h>

#include "tests/game/ui/UiFixture.h"
#include "tests/support/TracingWidget.h"

namespace {

using namespace KEngine;

class BorderFrameTest : public KTest::UiFixture {};

TEST_F(BorderFrameTest, NinePiecesAroundTheWidgetInOrderThenTheChildren)
{
    std::vector<std::string> log;
    KTest::TracingWidget child(log, "child");
    child.Place(5, 6, 10, 10);
    BorderFrame frame;
    frame.SetSize(200, 60);
    child.SetParent(&frame);
    frame.tint = KColour{0.5f, 0.25f, 1, 0.75f};
    frame.Draw(100, 50, device.renderer);
    EXPECT_TRUE(device.calls.empty()) << "no material, nothing drawn";
    EXPECT_TRUE(log.empty());

    frame.LoadFrameMaterial();
    // Loading again must reuse the material: both calls together give one LoadTexture.
    frame.LoadFrameMaterial();
    const std::vector<std::string> loads = Take("LoadTexture");
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0].rfind("LoadTexture(\"mtlFrame\")", 0), 0u) << loads[0];
    frame.Draw(100, 50, device.renderer);
    const std::string m = device.NameOf(frame.Material()) + ", (0.5, 0.25, 1, 0.75), ";
    // Corners are 18 x 20 and the frame reaches 3 pixels past the sides and 10 past the top and
    // bottom: 100 - 3 = 97 and 50 - 10 = 40. That leaves 200 + 6 - 36 = 170 across and 60 + 20 -
    // 40 = 40 down between the corners.
    const std::vector<std::string> expected = {
        "DrawQuads(" + m + "1, [97, 40, 18, 20 | 0, 0, 0.140625, 0.3125])",
        "DrawQuads(" + m + "1, [285, 40, 18, 20 | 0.859375, 0, 0.140625, 0.3125])",
        "DrawQuads(" + m + "1, [285, 100, 18, 20 | 0.859375, 0.6875, 0.140625, 0.3125])",
        "DrawQuads(" + m + "1, [97, 100, 18, 20 | 0, 0.6875, 0.140625, 0.3125])",
        "DrawTiledQuad(" + m + "[97, 60, 18, 40 | 0, 0.3125, 0.140625, 0.375], 18, 24, 1, 1)",
        "DrawTiledQuad(" + m + "[285, 60, 18, 40 | 0.859375, 0.3125, 0.140625, 0.375], 18, 24, 1, 1)",
        "DrawTiledQuad(" + m + "[115, 40, 170, 20 | 0.140625, 0, 0.71875, 0.3125], 92, 20, 1, 1)",
        "DrawTiledQuad(" + m + "[115, 100, 170, 20 | 0.140625, 0.6875, 0.71875, 0.3125], 92, 20, 1, 1)",
        "DrawTiledQuad(" + m + "[115, 60, 170, 40 | 0.140625, 0.3125, 0.71875, 0.375], 92, 24, 1, 1)",
    };
    EXPECT_EQ(device.calls, expected);
    // Children are placed from the widget's own corner, not the frame's: 100 + 5 and 50 + 6.
    EXPECT_EQ(log, std::vector<std::string>{"child Draw 105 56"});
    frame.ReleaseFrameMaterial();
}

TEST_F(BorderFrameTest, PiecesWithoutRoomAreLeftOut)
{
    BorderFrame frame;
    frame.LoadFrameMaterial();
    struct Case {
        int32_t width, height;
        size_t pieces;
    };
    // Edges and centre need more than 30 x 20; the corners are always drawn.
    const Case cases[] = {{30, 60, 6}, {31, 20, 6}, {30, 20, 4}, {0, 0, 4}, {31, 21, 9}};
    for (const Case& c : cases) {
        frame.SetSize(c.width, c.height);
        device.calls.clear();
        frame.Draw(100, 100, device.renderer);
        EXPECT_EQ(device.calls.size(), c.pieces) << c.width << " x " << c.height;
        for (const std::string& line : device.calls) EXPECT_EQ(line.find(", -"), std::string::npos) << line;
    }
    frame.ReleaseFrameMaterial();
}

}  // namespace
