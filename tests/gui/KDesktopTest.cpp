/*
 * Checks how the desktop routes input and draws its tree. Tracing widgets append each call they
 * get to a shared log, scripted input is queued and then handled by a Frame call, and a test
 * compares the lines logged since the last Take with the exact sequence it expects, so the order
 * of calls counts as much as the calls. The GUI state is global and is reset around the tests. The
 * last test uses a particle fixture and compares render device calls instead.
 */
#include "engine/gui/KDesktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/gui/KEditBox.h"
#include "engine/gui/KLabel.h"
#include "engine/resources/KFont.h"
#include "tests/scene/ParticleFixture.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TempDir.h"
#include "tests/support/TracingWidget.h"

using namespace KEngine;
using KTest::ScriptedInput;
using KTest::TracingWidget;
using Trace = std::vector<std::string>;

namespace {

constexpr int kLeft = 0;

class DesktopTest : public testing::Test {
protected:
    void SetUp() override { Gui() = GuiGlobals{}; }
    void TearDown() override { Gui() = GuiGlobals{}; }

    // The caller owns the widget; the tree only refers to it. A test keeps it in a local, which
    // goes before the fixture's desktop and log do.
    std::unique_ptr<TracingWidget> Make(const char* name, KWidget* parent, int32_t x, int32_t y, int32_t w,
                                        int32_t h)
    {
        auto widget = std::make_unique<TracingWidget>(log, name);
        widget->Place(x, y, w, h);
        widget->SetParent(parent);
        return widget;
    }
    // The log since the last call.
    Trace Take()
    {
        Trace taken;
        taken.swap(log);
        return taken;
    }

    KTest::ScopedFakePlatform platform;
    Trace log;
    KDesktop desktop;
};

// [SECTION] Hot widget

TEST_F(DesktopTest, HoverFollowsTheTopmostActiveWidgetWithLeaveBeforeEnter)
{
    auto back = Make("back", &desktop, 0, 0, 100, 100);
    auto front = Make("front", &desktop, 50, 50, 100, 100);
    // It covers both others and was attached last, so it would win every step if visibility were
    // ignored.
    auto hidden = Make("hidden", &desktop, 0, 0, 400, 400);
    hidden->SetVisible(false);
    ScriptedInput input(desktop);
    log.clear();

    struct Step {
        int x, y;
        Trace expected;
    };
    // The steps build on each other: each trace starts from the widget that the step before left
    // hot. At (60, 60) both widgets lie under the pointer and the later sibling wins; at (61, 61)
    // it is already hot, so there is no second enter.
    const Step steps[] = {
        {10, 10, {"back OnMouseEnter", "back OnMouse 10 10"}},
        {60, 60, {"back OnMouseLeave", "front OnMouseEnter", "front OnMouse 60 60"}},
        {61, 61, {"front OnMouse 61 61"}},
        {300, 300, {"front OnMouseLeave"}},  // over nothing: the desktop is hot
    };
    for (const Step& step : steps) {
        input.Move(step.x, step.y).Frame();
        EXPECT_EQ(Take(), step.expected) << step.x << "," << step.y;
    }
    EXPECT_EQ(Gui().hotWidget, &desktop);

    // Now the same overlap goes to the other widget. No leave is logged before its enter, because
    // the desktop was hot and it does not trace.
    back->BringToFront();
    input.Move(60, 60).Frame();
    EXPECT_EQ(Take(), (Trace{"back OnMouseEnter", "back OnMouse 60 60"}));
}

TEST_F(DesktopTest, ACapturingWidgetKeepsTheMouseWhileThePointerCrossesOthers)
{
    auto holder = Make("holder", &desktop, 0, 0, 50, 50);
    auto other = Make("other", &desktop, 100, 0, 50, 50);
    // The capture lasts from the down handler to the up handler, so the two frames between which
    // the pointer moves to the other widget both belong to the holder.
    holder->After("OnMouseDown", [&] { holder->SetCapture(true); });
    holder->After("OnMouseUp", [&] { holder->SetCapture(false); });
    ScriptedInput input(desktop);
    input.Move(10, 10).Frame();
    log.clear();

    input.Press(kLeft).Frame();
    input.Move(120, 10).Frame();
    input.Release(kLeft).Frame();
    input.Move(121, 10).Frame();
    // Each frame sends OnMouse even when the pointer rests, which is why (120, 10) appears twice:
    // once for the move and once for the release. Within a frame the mouse calls come before the
    // key calls. OnClick still goes to the holder although the pointer is over the other widget,
    // which is entered only in the frame after the capture ends.
    EXPECT_EQ(Take(), (Trace{"holder OnMouse 10 10", "holder SetFocus 1", "holder OnMouseDown 0",
                             "holder OnKey 256 1",  // the focused widget passes the key up
                             "holder OnMouse 120 10", "holder OnMouse 120 10", "holder OnMouseUp 0", "holder OnClick 0 1",
                             "holder OnKey 256 0", "holder OnMouseLeave", "other OnMouseEnter",
                             "other OnMouse 121 10"}));
}

TEST_F(DesktopTest, APressAndReleaseInOneFrameReachTheFocusedWidgetOnlyAsKeys)
{
    auto hot = Make("hot", &desktop, 0, 0, 50, 50);
    auto focused = Make("focused", &desktop, 100, 0, 50, 50);
    ScriptedInput input(desktop);
    // The focus is set by hand, away from the pointer, so the trace can tell mouse routing from
    // key routing.
    focused->SetFocus(true);
    input.Move(10, 10).Frame();
    log.clear();
    // By the time the frame is handled the button is up again, so the hot widget sees no down or
    // up and the focus does not move. The two key events were queued in order and still arrive.
    input.Press(kLeft).Release(kLeft).Frame();
    EXPECT_EQ(Take(), (Trace{"hot OnMouse 10 10", "focused OnKey 256 1", "focused OnKey 256 0"}));
}

// [SECTION] Keys and characters

TEST_F(DesktopTest, KeysGoToTheFocusedWidgetAndBubbleUpElseAreDropped)
{
    auto panel = Make("panel", &desktop, 0, 0, 100, 100);
    auto edit = Make("edit", panel.get(), 0, 0, 10, 10);
    ScriptedInput input(desktop);
    // Keeps the pointer off both widgets, so that no mouse lines mix with the key traces.
    input.Move(500, 500).Frame();
    // These events are used up in this frame, not kept: they do not turn up once the edit widget
    // takes the focus below.
    input.KeyDown(65, 2).KeyUp(65).Type(u"hi").Frame();
    EXPECT_EQ(Take(), Trace{});  // nobody has the focus

    edit->SetFocus(true);
    log.clear();
    // One repeat gives two calls, state 1 for the press and state 2 for the repeat; state 0 is the
    // release. Characters follow all the keys of the frame, and 111 is the code of "o".
    input.KeyDown(37, 1).KeyUp(37).Type(u"o").Frame();
    EXPECT_EQ(Take(), (Trace{"edit OnKey 37 1", "panel OnKey 37 1", "edit OnKey 37 2", "panel OnKey 37 2",
                             "edit OnKey 37 0", "panel OnKey 37 0", "edit OnChar 111", "panel OnChar 111"}));

    panel->handleKeys = true;
    // The literal is split because a hexadecimal escape takes in every hex digit after it, and "a"
    // is one.
    input.Type(u"\x1f" u"a").Frame();  // below 32: not typed
    EXPECT_EQ(Take(), (Trace{"edit OnChar 97", "panel OnChar 97"}));
}

TEST_F(DesktopTest, SeventyCharactersBetweenTwoUpdatesGiveTheFirstSixtyFour)
{
    auto edit = Make("edit", &desktop, 0, 0, 10, 10);
    edit->handleKeys = true;
    ScriptedInput input(desktop);
    edit->SetFocus(true);
    input.Move(500, 500).Frame();
    std::u16string typed;
    Trace expected;
    // The codes run from 48 to 117, all above the limit of 32, so only the ring's size can drop
    // any. The last one expected is 48 + 63 = 111.
    for (int i = 0; i < 70; ++i) {
        typed += static_cast<char16_t>(u'0' + i);
        if (i < kListenerRingSize) expected.push_back("edit OnChar " + std::to_string(u'0' + i));
    }
    log.clear();
    input.Type(typed).Frame();
    EXPECT_EQ(Take(), expected);
    // The overflow costs only the late characters; the ring takes new input again after a frame.
    input.Type(u"z").Frame();  // the ring was drained
    EXPECT_EQ(Take(), (Trace{"edit OnChar 122"}));
}

// [SECTION] Changes during routing

TEST_F(DesktopTest, HandlersThatRemoveWidgetsDuringRouting)
{
    auto a = Make("a", &desktop, 0, 0, 50, 50);
    auto b = Make("b", &desktop, 100, 0, 50, 50);
    ScriptedInput input(desktop);
    input.Move(10, 10).Frame();

    // The leave notice detaches the widget about to be entered: no enter, nothing hot.
    a->After("OnMouseLeave", [&] { b->Detach(&desktop); });
    log.clear();
    // The pointer moves straight onto the second widget, which is gone from the tree by the time
    // its enter would be due.
    input.Move(110, 10).Frame();
    EXPECT_EQ(Take(), (Trace{"a OnMouseLeave"}));
    EXPECT_EQ(Gui().hotWidget, nullptr);

    // A key handler deletes the focused widget: the next keys go nowhere.
    b->SetParent(&desktop);
    // The pointer still rests at (110, 10), so this frame makes the re-attached widget hot.
    // Together with the focus set next, its deletion then has two global pointers to clear.
    input.Frame();
    b->SetFocus(true);
    b->After("OnKey", [&] { b.reset(); });
    log.clear();
    // The release is queued behind the press whose handler deletes the widget, so it has nobody
    // left to go to and is dropped.
    input.KeyDown(65).KeyUp(65).Frame();
    EXPECT_EQ(Take(), (Trace{"b OnMouse 110 10", "b OnKey 65 1"}));
    EXPECT_EQ(Gui().focusedWidget, nullptr);
    EXPECT_EQ(Gui().hotWidget, nullptr);
    input.Frame();
    // The next frame searches again and finds only the desktop under the pointer.
    EXPECT_EQ(Gui().hotWidget, &desktop);
}

// [SECTION] Activation and drawing

TEST_F(DesktopTest, DeactivateLetsGoOfTheHotAndFocusedWidgetsAndTheRings)
{
    auto a = Make("a", &desktop, 0, 0, 50, 50);
    {
        // The block ends the life of this input, and that deactivates the desktop: the leave and
        // the loss of focus expected below come from there.
        ScriptedInput input(desktop);
        input.Move(10, 10).Press(kLeft).Frame();
        EXPECT_EQ(Gui().focusedWidget, a.get());
        log.clear();
    }
    EXPECT_EQ(Take(), (Trace{"a OnMouseLeave", "a SetFocus 0"}));
    EXPECT_EQ(Gui().hotWidget, nullptr);
    EXPECT_EQ(Gui().focusedWidget, nullptr);
    KInput::Get().PushChar(u'x');  // no longer registered: nothing queued for the next activation
    // Activates the desktop again with the pointer where it was and the left button still held,
    // since it was never released.
    ScriptedInput input(desktop);
    a->SetFocus(true);
    a->handleKeys = true;
    log.clear();
    input.Frame();
    // An OnChar 120 here would mean that the "x" pushed in between had been queued after all.
    EXPECT_EQ(Take(), (Trace{"a OnMouseEnter", "a OnMouse 10 10"}));  // no down: the buttons were taken over
}

TEST_F(DesktopTest, RenderDrawsTheTreeAsTheFramesOverlay)
{
    auto back = Make("back", &desktop, 10, 20, 50, 50);
    auto front = Make("front", &desktop, 30, 40, 50, 50);
    // Positions are relative to the parent: (1, 2) inside a widget at (10, 20) is drawn at (11,
    // 22). A child follows its parent directly, before the parent's next sibling.
    auto inner = Make("inner", back.get(), 1, 2, 5, 5);
    KTest::RecordingRenderDevice device;
    device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &desktop);
    EXPECT_EQ(Take(), (Trace{"back Draw 10 20", "inner Draw 11 22", "front Draw 30 40"}));
}

// The frame as the device records it: the tree from the bottom up, labels clipped to their
// client areas, and the free-standing GUI particles over every widget.
class DesktopDrawingTest : public KTest::ParticleFixture {};

TEST_F(DesktopDrawingTest, TheTreeThenTheParticlesAsTheFramesOverlay)
{
    // This fixture does not reset the GUI state, so the test does it at both ends.
    Gui() = GuiGlobals{};
    StartWith("ClassGuiParticleSystem \"fxDot\" { Texture = \"fx.tga\"; Size = ( 8 ; 8 ); Mass = ( 1 ; 1 ); "
              "Color[2] = { ( 1 ; 1 ; 1 ; 1 ), ( 1 ; 1 ; 1 ; 1 ) } EmitDelay = 0; MaxParticles = 1; "
              "Lifetime = ( 1 ; 1 ); }\n");
    const std::string folder = std::string(KARVEX_SOURCE_DIR) + "/tests/resources/fonts/GoldenSans";
    const std::string image = KTest::TempDir::Read(folder + ".tga");
    const std::string map = KTest::TempDir::Read(folder + ".map");
    std::unique_ptr<KFont> font(KFont::FromBytes("GoldenSans", reinterpret_cast<const uint8_t*>(image.data()),
                                                 image.size(), reinterpret_cast<const uint8_t*>(map.data()),
                                                 map.size()));
    ASSERT_NE(font, nullptr);
    KUnknownPtr<GuiParticleSystem> dot = SpawnAt("fxDot", 300, 300);
    ASSERT_TRUE(dot);
    // One step before drawing, so that the system has its single particle to show.
    GuiParticleSystem::UpdateAll(kDt);

    {
        // The block makes the widgets and the desktop go before the font they use and before the
        // global state is reset.
        KDesktop desktop;
        desktop.SetFont(font.get());
        KWidget panel;
        panel.SetPosition(10, 20);
        // The insets move the children's origin from (10, 20) to (13, 24), so the label at (5, 6)
        // is expected at (18, 30).
        panel.SetInsets(3, 0, 4, 0);
        panel.SetParent(&desktop);
        KEditBox lower, hidden, front;  // an edit box without text draws only its frame: one fill
        lower.SetSize(100, 30);
        lower.SetParent(&panel);
        KLabel upper;
        upper.SetPosition(5, 6);
        upper.SetSize(80, 20);
        upper.SetText(u"Hi");
        upper.SetParent(&panel);
        hidden.SetSize(10, 10);
        hidden.SetParent(&panel);
        hidden.SetVisible(false);
        front.SetPosition(200, 50);
        front.SetSize(40, 20);
        front.SetParent(&desktop);

        // Drops whatever was recorded during the setup, since the calls are checked by index.
        device.calls.clear();
        device.RenderFrame(nullptr, nullptr, nullptr, KUnknownPtr<KRenderViewport>(), &desktop);
        // One call for the frame, one fill for each of the two visible edit boxes, three for the
        // label and one for the particles. The plain panel and the hidden box add none.
        ASSERT_EQ(device.calls.size(), 7u);
        EXPECT_EQ(device.calls[0], "RenderFrame(null, null, null, null, overlay)");
        EXPECT_EQ(device.calls[1], "FillRect(13, 24, 100, 30, (0.1, 0.1, 0.1, 1))");
        EXPECT_EQ(device.calls[2], "SetClipRect(18, 30, 80, 20)");
        // Only the start of the call is compared; the vertices depend on the font. The message
        // prints the whole call if it differs.
        EXPECT_EQ(device.calls[3].rfind("DrawQuads(", 0), 0u) << device.calls[3];
        EXPECT_EQ(device.calls[4], "SetClipRect(null)");
        EXPECT_EQ(device.calls[5], "FillRect(200, 50, 40, 20, (0.1, 0.1, 0.1, 1))");
        // The particles come after the front box, although that is the topmost widget.
        EXPECT_EQ(device.calls[6].rfind("DrawRotatedQuads(", 0), 0u) << device.calls[6];
    }
    Gui() = GuiGlobals{};
}

}  // namespace
