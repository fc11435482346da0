/*
 * Checks the dialog's box, its nine-part frame, the two fires beside it, how it ends and closes,
 * and the message box built on it. The expected numbers rest on an 800 x 600 desktop and a client
 * box made of whole 111 x 99 tiles. Tests show a dialog, mostly give it a size, and read the
 * outcome from its getters, the recorded renderer calls or the log shared with LoggingScreen.
 * Where time or clicks matter, ScriptedInput runs the desktop frame by frame.
 */
#include "game/ui/Dialog.h"

#include <gtest/gtest.h>

#include "game/ui/MessageBoxDialog.h"
#include "tests/game/ui/DesktopFixture.h"
#include "tests/support/ScriptedInput.h"

namespace {

using namespace KEngine;
using KTest::LoggingScreen;
using KTest::ScriptedInput;
using Trace = std::vector<std::string>;

constexpr const char* kFirePrefab =
    "ClassGuiParticleSystem \"fxFireMainMenu\" { Texture = \"fx.tga\"; Size = ( 4 ; 4 ); Mass = ( 1 ; 1 ); "
    "Color[2] = { ( 1 ; 1 ; 1 ; 1 ), ( 1 ; 1 ; 1 ; 1 ) } EmitterLifetime = -1; EmitDelay = 0.1; "
    "Lifetime = ( 0.5 ; 0.5 ); CoordsType = 1; }\n";

class DialogTest : public KTest::DesktopFixture {
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        // The size matters: the frame test divides its pixel positions by 256 to get texture
        // coordinates.
        device.AddTextureFile(kDialogMaterialName, 256, 256);
        if (withFires) {
            ASSERT_GT(LoadPrefabText(kFirePrefab, "Data\\Prefabs\\dialog.pfb"), 0) << LogText();
        }
        ClearLog();
    }

    bool withFires = true;
};

class DialogWithoutFiresTest : public DialogTest {
protected:
    // Set in the constructor because SetUp, which reads the flag, runs after construction.
    DialogWithoutFiresTest() { withFires = false; }
};

// [SECTION] The box

TEST_F(DialogTest, SizesRoundUpToWholeTilesAroundTheCentre)
{
    struct Case {
        int32_t w, h;
        DialogBox box;
        int32_t right, bottom;
    };
    // Sizes round up to tiles, at least one each way: 300 x 200 becomes 3 x 3 tiles, 333 x 297,
    // while 112 x 100 is one pixel too large for a single tile and takes 2 x 2. The box is
    // centred, and an odd pixel goes to the left and top: (800 - 333) / 2 = 233.5 gives 234 on the
    // left and 233 on the right.
    const Case cases[] = {
        {300, 200, {234, 152, 333, 297}, 233, 151},
        {111, 99, {345, 251, 111, 99}, 344, 250},
        {112, 100, {289, 201, 222, 198}, 289, 201},
        {222, 198, {289, 201, 222, 198}, 289, 201},
        {0, -5, {345, 251, 111, 99}, 344, 250},
    };
    // One dialog goes through all the cases, so it must shrink as well as grow.
    Dialog dialog;
    dialog.Show();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        dialog.SetSize(c.w, c.h);
        const DialogBox box = dialog.GetClientRect();
        EXPECT_EQ(box.x, c.box.x);
        EXPECT_EQ(box.y, c.box.y);
        EXPECT_EQ(box.width, c.box.width);
        EXPECT_EQ(box.height, c.box.height);
        EXPECT_EQ(800 - box.x - box.width, c.right);
        EXPECT_EQ(600 - box.y - box.height, c.bottom);
        // The dialog itself keeps covering the desktop; only its client box follows the size.
        EXPECT_EQ(dialog.Width(), 800);
        EXPECT_EQ(dialog.Height(), 600);
        ASSERT_NE(dialog.LeftFire(), nullptr);
        ASSERT_NE(dialog.RightFire(), nullptr);
        EXPECT_EQ(GetVec2(dialog.LeftFire(), "PositionOnScreen"),
                  (std::array<float, 2>{float(c.box.x - 27), float(c.box.y - 88)}));
        // Both fires stand 27 pixels outside the box and 88 above its top. For the first case the
        // right edge is 234 + 333 = 567, and 567 + 27 = 594 equals 827 - 233.
        EXPECT_EQ(GetVec2(dialog.RightFire(), "PositionOnScreen"),
                  (std::array<float, 2>{float(827 - c.right), float(c.box.y - 88)}));
    }
}

TEST_F(DialogTest, FrameIsDrawnInNinePartsInTheTablesOrder)
{
    Dialog dialog;
    dialog.Show();
    dialog.SetSize(300, 200);
    ASSERT_NE(dialog.FrameMaterial(), nullptr);
    device.calls.clear();
    dialog.DrawFrame(device.renderer);

    // Screen and image rectangles in pixels, L 234, T 152, W 333, H 297; tiles for the edges.
    struct Part {
        float x, y, w, h, u, v, uw, vh, tileW = 0, tileH = 0;
        int across = 0, down = 0;
    };
    // The corners lie outside the client box: 234 - 70 = 164 and 152 - 97 = 55 at the top left,
    // 234 + 333 = 567 and 152 + 297 = 449 at the bottom right.
    const Part corners[] = {{164, 55, 70, 97, 0, 0, 70, 97},
                            {567, 55, 75, 97, 181, 0, 75, 97},
                            {164, 449, 70, 60, 0, 196, 70, 60},
                            {567, 449, 75, 60, 181, 196, 75, 60}};
    // The order is left, right, top, bottom, centre. The last two numbers follow the directions in
    // which a part is longer than its tile: the left edge is 297 high with a tile of 99, so 0, 1,
    // and the centre exceeds its tile both ways, so 1, 1.
    const Part tiled[] = {{164, 152, 70, 297, 0, 97, 70, 99, 70, 99, 0, 1},
                          {567, 152, 75, 297, 181, 97, 75, 99, 75, 99, 0, 1},
                          {234, 55, 333, 97, 70, 0, 111, 97, 111, 97, 1, 0},
                          {234, 449, 333, 60, 70, 196, 111, 60, 111, 60, 1, 0},
                          {234, 152, 333, 297, 70, 97, 111, 99, 111, 99, 1, 1}};
    auto quad = [](const Part& p) {
        char text[200];
        std::snprintf(text, sizeof text, "[%g, %g, %g, %g | %g, %g, %g, %g]", p.x, p.y, p.w, p.h, p.u / 256,
                      p.v / 256, p.uw / 256, p.vh / 256);
        return std::string(text);
    };
    const std::string material = device.NameOf(dialog.FrameMaterial());
    // The four corners share a single DrawQuads call, while each tiled part has a call of its own.
    Trace expected{"DrawQuads(" + material + ", (1, 1, 1, 1), 4"};
    for (const Part& p : corners) expected[0] += ", " + quad(p);
    expected[0] += ")";
    for (const Part& p : tiled) {
        char tail[64];
        std::snprintf(tail, sizeof tail, ", %g, %g, %d, %d)", p.tileW, p.tileH, p.across, p.down);
        expected.push_back("DrawTiledQuad(" + material + ", (1, 1, 1, 1), " + quad(p) + tail);
    }
    EXPECT_EQ(device.calls, expected);
}

TEST_F(DialogTest, UndecoratedHasNoFrameFiresOrMaterial)
{
    Dialog dialog;
    dialog.undecorated = 1;
    dialog.Show();
    dialog.SetSize(300, 200);
    EXPECT_EQ(dialog.Effects().Count(), 0);
    EXPECT_EQ(dialog.FrameMaterial(), nullptr);
    device.calls.clear();
    dialog.DrawFrame(device.renderer);
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(DialogWithoutFiresTest, AMissingFirePrefabLeavesTheFiresOut)
{
    Dialog dialog;
    dialog.Show();
    dialog.SetSize(300, 200);
    EXPECT_EQ(dialog.LeftFire(), nullptr);
    EXPECT_EQ(dialog.RightFire(), nullptr);
    EXPECT_EQ(dialog.Effects().Count(), 0);
    // Only the fires depend on the prefab; the frame is still loaded.
    EXPECT_NE(dialog.FrameMaterial(), nullptr);
}

TEST_F(DialogTest, CloseReleasesTheMaterialAndTheFires)
{
    Dialog dialog;
    dialog.Show();
    GuiParticleSystem* left = dialog.LeftFire();
    ASSERT_NE(left, nullptr);
    dialog.Close();
    EXPECT_EQ(dialog.FrameMaterial(), nullptr);
    EXPECT_EQ(dialog.LeftFire(), nullptr);
    EXPECT_EQ(dialog.RightFire(), nullptr);
}

// [SECTION] Ending

TEST_F(DialogTest, EndDialogHidesAndReportsOnlyWithACommandId)
{
    LoggingScreen owner(log, "owner");
    Dialog dialog;
    dialog.Show();
    // No command is set yet, so ending only hides the dialog, which stays opened.
    dialog.EndDialog(3);
    EXPECT_FALSE(dialog.IsShown());
    EXPECT_TRUE(dialog.IsOpened());
    EXPECT_TRUE(TakeLog().empty());

    // The id given here comes first in OnCommand and the result given to EndDialog second, so 7
    // and 3 arrive as "7 3".
    dialog.SetCommand(7, &owner);
    dialog.Show();
    dialog.EndDialog(3);
    EXPECT_FALSE(dialog.IsShown());
    // A hidden dialog still reports.
    dialog.EndDialog(4);
    EXPECT_EQ(TakeLog(), (Trace{"owner OnCommand 7 3", "owner OnCommand 7 4"}));
}

TEST_F(DialogTest, ADialogOverAScreenClosesWithItAtTheNextSwitch)
{
    LoggingScreen a(log, "a"), b(log, "b");
    Dialog dialog;
    ScriptedInput input(desktop);
    desktop.SwitchScreen(&a);
    // Gives the switch frames to run in, so that the dialog is shown over a screen already in
    // place.
    for (int frame = 0; frame < 17; ++frame) input.Frame(kDt);
    dialog.Show();
    EXPECT_EQ(desktop.FirstChild(), &dialog);
    TakeLog();
    desktop.SwitchScreen(&b);
    for (int frame = 0; frame < 16; ++frame) input.Frame(kDt);
    EXPECT_FALSE(dialog.IsOpened());
    EXPECT_EQ(dialog.Parent(), nullptr);
    // The dialog writes nothing to the log, so its closing is checked by its state above. The log
    // shows that the old screen is destroyed before the new one is created.
    EXPECT_EQ(TakeLog(), (Trace{"a OnHide", "a OnDestroy", "b OnCreate", "b OnShow"}));
}

// [SECTION] Message box

class MessageBoxTest : public DialogTest {
protected:
    // A left click in the middle of a button of the box.
    void Click(ScriptedInput& input, const MessageBoxDialog& box, const Button& button)
    {
        // Button positions count from the client box, so its corner is added to get desktop
        // coordinates. The move, the press and the release each get a frame of their own, in that
        // order.
        const DialogBox client = box.GetClientRect();
        input.Move(client.x + button.X() + button.Width() / 2, client.y + button.Y() + button.Height() / 2)
            .Frame(kDt)
            .Press(0)
            .Frame(kDt)
            .Release(0)
            .Frame(kDt);
    }

    // The log belongs to a base class, so it exists before the owner takes its reference.
    LoggingScreen owner{log, "owner"};
    MessageBoxDialog box;
};

TEST_F(MessageBoxTest, TwoButtonsShareTheWiderWidthAndReportTheirIndex)
{
    box.message = KUString(u"Leave the game?");
    box.firstCaption = KUString(u"Yes");
    box.secondCaption = KUString(u"Not now");
    box.SetCommand(5, &owner);
    ScriptedInput input(desktop);
    // The same box is shown twice, so the second round also checks that a box ended once lays
    // itself out and reports again.
    for (int result = 0; result < 2; ++result) {
        box.Show();
        const DialogBox client = box.GetClientRect();
        const Button& first = box.FirstButton();
        const Button& second = box.SecondButton();
        ASSERT_EQ(first.Parent(), &box);
        ASSERT_EQ(second.Parent(), &box);
        const int32_t bw = first.Width();
        EXPECT_EQ(bw, second.Width());
        // "Not now" is the wider caption, so its text width, rounded up, plus an inset on both
        // sides sets the width of both buttons.
        EXPECT_EQ(bw, 2 * kButtonFramedInset + int32_t(std::ceil(second.TextWidth())));
        EXPECT_EQ(first.Height(), 40);
        EXPECT_EQ(first.X(), 0);
        EXPECT_EQ(first.Y(), client.height - 40);
        // The first button starts at the left edge of the client box and the second ends at the
        // right one.
        EXPECT_EQ(second.X(), client.width - bw);
        EXPECT_EQ(box.Message().X(), (client.width - box.Message().Width()) / 2);
        EXPECT_EQ(box.Message().Y(), 0);
        EXPECT_EQ(client.height, 99);  // one line and 50 under it fit one tile
        TakeLog();
        Click(input, box, result == 0 ? first : second);
        EXPECT_EQ(TakeLog(), (Trace{"owner OnCommand 5 " + std::to_string(result)}));
        EXPECT_FALSE(box.IsShown());
    }
}

TEST_F(MessageBoxTest, AnEmptySecondCaptionGivesOneCentredButton)
{
    box.message = KUString(u"A long message that the box breaks into lines no wider than five hundred pixels, "
                           u"centred, with the button under them.");
    box.firstCaption = KUString(u"Fine");
    box.secondCaption = KUString(u"Later");
    box.SetCommand(5, &owner);
    // Shown once with both captions, so that the second Show has to take away a button already in
    // use.
    box.Show();
    box.Hide();
    box.secondCaption = KUString();
    box.Show();
    EXPECT_EQ(box.SecondButton().Parent(), nullptr);
    const DialogBox client = box.GetClientRect();
    const Button& first = box.FirstButton();
    EXPECT_LE(box.Message().Width(), 500);
    EXPECT_GT(box.Message().Runs().Count(), 1);
    // The width depends on how the text breaks, so the test asks for whole tiles with enough room
    // and not for an exact size.
    EXPECT_EQ(client.width % 111, 0);
    EXPECT_GE(client.width, box.Message().Width());
    EXPECT_GE(client.height, box.Message().Height() + 50);
    EXPECT_EQ(first.X(), (client.width - first.Width()) / 2);
    EXPECT_EQ(first.Y(), client.height - 40);

    ScriptedInput input(desktop);
    TakeLog();
    Click(input, box, first);
    EXPECT_EQ(TakeLog(), (Trace{"owner OnCommand 5 0"}));

    // Answering only hides a dialog; closing is what must let go of the button, the text runs and
    // the frame's material.
    box.Close();
    EXPECT_EQ(first.Parent(), nullptr);
    EXPECT_EQ(box.Message().Runs().Count(), 0);
    EXPECT_EQ(box.FrameMaterial(), nullptr);
}

}  // namespace
