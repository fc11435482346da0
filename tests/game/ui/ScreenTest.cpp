/*
 * Checks the life of a screen: opening, showing, hiding and closing, and what a close has to give
 * back. Logging screens record their hooks in a trace that the tests read and empty. Open screens
 * stand in two orders at once, the desktop's children by what is on top and the screen list by
 * when they were opened. Close and the desktop's Shutdown are then held to clearing the focus, the
 * effects and the list.
 */
#include "game/ui/Screen.h"

#include <gtest/gtest.h>

#include "game/ui/FontSlots.h"
#include "tests/game/ui/DesktopFixture.h"
#include "tests/support/ScriptedInput.h"
#include "tests/support/TracingWidget.h"

namespace {

using namespace KEngine;
using KTest::LoggingScreen;
using Trace = std::vector<std::string>;

class ScreenTest : public KTest::DesktopFixture {
protected:
    static Trace OpenOrder()
    {
        // Walks from the oldest screen towards the newer ones, so a sound list gives "newest"
        // once, in the last place.
        Trace names;
        for (Screen* screen = ScreenList::Oldest(); screen; screen = screen->NewerScreen())
            names.push_back(screen == ScreenList::Newest() ? "newest" : "older");
        return names;
    }
};

TEST_F(ScreenTest, HooksPairOpenWithCloseAndRepeatedCallsDoNothing)
{
    LoggingScreen screen(log, "s");
    EXPECT_EQ(screen.Width(), 800);
    EXPECT_EQ(screen.Height(), 600);
    screen.Hide();
    screen.Close();
    EXPECT_TRUE(TakeLog().empty());

    // Opening creates the screen and hangs it under the desktop, but it stays invisible until
    // Show.
    screen.Open();
    EXPECT_EQ(screen.Parent(), &desktop);
    EXPECT_FALSE(screen.IsVisible());
    EXPECT_EQ(screen.GetFont(false), GetFontSlot(FontSlot::kInterface).font);
    screen.Open();
    screen.Show();
    screen.Show();
    EXPECT_TRUE(screen.IsVisible());
    EXPECT_EQ(Gui().focusedWidget, &screen);
    screen.Hide();
    screen.Hide();
    EXPECT_EQ(Gui().focusedWidget, nullptr);
    screen.Show();
    EXPECT_EQ(ScreenList::Count(), 1);
    // Closing a visible screen hides it first, which accounts for the second OnHide in the trace.
    // The second Close finds it closed and calls no hook.
    screen.Close();
    screen.Close();
    EXPECT_EQ(TakeLog(), (Trace{"s OnCreate", "s OnShow", "s OnHide", "s OnShow", "s OnHide", "s OnDestroy"}));
    EXPECT_EQ(screen.Parent(), nullptr);
    EXPECT_FALSE(screen.IsOpened());
    EXPECT_EQ(ScreenList::Count(), 0);

    // The object stays and opens again.
    screen.Show();
    EXPECT_EQ(TakeLog(), (Trace{"s OnCreate", "s OnShow"}));
}

TEST_F(ScreenTest, ShowBringsAnOpenScreenToTheTopAndTheListKeepsTheOpeningOrder)
{
    LoggingScreen a(log, "a"), b(log, "b"), c(log, "c");
    a.Show();
    b.Show();
    c.Open();
    // The first child is the topmost one, and a newly opened screen takes that place even while it
    // is hidden.
    EXPECT_EQ(desktop.FirstChild(), &c);
    a.Hide();
    // Showing a screen again moves it to the top among the children only; in the list it remains
    // the oldest.
    a.Show();
    EXPECT_EQ(desktop.FirstChild(), &a);
    EXPECT_EQ(ScreenList::Oldest(), &a);
    EXPECT_EQ(ScreenList::Newest(), &c);
    b.Close();
    EXPECT_EQ(a.NewerScreen(), &c);
    EXPECT_EQ(c.OlderScreen(), &a);
    ScreenList::Remove(&b);  // not in the list: nothing
    EXPECT_EQ(OpenOrder(), (Trace{"older", "newest"}));
    ScreenList::Reset();
    EXPECT_EQ(ScreenList::Count(), 0);
    EXPECT_EQ(ScreenList::Oldest(), nullptr);
}

TEST_F(ScreenTest, ClosingGivesUpTheFocusAndTheCaptureHeldInside)
{
    LoggingScreen screen(log, "s");
    screen.Show();
    KTest::TracingWidget inner(log, "inner");
    inner.Place(10, 10, 50, 50);
    inner.SetParent(&screen);
    inner.SetFocus(true);
    // The hot widget and the capture are set by hand, as if a mouse button were held on the inner
    // widget. Left in place after the close, they would send the mouse to a widget that is no
    // longer on the desktop.
    Gui().hotWidget = &inner;
    Gui().capture = true;
    ASSERT_EQ(Gui().focusedWidget, &inner);
    screen.Close();
    EXPECT_EQ(Gui().focusedWidget, nullptr);
    EXPECT_EQ(Gui().hotWidget, nullptr);
    EXPECT_FALSE(Gui().capture);
    // Takes the widget out of the screen before either of the two local objects is destroyed.
    inner.SetParent(nullptr);
}

TEST_F(ScreenTest, EffectsAreDrawnByTheScreenOnlyAndDieWithItsClose)
{
    LoggingScreen screen(log, "s");
    screen.Show();
    // An unknown effect gives a null pointer and is not counted, so the count below is 1.
    EXPECT_FALSE(screen.AddEffect("fxAbsent", 1, 2));
    KUnknownPtr<GuiParticleSystem> effect = screen.AddEffect("fxMagicCursor", 120, 80);
    ASSERT_TRUE(effect);
    EXPECT_EQ(screen.Effects().Count(), 1);
    EXPECT_EQ(GetVec2(effect.Get(), "PositionOnScreen"), (std::array<float, 2>{120, 80}));
    for (int frame = 0; frame < 8; ++frame) GuiParticleSystem::UpdateAll(kDt);
    ASSERT_GT(LiveCount(effect.Get()), 0);
    // The effect is still emitting at this point, so its end below comes from Close and not from
    // running out.
    ASSERT_FALSE(effect->IsEmissionFinished());

    EXPECT_TRUE(DrawnByAll().empty());
    device.calls.clear();
    screen.Draw(0, 0, device.renderer);
    EXPECT_FALSE(Take("DrawRotatedQuads").empty());

    screen.Close();
    EXPECT_FALSE(effect);
    EXPECT_EQ(screen.Effects().Count(), 0);
}

TEST_F(ScreenTest, ClosingEveryScreenSurvivesAHookThatClosesAnother)
{
    LoggingScreen a(log, "a"), b(log, "b"), c(log, "c");
    a.Show();
    b.Show();
    c.Show();
    // c's release closes a, which a walk over the list from c would still visit.
    c.afterDestroy = [&] { a.Close(); };
    TakeLog();
    desktop.Shutdown();
    // Without the hook the order would be c, b, a. Here a is closed from within c's release, ahead
    // of b, and its lines must not appear a second time.
    EXPECT_EQ(TakeLog(), (Trace{"c OnHide", "c OnDestroy", "a OnHide", "a OnDestroy", "b OnHide", "b OnDestroy"}));
    EXPECT_EQ(ScreenList::Count(), 0);
    EXPECT_EQ(desktop.ChildCount(), 0);
}

}  // namespace
