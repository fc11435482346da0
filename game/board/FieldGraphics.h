// The board graphics that every board shares, counted by acquirers: the first acquire loads the
// piece animations, the stone, the freeze images, the attribute icons and the tile records; the
// last release frees them.
#pragma once

#include "engine/foundation/KArray.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/resources/SpriteAnim.h"
#include "engine/resources/SpriteImage.h"
#include "game/board/BoardTypes.h"

constexpr int kPieceTypeCount = kLastBombCode + 1;
constexpr int kBombImageFiles = 5;  // types 19 to 23
constexpr int kAttributeIcons = 4;
constexpr int kTileImages = 7;

struct FieldImages {
    KEngine::KArray<KEngine::SpriteImage> pieces[kPieceTypeCount];  // empty for types without images
    float speeds[kPieceTypeCount] = {};                               // cycles per second
    KEngine::SpriteImage halfFrozen[kJewelKinds];
    KEngine::SpriteImage frozen[kJewelKinds];
    KEngine::SpriteImage icons[kAttributeIcons];  // centred
    KEngine::SpriteImage tiles[kTileImages];      // drawn from a cell's top-left corner
    KEngine::KUnknownPtr<KEngine::KRenderMaterial> tileMaterial;
    KEngine::KArray<KEngine::KUnknownPtr<KEngine::KSpriteAnim>> files;  // kept while their images are

    // Frame trunc(count x phase) of the type's animation, capped at its last; null without frames.
    const KEngine::SpriteImage* PieceFrame(int pieceType, float phase) const;
};

class FieldGraphics {
public:
    static void Acquire();
    // A release without an acquire is ignored.
    static void Release();
    static int References();
    // Empty images while nothing is acquired.
    static const FieldImages& Images();
    // 0 for a type without frames.
    static float AnimationSpeed(int pieceType);
};
