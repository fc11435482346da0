// Texture files through the device's LoadTexture: TGA kinds, PNG, loose-file lookup, bad files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/KAllocator.h"
#include "engine/platform/KStartupInfo.h"
#include "render/PngWriter.h"
#include "render/SoftwareDevice.h"
#include "tests/support/TempDir.h"

namespace {

using namespace KEngine;
using namespace KEngine::Render;

// Small enough for SourcePixel() to keep its channels within a byte: the last column gives red 4 *
// 60 = 240 and alpha 40 + 4 * 50 = 240, the last row green 2 * 120 = 240.
constexpr int kWidth = 5, kHeight = 3;

uint32_t SourcePixel(int x, int y, bool withAlpha)
{
    // A 24-bit file carries no alpha, and the loaded texels are then expected to be opaque.
    const uint32_t alpha = withAlpha ? uint32_t(40 + x * 50) : 255;
    return alpha << 24 | uint32_t(x * 60) << 16 | uint32_t(y * 120) << 8 | uint32_t((x + y) % 2 ? 200 : 10);
}

// A TGA of the test picture: kind 2 (raw) or 10 (run-length), 24 or 32 bits, either origin.
std::string MakeTga(int kind, int bits, bool topOrigin)
{
    const int bytesPerPixel = bits / 8;
    // The header starts as 18 zero bytes, so the high bytes of width and height, at 13 and 15,
    // stay 0.
    std::string file(18, '\0');
    const std::string id = "karvex";
    // The id text sits between header and pixels; a loader that ignores this length reads every
    // pixel six bytes off.
    file[0] = char(id.size());
    file[2] = char(kind);
    file[12] = char(kWidth);
    file[14] = char(kHeight);
    file[16] = char(bits);
    // The low bits give the number of alpha bits, and 0x20 says that the first stored row is the
    // top one.
    file[17] = char((bits == 32 ? 8 : 0) | (topOrigin ? 0x20 : 0));
    file += id;
    for (int row = 0; row < kHeight; ++row) {
        // With a bottom origin the rows are stored upside down: the first row in the file is y =
        // 2.
        const int y = topOrigin ? row : kHeight - 1 - row;
        std::vector<std::string> pixels;
        for (int x = 0; x < kWidth; ++x) {
            // The first two pixels of each row repeat, so run-length data has a run and a raw packet.
            const uint32_t p = SourcePixel(x == 1 ? 0 : x, y, bits == 32);
            // Lowest byte first gives blue, green, red, alpha, the order in which TGA stores them.
            // Cutting to three bytes drops the alpha.
            std::string bytes = {char(p), char(p >> 8), char(p >> 16), char(p >> 24)};
            pixels.push_back(bytes.substr(0, size_t(bytesPerPixel)));
        }
        if (kind == 2) {
            for (const std::string& p : pixels) file += p;
        } else {
            // The top bit marks a run and the low seven bits hold the count less one, so 0x81
            // means that the next pixel is used twice.
            file += char(0x80 | 1);  // two of the same
            file += pixels[0];
            // Without the top bit it is a raw packet, again with the count less one: 2 stands for
            // the three pixels that follow.
            file += char(kWidth - 3);  // three raw
            for (int x = 2; x < kWidth; ++x) file += pixels[size_t(x)];
        }
    }
    return file;
}

struct TextureLoaderTest : testing::Test {
    void SetUp() override
    {
        startup.objectPool = &KAllocator::Engine();
        ASSERT_TRUE(device.Init(&startup, temp.File("Render.log").c_str()));
    }
    // Clears the global pool pointer so that it does not carry over into the next test.
    void TearDown() override { SetObjectPool(nullptr); }

    // Failure shows as a null pointer, which is what the tests check.
    KUnknownPtr<KRenderTexture> Load(const std::string& path)
    {
        KUnknownPtr<KRenderTexture> texture;
        device.LoadTexture(path.c_str(), texture);
        return texture;
    }

    KTest::TempDir temp;
    KStartupInfo startup;
    SoftwareDevice device;
};

TEST_F(TextureLoaderTest, TgaKindsDepthsAndOriginsGiveTheSamePicture)
{
    struct Case {
        int kind, bits;
        bool topOrigin;
    };
    const Case cases[] = {{2, 24, false}, {2, 24, true}, {2, 32, false}, {2, 32, true},
                          {10, 24, false}, {10, 24, true}, {10, 32, false}, {10, 32, true}};
    // Each combination has its own file name, such as t10_24top.tga, so a failure message names
    // the variant.
    for (const Case& c : cases) {
        const std::string name = "t" + std::to_string(c.kind) + "_" + std::to_string(c.bits) + (c.topOrigin ? "top.tga" : "bottom.tga");
        KUnknownPtr<KRenderTexture> texture = Load(temp.Write(name, MakeTga(c.kind, c.bits, c.topOrigin)));
        ASSERT_FALSE(texture.IsNull()) << name;
        ASSERT_EQ(texture->Width(), uint32_t(kWidth));
        ASSERT_EQ(texture->Height(), uint32_t(kHeight));
        const auto* texels = static_cast<const uint32_t*>(texture->Lock(0, 0));
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x)
                ASSERT_EQ(texels[y * kWidth + x], SourcePixel(x == 1 ? 0 : x, y, c.bits == 32)) << name << " " << x << "," << y;
        texture->Unlock();
    }
}

TEST_F(TextureLoaderTest, TruncatedOrForeignFilesGiveNull)
{
    for (int kind : {2, 10}) {
        const std::string whole = MakeTga(kind, 32, true);
        // Tries every shorter length, from an empty file to one byte missing, so the cut falls
        // inside the header, the id, a packet and a pixel in turn.
        for (size_t length = 0; length < whole.size(); ++length) {
            const std::string path = temp.Write("cut.tga", whole.substr(0, length));
            ASSERT_TRUE(Load(path).IsNull()) << "kind " << kind << " cut at " << length;
        }
    }
    std::string huge = MakeTga(2, 24, true);
    // The header now promises billions of pixels while the file holds 45 bytes of them.
    huge[12] = huge[13] = huge[14] = huge[15] = char(0xFF);  // 65535 x 65535
    EXPECT_TRUE(Load(temp.Write("huge.tga", huge)).IsNull());
    EXPECT_TRUE(Load(temp.Write("text.tga", "not an image at all")).IsNull());
    EXPECT_TRUE(Load(temp.File("missing.tga")).IsNull());
    EXPECT_TRUE(Load("").IsNull());
    // The log is read while the device is still running, so the line must have reached the file by
    // then.
    EXPECT_NE(KTest::TempDir::Read(temp.File("Render.log")).find("missing.tga' not found"), std::string::npos);
}

TEST_F(TextureLoaderTest, PngKeepsItsRealSizeAndAlpha)
{
    std::vector<uint32_t> pixels;
    // Taking y modulo 2 keeps green within a byte: row 6 would otherwise give 720 and spill into
    // red.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 3; ++x) pixels.push_back(SourcePixel(x, y % 2, true));
    const std::string path = temp.File("picture.png");
    ASSERT_TRUE(WritePng(path.c_str(), pixels.data(), 3, 7, 3, true));
    KUnknownPtr<KRenderTexture> texture = Load(path);
    ASSERT_FALSE(texture.IsNull());
    EXPECT_EQ(texture->Width(), 3u);
    EXPECT_EQ(texture->Height(), 7u);
    const auto* texels = static_cast<const uint32_t*>(texture->Lock(0, 0));
    // 3 x 7 = 21 texels. Neither side is a power of two, so a texture padded to one would fail
    // here.
    EXPECT_EQ(std::vector<uint32_t>(texels, texels + 21), pixels);

    std::string cut = KTest::TempDir::Read(path);
    cut.resize(cut.size() / 2);
    EXPECT_TRUE(Load(temp.Write("cut.png", cut)).IsNull());

    // An empty image-data chunk right after the header (the decoder would copy through a null
    // buffer) and a chunk longer than the file are refused.
    const std::string whole = KTest::TempDir::Read(path);
    // 8 bytes of signature, then the header chunk: 12 for its length, type and checksum and 13 of
    // data. Byte 33 starts the next chunk.
    const size_t afterHeader = 8 + 12 + 13;
    // The length is given because the text contains zero bytes, at which a plain C string would
    // end.
    const std::string emptyData("\0\0\0\0IDAT\0\0\0\0", 12);
    EXPECT_TRUE(Load(temp.Write("empty.png", whole.substr(0, afterHeader) + emptyData + whole.substr(afterHeader))).IsNull());
    std::string overlong = whole;
    // Chunk lengths are stored high byte first, so this claims more than two billion bytes.
    overlong[afterHeader] = char(0x7F);
    EXPECT_TRUE(Load(temp.Write("overlong.png", overlong)).IsNull());
}

TEST_F(TextureLoaderTest, BackslashesAndLetterCaseResolveToTheLooseFile)
{
    // On a file system that tells upper from lower case and takes a backslash as a plain
    // character, neither path below names this file directly, so the loader has to translate them.
    temp.Write("Data/Textures/Tile.tga", MakeTga(2, 24, true));
    EXPECT_FALSE(Load(temp.Path() + "\\Data\\Textures\\Tile.tga").IsNull());
    EXPECT_FALSE(Load(temp.Path() + "/data\\TEXTURES\\tile.TGA").IsNull());
    EXPECT_TRUE(Load(temp.Path() + "/data\\TEXTURES").IsNull());  // a folder is no texture
    // Here a file stands where the path needs a folder.
    EXPECT_TRUE(Load(temp.Path() + "/Data/Textures/Tile.tga/more").IsNull());
}

}  // namespace
