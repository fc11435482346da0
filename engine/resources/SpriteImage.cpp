/*
 * Turns image and frame records into textured quads for the 2D renderer, optionally scaled about
 * the drawing point and cut to a clip rectangle. Records are filled first, from a texture
 * rectangle or an animation's frames, with texture coordinates already divided by the texture
 * size; drawing then adds position and scale. Drawing ends in DrawQuad, which looks the material
 * up anew, so a record whose material is no longer live draws nothing. Clipped drawing needs the
 * reciprocal of the quad's size on screen: SpriteImage divides for it at each draw, while
 * SpriteFrame keeps the unscaled part in its table.
 */
#include "engine/resources/SpriteImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/resources/SpriteAnim.h"

namespace KEngine {

namespace {

// SpriteFrame::DrawClipped divides by the scale, so this bound also keeps that reciprocal below
// about 1000.
constexpr float kMinFrameScale = 0.001f;

// Sizes below 1 give 0 instead of a huge or infinite factor; a clipped draw then scales its
// texture shift and extent to 0. An animation frame one pixel wide arrives here with width 0,
// because its width is stored as size - 1.
float Reciprocal(float size) { return size >= 1.0f ? 1.0f / size : 0.0f; }

// The material's texture size, or false when it has none to divide by.
bool TextureSize(const KUnknownPtr<KRenderMaterial>& material, float& width, float& height)
{
    // On false, width and height keep the caller's values; FrameRectangle relies on that for its
    // zeros.
    KRenderMaterial* live = material.Live();
    if (!live || live->Width() == 0 || live->Height() == 0) return false;
    width = float(live->Width());
    height = float(live->Height());
    return true;
}

void DrawQuad(KRenderer2D& renderer, const KUnknownPtr<KRenderMaterial>& material, KColour colour, const KQuad& quad)
{
    if (KRenderMaterial* live = material.Live()) renderer.DrawQuads(live, colour, 1, &quad);
}

// Cuts one edge pair [low, high) to the clip's [clipLow, clipHigh); false without a positive overlap.
bool ClipSpan(float clipLow, float clipHigh, float& low, float& high)
{
    // Example: a clip from 10 to 20 against an edge pair from 5 to 30 moves low to 10 and high to
    // 20. A pair whose high is not above its low comes out false, so a quad given a negative size
    // by a negative scale is dropped as soon as there is a clip.
    if (clipLow < low) {
        if (!(clipHigh > low)) return false;
    } else {
        if (!(clipLow < high)) return false;
        low = clipLow;
    }
    high = std::min(high, clipHigh);
    return high > low;
}

// The quad at (x0, y0) of the given size, cut to the clip with its texture rectangle cut in
// proportion; perWidth and perHeight are 1 / the quad's size on screen.
void DrawClippedQuad(KRenderer2D& renderer, const KUnknownPtr<KRenderMaterial>& material, KColour colour,
                     const SpriteClip* clip, KQuad quad, float perWidth, float perHeight)
{
    if (clip) {
        float x0 = quad.x, x1 = quad.x + quad.width, y0 = quad.y, y1 = quad.y + quad.height;
        // Sorting the two edges turns a clip of negative width or height into an ordinary low and
        // high pair.
        const float left = std::min(clip->x, clip->x + clip->width), right = std::max(clip->x, clip->x + clip->width);
        const float top = std::min(clip->y, clip->y + clip->height), bottom = std::max(clip->y, clip->y + clip->height);
        if (!ClipSpan(left, right, x0, x1) || !ClipSpan(top, bottom, y0, y1)) return;
        // The shift must be taken before the extent shrinks, since it is a share of the uncut
        // extent. A quad from 0 to 100 with u 0 and uWidth 0.5, clipped to 25 to 75, gets u 0.25 *
        // 0.5 = 0.125 and uWidth 0.25. A negative, mirrored extent works the same way, with the
        // shift running backwards.
        quad.u += (x0 - quad.x) * perWidth * quad.uWidth;
        quad.uWidth *= (x1 - x0) * perWidth;
        quad.v += (y0 - quad.y) * perHeight * quad.vHeight;
        quad.vHeight *= (y1 - y0) * perHeight;
        quad = {x0, y0, x1 - x0, y1 - y0, quad.u, quad.v, quad.uWidth, quad.vHeight};
    }
    DrawQuad(renderer, material, colour, quad);
}

// An animation frame as an image: its offset from the hotspot (y down), size and texture rectangle.
KQuad FrameRectangle(const SpriteAnimFrame& frame)
{
    // The zeros stand when TextureSize fails: the frame then keeps its offset and size but gets an
    // empty texture rectangle.
    float textureWidth = 0.0f, textureHeight = 0.0f;
    TextureSize(frame.material, textureWidth, textureHeight);
    const float perWidth = textureWidth > 0.0f ? 1.0f / textureWidth : 0.0f;
    const float perHeight = textureHeight > 0.0f ? 1.0f / textureHeight : 0.0f;
    // top is measured upwards from the hotspot, so its negation is the upper edge with y down. The
    // texture rectangle runs between texel centres: 32 pixels at 64 are stored as x 64.5 and width
    // 31, which ends at 95.5.
    return {frame.left,           -frame.top,           frame.width,           frame.height,
            frame.x * perWidth, frame.y * perHeight, frame.width * perWidth, frame.height * perHeight};
}

}  // namespace

// [SECTION] SpriteImage

void SpriteImage::SetTexture(SpriteImage& image, const KUnknownPtr<KRenderMaterial>& material, const SpriteRect* rect,
                             const SpriteOffset* offset)
{
    float textureWidth, textureHeight;
    if (!TextureSize(material, textureWidth, textureHeight)) return;
    image.material = material;
    if (rect) {
        // The rectangle is not clamped to the texture here, unlike in SpriteFrameArray::AddRect. A
        // negative width leaves du negative, so sampling runs left from x, while the size on
        // screen stays positive.
        image.u = float(rect->x) / textureWidth;
        image.v = float(rect->y) / textureHeight;
        image.du = float(rect->width) / textureWidth;
        image.dv = float(rect->height) / textureHeight;
        image.width = std::fabs(float(rect->width));
        image.height = std::fabs(float(rect->height));
    } else {
        image.u = image.v = 0.0f;
        image.du = image.dv = 1.0f;
        image.width = textureWidth;
        image.height = textureHeight;
    }
    // Centring reads the size, so it has to follow the branch that sets it.
    image.offsetX = offset ? offset->x : -image.width / 2;
    image.offsetY = offset ? offset->y : -image.height / 2;
}

void SpriteImage::Draw(const SpriteImage& image, KRenderer2D& renderer, KColour colour, float x, float y)
{
    DrawQuad(renderer, image.material, colour,
             {x + image.offsetX, y + image.offsetY, image.width, image.height, image.u, image.v, image.du, image.dv});
}

void SpriteImage::DrawScaled(const SpriteImage& image, KRenderer2D& renderer, KColour colour, float x, float y,
                             float sx, float sy)
{
    // Offset and size scale together, so the drawing point stays fixed: offset -16 and width 32 at
    // sx 2 cover x - 32 to x + 32.
    DrawQuad(renderer, image.material, colour,
             {x + image.offsetX * sx, y + image.offsetY * sy, image.width * sx, image.height * sy, image.u, image.v,
              image.du, image.dv});
}

void SpriteImage::DrawClipped(KRenderer2D& renderer, const SpriteImage& image, const SpriteClip* clip, float x, float y,
                              float scale, KColour colour)
{
    const KQuad quad{x + image.offsetX * scale, y + image.offsetY * scale, image.width * scale, image.height * scale,
                     image.u,  image.v, image.du, image.dv};
    // A quad of size 0 makes these reciprocals infinite, but they go unused: without a clip they
    // are not read, and with one ClipSpan refuses the empty pair first.
    DrawClippedQuad(renderer, image.material, colour, clip, quad, 1.0f / quad.width, 1.0f / quad.height);
}

void SpriteImageArray::FromAnimation(const SpriteAnimation& animation, KArray<SpriteImage>& images)
{
    images.Resize(0);
    images.Resize(animation.frameCount);
    // frameCount drives the loop, so frames must hold at least that many entries.
    for (int32_t i = 0; i < animation.frameCount; ++i) {
        const SpriteAnimFrame& frame = animation.frames[i];
        const KQuad at = FrameRectangle(frame);
        // Positional initialisation: the values must follow the member order of SpriteImage, which
        // starts with the material.
        images[i] = {frame.material, at.x, at.y, at.width, at.height, at.u, at.v, at.uWidth, at.vHeight};
    }
}

// [SECTION] SpriteFrame tables

void SpriteFrame::Draw(const KArray<SpriteFrame>& table, KRenderer2D& renderer, KColour colour, float x, float y)
{
    if (table.IsEmpty()) return;
    const SpriteFrame& frame = table[0];
    DrawQuad(renderer, frame.material, colour,
             {x + frame.offsetX, y + frame.offsetY, frame.width, frame.height, frame.u, frame.v, frame.du, frame.dv});
}

void SpriteFrame::DrawClipped(int index, KRenderer2D& renderer, const KArray<SpriteFrame>& table, const SpriteClip* clip,
                              float x, float y, float scale, KColour colour)
{
    // Written as a negated comparison so that a NaN scale is refused too.
    if (!table.IsValidIndex(index) || !(scale > kMinFrameScale)) return;
    const SpriteFrame& frame = table[index];
    const KQuad quad{x + frame.offsetX * scale, y + frame.offsetY * scale, frame.width * scale, frame.height * scale,
                     frame.u,  frame.v, frame.du, frame.dv};
    // 1 / (width * scale) is the stored inverse times this, which saves a division per axis.
    const float perScale = 1.0f / scale;
    DrawClippedQuad(renderer, frame.material, colour, clip, quad, frame.inverseWidth * perScale,
                    frame.inverseHeight * perScale);
}

bool SpriteFrameArray::AddRect(KArray<SpriteFrame>& table, const KUnknownPtr<KRenderMaterial>& material,
                               const SpriteRect* rect, const SpriteOffset* offset)
{
    float textureWidth, textureHeight;
    if (!TextureSize(material, textureWidth, textureHeight)) return false;
    // First and last texel of each axis, clamped into the texture.
    auto span = [](int32_t start, int32_t size, float limit, float& low, float& extent) {
        // 64-bit sums keep start + size from overflowing. On a 256-texel axis, start 250 and size
        // 10 give first 250 and final 255, so low is 250 and extent 6. Since both ends are
        // counted, extent is at least 1, even for a rectangle wholly beyond the texture.
        const int64_t last = int64_t(limit) - 1;
        const int64_t first = std::clamp<int64_t>(start, 0, last);
        const int64_t final = std::clamp<int64_t>(int64_t(start) + size - 1, 0, last);
        low = float(std::min(first, final));
        extent = float(std::llabs(final - first) + 1);
    };
    float left = 0.0f, top = 0.0f, width = textureWidth, height = textureHeight;
    if (rect) {
        span(rect->x, rect->width, textureWidth, left, width);
        span(rect->y, rect->height, textureHeight, top, height);
    }
    // Appending comes after the texture check, so a refused material leaves the table as it was.
    SpriteFrame& frame = table.Append(SpriteFrame{});
    frame.material = material;
    frame.u = left / textureWidth;
    frame.v = top / textureHeight;
    frame.du = width / textureWidth;
    frame.dv = height / textureHeight;
    frame.width = width;
    frame.height = height;
    frame.offsetX = offset ? offset->x : -width / 2;
    frame.offsetY = offset ? offset->y : -height / 2;
    frame.inverseWidth = Reciprocal(width);
    frame.inverseHeight = Reciprocal(height);
    return true;
}

void SpriteFrameArray::FromAnimation(const SpriteAnimation& animation, KArray<SpriteFrame>& table)
{
    table.Resize(0);
    table.Resize(animation.frameCount);
    for (int32_t i = 0; i < animation.frameCount; ++i) {
        const SpriteAnimFrame& frame = animation.frames[i];
        const KQuad at = FrameRectangle(frame);
        // SpriteFrame holds its material after the texture rectangle, so this order differs from
        // the one for SpriteImage.
        table[i] = {at.x,          at.y,           at.width,       at.height, at.u, at.v, at.uWidth, at.vHeight,
                    frame.material, Reciprocal(at.width), Reciprocal(at.height)};
    }
}

}  // namespace KEngine
