/*
 * Loads the pictures of the board once and shares them among the boards that acquire them. A count
 * of acquirers guards one set of images: the first Acquire builds it from the sprite and texture
 * files, the last Release frees it, and in between Images hands it out. Without a set, readers get
 * a constant empty one, so lookups give no frame and speed 0 instead of failing. The count is a
 * plain integer without locking.
 */
#include "game/board/FieldGraphics.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/foundation/KString.h"
#include "engine/resources/KMaterial.h"

using namespace KEngine;

namespace {

constexpr const char* kJewelFile = "Data\\Gfx\\Sprites\\Jewels\\Jewel_%02i.sa";
constexpr const char* kBombFile = "Data\\Gfx\\Sprites\\Bonuses\\Bombs\\Bomb_%02i.sa";
constexpr const char* kStoneFile = "Data\\Gfx\\Sprites\\Bonuses\\stone_2.tga";
constexpr const char* kHalfFrozenFile = "Data\\Gfx\\Sprites\\Jewels\\Jewel_%02i_Freeze_half.tga";
constexpr const char* kFrozenFile = "Data\\Gfx\\Sprites\\Jewels\\Jewel_%02i_Freeze.tga";
constexpr const char* kIconsFile = "Data\\Gfx\\Sprites\\Bonuses\\Icons.tga";
constexpr const char* kTilesFile = "Data\\Gfx\\Ui\\GameFields_ALL.tga";
constexpr int kIconSize = 16;
// Tiles lie 51 pixels apart but are cut 50 wide, so one pixel column between neighbours is left
// out: tile 2 covers x 102 to 151 and tile 3 starts at 153.
constexpr int kTileStride = 51;

int references = 0;
std::unique_ptr<FieldImages> loaded;

const FieldImages& Empty()
{
    static const FieldImages empty;
    return empty;
}

// Takes the file's first animation. A missing or empty file leaves the type without frames and at
// speed 0. The speed is in whole cycles per second: 20 frames at a rate of 10 give 0.5.
void LoadAnimation(FieldImages& images, int type, const KString& path)
{
    KUnknownPtr<KSpriteAnim> file = GetSpriteAnim(path.CStr());
    if (!file || file->Animations().IsEmpty()) return;
    const SpriteAnimation& animation = file->Animations()[0];
    SpriteImageArray::FromAnimation(animation, images.pieces[type]);
    // A file without frames gives no images and no speed rather than a division by zero.
    if (animation.frameCount > 0) images.speeds[type] = float(animation.frameRate) / float(animation.frameCount);
    images.files.Append(file);
}

void LoadWhole(SpriteImage& image, const KString& path)
{
    SpriteImage::SetTexture(image, KMaterial::GetMaterial(path), nullptr, nullptr);
}

void Load(FieldImages& images)
{
    for (int kind = 0; kind < kJewelKinds; ++kind) {
        LoadAnimation(images, kind, KString::Formatted(kJewelFile, kind + 1));
        LoadWhole(images.halfFrozen[kind], KString::Formatted(kHalfFrozenFile, kind + 1));
        LoadWhole(images.frozen[kind], KString::Formatted(kFrozenFile, kind + 1));
    }
    for (int bomb = 0; bomb < kBombImageFiles; ++bomb)
        LoadAnimation(images, kPieceMegaBomb + bomb, KString::Formatted(kBombFile, bomb + 1));

    SpriteImage stone;
    LoadWhole(stone, kStoneFile);
    // A stone texture that did not load adds no frame, so PieceFrame returns null for it rather
    // than an image without a material.
    if (stone.material) images.pieces[kPieceStone].Append(stone);

    const KUnknownPtr<KRenderMaterial> icons = KMaterial::GetMaterial(kIconsFile);
    for (int i = 0; i < kAttributeIcons; ++i) {
        const SpriteRect rect{kIconSize * i, 0, kIconSize, kIconSize};
        SpriteImage::SetTexture(images.icons[i], icons, &rect, nullptr);
    }

    images.tileMaterial = KMaterial::GetMaterial(kTilesFile);
    const SpriteOffset corner{0.0f, 0.0f};
    for (int tile = 0; tile < kTileImages; ++tile) {
        const SpriteRect rect{kTileStride * tile, 0, kCellSize, kCellSize};
        SpriteImage::SetTexture(images.tiles[tile], images.tileMaterial, &rect, &corner);
    }
}

}  // namespace

void FieldGraphics::Acquire()
{
    if (references++ > 0) return;
    loaded = std::make_unique<FieldImages>();
    Load(*loaded);
}

void FieldGraphics::Release()
{
    if (references == 0) return;
    if (--references == 0) loaded.reset();
}

int FieldGraphics::References() { return references; }

const FieldImages& FieldGraphics::Images() { return loaded ? *loaded : Empty(); }

float FieldGraphics::AnimationSpeed(int pieceType)
{
    if (pieceType < 0 || pieceType >= kPieceTypeCount) return 0.0f;
    return Images().speeds[pieceType];
}

const SpriteImage* FieldImages::PieceFrame(int pieceType, float phase) const
{
    if (pieceType < 0 || pieceType >= kPieceTypeCount) return nullptr;
    const KArray<SpriteImage>& frames = pieces[pieceType];
    if (frames.IsEmpty()) return nullptr;
    // Capped while still a float, since converting an out-of-range float to int is undefined. With
    // 8 frames, phase 0.99 gives 7.92 and so frame 7, phase 1.0 gives 8 and is capped to 7, and a
    // negative phase gives 0.
    const float at = std::trunc(float(frames.Count()) * phase);
    const int index = at >= float(frames.Count()) ? frames.Count() - 1 : at > 0.0f ? int(at) : 0;
    return &frames[index];
}
