// The software rasteriser: textured, colour-shaded convex polygons (triangles and parallelograms)
// into a 32-bit surface, with the top-left fill rule at pixel centres.
//
// Deterministic: plane equations are evaluated in double, stepping along a span is 16.16 fixed
// point, and every float-to-integer conversion is range-checked first.
#pragma once

#include <cstdint>

namespace KEngine::Render {

// Pixels [x0, x1) x [y0, y1).
struct ClipBox {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    bool IsEmpty() const { return x0 >= x1 || y0 >= y1; }
};

// The smallest box holding both; an empty box adds nothing, and two give the zero box.
ClipBox BoxAround(const ClipBox& a, const ClipBox& b);

// Pixels are 0xAARRGGBB (bytes B, G, R, A in memory).
struct Surface {
    uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int pitch = 0;  // pixels from one row to the next
    // When set, grows to hold every pixel that drawing writes, so that the owner of the surface
    // knows which part of it a frame has touched.
    ClipBox* touched = nullptr;
};

struct TextureView {
    const uint32_t* texels = nullptr;  // null: untextured
    int width = 0;
    int height = 0;
};

enum class Filter : uint8_t { Nearest, Bilinear };
enum class AddressMode : uint8_t { Clamp, Wrap };
enum class Blend : uint8_t { Opaque, Alpha, Multiply, Additive };

// A stage's blend mode number as the rasteriser draws it; unknown numbers blend by alpha.
Blend BlendFromMode(int32_t mode);

struct RasterState {
    TextureView texture;
    Filter filter = Filter::Nearest;
    AddressMode addressU = AddressMode::Clamp;
    AddressMode addressV = AddressMode::Clamp;
    Blend blend = Blend::Alpha;
    bool alphaTest = false;
    uint8_t alphaReference = 255;  // with the alpha test, a pixel is drawn when its alpha >= this
    bool alphaMask = false;        // the texture gives only alpha: its texels count as white
    ClipBox clip;                  // within the surface
};

struct RasterVertex {
    float x = 0.0f;  // pixels
    float y = 0.0f;
    float u = 0.0f;  // texture coordinates, 0..1 across the texture
    float v = 0.0f;
    uint32_t colour = 0xFFFFFFFF;  // 0xAARRGGBB, multiplies the texel
};

void DrawTriangle(const Surface& surface, const RasterState& state, const RasterVertex& a,
                  const RasterVertex& b, const RasterVertex& c);

// Corners in order around the shape, with corner 3 = corner 0 + corner 2 - corner 1 in position
// and attributes (rectangles and rotated rectangles): drawn in one pass, without a diagonal seam.
void DrawParallelogram(const Surface& surface, const RasterState& state, const RasterVertex corners[4]);

// The fast paths for common states are on unless a test turns them off, to draw the same picture
// through the general path: both must give the same bytes.
void SetFastPathsEnabled(bool enabled);

// The colour as 0xAARRGGBB, each channel clamped to 0..1 and rounded; NaN gives 0.
uint32_t PackColour(float r, float g, float b, float a);

}  // namespace KEngine::Render
