// KRenderer2D: the drawing interface the render device hands to the overlay callback once per
// frame. Logical pixels of the 800 x 600 screen, origin top left, y down; later calls draw over
// earlier ones.
#pragma once

#include <cstdint>

namespace KEngine {

class KRenderMaterial;

// Red, green, blue, alpha in 0..1.
struct KColour {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float a = 1.0f;
};
static_assert(sizeof(KColour) == 16);

// A screen rectangle and the texture rectangle drawn into it (texture coordinates 0..1). A
// negative texture width or height mirrors the texture.
struct KQuad {
    float x, y, width, height;
    float u, v, uWidth, vHeight;
};
static_assert(sizeof(KQuad) == 32);

// A texture rectangle on a quad rotated about its centre. The corners (left, top) .. (right,
// bottom) are offsets from the centre; each offset (x, y) goes to the screen as
//   x' = m00 x + m10 y,  y' = m01 x + m11 y
// and is then added to the centre.
struct KRotatedQuad {
    float u, v, uWidth, vHeight;
    float left, top, right, bottom;
    float centreX, centreY;
    float m00, m01, m10, m11;
};
static_assert(sizeof(KRotatedQuad) == 56);

struct KClipRect {
    int32_t x, y, width, height;
};

class KRenderer2D {
public:
    virtual ~KRenderer2D() = default;
    // The logical size that coordinates refer to; 800 x 600 at the start of every frame.
    virtual uint32_t GetWidth() = 0;
    virtual uint32_t GetHeight() = 0;
    virtual void SetWidth(int width) = 0;
    virtual void SetHeight(int height) = 0;
    // Later drawing is cut to the rectangle; null removes the cut. Reset at the start of every frame.
    virtual void SetClipRect(const KClipRect* rect) = 0;
    virtual void FillRect(float x, float y, float width, float height, KColour colour) = 0;
    // Textured rectangles, the texture modulated by the colour.
    virtual void DrawQuads(KRenderMaterial* material, KColour colour, int count, const KQuad* quads) = 0;
    virtual void DrawRotatedQuads(KRenderMaterial* material, KColour colour, int count,
                                  const KRotatedQuad* quads) = 0;
    // The texture rectangle repeated in tiles of the given size over the quad along the chosen
    // axes; the last tile of a row or column is cut, with its texture rectangle cut in proportion.
    virtual void DrawTiledQuad(KRenderMaterial* material, KColour colour, const KQuad& quad, float tileWidth,
                               float tileHeight, bool repeatAcross, bool repeatDown) = 0;
};

}  // namespace KEngine
