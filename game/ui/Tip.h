// Tip: a text box in a speech balloon cut from the image "mtlTipFrame", whose left half holds the
// arrow corner and whose right half the small corner, the edge and the centre pixels. The arrow's
// tip sits on a point of the screen; the balloon turns to another corner to stay on the 800 x 600
// screen when that overflows less. An optional line asks to press any key, pulsing.
//
// Tips are not widgets of the tree: their screen owns them and hands one at a time to the
// desktop as the current tip (CurrentTip.h), which draws it with DrawCurrentTip.
#pragma once

#include <cstdint>

#include "engine/foundation/KUnknownPtr.h"
#include "engine/platform/KRenderDevice.h"
#include "game/ui/TextBox.h"

constexpr const char* kTipFrameMaterialName = "mtlTipFrame";
constexpr const char* kPressAnyKeyText = "TUT_PRESSANYKEY";

// A balloon in desktop pixels.
struct TipBox {
    int32_t x, y, width, height;
};

enum TipPiece {
    kTipTopLeft,
    kTipTopRight,
    kTipBottomLeft,
    kTipBottomRight,
    kTipTopEdge,
    kTipBottomEdge,
    kTipLeftEdge,
    kTipRightEdge,
    kTipCentre,
    kTipPieceCount
};

class Tip : public TextBox {
public:
    Tip() = default;
    // A tip destroyed while current gives the slot up.
    ~Tip() override;

    // Lays the text out in the "Help" font ("Interface" for highlighted words), white at scale
    // 0.8, and places the balloon for an arrow corner (1 top-left, 2 top-right, 3 bottom-left,
    // 4 bottom-right; anything else centres the balloon on the point, without an arrow).
    void Setup(const KEngine::KUString& text, int32_t corner, int32_t pointX, int32_t pointY, float maxWidth);
    // Where a balloon of the box's size goes for a corner; only x and y change.
    static void PlaceBox(int32_t corner, TipBox& box, int32_t pointX, int32_t pointY);
    // Moves the text and the balloon down by dy pixels.
    void MoveBy(int32_t dy);
    // Stops being the current tip at once (the fade is left as it is), frees the runs and the
    // frame's material. Screens call it when they close.
    void Release();
    void AdvancePulse(float dt) { pulseClock += dt; }

    const KEngine::KQuad& Piece(TipPiece piece) const { return pieces[piece]; }
    int32_t TextX() const { return textX; }
    int32_t TextY() const { return textY; }
    bool ShowsPressAnyKey() const { return pressAnyKey; }
    float PulseClock() const { return pulseClock; }
    KEngine::KRenderMaterial* FrameMaterial() const { return frameMaterial.Live(); }

    // The owner sets it before Setup, which copies it into what drawing uses.
    uint8_t pressAnyKeyRequest = 0;

private:
    friend void DrawCurrentTip(KEngine::KRenderer2D& renderer);

    void BuildPieces(const TipBox& box, int32_t corner, int32_t pointX, int32_t pointY);

    KEngine::KUnknownPtr<KEngine::KRenderMaterial> frameMaterial;
    int32_t textX = 0, textY = 0;
    float pulseClock = 0.0f;
    KEngine::KQuad pieces[kTipPieceCount] = {};
    uint8_t pressAnyKey = 0;
};

// Draws the desktop's current tip at the tip alpha: the balloon, the text, the press-any-key line.
void DrawCurrentTip(KEngine::KRenderer2D& renderer);
// The press-any-key text and style are taken at the first drawing that shows them and kept; this
// forgets them, for a reload of the localisation tables or the fonts.
void ForgetPressAnyKeyLine();
