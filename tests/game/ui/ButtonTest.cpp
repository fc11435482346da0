/*
 * Checks what the game's button adds to KButton: sounds, colours, a frame with insets, and a text
 * style that it keeps. The fixture chains root, screen and button as parent and child, so a test
 * can disable or restyle an ancestor and watch the effect on the button. Results are read from the
 * sounds and renderer calls gathered by the UI fixture.
 */
#include "game/ui/Button.h"

#include <gtest/gtest.h>

#include "tests/game/ui/UiFixture.h"

namespace {

using namespace KEngine;

class ButtonTest : public KTest::UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        root.SetFont(font.get());
        screen.SetParent(&root);
        button.SetParent(&screen);
        button.SetPosition(100, 50);
        button.SetSize(160, 40);
        button.SetText(u"Play");
    }

    void TearDown() override
    {
        button.ReleaseResources();
        UiFixture::TearDown();
    }

    KWidget root, screen;
    Button button;
};

TEST_F(ButtonTest, ClickSoundsForEveryButtonHoverSoundOnlyWhenUsable)
{
    Gui().hotWidget = &button;  // the pointer is over it: the press's capture enters nothing
    for (int mouseButton = 0; mouseButton < kMouseButtonCount; ++mouseButton) {
        button.OnMouseDown(mouseButton);
        EXPECT_EQ(Sounds(), std::vector<std::string>{"Menuclick1"}) << "button " << mouseButton;
    }
    EXPECT_TRUE(button.IsHeld()) << "the left press still reaches KButton";

    struct Case {
        const char* what;
        bool buttonEnabled, screenEnabled, rootEnabled;
        bool sounds;
    };
    // Being usable depends on the whole chain of parents: one disabled widget anywhere in it
    // silences the hover sound.
    const Case cases[] = {
        {"all enabled", true, true, true, true},
        {"itself disabled", false, true, true, false},
        {"its parent disabled", true, false, true, false},
        {"the root disabled", true, true, false, false},
    };
    for (const Case& c : cases) {
        button.SetEnabled(c.buttonEnabled);
        screen.SetEnabled(c.screenEnabled);
        root.SetEnabled(c.rootEnabled);
        button.OnMouseEnter();
        EXPECT_EQ(Sounds(), c.sounds ? std::vector<std::string>{"Btnover"} : std::vector<std::string>{}) << c.what;
    }
}

TEST_F(ButtonTest, TextColourAndFrameTintFollowHotAndDisabled)
{
    button.SetFramed(true);
    button.baseTextColour = KColour{1, 0.5f, 0.25f, 0.8f};
    const std::string frameMaterial = device.NameOf(button.Frame().Material());
    const std::string fontMaterial = device.NameOf(font->Material());
    struct Case {
        const char* what;
        bool hot, buttonEnabled, screenEnabled;
        const char* text;
        const char* frame;
    };
    // Without the pointer the text's red, green and blue are scaled by 0.7, so 0.5 becomes 0.35,
    // and the frame turns 0.75 grey. Disabling halves the text's alpha, 0.8 to 0.4, but leaves the
    // pointer's effect on its colour. The frame is then 0.5 grey, hot or not, and keeps alpha 0.8.
    const Case cases[] = {
        {"hot", true, true, true, "(1, 0.5, 0.25, 0.8)", "(1, 1, 1, 0.8)"},
        {"not hot", false, true, true, "(0.7, 0.35, 0.175, 0.8)", "(0.75, 0.75, 0.75, 0.8)"},
        {"hot and disabled", true, false, true, "(1, 0.5, 0.25, 0.4)", "(0.5, 0.5, 0.5, 0.8)"},
        {"not hot, parent disabled", false, true, false, "(0.7, 0.35, 0.175, 0.4)", "(0.5, 0.5, 0.5, 0.8)"},
    };
    for (const Case& c : cases) {
        Gui().hotWidget = c.hot ? &button : nullptr;
        button.SetEnabled(c.buttonEnabled);
        screen.SetEnabled(c.screenEnabled);
        device.calls.clear();
        button.Draw(100, 50, device.renderer);
        const std::vector<std::string> quads = Take("DrawQuads");
        ASSERT_FALSE(quads.empty()) << c.what;
        // The frame is drawn before the text, so the first DrawQuads belongs to it and the last to
        // the font.
        EXPECT_EQ(quads.front().rfind("DrawQuads(" + frameMaterial + ", " + c.frame + ", 1, [97, 40,", 0), 0u)
            << c.what << ": " << quads.front();
        EXPECT_EQ(quads.back().rfind("DrawQuads(" + fontMaterial + ", " + std::string(c.text), 0), 0u)
            << c.what << ": " << quads.back();
    }
}

TEST_F(ButtonTest, FramingSetsTheInsetsAndTheFrameFollowsTheSize)
{
    button.SetFramed(true);
    EXPECT_EQ(Take("LoadTexture").size(), 1u);
    button.SetSize(200, 44);
    EXPECT_EQ(button.Frame().Width(), 200);
    EXPECT_EQ(button.Frame().Height(), 44);
    device.calls.clear();
    button.Draw(100, 50, device.renderer);
    // Framed, the clip loses 18 pixels on each side: 100 + 18 = 118, and 200 - 36 = 164 wide. The
    // height stays whole.
    EXPECT_EQ(Take("SetClipRect").front(), "SetClipRect(118, 50, 164, 44)");

    // Unframing drops the insets and the drawing but not the material, which is why framing again
    // below loads nothing.
    button.SetFramed(false);
    device.calls.clear();
    button.Draw(100, 50, device.renderer);
    EXPECT_EQ(Take("SetClipRect").front(), "SetClipRect(100, 50, 200, 44)");
    EXPECT_EQ(device.CallsOf("DrawTiledQuad").size(), 0u) << "an unframed button draws no frame";

    button.SetFramed(true);
    EXPECT_EQ(Take("LoadTexture").size(), 0u) << "a live material is kept";
    // Also takes the button off its parent. TearDown calls it once more after this, so a second
    // call has to be harmless.
    button.ReleaseResources();
    EXPECT_EQ(button.Frame().Material(), nullptr);
    EXPECT_EQ(button.Parent(), nullptr);
    EXPECT_EQ(screen.ChildCount(), 0);
}

TEST_F(ButtonTest, KeepsTheStyleItInheritedAtItsFirstDrawing)
{
    TextStyle large;
    large.scale = 2;
    large.spacing = 1;
    screen.SetTextStyle(true, large);
    button.Draw(100, 50, device.renderer);
    EXPECT_EQ(button.TextWidth(), Width(u"Play", large));

    // The first Draw has already fixed the large style in the button, so going back to the plain
    // one on the parent must not change the width.
    screen.SetTextStyle(true, TextStyle{});
    button.Draw(100, 50, device.renderer);
    EXPECT_EQ(button.TextWidth(), Width(u"Play", large));
}

}  // namespace
