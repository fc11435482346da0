#include "game/ui/BorderFrame.h"

#include "engine/resources/KMaterial.h"

using namespace KEngine;

namespace {

constexpr float kImageSide = 64.0f;

struct FramePiece {
    KQuad quad;
    float tileWidth, tileHeight;  // 0: drawn once
};

// The screen rectangle and the image rectangle in pixels of the 64 x 64 image.
FramePiece Piece(float x, float y, float w, float h, float imageX, float imageY, float imageW, float imageH,
                 float tileWidth = 0, float tileHeight = 0)
{
    return {{x, y, w, h, imageX / kImageSide, imageY / kImageSide, imageW / kImageSide, imageH / kImageSide},
            tileWidth,
            tileHeight};
}

}  // namespace

BorderFrame::~BorderFrame() = default;

void BorderFrame::LoadFrameMaterial()
{
    if (!material.Live()) material = KMaterial::GetMaterial(kFrameMaterialName);
}

void BorderFrame::Draw(float drawX, float drawY, KRenderer2D& renderer)
{
    KRenderMaterial* live = material.Live();
    if (!live) return;
    const float x = drawX, y = drawY, w = float(width), h = float(height);
    // Columns 0-8, 9-54, 55-63 and rows 0-19, 20-43, 44-63 of the image, doubled in width.
    const FramePiece pieces[] = {
        Piece(x - 3, y - 10, 18, 20, 0, 0, 9, 20),                      // top-left
        Piece(x + w - 15, y - 10, 18, 20, 55, 0, 9, 20),                // top-right
        Piece(x + w - 15, y + h - 10, 18, 20, 55, 44, 9, 20),           // bottom-right
        Piece(x - 3, y + h - 10, 18, 20, 0, 44, 9, 20),                 // bottom-left
        Piece(x - 3, y + 10, 18, h - 20, 0, 20, 9, 24, 18, 24),         // left edge
        Piece(x + w - 15, y + 10, 18, h - 20, 55, 20, 9, 24, 18, 24),   // right edge
        Piece(x + 15, y - 10, w - 30, 20, 9, 0, 46, 20, 92, 20),        // top edge
        Piece(x + 15, y + h - 10, w - 30, 20, 9, 44, 46, 20, 92, 20),   // bottom edge
        Piece(x + 15, y + 10, w - 30, h - 20, 9, 20, 46, 24, 92, 24),   // centre
    };
    for (const FramePiece& piece : pieces) {
        // A widget narrower or lower than the corners leaves no room for the edges: drawn with a
        // negative size they would come out mirrored, outside the widget.
        if (piece.quad.width <= 0 || piece.quad.height <= 0) continue;
        if (piece.tileWidth == 0)
            renderer.DrawQuads(live, tint, 1, &piece.quad);
        else
            renderer.DrawTiledQuad(live, tint, piece.quad, piece.tileWidth, piece.tileHeight, true, true);
    }
    KWidget::Draw(drawX, drawY, renderer);
}
