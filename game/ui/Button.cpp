/*
 * Draws a text button whose colours follow the pointer and the enabled state, and plays its
 * sounds. Each Draw starts again from baseTextColour, so dimming does not build up from one
 * drawing to the next.
 */
#include "game/ui/Button.h"

#include "engine/platform/sound/Sound.h"

using namespace KEngine;

namespace {

constexpr float kNotHotDim = 0.7f;
constexpr float kDisabledAlpha = 0.5f;
constexpr float kDisabledFrameGrey = 0.5f;
constexpr float kNotHotFrameGrey = 0.75f;

// False when the widget or any ancestor is disabled.
bool IsEnabledWithAncestors(const KWidget* widget)
{
    for (; widget; widget = widget->Parent())
        if (!widget->IsEnabled()) return false;
    return true;
}

}  // namespace

Button::~Button() = default;

void Button::SetSize(int32_t newWidth, int32_t newHeight)
{
    KLabel::SetSize(newWidth, newHeight);
    frame.SetSize(newWidth, newHeight);
}

void Button::SetFramed(bool flag)
{
    // Turning the frame off keeps its material loaded until ReleaseResources.
    if (flag) frame.LoadFrameMaterial();
    framed = flag;
    const int32_t inset = flag ? kButtonFramedInset : 0;
    // Only the side insets change; without a frame they return to 0.
    SetInsets(inset, inset, insetTop, insetBottom);
}

void Button::ReleaseResources()
{
    frame.ReleaseFrameMaterial();
    if (parent) Detach(parent);
}

void Button::OnMouseDown(int button)
{
    PlaySound(kButtonClickSound);
    KButton::OnMouseDown(button);
}

void Button::OnMouseEnter()
{
    if (IsEnabledWithAncestors(this)) PlaySound(kButtonHoverSound);
}

void Button::Draw(float drawX, float drawY, KRenderer2D& renderer)
{
    // The style inherited at the first drawing becomes the button's own, so that its colour can
    // follow the state without touching the parent's.
    GetFont(true);
    SetTextStyle(true, Gui().currentTextStyle);

    const bool hot = Gui().hotWidget == this;
    const bool enabled = IsEnabledWithAncestors(this);
    TextStyle style = textStyle;
    style.red = baseTextColour.r;
    style.green = baseTextColour.g;
    style.blue = baseTextColour.b;
    style.alpha = baseTextColour.a;
    // Both effects can apply: a base red of 1.0 and alpha of 1.0 become 0.7 and 0.5 on a disabled
    // button without the pointer.
    if (!hot) {
        style.red *= kNotHotDim;
        style.green *= kNotHotDim;
        style.blue *= kNotHotDim;
    }
    if (!enabled) style.alpha *= kDisabledAlpha;
    textStyle = style;

    if (framed) {
        // Disabled wins over the pointer, giving 0.5 either way; the frame keeps the full base
        // alpha while the text's is halved.
        const float grey = !enabled ? kDisabledFrameGrey : !hot ? kNotHotFrameGrey : 1.0f;
        frame.tint = KColour{grey, grey, grey, baseTextColour.a};
        // Drawn before the label, so the text lies on top.
        frame.Draw(drawX, drawY, renderer);
    }
    KLabel::Draw(drawX, drawY, renderer);
}
