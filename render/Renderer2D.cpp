/*
 * Turns quads in logical coordinates into parallelograms for the rasteriser, scaling their corners
 * to surface pixels. A draw call with a material first copies the material's pass states, with the
 * current clip, into passStates; each quad or tile then goes through those passes in order before
 * the next one starts. For textured passes the filter is chosen per quad and written into these
 * shared states. The clip is kept in surface pixels, so a new logical size does not move a clip
 * already set.
 */
#include "render/Renderer2D.h"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <typeinfo>

#include "render/SoftwareMaterial.h"

namespace KEngine::Render {

namespace {

constexpr int kMaxLogicalSide = 65536;
// Tile indices past this are too far from the screen to place a tile exactly; such a quad is not drawn.
constexpr double kMaxTileIndex = 2147483648.0;

uint32_t Pack(const KColour& colour) { return PackColour(colour.r, colour.g, colour.b, colour.a); }

// Pixel column or row boundary of a logical coordinate, limited to the surface.
int PixelEdge(double logical, double scale, int size)
{
    // Pixel n has its centre at n + 0.5, so this is the first pixel whose centre lies on or past
    // the edge: 10.5 gives 10, 10.6 gives 11. Clip rectangles that share an edge neither overlap
    // nor leave a gap.
    double pixel = std::ceil(logical * scale - 0.5);
    if (!(pixel > 0.0)) return 0;  // also NaN
    return pixel > size ? size : int(pixel);
}

// One axis of a tiled quad: the tiles that fall inside [visibleBegin, visibleEnd).
struct TileAxis {
    // The texture range belongs to one full tile, not to the whole quad; extent is the quad's
    // length and tile the length of one repeat.
    double origin, extent, texOrigin, texExtent, tile;
    int64_t first = 0, last = 0;  // tile indices, last exclusive

    TileAxis(double origin, double extent, double texOrigin, double texExtent, double tile, bool repeat,
             double visibleBegin, double visibleEnd)
        : origin(origin), extent(extent), texOrigin(texOrigin), texExtent(texExtent), tile(tile)
    {
        if (this->extent < 0.0) {  // a negative extent mirrors: walk it from its other end
            this->origin += this->extent;
            this->extent = -this->extent;
            this->texOrigin += this->texExtent;
            this->texExtent = -this->texExtent;
        }
        // A tile below one logical pixel is not repeated: it would only cost time.
        if (!repeat || !(tile >= 1.0) || !std::isfinite(this->extent)) this->tile = this->extent;
        if (!(this->tile > 0.0)) return;
        // With origin 0, extent 100 and tile 30 there are ceil(3.33) = 4 tiles; a visible range of
        // 40 to 70 gives floor(1.33) = 1 and ceil(2.33) = 3, so tiles 1 and 2. An infinite extent
        // makes count NaN, which the negated test below rejects.
        const double count = std::ceil(this->extent / this->tile);
        const double begin = std::max(0.0, std::floor((visibleBegin - this->origin) / this->tile));
        const double end = std::min(count, std::ceil((visibleEnd - this->origin) / this->tile));
        if (!(begin < end) || !(end <= kMaxTileIndex)) return;
        first = int64_t(begin);
        last = int64_t(end);
    }
    // Screen and texture range of tile i; the last one is cut, its texture range in proportion.
    void Tile(int64_t i, double& p0, double& p1, double& t0, double& t1) const
    {
        // Both ends come from the index, not from a running sum, so a tile ends on exactly the
        // value where the next begins. With extent 100 and tile 30, tile 3 runs from 90 to 100 and
        // takes 10/30 of the texture range.
        p0 = origin + double(i) * tile;
        p1 = std::min(origin + double(i + 1) * tile, origin + extent);
        t0 = texOrigin;
        t1 = texOrigin + texExtent * ((p1 - p0) / tile);
    }
};

}  // namespace

Filter ChooseFilter(const TextureView& texture, double pixelWidth, double pixelHeight, double texWidth,
                    double texHeight)
{
    // Magnitudes are compared, so mirrored quads qualify, and exactly: 64 pixels showing 0.25 of a
    // 256-texel texture give Nearest, 65 pixels give Bilinear.
    const bool oneToOne = std::fabs(pixelWidth) == std::fabs(texWidth * texture.width) &&
                          std::fabs(pixelHeight) == std::fabs(texHeight * texture.height);
    return oneToOne ? Filter::Nearest : Filter::Bilinear;
}

// The Surface is copied, but its pixels and touched pointers still lead to the owner's memory,
// which must outlive this object.
Renderer2D::Renderer2D(const Surface& target) : target(target), logicalWidth(target.width), logicalHeight(target.height)
{
    BeginFrame();
}

void Renderer2D::BeginFrame()
{
    logicalWidth = target.width;
    logicalHeight = target.height;
    UpdateScale();
    SetClipRect(nullptr);
}

void Renderer2D::UpdateScale()
{
    scaleX = double(target.width) / logicalWidth;
    scaleY = double(target.height) / logicalHeight;
}

// A size outside 1 to kMaxLogicalSide is ignored and the old one stays, which keeps UpdateScale
// from dividing by zero.
void Renderer2D::SetWidth(int width)
{
    if (width < 1 || width > kMaxLogicalSide) return;
    logicalWidth = width;
    UpdateScale();
}

void Renderer2D::SetHeight(int height)
{
    if (height < 1 || height > kMaxLogicalSide) return;
    logicalHeight = height;
    UpdateScale();
}

void Renderer2D::SetClipRect(const KClipRect* rect)
{
    if (!rect) {
        clip = {0, 0, target.width, target.height};
        return;
    }
    // Uses the scale of this moment, so the logical size has to be set before a clip rectangle
    // that relies on it. A negative width leaves x1 at or below x0, an empty clip.
    clip.x0 = PixelEdge(rect->x, scaleX, target.width);
    clip.y0 = PixelEdge(rect->y, scaleY, target.height);
    clip.x1 = PixelEdge(double(rect->x) + rect->width, scaleX, target.width);
    clip.y1 = PixelEdge(double(rect->y) + rect->height, scaleY, target.height);
}

bool Renderer2D::PreparePasses(KRenderMaterial* material)
{
    if (!material || !material->IsAlive()) return false;
    // Particles come one call each, so the check is the cheap one: the class is final, and its
    // type alone tells this device's materials.
    static_assert(std::is_final_v<SoftwareMaterial>);
    if (typeid(*material) != typeid(SoftwareMaterial)) return false;
    auto* ours = static_cast<SoftwareMaterial*>(material);
    // Every state is overwritten on each call, so filters chosen for an earlier draw do not carry
    // over. A material without passes returns true and draws nothing.
    passStates.resize(size_t(ours->PassCount()));
    for (int i = 0; i < ours->PassCount(); ++i) {
        passStates[size_t(i)] = ours->PassState(i);
        passStates[size_t(i)].clip = clip;
    }
    return true;
}

void Renderer2D::DrawRectangle(RasterState& state, uint32_t colour, double x0, double y0, double x1, double y1,
                               double u0, double v0, double u1, double v1)
{
    const float px0 = float(x0 * scaleX), py0 = float(y0 * scaleY);
    const float px1 = float(x1 * scaleX), py1 = float(y1 * scaleY);
    // Measured on the doubles, because the float corners round: between 1000.3 and 1064.3 the
    // float step doubles at 1024, so a width of 64 could come out slightly off and select
    // Bilinear.
    if (state.texture.texels) state.filter = ChooseFilter(state.texture, (x1 - x0) * scaleX, (y1 - y0) * scaleY, u1 - u0, v1 - v0);
    const RasterVertex corners[4] = {
        {px0, py0, float(u0), float(v0), colour},
        {px1, py0, float(u1), float(v0), colour},
        {px1, py1, float(u1), float(v1), colour},
        {px0, py1, float(u0), float(v1), colour},
    };
    DrawParallelogram(target, state, corners);
}

void Renderer2D::FillRect(float x, float y, float width, float height, KColour colour)
{
    RasterState state;
    state.clip = clip;
    DrawRectangle(state, Pack(colour), x, y, double(x) + width, double(y) + height, 0, 0, 0, 0);
}

void Renderer2D::DrawQuads(KRenderMaterial* material, KColour colour, int count, const KQuad* quads)
{
    if (count <= 0 || !quads || !PreparePasses(material)) return;
    const uint32_t packed = Pack(colour);
    for (int i = 0; i < count; ++i) {
        const KQuad& q = quads[i];
        for (RasterState& state : passStates)
            DrawRectangle(state, packed, q.x, q.y, double(q.x) + q.width, double(q.y) + q.height, q.u, q.v,
                          double(q.u) + q.uWidth, double(q.v) + q.vHeight);
    }
}

void Renderer2D::DrawRotatedQuads(KRenderMaterial* material, KColour colour, int count, const KRotatedQuad* quads)
{
    if (count <= 0 || !quads || !PreparePasses(material)) return;
    const uint32_t packed = Pack(colour);
    for (int i = 0; i < count; ++i) {
        const KRotatedQuad& q = quads[i];
        const double offsets[4][2] = {{q.left, q.top}, {q.right, q.top}, {q.right, q.bottom}, {q.left, q.bottom}};
        const double u1 = double(q.u) + q.uWidth, v1 = double(q.v) + q.vHeight;
        const double texCoords[4][2] = {{q.u, q.v}, {u1, q.v}, {u1, v1}, {q.u, v1}};
        RasterVertex corners[4];
        for (int c = 0; c < 4; ++c) {
            const double ox = offsets[c][0], oy = offsets[c][1];
            // The matrix is applied to the offset from the centre: with m01 = 1, m10 = -1 and the
            // others 0, (10, 0) becomes (0, 10). Scaling follows; both steps are linear, so the
            // corners still form the parallelogram that DrawParallelogram requires.
            corners[c].x = float((q.centreX + q.m00 * ox + q.m10 * oy) * scaleX);
            corners[c].y = float((q.centreY + q.m01 * ox + q.m11 * oy) * scaleY);
            corners[c].u = float(texCoords[c][0]);
            corners[c].v = float(texCoords[c][1]);
            corners[c].colour = packed;
        }
        // Only exact zeros count as upright, so even a quarter turn is filtered. Negative m00 or
        // m11 merely mirror, and ChooseFilter ignores the sign.
        const bool axisAligned = q.m01 == 0.0f && q.m10 == 0.0f;
        const double width = (double(q.right) - q.left) * q.m00 * scaleX;
        const double height = (double(q.bottom) - q.top) * q.m11 * scaleY;
        for (RasterState& state : passStates) {
            if (state.texture.texels)
                state.filter = axisAligned ? ChooseFilter(state.texture, width, height, q.uWidth, q.vHeight)
                                           : Filter::Bilinear;
            DrawParallelogram(target, state, corners);
        }
    }
}

void Renderer2D::DrawTiledQuad(KRenderMaterial* material, KColour colour, const KQuad& quad, float tileWidth,
                               float tileHeight, bool repeatAcross, bool repeatDown)
{
    if (!PreparePasses(material) || clip.x0 >= clip.x1 || clip.y0 >= clip.y1) return;
    const uint32_t packed = Pack(colour);
    // The clip goes back to logical units, pixel 100 at scale 2 becoming 50, so the loops visit
    // only tiles near it; the rasteriser does the exact cut.
    const TileAxis across(quad.x, quad.width, quad.u, quad.uWidth, tileWidth, repeatAcross, clip.x0 / scaleX,
                          clip.x1 / scaleX);
    const TileAxis down(quad.y, quad.height, quad.v, quad.vHeight, tileHeight, repeatDown, clip.y0 / scaleY,
                        clip.y1 / scaleY);
    for (int64_t row = down.first; row < down.last; ++row) {
        double y0, y1, v0, v1;
        down.Tile(row, y0, y1, v0, v1);
        for (int64_t column = across.first; column < across.last; ++column) {
            double x0, x1, u0, u1;
            across.Tile(column, x0, x1, u0, u1);
            for (RasterState& state : passStates) DrawRectangle(state, packed, x0, y0, x1, y1, u0, v0, u1, v1);
        }
    }
}

}  // namespace KEngine::Render
