/*
 * Checks the slider's mouse handling and its drawing. Mouse states go straight to the slider, and
 * its parent, a tracing widget, logs each command it gets. The slider stores the value as the
 * mouse gives it, even outside 0 to 1, while GetValue and the drawing limit it to that range. A
 * command goes out only when the limited value changes. The drawing tests compare the device's
 * recorded calls with positions worked out from the slider's width.
 */
#include "game/ui/Slider.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/game/ui/UiFixture.h"
#include "tests/support/TracingWidget.h"

namespace {

using namespace KEngine;

class SliderTest : public KTest::UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        // The listener at (10, 20) and the slider at (5, 6) inside it put the slider's corner at
        // (15, 26) on the screen, which Mouse and the drawing test count from.
        listener.Place(10, 20, 400, 100);
        slider->SetParent(&listener);
        slider->SetPosition(5, 6);
        slider->SetSize(100, 40);
        slider->SetCommand(7);
    }
    void TearDown() override
    {
        slider.reset();
        UiFixture::TearDown();
    }

    // The mouse at local x of the slider, the left button as given, then what reached the listener.
    std::vector<std::string> Mouse(int32_t localX, bool held)
    {
        MouseState current;
        current.x = 15 + localX;
        current.y = 30;
        current.buttons[0] = held;
        // The slider gets the previous and the current state and can tell a press from a held
        // button only by comparing them, so last is brought up to date after the call.
        slider->OnMouse(last, current);
        last = current;
        // Moving the log out leaves it empty, so each call returns only the lines that it caused.
        return std::move(log);
    }

    // Declared before the listener, which writes into it for as long as it lives.
    std::vector<std::string> log;
    KTest::TracingWidget listener{log, "listener"};
    // Dropped before the fixture checks that no object is left.
    std::unique_ptr<Slider> slider = std::make_unique<Slider>();
    MouseState last;
};

TEST_F(SliderTest, ThePressCapturesAndLocalXMapsOntoTheValue)
{
    struct Case {
        int32_t localX;
        float value;
    };
    // At width 100 the value is (localX - 30) / 41: 30 gives 0, 71 gives 1 and 50 gives 20/41.
    const Case cases[] = {{30, 0}, {71, 1}, {50, 20.0f / 41}, {40, 10.0f / 41}};
    for (const Case& c : cases) {
        slider->value = 0.5f;
        Mouse(c.localX, true);
        EXPECT_EQ(slider->value, c.value) << c.localX;
        EXPECT_EQ(Gui().hotWidget, slider.get());
        EXPECT_TRUE(Gui().capture);
        Mouse(c.localX, false);
        EXPECT_FALSE(Gui().capture) << "the release ends the capture";
    }
}

TEST_F(SliderTest, ADragPastTheEndKeepsTheStoredValueAndSendsNothingMore)
{
    EXPECT_EQ(Mouse(50, true), std::vector<std::string>{"listener OnCommand 7 0"});
    EXPECT_EQ(Mouse(71, true), std::vector<std::string>{"listener OnCommand 7 0"});
    EXPECT_TRUE(Mouse(90, true).empty());
    // (90 - 30) / 41 is stored as it is. GetValue was already 1 at 71, so going further right
    // sends no command.
    EXPECT_FLOAT_EQ(slider->value, 60.0f / 41);
    EXPECT_EQ(slider->GetValue(), 1.0f);
    EXPECT_TRUE(Mouse(120, true).empty());
    // Back inside the track, 30/41 differs from the limited 1, so a command goes out again.
    EXPECT_EQ(Mouse(60, true), std::vector<std::string>{"listener OnCommand 7 0"});
    EXPECT_EQ(Mouse(10, true).size(), 1u) << "below 0 alike";
    EXPECT_TRUE(Mouse(0, true).empty());
    EXPECT_LT(slider->value, 0.0f);
    EXPECT_EQ(slider->GetValue(), 0.0f);
    EXPECT_TRUE(Mouse(200, false).empty()) << "moving without the button changes nothing";
    EXPECT_EQ(slider->GetValue(), 0.0f);
}

TEST_F(SliderTest, WithoutRoomForATrackTheMouseChangesNothing)
{
    // At width 100 the knob has 41 pixels to travel; at 59 it has none, and below that the
    // distance would be negative.
    for (int32_t width : {59, 40, 0}) {
        slider->SetSize(width, 40);
        slider->value = 0.5f;
        for (int32_t x : {0, 20, 30, 59, 100}) {
            EXPECT_TRUE(Mouse(x, true).empty()) << width << " at " << x;
            EXPECT_EQ(slider->value, 0.5f);
        }
        Mouse(0, false);
        slider->LoadSliderMaterial();
        device.calls.clear();
        slider->Draw(0, 0, device.renderer);
        EXPECT_TRUE(device.CallsOf("DrawTiledQuad").empty()) << "no room for the track tiles";
        const std::vector<std::string> quads = Take("DrawQuads");
        ASSERT_EQ(quads.size(), 3u) << width;
        EXPECT_NE(quads.back().find("[21, 4, 18, 32 | 0.5625,"), std::string::npos)
            << "the knob at the track's start: " << quads.back();
        // With no distance to travel, a plain division for the value or the knob's place could
        // give 0 / 0, which would show up here as nan.
        for (const std::string& line : quads) EXPECT_EQ(line.find("nan"), std::string::npos) << line;
    }
}

TEST_F(SliderTest, DrawsCapsTrackAndKnobFromTheImageColumns)
{
    slider->Draw(0, 0, device.renderer);
    EXPECT_TRUE(device.calls.empty()) << "nothing without a material";
    slider->LoadSliderMaterial();
    slider->LoadSliderMaterial();
    // The second call finds the material in place and loads nothing.
    EXPECT_EQ(Take("LoadTexture").size(), 1u);
    slider->colour = KColour{1, 0.5f, 0.5f, 0.9f};
    slider->value = 7;  // drawn as 1
    // At width 100 the caps cover 20 to 39 and 61 to 80, and the track fills the 22 pixels between
    // them. The knob stands at 21 + 41 = 62 for the value 1, which is 77 on the screen. The image
    // is 128 wide, so a cap's 19 columns make 0.148438.
    slider->Draw(15, 26, device.renderer);
    // The material's name in place of M.
    const std::vector<std::string> expected = {
        "DrawQuads(M, (1, 0.5, 0.5, 0.9), 1, [35, 30, 19, 32 | 0.046875, 0, 0.148438, 1])",
        "DrawQuads(M, (1, 0.5, 0.5, 0.9), 1, [76, 30, 19, 32 | 0.804688, 0, 0.148438, 1])",
        "DrawTiledQuad(M, (1, 0.5, 0.5, 0.9), [54, 30, 22, 32 | 0.328125, 0, 0.109375, 1], 14, 32, 1, 0)",
        "DrawQuads(M, (1, 0.5, 0.5, 0.9), 1, [77, 30, 18, 32 | 0.5625, 0, 0.140625, 1])",
    };
    std::vector<std::string> drawn = device.calls;
    // Puts M in place of whatever stands between the first bracket and the first comma, so the
    // expected lines do not depend on the material's name.
    for (std::string& line : drawn) line.replace(line.find('(') + 1, line.find(',') - line.find('(') - 1, "M");
    EXPECT_EQ(drawn, expected);

    slider->SetEnabled(false);
    slider->value = 0.5f;
    device.calls.clear();
    slider->Draw(15, 26, device.renderer);
    const std::vector<std::string> disabled = device.calls;
    ASSERT_EQ(disabled.size(), 3u) << "no knob while disabled";
    // Disabling multiplies red, green and blue by 0.7, so 0.5 becomes 0.35, and leaves alpha at
    // 0.9.
    for (const std::string& line : disabled) EXPECT_NE(line.find("(0.7, 0.35, 0.35, 0.9)"), std::string::npos) << line;
}

}  // namespace
