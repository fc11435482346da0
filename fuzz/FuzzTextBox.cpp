// Localisation texts are data a download can change: arbitrary UTF-16 text laid out by a text box
// and set up as a tip, then drawn into a small frame. Layout bytes first: corner, press-any-key,
// own scale, then the maximum width and the point as little-endian 16-bit values; the rest is
// the text, UTF-16LE. Every run must hold text of the input, every size and position be finite.
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/ByteReader.h"
#include "engine/foundation/SystemPath.h"
#include "engine/resources/KFont.h"
#include "engine/resources/TextStyle.h"
#include "game/ui/CurrentTip.h"
#include "game/ui/FontSlots.h"
#include "game/ui/Tip.h"
#include "render/Renderer2D.h"
#include "FuzzDevice.h"

namespace {

using namespace KEngine;

constexpr size_t kLayoutBytes = 9;
constexpr int kFrameSide = 128;

KFont* Face()
{
    static KFont* font = [] {
        FuzzDevice::Start();
        const std::string face = std::string(KARVEX_SOURCE_DIR) + "/tests/resources/fonts/GoldenSans";
        std::vector<uint8_t> image, map;
        if (!ReadSystemFile(face + ".tga", 1u << 20, image) || !ReadSystemFile(face + ".map", 1u << 20, map))
            __builtin_trap();
        KFont* loaded = KFont::FromBytes("GoldenSans", image.data(), image.size(), map.data(), map.size());
        if (!loaded) __builtin_trap();
        GetFontSlot(FontSlot::kHelp).font = loaded;
        GetFontSlot(FontSlot::kInterface).font = loaded;
        GetFontSlot(FontSlot::kInterface).style.spacing = 2;
        return loaded;
    }();
    return font;
}

void Check(bool condition)
{
    if (!condition) __builtin_trap();
}

void CheckLayout(const TextBox& box, uint32_t textLength)
{
    Check(box.Width() >= 0 && box.Height() >= 0);
    uint64_t units = 0;
    int32_t line = 0;
    for (const TextRun& run : box.Runs()) {
        Check(!run.text.IsEmpty());
        units += run.text.Length();
        Check(run.line >= line);  // runs come line by line
        line = run.line;
        Check(std::isfinite(run.x) && std::isfinite(run.y) && run.x >= 0 && run.y >= 0);
    }
    Check(units <= textLength);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Face();
    if (size < kLayoutBytes) return 0;
    const int32_t corner = data[0] % 8;
    const uint8_t pressAnyKey = data[1] & 1;
    const float scale = 0.25f + float(data[2]) / 64.0f;
    const float maxWidth = float(int16_t(ReadLE16(data + 3)));
    const int32_t pointX = int16_t(ReadLE16(data + 5)), pointY = int16_t(ReadLE16(data + 7));
    std::u16string units;
    for (size_t at = kLayoutBytes; at + 1 < size; at += 2) units.push_back(char16_t(ReadLE16(data + at)));
    const KUString text(units.data(), uint32_t(units.size()));

    TextBox box;
    box.SetFonts(&GetFontSlot(FontSlot::kHelp), &GetFontSlot(FontSlot::kInterface));
    TextStyle own;
    own.scale = scale;
    box.SetTextStyle(data[2] & 1, own);
    box.SetText(text, maxWidth, data[1] & 2);
    CheckLayout(box, text.Length());

    Tip tip;
    tip.pressAnyKeyRequest = pressAnyKey;
    tip.Setup(text, corner, pointX, pointY, maxWidth);
    CheckLayout(tip, text.Length());
    for (int piece = 0; piece < kTipPieceCount; ++piece) {
        const KQuad& quad = tip.Piece(TipPiece(piece));
        Check(std::isfinite(quad.x) && std::isfinite(quad.y) && std::isfinite(quad.width) && std::isfinite(quad.height));
    }

    static std::vector<uint32_t> frame(size_t(kFrameSide) * kFrameSide);
    Render::Renderer2D renderer({frame.data(), kFrameSide, kFrameSide, kFrameSide});
    renderer.BeginFrame();
    box.Draw(0, 0, renderer);
    CurrentTip().tip = &tip;
    CurrentTip().alpha = 1;
    tip.MoveBy(-tip.TextY());
    DrawCurrentTip(renderer);
    tip.Release();
    Check(CurrentTip().tip == nullptr);
    return 0;
}
