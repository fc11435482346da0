/*
 * Turns a PNG or TGA held in memory into 0xAARRGGBB pixels. DecodeImage tells the two apart by the
 * PNG signature and takes everything else for a TGA, which has no signature at its start. The raw
 * bytes first pass a structure check for their format, then stb_image reads the size, and only an
 * image within the limit is decoded.
 */
#include "render/TextureLoader.h"

#include <cstring>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include "stb_image.h"
#pragma GCC diagnostic pop

#include "engine/foundation/ByteReader.h"

namespace KEngine::Render {

namespace {

constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr size_t kTgaHeaderSize = 18;
constexpr int kTgaColourMapped = 1, kTgaTrueColour = 2, kTgaGrey = 3;
constexpr int kTgaRle = 8;  // added to the kind for run-length encoded data


// PNG stores chunk lengths and types big-endian. Each byte is widened before its shift, so a top
// byte of 0x80 or more never reaches the sign bit of an int.
uint32_t ReadBigU32(const uint8_t* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Every chunk inside the file up to IEND. stb_image copies through a null buffer when the first
// image-data chunk is empty, which no encoder writes, so such a file is refused too.
bool IsWellFormedPng(const uint8_t* bytes, size_t size)
{
    constexpr size_t kChunkOverhead = 12;  // length, type, check value
    constexpr uint32_t kImageData = 0x49444154, kImageEnd = 0x49454E44;  // "IDAT", "IEND"
    // The caller has matched the signature, so size is at least 8, and each length is checked
    // against what is left. So offset never passes size and the unsigned subtraction cannot wrap.
    for (size_t offset = sizeof kPngSignature; size - offset >= kChunkOverhead;) {
        const uint32_t length = ReadBigU32(bytes + offset);
        const uint32_t type = ReadBigU32(bytes + offset + 4);
        if (length > size - offset - kChunkOverhead) return false;
        if (type == kImageData && length == 0) return false;
        if (type == kImageEnd) return true;
        offset += kChunkOverhead + length;
    }
    return false;
}

// stb_image reads a TGA that ends early as if zeros followed; a truncated file must fail instead,
// so the header is checked and the pixel data walked (runs included) before decoding.
bool IsCompleteTga(const uint8_t* bytes, size_t size)
{
    if (size < kTgaHeaderSize) return false;
    const uint32_t idLength = bytes[0];
    const uint32_t mapType = bytes[1];
    const uint32_t kind = bytes[2];
    const uint32_t mapLength = ReadLE16(bytes + 5);
    const uint32_t mapEntryBits = bytes[7];
    const uint64_t pixels = uint64_t(ReadLE16(bytes + 12)) * ReadLE16(bytes + 14);
    const uint32_t pixelBits = bytes[16];
    // Kind 10, run-length true colour, becomes 2 here, and 9 becomes 1.
    const uint32_t baseKind = kind & ~uint32_t(kTgaRle);
    if (mapType > 1 || (kind != baseKind && kind != baseKind + kTgaRle)) return false;
    if (baseKind != kTgaColourMapped && baseKind != kTgaTrueColour && baseKind != kTgaGrey) return false;
    if (baseKind == kTgaColourMapped && mapType != 1) return false;
    if (pixels == 0 || pixelBits == 0 || pixelBits > 32) return false;

    uint64_t offset = kTgaHeaderSize + idLength;
    // Palette entries take whole bytes: 15 bits round up to 2.
    if (mapType == 1) offset += uint64_t(mapLength) * ((mapEntryBits + 7) / 8);
    const uint64_t pixelBytes = (pixelBits + 7) / 8;
    if ((kind & kTgaRle) == 0) return offset + pixels * pixelBytes <= size;

    for (uint64_t done = 0; done < pixels;) {
        if (offset >= size) return false;
        const uint8_t packet = bytes[offset++];
        const uint64_t count = (packet & 0x7F) + 1u;
        // A run packet stores one pixel for its whole count, a raw packet stores each. With 24-bit
        // pixels 0x83 gives 4 pixels from 3 bytes, while 0x03 gives 4 from 12.
        offset += (packet & 0x80) ? pixelBytes : count * pixelBytes;
        if (offset > size) return false;
        done += count;
    }
    return true;
}

}  // namespace

bool DecodeImage(const uint8_t* bytes, size_t size, int maxSide, DecodedImage& image)
{
    image = {};
    if (!bytes || size == 0 || size > size_t(INT32_MAX)) return false;
    const bool png = size >= sizeof kPngSignature && memcmp(bytes, kPngSignature, sizeof kPngSignature) == 0;
    if (png ? !IsWellFormedPng(bytes, size) : !IsCompleteTga(bytes, size)) return false;

    int width = 0, height = 0, channels = 0;
    if (!stbi_info_from_memory(bytes, int(size), &width, &height, &channels)) return false;
    // The size comes from the header alone, so an oversized image is refused before its pixels are
    // decoded.
    if (width < 1 || height < 1 || width > maxSide || height > maxSide) return false;
    stbi_uc* rgba = stbi_load_from_memory(bytes, int(size), &width, &height, &channels, 4);
    if (!rgba) return false;

    image.width = width;
    image.height = height;
    image.pixels.resize(size_t(width) * size_t(height));
    for (size_t i = 0; i < image.pixels.size(); ++i) {
        const stbi_uc* p = rgba + i * 4;
        // stb_image delivers bytes in the order R, G, B, A: 10 20 30 FF in hex becomes 0xFF102030.
        image.pixels[i] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    stbi_image_free(rgba);
    return true;
}

}  // namespace KEngine::Render
