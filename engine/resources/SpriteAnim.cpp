/*
 * Loads sprite animation files into textures, materials and frame records, and keeps the results
 * in a process-wide list keyed by lower-cased path. Loading has two stages: StageFile checks the
 * whole file and records pointers into its bytes without touching the object, then LoadAnimated
 * creates the textures and ReadAnimation copies each frame's pixels into them. Because the checks
 * come first, the second stage indexes textures, palette and pixels without testing again. The
 * byte buffer has to outlive the staging structures. GetSpriteAnim serves from the list or loads,
 * and FlushSpriteAnimCache empties it.
 */
#include "engine/resources/SpriteAnim.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/foundation/ByteReader.h"
#include "engine/foundation/KFile.h"
#include "engine/foundation/Log.h"
#include "engine/foundation/Status.h"
#include "engine/platform/KMaterialDesc.h"
#include "engine/platform/Window.h"

namespace KEngine {

// [SECTION] Staging: the file parsed and checked, pointing into its bytes

constexpr uint16_t kSpriteAnimPaletted = 1;
// Five 16-bit values and four floats: 5 * 2 + 4 * 4 = 26.
constexpr size_t kFrameHeaderBytes = 26;
constexpr size_t kTagPointBytes = 8;

struct StagedFrame {
    uint16_t texture, x, y, width, height;
    float left, bottom, right, top;
    const uint8_t* pixels;
    const uint8_t* tagPoints;
};

struct StagedAnimation {
    uint16_t frameRate;
    const char* name;
    std::vector<StagedFrame> frames;
};

struct SpriteAnimStaging {
    std::vector<const char*> tagNames;
    std::vector<std::pair<uint16_t, uint16_t>> textureSizes;  // width, height
    bool paletted = false;
    const uint8_t* palette = nullptr;
    std::vector<StagedAnimation> animations;
};

namespace {

// LoadAnimated returns without a message for Short and logs Corrupt; GetSpriteAnim gives null for
// both.
enum class Parse { Ok, Short, Corrupt };

uint16_t ReadU16(ByteReader& in)
{
    const uint8_t* p = in.Bytes(2);
    return p ? ReadLE16(p) : 0;
}

float ReadF32(ByteReader& in)
{
    const uint32_t bits = in.U32();
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A NUL-terminated name whose NUL lies within the first kMaxSpriteNameBytes bytes.
Parse ReadName(ByteReader& in, const char*& name)
{
    const size_t window = in.Left() < size_t(kMaxSpriteNameBytes) ? in.Left() : size_t(kMaxSpriteNameBytes);
    // Bytes(0) takes nothing and only gives the current position; the name is consumed, together
    // with its NUL, once the NUL is found. The name "walk" takes 5 bytes.
    const uint8_t* start = in.Bytes(0);
    const void* nul = std::memchr(start, 0, window);
    // With no NUL in a full window the name is too long, which is Corrupt; a smaller window means
    // the file ended first.
    if (!nul) return window < size_t(kMaxSpriteNameBytes) ? Parse::Short : Parse::Corrupt;
    name = reinterpret_cast<const char*>(start);
    in.Bytes(size_t(static_cast<const uint8_t*>(nul) - start) + 1);
    return Parse::Ok;
}

// A count of records of at least minBytes each must fit in what is left.
bool Fits(const ByteReader& in, uint64_t count, uint64_t minBytes) { return count * minBytes <= in.Left(); }

Parse StageFrame(ByteReader& in, const SpriteAnimStaging& file, StagedFrame& frame)
{
    if (in.Left() < kFrameHeaderBytes) return Parse::Short;
    frame.texture = ReadU16(in);
    frame.x = ReadU16(in);
    frame.y = ReadU16(in);
    frame.width = ReadU16(in);
    frame.height = ReadU16(in);
    frame.left = ReadF32(in);
    frame.bottom = ReadF32(in);
    frame.right = ReadF32(in);
    frame.top = ReadF32(in);
    if (frame.texture >= file.textureSizes.size()) return Parse::Corrupt;
    const auto [textureWidth, textureHeight] = file.textureSizes[frame.texture];
    // Added in 32 bits, so the sum cannot wrap. In a texture 128 wide, x 100 with width 28 fits
    // and width 29 does not. ReadAnimation relies on this when it writes rows into the texture.
    if (uint32_t(frame.x) + frame.width > textureWidth || uint32_t(frame.y) + frame.height > textureHeight)
        return Parse::Corrupt;

    // Paletted pixels are an index and an alpha byte, others four bytes: 16 x 16 takes 512 or 1024
    // bytes.
    const uint64_t pixelBytes = uint64_t(frame.width) * frame.height * (file.paletted ? 2 : 4);
    if (pixelBytes > in.Left()) return Parse::Corrupt;
    frame.pixels = in.Bytes(size_t(pixelBytes));
    if (file.paletted) {
        // The palette's first byte is its highest index, not its size. Checking every index here
        // lets ReadAnimation look colours up untested.
        const uint8_t last = file.palette[0];
        for (uint64_t i = 0; i < pixelBytes; i += 2)
            if (frame.pixels[i] > last) return Parse::Corrupt;
    }
    const size_t tagBytes = file.tagNames.size() * kTagPointBytes;
    if (in.Left() < tagBytes) return Parse::Short;
    frame.tagPoints = in.Bytes(tagBytes);
    return Parse::Ok;
}

Parse StageAnimation(ByteReader& in, const SpriteAnimStaging& file, StagedAnimation& animation)
{
    if (in.Left() < 4) return Parse::Short;
    const uint16_t frameCount = ReadU16(in);
    animation.frameRate = ReadU16(in);
    if (Parse name = ReadName(in, animation.name); name != Parse::Ok) return name;
    if (animation.name[0] == '\0') return Parse::Short;  // refused like a short read: no message
    if (!Fits(in, frameCount, kFrameHeaderBytes)) return Parse::Corrupt;
    animation.frames.resize(frameCount);
    for (StagedFrame& frame : animation.frames)
        if (Parse result = StageFrame(in, file, frame); result != Parse::Ok) return result;
    return Parse::Ok;
}

Parse StageFile(const uint8_t* bytes, size_t size, SpriteAnimStaging& file)
{
    ByteReader in(bytes, size);
    if (in.Left() < 8) return Parse::Short;
    const uint16_t tagCount = ReadU16(in);
    const uint16_t animationCount = ReadU16(in);
    const uint16_t textureCount = ReadU16(in);
    file.paletted = ReadU16(in) & kSpriteAnimPaletted;

    if (!Fits(in, tagCount, 1)) return Parse::Corrupt;
    file.tagNames.resize(tagCount);
    for (const char*& name : file.tagNames)
        if (Parse result = ReadName(in, name); result != Parse::Ok) return result;

    if (!Fits(in, textureCount, 4)) return Parse::Corrupt;
    uint64_t area = 0;
    file.textureSizes.resize(textureCount);
    for (auto& [width, height] : file.textureSizes) {
        height = ReadU16(in);
        width = ReadU16(in);
        if (width < 1 || height < 1 || width > kMaxSpriteTextureSide || height > kMaxSpriteTextureSide)
            return Parse::Corrupt;
        area += uint64_t(width) * height;
    }
    if (area > kMaxSpriteTextureArea) return Parse::Corrupt;

    if (file.paletted) {
        if (in.Left() < 1) return Parse::Short;
        // The leading byte plus three bytes per colour: a first byte of 255 means 256 colours and
        // 1 + 256 * 3 = 769 bytes.
        const size_t paletteBytes = 1 + (size_t(in.Bytes(0)[0]) + 1) * 3;
        if (in.Left() < paletteBytes) return Parse::Short;
        file.palette = in.Bytes(paletteBytes);
    }

    // The least an animation takes: two 16-bit values and a name of one character plus its NUL,
    // since empty names are refused.
    if (!Fits(in, animationCount, 6)) return Parse::Corrupt;
    file.animations.resize(animationCount);
    for (StagedAnimation& animation : file.animations)
        if (Parse result = StageAnimation(in, file, animation); result != Parse::Ok) return result;
    return Parse::Ok;
}

// Changes only A to Z, so the result does not depend on the locale and other bytes stay as they
// are.
KString LowerCased(const char* text)
{
    KString lower(text);
    lower.Detach();
    for (char* c = lower.Data(); c && *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = char(*c - 'A' + 'a');
    lower.SetLength(lower.Length());
    return lower;
}

}  // namespace

// [SECTION] KSpriteAnim

KSpriteAnim::~KSpriteAnim()
{
    Clear();
    IntrusiveList<KSpriteAnim, &KSpriteAnim::cacheLink>::Unlink(this);
}

void KSpriteAnim::Clear()
{
    if (textureCount != 0) {
        textures.Free();
        materials.Free();
    }
    textureCount = 0;
    animations.Free();
    tagNames.Free();
}

bool KSpriteAnim::LoadAnimated(const KString& filePath)
{
    KFile file(filePath);
    if (!file.OpenRead()) {
        LogStatus(kStatusFailure, "KSpriteAnim::LoadAnimated(): Couldn't load animation file '%s'.\n", filePath.CStr());
        return false;
    }
    // Stored lower-cased because GetSpriteAnim compares it with a lower-cased key; the file itself
    // is opened by the path as given.
    path = LowerCased(filePath.CStr());

    const int fileSize = file.GetSize();
    if (fileSize < 0 || size_t(fileSize) > kMaxSpriteAnimFileBytes) {
        Log("KSpriteAnim::LoadAnimated(): Corrupt animation file '%s'.\n", filePath.CStr());
        return false;
    }
    std::vector<uint8_t> bytes(static_cast<size_t>(fileSize));
    if (file.Read(bytes.data(), fileSize) != fileSize) return false;
    file.Close();

    SpriteAnimStaging staged;
    switch (StageFile(bytes.data(), bytes.size(), staged)) {
        case Parse::Ok: break;
        case Parse::Short: return false;
        case Parse::Corrupt:
            Log("KSpriteAnim::LoadAnimated(): Corrupt animation file '%s'.\n", filePath.CStr());
            return false;
    }

    tagNames.Resize(int32_t(staged.tagNames.size()));
    for (int32_t i = 0; i < tagNames.Count(); ++i) {
        tagNames[i] = staged.tagNames[size_t(i)];
        if (tagNames[i].IsEmpty()) Log("KSpriteAnim::LoadAnimated('%s'): Empty tag name.\n", filePath.CStr());
    }

    // Set before the textures are created, as Clear frees the two arrays only when it is not 0;
    // after a failure in the loop the destructor then still frees them.
    textureCount = int32_t(staged.textureSizes.size());
    textures.Resize(textureCount);
    materials.Resize(textureCount);
    KMaterialDesc desc;
    desc.ResizeStages(1);
    desc.stages[0].blendMode = kBlendAlpha;
    KRenderDevice* device = GetRenderDevice();
    for (int32_t i = 0; i < textureCount; ++i) {
        const auto [width, height] = staged.textureSizes[size_t(i)];
        // Without a device the entry stays empty and the test below returns, so device is not null
        // at CreateMaterial. A file without textures does not enter the loop and needs no device.
        if (device) device->CreateTexture(width, height, kTextureFormatBgra8, kTextureUsageFrames, 0, textures[i]);
        // The pixels are written with the size asked for: a texture of another size is no texture.
        KRenderTexture* texture = textures[i].Live();
        if (!texture || texture->Width() != width || texture->Height() != height) {
            Log("KSpriteAnim::LoadAnimated(): Can not create texture.\n");
            return false;
        }
        desc.stages[0].texture = textures[i];
        device->CreateMaterial(kMaterialKindStandard, desc, materials[i]);
    }

    animations.Resize(int32_t(staged.animations.size()));
    for (int32_t i = 0; i < animations.Count(); ++i)
        if (!ReadAnimation(staged, i, animations[i])) return false;
    return true;
}

bool KSpriteAnim::ReadAnimation(const SpriteAnimStaging& file, int index, SpriteAnimation& animation)
{
    const StagedAnimation& staged = file.animations[size_t(index)];
    animation.name = staged.name;
    animation.frameRate = staged.frameRate;
    animation.frameCount = int32_t(staged.frames.size());
    animation.frames.Resize(animation.frameCount);

    for (int32_t f = 0; f < animation.frameCount; ++f) {
        const StagedFrame& in = staged.frames[size_t(f)];
        SpriteAnimFrame& frame = animation.frames[f];
        frame.texture = textures[in.texture];
        frame.material = materials[in.texture];
        // Insets the rectangle by half a texel, from the centre of the first texel to the centre
        // of the last, so that filtering does not pull in neighbouring frames. An x of 10 and a
        // width of 32 become 10.5 and 31, ending at 41.5.
        frame.x = float(in.x) + 0.5f;
        frame.y = float(in.y) + 0.5f;
        frame.width = float(in.width) - 1.0f;
        frame.height = float(in.height) - 1.0f;
        frame.left = in.left;
        frame.bottom = in.bottom;
        frame.right = in.right;
        frame.top = in.top;

        KRenderTexture* texture = frame.texture.Live();
        auto* texels = static_cast<uint8_t*>(texture->Lock(0, 0));
        if (!texels) return false;
        // Rows are taken as packed, four bytes a texel. In a texture 8 wide, a frame at x 2, y 1
        // starts at byte 1 * 32 + 2 * 4 = 40.
        const size_t pitch = size_t(texture->Width()) * 4;
        const uint8_t* source = in.pixels;
        for (uint32_t row = 0; row < in.height; ++row) {
            uint8_t* target = texels + (size_t(in.y) + row) * pitch + size_t(in.x) * 4;
            if (!file.paletted) {
                std::memcpy(target, source, size_t(in.width) * 4);
                source += size_t(in.width) * 4;
                continue;
            }
            for (uint32_t column = 0; column < in.width; ++column, source += 2, target += 4) {
                // Skips the leading byte, then takes three bytes per colour: index 2 starts at
                // palette byte 7. They are copied in stored order, and alpha comes from the
                // pixel's second byte, not from the palette.
                std::memcpy(target, file.palette + 1 + size_t(source[0]) * 3, 3);
                target[3] = source[1];
            }
        }
        texture->Unlock();

        frame.tagPoints.Resize(int32_t(file.tagNames.size()));
        ByteReader points(in.tagPoints, file.tagNames.size() * kTagPointBytes);
        for (Vec2& point : frame.tagPoints) {
            point.x = ReadF32(points);
            point.y = ReadF32(points);
        }
    }
    return true;
}

int KSpriteAnim::FindTag(const KString& name) const
{
    for (int32_t i = 0; i < tagNames.Count(); ++i)
        if (tagNames[i].Equals(name)) return i;
    return -1;
}

Vec3 KSpriteAnim::GetTagPosition(int animation, float frameTime, const KString& tag) const
{
    if (!animations.IsValidIndex(animation)) return {};
    const SpriteAnimation& run = animations[animation];
    // frameTime counts frames, not seconds, and is cut down rather than blended: 2.7 gives frame
    // 2. The negated comparisons also refuse NaN before the cast to an integer.
    if (!(frameTime >= 0.0f) || !(frameTime < float(run.frameCount))) return {};
    const SpriteAnimFrame& frame = run.frames[int32_t(frameTime)];
    const int index = FindTag(tag);
    // The -1 that FindTag returns for an unknown tag ends here, so (0, 0, 0) can mean a missing
    // tag as well as a real point at the origin.
    if (!frame.tagPoints.IsValidIndex(index)) return {};
    return {frame.tagPoints[index].x, frame.tagPoints[index].y, 0.0f};
}

// [SECTION] The cache

namespace {

using SpriteAnimList = IntrusiveList<KSpriteAnim, &KSpriteAnim::cacheLink>;

SpriteAnimList& Cache()
{
    static SpriteAnimList cache;
    return cache;
}

}  // namespace

KUnknownPtr<KSpriteAnim> GetSpriteAnim(const char* path)
{
    if (!path) return {};
    const KString key = LowerCased(path);
    for (KSpriteAnim* member = Cache().Head(); member; member = SpriteAnimList::Next(member))
        if (member->Path().Equals(key)) return KUnknownPtr<KSpriteAnim>(member);

    KUnknownPtr<KSpriteAnim> anim(new KSpriteAnim);
    if (!anim->LoadAnimated(path)) return {};
    Cache().PushFront(anim.Get());
    anim->AddRef();  // the cache's own reference
    return anim;
}

void FlushSpriteAnimCache()
{
    // Unlinking also drops the cache's reference, so an animation nobody else holds goes now.
    while (KSpriteAnim* head = Cache().Head()) {
        // Has to come before the release, which may destroy the animation together with its link.
        // Holders elsewhere keep theirs, and a later GetSpriteAnim loads a new copy.
        SpriteAnimList::Unlink(head);
        ReleaseManaged(head);
    }
}

void ClearSpriteAnimCache() { FlushSpriteAnimCache(); }

}  // namespace KEngine
