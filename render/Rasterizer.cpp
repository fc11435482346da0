#include "render/Rasterizer.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/KMaterialDesc.h"

namespace KEngine::Render {

namespace {

// [SECTION] Fixed point and safe conversions

constexpr int kFracBits = 16;
constexpr double kFixedOne = 65536.0;
constexpr int64_t kHalfTexel = int64_t(1) << (kFracBits - 1);
// Texel coordinates beyond 2^31 texels are meaningless; the bound keeps the 16.16 value in range.
constexpr double kFixedLimit = 140737488355328.0;  // 2^47

int64_t ToFixed(double value)
{
    double scaled = value * kFixedOne;
    if (std::isnan(scaled)) return 0;
    scaled = std::clamp(scaled, -kFixedLimit, kFixedLimit);
    return static_cast<int64_t>(std::floor(scaled + 0.5));
}

// The first pixel whose centre lies at or right of x, limited to [lo, hi].
int FirstPixelAtOrAfter(double x, int lo, int hi)
{
    double pixel = std::ceil(x - 0.5);
    if (!(pixel > lo)) return lo;  // also NaN
    if (pixel > hi) return hi;
    return static_cast<int>(pixel);
}

inline uint32_t Mul255(uint32_t a, uint32_t b)
{
    uint32_t x = a * b + 128;
    return (x + (x >> 8)) >> 8;
}

inline uint32_t Modulate(uint32_t texel, uint32_t colour)
{
    uint32_t a = Mul255(texel >> 24, colour >> 24);
    uint32_t r = Mul255((texel >> 16) & 0xFF, (colour >> 16) & 0xFF);
    uint32_t g = Mul255((texel >> 8) & 0xFF, (colour >> 8) & 0xFF);
    uint32_t b = Mul255(texel & 0xFF, colour & 0xFF);
    return (a << 24) | (r << 16) | (g << 8) | b;
}

// Weighted mean of two pixels, weight 0..255 of b in 1/256.
inline uint32_t Lerp256(uint32_t a, uint32_t b, uint32_t weight)
{
    uint32_t inverse = 256 - weight;
    uint32_t rb = ((((a & 0x00FF00FF) * inverse) + ((b & 0x00FF00FF) * weight)) >> 8) & 0x00FF00FF;
    uint32_t ag = ((((a >> 8) & 0x00FF00FF) * inverse) + (((b >> 8) & 0x00FF00FF) * weight)) & 0xFF00FF00;
    return rb | ag;
}

// [SECTION] Span context and the pieces of a span

struct SpanContext {
    const uint32_t* texels = nullptr;
    int width = 0;
    int height = 0;
    AddressMode addressU = AddressMode::Clamp;
    AddressMode addressV = AddressMode::Clamp;
    bool alphaTest = false;
    uint32_t alphaReference = 0;
    uint32_t colour = 0xFFFFFFFF;  // the constant colour, or the solid fill
};

struct SpanCursor {
    int64_t u = 0, v = 0, du = 0, dv = 0;  // texel coordinates, 16.16
    int32_t c[4] = {}, dc[4] = {};         // a, r, g, b in 0..255, 16.16
};

inline int Address(int64_t index, int size, AddressMode mode)
{
    if (mode == AddressMode::Clamp) return index < 0 ? 0 : index >= size ? size - 1 : static_cast<int>(index);
    if ((size & (size - 1)) == 0) return static_cast<int>(index & (size - 1));
    int64_t wrapped = index % size;
    return static_cast<int>(wrapped < 0 ? wrapped + size : wrapped);
}

struct FetchSolid {
    static uint32_t Get(const SpanContext& ctx, const SpanCursor&) { return ctx.colour; }
};
struct FetchWhite {
    static uint32_t Get(const SpanContext&, const SpanCursor&) { return 0xFFFFFFFF; }
};
struct FetchNearest {
    static uint32_t Get(const SpanContext& ctx, const SpanCursor& s)
    {
        int x = Address(s.u >> kFracBits, ctx.width, ctx.addressU);
        int y = Address(s.v >> kFracBits, ctx.height, ctx.addressV);
        return ctx.texels[size_t(y) * size_t(ctx.width) + size_t(x)];
    }
};
struct FetchBilinear {
    static uint32_t Get(const SpanContext& ctx, const SpanCursor& s)
    {
        // Texel centres sit at half coordinates.
        int64_t su = s.u - kHalfTexel;
        int64_t sv = s.v - kHalfTexel;
        uint32_t fu = static_cast<uint32_t>(su >> (kFracBits - 8)) & 0xFF;
        uint32_t fv = static_cast<uint32_t>(sv >> (kFracBits - 8)) & 0xFF;
        int64_t iu = su >> kFracBits;
        int64_t iv = sv >> kFracBits;
        size_t x0 = size_t(Address(iu, ctx.width, ctx.addressU));
        size_t x1 = size_t(Address(iu + 1, ctx.width, ctx.addressU));
        const uint32_t* row0 = ctx.texels + size_t(Address(iv, ctx.height, ctx.addressV)) * size_t(ctx.width);
        const uint32_t* row1 = ctx.texels + size_t(Address(iv + 1, ctx.height, ctx.addressV)) * size_t(ctx.width);
        return Lerp256(Lerp256(row0[x0], row0[x1], fu), Lerp256(row1[x0], row1[x1], fu), fv);
    }
};

struct ShadeNone {
    static uint32_t Apply(uint32_t texel, const SpanContext&, const SpanCursor&) { return texel; }
    static void Step(SpanCursor&) {}
};
struct ShadeConstant {
    static uint32_t Apply(uint32_t texel, const SpanContext& ctx, const SpanCursor&) { return Modulate(texel, ctx.colour); }
    static void Step(SpanCursor&) {}
};
struct ShadeInterpolated {
    static uint32_t Apply(uint32_t texel, const SpanContext&, const SpanCursor& s)
    {
        uint32_t colour = 0;
        for (int i = 0; i < 4; ++i) {
            int32_t channel = std::clamp(s.c[i] >> kFracBits, 0, 255);
            colour = (colour << 8) | uint32_t(channel);
        }
        return Modulate(texel, colour);
    }
    static void Step(SpanCursor& s)
    {
        for (int i = 0; i < 4; ++i) s.c[i] += s.dc[i];
    }
};

// The frame keeps alpha 255: nothing reads it back but the presentation, which ignores it.
struct BlendOpaque {
    static uint32_t Apply(uint32_t src, uint32_t) { return src | 0xFF000000; }
};
struct BlendAlpha {
    static uint32_t Apply(uint32_t src, uint32_t dst)
    {
        uint32_t a = src >> 24;
        if (a == 0) return dst;
        if (a == 255) return src;
        uint32_t inverse = 255 - a;
        uint32_t rb = (src & 0x00FF00FF) * a + (dst & 0x00FF00FF) * inverse + 0x00800080;
        rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
        uint32_t g = ((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * inverse + 0x80;
        g = (g + (g >> 8)) >> 8;
        return 0xFF000000 | rb | (g << 8);
    }
};
struct BlendAdditive {
    static uint32_t Apply(uint32_t src, uint32_t dst)
    {
        uint32_t a = src >> 24;
        uint32_t rb = (src & 0x00FF00FF) * a + 0x00800080;
        rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
        uint32_t g = Mul255((src >> 8) & 0xFF, a);
        uint32_t sumRb = (dst & 0x00FF00FF) + rb;
        uint32_t carry = sumRb & 0x01000100;
        sumRb = (sumRb | (carry - (carry >> 8))) & 0x00FF00FF;
        uint32_t sumG = std::min<uint32_t>(((dst >> 8) & 0xFF) + g, 255);
        return 0xFF000000 | sumRb | (sumG << 8);
    }
};
// The frame times the source colour, faded towards white by the source's transparency.
struct BlendMultiply {
    static uint32_t Apply(uint32_t src, uint32_t dst)
    {
        uint32_t a = src >> 24;
        uint32_t result = 0xFF000000;
        for (int shift = 0; shift <= 16; shift += 8) {
            uint32_t s = 255 - Mul255(255 - ((src >> shift) & 0xFF), a);
            result |= Mul255((dst >> shift) & 0xFF, s) << shift;
        }
        return result;
    }
};

using SpanFn = void (*)(uint32_t* dst, int count, SpanCursor cursor, const SpanContext& ctx);

template <typename Fetch, typename Shade, typename BlendOp>
void RunSpan(uint32_t* dst, int count, SpanCursor s, const SpanContext& ctx)
{
    for (int i = 0; i < count; ++i) {
        uint32_t src = Shade::Apply(Fetch::Get(ctx, s), ctx, s);
        if (!ctx.alphaTest || (src >> 24) >= ctx.alphaReference) dst[i] = BlendOp::Apply(src, dst[i]);
        s.u += s.du;
        s.v += s.dv;
        Shade::Step(s);
    }
}

template <typename Fetch, typename Shade>
SpanFn PickBlend(Blend blend)
{
    switch (blend) {
    case Blend::Opaque: return RunSpan<Fetch, Shade, BlendOpaque>;
    case Blend::Multiply: return RunSpan<Fetch, Shade, BlendMultiply>;
    case Blend::Additive: return RunSpan<Fetch, Shade, BlendAdditive>;
    case Blend::Alpha: break;
    }
    return RunSpan<Fetch, Shade, BlendAlpha>;
}

void FillSpan(uint32_t* dst, int count, SpanCursor, const SpanContext& ctx)
{
    std::fill_n(dst, count, ctx.colour | 0xFF000000);
}

enum class Shading { None, Constant, Interpolated };

template <typename Fetch>
SpanFn PickShade(Shading shading, Blend blend)
{
    switch (shading) {
    case Shading::None: return PickBlend<Fetch, ShadeNone>(blend);
    case Shading::Constant: return PickBlend<Fetch, ShadeConstant>(blend);
    case Shading::Interpolated: break;
    }
    return PickBlend<Fetch, ShadeInterpolated>(blend);
}

// [SECTION] Polygon setup

// An attribute as a plane over the screen, through the first vertex.
struct Plane {
    double base = 0.0, dx = 0.0, dy = 0.0;
};

struct PlaneBasis {
    double x0, y0, ex1, ey1, ex2, ey2, det;

    Plane Make(double a0, double a1, double a2) const
    {
        Plane p;
        p.base = a0;
        p.dx = ((a1 - a0) * ey2 - (a2 - a0) * ey1) / det;
        p.dy = ((a2 - a0) * ex1 - (a1 - a0) * ex2) / det;
        return p;
    }
    double At(const Plane& p, double x, double y) const { return p.base + p.dx * (x - x0) + p.dy * (y - y0); }
};

double Channel(uint32_t colour, int index) { return double((colour >> (24 - 8 * index)) & 0xFF); }

// An edge from its upper to its lower end, so that two polygons sharing it compute the same x.
struct Edge {
    double xTop, yTop, yBottom, slope;
};

bool IsFinite(const RasterVertex& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.u) && std::isfinite(v.v);
}

void DrawConvex(const Surface& surface, const RasterState& state, const RasterVertex* v, int count)
{
    for (int i = 0; i < count; ++i)
        if (!IsFinite(v[i])) return;
    ClipBox clip = state.clip;
    clip.x0 = std::max(clip.x0, 0);
    clip.y0 = std::max(clip.y0, 0);
    clip.x1 = std::min(clip.x1, surface.width);
    clip.y1 = std::min(clip.y1, surface.height);
    if (clip.x0 >= clip.x1 || clip.y0 >= clip.y1 || !surface.pixels) return;

    PlaneBasis basis;
    basis.x0 = v[0].x;
    basis.y0 = v[0].y;
    basis.ex1 = double(v[1].x) - v[0].x;
    basis.ey1 = double(v[1].y) - v[0].y;
    basis.ex2 = double(v[2].x) - v[0].x;
    basis.ey2 = double(v[2].y) - v[0].y;
    basis.det = basis.ex1 * basis.ey2 - basis.ex2 * basis.ey1;
    if (basis.det == 0.0) return;

    Edge edges[4];
    int edgeCount = 0;
    double yMin = v[0].y, yMax = v[0].y;
    for (int i = 0; i < count; ++i) {
        const RasterVertex* a = &v[i];
        const RasterVertex* b = &v[(i + 1) % count];
        yMin = std::min<double>(yMin, a->y);
        yMax = std::max<double>(yMax, a->y);
        if (a->y == b->y) continue;
        if (a->y > b->y) std::swap(a, b);
        edges[edgeCount++] = {a->x, a->y, b->y, (double(b->x) - a->x) / (double(b->y) - a->y)};
    }
    int rowBegin = FirstPixelAtOrAfter(yMin, clip.y0, clip.y1);
    int rowEnd = FirstPixelAtOrAfter(yMax, clip.y0, clip.y1);
    if (rowBegin >= rowEnd) return;

    SpanContext ctx;
    const bool textured = state.texture.texels && state.texture.width > 0 && state.texture.height > 0;
    ctx.texels = state.texture.texels;
    ctx.width = state.texture.width;
    ctx.height = state.texture.height;
    ctx.addressU = state.addressU;
    ctx.addressV = state.addressV;
    ctx.alphaTest = state.alphaTest;
    ctx.alphaReference = state.alphaReference;

    const bool uniform = v[0].colour == v[1].colour && v[0].colour == v[2].colour &&
                         (count < 4 || v[0].colour == v[3].colour);
    ctx.colour = v[0].colour;
    Blend blend = state.blend;
    SpanFn span;
    if (!textured && uniform) {
        if (blend == Blend::Alpha && (ctx.colour >> 24) == 255) blend = Blend::Opaque;
        span = blend == Blend::Opaque && !ctx.alphaTest ? FillSpan : PickBlend<FetchSolid, ShadeNone>(blend);
    } else {
        Shading shading = !uniform ? Shading::Interpolated : ctx.colour == 0xFFFFFFFF ? Shading::None : Shading::Constant;
        if (!textured) span = PickShade<FetchWhite>(shading, blend);
        else if (state.filter == Filter::Bilinear) span = PickShade<FetchBilinear>(shading, blend);
        else span = PickShade<FetchNearest>(shading, blend);
    }

    Plane planeU, planeV, planeC[4];
    SpanCursor cursor;
    if (textured) {
        const double w = ctx.width, h = ctx.height;
        planeU = basis.Make(v[0].u * w, v[1].u * w, v[2].u * w);
        planeV = basis.Make(v[0].v * h, v[1].v * h, v[2].v * h);
        cursor.du = ToFixed(planeU.dx);
        cursor.dv = ToFixed(planeV.dx);
    }
    if (!uniform) {
        for (int i = 0; i < 4; ++i) {
            planeC[i] = basis.Make(Channel(v[0].colour, i), Channel(v[1].colour, i), Channel(v[2].colour, i));
            cursor.dc[i] = static_cast<int32_t>(ToFixed(std::clamp(planeC[i].dx, -256.0, 256.0)));
        }
    }

    for (int row = rowBegin; row < rowEnd; ++row) {
        const double yc = row + 0.5;
        double xLeft = INFINITY, xRight = -INFINITY;
        for (int i = 0; i < edgeCount; ++i) {
            const Edge& e = edges[i];
            if (yc < e.yTop || yc >= e.yBottom) continue;
            double x = e.xTop + (yc - e.yTop) * e.slope;
            xLeft = std::min(xLeft, x);
            xRight = std::max(xRight, x);
        }
        if (!(xLeft < xRight)) continue;
        int begin = FirstPixelAtOrAfter(xLeft, clip.x0, clip.x1);
        int end = FirstPixelAtOrAfter(xRight, clip.x0, clip.x1);
        if (begin >= end) continue;
        const double xc = begin + 0.5;
        if (textured) {
            cursor.u = ToFixed(basis.At(planeU, xc, yc));
            cursor.v = ToFixed(basis.At(planeV, xc, yc));
        }
        if (!uniform) {
            for (int i = 0; i < 4; ++i)
                cursor.c[i] = static_cast<int32_t>(ToFixed(std::clamp(basis.At(planeC[i], xc, yc), -1.0, 256.0)));
        }
        span(surface.pixels + size_t(row) * size_t(surface.pitch) + size_t(begin), end - begin, cursor, ctx);
    }
}

}  // namespace

Blend BlendFromMode(int32_t mode)
{
    switch (mode) {
    case kBlendOpaque: return Blend::Opaque;
    case kBlendMultiply: return Blend::Multiply;
    case kBlendAdditive: return Blend::Additive;
    default: return Blend::Alpha;
    }
}

uint32_t PackColour(float r, float g, float b, float a)
{
    auto channel = [](float value) -> uint32_t {
        if (!(value > 0.0f)) return 0;  // also NaN
        if (value >= 1.0f) return 255;
        return static_cast<uint32_t>(value * 255.0f + 0.5f);
    };
    return (channel(a) << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

void DrawTriangle(const Surface& surface, const RasterState& state, const RasterVertex& a, const RasterVertex& b,
                  const RasterVertex& c)
{
    const RasterVertex corners[3] = {a, b, c};
    DrawConvex(surface, state, corners, 3);
}

void DrawParallelogram(const Surface& surface, const RasterState& state, const RasterVertex corners[4])
{
    DrawConvex(surface, state, corners, 4);
}

}  // namespace KEngine::Render
