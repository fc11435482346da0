/*
 * Checks where a tip's balloon goes, which nine pieces it is built from and how the current tip is
 * drawn. Setup wraps the text, picks a corner that keeps the balloon on the 800 x 600 screen and
 * computes the pieces; DrawCurrentTip then draws whichever tip the shared CurrentTip slot points
 * to, with the alpha kept there. A tip has to be set up before its pieces or text position are
 * read, and it leaves the slot when it is released or destroyed. Drawing is checked by recording
 * the device calls, then making the expected calls by hand and comparing the two lists.
 */
#include "game/ui/Tip.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "engine/foundation/LocalTable.h"
#include "game/ui/CurrentTip.h"
#include "game/ui/FontSlots.h"
#include "tests/game/ui/UiFixture.h"
#include "tests/support/Utf16File.h"

namespace {

using namespace KEngine;

std::string Quad(const KQuad& q)
{
    // %g keeps six significant digits, so quads are compared as text to that precision and a
    // mismatch prints all eight values.
    char text[160];
    std::snprintf(text, sizeof text, "[%g, %g, %g, %g | %g, %g, %g, %g]", q.x, q.y, q.width, q.height, q.u, q.v,
                  q.uWidth, q.vHeight);
    return text;
}

class TipTest : public KTest::UiFixture {
protected:
    void TearDown() override
    {
        // The tip goes first, while the font it was laid out with still exists; the base fixture
        // destroys that font.
        tip.reset();
        UiFixture::TearDown();
    }

    // The corner whose piece is the arrow, 0 for none.
    int ArrowCorner() const
    {
        // The arrow piece is 32 wide and the plain corners are 16, so the width alone tells them
        // apart. The four corner pieces must follow kTipTopLeft in the order of the corner
        // numbers.
        for (int c = 1; c <= 4; ++c)
            if (tip->Piece(TipPiece(kTipTopLeft + c - 1)).width == 32) return c;
        return 0;
    }
    // A text whose balloon is at least width wide.
    KUString TextAtLeast(int32_t width)
    {
        std::u16string text;
        // Words are added until the balloon, the text plus 40, reaches the width. The wrap width
        // of 5000 keeps the text on one line, and the tip stays set up with the returned text, so
        // the caller can read its width straight away.
        do {
            text += u"wide ";
            tip->Setup(KUString(text.c_str()), 0, 400, 300, 5000);
        } while (tip->Width() + 40 < width);
        return KUString(text.c_str());
    }

    std::unique_ptr<Tip> tip = std::make_unique<Tip>();
};

TEST(TipPlacement, EachCornerPutsTheBoxBesideThePoint)
{
    struct Case {
        int32_t corner;
        int32_t x, y;
    };
    // A 101 x 51 box at the point (300, 200); any other corner centres it, rounding towards 0.
    const Case cases[] = {{1, 316, 216}, {2, 183, 216}, {3, 316, 133}, {4, 183, 133}, {0, 250, 175}, {9, 250, 175}};
    // Corner 1 puts the box 16 right of and below the point: 316, 216. Corner 2 ends it 16 to the
    // left, 300 - 16 - 101 = 183, and corner 3 ends it 16 above, 200 - 16 - 51 = 133. The centred
    // box starts at 300 - 50 = 250 and 200 - 25 = 175.
    for (const Case& c : cases) {
        // The position starts at -1 to prove that both coordinates are written, while the size
        // must come back unchanged.
        TipBox box{-1, -1, 101, 51};
        Tip::PlaceBox(c.corner, box, 300, 200);
        EXPECT_EQ(box.x, c.x) << c.corner;
        EXPECT_EQ(box.y, c.y) << c.corner;
        EXPECT_EQ(box.width, 101);
        EXPECT_EQ(box.height, 51);
    }
}

TEST_F(TipTest, TheBalloonTurnsToTheSideThatOverflowsLess)
{
    tip->Setup(u"A short tip", 1, 400, 300, 300);
    // The balloon is the text with 20 added on the left and right and 10 above and below.
    const int32_t w = tip->Width() + 40, h = tip->Height() + 20;
    // The cases near an edge need a balloon that fits on the opposite side; a wider one could
    // overflow there too and keep its corner.
    ASSERT_LT(w, 300);
    struct Case {
        const char* what;
        int32_t corner, px, py;
        int32_t chosen;
    };
    // The sides are chosen separately: near the left edge 2 becomes 1, near the bottom 1 becomes
    // 3, and at (5, 595) both happen, so 2 ends as 3. In "1 just fits" the balloon ends exactly at
    // 800 and 600, which does not count as overflowing.
    const Case cases[] = {
        {"middle of the screen", 1, 400, 300, 1},
        {"1 near the right edge", 1, 790, 300, 2},
        {"3 near the right edge", 3, 790, 300, 4},
        {"2 near the left edge", 2, 10, 300, 1},
        {"4 near the left edge", 4, 10, 300, 3},
        {"1 near the bottom", 1, 400, 590, 3},
        {"2 near the bottom", 2, 400, 590, 4},
        {"3 near the top", 3, 400, 5, 1},
        {"4 near the top-left corner", 4, 5, 5, 1},
        {"2 near the bottom-left corner", 2, 5, 595, 3},
        {"1 just fits", 1, 800 - 16 - w, 600 - 16 - h, 1},
        {"centred, never turned", 0, 790, 590, 0},
    };
    for (const Case& c : cases) {
        tip->Setup(u"A short tip", c.corner, c.px, c.py, 300);
        EXPECT_EQ(ArrowCorner(), c.chosen) << c.what;
        if (c.chosen) {
            // The arrow's tip, the texture corner (0, 0) of the arrow image, lies on the point.
            const KQuad& arrow = tip->Piece(TipPiece(kTipTopLeft + c.chosen - 1));
            // A negative uWidth or vHeight marks a mirrored piece, whose texture origin then lies
            // on its far edge. For an arrow on the right, the tip is therefore at x + width and
            // its texture coordinate is u + uWidth.
            EXPECT_EQ(arrow.x + (arrow.uWidth < 0 ? arrow.width : 0), float(c.px)) << c.what;
            EXPECT_EQ(arrow.y + (arrow.vHeight < 0 ? arrow.height : 0), float(c.py)) << c.what;
            EXPECT_EQ(arrow.u + (arrow.uWidth < 0 ? arrow.uWidth : 0), 0.0f) << c.what;
        }
    }
}

TEST_F(TipTest, ABalloonThatOverflowsMoreOnTheOtherSideKeepsItsCorner)
{
    const KUString text = TextAtLeast(700);
    const int32_t w = tip->Width() + 40;
    // Corner 1 at x sticks out by x + 16 + w - 800 on the right, corner 2 by w + 16 - x on the left.
    const int32_t even = (800 - 16 - w + w + 16) / 2;  // 400: both sides overflow alike
    struct Case {
        int32_t px;
        int32_t chosen;
    };
    // At 390 the right side overflows by w - 394 and the left by w - 374, so corner 1 stays. At
    // 400 both give w - 384 and the tie keeps the wanted corner; at 410 the right is worse and the
    // balloon turns to 2.
    const Case cases[] = {{even - 10, 1}, {even, 1}, {even + 10, 2}};
    for (const Case& c : cases) {
        tip->Setup(text, 1, c.px, 300, 5000);
        EXPECT_EQ(ArrowCorner(), c.chosen) << "at " << c.px << ", balloon " << w;
    }
}

TEST_F(TipTest, NinePiecesTextPositionAndThePressAnyKeyRoom)
{
    tip->Setup(u"Hello", 1, 100, 80, 300);
    const float W = float(tip->Width() + 40), H = float(tip->Height() + 20);
    // The box starts 16 from the point (100, 80), and the text starts 20 and 10 further in, at
    // (136, 106).
    const float X = 116, Y = 96;
    EXPECT_EQ(tip->TextX(), 136);
    EXPECT_EQ(tip->TextY(), 106);
    // The arrow starts at the point itself and ends at 132, where the top edge begins. The top
    // edge is W - 31 wide, one more than the bottom edge, so it reaches one pixel into the right
    // corner. Negative texture sizes mirror the one corner image for the other three.
    const KQuad expected[kTipPieceCount] = {
        {100, 80, 32, 32, 0, 0, 0.5f, 1},
        {X + W - 16, Y, 16, 16, 0.75f, 0, -0.25f, 0.5f},
        {X, Y + H - 16, 16, 16, 0.5f, 0.5f, 0.25f, -0.5f},
        {X + W - 16, Y + H - 16, 16, 16, 0.75f, 0.5f, -0.25f, -0.5f},
        {X + 16, Y, W - 31, 16, 0.75f, 0, 0.0078125f, 0.5f},
        {X + 16, Y + H - 16, W - 32, 16, 0.75f, 0.5f, 0.0078125f, 0.5f},
        {X, Y + 16, 16, H - 32, 0.5f, 0.5f, 0.25f, 0.015625f},
        {X + W - 16, Y + 16, 16, H - 32, 0.75f, 0.5f, 0.25f, 0.015625f},
        {X + 16, Y + 16, W - 32, H - 32, 0.75f, 0.5f, 0.0078125f, 0.015625f},
    };
    for (int i = 0; i < kTipPieceCount; ++i) EXPECT_EQ(Quad(tip->Piece(TipPiece(i))), Quad(expected[i])) << i;

    // MoveBy shifts the text and the pieces together and only vertically: 106 + 25 = 131.
    tip->MoveBy(25);
    EXPECT_EQ(tip->TextX(), 136);
    EXPECT_EQ(tip->TextY(), 131);
    for (int i = 0; i < kTipPieceCount; ++i) EXPECT_EQ(tip->Piece(TipPiece(i)).y, expected[i].y + 25) << i;

    tip->pressAnyKeyRequest = 1;
    EXPECT_FALSE(tip->ShowsPressAnyKey()) << "copied only by the next set-up";
    tip->Setup(u"Hello", 1, 100, 80, 300);
    EXPECT_TRUE(tip->ShowsPressAnyKey());
    // The key line makes the balloon 40 higher, so 60 is added to the text height instead of 20;
    // the two 16 pixel corners are then taken off for the edge.
    EXPECT_EQ(tip->Piece(kTipLeftEdge).height, float(tip->Height() + 60 - 32));

    tip->pressAnyKeyRequest = 0;
    tip->Setup(u"", 1, 100, 80, 300);
    // With no text the balloon is 40 x 20, which leaves a top edge of 9 and puts the lower corners
    // at y 100.
    EXPECT_EQ(tip->Piece(kTipTopEdge).width, 40 - 31) << "an empty tip gets the smallest balloon, not the last one";
    EXPECT_EQ(tip->Piece(kTipBottomRight).y, 96 + 20 - 16);
}

TEST_F(TipTest, ReleaseAndDestructionGiveUpTheCurrentSlot)
{
    tip->Setup(u"Hello", 1, 100, 80, 300);
    ASSERT_NE(tip->FrameMaterial(), nullptr);
    CurrentTip().tip = tip.get();
    CurrentTip().alpha = 0.6f;
    // Release clears the slot because the slot points to this very tip; the alpha beside it is not
    // touched.
    tip->Release();
    EXPECT_EQ(CurrentTip().tip, nullptr);
    EXPECT_EQ(CurrentTip().alpha, 0.6f) << "the fade is left as it is";
    EXPECT_TRUE(tip->Runs().IsEmpty());
    EXPECT_EQ(tip->FrameMaterial(), nullptr);

    Tip other;
    CurrentTip().tip = tip.get();
    other.Release();
    EXPECT_EQ(CurrentTip().tip, tip.get()) << "another tip leaves the slot alone";
    // Destroying the tip has to clear the slot as well, or the next drawing would follow a
    // dangling pointer.
    tip.reset();
    EXPECT_EQ(CurrentTip().tip, nullptr);
}

TEST_F(TipTest, DrawsTheBalloonTheTextAndThePulsingPressAnyKeyLine)
{
    KTest::WriteUtf16File(temp, "Data/Locals/Tips.txt", u"TUT_PRESSANYKEY\t\tPress any key\r\n");
    ASSERT_TRUE(KUString::InitManager());
    // The slot colours differ from the expected white on purpose: a tip takes only the spacing
    // from the slots, and draws in white at scale 0.8 with the alpha of the current slot.
    GetFontSlot(FontSlot::kHelp).style = TextStyle{0.2f, 0.2f, 0.2f, 1, 1, 0};
    GetFontSlot(FontSlot::kInterface).style = TextStyle{1, 1, 0, 1, 1, 2};
    tip->pressAnyKeyRequest = 1;
    tip->Setup(u"Hello \\hthere\\h", 1, 100, 80, 300);
    CurrentTip().tip = tip.get();
    CurrentTip().alpha = 0.5f;

    const TextStyle help{1, 1, 1, 0.5f, 0.8f, 0};
    const TextStyle highlighted{1, 1, 1, 0.5f, 0.8f, 2};
    // The line is centred under the text, in a band 30 high that starts 10 below it.
    auto expectedLine = [&](float scale) {
        TextStyle style{1, 1, 1, 0.5f, scale, 2};
        const float width = Width(u"Press any key", style);
        font->DrawText(style, device.renderer, float(tip->TextX()) + (float(tip->Width()) - width) / 2,
                       float(tip->TextY() + tip->Height()) + 10 + (30 - font->GetHeight(style)) / 2, u"Press any key",
                       -1);
    };
    device.calls.clear();
    DrawCurrentTip(device.renderer);
    const std::vector<std::string> drawn = std::move(device.calls);

    device.calls.clear();
    KQuad pieces[kTipPieceCount];
    for (int i = 0; i < kTipPieceCount; ++i) pieces[i] = tip->Piece(TipPiece(i));
    device.renderer.DrawQuads(tip->FrameMaterial(), KColour{1, 1, 1, 0.5f}, kTipPieceCount, pieces);
    font->DrawText(help, device.renderer, float(tip->TextX()), float(tip->TextY()), u"Hello ", -1);
    font->DrawText(highlighted, device.renderer, std::trunc(float(tip->TextX()) + Width(u"Hello ", help)),
                   float(tip->TextY()), u"there", -1);
    expectedLine(0.8f);
    EXPECT_EQ(drawn, device.calls);

    // The text and the style of the first drawing stay; the scale pulses with the clock.
    FreeAllLocals();
    // The strings are gone and the slot style is reset, so the line can only match if its text and
    // style were kept from the first drawing.
    GetFontSlot(FontSlot::kInterface).style = TextStyle{};
    tip->AdvancePulse(std::numbers::pi_v<float> / 8);
    device.calls.clear();
    DrawCurrentTip(device.renderer);
    const std::vector<std::string> pulsed = Take("DrawQuads");
    device.calls.clear();
    // sin(4 * pi / 8) is 1, so the scale is at its smallest, 0.75.
    expectedLine(0.8f - 0.05f * std::sin(4 * (std::numbers::pi_v<float> / 8)));
    // The key line is drawn last, so comparing the last call is enough.
    EXPECT_EQ(pulsed.back(), device.calls.back());

    CurrentTip().tip = nullptr;
    device.calls.clear();
    DrawCurrentTip(device.renderer);
    EXPECT_TRUE(device.calls.empty()) << "no current tip, nothing drawn";
}

TEST_F(TipTest, ABalloonTooSmallForItsEdgesLeavesThemOut)
{
    tip->Setup(u"", 0, 100, 80, 300);
    CurrentTip().tip = tip.get();
    CurrentTip().alpha = 1;
    device.calls.clear();
    DrawCurrentTip(device.renderer);
    const std::vector<std::string> quads = Take("DrawQuads");
    // The height left between the corners is 20 - 32 = -12, which rules out three of the nine
    // pieces. The empty text adds no quads, so the balloon is the only call.
    ASSERT_EQ(quads.size(), 1u);
    // 40 x 20: the corners and the top and bottom edges; no left, right or centre piece.
    EXPECT_NE(quads[0].find(", 6, ["), std::string::npos) << quads[0];
}

}  // namespace
