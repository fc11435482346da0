/*
 * Checks how marked-up text is cut into tokens, laid out into runs and drawn. The token cases call
 * TextBox::NextToken directly, while the others set a text on a box with two font slots and
 * compare its runs, its size or the calls the device recorded. Expected positions come from
 * measuring with the same font, not from fixed pixel counts. A box needs its fonts before its
 * text, because SetText does the layout and Draw only plays back the runs.
 */
#include "game/ui/TextBox.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/game/ui/UiFixture.h"

namespace {

using namespace KEngine;

std::string Narrow(const KUString& text) { return text.ToNarrow().CStr(); }

// Every token of a text, each as "[token]" with "n" or "h" for its flags; the token that came with
// the false result is marked "end".
std::vector<std::string> Tokens(const char16_t* text)
{
    std::vector<std::string> tokens;
    const KUString source(text);
    uint32_t position = 0;
    KUString token;
    // The flags start as true, so a call that left them unwritten would show as "nh" on a token
    // such as "[Hello ]", which expects neither.
    bool lineBreak = true, toggle = true, more = true;
    // The limit of 64 tokens ends the loop even if NextToken never returned false.
    while (more && tokens.size() < 64) {
        more = TextBox::NextToken(source, position, token, lineBreak, toggle);
        tokens.push_back("[" + Narrow(token) + "]" + (lineBreak ? "n" : "") + (toggle ? "h" : "") + (more ? "" : "end"));
    }
    return tokens;
}

class TextBoxTest : public KTest::UiFixture {
protected:
    void SetUp() override
    {
        UiFixture::SetUp();
        // Both slots share one face but differ in colour and in the last style value, the spacing,
        // so a run measured or drawn with the wrong slot gives a different result.
        normal.font = highlight.font = font.get();
        normal.style = TextStyle{1, 0, 0, 1, 1, 0};
        highlight.style = TextStyle{0, 1, 0, 1, 1, 2};
        box.SetFonts(&normal, &highlight);
    }

    float W(const char16_t* text) const { return Width(text, normal.style); }
    float LineHeight() const { return font->GetHeight(normal.style); }

    // The runs as "text|highlight|line|x|y".
    std::vector<std::string> Runs() const
    {
        std::vector<std::string> out;
        // std::to_string writes a float with six decimals, so an expected position matches only
        // when it is computed to that precision.
        for (const TextRun& run : box.Runs())
            out.push_back(Narrow(run.text) + "|" + std::to_string(run.highlight) + "|" + std::to_string(run.line) + "|" +
                          std::to_string(run.x) + "|" + std::to_string(run.y));
        return out;
    }
    static std::string Run(const char* text, int highlight, int line, float x, float y)
    {
        return std::string(text) + "|" + std::to_string(highlight) + "|" + std::to_string(line) + "|" + std::to_string(x) +
               "|" + std::to_string(y);
    }

    FontRecord normal, highlight;
    TextBox box;
};

TEST(TextBoxTokens, WordsCarryTheirSpacesPunctuationEndsAWordAndBackslashesMarkUp)
{
    struct Case {
        const char16_t* text;
        std::vector<std::string> tokens;
    };
    // The C++ literal halves the backslashes: u"c:\\\\dir" holds two of them, which give the
    // single one in "[\dir]". A flag belongs to the token before the markup, so a text that starts
    // with \h yields an empty token first. An unknown letter after a backslash is kept and the
    // backslash dropped, and a text that ends in a space or punctuation still closes with an empty
    // token.
    const Case cases[] = {
        {u"Hello world", {"[Hello ]", "[world]end"}},
        {u"a   b ", {"[a   ]", "[b ]", "[]end"}},
        {u"  lead", {"[  ]", "[lead]end"}},
        {u"Yes!No,so-so.a:b;c?", {"[Yes!]", "[No,]", "[so-]", "[so.]", "[a:]", "[b;]", "[c?]", "[]end"}},
        {u"one\\ntwo", {"[one]n", "[two]end"}},
        {u"\\hword\\h", {"[]h", "[word]h", "[]end"}},
        {u"c:\\\\dir", {"[c:]", "[\\dir]end"}},
        {u"x\\qy", {"[xqy]end"}},
        {u"end\\", {"[end]end"}},
        {u"", {"[]end"}},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << Narrow(KUString(c.text));
}

TEST_F(TextBoxTest, LaysTheMarkupOutIntoRuns)
{
    const float lh = LineHeight();
    struct Case {
        const char* what;
        const char16_t* text;
        float maxWidth;
        std::vector<std::string> runs;
    };
    const Case cases[] = {
        {"a line break", u"one\\ntwo", 500, {Run("one", 0, 0, 0, 0), Run("two", 0, 1, 0, lh)}},
        {"a highlighted word", u"a \\hbig word\\h b", 500,
         {Run("a ", 0, 0, 0, 0), Run("big word", 1, 0, W(u"a "), 0), Run(" b", 0, 0, W(u"a ") + W(u"big word"), 0)}},
        {"a shown backslash", u"c:\\\\dir", 500, {Run("c:\\dir", 0, 0, 0, 0)}},
        {"a trailing backslash", u"end\\", 500, {Run("end", 0, 0, 0, 0)}},
        {"the last word without a space", u"first last", 500, {Run("first last", 0, 0, 0, 0)}},
        {"leading spaces", u"  lead", 500, {Run("  lead", 0, 0, 0, 0)}},
        {"a break after punctuation", u"Hi,there", W(u"Hi,") + 1, {Run("Hi,", 0, 0, 0, 0), Run("there", 0, 1, 0, lh)}},
        {"a word wider than the line", u"Supercalifragilistic word", 10,
         {Run("Supercalifragilistic ", 0, 0, 0, 0), Run("word", 0, 1, 0, lh)}},
        {"wrapping keeps the highlight", u"\\hone two\\h", W(u"one ") + 1,
         {Run("one ", 1, 0, 0, 0), Run("two", 1, 1, 0, lh)}},
        {"only markup", u"\\h\\n\\h", 500, {}},
    };
    for (const Case& c : cases) {
        box.SetText(c.text, c.maxWidth, false);
        EXPECT_EQ(Runs(), c.runs) << c.what;
    }
}

TEST_F(TextBoxTest, SizesTheBoxAndCentresEachLine)
{
    box.SetText(u"A wider line\\nab", 500, true);
    const float wide = W(u"A wider line");
    // The width is cut to a whole number while the height is rounded up: a height of 30.4 would
    // give 31.
    EXPECT_EQ(box.Width(), int32_t(wide));
    EXPECT_EQ(box.Height(), int32_t(std::ceil(2 * LineHeight())));
    EXPECT_EQ(Runs(), (std::vector<std::string>{Run("A wider line", 0, 0, 0, 0),
                                                Run("ab", 0, 1, (wide - W(u"ab")) / 2, LineHeight())}));

    box.SetText(u"Supercalifragilistic", 10, true);
    EXPECT_GT(box.Width(), 10) << "a single word widens the box";

    box.SetText(u"", 500, true);
    EXPECT_TRUE(box.Runs().IsEmpty());
    EXPECT_EQ(box.Width(), 0) << "no balloon of the text before";
    EXPECT_EQ(box.Height(), 0);
}

TEST_F(TextBoxTest, TheOwnStyleGivesColourAndScaleAndTheSlotItsSpacing)
{
    TextStyle own{0.25f, 0.5f, 1, 1, 2, 9};
    box.SetTextStyle(true, own);
    box.SetText(u"one two", 500, false);
    // The expected style keeps the slot's spacing of 0 and takes only the scale of 2 from the
    // box's own style; if the 9 got through, the measured width would differ.
    TextStyle expected = normal.style;
    expected.scale = 2;
    EXPECT_EQ(box.Width(), int32_t(Width(u"one two", expected)));
    EXPECT_EQ(box.Height(), int32_t(std::ceil(font->GetHeight(expected))));
}

TEST_F(TextBoxTest, DrawsEachRunInItsSlotTintedAtWholePixels)
{
    box.SetText(u"plain \\hbright\\h", 500, false);
    box.tint = KColour{0.5f, 0.5f, 0.5f, 0.5f};
    device.calls.clear();
    box.Draw(10.75f, 20.5f, device.renderer);
    const std::vector<std::string> drawn = std::move(device.calls);

    // The calls are cleared again because a moved-from vector has no guaranteed content.
    device.calls.clear();
    // The tint multiplies each colour channel and the alpha, so red 1 becomes 0.5. The point
    // (10.75, 20.5) is cut to (10, 20), and for the second run the cut comes after its offset is
    // added to 10.75, not before.
    font->DrawText(TextStyle{0.5f, 0, 0, 0.5f, 1, 0}, device.renderer, 10, 20, u"plain ", -1);
    font->DrawText(TextStyle{0, 0.5f, 0, 0.5f, 1, 2}, device.renderer, std::trunc(10.75f + W(u"plain ")), 20,
                   u"bright", -1);
    EXPECT_EQ(drawn, device.calls);

    TextBox unset;
    unset.SetText(u"text", 500, false);
    EXPECT_TRUE(unset.Runs().IsEmpty()) << "no font slot, no layout";
    device.calls.clear();
    unset.Draw(0, 0, device.renderer);
    EXPECT_TRUE(device.calls.empty());
}

TEST_F(TextBoxTest, ANullSlotTakesTheOtherOne)
{
    // With no normal slot the plain text is measured with the highlight style, whose spacing of 2
    // sets its width apart.
    box.SetFonts(nullptr, &highlight);
    box.SetText(u"word", 500, false);
    EXPECT_EQ(box.Width(), int32_t(Width(u"word", highlight.style)));
    EXPECT_EQ(box.tint.r, 1.0f) << "the tint becomes white";
}

}  // namespace
