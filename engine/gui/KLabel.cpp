/*
 * Keeps a measured width, height and overflow flag beside the text and derives alignment, clipping
 * and automatic sizing from them. Changes of text, font or style through the label measure again,
 * while a new size only repeats the overflow check. Drawing measures by itself when a cached
 * dimension is still zero.
 */
#include "engine/gui/KLabel.h"

#include <cmath>

#include "engine/platform/KRenderer2D.h"
#include "engine/resources/KFont.h"

namespace KEngine {

void KLabel::CheckOverflow()
{
    // An exact fit is no overflow: a client width of 92 holds a text of 92 but not one of 92.5.
    // When the flag flips, the old scroll offset no longer applies.
    uint8_t now = (width - insetRight - insetLeft) < textWidth;
    if (now != overflow) scrollOffset = 0;
    overflow = now;
}

bool KLabel::Measure()
{
    textWidth = textHeight = 0;
    KFont* found = GetFont(true);
    // Without a font the size stays zero and the overflow flag keeps its last value.
    if (!found) return overflow;
    const TextStyle& style = Gui().currentTextStyle;
    textHeight = found->GetHeight(style);
    found->MeasureText(style, text.Text(), textWidth, -1);
    CheckOverflow();
    return overflow;
}

void KLabel::SetText(const KUString& newText)
{
    text = newText;
    Measure();
}

void KLabel::SetSize(int32_t newWidth, int32_t newHeight)
{
    KWidget::SetSize(newWidth, newHeight);
    CheckOverflow();
}

void KLabel::SetFont(KFont* newFont)
{
    KWidget::SetFont(newFont);
    Measure();
}

void KLabel::SetTextStyle(bool own, const TextStyle& style)
{
    KWidget::SetTextStyle(own, style);
    Measure();
}

void KLabel::SizeToTextWidth(int32_t newHeight)
{
    // Rounding up keeps a fractional width from overflowing: 50.3 gives a client width of 51.
    SetSize(insetLeft + static_cast<int32_t>(std::ceil(textWidth)) + insetRight, newHeight);
}

void KLabel::SizeToText()
{
    SetSize(insetLeft + static_cast<int32_t>(std::ceil(textWidth)) + insetRight,
            insetTop + static_cast<int32_t>(std::ceil(textHeight)) + insetBottom);
}

float KLabel::VerticalOffset() const
{
    switch (alignment & kAlignVerticalMask) {
    case kAlignBottom: return static_cast<float>(height - insetBottom) - textHeight;
    case kAlignCentreY: return (static_cast<float>(insetTop + height - insetBottom) - textHeight) * 0.5f;
    default: return static_cast<float>(insetTop);
    }
}

float KLabel::HorizontalOffset() const
{
    // Overflowing text ignores the alignment and starts at the left inset, moved by the scroll
    // offset.
    if (overflow) return static_cast<float>(insetLeft) - scrollOffset;
    switch (alignment & kAlignHorizontalMask) {
    case kAlignRight: return static_cast<float>(width - insetRight) - textWidth;
    // With width 100, side insets of 4 and a text of 40 this gives (4 + 100 - 4 - 40) * 0.5 = 30.
    case kAlignCentreX: return (static_cast<float>(insetLeft + width - insetRight) - textWidth) * 0.5f;
    default: return static_cast<float>(insetLeft);
    }
}

void KLabel::Draw(float drawX, float drawY, KRenderer2D& renderer)
{
    if (text.IsEmpty()) return;
    if (KFont* found = GetFont(true)) DrawText(*found, drawX, drawY, renderer);
}

void KLabel::DrawText(KFont& found, float drawX, float drawY, KRenderer2D& renderer)
{
    // Catches a text that was set before any font could be found, for example before the label had
    // a parent.
    if (textWidth == 0 || textHeight == 0) Measure();
    KClipRect client{static_cast<int32_t>(RoundToNearest(drawX)) + insetLeft,
                     static_cast<int32_t>(RoundToNearest(drawY)) + insetTop, width - insetLeft - insetRight,
                     height - insetTop - insetBottom};
    if (client.width <= 0 || client.height <= 0) return;
    renderer.SetClipRect(&client);
    found.DrawText(Gui().currentTextStyle, renderer, RoundToNearest(drawX + HorizontalOffset()),
                   RoundToNearest(drawY + VerticalOffset()), text.Text(), -1);
    // Lifts the clip so that it does not cut what is drawn next.
    renderer.SetClipRect(nullptr);
}

}  // namespace KEngine
