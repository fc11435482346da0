// Renderer2D: the KRenderer2D of the software device, drawing into one surface through the
// rasteriser. Logical coordinates are scaled to the surface; the logical size starts each frame
// as the surface's size.
#pragma once

#include <vector>

#include "engine/platform/KRenderer2D.h"
#include "render/Rasterizer.h"

namespace KEngine::Render {

// Nearest sampling when one texel covers exactly one pixel of an upright rectangle, so that such
// quads keep their exact texels at any position; everything scaled is filtered.
Filter ChooseFilter(const TextureView& texture, double pixelWidth, double pixelHeight, double texWidth,
                    double texHeight);

class Renderer2D final : public KRenderer2D {
public:
    explicit Renderer2D(const Surface& target);

    // Logical size back to the surface's size, no clip rectangle.
    void BeginFrame();

    uint32_t GetWidth() override { return uint32_t(logicalWidth); }
    uint32_t GetHeight() override { return uint32_t(logicalHeight); }
    void SetWidth(int width) override;
    void SetHeight(int height) override;
    void SetClipRect(const KClipRect* rect) override;
    void FillRect(float x, float y, float width, float height, KColour colour) override;
    void DrawQuads(KRenderMaterial* material, KColour colour, int count, const KQuad* quads) override;
    void DrawRotatedQuads(KRenderMaterial* material, KColour colour, int count, const KRotatedQuad* quads) override;
    void DrawTiledQuad(KRenderMaterial* material, KColour colour, const KQuad& quad, float tileWidth,
                       float tileHeight, bool repeatAcross, bool repeatDown) override;

private:
    // The material's passes with this frame's clip into passStates, or false when nothing can be
    // drawn with it.
    bool PreparePasses(KRenderMaterial* material);
    void DrawRectangle(RasterState& state, uint32_t colour, double x0, double y0, double x1, double y1, double u0,
                       double v0, double u1, double v1);
    void UpdateScale();

    Surface target;
    int logicalWidth;
    int logicalHeight;
    double scaleX = 1.0;
    double scaleY = 1.0;
    ClipBox clip;
    std::vector<RasterState> passStates;  // kept between calls: no allocation once warm
};

}  // namespace KEngine::Render
