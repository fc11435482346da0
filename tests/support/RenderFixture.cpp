/*
 * Builds procedural textures and single-stage materials for drawing tests and checks finished
 * frames against stored PNG images. ExpectGolden either rewrites the stored image or compares with
 * it, and leaves the actual and difference images behind only when pixels differ.
 */
#include "tests/support/RenderFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/foundation/SystemPath.h"
#include "render/PngWriter.h"
#include "render/TextureLoader.h"

namespace KTest {

using namespace KEngine;
using namespace KEngine::Render;

KUnknownPtr<SoftwareTexture> MakeCheckerboard(int size, int cellSize)
{
    return MakeTexture(size, size, [cellSize](int x, int y) -> uint32_t {
        if (x == 0 && y == 0) return 0xFFFF0000;
        // The parity of the cell's column plus row picks the colour. With cellSize 4, texel (5, 1)
        // is in cell (1, 0), sum 1, and is blue; (5, 5) is in cell (1, 1), sum 2, and is light
        // grey.
        return ((x / cellSize + y / cellSize) % 2) ? 0xFF2040C0 : 0xFFE0E0E0;
    });
}

KUnknownPtr<SoftwareMaterial> MakeMaterial(const KUnknownPtr<SoftwareTexture>& texture, int32_t blendMode,
                                           uint32_t flags, float alphaReference)
{
    KMaterialDesc desc;
    desc.flags = flags;
    desc.alphaReference = alphaReference;
    desc.ResizeStages(1);
    desc.stages[0].blendMode = blendMode;
    desc.stages[0].texture = texture;
    return KUnknownPtr<SoftwareMaterial>(new SoftwareMaterial(desc));
}

void ExpectGolden(const std::string& name, const std::vector<uint32_t>& pixels, int width, int height)
{
    const std::string goldenPath = std::string(KARVEX_SOURCE_DIR) + "/tests/render/golden/" + name + ".png";
    const char* update = std::getenv("KARVEX_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(WritePng(goldenPath.c_str(), pixels.data(), width, height, width, false)) << goldenPath;
        return;
    }
    std::vector<uint8_t> bytes;
    DecodedImage golden;
    ASSERT_TRUE(ReadSystemFile(goldenPath, 1u << 24, bytes) &&
                DecodeImage(bytes.data(), bytes.size(), 4096, golden))
        << "missing golden image " << goldenPath << " (KARVEX_UPDATE_GOLDEN=1 writes it)";
    // The sizes must agree before the loop, which uses one index for both images. A failed ASSERT
    // returns from this function only; the calling test goes on.
    ASSERT_EQ(golden.width, width);
    ASSERT_EQ(golden.height, height);

    std::vector<uint32_t> diff(pixels.size());
    size_t mismatches = 0;
    for (size_t i = 0; i < pixels.size(); ++i) {
        // The mask drops the top byte, alpha, so 0xFF102030 and 0x00102030 count as equal.
        const bool same = ((pixels[i] ^ golden.pixels[i]) & 0x00FFFFFF) == 0;
        diff[i] = same ? 0xFF000000 : 0xFFFFFFFF;
        mismatches += same ? 0 : 1;
    }
    if (mismatches == 0) return;
    const std::string actualPath = name + ".actual.png", diffPath = name + ".diff.png";
    WritePng(actualPath.c_str(), pixels.data(), width, height, width, false);
    WritePng(diffPath.c_str(), diff.data(), width, height, width, false);
    ADD_FAILURE() << name << ": " << mismatches << " pixels differ from " << goldenPath << "; wrote " << actualPath
                  << " and " << diffPath;
}

}  // namespace KTest
