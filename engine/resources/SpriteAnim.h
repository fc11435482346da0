// KSpriteAnim: the textures, materials, animations and tag points of one sprite-animation file
// (".sa"), loaded whole and shared through a cache keyed by the lower-cased path.
//
// File layout, little-endian, no padding:
//   header      u16 tag count, u16 animation count, u16 texture count, u16 flags (bit 0 paletted)
//   tag names   tag count strings, each NUL-terminated (the NUL within the first 1023 bytes)
//   textures    texture count x {u16 height, u16 width}
//   palette     paletted only: u8 n, then n + 1 entries {blue, green, red}
//   animations  animation count x {u16 frame count, u16 frame rate, name (not empty), frames}
//   frame       u16 texture index, u16 x, u16 y, u16 width, u16 height, f32 left, bottom, right,
//               top; height rows (top first) of width pixels, 4 bytes {b, g, r, a} or, paletted,
//               2 bytes {palette index, alpha}; then tag count x {f32 x, f32 y}
// The whole file is checked before the device sees a texture, so a refused file creates nothing.
#pragma once

#include <cstdint>

#include "engine/foundation/IntrusiveList.h"
#include "engine/foundation/KArray.h"
#include "engine/foundation/KMath.h"
#include "engine/foundation/KString.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/foundation/Managed.h"
#include "engine/platform/KRenderDevice.h"

namespace KEngine {

class KStream;
struct SpriteAnimStaging;

// Limits of ours on what a file may ask for.
constexpr size_t kMaxSpriteAnimFileBytes = 64u << 20;
constexpr int kMaxSpriteTextureSide = 4096;
constexpr uint64_t kMaxSpriteTextureArea = 16u << 20;  // texels over all textures of a file
constexpr int kMaxSpriteNameBytes = 1023;               // the NUL included

struct SpriteAnimFrame {
    KUnknownPtr<KRenderTexture> texture;
    KUnknownPtr<KRenderMaterial> material;
    float x = 0.0f, y = 0.0f;            // top-left pixel + 0.5
    float width = 0.0f, height = 0.0f;  // size - 1
    float left = 0.0f, bottom = 0.0f, right = 0.0f, top = 0.0f;  // extents about the hotspot, y up
    KArray<Vec2> tagPoints;              // one per tag name, empty without tags
};

struct SpriteAnimation {
    KString name;
    int32_t frameCount = 0;
    KArray<SpriteAnimFrame> frames;
    int32_t frameRate = 0;
};

class KSpriteAnim final : public Managed {
public:
    ~KSpriteAnim() override;

    // Reads a file into an empty object; false (and whatever was made so far) on failure.
    bool LoadAnimated(const KString& path);
    // Releases textures and materials, empties the animations and tag names.
    void Clear();
    // Index of the tag name (case-sensitive), or -1.
    int FindTag(const KString& name) const;
    // The tag's point in frame (int) frameTime of the animation; (0, 0, 0) for an unknown tag or
    // an animation or time outside the object.
    Vec3 GetTagPosition(int animation, float frameTime, const KString& tag) const;

    const KString& Path() const { return path; }
    int32_t TextureCount() const { return textureCount; }
    const KArray<KUnknownPtr<KRenderTexture>>& Textures() const { return textures; }
    const KArray<KUnknownPtr<KRenderMaterial>>& Materials() const { return materials; }
    const KArray<SpriteAnimation>& Animations() const { return animations; }
    const KArray<KString>& TagNames() const { return tagNames; }

    IntrusiveLink<KSpriteAnim> cacheLink;

private:
    // Fills animation from its checked record, writing the frames' pixels into the textures.
    bool ReadAnimation(const SpriteAnimStaging& file, int index, SpriteAnimation& animation);

    KString path;
    int32_t textureCount = 0;
    KArray<KUnknownPtr<KRenderTexture>> textures;
    KArray<KUnknownPtr<KRenderMaterial>> materials;
    KArray<SpriteAnimation> animations;
    KArray<KString> tagNames;
};

// The cached load: one object per path, letter case of ASCII ignored; failures are not kept.
KUnknownPtr<KSpriteAnim> GetSpriteAnim(const char* path);
// Unlinks every cached animation; holders keep theirs, the next request loads afresh.
void FlushSpriteAnimCache();
// The same at process exit.
void ClearSpriteAnimCache();

}  // namespace KEngine
