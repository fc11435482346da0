/*
 * Checks where a label puts its text, how it measures it and when it draws nothing. Drawn records
 * the render calls of the label, Expected records the font drawing the same text by hand at a
 * computed point and clip, and a placement is right when the two lists are equal. Both use the one
 * recording device, so each clears the call list before drawing and moves it out afterwards. SetUp
 * has to load the font before a test measures or draws.
 */
#include "engine/gui/KLabel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/Window.h"
#include "engine/resources/KFont.h"
#include "tests/support/RecordingRenderDevice.h"
#include "tests/support/TempDir.h"

using namespace KEngine;

namespace {

class LabelTest : public testing::Test {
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
        ASSERT_NE(font, nullptr);
        // The label can fall back on its parent's font; root has none until a test gives it one.
        label.SetParent(&root);
    }
    void TearDown() override
    {
        // The font goes while its render device is still set, in the reverse of the order in
        // SetUp.
        font.reset();
        SetRenderDevice(nullptr);
        Gui() = GuiGlobals{};
    }

    float Width(const char16_t* text, const TextStyle& style = {})
    {
        float width = 0;
        font->MeasureText(style, text, width, -1);
        return width;
    }
    // The calls of drawing the label at the point.
    std::vector<std::string> Drawn(float x, float y)
    {
        device.calls.clear();
        label.Draw(x, y, renderer);
        return std::move(device.calls);
    }
    // The calls of the text drawn by hand at the point and clipped to the rectangle.
    std::vector<std::string> Expected(float x, float y, KClipRect clip, const char16_t* text)
    {
        device.calls.clear();
        renderer.SetClipRect(&clip);
        font->DrawText(TextStyle{}, renderer, x, y, text, -1);
        renderer.SetClipRect(nullptr);
        return std::move(device.calls);
    }

    KTest::RecordingRenderDevice device;
    KTest::RecordingRenderer2D renderer{device};
    std::unique_ptr<KFont> font;
    KWidget root;
    KLabel label;
};

TEST_F(LabelTest, TheNineAlignmentsPlaceTheTextInTheClientArea)
{
    label.SetInsets(3, 5, 2, 4);
    label.SetSize(201, 41);
    label.SetFont(font.get());
    label.SetText(u"Hi");
    const float w = Width(u"Hi");
    const float h = font->GetHeight(TextStyle{});
    // Insets are given as left, right, top, bottom. For a text 20 wide, left is 3, right is 201 -
    // 5 - 20 = 176 and centreX is 179 / 2 = 89.5, a half that the label has to round.
    const float left = 3, right = 201 - 5 - w, centreX = (3 + 201 - 5 - w) * 0.5f;
    const float top = 2, bottom = 41 - 4 - h, centreY = (2 + 41 - 4 - h) * 0.5f;
    struct Case {
        uint32_t alignment;
        float x, y;
    };
    // The low hex digit picks the column (0 left, 1 right, 2 centre) and the high one the row (0
    // top, 1 bottom, 2 centre).
    const Case cases[] = {
        {0x00, left, top},    {0x01, right, top},    {0x02, centreX, top},
        {0x10, left, bottom}, {0x11, right, bottom}, {0x12, centreX, bottom},
        {0x20, left, centreY}, {0x21, right, centreY}, {0x22, centreX, centreY},
    };
    for (float drawX : {10.0f, -30.0f}) {  // rounding goes half away from zero on both sides
        for (const Case& c : cases) {
            label.SetAlignment(c.alignment);
            KClipRect client{int32_t(drawX) + 3, 20 + 2, 201 - 8, 41 - 6};
            EXPECT_EQ(Drawn(drawX, 20), Expected(std::round(drawX + c.x), std::round(20 + c.y), client, u"Hi"))
                << std::hex << c.alignment << " at " << drawX;
        }
    }
}

TEST_F(LabelTest, AnOverflowingTextStartsAtTheLeftInsetAndIsClipped)
{
    label.SetInsets(2, 2, 0, 0);
    label.SetFont(font.get());
    label.SetAlignment(kAlignRight);
    const char16_t* text = u"A text far wider than the label";
    label.SetText(text);
    label.SetSize(40, 20);
    EXPECT_TRUE(label.Overflows());
    // Right alignment would put the start left of the client area; instead it stays at 100 + 2,
    // and the clip is 40 - 2 - 2 = 36 wide.
    EXPECT_EQ(Drawn(100, 50), Expected(102, 50, KClipRect{102, 50, 36, 20}, text));
}

TEST_F(LabelTest, MeasuresAfterEverySetterAndOnlyRechecksOnResize)
{
    EXPECT_FALSE(label.Measure());  // no font anywhere: 0 x 0
    label.SetText(u"Hello");
    EXPECT_EQ(label.TextWidth(), 0);

    root.SetFont(font.get());  // the parent's font counts, but only once measured
    EXPECT_EQ(label.TextWidth(), 0);
    // Still no font of its own, but the setter measures again and now finds the one of root.
    label.SetFont(nullptr);
    EXPECT_EQ(label.TextWidth(), Width(u"Hello"));
    label.SetText(u"Hello there");
    EXPECT_EQ(label.TextWidth(), Width(u"Hello there"));
    TextStyle doubled;
    doubled.scale = 2;
    label.SetTextStyle(true, doubled);
    EXPECT_EQ(label.TextWidth(), Width(u"Hello there", doubled));
    EXPECT_EQ(label.TextHeight(), font->GetHeight(doubled));

    // The measured text size stays; only the comparison with the new size is made again.
    label.SetSize(10, 10);
    EXPECT_TRUE(label.Overflows());
    label.SizeToText();
    EXPECT_FALSE(label.Overflows());
    EXPECT_EQ(label.Width(), int32_t(std::ceil(Width(u"Hello there", doubled))));
    EXPECT_EQ(label.Height(), int32_t(std::ceil(font->GetHeight(doubled))));
    label.SetInsets(1, 2, 3, 4);
    label.SizeToTextWidth(7);
    // The left and right insets, 1 + 2, are added to the text width, while the height is the 7
    // passed in, without insets.
    EXPECT_EQ(label.Width(), 3 + int32_t(std::ceil(Width(u"Hello there", doubled))));
    EXPECT_EQ(label.Height(), 7);
}

TEST_F(LabelTest, NothingIsDrawnWithoutTextFontOrClientArea)
{
    label.SetSize(100, 20);
    label.SetText(u"Hi");
    EXPECT_TRUE(Drawn(0, 0).empty());  // no font
    label.SetFont(font.get());
    label.SetText(u"");
    EXPECT_TRUE(Drawn(0, 0).empty());
    label.SetText(u"Hi");
    // Insets of 60 + 40 use up the whole width of 100, which leaves no client area.
    label.SetInsets(60, 40, 0, 0);
    EXPECT_TRUE(Drawn(0, 0).empty());
}

}  // namespace
