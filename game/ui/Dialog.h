// Dialog: a screen whose client area is a box in the middle of the screen, sized in whole tiles
// of its frame image "mtlDialog", with a centred title and two fires above its top corners. It
// covers the whole screen and is the topmost child while shown, so it takes every click: every
// dialog is modal. EndDialog hides it and reports (command id, result) to its listener.
#pragma once

#include <cstdint>

#include "engine/foundation/KUnknownPtr.h"
#include "engine/gui/KLabel.h"
#include "engine/platform/KRenderDevice.h"
#include "game/ui/Screen.h"

constexpr const char* kDialogMaterialName = "mtlDialog";
constexpr const char* kDialogFireEffect = "fxFireMainMenu";

// The dialog's box in desktop pixels.
struct DialogBox {
    int32_t x, y, width, height;
};

class Dialog : public Screen {
public:
    static constexpr int32_t kTileWidth = 111, kTileHeight = 99;

    Dialog();
    ~Dialog() override;

    // The widget stays 800 x 600: the size, rounded up to whole tiles, becomes the box in the
    // middle, and the fires move above its corners.
    void SetSize(int32_t newWidth, int32_t newHeight) override;
    void Draw(float drawX, float drawY, KEngine::KRenderer2D& renderer) override;
    void OnCreate() override;
    void OnDestroy() override;
    // The frame around and under the box; nothing when undecorated or without the material.
    virtual void DrawFrame(KEngine::KRenderer2D& renderer);

    // Hides a shown dialog, then reports the result with the command id, when it has one.
    void EndDialog(int32_t result);
    DialogBox GetClientRect() const;

    KEngine::GuiParticleSystem* LeftFire() const { return leftFire.Live(); }
    KEngine::GuiParticleSystem* RightFire() const { return rightFire.Live(); }
    KEngine::KRenderMaterial* FrameMaterial() const { return frameMaterial.Live(); }

    KEngine::KLabel title;
    // Set before the dialog opens: no frame, no fires, no material.
    uint8_t undecorated = 0;

private:
    void PlaceFires();

    KEngine::KUnknownPtr<KEngine::KRenderMaterial> frameMaterial;
    KEngine::KUnknownPtr<KEngine::GuiParticleSystem> leftFire;
    KEngine::KUnknownPtr<KEngine::GuiParticleSystem> rightFire;
};
