// What the board needs from the rest of the game, so it runs and is tested without screens:
// sounds, particle effects, the shared board graphics, the pieces' animation speeds and the fonts
// the board writes with.
#pragma once

#include "engine/foundation/KUString.h"
#include "engine/foundation/KUnknownPtr.h"
#include "engine/foundation/Managed.h"
#include "engine/platform/KRenderDevice.h"
#include "engine/resources/FontRecord.h"
#include "game/board/FieldGraphics.h"

namespace KEngine {
class KRenderer2D;
}

// A running particle effect the board holds a counted reference to.
class BoardEffect : public KEngine::Managed {
public:
    // False once its emission has ended and its particles have died.
    virtual bool IsRunning() const = 0;
    virtual void MoveTo(float x, float y) = 0;
    virtual void SetOpacity(float opacity) = 0;
    virtual void SetHomingTarget(float x, float y) = 0;
    virtual float EmitterLifetime() const = 0;
    virtual void Stop() = 0;
    virtual void Draw(KEngine::KRenderer2D& renderer) = 0;
};

using BoardEffectRef = KEngine::KUnknownPtr<BoardEffect>;

class BoardServices {
public:
    virtual ~BoardServices() = default;

    virtual void PlaySound(const char* name) = 0;
    // Null when the effect cannot be created.
    virtual BoardEffectRef SpawnEffect(const char* name, float x, float y) = 0;
    // The shared board graphics: the first acquire loads them, the last release frees them.
    virtual void AcquireGraphics() = 0;
    virtual void ReleaseGraphics() = 0;
    // Sprite cycles per second of a piece type.
    virtual float AnimationSpeed(int pieceType) = 0;
    virtual void StateChanged(int state) = 0;
    // The size of a fly text in the fly-text font: width, and the font's line height.
    virtual void MeasureFlyText(const KEngine::KUString& text, float& width, float& height) = 0;
    // A tutorial tip the player may see once per profile; boards without tutorials ignore it.
    virtual void OfferTutorialTip(int /*tip*/) {}
    // A drawable material by material name or texture path; null without pictures.
    virtual KEngine::KUnknownPtr<KEngine::KRenderMaterial> Material(const char* /*name*/) { return {}; }
    // The pictures the board draws its tiles and pieces with; none by default.
    virtual const FieldImages& Images()
    {
        static const FieldImages none;
        return none;
    }
    // A font slot of the desktop by name ("FlyText", "Help"); null without fonts.
    virtual const KEngine::FontRecord* Font(const char* /*slot*/) { return nullptr; }
};
