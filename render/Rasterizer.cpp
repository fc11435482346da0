#include "render/Rasterizer.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <utility>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "engine/platform/KMaterialDesc.h"

namespace KEngine::Render {

namespace {

bool fastPaths = true;

// [SECTION] Fixed point and safe conversions

constexpr int kFracBits = 16;
constexpr double kFixedOne = 65536.0;
constexpr int64_t kHalfTexel = int64_t(1) << (kFracBits - 1);
// Texel coordinates beyond 2^31 texels are meaningless; the bound keeps the 16.16 value in range.
constexpr double kFixedLimit = 140737488355328.0;  // 2^47

// floor() for |x| < 2^62 without a call into the maths library (this runs for every row).
inline double FloorInRange(double x)
{
    const double truncated = double(static_cast<int64_t>(x));
    return truncated - double(truncated > x);  // no branch: the rounding direction is random
}

inline int64_t ToFixed(double value)
{
    double scaled = value * kFixedOne;
    if (std::isnan(scaled)) return 0;
    scaled = std::clamp(scaled, -kFixedLimit, kFixedLimit);
    return static_cast<int64_t>(FloorInRange(scaled + 0.5));
}

// The first pixel whose centre lies at or right of x, limited to [lo, hi].
int FirstPixelAtOrAfter(double x, int lo, int hi)
{
    if (!(x > lo)) return lo;  // also NaN
    if (x > hi) return hi;
    // ceil(x - 0.5), which lies in [lo, hi] as x does
    return static_cast<int>(-FloorInRange(0.5 - x));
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

// [SECTION] Span context

struct SpanContext {
    const uint32_t* texels = nullptr;
    int width = 0;
    int height = 0;
    AddressMode addressU = AddressMode::Clamp;
    AddressMode addressV = AddressMode::Clamp;
    uint32_t alphaReference = 0;
    bool opaqueAfterTest = false;  // opaque drawing with the alpha test: passing pixels get alpha 255
    bool texelsInPlace = false;    // no shading and no alpha test: blend straight from the texture
    // Fused bilinear spans: -1 to clamp, size - 1 to wrap; du and dv times 0..7, 32-bit.
    int32_t wrapMaskU = -1;
    int32_t wrapMaskV = -1;
    int32_t laneU[8] = {}, laneV[8] = {};
    uint32_t colour = 0xFFFFFFFF;  // the constant colour, or the solid fill
};

struct SpanCursor {
    int64_t u = 0, v = 0, du = 0, dv = 0;  // texel coordinates, 16.16
    int32_t c[4] = {}, dc[4] = {};         // a, r, g, b in 0..255, 16.16
};

// A span is drawn in chunks, each in three steps over a small buffer: fetch the texels, shade
// them with the colour (and the alpha test), blend them into the surface.
constexpr int kChunk = 256;

inline int Address(int64_t index, int size, AddressMode mode)
{
    if (mode == AddressMode::Clamp) return index < 0 ? 0 : index >= size ? size - 1 : static_cast<int>(index);
    if ((size & (size - 1)) == 0) return static_cast<int>(index & (size - 1));
    int64_t wrapped = index % size;
    return static_cast<int>(wrapped < 0 ? wrapped + size : wrapped);
}

// [SECTION] Fetch: texels into the buffer, advancing the cursor

// The fetched texels: normally in out, but straight from the texture where nothing changes them.
using FetchFn = const uint32_t* (*)(uint32_t* out, int count, SpanCursor& s, const SpanContext& ctx);

const uint32_t* FetchSolid(uint32_t* out, int count, SpanCursor&, const SpanContext& ctx)
{
    std::fill_n(out, count, ctx.colour);
    return out;
}

const uint32_t* FetchWhite(uint32_t* out, int count, SpanCursor&, const SpanContext&)
{
    std::fill_n(out, count, 0xFFFFFFFFu);
    return out;
}

const uint32_t* FetchNearest(uint32_t* out, int count, SpanCursor& s, const SpanContext& ctx)
{
    if (s.dv == 0) {
        // One texel row for the whole span (every unrotated quad).
        const uint32_t* row = ctx.texels + size_t(Address(s.v >> kFracBits, ctx.height, ctx.addressV)) * size_t(ctx.width);
        const int64_t first = s.u >> kFracBits;
        if (s.du == (int64_t(1) << kFracBits) && first >= 0 && first + count <= ctx.width) {
            s.u += s.du * count;
            if (ctx.texelsInPlace) return row + first;
            std::copy(row + first, row + first + count, out);
            return out;
        }
        for (int i = 0; i < count; ++i, s.u += s.du) out[i] = row[Address(s.u >> kFracBits, ctx.width, ctx.addressU)];
        return out;
    }
    for (int i = 0; i < count; ++i, s.u += s.du, s.v += s.dv) {
        const int x = Address(s.u >> kFracBits, ctx.width, ctx.addressU);
        const int y = Address(s.v >> kFracBits, ctx.height, ctx.addressV);
        out[i] = ctx.texels[size_t(y) * size_t(ctx.width) + size_t(x)];
    }
    return out;
}

const uint32_t* FetchBilinear(uint32_t* out, int count, SpanCursor& s, const SpanContext& ctx)
{
    for (int i = 0; i < count; ++i, s.u += s.du, s.v += s.dv) {
        // Texel centres sit at half coordinates.
        const int64_t su = s.u - kHalfTexel;
        const int64_t sv = s.v - kHalfTexel;
        const uint32_t fu = static_cast<uint32_t>(su >> (kFracBits - 8)) & 0xFF;
        const uint32_t fv = static_cast<uint32_t>(sv >> (kFracBits - 8)) & 0xFF;
        const int64_t iu = su >> kFracBits;
        const int64_t iv = sv >> kFracBits;
        const size_t x0 = size_t(Address(iu, ctx.width, ctx.addressU));
        const size_t x1 = size_t(Address(iu + 1, ctx.width, ctx.addressU));
        const uint32_t* row0 = ctx.texels + size_t(Address(iv, ctx.height, ctx.addressV)) * size_t(ctx.width);
        const uint32_t* row1 = ctx.texels + size_t(Address(iv + 1, ctx.height, ctx.addressV)) * size_t(ctx.width);
        out[i] = Lerp256(Lerp256(row0[x0], row0[x1], fu), Lerp256(row1[x0], row1[x1], fu), fv);
    }
    return out;
}

// [SECTION] Shade: colour and alpha test, in place

using ShadeFn = void (*)(uint32_t* pixels, int count, SpanCursor& s, const SpanContext& ctx);

void ShadeConstant(uint32_t* pixels, int count, SpanCursor&, const SpanContext& ctx)
{
    for (int i = 0; i < count; ++i) pixels[i] = Modulate(pixels[i], ctx.colour);
}

void ShadeInterpolated(uint32_t* pixels, int count, SpanCursor& s, const SpanContext&)
{
    for (int i = 0; i < count; ++i) {
        uint32_t colour = 0;
        for (int c = 0; c < 4; ++c) {
            colour = (colour << 8) | uint32_t(std::clamp(s.c[c] >> kFracBits, 0, 255));
            s.c[c] += s.dc[c];
        }
        pixels[i] = Modulate(pixels[i], colour);
    }
}

// Texels as white with their own alpha, then shaded: a sprite drawn in one flat colour.
void ShadeMaskConstant(uint32_t* pixels, int count, SpanCursor&, const SpanContext& ctx)
{
    for (int i = 0; i < count; ++i) pixels[i] = Modulate(pixels[i] | 0x00FFFFFF, ctx.colour);
}

void ShadeMaskInterpolated(uint32_t* pixels, int count, SpanCursor& s, const SpanContext& ctx)
{
    for (int i = 0; i < count; ++i) pixels[i] |= 0x00FFFFFF;
    ShadeInterpolated(pixels, count, s, ctx);
}

// A pixel that fails becomes fully transparent, which every blend but opaque leaves out; opaque
// drawing with the test blends by alpha instead, with the passing pixels made fully opaque.
void AlphaTest(uint32_t* pixels, int count, const SpanContext& ctx)
{
    const uint32_t force = ctx.opaqueAfterTest ? 0xFF000000 : 0;
    for (int i = 0; i < count; ++i) pixels[i] = (pixels[i] >> 24) >= ctx.alphaReference ? pixels[i] | force : 0;
}

// [SECTION] Blend: the buffer into the surface
//
// Every blend leaves alpha 255 in the frame: nothing reads it back but the presentation, which
// ignores it.

// The frame times the source colour, faded towards white by the source's transparency.
inline uint32_t BlendMultiplyPixel(uint32_t src, uint32_t dst)
{
    uint32_t a = src >> 24;
    uint32_t result = 0xFF000000;
    for (int shift = 0; shift <= 16; shift += 8) {
        uint32_t s = 255 - Mul255(255 - ((src >> shift) & 0xFF), a);
        result |= Mul255((dst >> shift) & 0xFF, s) << shift;
    }
    return result;
}

using BlendFn = void (*)(uint32_t* dst, const uint32_t* src, int count);

void BlendOpaqueSpan(uint32_t* dst, const uint32_t* src, int count)
{
    for (int i = 0; i < count; ++i) dst[i] = src[i] | 0xFF000000;
}

// Four pixels at a time with SSE2 (part of every x86-64), eight with AVX2 where the processor has
// it: channel for channel the same integer arithmetic, so the same bytes everywhere. A span that
// is no whole number of blocks ends with one more block flush with its end, overlapping the last
// whole one; that block is computed from the pixels as they were before the span, so the overlap
// is written twice with the same values.
#if defined(__SSE2__)
inline __m128i AlphaOf(__m128i pixels16)
{
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels16, 0xFF), 0xFF);
}

// round(x / 255) for 16-bit lanes holding x + 128.
inline __m128i Div255(__m128i x) { return _mm_srli_epi16(_mm_add_epi16(x, _mm_srli_epi16(x, 8)), 8); }

inline __m128i Load4(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store4(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

template <typename Block>
void RunBlocks4(uint32_t* dst, const uint32_t* src, int count, Block block)
{
    if (count < 4) {
        uint32_t d[4] = {}, s[4] = {};
        std::copy(dst, dst + count, d);
        std::copy(src, src + count, s);
        Store4(d, block(Load4(s), Load4(d)));
        std::copy(d, d + count, dst);
        return;
    }
    const __m128i lastSrc = Load4(src + count - 4), lastDst = Load4(dst + count - 4);
    int i = 0;
    for (; i + 4 <= count; i += 4) Store4(dst + i, block(Load4(src + i), Load4(dst + i)));
    if (i < count) Store4(dst + count - 4, block(lastSrc, lastDst));
}

inline __m128i BlendAlpha4(__m128i s, __m128i d)
{
    const __m128i zero = _mm_setzero_si128(), c255 = _mm_set1_epi16(255), c128 = _mm_set1_epi16(128);
    __m128i halves[2];
    for (int h = 0; h < 2; ++h) {
        const __m128i s16 = h ? _mm_unpackhi_epi8(s, zero) : _mm_unpacklo_epi8(s, zero);
        const __m128i d16 = h ? _mm_unpackhi_epi8(d, zero) : _mm_unpacklo_epi8(d, zero);
        const __m128i a = AlphaOf(s16);
        halves[h] = Div255(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(s16, a), _mm_mullo_epi16(d16, _mm_sub_epi16(c255, a))), c128));
    }
    return _mm_or_si128(_mm_packus_epi16(halves[0], halves[1]), _mm_set1_epi32(int32_t(0xFF000000)));
}

void BlendAlphaSpan(uint32_t* dst, const uint32_t* src, int count) { RunBlocks4(dst, src, count, BlendAlpha4); }

#define KARVEX_AVX2 __attribute__((target("avx2")))

KARVEX_AVX2 inline __m256i Load8(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

KARVEX_AVX2 inline __m256i BlendAlpha8(__m256i s, __m256i d)
{
    const __m256i zero = _mm256_setzero_si256(), c255 = _mm256_set1_epi16(255), c128 = _mm256_set1_epi16(128);
    __m256i halves[2];
    for (int h = 0; h < 2; ++h) {
        const __m256i s16 = h ? _mm256_unpackhi_epi8(s, zero) : _mm256_unpacklo_epi8(s, zero);
        const __m256i d16 = h ? _mm256_unpackhi_epi8(d, zero) : _mm256_unpacklo_epi8(d, zero);
        const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xFF), 0xFF);
        __m256i x = _mm256_add_epi16(_mm256_mullo_epi16(s16, a), _mm256_mullo_epi16(d16, _mm256_sub_epi16(c255, a)));
        x = _mm256_add_epi16(x, c128);
        halves[h] = _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8);
    }
    return _mm256_or_si256(_mm256_packus_epi16(halves[0], halves[1]), _mm256_set1_epi32(int32_t(0xFF000000)));
}

KARVEX_AVX2 void BlendAlphaSpanAvx2(uint32_t* dst, const uint32_t* src, int count)
{
    if (count < 8) {
        BlendAlphaSpan(dst, src, count);
        return;
    }
    const __m256i lastSrc = Load8(src + count - 8), lastDst = Load8(dst + count - 8);
    int i = 0;
    for (; i + 8 <= count; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), BlendAlpha8(Load8(src + i), Load8(dst + i)));
    if (i < count) _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + count - 8), BlendAlpha8(lastSrc, lastDst));
}

// A solid colour over the surface: the colour's share of every channel is worked out once.
void BlendSolidAlphaSpan(uint32_t* dst, int count, uint32_t colour)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i s16 = _mm_unpacklo_epi8(_mm_set1_epi32(int32_t(colour)), zero);
    const __m128i a = AlphaOf(s16);
    const __m128i share = _mm_add_epi16(_mm_mullo_epi16(s16, a), _mm_set1_epi16(128));
    const __m128i inverse = _mm_sub_epi16(_mm_set1_epi16(255), a);
    const __m128i opaque = _mm_set1_epi32(int32_t(0xFF000000));
    RunBlocks4(dst, dst, count, [&](__m128i, __m128i d) {
        const __m128i lo = Div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(d, zero), inverse), share));
        const __m128i hi = Div255(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(d, zero), inverse), share));
        return _mm_or_si128(_mm_packus_epi16(lo, hi), opaque);
    });
}

void BlendAdditiveSpan(uint32_t* dst, const uint32_t* src, int count)
{
    const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128);
    const __m128i opaque = _mm_set1_epi32(int32_t(0xFF000000));
    RunBlocks4(dst, src, count, [&](__m128i s, __m128i d) {
        __m128i halves[2];
        for (int h = 0; h < 2; ++h) {
            const __m128i s16 = h ? _mm_unpackhi_epi8(s, zero) : _mm_unpacklo_epi8(s, zero);
            halves[h] = Div255(_mm_add_epi16(_mm_mullo_epi16(s16, AlphaOf(s16)), c128));
        }
        return _mm_or_si128(_mm_adds_epu8(d, _mm_packus_epi16(halves[0], halves[1])), opaque);
    });
}
#else
// One pixel at a time where there is no SSE2.
inline uint32_t BlendAlphaPixel(uint32_t src, uint32_t dst)
{
    uint32_t a = src >> 24;
    uint32_t inverse = 255 - a;
    uint32_t rb = (src & 0x00FF00FF) * a + (dst & 0x00FF00FF) * inverse + 0x00800080;
    rb = ((rb + ((rb >> 8) & 0x00FF00FF)) >> 8) & 0x00FF00FF;
    uint32_t g = ((src >> 8) & 0xFF) * a + ((dst >> 8) & 0xFF) * inverse + 0x80;
    g = (g + (g >> 8)) >> 8;
    return 0xFF000000 | rb | (g << 8);
}

inline uint32_t BlendAdditivePixel(uint32_t src, uint32_t dst)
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

void BlendAlphaSpan(uint32_t* dst, const uint32_t* src, int count)
{
    for (int i = 0; i < count; ++i) dst[i] = BlendAlphaPixel(src[i], dst[i]);
}

void BlendSolidAlphaSpan(uint32_t* dst, int count, uint32_t colour)
{
    for (int i = 0; i < count; ++i) dst[i] = BlendAlphaPixel(colour, dst[i]);
}

void BlendAdditiveSpan(uint32_t* dst, const uint32_t* src, int count)
{
    for (int i = 0; i < count; ++i) dst[i] = BlendAdditivePixel(src[i], dst[i]);
}
#endif

void BlendMultiplySpan(uint32_t* dst, const uint32_t* src, int count)
{
    for (int i = 0; i < count; ++i) dst[i] = BlendMultiplyPixel(src[i], dst[i]);
}

// [SECTION] Fused spans
//
// One colour without the alpha test, blended by alpha or added: where the processor has AVX2 a
// span is fetched, shaded and blended eight pixels at a time straight into the surface, the last
// block masked, instead of passing over a buffer once a step. The arithmetic is that of the steps
// above, so the bytes are the same.

using SpanFn = void (*)(uint32_t* dst, int count, SpanCursor& s, const SpanContext& ctx);

// A row of a shape as a fused rows routine draws it: its first pixel, its length and its 16.16
// texel start.
struct SpanRow {
    uint32_t* dst;
    int count;
    int32_t u, v;
};
// Every row of a shape (or a run of them) in one call, the set-up made once.
using RowsFn = void (*)(const SpanRow* rows, int rowCount, const SpanCursor& s, const SpanContext& ctx);

// How a fused span fetches its texels.
// TexelRow: an upright shape at one texel a pixel across, every span inside one texel row.
enum class FusedFetch : uint8_t { TexelRow, Nearest, Bilinear, BilinearInRegisters };

#if defined(__SSE2__)
KARVEX_AVX2 inline __m256i Div255x16(__m256i x) { return _mm256_srli_epi16(_mm256_add_epi16(x, _mm256_srli_epi16(x, 8)), 8); }

// Mul255 of every channel with the colour's, which colour16 holds as 16-bit lanes.
KARVEX_AVX2 inline __m256i Modulate8(__m256i s, __m256i colour16)
{
    const __m256i zero = _mm256_setzero_si256(), c128 = _mm256_set1_epi16(128);
    const __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(s, zero), colour16), c128);
    const __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(s, zero), colour16), c128);
    return _mm256_packus_epi16(Div255x16(lo), Div255x16(hi));
}

KARVEX_AVX2 inline __m256i BlendAdditive8(__m256i s, __m256i d)
{
    const __m256i zero = _mm256_setzero_si256(), c128 = _mm256_set1_epi16(128);
    __m256i halves[2];
    for (int h = 0; h < 2; ++h) {
        const __m256i s16 = h ? _mm256_unpackhi_epi8(s, zero) : _mm256_unpacklo_epi8(s, zero);
        const __m256i a = _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(s16, 0xFF), 0xFF);
        halves[h] = Div255x16(_mm256_add_epi16(_mm256_mullo_epi16(s16, a), c128));
    }
    const __m256i added = _mm256_adds_epu8(d, _mm256_packus_epi16(halves[0], halves[1]));
    return _mm256_or_si256(added, _mm256_set1_epi32(int32_t(0xFF000000)));
}

template <Blend blend, bool shaded>
KARVEX_AVX2 inline __m256i ShadeAndBlend8(__m256i s, __m256i d, __m256i colour16)
{
    if constexpr (shaded) s = Modulate8(s, colour16);
    if constexpr (blend == Blend::Additive) return BlendAdditive8(s, d);
    return BlendAlpha8(s, d);
}

// Lerp256 of every channel; weights hold one 16-bit weight per channel.
KARVEX_AVX2 inline __m256i Lerp256x16(__m256i a, __m256i b, __m256i weights)
{
    const __m256i inverse = _mm256_sub_epi16(_mm256_set1_epi16(256), weights);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, inverse), _mm256_mullo_epi16(b, weights)), 8);
}

// Texel indices along one axis as Address gives them, for clamping (mask -1) and for wrapping a
// power-of-two size (mask size - 1).
KARVEX_AVX2 inline __m256i Address8(__m256i index, __m256i mask, __m256i last)
{
    return _mm256_min_epi32(_mm256_max_epi32(_mm256_and_si256(index, mask), _mm256_setzero_si256()), last);
}

// What Bilinear8 reads of the context, made once for a span or a shape: the surface stores between
// its blocks could alias the context, so the compiler would reload it every block.
struct BilinearConstants {
    __m256i maskU, lastU, maskV, lastV, stride;
    const int* texels;

    KARVEX_AVX2 explicit BilinearConstants(const SpanContext& ctx)
        : maskU(_mm256_set1_epi32(ctx.wrapMaskU)), lastU(_mm256_set1_epi32(ctx.width - 1)),
          maskV(_mm256_set1_epi32(ctx.wrapMaskV)), lastV(_mm256_set1_epi32(ctx.height - 1)),
          // Sides are at most 4096, so x and y fit 16 bits and one multiply-add gives y * width + x.
          stride(_mm256_set1_epi32(int32_t(uint32_t(ctx.width) << 16 | 1))),
          texels(reinterpret_cast<const int*>(ctx.texels))
    {
    }
};

// FetchBilinear for eight pixels at 16.16 coordinates u and v, which the span keeps within 32 bits.
KARVEX_AVX2 inline __m256i Bilinear8(__m256i u, __m256i v, const BilinearConstants& k)
{
    const __m256i half = _mm256_set1_epi32(int32_t(kHalfTexel)), one = _mm256_set1_epi32(1);
    const __m256i weightMask = _mm256_set1_epi32(0xFF);
    const __m256i su = _mm256_sub_epi32(u, half), sv = _mm256_sub_epi32(v, half);
    const __m256i iu = _mm256_srai_epi32(su, kFracBits), iv = _mm256_srai_epi32(sv, kFracBits);
    const __m256i x0 = Address8(iu, k.maskU, k.lastU), x1 = Address8(_mm256_add_epi32(iu, one), k.maskU, k.lastU);
    const __m256i y0 = _mm256_slli_epi32(Address8(iv, k.maskV, k.lastV), 16);
    const __m256i y1 = _mm256_slli_epi32(Address8(_mm256_add_epi32(iv, one), k.maskV, k.lastV), 16);
    const __m256i stride = k.stride;
    auto index = [stride](__m256i y, __m256i x) KARVEX_AVX2 { return _mm256_madd_epi16(_mm256_or_si256(y, x), stride); };
    const int* texels = k.texels;
    const __m256i t00 = _mm256_i32gather_epi32(texels, index(y0, x0), 4);
    const __m256i t01 = _mm256_i32gather_epi32(texels, index(y0, x1), 4);
    const __m256i t10 = _mm256_i32gather_epi32(texels, index(y1, x0), 4);
    const __m256i t11 = _mm256_i32gather_epi32(texels, index(y1, x1), 4);
    // Each pixel's weight in both halves of its lane, then across its four channels.
    const __m256i fu = _mm256_and_si256(_mm256_srai_epi32(su, kFracBits - 8), weightMask);
    const __m256i fv = _mm256_and_si256(_mm256_srai_epi32(sv, kFracBits - 8), weightMask);
    const __m256i fu2 = _mm256_or_si256(fu, _mm256_slli_epi32(fu, 16)), fv2 = _mm256_or_si256(fv, _mm256_slli_epi32(fv, 16));
    const __m256i zero = _mm256_setzero_si256();
    __m256i halves[2];
    for (int h = 0; h < 2; ++h) {
        auto widen = [h, zero](__m256i x) KARVEX_AVX2 { return h ? _mm256_unpackhi_epi8(x, zero) : _mm256_unpacklo_epi8(x, zero); };
        const __m256i wu = h ? _mm256_unpackhi_epi32(fu2, fu2) : _mm256_unpacklo_epi32(fu2, fu2);
        const __m256i wv = h ? _mm256_unpackhi_epi32(fv2, fv2) : _mm256_unpacklo_epi32(fv2, fv2);
        halves[h] = Lerp256x16(Lerp256x16(widen(t00), widen(t01), wu), Lerp256x16(widen(t10), widen(t11), wu), wv);
    }
    return _mm256_packus_epi16(halves[0], halves[1]);
}

KARVEX_AVX2 inline __m256i LoadTexels8(const uint32_t* src, const __m256i* mask)
{
    return mask ? _mm256_maskload_epi32(reinterpret_cast<const int*>(src), *mask) : Load8(src);
}

// texels(i, mask) gives the block at i, mask null but for the last block.
template <Blend blend, bool shaded, typename Texels>
KARVEX_AVX2 inline void ShadeAndBlendBlocks(uint32_t* out, int count, __m256i colour16, Texels texels)
{
    int i = 0;
    for (; i + 8 <= count; i += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            ShadeAndBlend8<blend, shaded>(texels(i, nullptr), Load8(out + i), colour16));
    if (i == count) return;
    // Masked lanes are neither read nor written, so the block may reach past either span's end.
    const __m256i mask = _mm256_cmpgt_epi32(_mm256_set1_epi32(count - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    const __m256i d = _mm256_maskload_epi32(reinterpret_cast<const int*>(out + i), mask);
    _mm256_maskstore_epi32(reinterpret_cast<int*>(out + i), mask, ShadeAndBlend8<blend, shaded>(texels(i, &mask), d, colour16));
}

KARVEX_AVX2 inline __m256i Colour16(uint32_t colour)
{
    return _mm256_unpacklo_epi8(_mm256_set1_epi32(int32_t(colour)), _mm256_setzero_si256());
}

// Rows of one shape at 16.16 starts within 32 bits, all stepping by the cursor's du and dv.
template <Blend blend, bool shaded>
KARVEX_AVX2 void BilinearRowsAvx2(const SpanRow* rows, int rowCount, const SpanCursor& s, const SpanContext& ctx)
{
    const __m256i colour16 = Colour16(ctx.colour);
    const BilinearConstants constants(ctx);
    const __m256i laneU = Load8(reinterpret_cast<const uint32_t*>(ctx.laneU));
    const __m256i laneV = Load8(reinterpret_cast<const uint32_t*>(ctx.laneV));
    const __m256i du8 = _mm256_set1_epi32(int32_t(s.du * 8)), dv8 = _mm256_set1_epi32(int32_t(s.dv * 8));
    for (int r = 0; r < rowCount; ++r) {
        __m256i u = _mm256_add_epi32(_mm256_set1_epi32(rows[r].u), laneU);
        __m256i v = _mm256_add_epi32(_mm256_set1_epi32(rows[r].v), laneV);
        ShadeAndBlendBlocks<blend, shaded>(rows[r].dst, rows[r].count, colour16, [&](int, const __m256i*) KARVEX_AVX2 {
            const __m256i texels = Bilinear8(u, v, constants);
            u = _mm256_add_epi32(u, du8);
            v = _mm256_add_epi32(v, dv8);
            return texels;
        });
    }
}

// One span through the texel buffer; BilinearInRegisters shapes go through BilinearRowsAvx2.
template <FusedFetch fetch, Blend blend, bool shaded>
KARVEX_AVX2 void FusedSpanAvx2(uint32_t* dst, int count, SpanCursor& s, const SpanContext& ctx)
{
    const __m256i colour16 = Colour16(ctx.colour);
    uint32_t buffer[kChunk];
    for (int done = 0; done < count; done += kChunk) {
        const int n = std::min(kChunk, count - done);
        const uint32_t* src = nullptr;
        if constexpr (fetch == FusedFetch::TexelRow)
            src = ctx.texels + size_t(Address(s.v >> kFracBits, ctx.height, ctx.addressV)) * size_t(ctx.width) +
                  size_t(s.u >> kFracBits) + size_t(done);
        if constexpr (fetch == FusedFetch::Nearest) src = FetchNearest(buffer, n, s, ctx);
        if constexpr (fetch == FusedFetch::Bilinear) src = FetchBilinear(buffer, n, s, ctx);
        ShadeAndBlendBlocks<blend, shaded>(dst + done, n, colour16,
                                           [src](int i, const __m256i* mask) KARVEX_AVX2 { return LoadTexels8(src + i, mask); });
    }
}

// A whole upright shape at one texel a pixel whose V steps by whole units a row, from its first
// row's cursor: no call and no set-up a row.
using TexelRowsFn = void (*)(uint32_t* dst, int pitch, int rows, int count, SpanCursor& s, int64_t rowStepV,
                             const SpanContext& ctx);

template <Blend blend, bool shaded>
KARVEX_AVX2 void TexelRowsAvx2(uint32_t* dst, int pitch, int rows, int count, SpanCursor& s, int64_t rowStepV,
                               const SpanContext& ctx)
{
    const __m256i colour16 = Colour16(ctx.colour);
    const uint32_t* column = ctx.texels + size_t(s.u >> kFracBits);
    for (int row = 0; row < rows; ++row, dst += pitch, s.v += rowStepV) {
        const uint32_t* src = column + size_t(Address(s.v >> kFracBits, ctx.height, ctx.addressV)) * size_t(ctx.width);
        ShadeAndBlendBlocks<blend, shaded>(dst, count, colour16,
                                           [src](int i, const __m256i* mask) KARVEX_AVX2 { return LoadTexels8(src + i, mask); });
    }
}

template <Blend blend, bool shaded>
SpanFn PickFusedFetch(FusedFetch fetch)
{
    switch (fetch) {
    case FusedFetch::TexelRow: return FusedSpanAvx2<FusedFetch::TexelRow, blend, shaded>;
    case FusedFetch::Nearest: return FusedSpanAvx2<FusedFetch::Nearest, blend, shaded>;
    case FusedFetch::Bilinear: break;
    case FusedFetch::BilinearInRegisters: return nullptr;  // PickBilinearRows
    }
    return FusedSpanAvx2<FusedFetch::Bilinear, blend, shaded>;
}
#endif

TexelRowsFn PickTexelRows(Blend blend, bool shaded)
{
#if defined(__SSE2__)
    if (blend == Blend::Alpha) return shaded ? TexelRowsAvx2<Blend::Alpha, true> : TexelRowsAvx2<Blend::Alpha, false>;
    return shaded ? TexelRowsAvx2<Blend::Additive, true> : TexelRowsAvx2<Blend::Additive, false>;
#else
    (void)blend;
    (void)shaded;
    return nullptr;
#endif
}

// Whether the fused routines draw the blend here.
bool FusedAvailable(Blend blend)
{
#if defined(__SSE2__)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    return fastPaths && hasAvx2 && (blend == Blend::Alpha || blend == Blend::Additive);
#else
    (void)blend;
    return false;
#endif
}

// Null where the state needs the general passes.
RowsFn PickBilinearRows(Blend blend, bool shaded)
{
#if defined(__SSE2__)
    if (!FusedAvailable(blend)) return nullptr;
    if (blend == Blend::Alpha) return shaded ? BilinearRowsAvx2<Blend::Alpha, true> : BilinearRowsAvx2<Blend::Alpha, false>;
    return shaded ? BilinearRowsAvx2<Blend::Additive, true> : BilinearRowsAvx2<Blend::Additive, false>;
#else
    (void)blend;
    (void)shaded;
    return nullptr;
#endif
}

// Null where the state needs the buffer's passes.
SpanFn PickFused(FusedFetch fetch, Blend blend, bool shaded)
{
#if defined(__SSE2__)
    if (!FusedAvailable(blend)) return nullptr;
    if (blend == Blend::Alpha) return shaded ? PickFusedFetch<Blend::Alpha, true>(fetch) : PickFusedFetch<Blend::Alpha, false>(fetch);
    return shaded ? PickFusedFetch<Blend::Additive, true>(fetch) : PickFusedFetch<Blend::Additive, false>(fetch);
#else
    (void)fetch;
    (void)blend;
    (void)shaded;
#endif
    return nullptr;
}

BlendFn PickBlend(Blend blend)
{
    switch (blend) {
    case Blend::Opaque: return BlendOpaqueSpan;
    case Blend::Multiply: return BlendMultiplySpan;
    case Blend::Additive: return BlendAdditiveSpan;
    case Blend::Alpha: break;
    }
#if defined(__SSE2__)
    static const bool hasAvx2 = __builtin_cpu_supports("avx2");
    if (hasAvx2) return BlendAlphaSpanAvx2;
#endif
    return BlendAlphaSpan;
}

struct SpanPipeline {
    FetchFn fetch = FetchSolid;
    ShadeFn shade = nullptr;  // null: texels as fetched
    bool alphaTest = false;
    BlendFn blend = BlendAlphaSpan;
    // A solid colour without the alpha test, opaque or blended by its alpha, goes straight into
    // the surface.
    bool solidFill = false;
    bool solidAlpha = false;
    SpanFn fused = nullptr;  // all steps in one

    void Run(uint32_t* dst, int count, SpanCursor& cursor, const SpanContext& ctx) const
    {
        if (fused) {
            fused(dst, count, cursor, ctx);
            return;
        }
        if (solidFill) {
            std::fill_n(dst, count, ctx.colour | 0xFF000000);
            return;
        }
        if (solidAlpha) {
            BlendSolidAlphaSpan(dst, count, ctx.colour);
            return;
        }
        uint32_t buffer[kChunk];
        for (int done = 0; done < count; done += kChunk) {
            const int n = std::min(kChunk, count - done);
            const uint32_t* texels = fetch(buffer, n, cursor, ctx);
            if (shade) shade(buffer, n, cursor, ctx);
            if (alphaTest) AlphaTest(buffer, n, ctx);
            blend(dst + done, texels, n);
        }
    }
};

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

// Whether the plane's 16.16 value at row centres grows by exactly ToFixed(dy) a row, so that rows
// may step it in integers: true when every operation of ToFixed(At(...)) is exact in double, as it
// is for a power-of-two step with the base and the top on a 2^-20 grid within 2^20.
bool StepsExactlyByRow(const Plane& plane, double y0, int rowEnd)
{
    constexpr double kGrid = 1048576.0;  // 2^20
    auto onGrid = [](double x) { return std::fabs(x) < kGrid && x * kGrid == FloorInRange(x * kGrid); };
    // dy = +-2^k with -4 <= k <= 4: no mantissa bits, the exponent field 1023 + k
    const uint64_t bits = std::bit_cast<uint64_t>(plane.dy);
    const int64_t exponent = int64_t((bits >> 52) & 0x7FF) - 1023;
    const bool powerOfTwo = (bits & ((uint64_t(1) << 52) - 1)) == 0 && exponent >= -4 && exponent <= 4;
    return plane.dx == 0.0 && powerOfTwo && onGrid(plane.base) && onGrid(y0) && rowEnd <= kGrid;
}

// Small shapes land anywhere on a frame larger than the cache, each row on a line of its own: asking
// for the rows up front overlaps their misses, which the row loop would take one after another.
constexpr int kPrefetchRows = 32;

void PrefetchRows(const Surface& surface, int rowBegin, int rowEnd, int columnBegin, int columnEnd)
{
    rowEnd = std::min(rowEnd, rowBegin + kPrefetchRows);
    for (int row = rowBegin; row < rowEnd; ++row) {
        const uint32_t* line = surface.pixels + size_t(row) * size_t(surface.pitch);
        __builtin_prefetch(line + columnBegin, 1);
        __builtin_prefetch(line + columnEnd - 1, 1);
    }
}

// Whether the shape's texel coordinates stay well within 32-bit 16.16 values, and its address modes
// are ones the fused bilinear span computes: clamping, or wrapping a power-of-two size.
bool FitsBilinearInRegisters(const RasterVertex* v, int count, SpanContext& ctx)
{
    constexpr double kLimit = 8192.0;  // texels, 2^29 in 16.16
    for (int i = 0; i < count; ++i)
        if (!(std::fabs(v[i].u * double(ctx.width)) <= kLimit && std::fabs(v[i].v * double(ctx.height)) <= kLimit))
            return false;
    auto wrapMask = [](AddressMode mode, int size, int32_t& mask) {
        mask = mode == AddressMode::Clamp ? -1 : size - 1;
        return mode == AddressMode::Clamp || (size & (size - 1)) == 0;
    };
    return wrapMask(ctx.addressU, ctx.width, ctx.wrapMaskU) && wrapMask(ctx.addressV, ctx.height, ctx.wrapMaskV);
}

void NoteTouched(const Surface& surface, const ClipBox& box)
{
    if (surface.touched) *surface.touched = BoxAround(*surface.touched, box);
}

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

    // An upright rectangle has the same span on every row: it needs no edges.
    const bool upright = count == 4 && ((v[0].y == v[1].y && v[2].y == v[3].y && v[1].x == v[2].x && v[3].x == v[0].x) ||
                                        (v[0].x == v[1].x && v[2].x == v[3].x && v[1].y == v[2].y && v[3].y == v[0].y));
    Edge edges[4];
    int edgeCount = 0;
    double xMin = v[0].x, xMax = v[0].x, yMin = v[0].y, yMax = v[0].y;
    for (int i = 0; i < count; ++i) {
        const RasterVertex* a = &v[i];
        const RasterVertex* b = &v[i + 1 < count ? i + 1 : 0];
        xMin = std::min<double>(xMin, a->x);
        xMax = std::max<double>(xMax, a->x);
        yMin = std::min<double>(yMin, a->y);
        yMax = std::max<double>(yMax, a->y);
        if (upright || a->y == b->y) continue;
        if (a->y > b->y) std::swap(a, b);
        edges[edgeCount++] = {a->x, a->y, b->y, (double(b->x) - a->x) / (double(b->y) - a->y)};
    }
    int rowBegin = FirstPixelAtOrAfter(yMin, clip.y0, clip.y1);
    int rowEnd = FirstPixelAtOrAfter(yMax, clip.y0, clip.y1);
    if (rowBegin >= rowEnd) return;
    const int columnBegin = FirstPixelAtOrAfter(xMin, clip.x0, clip.x1);  // every span lies within
    const int columnEnd = FirstPixelAtOrAfter(xMax, clip.x0, clip.x1);
    if (columnBegin >= columnEnd) return;
    if (fastPaths) PrefetchRows(surface, rowBegin, rowEnd, columnBegin, columnEnd);
    // Every row of an upright rectangle is drawn across the column bounds.
    if (upright) NoteTouched(surface, {columnBegin, rowBegin, columnEnd, rowEnd});

    SpanContext ctx;
    const bool textured = state.texture.texels && state.texture.width > 0 && state.texture.height > 0;
    ctx.texels = state.texture.texels;
    ctx.width = state.texture.width;
    ctx.height = state.texture.height;
    ctx.addressU = state.addressU;
    ctx.addressV = state.addressV;

    const bool uniform = v[0].colour == v[1].colour && v[0].colour == v[2].colour &&
                         (count < 4 || v[0].colour == v[3].colour);
    ctx.colour = v[0].colour;
    Blend blend = state.blend;
    SpanPipeline pipeline;
    if (!textured && uniform) {
        if (blend == Blend::Alpha && (ctx.colour >> 24) == 255) blend = Blend::Opaque;
        pipeline.fetch = FetchSolid;
    } else {
        pipeline.fetch = !textured ? FetchWhite : state.filter == Filter::Bilinear ? FetchBilinear : FetchNearest;
        if (!uniform) pipeline.shade = ShadeInterpolated;
        else if (ctx.colour != 0xFFFFFFFF) pipeline.shade = ShadeConstant;
        if (textured && state.alphaMask) pipeline.shade = uniform ? ShadeMaskConstant : ShadeMaskInterpolated;
    }
    if (state.alphaTest) {
        pipeline.alphaTest = true;
        ctx.alphaReference = state.alphaReference;
        ctx.opaqueAfterTest = blend == Blend::Opaque;
        if (blend == Blend::Opaque) blend = Blend::Alpha;
    }
    pipeline.blend = PickBlend(blend);
    pipeline.solidFill = pipeline.fetch == FetchSolid && blend == Blend::Opaque;
    pipeline.solidAlpha = pipeline.fetch == FetchSolid && blend == Blend::Alpha && !pipeline.alphaTest;

    Plane planeU, planeV, planeC[4];
    SpanCursor cursor;
    if (textured) {
        const double w = ctx.width, h = ctx.height;
        planeU = basis.Make(v[0].u * w, v[1].u * w, v[2].u * w);
        planeV = basis.Make(v[0].v * h, v[1].v * h, v[2].v * h);
        cursor.du = ToFixed(planeU.dx);
        cursor.dv = ToFixed(planeV.dx);
    }
    bool texelRows = false;  // fused, upright, one texel a pixel
    RowsFn bilinearRows = nullptr;  // fused bilinear: the rows are gathered and drawn in one call
    const bool shaded = pipeline.shade != nullptr;
    // The fused blend takes texels as they are, so the alpha mask keeps the general shading.
    if (textured && uniform && !pipeline.alphaTest && !state.alphaMask) {
        FusedFetch fetch = state.filter == Filter::Bilinear ? FusedFetch::Bilinear : FusedFetch::Nearest;
        if (fetch == FusedFetch::Nearest && upright && cursor.du == (int64_t(1) << kFracBits) && planeU.dy == 0.0 &&
            planeV.dx == 0.0) {
            // U is the same at every row start (see below), so one test covers every span.
            const int64_t first = ToFixed(basis.At(planeU, columnBegin + 0.5, rowBegin + 0.5)) >> kFracBits;
            if (first >= 0 && first + (columnEnd - columnBegin) <= ctx.width) fetch = FusedFetch::TexelRow;
        }
        if (fetch == FusedFetch::Bilinear && FitsBilinearInRegisters(v, count, ctx)) {
            fetch = FusedFetch::BilinearInRegisters;
            for (int i = 0; i < 8; ++i) {
                ctx.laneU[i] = int32_t(cursor.du * i);
                ctx.laneV[i] = int32_t(cursor.dv * i);
            }
        }
        if (fetch == FusedFetch::BilinearInRegisters) bilinearRows = PickBilinearRows(blend, shaded);
        else pipeline.fused = PickFused(fetch, blend, shaded);
        if (pipeline.fused || bilinearRows) pipeline.shade = nullptr;
        texelRows = pipeline.fused && fetch == FusedFetch::TexelRow;
    }
    ctx.texelsInPlace = !pipeline.shade && !pipeline.alphaTest;
    if (!uniform) {
        for (int i = 0; i < 4; ++i) {
            planeC[i] = basis.Make(Channel(v[0].colour, i), Channel(v[1].colour, i), Channel(v[2].colour, i));
            cursor.dc[i] = static_cast<int32_t>(ToFixed(std::clamp(planeC[i].dx, -256.0, 256.0)));
        }
    }

    // Every row of an upright rectangle starts in the same column, so a coordinate that does not
    // change down the rectangle is the same at every row start.
    const bool sameUEveryRow = upright && planeU.dy == 0.0, sameVEveryRow = upright && planeV.dy == 0.0;
    // ... and, on a texel grid, a V that steps by whole 16.16 units.
    const bool vStepsByRow = upright && !sameVEveryRow && fastPaths && StepsExactlyByRow(planeV, basis.y0, rowEnd);
    const int64_t rowStepV = vStepsByRow ? ToFixed(planeV.dy) : 0;
    bool haveRowStart = false;
    int64_t rowU = 0, rowV = 0;
    if (texelRows && vStepsByRow) {
        cursor.u = ToFixed(basis.At(planeU, columnBegin + 0.5, rowBegin + 0.5));
        cursor.v = ToFixed(basis.At(planeV, columnBegin + 0.5, rowBegin + 0.5));
        PickTexelRows(blend, shaded)(surface.pixels + size_t(rowBegin) * size_t(surface.pitch) + size_t(columnBegin),
                                     surface.pitch, rowEnd - rowBegin, columnEnd - columnBegin, cursor, rowStepV, ctx);
        return;
    }
    ClipBox written{clip.x1, rowEnd, clip.x0, rowBegin};  // the spans of other shapes, as they are drawn
    // A shape's rows touch only their own pixels, so drawing them after the walk changes nothing.
    constexpr int kRowBatch = 64;
    SpanRow batch[kRowBatch];
    int batched = 0;
    for (int row = rowBegin; row < rowEnd; ++row) {
        const double yc = row + 0.5;
        int begin = columnBegin, end = columnEnd;  // an upright rectangle's columns are its bounds
        if (!upright) {
            double xLeft = INFINITY, xRight = -INFINITY;
            for (int i = 0; i < edgeCount; ++i) {
                const Edge& e = edges[i];
                if (yc < e.yTop || yc >= e.yBottom) continue;
                double x = e.xTop + (yc - e.yTop) * e.slope;
                xLeft = std::min(xLeft, x);
                xRight = std::max(xRight, x);
            }
            if (!(xLeft < xRight)) continue;
            begin = FirstPixelAtOrAfter(xLeft, clip.x0, clip.x1);
            end = FirstPixelAtOrAfter(xRight, clip.x0, clip.x1);
            if (begin >= end) continue;
            written.x0 = std::min(written.x0, begin);
            written.x1 = std::max(written.x1, end);
            written.y0 = std::min(written.y0, row);
            written.y1 = row + 1;
        }
        const double xc = begin + 0.5;
        if (textured) {
            if (!haveRowStart || !sameUEveryRow) rowU = ToFixed(basis.At(planeU, xc, yc));
            if (haveRowStart && vStepsByRow) rowV += rowStepV;  // upright rows are never skipped
            else if (!haveRowStart || !sameVEveryRow) rowV = ToFixed(basis.At(planeV, xc, yc));
            haveRowStart = true;
            cursor.u = rowU;
            cursor.v = rowV;
        }
        if (!uniform) {
            for (int i = 0; i < 4; ++i)
                cursor.c[i] = static_cast<int32_t>(ToFixed(std::clamp(basis.At(planeC[i], xc, yc), -1.0, 256.0)));
        }
        uint32_t* dst = surface.pixels + size_t(row) * size_t(surface.pitch) + size_t(begin);
        if (bilinearRows) {
            batch[batched++] = {dst, end - begin, int32_t(cursor.u), int32_t(cursor.v)};
            if (batched == kRowBatch) bilinearRows(batch, std::exchange(batched, 0), cursor, ctx);
            continue;
        }
        pipeline.Run(dst, end - begin, cursor, ctx);
    }
    if (batched > 0) bilinearRows(batch, batched, cursor, ctx);
    NoteTouched(surface, written);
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

ClipBox BoxAround(const ClipBox& a, const ClipBox& b)
{
    if (b.IsEmpty()) return a.IsEmpty() ? ClipBox{} : a;
    if (a.IsEmpty()) return b;
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

void SetFastPathsEnabled(bool enabled) { fastPaths = enabled; }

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
