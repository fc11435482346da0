// KLabel: one line of text in the client area, aligned by the low four bits (horizontal) and the
// next four (vertical) of its alignment, and clipped to the client area.
#pragma once

#include "engine/foundation/KUString.h"
#include "engine/gui/KWidget.h"

namespace KEngine {

constexpr uint32_t kAlignLeft = 0x00, kAlignRight = 0x01, kAlignCentreX = 0x02;
constexpr uint32_t kAlignTop = 0x00, kAlignBottom = 0x10, kAlignCentreY = 0x20;
constexpr uint32_t kAlignHorizontalMask = 0x0F, kAlignVerticalMask = 0xF0;

class KLabel : public KWidget {
public:
    KLabel() = default;
    ~KLabel() override = default;

    // Keeps the measured width and re-checks only whether it overflows.
    void SetSize(int32_t newWidth, int32_t newHeight) override;
    void SetFont(KFont* newFont) override;
    void SetTextStyle(bool own, const TextStyle& style) override;
    void Draw(float drawX, float drawY, KRenderer2D& renderer) override;
    virtual void SetText(const KUString& newText);

    // Width and height of the text in the effective font and style; returns the overflow flag.
    bool Measure();
    void SizeToTextWidth(int32_t newHeight);
    void SizeToText();

    void SetAlignment(uint32_t newAlignment) { alignment = newAlignment; }
    const KUString& Text() const { return text; }
    float TextWidth() const { return textWidth; }
    float TextHeight() const { return textHeight; }
    bool Overflows() const { return overflow; }

protected:
    float HorizontalOffset() const;
    float VerticalOffset() const;
    // Draws the text at the label's offsets, clipped to the client area, in the font that
    // GetFont (true) found; that call has set the current text style.
    void DrawText(KFont& found, float drawX, float drawY, KRenderer2D& renderer);

    KUString text;
    uint32_t alignment = 0;
    float textWidth = 0;
    float textHeight = 0;
    uint8_t overflow = 0;
    float scrollOffset = 0;  // moved only by the edit box

private:
    void CheckOverflow();
};

}  // namespace KEngine
