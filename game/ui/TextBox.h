// TextBox: a block of word-wrapped text laid out once per text into runs, each one piece of one
// line in one font. Markup: "\n" breaks the line, "\h" toggles the highlight font, "\\" shows a
// backslash (a backslash before any other character shows that character).
//
// Words carry their trailing spaces, and each of ! , - . : ; ? ends a word, so lines may break
// after it. Widths are always measured with the normal font, also for highlighted words.
#pragma once

#include <cstdint>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KUString.h"
#include "engine/gui/KWidget.h"
#include "engine/platform/KRenderer2D.h"
#include "engine/resources/FontRecord.h"

struct TextRun {
    KEngine::KUString text;
    uint8_t highlight = 0;
    int32_t line = 0;
    float x = 0.0f, y = 0.0f;  // relative to the text box's corner
};

class TextBox : public KEngine::KWidget {
public:
    static constexpr int32_t kRunGrowBy = 32;

    TextBox() = default;
    ~TextBox() override;

    // Draws the runs (no children), each in its slot's font and style, tinted.
    void Draw(float drawX, float drawY, KEngine::KRenderer2D& renderer) override;

    // A null slot takes the other one; the tint becomes white.
    void SetFonts(KEngine::FontRecord* normal, KEngine::FontRecord* highlight);
    // Lays the text out into runs no wider than maxWidth where words allow, and sizes the box
    // around them; an empty text sizes it 0 x 0. Nothing happens without a normal font.
    void SetText(const KEngine::KUString& text, float maxWidth, bool centre);
    // Frees every run's text and empties the runs.
    void Clear();

    // The next token from position on, which moves past it. False at the end of the text, with
    // the last token (possibly empty); the flags tell that the token ended at "\n" or "\h".
    static bool NextToken(const KEngine::KUString& text, uint32_t& position, KEngine::KUString& token, bool& lineBreak,
                          bool& toggle);

    const KEngine::KArray<TextRun>& Runs() const { return runs; }

    KEngine::KColour tint{0.0f, 0.0f, 0.0f, 1.0f};

protected:
    // The slot's style, with the box's own colour and scale when it has an own style.
    KEngine::TextStyle StyleOf(const KEngine::FontRecord& slot) const;

    KEngine::KArray<TextRun> runs{kRunGrowBy};
    KEngine::FontRecord* normalSlot = nullptr;     // not owned
    KEngine::FontRecord* highlightSlot = nullptr;  // not owned
};
