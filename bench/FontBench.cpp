// Text drawing: 2,000 characters a frame (40 lines of 50) drawn with KFont::DrawText through the
// software renderer, against FreeType rendering every character of the same text at the same size
// each frame (FT_Load_Char with rendering, the bitmap blended into a frame of the same size).
// Both draw DejaVu Sans at 16 pixels, white over black; the font is baked from the same face in
// process, and the two frames are compared before timing.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/BakedBenchFont.h"
#include "engine/foundation/KAllocator.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "engine/resources/KFont.h"
#include "render/Renderer2D.h"
#include "render/SoftwareDevice.h"

namespace {

using namespace KEngine;

constexpr int kWidth = 800, kHeight = 600;
constexpr int kLines = 40, kLineLength = 50, kLineStep = 14;
constexpr float kLeft = 10;
constexpr uint32_t kBlack = 0xFF000000;

// 40 lines of 50 printable characters, each line a different slice of the pangrams.
std::vector<std::u16string> MakeLines()
{
    const std::u16string source =
        u"The quick brown fox jumps over the lazy dog. Pack my box with five dozen liquor jugs! "
        u"How vexingly quick daft zebras jump; Sphinx of black quartz, judge my vow (0123456789). ";
    std::vector<std::u16string> lines;
    for (int line = 0; line < kLines; ++line) {
        std::u16string text;
        for (int i = 0; i < kLineLength; ++i) text += source[size_t(line * 7 + i) % source.size()];
        lines.push_back(text);
    }
    return lines;
}

struct KFontSide {
    KFontSide() : frame(size_t(kWidth) * kHeight, kBlack), renderer({frame.data(), kWidth, kHeight, kWidth})
    {
        startup.objectPool = GetObjectPool();
        device.Init(&startup, nullptr);
        SetRenderDevice(&device);
        font = KBench::BakeBenchFont();
    }
    ~KFontSide()
    {
        font.reset();
        SetRenderDevice(nullptr);
        device.Shutdown();
    }
    void Draw(const std::vector<std::u16string>& lines)
    {
        std::fill(frame.begin(), frame.end(), kBlack);
        renderer.BeginFrame();
        const TextStyle white;
        for (int line = 0; line < kLines; ++line)
            font->DrawText(white, renderer, kLeft, float(line * kLineStep), lines[size_t(line)].c_str(), -1);
    }

    KStartupInfo startup;
    Render::SoftwareDevice device;
    std::vector<uint32_t> frame;
    Render::Renderer2D renderer;
    std::unique_ptr<KFont> font;
};

struct FreeTypeSide {
    FreeTypeSide() : frame(size_t(kWidth) * kHeight, kBlack)
    {
        FT_Init_FreeType(&library);
        FT_New_Face(library, KBench::kBenchFace, 0, &face);
        FT_Set_Pixel_Sizes(face, 0, KBench::kBenchFontPixelSize);
        ascender = int(face->size->metrics.ascender >> 6);
    }
    ~FreeTypeSide()
    {
        FT_Done_Face(face);
        FT_Done_FreeType(library);
    }
    // White at the coverage over the frame, rounded like the software renderer's alpha blend.
    void Blend(const FT_Bitmap& bitmap, int left, int top)
    {
        for (int row = 0; row < int(bitmap.rows); ++row) {
            const int y = top + row;
            if (y < 0 || y >= kHeight) continue;
            const uint8_t* coverage = bitmap.buffer + row * bitmap.pitch;
            uint32_t* target = frame.data() + size_t(y) * kWidth;
            for (int column = 0; column < int(bitmap.width); ++column) {
                const int x = left + column;
                const uint32_t a = coverage[column];
                if (x < 0 || x >= kWidth || a == 0) continue;
                uint32_t pixel = 0xFF000000;
                for (int shift = 0; shift < 24; shift += 8) {
                    const uint32_t d = (target[x] >> shift) & 0xFF;
                    pixel |= ((255 * a + d * (255 - a) + 128) / 255) << shift;
                }
                target[x] = pixel;
            }
        }
    }
    void Draw(const std::vector<std::u16string>& lines)
    {
        std::fill(frame.begin(), frame.end(), kBlack);
        for (int line = 0; line < kLines; ++line) {
            int pen = int(kLeft);
            for (char16_t c : lines[size_t(line)]) {
                if (FT_Load_Char(face, c, FT_LOAD_RENDER) != 0) continue;
                const FT_GlyphSlot slot = face->glyph;
                Blend(slot->bitmap, pen + slot->bitmap_left, line * kLineStep + ascender - slot->bitmap_top);
                pen += std::max(1, int((slot->advance.x + 32) >> 6));
            }
        }
    }

    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int ascender = 0;
    std::vector<uint32_t> frame;
};

// Pixels whose channels differ by more than one step. The baked cells cut the little ink that
// reaches past a glyph's advance, so a few pixels may differ; the rest must match.
int DifferingPixels(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b)
{
    int differing = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8)
            if (std::abs(int((a[i] >> shift) & 0xFF) - int((b[i] >> shift) & 0xFF)) > 1) {
                ++differing;
                break;
            }
    return differing;
}

int InkedPixels(const std::vector<uint32_t>& frame)
{
    return int(std::count_if(frame.begin(), frame.end(), [](uint32_t p) { return p != kBlack; }));
}

void ReportCharacters(benchmark::State& state)
{
    state.counters["chars/ms"] =
        benchmark::Counter(double(kLines * kLineLength) * 1e-3 * double(state.iterations()), benchmark::Counter::kIsRate);
}

bool SameText(benchmark::State& state, KFontSide& ours, FreeTypeSide& peer, const std::vector<std::u16string>& lines)
{
    ours.Draw(lines);
    peer.Draw(lines);
    const int differing = DifferingPixels(ours.frame, peer.frame);
    const int inked = InkedPixels(peer.frame);
    state.counters["inked px"] = inked;
    state.counters["differing px"] = differing;
    if (inked == 0 || differing * 50 > inked) {
        state.SkipWithError("the two sides drew different text");
        return false;
    }
    return true;
}

void BM_KFontDrawText(benchmark::State& state)
{
    const std::vector<std::u16string> lines = MakeLines();
    KFontSide ours;
    FreeTypeSide peer;
    if (!SameText(state, ours, peer, lines)) return;
    for (auto _ : state) {
        ours.Draw(lines);
        benchmark::DoNotOptimize(ours.frame.data());
        benchmark::ClobberMemory();
    }
    ReportCharacters(state);
}
BENCHMARK(BM_KFontDrawText)->Unit(benchmark::kMicrosecond);

void BM_FreeTypeRenderEachCharacter(benchmark::State& state)
{
    const std::vector<std::u16string> lines = MakeLines();
    KFontSide ours;
    FreeTypeSide peer;
    if (!SameText(state, ours, peer, lines)) return;
    for (auto _ : state) {
        peer.Draw(lines);
        benchmark::DoNotOptimize(peer.frame.data());
        benchmark::ClobberMemory();
    }
    ReportCharacters(state);
}
BENCHMARK(BM_FreeTypeRenderEachCharacter)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
