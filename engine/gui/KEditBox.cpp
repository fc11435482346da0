/*
 * Turns keys, typed characters and clicks into edits of the line of text that KLabel stores,
 * measures and draws. An edit is followed by a new measurement, because scrolling, alignment and
 * click placement all read the cached width and overflow flag. The changed flag and savedText work
 * as a pair: focus changes and Enter renew both, and Escape uses them to go back. Draw settles the
 * scroll offset before it places the text and the caret, so both use the same offset.
 */
#include "engine/gui/KEditBox.h"

#include <cmath>

#include "engine/platform/KRenderer2D.h"
#include "engine/resources/KFont.h"

namespace KEngine {

namespace {

constexpr int kKeyBackspace = 8, kKeyEnter = 13, kKeyEscape = 27, kKeyEnd = 35, kKeyHome = 36, kKeyLeft = 37,
              kKeyRight = 39, kKeyDelete = 46;
constexpr int kReleased = 0, kPressed = 1, kRepeated = 2;
constexpr float kGlyphlessWidth = 0.000001f;
constexpr float kCaretWidth = 2;
constexpr KColour kFrameColour{0.1f, 0.1f, 0.1f, 1};
constexpr KColour kCaretColour{1, 1, 1, 1};

}  // namespace

KEditBox::KEditBox()
{
    SetInsets(4, 4, 2, 2);
}

void KEditBox::SetText(const KUString& newText)
{
    KLabel::SetText(newText);
    // The caret may equal the length but not pass it: a caret at 7 moves to 3 when the new text
    // has 3 characters.
    if (caret > text.Length()) caret = text.Length();
}

// Needs index < Length(), since the unsigned count would wrap otherwise; both callers check the
// caret first. With 4 characters and index 1 it keeps 1 and appends the 4 - 1 - 1 = 2 from
// position 2. The caret is left to the caller.
void KEditBox::RemoveChar(uint32_t index)
{
    KUString rest = text.Left(index);
    rest.Append(text.Mid(index + 1, text.Length() - index - 1));
    text = std::move(rest);
    Measure();
    changed = 1;
}

// Gaining or losing the focus saves the text; a call that keeps the focus as it is saves nothing,
// so a click into the focused box keeps its change for the report on leaving.
void KEditBox::SetFocus(bool flag)
{
    if ((Gui().focusedWidget == this) != flag) {
        // The report goes out while this box is still the focused widget; the base call at the end
        // moves the focus.
        if (changed && !flag) SendCommand(0);
        changed = 0;
        savedText = text;
    }
    KWidget::SetFocus(flag);
}

void KEditBox::OnKey(const KeyEvent& event)
{
    // Starting the clock at the blink bit keeps the caret visible for the next 512 ms after a key.
    caretClock = kCaretBlinkBit;
    const bool pressed = event.state == kPressed;
    const bool pressedOrRepeated = pressed || event.state == kRepeated;
    switch (event.key) {
    case kKeyBackspace:
        if (pressedOrRepeated && caret > 0) {
            RemoveChar(caret - 1);
            --caret;
        }
        return;
    case kKeyEnter:
        // Repeats are ignored, so holding Enter commits once. The state is renewed before the
        // command, so leaving the box later does not report the same change, and nothing touches
        // the box after the handler has run.
        if (pressed) {
            changed = 0;
            savedText = text;
            SendCommand(1);
        }
        return;
    case kKeyEscape:
        if (pressed && changed) {
            // SetText also pulls the caret back if the saved text is shorter.
            SetText(savedText);
            changed = 0;
        }
        return;
    case kKeyEnd:
        if (pressed) caret = text.Length();
        return;
    case kKeyHome:
        if (pressed) caret = 0;
        return;
    case kKeyLeft:
        if (pressedOrRepeated && caret > 0) --caret;
        return;
    case kKeyRight:
        if (pressedOrRepeated && caret < text.Length()) ++caret;
        return;
    case kKeyDelete:
        if (pressedOrRepeated && caret < text.Length()) RemoveChar(caret);
        return;
    default:
        KWidget::OnKey(event);
    }
}

void KEditBox::OnChar(char16_t unit)
{
    KFont* found = GetFont(false);
    if (!found || found->GetCharWidth(Gui().currentTextStyle, unit) < kGlyphlessWidth) return;
    caretClock = kCaretBlinkBit;
    // SetText does not apply the limit, so the text may already be longer than maxLength.
    if (text.Length() >= maxLength) return;
    text.InsertChar(unit, caret);
    Measure();
    ++caret;
    changed = 1;
}

void KEditBox::Update(float dt)
{
    // The clock counts milliseconds, so the caret shows for 512 of every 1024.
    caretClock += static_cast<int32_t>(dt * 1000.0f);
    KWidget::Update(dt);
}

void KEditBox::OnMouse(const MouseState& previous, const MouseState& current)
{
    // The base call runs focus and click handlers that may delete this box, so members are read
    // only after the check.
    Guard self(this);
    KWidget::OnMouse(previous, current);
    if (!self.Alive() || !current.buttons[0] || previous.buttons[0]) return;
    // Stays 0 for an empty text, a missing font or a click left of the text.
    caret = 0;
    KFont* found = GetFont(true);
    if (text.IsEmpty() || !found) return;
    int32_t localX = current.x, localY = current.y;
    ScreenToLocal(localX, localY);
    const float d = static_cast<float>(localX) - HorizontalOffset();
    if (d <= 0) return;
    // The caret goes to the character boundary nearest to the click.
    float best = d;
    // Stops once the distance no longer shrinks. With characters 10 wide and d = 14, the distances
    // run 14, 4, 6, so the caret lands at 1; a tie goes to the left boundary.
    for (uint32_t i = 0; i < text.Length(); ++i) {
        float prefix = 0;
        found->MeasureText(Gui().currentTextStyle, text.Text(), prefix, static_cast<int>(i + 1));
        const float e = std::fabs(d - prefix);
        if (e >= best) {
            caret = i;
            return;
        }
        best = e;
    }
    caret = text.Length();
}

// Keeps the caret inside the client area while the text overflows.
void KEditBox::ScrollToCaret(float caretOffset)
{
    const int32_t left = insetLeft;
    const int32_t visibleRight = width - insetRight - left - 1;
    const int32_t caretPixel = static_cast<int32_t>(caretOffset);
    const int32_t onScreen = static_cast<int32_t>(static_cast<float>(left) - scrollOffset + static_cast<float>(caretPixel));
    const float textRight = std::ceil(textWidth) + static_cast<float>(left);
    // With width 100 and side insets of 4, visibleRight is 91. A caret at 150 sets the offset to
    // 59 and shows at 4 - 59 + 150 = 95, the last client pixel. The second case brings a caret
    // left of the client area to its left edge; the third pulls the text right when a deletion
    // leaves a gap behind its end.
    if (onScreen > visibleRight)
        scrollOffset = static_cast<float>(caretPixel - visibleRight);
    else if (onScreen < left)
        scrollOffset += static_cast<float>(onScreen - left);
    else if (static_cast<float>(visibleRight) > textRight - scrollOffset)
        scrollOffset = textRight - static_cast<float>(visibleRight);
}

void KEditBox::Draw(float drawX, float drawY, KRenderer2D& renderer)
{
    DrawFrame(drawX, drawY, renderer);
    KFont* found = GetFont(true);
    if (!found) return;
    float caretOffset = 0;
    found->MeasureText(Gui().currentTextStyle, text.Text(), caretOffset, static_cast<int>(caret));
    // Must come before HorizontalOffset, which subtracts the scroll offset while the text
    // overflows.
    if (overflow) ScrollToCaret(caretOffset);
    const float across = HorizontalOffset();
    const float down = VerticalOffset();
    if (!text.IsEmpty()) DrawText(*found, drawX, drawY, renderer);
    if (Gui().focusedWidget == this && (caretClock & kCaretBlinkBit))
        DrawCaret(drawX + across + caretOffset, drawY + down, found->GetHeight(Gui().currentTextStyle), renderer);
}

void KEditBox::DrawFrame(float drawX, float drawY, KRenderer2D& renderer)
{
    renderer.FillRect(drawX, drawY, static_cast<float>(width), static_cast<float>(height), kFrameColour);
}

void KEditBox::DrawCaret(float drawX, float drawY, float caretHeight, KRenderer2D& renderer)
{
    renderer.FillRect(drawX, drawY, kCaretWidth, caretHeight, kCaretColour);
}

}  // namespace KEngine
