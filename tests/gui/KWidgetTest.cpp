/*
 * Checks the widget tree: hit testing, drawing, focus and capture, parent links, font lookup,
 * input handed upwards and the update walk. Tracing widgets write the calls they receive into one
 * log, and several tests compare it with the exact sequence expected. Make links each new widget
 * at the head of its parent's children, so the last one made is topmost and comes first in an
 * update walk. Focus, hot widget and capture are globals in Gui(), reset before and after each
 * test so that none carries over.
 */
#include "engine/gui/KWidget.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/resources/KFont.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/TracingWidget.h"

using namespace KEngine;
using KTest::TracingWidget;

namespace {

class WidgetTest : public testing::Test {
protected:
    void SetUp() override { Gui() = GuiGlobals{}; }
    void TearDown() override { Gui() = GuiGlobals{}; }

    // A child of the given parent, placed and traced under its name.
    std::unique_ptr<TracingWidget> Make(const char* name, KWidget* parent, int32_t x, int32_t y, int32_t w,
                                        int32_t h)
    {
        // The caller owns the widget and the parent only links to it, so a test can delete a child
        // at any moment. Locals are destroyed in reverse order, so children declared after their
        // root go before it.
        auto widget = std::make_unique<TracingWidget>(log, name);
        widget->Place(x, y, w, h);
        if (parent) widget->SetParent(parent);
        return widget;
    }

    // Shared by all widgets of a test, so the order of calls across different widgets can be
    // checked too.
    std::vector<std::string> log;
};

// [SECTION] Hits and drawing

TEST_F(WidgetTest, FindChildAtPrefersTheTopmostActiveChild)
{
    TracingWidget root(log, "root");
    root.Place(0, 0, 800, 600);
    // Insets are left, right, top, bottom: the children's coordinates start 10 to the right and 20
    // down from the corner of root.
    root.SetInsets(10, 0, 20, 0);
    auto back = Make("back", &root, 0, 0, 100, 100);
    auto front = Make("front", &root, 50, 50, 100, 100);  // added last: topmost
    auto inner = Make("inner", back.get(), 5, 5, 10, 10);

    struct Case {
        int32_t x, y;
        const char* hidden;
        const char* disabled;
        bool bringBackToFront;
        KWidget* expected;
    };
    // The point 70,80 becomes 60,60 inside the insets, which both back (0 to 100) and front (50 to
    // 150) cover. The point 17,27 becomes 7,7 in back and 2,2 in inner. The point 9,19 becomes
    // -1,-1, just outside back.
    const Case cases[] = {
        {70, 80, nullptr, nullptr, false, front.get()},  // the overlap, root insets applied
        {70, 80, nullptr, nullptr, true, back.get()},
        {70, 80, "front", nullptr, false, back.get()},
        {70, 80, nullptr, "front", false, back.get()},
        {17, 27, nullptr, nullptr, false, inner.get()},  // deepest wins
        {17, 27, nullptr, "back", false, &root},         // a disabled parent hides its children
        {9, 19, nullptr, nullptr, false, &root},         // inside the insets: no child there
        {700, 500, nullptr, nullptr, false, &root},
    };
    for (const Case& c : cases) {
        // Every case starts with both widgets visible and enabled and with front on top, whatever
        // the case before it changed.
        TracingWidget* named[] = {back.get(), front.get()};
        for (TracingWidget* widget : named) {
            widget->SetVisible(true);
            widget->SetEnabled(true);
        }
        front->BringToFront();
        if (c.bringBackToFront) back->BringToFront();
        if (c.hidden) (std::string(c.hidden) == "front" ? front : back)->SetVisible(false);
        if (c.disabled) (std::string(c.disabled) == "front" ? front : back)->SetEnabled(false);
        EXPECT_EQ(root.FindChildAt(c.x, c.y, false, false), c.expected) << c.x << "," << c.y;
    }
    front->SetVisible(false);
    // With the last argument true, a hidden widget is found as well.
    EXPECT_EQ(root.FindChildAt(70, 80, false, true), front.get());
}

TEST_F(WidgetTest, DrawGoesFromTailToHeadAtOffsetsAndSkipsHidden)
{
    KTest::RecordingRenderDevice device;
    KTest::RecordingRenderer2D renderer(device);
    TracingWidget root(log, "root");
    root.SetInsets(3, 0, 4, 0);
    auto a = Make("a", &root, 10, 20, 5, 5);
    auto b = Make("b", &root, 30, 40, 5, 5);
    auto c = Make("c", &root, 50, 60, 5, 5);
    auto bChild = Make("bChild", b.get(), 1, 2, 5, 5);
    c->SetVisible(false);
    a->SetEnabled(false);  // enabled does not matter for drawing
    log.clear();
    root.Draw(100, 200, renderer);
    // New children go to the head, so tail to head means a, then b, each later one painting over
    // the earlier. A child's position is the parent's draw point plus the left and top insets plus
    // its own offset: a is at 100 + 3 + 10 and 200 + 4 + 20. The panel b has no insets, so bChild
    // is just 1 and 2 further on.
    EXPECT_EQ(log, (std::vector<std::string>{"root Draw 100 200", "a Draw 113 224", "b Draw 133 244",
                                             "bChild Draw 134 246"}));
}

TEST_F(WidgetTest, ScreenToLocalSubtractsEveryAncestorsPositionAndInsets)
{
    TracingWidget root(log, "root");
    auto panel = Make("panel", &root, 100, 50, 300, 300);
    panel->SetInsets(7, 1, 9, 1);
    auto child = Make("child", panel.get(), 10, 20, 50, 50);
    int32_t px = 200, py = 100;
    child->ScreenToLocal(px, py);
    // Only the left inset 7 and the top inset 9 of the panel count, giving 83 and 21; its right
    // and bottom insets do not shift children.
    EXPECT_EQ(px, 200 - 10 - 100 - 7);
    EXPECT_EQ(py, 100 - 20 - 50 - 9);
}

// [SECTION] Focus, capture, state

TEST_F(WidgetTest, OnlyActiveWidgetsTakeTheFocus)
{
    TracingWidget root(log, "root");
    auto panel = Make("panel", &root, 0, 0, 100, 100);
    auto edit = Make("edit", panel.get(), 0, 0, 10, 10);
    auto other = Make("other", panel.get(), 0, 0, 10, 10);

    TracingWidget loose(log, "loose");
    loose.SetFocus(true);
    EXPECT_EQ(Gui().focusedWidget, nullptr);  // no parent

    // The edit box itself is enabled here; its disabled ancestor is enough to refuse the focus.
    panel->SetEnabled(false);
    edit->SetFocus(true);
    EXPECT_EQ(Gui().focusedWidget, nullptr);
    panel->SetEnabled(true);
    edit->SetVisible(false);
    edit->SetFocus(true);
    EXPECT_EQ(Gui().focusedWidget, nullptr);
    edit->SetVisible(true);

    edit->SetFocus(true);
    EXPECT_EQ(Gui().focusedWidget, edit.get());
    other->SetFocus(true);
    EXPECT_EQ(Gui().focusedWidget, other.get());

    panel->SetVisible(false);  // hiding the parent keeps the child's focus
    EXPECT_EQ(Gui().focusedWidget, other.get());
    panel->SetVisible(true);
    // Hiding the focused widget itself does give up the focus, unlike hiding its parent.
    other->SetVisible(false);
    EXPECT_EQ(Gui().focusedWidget, nullptr);
}

TEST_F(WidgetTest, CaptureMovesTheHotWidgetOnceAndIsNotTakenOver)
{
    TracingWidget root(log, "root");
    auto a = Make("a", &root, 0, 0, 10, 10);
    auto b = Make("b", &root, 0, 0, 10, 10);
    // Puts a in the hot position by hand, so that the capture by b has a widget to send the leave
    // event to.
    Gui().hotWidget = a.get();
    b->SetCapture(true);
    EXPECT_EQ(Gui().hotWidget, b.get());
    EXPECT_TRUE(Gui().capture);
    a->SetCapture(true);  // b holds it
    EXPECT_EQ(Gui().hotWidget, b.get());
    // Releasing has an effect only for the widget that holds the capture, so this call from a
    // changes nothing.
    a->SetCapture(false);
    EXPECT_TRUE(Gui().capture);
    b->SetEnabled(false);  // disabling gives up the capture, not the hot position
    EXPECT_FALSE(Gui().capture);
    EXPECT_EQ(Gui().hotWidget, b.get());
    // One leave and enter pair comes from the first capture; the refused capture and release by a
    // add nothing. The SetFocus 0 at the end comes from disabling b.
    EXPECT_EQ(log, (std::vector<std::string>{"a OnMouseLeave", "b OnMouseEnter", "b SetFocus 0"}));
}

TEST_F(WidgetTest, LeavingTheTreeGivesUpPositionsHeldInTheSubtree)
{
    TracingWidget root(log, "root");
    auto dialog = Make("dialog", &root, 0, 0, 100, 100);
    auto button = Make("button", dialog.get(), 0, 0, 10, 10);
    auto edit = Make("edit", dialog.get(), 0, 20, 10, 10);
    auto outside = Make("outside", &root, 0, 0, 10, 10);

    // Button now holds the hot position and the capture, and edit the focus, all inside the
    // subtree of dialog.
    button->SetCapture(true);
    edit->SetFocus(true);
    dialog->Detach(outside.get());  // not the parent: nothing happens
    EXPECT_EQ(dialog->Parent(), &root);
    // Detaching clears positions held anywhere below dialog, not just by dialog itself, while the
    // links inside the subtree stay.
    dialog->Detach(&root);
    EXPECT_EQ(Gui().hotWidget, nullptr);
    EXPECT_FALSE(Gui().capture);
    EXPECT_EQ(Gui().focusedWidget, nullptr);
    EXPECT_EQ(dialog->Parent(), nullptr);
    EXPECT_EQ(button->Parent(), dialog.get());
    EXPECT_EQ(root.ChildCount(), 1);

    // Positions outside the leaving subtree stay.
    dialog->SetParent(&root);
    outside->SetCapture(true);
    edit->SetFocus(true);
    // Only button leaves here, and neither outside nor edit is part of its subtree.
    button->Detach(dialog.get());
    EXPECT_EQ(Gui().hotWidget, outside.get());
    EXPECT_EQ(Gui().focusedWidget, edit.get());

    // The destructor orphans the children and gives up what they hold.
    button->SetParent(dialog.get());
    // The capture of outside has to be dropped by hand first, as a held capture is not taken over
    // and button would be refused.
    Gui().capture = false;
    button->SetCapture(true);
    // The test owns button and edit, so they outlive their parent and must not keep a pointer to
    // it.
    dialog.reset();
    EXPECT_EQ(Gui().hotWidget, nullptr);
    EXPECT_EQ(Gui().focusedWidget, nullptr);
    EXPECT_EQ(button->Parent(), nullptr);
    EXPECT_EQ(edit->Parent(), nullptr);
    EXPECT_EQ(root.ChildCount(), 1);

    // A loose widget gives up what it holds too.
    Gui().focusedWidget = button.get();
    // Both globals are set directly because button has no parent now, and SetFocus refuses a
    // widget without one.
    Gui().hotWidget = button.get();
    button.reset();
    EXPECT_EQ(Gui().focusedWidget, nullptr);
    EXPECT_EQ(Gui().hotWidget, nullptr);
}

TEST_F(WidgetTest, SetParentLinksAtTheHead)
{
    TracingWidget root(log, "root");
    TracingWidget other(log, "other");
    auto a = Make("a", &root, 0, 0, 1, 1);
    auto b = Make("b", &root, 0, 0, 1, 1);
    EXPECT_EQ(root.FirstChild(), b.get());
    // Linking again would move a to the head and so to the top; the same parent must leave the
    // order alone.
    a->SetParent(&root);  // already there: stays where it is
    EXPECT_EQ(root.FirstChild(), b.get());
    // Moving to another parent first unlinks b from root, which makes a the head there again.
    b->SetParent(&other);
    EXPECT_EQ(root.FirstChild(), a.get());
    EXPECT_EQ(root.ChildCount(), 1);
    EXPECT_EQ(other.FirstChild(), b.get());
    EXPECT_EQ(b->Parent(), &other);
}

// [SECTION] Fonts

TEST_F(WidgetTest, GetFontSearchesUpTheChainAndAppliesTheNearestOwnStyle)
{
    // These fonts have only a name; the test compares pointers and never measures or draws with
    // them.
    KFont big("big"), small("small");
    TracingWidget root(log, "root");
    auto panel = Make("panel", &root, 0, 0, 1, 1);
    auto leaf = Make("leaf", panel.get(), 0, 0, 1, 1);
    EXPECT_EQ(leaf->GetFont(true), nullptr);

    root.SetFont(&big);
    EXPECT_EQ(leaf->GetFont(false), &big);
    panel->SetFont(&small);
    EXPECT_EQ(leaf->GetFont(false), &small);

    TextStyle red;
    red.green = red.blue = 0;
    TextStyle scaled;
    scaled.scale = 2;
    // A value that no style in this test sets, so it shows whether GetFont has overwritten the
    // current style.
    Gui().currentTextStyle.spacing = 5;
    leaf->GetFont(true);
    EXPECT_EQ(Gui().currentTextStyle.spacing, 5);  // no own style anywhere: kept
    // The nearest font is on panel but the nearest style is on root: the search for a style goes
    // on past the widget that supplies the font.
    root.SetTextStyle(true, red);
    leaf->GetFont(true);
    EXPECT_EQ(Gui().currentTextStyle.green, 0);
    panel->SetTextStyle(true, scaled);
    // False only looks up the font; the current style stays the red one, whose scale is 1.
    leaf->GetFont(false);
    EXPECT_EQ(Gui().currentTextStyle.scale, 1);  // not applied
    leaf->GetFont(true);
    EXPECT_EQ(Gui().currentTextStyle.scale, 2);
    // With false the panel has no style of its own any more, so the style of root applies again.
    // It replaces the current style as a whole: the scale goes back from 2 to 1 instead of being
    // kept.
    panel->SetTextStyle(false, red);
    leaf->GetFont(true);
    EXPECT_EQ(Gui().currentTextStyle.scale, 1);
    EXPECT_EQ(Gui().currentTextStyle.green, 0);
}

// [SECTION] Input, clicks, commands

TEST_F(WidgetTest, ClickCountsGrowWithin500Milliseconds)
{
    struct Case {
        float gap;  // seconds between every press and release
        std::vector<std::string> expected;
    };
    // The limit applies to each gap, not to the sum: at 0.499 s the second release comes almost
    // 1.5 s after the first press and still counts as click 2. At 0.501 s the release is too late
    // for even a single click.
    const Case cases[] = {
        {0.499f, {"w OnClick 0 1", "w OnClick 0 2"}},
        {0.501f, {}},
    };
    for (const Case& c : cases) {
        log.clear();
        TracingWidget root(log, "root");
        auto w = Make("w", &root, 0, 0, 1, 1);
        log.clear();
        for (int click = 0; click < 2; ++click) {
            // The qualified calls run the base class code directly and skip the tracing overrides,
            // so only the OnClick calls that it makes itself reach the log.
            w->KWidget::OnMouseDown(0);
            w->KWidget::Update(c.gap);
            w->KWidget::OnMouseUp(0);
            w->KWidget::Update(c.gap);
        }
        EXPECT_EQ(log, c.expected) << c.gap;
    }
}

TEST_F(WidgetTest, OnMouseTakesTheFocusThenReportsEachChangedButton)
{
    TracingWidget root(log, "root");
    auto w = Make("w", &root, 0, 0, 1, 1);
    MouseState up, down;
    // Button 1 is the same in both states, so no call for it may show up below.
    down.buttons[0] = down.buttons[2] = 1;
    // The previous state comes first and the new one second: this call presses both buttons and
    // the next releases them.
    w->KWidget::OnMouse(up, down);
    w->KWidget::OnMouse(down, up);
    EXPECT_EQ(log, (std::vector<std::string>{"w SetFocus 1", "w OnMouseDown 0", "w SetFocus 1", "w OnMouseDown 2",
                                             "w OnMouseUp 0", "w OnClick 0 1", "w OnMouseUp 2", "w OnClick 2 1"}));
    EXPECT_EQ(Gui().focusedWidget, w.get());

    // A handler that deletes the widget ends the loop.
    log.clear();
    // The handler empties w in the middle of the call, so the call itself goes through a plain
    // pointer.
    TracingWidget* raw = w.get();
    raw->After("OnMouseDown", [&] { w.reset(); });
    // Button 2 is down as well, but it is not reported: OnMouse has to notice that the widget is
    // gone before it touches a member again.
    raw->KWidget::OnMouse(up, down);
    EXPECT_EQ(log, (std::vector<std::string>{"w SetFocus 1", "w OnMouseDown 0"}));
    EXPECT_EQ(Gui().focusedWidget, nullptr);
}

TEST_F(WidgetTest, KeysCharactersAndCommandsGoUp)
{
    TracingWidget root(log, "root");
    auto panel = Make("panel", &root, 0, 0, 1, 1);
    auto button = Make("button", panel.get(), 0, 0, 1, 1);
    auto listener = Make("listener", &root, 0, 0, 1, 1);
    log.clear();

    button->OnKey({65, 1});
    button->OnChar(u'x');
    button->SendCommand(0);  // no command id: nothing
    // Without a target the command goes to the parent, so panel receives id 7 together with the
    // value sent.
    button->SetCommand(7);
    button->SendCommand(3);
    // A target takes the place of the parent as receiver: listener gets panel's id 9 and then
    // passes the command to root under its own id 0.
    panel->SetCommand(9, listener.get());
    button->SendCommand(4);
    EXPECT_EQ(log, (std::vector<std::string>{
                       "button OnKey 65 1", "panel OnKey 65 1", "root OnKey 65 1",
                       "button OnChar 120", "panel OnChar 120", "root OnChar 120",
                       "panel OnCommand 7 3", "root OnCommand 0 3",  // forwarded under panel's id 0
                       "panel OnCommand 7 4", "listener OnCommand 9 4", "root OnCommand 0 4",
                   }));
}

// [SECTION] Update walk

TEST_F(WidgetTest, UpdateSurvivesChildrenLeavingDuringTheWalk)
{
    TracingWidget elsewhere(log, "elsewhere");
    // A widget that moves to elsewhere lands in front of this one, so a walk that followed it into
    // the new list would log an update of other.
    auto other = Make("other", &elsewhere, 0, 0, 1, 1);
    other->logUpdates = true;
    struct Tree {
        TracingWidget root;
        std::unique_ptr<TracingWidget> a, b, c;
    };
    // Root with the children a, b, c from the head.
    auto makeTree = [&] {
        // The tree is on the heap and its root is built in place, so the parent pointers of the
        // children stay valid when the tree is returned. Members are destroyed in reverse, so the
        // children go before root.
        std::unique_ptr<Tree> tree(new Tree{TracingWidget(log, "root"), nullptr, nullptr, nullptr});
        // Made last to first, because each new child becomes the head.
        tree->c = Make("c", &tree->root, 0, 0, 1, 1);
        tree->b = Make("b", &tree->root, 0, 0, 1, 1);
        tree->a = Make("a", &tree->root, 0, 0, 1, 1);
        for (TracingWidget* w : {tree->a.get(), tree->b.get(), tree->c.get()}) w->logUpdates = true;
        log.clear();
        return tree;
    };

    {
        auto tree = makeTree();
        // A pointer to the next sibling taken before the update of a would now dangle; the walk
        // has to go on to c.
        tree->a->After("Update", [&] { tree->b.reset(); });  // deletes the next sibling
        tree->root.Update(0.01f);
        EXPECT_EQ(log, (std::vector<std::string>{"a Update", "c Update"}));
    }
    {
        auto tree = makeTree();
        tree->b->After("Update", [&] { tree->b->SetParent(&elsewhere); });  // the walk stays in its list
        tree->root.Update(0.01f);
        EXPECT_EQ(log, (std::vector<std::string>{"a Update", "b Update", "c Update"}));
        // Takes b out again so that elsewhere has only other as its child.
        tree->b->Detach(&elsewhere);
    }
    {
        auto tree = makeTree();
        // Two changes in one handler: c is still alive but has left the tree, so it gets no
        // update, and a deletes itself while the walk stands on it, yet b must still be reached.
        tree->a->After("Update", [&] {
            tree->c->Detach(&tree->root);
            tree->a.reset();
        });
        tree->root.Update(0.01f);
        EXPECT_EQ(log, (std::vector<std::string>{"a Update", "b Update"}));
    }
}

}  // namespace
