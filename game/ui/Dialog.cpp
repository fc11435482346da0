#include "game/ui/Dialog.h"

#include "engine/platform/KRenderer2D.h"
#include "engine/resources/KMaterial.h"

using namespace KEngine;

namespace {

constexpr float kImageSize = 256;
// The frame image's columns (left edge, middle, right edge) and rows (top edge, middle, bottom).
constexpr float kColumnX[3] = {0, 70, 181}, kColumnWidth[3] = {70, 111, 75};
constexpr float kRowY[3] = {0, 97, 196}, kRowHeight[3] = {97, 99, 60};
constexpr float kFireLeftOffset = 27, kFireRightEdge = 827, kFireRaise = 88;

// Whole tiles that cover the size; one at least.
int32_t RoundUpToTiles(int32_t size, int32_t tile)
{
    return size < tile + 1 ? tile : tile * (1 + (size - (tile + 1)) / tile + 1);
}

}  // namespace

Dialog::Dialog()
{
    title.SetAlignment(kAlignCentreX | kAlignCentreY);
    title.SetParent(this);
}

Dialog::~Dialog()
{
    title.SetParent(nullptr);
    leftFire.Release();
    rightFire.Release();
    frameMaterial.Release();
}

void Dialog::SetSize(int32_t newWidth, int32_t newHeight)
{
    const int32_t boxWidth = RoundUpToTiles(newWidth, kTileWidth);
    const int32_t boxHeight = RoundUpToTiles(newHeight, kTileHeight);
    const int32_t left = kWidth / 2 - boxWidth / 2, top = kHeight / 2 - boxHeight / 2;
    SetInsets(left, kWidth - boxWidth - left, top, kHeight - boxHeight - top);
    PlaceFires();
}

void Dialog::PlaceFires()
{
    // A fire whose prefab is missing was never spawned and is left out.
    PlaceEffect(leftFire.Live(), float(insetLeft - kFireLeftOffset), float(insetTop - kFireRaise));
    PlaceEffect(rightFire.Live(), float(kFireRightEdge - insetRight), float(insetTop - kFireRaise));
}

DialogBox Dialog::GetClientRect() const
{
    return {insetLeft, insetTop, kWidth - insetRight - insetLeft, kHeight - insetBottom - insetTop};
}

void Dialog::OnCreate()
{
    if (undecorated) return;
    leftFire = AddEffect(kDialogFireEffect, 0, 0);
    rightFire = AddEffect(kDialogFireEffect, 0, 0);
    frameMaterial = KMaterial::GetMaterial(kDialogMaterialName);
}

void Dialog::OnDestroy()
{
    frameMaterial.Release();
    // The fires themselves die with the screen's effects; what is left here is the hold on them.
    leftFire.Release();
    rightFire.Release();
}

void Dialog::EndDialog(int32_t result)
{
    Hide();
    SendCommand(result);
}

void Dialog::DrawFrame(KRenderer2D& renderer)
{
    KRenderMaterial* material = frameMaterial.Live();
    if (undecorated || !material) return;
    const DialogBox box = GetClientRect();
    const float l = float(box.x), t = float(box.y), w = float(box.width), h = float(box.height);
    // Screen rectangle of each column and row: the edge before the box, the box, the edge after.
    const float screenX[3] = {l - kColumnWidth[0], l, l + w}, screenWidth[3] = {kColumnWidth[0], w, kColumnWidth[2]};
    const float screenY[3] = {t - kRowHeight[0], t, t + h}, screenHeight[3] = {kRowHeight[0], h, kRowHeight[2]};
    auto piece = [&](int column, int row) {
        return KQuad{screenX[column],
                     screenY[row],
                     screenWidth[column],
                     screenHeight[row],
                     kColumnX[column] / kImageSize,
                     kRowY[row] / kImageSize,
                     kColumnWidth[column] / kImageSize,
                     kRowHeight[row] / kImageSize};
    };
    const KColour white{1, 1, 1, 1};
    const KQuad corners[4] = {piece(0, 0), piece(2, 0), piece(0, 2), piece(2, 2)};
    renderer.DrawQuads(material, white, 4, corners);
    struct Tiled {
        int column, row;
        bool across, down;
    };
    const Tiled tiled[5] = {{0, 1, false, true}, {2, 1, false, true}, {1, 0, true, false}, {1, 2, true, false},
                            {1, 1, true, true}};
    for (const Tiled& part : tiled)
        renderer.DrawTiledQuad(material, white, piece(part.column, part.row), kColumnWidth[part.column],
                               kRowHeight[part.row], part.across, part.down);
}

void Dialog::Draw(float drawX, float drawY, KRenderer2D& renderer)
{
    DrawFrame(renderer);
    Screen::Draw(drawX, drawY, renderer);
}
