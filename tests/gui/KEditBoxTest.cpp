/*
 * Checks text editing in an edit box: keys, typed characters, commits, clicks and scrolling. The
 * box sits on a tracing panel, which logs the commands the box sends and the keys it passes up.
 * Input goes through a scripted desktop and takes effect at a Frame call, so steps whose order
 * matters are given separate frames. A subclass records the caret's position in place of drawing
 * it, and a real font supplies the widths that clicks and scrolling depend on.
 */
#include "engine/gui/KEditBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/KUString.h"
#include "engine/platform/Window.h"
#include "engine/resources/KFont.h"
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
constexpr int kBackspace = 8, kEnter = 13, kEscape = 27, kEnd = 35, kHome = 36, kLeftKey = 37, kRightKey = 39,
              kDelete = 46;
constexpr int32_t kNameBox = 3;

// Remembers where the caret was drawn.
class CaretBox : public KEditBox {
public:
    void DrawCaret(float drawX, float, float, KRenderer2D&) override { caretX = drawX; }
    // Lies left of any place the caret may have in the box, so a caret that was not drawn fails
    // the range checks.
    float caretX = -1;
};

std::string Narrow(const KUString& text) { return text.ToNarrow().CStr(); }

class EditBoxTest : public testing::Test {
protected:
    void SetUp() override
    {
        Gui() = GuiGlobals{};
        SetRenderDevice(&device);
        const std::string folder = std::string(KARVEX_SOURCE_DIR) + "/tests/resources/fonts/GoldenSans";
        const std::string image = KTest::TempDir::Read(folder + ".tga");
        const std::string map = KTest::TempDir::Read(folder + ".map");
        font.reset(KFont::FromBytes("GoldenSans", reinterpret_cast<const uint8_t*>(image.data()), image.size(),
                                    reinterpret_cast<const uint8_t*>(map.data()), map.size()));
        // Without the font the rest of the setup is skipped and the test body does not run;
        // TearDown still does, with an empty input.
        ASSERT_NE(font, nullptr);
        panel.Place(0, 0, 400, 300);
        panel.SetParent(&desktop);
        // The box is given no font itself and relies on its parent's.
        panel.SetFont(font.get());
        box.SetPosition(10, 10);
        box.SetSize(100, 24);
        box.SetParent(&panel);
        box.SetCommand(kNameBox);
        input = std::make_unique<ScriptedInput>(desktop);
    }
    void TearDown() override
    {
        // The input goes first: ending it deactivates the desktop, which still needs the hot and
        // focused widgets held in the global state.
        input.reset();
        // The device is a member of this fixture, so the global pointer must not outlive it.
        SetRenderDevice(nullptr);
        Gui() = GuiGlobals{};
    }
    // Clicks at (20, 20), inside the box. Press and release take a frame each, because within one
    // frame they would not count as a click. The click also places the caret and sends key 256 up
    // to the panel, so later traces show both lines unless the log is emptied.
    void Focus() { input->Move(20, 20).Frame().Press(kLeft).Frame().Release(kLeft).Frame(); }
    Trace Commands()
    {
        Trace commands;
        // Matches only at the start of a line, and leaves out the characters and mouse calls that
        // also reach the panel.
        for (const std::string& line : log)
            if (line.rfind("panel OnCommand", 0) == 0 || line.rfind("panel OnKey", 0) == 0) commands.push_back(line);
        log.clear();
        return commands;
    }
    float Width(const char16_t* text, int count = -1)
    {
        float width = 0;
        font->MeasureText(TextStyle{}, text, width, count);
        return width;
    }

    KTest::ScopedFakePlatform platform;
    KTest::RecordingRenderDevice device;
    KTest::RecordingRenderer2D renderer{device};
    std::unique_ptr<KFont> font;
    Trace log;
    KDesktop desktop;
    TracingWidget panel{log, "panel"};
    CaretBox box;
    std::unique_ptr<ScriptedInput> input;
};

TEST_F(EditBoxTest, KeysActOnTheirListedStates)
{
    Focus();
    struct Step {
        const char* what;
        std::function<void(ScriptedInput&)> feed;
        const char* text;
        uint32_t caret;
    };
    // Each step works on the text and caret left by the one before. One repeat means two moves, so
    // Left takes the caret from 3 to 1. Three Backspaces from 1 in "ac" delete the "a" and then do
    // nothing at 0, and four Rights stop at the end of "c".
    const Step steps[] = {
        {"typed", [](ScriptedInput& in) { in.Type(u"abc"); }, "abc", 3},
        {"Backspace at 0", [](ScriptedInput& in) { in.Key(kHome).Key(kBackspace); }, "abc", 0},
        {"Delete at the end", [](ScriptedInput& in) { in.Key(kEnd).Key(kDelete); }, "abc", 3},
        {"Left with a repeat", [](ScriptedInput& in) { in.KeyDown(kLeftKey, 1); }, "abc", 1},
        {"Left released", [](ScriptedInput& in) { in.KeyUp(kLeftKey); }, "abc", 1},
        {"Delete", [](ScriptedInput& in) { in.Key(kDelete); }, "ac", 1},
        {"Backspace with repeats", [](ScriptedInput& in) { in.KeyDown(kBackspace, 2).KeyUp(kBackspace); }, "c", 0},
        {"Right with repeats", [](ScriptedInput& in) { in.KeyDown(kRightKey, 3).KeyUp(kRightKey); }, "c", 1},
        {"Escape", [](ScriptedInput& in) { in.Key(kEscape); }, "", 0},
    };
    for (const Step& step : steps) {
        step.feed(*input);
        input->Frame();
        EXPECT_EQ(Narrow(box.Text()), step.text) << step.what;
        EXPECT_EQ(box.Caret(), step.caret) << step.what;
    }
    // Unlisted keys (the mouse button's included) go up; listed ones never do.
    EXPECT_EQ(Commands(), (Trace{"panel OnKey 256 1", "panel OnKey 256 0"}));
    input->Key(65).Frame();
    EXPECT_EQ(Commands(), (Trace{"panel OnKey 65 1", "panel OnKey 65 0"}));
}

TEST_F(EditBoxTest, EnterCommitsAndLosingTheFocusReportsOnlyAChange)
{
    box.SetText(u"Ann");
    Focus();
    input->Key(kEnter).Frame();
    // The last number tells the two reports apart: 1 for Enter, 0 for a changed text when the
    // focus is lost.
    EXPECT_EQ(Commands(), (Trace{"panel OnKey 256 1", "panel OnKey 256 0", "panel OnCommand 3 1"}));

    // The text is the same as at the Enter, so leaving the box reports nothing.
    box.SetFocus(false);
    EXPECT_EQ(Commands(), Trace{});
    Focus();
    input->Type(u"e").Frame();
    Focus();  // a click into the focused box keeps the change
    // Throws away the key lines of the clicks, leaving only what the loss of focus brings.
    Commands();
    panel.SetFocus(true);
    EXPECT_EQ(Commands(), (Trace{"panel OnCommand 3 0"}));

    // Enter makes "Aennx" the text that Escape goes back to, so only the "y" typed after it is
    // lost.
    Focus();
    // Keys go before characters within a frame: one frame each.
    input->Key(kEnd).Frame().Type(u"x").Frame().Key(kEnter).Frame().Type(u"y").Frame().Key(kEscape).Frame();
    EXPECT_EQ(Narrow(box.Text()), "Aennx");  // the click put the "e" after the first character
}

TEST_F(EditBoxTest, MaximumLengthAndGlyphlessCharactersAreIgnored)
{
    // The test rests on this font having no glyph for "~"; with one, the first character would be
    // kept.
    ASSERT_EQ(font->GetCharWidth(TextStyle{}, u'~'), 0);
    box.SetMaxLength(12);
    Focus();
    // The leading "~" must not use up any of the length: of the 15 letters exactly the first 12
    // stay.
    input->Type(u"~abcdefghijklmno~").Frame();
    EXPECT_EQ(Narrow(box.Text()), "abcdefghijkl");
    EXPECT_EQ(box.Caret(), 12u);
}

TEST_F(EditBoxTest, AClickPutsTheCaretOnTheNearestBoundary)
{
    const char16_t* text = u"WiWi";
    box.SetText(text);
    Focus();
    const int originX = 10 + 4;  // box x plus its left inset
    struct Case {
        float at;  // pixels from the text's start
        uint32_t caret;
    };
    // The middle of a character decides: a pixel before half the first width gives 0, a pixel
    // after it gives 1. Clicks beyond either end of the text go to the first or last boundary.
    const Case cases[] = {
        {-2, 0},
        {Width(text, 1) * 0.5f - 1, 0},
        {Width(text, 1) * 0.5f + 1, 1},
        {Width(text, 2) - 1, 2},
        {Width(text, 3) + 1, 3},
        {Width(text) + 20, 4},
    };
    for (const Case& c : cases) {
        // The cast cuts the fraction off, and the one-pixel margins in the cases are wide enough
        // to stay on the right side of a middle.
        input->Move(originX + int(c.at), 20).Press(kLeft).Frame().Release(kLeft).Frame();
        EXPECT_EQ(box.Caret(), c.caret) << c.at;
    }
}

TEST_F(EditBoxTest, TheCaretStaysVisibleWhileTheTextScrollsBothWays)
{
    Focus();
    input->Type(u"A long name that runs well past the right edge").Frame();
    // If the text fitted, nothing below would scroll and the checks would prove little.
    ASSERT_TRUE(box.Overflows());
    // The client area runs from 14 to 106, the box less 4 pixels at each side.
    const float clientLeft = 10 + 4, clientRight = 10 + 100 - 4;
    struct Step {
        int key;
        int repeats;
    };
    // The moves push the caret towards both edges. The text has 46 characters: from Home, 31
    // Rights reach 31, and from End, 41 Lefts come back to 5.
    const Step steps[] = {{kEnd, 0}, {kHome, 0}, {kRightKey, 30}, {kEnd, 0}, {kLeftKey, 40}};
    for (const Step& step : steps) {
        input->KeyDown(step.key, step.repeats).KeyUp(step.key).Frame();
        // Clears the last position, so an old value cannot pass for a new drawing.
        box.caretX = -1;
        box.Draw(10, 10, renderer);
        EXPECT_GE(box.caretX, clientLeft) << step.key;
        EXPECT_LE(box.caretX, clientRight) << step.key;
        if (step.key == kEnd) {
            EXPECT_GT(box.ScrollOffset(), 0);
        }
    }
    input->Key(kHome).Frame();
    box.Draw(10, 10, renderer);
    // Home has to undo the scrolling completely, with the caret exactly on the client area's left
    // edge and not just somewhere in view.
    EXPECT_EQ(box.ScrollOffset(), 0);
    EXPECT_EQ(box.caretX, clientLeft);
}

}  // namespace
