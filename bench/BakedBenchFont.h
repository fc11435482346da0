// The benchmarks' font: DejaVu Sans baked in process and loaded as a bitmap font. Call it with the
// render device installed, since the font's texture is made on it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/resources/KFont.h"
#include "tools/fontbake/FontBaker.h"

namespace KBench {

inline constexpr const char* kBenchFace = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline constexpr int kBenchFontPixelSize = 16;

// Exits with an error line when the face does not bake or load, since no figure means anything then.
inline std::unique_ptr<KEngine::KFont> BakeBenchFont()
{
    FontBake::BakeOptions options;
    options.facePath = kBenchFace;
    options.pixelSize = kBenchFontPixelSize;
    options.characters = FontBake::DefaultCharacters();
    FontBake::BakedFont baked;
    std::string error;
    if (!FontBake::Bake(options, baked, error)) {
        std::fprintf(stderr, "Error: %s\n", error.c_str());
        std::exit(1);
    }
    std::unique_ptr<KEngine::KFont> font(KEngine::KFont::FromBytes(
        "DejaVuSans16", reinterpret_cast<const uint8_t*>(baked.tga.data()), baked.tga.size(),
        reinterpret_cast<const uint8_t*>(baked.map.data()), baked.map.size()));
    if (!font) std::exit(1);
    return font;
}

}  // namespace KBench
