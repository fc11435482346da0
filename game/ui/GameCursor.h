// GameCursor: the game's pointer in three forms: 1 the standard pointer, a sprite animation that
// plays its idle animation once every 5 seconds; 2 the drag hand; 3 the magic pointer, which
// trails the particle effect "fxMagicCursor". The system pointer stays hidden while it is loaded.
//
// The animation file holds the standard pointer as animation 0 and the idle animation as 1.
#pragma once

#include <cstdint>

#include "engine/foundation/KUnknownPtr.h"
#include "engine/gui/KCursor.h"
#include "engine/platform/KRenderDevice.h"
#include "engine/resources/SpriteAnim.h"
#include "engine/scene/GuiParticleSystem.h"

constexpr const char* kCursorAnimationPath = "Data\\Gfx\\Ui\\Cursors\\Cursor_Standart.sa";
constexpr const char* kCursorDragTexture = "Data\\Gfx\\Ui\\Cursors\\Cursor_Drag.tga";
constexpr const char* kCursorMagicTexture = "Data\\Gfx\\Ui\\Cursors\\Cursor_Magic.tga";
constexpr const char* kMagicCursorEffect = "fxMagicCursor";

enum CursorMode : int32_t { kCursorStandard = 1, kCursorDrag = 2, kCursorMagic = 3 };

class GameCursor : public KEngine::KCursor {
public:
    static constexpr float kIdleDelay = 5.0f;

    GameCursor() = default;
    // Releases what Unload releases, leaving the system pointer alone.
    ~GameCursor() override;
    GameCursor(const GameCursor&) = delete;
    GameCursor& operator=(const GameCursor&) = delete;

    void Update(float dt) override;
    void Draw(float x, float y, KEngine::KRenderer2D& renderer) override;

    // Hides the system pointer and loads the three forms; a missing one draws nothing.
    void Load();
    // Releases the forms and the effect and shows the system pointer again.
    void Unload();
    // Entering mode 3 spawns a fresh effect; leaving it stops the emission and lets the
    // particles finish, still drawn by the cursor.
    void SetMode(int32_t newMode);

    int32_t Mode() const { return mode; }
    float IdleClock() const { return idleClock; }
    float IdleFramePosition() const { return idleFramePosition; }
    KEngine::GuiParticleSystem* MagicEffect() const { return magicEffect.Live(); }

    // When set, nothing is drawn in a window while the system pointer is outside its client area.
    uint8_t clip = 0;
    float alpha = 0.0f;

private:
    // The idle animation runs only when the file has one with frames.
    const KEngine::SpriteAnimation* IdleAnimation() const;
    void ReleaseAll();

    KEngine::KUnknownPtr<KEngine::KSpriteAnim> spriteAnim;
    float idleClock = 0.0f;
    float idleFramePosition = 0.0f;
    KEngine::KUnknownPtr<KEngine::KRenderMaterial> dragMaterial;
    KEngine::KUnknownPtr<KEngine::KRenderMaterial> magicMaterial;
    KEngine::KUnknownPtr<KEngine::GuiParticleSystem> magicEffect;
    int32_t mode = 0;
};
