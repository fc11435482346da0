// Images drawn straight through the 2D renderer as one textured quad each: SpriteImage (a
// material and a texture rectangle) and SpriteFrame (an entry of a frame table), made from a
// rectangle of a material's texture or from the frames of a sprite animation.
#pragma once

#include <cstdint>

#include "engine/foundation/KArray.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/platform/KRenderDevice.h"
#include "engine/platform/KRenderer2D.h"

namespace KEngine {

struct SpriteAnimation;

// A pixel rectangle of a texture; a negative width or height mirrors.
struct SpriteRect {
    int32_t x, y, width, height;
};

// A clip rectangle in screen pixels; a negative width or height reaches left or up.
struct SpriteClip {
    float x, y, width, height;
};

struct SpriteOffset {
    float x, y;
};

struct SpriteImage {
    KUnknownPtr<KRenderMaterial> material;
    float offsetX = 0.0f, offsetY = 0.0f;  // top-left corner relative to the drawing point
    float width = 0.0f, height = 0.0f;
    float u = 0.0f, v = 0.0f, du = 0.0f, dv = 0.0f;

    // Null rect: the whole texture; null offset: centred. A material without a live texture of
    // some size leaves the image as it was.
    static void SetTexture(SpriteImage& image, const KUnknownPtr<KRenderMaterial>& material, const SpriteRect* rect,
                           const SpriteOffset* offset);
    static void Draw(const SpriteImage& image, KRenderer2D& renderer, KColour colour, float x, float y);
    static void DrawScaled(const SpriteImage& image, KRenderer2D& renderer, KColour colour, float x, float y, float sx,
                           float sy);
    // Null clip: DrawScaled at scale; else only the positive overlap with the clip is drawn.
    static void DrawClipped(KRenderer2D& renderer, const SpriteImage& image, const SpriteClip* clip, float x, float y,
                            float scale, KColour colour);
};

struct SpriteFrame {
    float offsetX = 0.0f, offsetY = 0.0f;
    float width = 0.0f, height = 0.0f;
    float u = 0.0f, v = 0.0f, du = 0.0f, dv = 0.0f;
    KUnknownPtr<KRenderMaterial> material;
    float inverseWidth = 0.0f, inverseHeight = 0.0f;  // 0 below a size of 1

    // The table's first frame at (x, y), unscaled; nothing for an empty table.
    static void Draw(const KArray<SpriteFrame>& table, KRenderer2D& renderer, KColour colour, float x, float y);
    // Nothing for an index outside the table or a scale up to 0.001.
    static void DrawClipped(int index, KRenderer2D& renderer, const KArray<SpriteFrame>& table, const SpriteClip* clip,
                            float x, float y, float scale, KColour colour);
};

struct SpriteImageArray {
    static void FromAnimation(const SpriteAnimation& animation, KArray<SpriteImage>& images);
};

struct SpriteFrameArray {
    // Appends the rectangle (clamped to the texture; null: the whole texture); false when the
    // material has no live texture of some size.
    static bool AddRect(KArray<SpriteFrame>& table, const KUnknownPtr<KRenderMaterial>& material,
                        const SpriteRect* rect, const SpriteOffset* offset);
    static void FromAnimation(const SpriteAnimation& animation, KArray<SpriteFrame>& table);
};

}  // namespace KEngine
