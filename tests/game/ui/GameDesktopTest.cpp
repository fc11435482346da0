/*
 * Drives the game desktop frame by frame with scripted input and checks its fonts, screen
 * switches, tips, fades and debug lines. Logging screens write their hooks to a trace, and the
 * device records what is drawn, so most checks compare text. Time passes only through the input's
 * frames, which makes the frame number in which something happens part of the expected result. A
 * switch counts its progress from 0 to 1 while the old screen darkens and from 1 to 2 while the
 * new one clears. The current tip is global state, so tests that leave one behind reset or release
 * it.
 */
#include "game/ui/GameDesktop.h"

#include <gtest/gtest.h>

#include "engine/resources/KFont.h"
#include "game/ui/CurrentTip.h"
#include "game/ui/FontSlots.h"
#include "game/ui/Tip.h"
#include "tests/game/ui/DesktopFixture.h"
#include "tests/support/ScriptedInput.h"

namespace {

using namespace KEngine;
using KTest::LoggingScreen;
using KTest::ScriptedInput;
using Trace = std::vector<std::string>;

// At 64 frames a second a switch takes 16 frames to reach black and 16 more to clear, and a tip at
// speed 1 takes 32 frames to fade in. Another step size would shift the frame numbers that the
// tests name.
constexpr float kDt = 1.0f / 64;  // the switch moves 1/16 a frame, the tip fade 1/32: exact in float

class GameDesktopTest : public KTest::DesktopFixture {
protected:
    void SetUp() override
    {
        DesktopFixture::SetUp();
        // Start from what a fresh process has: the fixture's face is not in the font list.
        ResetFontSlots();
    }
};

// [SECTION] Fonts

TEST_F(GameDesktopTest, FontListFailuresEndTheLoadWithTheirLine)
{
    struct Case {
        const char* name;
        const char* xml;  // null: no file
        const char* line;
    };
    const Case cases[] = {
        {"no file", nullptr, "Error: Cannot read the font list 'Data\\Fonts.xml'.\n"},
        {"not XML", "<Fonts", "Error: Cannot read the font list 'Data\\Fonts.xml'.\n"},
        {"wrong root", "<Faces><Help face=\"F\"/></Faces>", "Error: The font list 'Data\\Fonts.xml' has no root 'Fonts'.\n"},
        {"face missing", "<Fonts><Help face=\"F\"/><Interface face=\"Absent\"/></Fonts>",
         "Error: Font 'Absent' does not load.\n"},
        {"no GamePanel",
         "<Fonts><FlyText face=\"F\"/><Help face=\"F\"/><Interface face=\"F\"/><gamepanel face=\"F\"/></Fonts>",
         "Error: Font slot 'GamePanel' is not set.\n"},
        {"GamePanel without face",
         "<Fonts><FlyText face=\"F\"/><Help face=\"F\"/><Interface face=\"F\"/><GamePanel scale=\"2\"/></Fonts>",
         "Error: Font slot 'GamePanel' is not set.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Writes the face along with the list, so that a case fails on the list's content and not
        // on a missing F. The case without a list removes the file again.
        WriteFontList(c.xml ? c.xml : "", "F");
        if (!c.xml) std::remove(temp.File("Data/Fonts.xml").c_str());
        ClearLog();
        EXPECT_FALSE(GameDesktop::LoadFonts());
        // Compares the whole log, so a failure must report one line and nothing after it. The
        // lower-case gamepanel element shows that slot names are case-sensitive.
        EXPECT_EQ(LogText(), c.line);
        // A load that fails halfway may already have loaded a face, as Help does before Absent
        // fails, and the next case has to start without it.
        GameDesktop::ReleaseTextResources();
    }
}

TEST_F(GameDesktopTest, FontListFillsTheSlotsWithDefaultsAndTheLaterElement)
{
    // The second FlyText replaces the first as a whole. Other names no slot, so its absent face is
    // never loaded and causes no error. The Interface element without a face is made good by the
    // one after it.
    WriteFontList("<Fonts>\n"
                  "  <FlyText face=\"F\" scale=\"0.5\"/>\n"
                  "  <FlyText face=\"F\" scale=\"1.5\" spacing=\"3\"/>\n"
                  "  <Help face=\"F\"/>\n"
                  "  <Other face=\"Absent\"/>\n"
                  "  <Interface/>\n"
                  "  <Interface face=\"F\" spacing=\"2\"/>\n"
                  "  <GamePanel face=\"F\" scale=\"2\"/>\n"
                  "</Fonts>\n",
                  "F");
    ClearLog();
    ASSERT_TRUE(GameDesktop::LoadFonts()) << LogText();
    EXPECT_EQ(LogText(), "");
    // The slots share one font object because their elements name the same face.
    EXPECT_EQ(KFont::FontCount(), 1);
    struct Expected {
        FontSlot slot;
        float scale;
        int32_t spacing;
    };
    const Expected expected[] = {{FontSlot::kFlyText, 1.5f, 3},
                                 {FontSlot::kHelp, 1.0f, 0},
                                 {FontSlot::kInterface, 1.0f, 2},
                                 {FontSlot::kGamePanel, 2.0f, 0}};
    for (const Expected& e : expected) {
        const FontRecord& slot = GetFontSlot(e.slot);
        SCOPED_TRACE(kFontSlotNames[int(e.slot)]);
        ASSERT_NE(slot.font, nullptr);
        EXPECT_EQ(slot.style.scale, e.scale);
        EXPECT_EQ(slot.style.spacing, e.spacing);
        // The list gives no colour, and the four components default to 1 each, which adds up to 4.
        EXPECT_EQ(slot.style.red + slot.style.green + slot.style.blue + slot.style.alpha, 4.0f);
    }

    GameDesktop::ReleaseTextResources();
    EXPECT_EQ(KFont::FontCount(), 0);
    for (int slot = 0; slot < kFontSlotCount; ++slot) EXPECT_EQ(GetFontSlot(FontSlot(slot)).font, nullptr);
}

TEST_F(GameDesktopTest, InitFailsOnTheFontsBeforeTheCursorAndShutdownReleasesAll)
{
    WriteFontList("<Fonts><FlyText face=\"F\"/><Help face=\"F\"/><Interface face=\"F\"/></Fonts>", "F");
    ClearLog();
    EXPECT_FALSE(desktop.Init());
    EXPECT_EQ(desktop.Cursor(), nullptr);
    EXPECT_EQ(LogText(), "Error: Font slot 'GamePanel' is not set.\n");

    WriteFontList("<Fonts><FlyText face=\"F\"/><Help face=\"F\"/><Interface face=\"F\"/><GamePanel face=\"F\"/></Fonts>",
                  "F");
    // Leaves the level at 1, so that the 0 expected after Init shows that Init clears an old fade.
    // The same desktop object is used again after its failed Init.
    desktop.FadeOut(0);
    ASSERT_TRUE(desktop.Init()) << LogText();
    EXPECT_NE(desktop.Cursor(), nullptr);
    EXPECT_EQ(desktop.FadeLevel(), 0.0f);

    std::vector<std::string> trace;
    LoggingScreen first(trace, "first"), second(trace, "second");
    first.Show();
    second.Show();
    // Spawned without a screen as its owner, so it is Shutdown itself that has to destroy it.
    auto effect = GuiParticleSystem::Spawn("fxMagicCursor");
    ASSERT_TRUE(effect);
    desktop.Shutdown();
    // Shutdown closes the newest screen first, and a visible screen is hidden before it is
    // destroyed.
    EXPECT_EQ(trace, (Trace{"first OnCreate", "first OnShow", "second OnCreate", "second OnShow", "second OnHide",
                            "second OnDestroy", "first OnHide", "first OnDestroy"}));
    EXPECT_EQ(desktop.Cursor(), nullptr);
    EXPECT_FALSE(effect);
    EXPECT_EQ(KFont::FontCount(), 0);
    EXPECT_EQ(GetFontSlot(FontSlot::kInterface).font, nullptr);
}

// [SECTION] Screen switch

// The frame (from 1) in which a line first appears, 0 when it never does.
int FrameOf(const std::vector<Trace>& frames, const std::string& line)
{
    // The index is turned into a count from 1 so that 0 is free to mean that the line never came.
    for (size_t i = 0; i < frames.size(); ++i)
        for (const std::string& entry : frames[i])
            if (entry == line) return int(i) + 1;
    return 0;
}

std::string Black(float alpha)
{
    char text[80];
    std::snprintf(text, sizeof text, "FillRect(0, 0, 800, 600, (0, 0, 0, %g))", alpha);
    return text;
}

TEST_F(GameDesktopTest, WithNoScreenTheFirstShowsAtOnceAndFadesInFromBlack)
{
    LoggingScreen a(log, "a");
    ScriptedInput input(desktop);
    // There is no old screen to darken, so the switch starts at progress 1, already black, and the
    // screen is created and shown within the call.
    desktop.SwitchScreen(&a);
    EXPECT_EQ(TakeLog(), (Trace{"a OnCreate", "a OnShow"}));
    EXPECT_TRUE(a.IsVisible());
    EXPECT_FALSE(a.IsEnabled());
    EXPECT_EQ(desktop.SwitchProgress(), 1.0f);

    const float expected[] = {1.0f, 0.75f, 0.5f, 0.25f, 0.0f};
    // Black is drawn with alpha 2 - progress. Four frames move the progress by 4/16, so the steps
    // see 1, 1.25, 1.5, 1.75 and 2. At 2 the rectangle is still drawn, with alpha 0, because the
    // switch has not ended.
    for (int step = 0; step < 5; ++step) {
        device.calls.clear();
        desktop.Render(device.renderer);
        EXPECT_EQ(Take("FillRect"), (Trace{Black(expected[step])})) << step;
        if (step < 4)
            for (int frame = 0; frame < 4; ++frame) input.Frame(kDt);
    }
    EXPECT_EQ(desktop.PendingScreen(), &a);  // progress 2 is not past 2
    // Frame 17 takes the progress past 2, which ends the switch, enables the screen and gives it
    // the focus.
    input.Frame(kDt);
    EXPECT_EQ(desktop.PendingScreen(), nullptr);
    EXPECT_TRUE(a.IsEnabled());
    EXPECT_EQ(Gui().focusedWidget, &a);
}

TEST_F(GameDesktopTest, CrossFadeKeepsTheOldScreenDisabledThenChangesAtBlackAndClicksWaitHalfASecond)
{
    LoggingScreen a(log, "a"), b(log, "b");
    ScriptedInput input(desktop);
    // Puts the pointer inside the screens, so that a press that gets no answer was held back and
    // did not miss.
    input.Move(400, 300);
    desktop.SwitchScreen(&a);
    for (int frame = 0; frame < 17; ++frame) input.Frame(kDt);
    TakeLog();

    desktop.SwitchScreen(&b);
    EXPECT_FALSE(a.IsEnabled());
    std::vector<Trace> frames;
    for (int frame = 1; frame <= 40; ++frame) {
        // Presses fall on odd frames and releases on even ones, so each odd frame brings a new
        // press, frame 33 among them.
        if (frame % 2) input.Press(0);
        else input.Release(0);
        input.Frame(kDt);
        frames.push_back(TakeLog());
        if (frame < 16) {
            EXPECT_TRUE(a.IsShown() && a.IsVisible() && !a.IsEnabled()) << frame;
        }
    }
    EXPECT_EQ(FrameOf(frames, "a OnMouseDown 0"), 0);
    // The progress reaches 1 after 0.25 s.
    EXPECT_EQ(frames[15], (Trace{"a OnHide", "a OnDestroy", "b OnCreate", "b OnShow"}));
    EXPECT_EQ(FrameOf(frames, "a OnDestroy"), 16);
    // Past 2 only after 33 frames: the first press after 0.5 s.
    EXPECT_EQ(FrameOf(frames, "b OnMouseDown 0"), 33);
    EXPECT_EQ(Gui().focusedWidget, &b);
}

TEST_F(GameDesktopTest, ASecondSwitchRestartsTheFade)
{
    LoggingScreen a(log, "a"), b(log, "b"), c(log, "c");
    ScriptedInput input(desktop);
    desktop.SwitchScreen(&a);
    for (int frame = 0; frame < 17; ++frame) input.Frame(kDt);
    desktop.SwitchScreen(&b);
    // Eight frames bring the progress to 0.5, so the switch to b is given up halfway and b is
    // never created.
    for (int frame = 0; frame < 8; ++frame) input.Frame(kDt);
    // Enabled by hand, so that the check below shows the second switch disabling the old screen
    // again.
    a.SetEnabled(true);
    desktop.SwitchScreen(&c);
    EXPECT_EQ(desktop.SwitchProgress(), 0.0f);
    EXPECT_FALSE(a.IsEnabled());
    TakeLog();
    // Counted from the second call: 15 frames reach 15/16 and the next one reaches black. Had the
    // 0.5 been kept, the change would have come after 8 frames.
    for (int frame = 0; frame < 15; ++frame) input.Frame(kDt);
    EXPECT_TRUE(TakeLog().empty());
    input.Frame(kDt);
    EXPECT_EQ(TakeLog(), (Trace{"a OnHide", "a OnDestroy", "c OnCreate", "c OnShow"}));
}

// [SECTION] Tips

TEST_F(GameDesktopTest, ModalTipFreezesTheDesktopAndOnlyALatePressHidesIt)
{
    LoggingScreen a(log, "a"), b(log, "b");
    a.logUpdates = true;
    ScriptedInput input(desktop);
    desktop.SwitchScreen(&a);
    for (int frame = 0; frame < 17; ++frame) input.Frame(kDt);
    auto effect = GuiParticleSystem::Spawn("fxMagicCursor");
    ASSERT_TRUE(effect);
    // Empties the sound record, so that the next reading holds only what ShowTip played.
    Sounds();
    TakeLog();

    Tip tip;
    GameDesktop::ShowTip(&tip, true, 1);
    EXPECT_EQ(Sounds(), (Trace{"ModalTip"}));
    std::vector<Trace> frames;
    for (int frame = 1; frame <= 70; ++frame) {
        // The same key comes twice: in frame 28 at alpha 0.875, too early to count, and in frame
        // 33 with the tip fully shown, where it starts the fade-out.
        if (frame == 28 || frame == 33) input.Key(65).Type(u"x");
        if (frame == 28) input.Press(0);
        if (frame == 29) input.Release(0);
        input.Frame(kDt);
        frames.push_back(TakeLog());
        if (frame == 28) {
            EXPECT_EQ(CurrentTip().alpha, 28.0f / 32);
            EXPECT_EQ(CurrentTip().showing, 1);  // not above 0.9 yet
        }
        if (frame == 33) {
            EXPECT_EQ(CurrentTip().showing, 0);
            // Nothing moved while the tip held the input.
            EXPECT_EQ(LiveCount(effect.Get()), 0);
            EXPECT_EQ(desktop.FrameRate(), 64);  // from the frames before the tip
        }
        if (frame == 40) {
            // Hiding begins in frame 33, and frames 34 to 40 take off 1/32 each.
            EXPECT_EQ(CurrentTip().alpha, 1 - 7.0f / 32);
        }
    }
    // The alpha reaches 0 in frame 65, which drops the tip and runs the rest of that update.
    EXPECT_EQ(FrameOf(frames, "a Update"), 65);
    EXPECT_EQ(CurrentTip().tip, nullptr);
    // The keys, the text and the mouse press must not reach the screen at all, so nothing but
    // updates may stand in the trace.
    for (const Trace& trace : frames)
        for (const std::string& line : trace) EXPECT_EQ(line, "a Update");
    EXPECT_GT(LiveCount(effect.Get()), 0);
}

TEST_F(GameDesktopTest, ModalTipHoldsTheSwitch)
{
    LoggingScreen a(log, "a"), b(log, "b");
    ScriptedInput input(desktop);
    desktop.SwitchScreen(&a);
    for (int frame = 0; frame < 17; ++frame) input.Frame(kDt);
    desktop.SwitchScreen(&b);
    for (int frame = 0; frame < 4; ++frame) input.Frame(kDt);
    Tip tip;
    GameDesktop::ShowTip(&tip, true, 1);
    for (int frame = 0; frame < 40; ++frame) input.Frame(kDt);
    // The four frames before the tip gave 4/16, and the 40 frames under it added nothing.
    EXPECT_EQ(desktop.SwitchProgress(), 0.25f);
    EXPECT_FALSE(b.IsOpened());
    // Releasing the tip clears it as the current one at once, with no fade-out, and the desktop
    // runs again from the next frame.
    tip.Release();
    EXPECT_EQ(CurrentTip().tip, nullptr);
    EXPECT_EQ(CurrentTip().alpha, 1.0f);  // left as it was
    // 0.25 + 12/16 = 1, the point at which b is opened.
    for (int frame = 0; frame < 12; ++frame) input.Frame(kDt);
    EXPECT_TRUE(b.IsShown());
}

TEST_F(GameDesktopTest, TipAlphaAfterAFinishedFadeWaitsForANonModalTip)
{
    struct Case {
        const char* name;
        bool modal;
        bool replaceVisible;
        float alpha;
    };
    const Case cases[] = {
        {"non-modal after a fade-out", false, false, -2.0f},
        {"modal after a fade-out", true, false, 0.0f},
        {"replacing a visible tip", false, true, 2.0f / 32},
    };
    ScriptedInput input(desktop);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CurrentTip() = CurrentTipState{};
        Tip first, second;
        GameDesktop::ShowTip(&first, false, 1);
        input.Frame(kDt).Frame(kDt);
        ASSERT_EQ(CurrentTip().alpha, 2.0f / 32);
        if (!c.replaceVisible) {
            CurrentTip().showing = 0;
            // 2/32 - 3/32 = -1/32. An alpha below 0 is what makes the next non-modal tip wait; a
            // modal one starts from 0, and replacing a visible tip keeps its alpha.
            input.Frame(3 * kDt);  // to -1/32: dropped
            ASSERT_EQ(CurrentTip().tip, nullptr);
        }
        GameDesktop::ShowTip(&second, c.modal, 2);
        EXPECT_EQ(CurrentTip().alpha, c.alpha);
        EXPECT_EQ(CurrentTip().tip, &second);
        // Lets go of the second tip before it is destroyed at the end of this pass.
        CurrentTip() = CurrentTipState{};
    }

    // Six tips were shown, one of them modal, and only that one made a sound.
    EXPECT_EQ(Sounds(), (Trace{"ModalTip"}));

    // -2 at speed 2 takes half a second to come back to 0.
    CurrentTip().alpha = -1.0f / 32;
    Tip late;
    GameDesktop::ShowTip(&late, false, 2);
    // At speed 2 a frame adds 1/16, so 32 frames add exactly 2 and the tip is first visible in the
    // frame after them.
    for (int frame = 0; frame < 32; ++frame) input.Frame(kDt);
    EXPECT_EQ(CurrentTip().alpha, 0.0f);
    input.Frame(kDt);
    EXPECT_EQ(CurrentTip().alpha, 1.0f / 16);
    EXPECT_TRUE(Sounds().empty());
    late.Release();
}

TEST_F(GameDesktopTest, WithoutATipTheAlphaFallsToZero)
{
    ScriptedInput input(desktop);
    CurrentTip().alpha = 0.5f;
    input.Frame(kDt);
    EXPECT_EQ(CurrentTip().alpha, 0.5f - 1.0f / 32);
    // A whole second would take off 2, far more than is left, so this checks that the alpha stops
    // at 0.
    input.Frame(1);
    EXPECT_EQ(CurrentTip().alpha, 0.0f);
}

// [SECTION] Fades and debug lines

TEST_F(GameDesktopTest, FadeOutAtOnceIsBlackAndFadeInClearsLinearly)
{
    ScriptedInput input(desktop);
    desktop.FadeOut(0);
    EXPECT_EQ(desktop.FadeLevel(), 1.0f);
    desktop.Render(device.renderer);
    EXPECT_EQ(Take("FillRect"), (Trace{Black(1)}));

    desktop.FadeIn(2);
    EXPECT_EQ(desktop.FadeSpeed(), -0.5f);
    for (float level : {1.0f, 0.75f, 0.5f, 0.25f, 0.0f}) {
        // The level is read before the frames run: 32 frames are half a second, which at speed
        // -0.5 takes off 0.25.
        EXPECT_EQ(desktop.FadeLevel(), level);
        for (int frame = 0; frame < 32; ++frame) input.Frame(kDt);
    }
    desktop.Render(device.renderer);
    // At level 0 the fade draws no rectangle, unlike a screen switch, which still draws one with
    // alpha 0.
    EXPECT_TRUE(Take("FillRect").empty());

    desktop.FadeOut(1);
    input.Frame(0.25f);
    EXPECT_EQ(desktop.FadeLevel(), 0.25f);
    // A duration of 0 sets the end level directly and leaves the speed at 0, which also stops the
    // fade-out that was under way.
    desktop.FadeIn(0);
    EXPECT_EQ(desktop.FadeLevel(), 0.0f);
    EXPECT_EQ(desktop.FadeSpeed(), 0.0f);
}

TEST_F(GameDesktopTest, DebugLinesNeedBothFlags)
{
    ScriptedInput input(desktop);
    input.Frame(kDt);
    EXPECT_EQ(desktop.FrameRate(), 64);
    input.Frame(0.1f).Frame(0.1f);
    EXPECT_EQ(desktop.FrameRate(), 64);  // the value holds for 0.2 s
    // The third long frame goes past the 0.2 s for which the value is held, and the rate is then
    // taken anew: 1 / 0.1 = 10.
    input.Frame(0.1f);
    EXPECT_EQ(desktop.FrameRate(), 10);

    // SetUp emptied the font slots and this test loads no list, so the font is put in by hand
    // before the first drawing.
    GetFontSlot(FontSlot::kHelp).font = font.get();
    const size_t plain = [&] {
        desktop.Render(device.renderer);
        return device.calls.size();
    }();
    device.calls.clear();
    desktop.SetDebugDisplay(true, false);
    desktop.Render(device.renderer);
    // The number of device calls stands in for the text: one flag adds nothing to a plain drawing,
    // both flags add calls.
    EXPECT_EQ(device.calls.size(), plain);
    device.calls.clear();
    desktop.SetDebugDisplay(true, true);
    desktop.Render(device.renderer);
    EXPECT_GT(device.calls.size(), plain);
}

}  // namespace
