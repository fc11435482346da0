#include "game/ui/Slider.h"

#include <algorithm>

#include "engine/resources/KMaterial.h"

using namespace KEngine;

namespace {

// The track starts 20 pixels in and ends 20 before the right edge; the knob's centre runs from
// 10 pixels into the track to 10 before its end, so a value maps to local x = 30 + value x
// (width - 59).
constexpr int32_t kTrackInset = 20;
constexpr int32_t kTrackHeight = 32;
constexpr int32_t kValueOrigin = 30;
constexpr int32_t kValueSpanLoss = 59;
constexpr float kDisabledDim = 0.7f;

constexpr float kImageWidth = 128.0f;
constexpr float kCapWidth = 19, kMiddleTileWidth = 14, kKnobWidth = 18;
constexpr float kLeftCapColumn = 6, kMiddleColumn = 42, kKnobColumn = 72, kRightCapColumn = 103;

KQuad Column(float x, float y, float width, float column, float columnWidth)
{
    return {x, y, width, float(kTrackHeight), column / kImageWidth, 0.0f, columnWidth / kImageWidth, 1.0f};
}

}  // namespace

Slider::~Slider() = default;

void Slider::LoadSliderMaterial()
{
    if (!material.Live()) material = KMaterial::GetMaterial(kSliderMaterialName);
}

float Slider::GetValue() const { return std::clamp(value, 0.0f, 1.0f); }

void Slider::OnMouse(const MouseState& previous, const MouseState& current)
{
    Guard self(this);
    if (current.buttons[0]) {
        if (!previous.buttons[0]) SetCapture(true);
        // Without room for a track (width 59 or less) the mapping would divide by zero or turn
        // the slider round: the value stays.
        const int32_t span = width - kValueSpanLoss;
        if (self.Alive() && span > 0) {
            int32_t localX = current.x, localY = current.y;
            ScreenToLocal(localX, localY);
            const float old = GetValue();
            value = float(localX - kValueOrigin) / float(span);
            if (GetValue() != old) SendCommand(0);
        }
    } else if (previous.buttons[0] && Gui().hotWidget == this) {
        SetCapture(false);
    }
    if (self.Alive()) KWidget::OnMouse(previous, current);
}

void Slider::Draw(float drawX, float drawY, KRenderer2D& renderer)
{
    KRenderMaterial* live = material.Live();
    if (!live) return;
    KColour tint = colour;
    if (!enabled) {
        tint.r *= kDisabledDim;
        tint.g *= kDisabledDim;
        tint.b *= kDisabledDim;
    }
    const float trackWidth = float(width - 2 * kTrackInset);
    const float tx = drawX + kTrackInset;
    const float ty = drawY + float(height - kTrackHeight) / 2;

    const KQuad leftCap = Column(tx, ty, kCapWidth, kLeftCapColumn, kCapWidth);
    const KQuad rightCap = Column(tx + trackWidth - kCapWidth, ty, kCapWidth, kRightCapColumn, kCapWidth);
    renderer.DrawQuads(live, tint, 1, &leftCap);
    renderer.DrawQuads(live, tint, 1, &rightCap);
    const KQuad middle = Column(tx + kCapWidth, ty, trackWidth - 2 * kCapWidth, kMiddleColumn, kMiddleTileWidth);
    if (middle.width > 0) renderer.DrawTiledQuad(live, tint, middle, kMiddleTileWidth, float(kTrackHeight), true, false);
    if (enabled) {
        // The knob stands at the track's start when there is no track to run along.
        const float run = std::max(trackWidth - kCapWidth, 0.0f);
        const KQuad knob = Column(tx + 1 + GetValue() * run, ty, kKnobWidth, kKnobColumn, kKnobWidth);
        renderer.DrawQuads(live, tint, 1, &knob);
    }
    KWidget::Draw(drawX, drawY, renderer);
}
