/*
 * Loads the three pointer forms, advances the idle clock and draws the form of the current mode.
 * Update turns time into a frame position that Draw reads, so both test the clock against the same
 * delay. SetMode starts or stops the particle effect, but Draw renders whatever effect is still
 * live in any mode, which lets a trail finish under another form. The forms and the effect are
 * asked for their live object at each use, and a form without one is not drawn.
 */
#include "game/ui/GameCursor.h"

#include "engine/foundation/KMath.h"
#include "engine/platform/Platform.h"
#include "engine/platform/Window.h"
#include "engine/resources/KMaterial.h"
#include "engine/script/ScriptVariable.h"
#include "game/player/Profile.h"

using namespace KEngine;

namespace {

constexpr int kStandardAnimation = 0, kIdleAnimation = 1;
constexpr float kFormSize = 64;
// Pixels from the image's top left corner to the point that stands on the pointer. Draw subtracts
// them, so at (100, 100) the drag image starts at (79, 91).
constexpr float kDragHotspotX = 21, kDragHotspotY = 9;
constexpr float kMagicHotspotX = 24, kMagicHotspotY = 15;

Script::ScriptVariable<Vec2> positionOnScreen("PositionOnScreen");

void DrawForm(KRenderer2D& renderer, KRenderMaterial* material, KColour colour, float x, float y)
{
    if (!material) return;
    const KQuad quad{x, y, kFormSize, kFormSize, 0, 0, 1, 1};
    renderer.DrawQuads(material, colour, 1, &quad);
}

// In a window the pointer may stand on the title bar or outside; full screen it never does.
bool PointerOutsideWindow()
{
    const Profile* profile = GetCurrentProfile();
    if (profile && profile->GetFullscreen()) return false;
    return !GetWindowSystem().IsPointerInClientArea(GetMainWindow());
}

}  // namespace

GameCursor::~GameCursor() { ReleaseAll(); }

void GameCursor::ReleaseAll()
{
    spriteAnim.Release();
    dragMaterial.Release();
    magicMaterial.Release();
    // The effect has to be fetched and destroyed before its pointer is released, or there would be
    // nothing left to reach it by.
    if (GuiParticleSystem* effect = magicEffect.Live()) DestroyManaged(effect);
    magicEffect.Release();
}

void GameCursor::Load()
{
    GetWindowSystem().ShowSystemCursor(false);
    spriteAnim = GetSpriteAnim(kCursorAnimationPath);
    idleClock = 0;
    dragMaterial = KMaterial::GetMaterial(kCursorDragTexture);
    magicMaterial = KMaterial::GetMaterial(kCursorMagicTexture);
    mode = kCursorStandard;
    alpha = 1.0f;
}

void GameCursor::Unload()
{
    ReleaseAll();
    GetWindowSystem().ShowSystemCursor(true);
}

void GameCursor::SetMode(int32_t newMode)
{
    // Setting mode 3 again must not spawn a second effect over the running one.
    if (newMode == mode) return;
    if (newMode == kCursorMagic) {
        magicEffect = GuiParticleSystem::Spawn(kMagicCursorEffect);
        // Draw renders the effect itself, just before the pointer form, so the global pass must
        // leave it out.
        if (GuiParticleSystem* effect = magicEffect.Live()) effect->SetDrawnByGlobalPass(false);
    } else if (GuiParticleSystem* effect = magicEffect.Live()) {
        effect->StopEmission();
    }
    mode = newMode;
    // A step of 0 applies the new mode's clock rule at once: entering the drag or magic form
    // clears the idle clock without waiting for the next frame.
    Update(0);
}

const SpriteAnimation* GameCursor::IdleAnimation() const
{
    const KSpriteAnim* anim = spriteAnim.Live();
    if (!anim || anim->Animations().Count() <= kIdleAnimation) return nullptr;
    const SpriteAnimation& idle = anim->Animations()[kIdleAnimation];
    return idle.frames.IsEmpty() ? nullptr : &idle;
}

void GameCursor::Update(float dt)
{
    if (mode != kCursorStandard) {
        idleClock = 0;
        return;
    }
    const SpriteAnimation* idle = IdleAnimation();
    if (!idle) {
        // Without an idle animation the pointer stays on its standard form.
        idleClock = idleFramePosition = 0;
        return;
    }
    idleClock += dt;
    if (idleClock <= kIdleDelay) {
        idleFramePosition = 0;
        return;
    }
    // At 10 frames per second a clock of 5.35 gives about 3.5, which Draw cuts to frame 3. With 12
    // frames the run ends near 6.2, and the clock returns to 0 to wait out the whole delay again.
    idleFramePosition = float(idle->frameRate) * (idleClock - kIdleDelay);
    if (int64_t(idleFramePosition) >= idle->frames.Count()) idleClock = idleFramePosition = 0;
}

void GameCursor::Draw(float x, float y, KRenderer2D& renderer)
{
    if (clip && PointerOutsideWindow()) return;
    if (GuiParticleSystem* effect = magicEffect.Live()) {
        if (const Script::KThread* object = effect->GetScriptObject()) positionOnScreen.Set(*object, Vec2{x, y});
        effect->Render(renderer, true);
    }
    const KColour colour{1, 1, 1, alpha};
    switch (mode) {
    case kCursorStandard: {
        const SpriteAnimation* idle = IdleAnimation();
        const SpriteAnimFrame* frame = nullptr;
        if (idle && idleClock > kIdleDelay) {
            const int64_t index = int64_t(idleFramePosition);
            // The animation is looked up afresh here, so the index is checked against its frame
            // count once more; beyond it nothing is drawn.
            if (index < idle->frames.Count()) frame = &idle->frames[int32_t(index)];
        } else if (const KSpriteAnim* anim = spriteAnim.Live();
                   anim && !anim->Animations().IsEmpty() && !anim->Animations()[kStandardAnimation].frames.IsEmpty()) {
            frame = &anim->Animations()[kStandardAnimation].frames[0];
        }
        KRenderTexture* texture = frame ? frame->texture.Live() : nullptr;
        KRenderMaterial* material = frame ? frame->material.Live() : nullptr;
        // The texture's sizes are divisors below, so a zero side has to stop here.
        if (!texture || !material || texture->Width() == 0 || texture->Height() == 0) break;
        const float textureWidth = float(texture->Width()), textureHeight = float(texture->Height());
        // The frame's edges are offsets from the pointer with top counted upward, while the quad's
        // y grows downward: with y = 100, top = 5 and bottom = -27 it starts at 95 and is 32 high.
        // The last four values turn the frame's pixel rectangle into fractions of the texture.
        const KQuad quad{x + frame->left,
                         y - frame->top,
                         frame->right - frame->left,
                         frame->top - frame->bottom,
                         frame->x / textureWidth,
                         frame->y / textureHeight,
                         frame->width / textureWidth,
                         frame->height / textureHeight};
        renderer.DrawQuads(material, colour, 1, &quad);
        break;
    }
    case kCursorDrag: DrawForm(renderer, dragMaterial.Live(), colour, x - kDragHotspotX, y - kDragHotspotY); break;
    case kCursorMagic: DrawForm(renderer, magicMaterial.Live(), colour, x - kMagicHotspotX, y - kMagicHotspotY); break;
    default: break;
    }
}
