// KEditBox: a one-line text entry. Keys move the caret and edit; typed characters the font can
// draw are inserted up to the maximum length; Enter commits (command 1), Escape returns to the
// saved text, and losing the focus after a change reports it (command 0).
#pragma once

#include "engine/gui/KLabel.h"

namespace KEngine {

class KEditBox : public KLabel {
public:
    static constexpr int32_t kCaretBlinkBit = 512;  // the caret shows while the clock has this bit
    static constexpr uint32_t kNoMaxLength = 0xFFFFFFFF;

    KEditBox();

    void SetFocus(bool flag) override;
    void Update(float dt) override;
    void Draw(float drawX, float drawY, KRenderer2D& renderer) override;
    void OnMouse(const MouseState& previous, const MouseState& current) override;
    void OnKey(const KeyEvent& event) override;
    void OnChar(char16_t unit) override;
    void SetText(const KUString& newText) override;
    // The box's background and frame; ours fills the box.
    virtual void DrawFrame(float drawX, float drawY, KRenderer2D& renderer);
    // The caret at a point with the font's height; ours is a 2-pixel bar.
    virtual void DrawCaret(float drawX, float drawY, float caretHeight, KRenderer2D& renderer);

    void SetMaxLength(uint32_t length) { maxLength = length; }
    uint32_t Caret() const { return caret; }
    float ScrollOffset() const { return scrollOffset; }

protected:
    uint32_t caret = 0;
    KUString savedText;
    uint8_t changed = 0;
    int32_t caretClock = 0;
    uint32_t maxLength = kNoMaxLength;

private:
    void RemoveChar(uint32_t index);
    void ScrollToCaret(float caretOffset);
};

}  // namespace KEngine
