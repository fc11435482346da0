/*
 * Breaks marked-up text into tokens, wraps them into runs and draws those runs. SetText lays out
 * in two passes: the first walks the tokens and cuts runs at line changes and highlight toggles,
 * the second measures whole runs and gives each its position and the box its size. Draw uses the
 * stored positions, so a later change of font or scale moves nothing until SetText runs again.
 * SetFonts therefore comes before SetText.
 */
#include "game/ui/TextBox.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/resources/KFont.h"

using namespace KEngine;

namespace {

bool EndsWord(char16_t unit)
{
    switch (unit) {
    case u'!': case u',': case u'-': case u'.': case u':': case u';': case u'?': return true;
    default: return false;
    }
}

// A box size from a float; a text too long for an int32 is cut rather than overflowing.
int32_t SizeOf(float extent)
{
    // The negated test also turns NaN into 0.
    if (!(extent > 0.0f)) return 0;
    // As a float the int32 maximum rounds up to 2147483648, which no longer fits the cast below,
    // hence >= and not >.
    if (extent >= float(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(extent);
}

float Measure(KFont& font, const TextStyle& style, const KUString& text)
{
    float width = 0;
    font.MeasureText(style, text.Text(), width, -1);
    return width;
}

}  // namespace

TextBox::~TextBox() { Clear(); }

void TextBox::Clear() { runs.Resize(0); }

void TextBox::SetFonts(FontRecord* normal, FontRecord* highlight)
{
    // One slot given fills both, so Draw tests only normalSlot before it follows either pointer.
    normalSlot = normal ? normal : highlight;
    highlightSlot = highlight ? highlight : normal;
    tint = KColour{};
}

TextStyle TextBox::StyleOf(const FontRecord& slot) const
{
    // A copy, so the slot's record stays unchanged; fields other than colour and scale still come
    // from the slot.
    TextStyle style = slot.style;
    if (ownStyle) {
        style.red = textStyle.red;
        style.green = textStyle.green;
        style.blue = textStyle.blue;
        style.alpha = textStyle.alpha;
        style.scale = textStyle.scale;
    }
    return style;
}

bool TextBox::NextToken(const KUString& text, uint32_t& position, KUString& token, bool& lineBreak, bool& toggle)
{
    lineBreak = toggle = false;
    const char16_t* units = text.Text();
    const uint32_t length = text.Length();
    // The token's units with the markup backslashes taken out.
    KArray<char16_t> kept;
    auto finish = [&](bool more) {
        token = KUString(kept.Data(), uint32_t(kept.Count()));
        return more;
    };
    while (position < length) {
        const char16_t unit = units[position];
        // Spaces end the word and stay in its token, however many there are. After punctuation
        // they make a token of their own: "Hi, you" gives "Hi,", " " and "you".
        if (unit == u' ') {
            for (; position < length && units[position] == u' '; ++position) kept.Append(u' ');
            return finish(true);
        }
        ++position;
        if (EndsWord(unit)) {
            kept.Append(unit);
            return finish(true);
        }
        if (unit != u'\\') {
            kept.Append(unit);
            continue;
        }
        // A lone backslash at the end of the text is dropped.
        if (position >= length) return finish(false);
        const char16_t escaped = units[position++];
        if (escaped == u'n' || escaped == u'h') {
            (escaped == u'n' ? lineBreak : toggle) = true;
            return finish(true);
        }
        // An escaped space or punctuation mark joins the word here without ending it.
        kept.Append(escaped);
    }
    return finish(false);
}

void TextBox::SetText(const KUString& text, float maxWidth, bool centre)
{
    Clear();
    if (!normalSlot || !normalSlot->font) return;
    if (text.IsEmpty()) {
        // An empty text must not keep the size of the one before (a tip's balloon would stay).
        SetSize(0, 0);
        return;
    }
    KFont& font = *normalSlot->font;
    const TextStyle style = StyleOf(*normalSlot);

    int32_t line = 0;
    float x = 0;
    uint8_t highlight = 0;
    KUString current;
    // Closes the run under the current line and highlight, so it has to be called before either
    // changes.
    auto store = [&] {
        if (current.IsEmpty()) return;
        TextRun run;
        run.text = current;
        run.highlight = highlight;
        run.line = line;
        runs.Append(run);
        current = KUString();
    };
    uint32_t position = 0;
    KUString token;
    bool lineBreak = false, toggle = false, more = true;
    while (more) {
        more = NextToken(text, position, token, lineBreak, toggle);
        if (!token.IsEmpty()) {
            const float w = Measure(font, style, token);
            // With a maxWidth of 100, x at 70 and a token 40 wide, the token starts the next line.
            // The test on x leaves a word wider than maxWidth at the start of its line, with no
            // empty line above it.
            if (x > 0 && x + w > maxWidth) {
                store();
                ++line;
                x = 0;
            }
            current.Append(token);
            x += w;
        }
        if (lineBreak) {
            store();
            ++line;
            x = 0;
        }
        if (toggle) {
            store();
            highlight ^= 1;
        }
    }
    store();

    float boxWidth = 0, boxHeight = 0;
    if (!runs.IsEmpty()) {
        int32_t lines = 0;
        // Blank lines between runs count, breaks after the last run do not.
        for (const TextRun& run : runs) lines = std::max(lines, run.line + 1);
        const float lineHeight = font.GetHeight(style);
        boxHeight = std::ceil(lineHeight * float(lines));
        KArray<float> runWidths;
        KArray<float> lineWidths;
        lineWidths.Resize(lines, 0.0f);
        for (const TextRun& run : runs) {
            runWidths.Append(Measure(font, style, run.text));
            lineWidths[run.line] += runWidths[runWidths.Count() - 1];
        }
        for (float lineWidth : lineWidths) boxWidth = std::max(boxWidth, lineWidth);
        int32_t lastLine = -1;
        float runX = 0;
        for (int32_t i = 0; i < runs.Count(); ++i) {
            TextRun& run = runs[i];
            if (run.line != lastLine) {
                lastLine = run.line;
                // Centred within the widest line, not within maxWidth.
                runX = centre ? (boxWidth - lineWidths[run.line]) / 2 : 0;
            }
            run.x = runX;
            run.y = lineHeight * float(run.line);
            runX += runWidths[i];
        }
    }
    SetSize(SizeOf(boxWidth), SizeOf(boxHeight));
}

void TextBox::Draw(float drawX, float drawY, KRenderer2D& renderer)
{
    if (!normalSlot) return;
    for (const TextRun& run : runs) {
        const FontRecord& slot = run.highlight ? *highlightSlot : *normalSlot;
        if (!slot.font) continue;
        TextStyle style = StyleOf(slot);
        style.red *= tint.r;
        style.green *= tint.g;
        style.blue *= tint.b;
        style.alpha *= tint.a;
        // Centred runs can start between pixels; cutting the sum puts each on a whole one.
        slot.font->DrawText(style, renderer, std::trunc(drawX + run.x), std::trunc(drawY + run.y), run.text.Text(),
                            -1);
    }
}
