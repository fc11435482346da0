/*
 * Sizes a speech balloon around laid-out text, picks the corner for its arrow and draws the
 * current one. Setup runs the text layout, turns the balloon away from the screen edges with
 * PlaceBox and has BuildPieces store nine quads in screen pixels. DrawCurrentTip works from those
 * stored values: quads first, text over them, the pulsing line last. It finds the tip through the
 * pointer in CurrentTip(), so the destructor and Release clear that pointer when it names their
 * tip.
 */
#include "game/ui/Tip.h"

#include <cmath>

#include "engine/resources/KFont.h"
#include "engine/resources/KMaterial.h"
#include "game/ui/CurrentTip.h"
#include "game/ui/FontSlots.h"

using namespace KEngine;

namespace {

constexpr int32_t kScreenWidth = 800, kScreenHeight = 600;
constexpr int32_t kPointGap = 16;          // between the point and the balloon's corner
constexpr int32_t kTextMarginX = 20, kTextMarginY = 10;
constexpr int32_t kPressAnyKeyRoom = 60;   // below the text instead of the margin of 20
constexpr float kTextScale = 0.8f;
constexpr float kArrowSize = 32, kCornerSize = 16;
constexpr float kPulseDepth = 0.05f, kPulseRate = 4.0f;
constexpr float kPressAnyKeyGap = 10, kPressAnyKeyLine = 30;

// Right and bottom corners are the left and top ones mirrored.
bool IsRightCorner(int32_t corner) { return corner == 2 || corner == 4; }
bool IsBottomCorner(int32_t corner) { return corner == 3 || corner == 4; }

// How far a balloon sticks out on each side (negative: room left).
int32_t LeftOverflow(const TipBox& box) { return -box.x; }
int32_t RightOverflow(const TipBox& box) { return box.x + box.width - kScreenWidth; }
int32_t TopOverflow(const TipBox& box) { return -box.y; }
int32_t BottomOverflow(const TipBox& box) { return box.y + box.height - kScreenHeight; }

// The text and the "Interface" style of the first drawing that shows the line.
struct PressAnyKeyLine {
    bool taken = false;
    KUString text;
    TextStyle style;
};

PressAnyKeyLine& PressAnyKey()
{
    static PressAnyKeyLine line;
    return line;
}

}  // namespace

Tip::~Tip()
{
    if (CurrentTip().tip == this) CurrentTip().tip = nullptr;
}

// Corner 1 at point (100, 100) puts the box at (116, 116); corner 2 with a box 240 wide puts x at
// 100 - 240 - 16 = -156.
void Tip::PlaceBox(int32_t corner, TipBox& box, int32_t pointX, int32_t pointY)
{
    switch (corner) {
    case 1: box.x = pointX + kPointGap; box.y = pointY + kPointGap; break;
    case 2: box.x = pointX - box.width - kPointGap; box.y = pointY + kPointGap; break;
    case 3: box.x = pointX + kPointGap; box.y = pointY - box.height - kPointGap; break;
    case 4: box.x = pointX - box.width - kPointGap; box.y = pointY - box.height - kPointGap; break;
    default: box.x = pointX - box.width / 2; box.y = pointY - box.height / 2; break;
    }
}

void Tip::Setup(const KUString& text, int32_t corner, int32_t pointX, int32_t pointY, float maxWidth)
{
    frameMaterial = KMaterial::GetMaterial(kTipFrameMaterialName);
    // Fonts and style come before SetText, which measures with them; the box comes after it, as it
    // is built from the resulting width and height.
    SetFonts(&GetFontSlot(FontSlot::kHelp), &GetFontSlot(FontSlot::kInterface));
    TextStyle style;
    style.scale = kTextScale;
    SetTextStyle(true, style);
    SetText(text, maxWidth, true);

    // A text of 200 x 50 gives a box of 240 x 70, or 240 x 110 with the press-any-key line.
    TipBox box{0, 0, width + 2 * kTextMarginX, height + (pressAnyKeyRequest ? kPressAnyKeyRoom : 2 * kTextMarginY)};
    pressAnyKey = pressAnyKeyRequest;
    PlaceBox(corner, box, pointX, pointY);
    if (corner >= 1 && corner <= 4) {
        // The other side is tried only when it sticks out less: a balloon too wide for either
        // side keeps its corner.
        auto tryCorner = [&](int32_t other, int32_t (*overflowNow)(const TipBox&), int32_t (*overflowThen)(const TipBox&)) {
            TipBox trial = box;
            PlaceBox(other, trial, pointX, pointY);
            if (overflowThen(trial) < overflowNow(box)) {
                box = trial;
                // Captured by reference, so BuildPieces puts the arrow at the corner chosen here.
                corner = other;
            }
        };
        // A box 240 wide at x = -156 from corner 2 overflows by 156 on the left; corner 1 gives x
        // = 116 and a right overflow of 116 + 240 - 800 = -444, so it wins.
        if (LeftOverflow(box) > 0 && IsRightCorner(corner))
            tryCorner(corner - 1, LeftOverflow, RightOverflow);
        else if (RightOverflow(box) > 0 && !IsRightCorner(corner))
            tryCorner(corner + 1, RightOverflow, LeftOverflow);
        // Works on the box as the sideways turn left it; a step of 2 swaps top and bottom but
        // keeps the side.
        if (TopOverflow(box) > 0 && IsBottomCorner(corner))
            tryCorner(corner - 2, TopOverflow, BottomOverflow);
        else if (BottomOverflow(box) > 0 && !IsBottomCorner(corner))
            tryCorner(corner + 2, BottomOverflow, TopOverflow);
    }
    textX = box.x + kTextMarginX;
    textY = box.y + kTextMarginY;
    BuildPieces(box, corner, pointX, pointY);
}

void Tip::BuildPieces(const TipBox& box, int32_t corner, int32_t pointX, int32_t pointY)
{
    const float X = float(box.x), Y = float(box.y), W = float(box.width), H = float(box.height);
    for (int32_t c = 1; c <= 4; ++c) {
        KQuad& quad = pieces[kTipTopLeft + c - 1];
        float size;
        if (c == corner) {
            size = kArrowSize;
            // From the point the arrow spans the gap of 16 pixels and 16 pixels of the box, ending
            // where the edge pieces begin.
            quad = {float(pointX), float(pointY), size, size, 0.0f, 0.0f, 0.5f, 1.0f};
        } else {
            size = kCornerSize;
            quad = {IsRightCorner(c) ? X + W : X, IsBottomCorner(c) ? Y + H : Y, size, size, 0.5f, 0.0f, 0.25f, 0.5f};
        }
        if (IsRightCorner(c)) {
            // Mirrors the piece: the small corner's u of 0.5 with width 0.25 becomes 0.75 with
            // width -0.25.
            quad.x -= size;
            quad.u += quad.uWidth;
            quad.uWidth = -quad.uWidth;
        }
        if (IsBottomCorner(c)) {
            quad.y -= size;
            quad.v += quad.vHeight;
            quad.vHeight = -quad.vHeight;
        }
    }
    pieces[kTipTopEdge] = {X + 16, Y, W - 31, 16, 0.75f, 0.0f, 0.0078125f, 0.5f};
    pieces[kTipBottomEdge] = {X + 16, Y + H - 16, W - 32, 16, 0.75f, 0.5f, 0.0078125f, 0.5f};
    pieces[kTipLeftEdge] = {X, Y + 16, 16, H - 32, 0.5f, 0.5f, 0.25f, 0.015625f};
    pieces[kTipRightEdge] = {X + W - 16, Y + 16, 16, H - 32, 0.75f, 0.5f, 0.25f, 0.015625f};
    pieces[kTipCentre] = {X + 16, Y + 16, W - 32, H - 32, 0.75f, 0.5f, 0.0078125f, 0.015625f};
}

void Tip::MoveBy(int32_t dy)
{
    // Runs are placed relative to the text's corner and follow it; the quads hold screen
    // positions, so each needs the shift.
    textY += dy;
    for (KQuad& piece : pieces) piece.y += float(dy);
}

void Tip::Release()
{
    if (CurrentTip().tip == this) CurrentTip().tip = nullptr;
    Clear();
    frameMaterial.Release();
}

void ForgetPressAnyKeyLine() { PressAnyKey() = PressAnyKeyLine{}; }

void DrawCurrentTip(KRenderer2D& renderer)
{
    Tip* tip = CurrentTip().tip;
    if (!tip) return;
    const float a = CurrentTip().alpha;
    const KColour colour{1, 1, 1, a};
    if (KRenderMaterial* material = tip->frameMaterial.Live()) {
        // A balloon too small for its edges leaves them out rather than drawing them mirrored.
        KQuad drawn[kTipPieceCount];
        // An empty text without the press-any-key line gives a 40 x 20 box, whose side edges and
        // centre are -12 high and drop out here.
        int count = 0;
        for (const KQuad& piece : tip->pieces)
            if (piece.width > 0 && piece.height > 0) drawn[count++] = piece;
        renderer.DrawQuads(material, colour, count, drawn);
    }
    tip->tint = colour;
    tip->Draw(float(tip->textX), float(tip->textY), renderer);

    if (!tip->pressAnyKey) return;
    const FontRecord& slot = GetFontSlot(FontSlot::kInterface);
    if (!slot.font) return;
    PressAnyKeyLine& line = PressAnyKey();
    if (!line.taken) {
        line.text = KUString::GetLocal(kPressAnyKeyText);
        line.style = slot.style;
        line.taken = true;
    }
    // A copy, so the fade and the pulse never alter the kept style.
    TextStyle style = line.style;
    style.red = style.green = style.blue = 1;
    style.alpha = a;
    // Swings between 0.75 and 0.85; measuring at this same scale below keeps the line centred
    // while it pulses.
    style.scale = kTextScale - kPulseDepth * std::sin(kPulseRate * tip->pulseClock);
    float textWidth = 0;
    slot.font->MeasureText(style, line.text.Text(), textWidth, -1);
    const float x = float(tip->textX) + (float(tip->Width()) - textWidth) / 2;
    // The line is centred in a band 30 high that starts 10 below the text; of the 50 pixels the
    // balloon has under the text, 10 remain as margin.
    const float y = float(tip->textY + tip->Height()) + kPressAnyKeyGap +
                    (kPressAnyKeyLine - slot.font->GetHeight(style)) / 2;
    slot.font->DrawText(style, renderer, x, y, line.text.Text(), -1);
}
