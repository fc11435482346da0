// SoftwareTexture: a device texture, 0xAARRGGBB texels in rows without gaps.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/platform/KRenderDevice.h"
#include "render/Rasterizer.h"

namespace KEngine::Render {

// Either side beyond this is refused: no caller needs more, and it bounds the allocation.
constexpr int kMaxTextureSide = 4096;

class SoftwareTexture final : public KRenderTexture {
public:
    // Zero-filled; null when a side is outside 1..kMaxTextureSide or memory runs out.
    static SoftwareTexture* Create(int width, int height);

    uint32_t Width() override { return uint32_t(width); }
    uint32_t Height() override { return uint32_t(height); }
    void* Lock(int level, uint32_t flags) override;
    // The texels are the device's own memory: nothing to copy back.
    void Unlock() override {}

    uint32_t* Texels() { return texels.get(); }
    TextureView View() const { return {texels.get(), width, height}; }

private:
    SoftwareTexture(int width, int height, std::unique_ptr<uint32_t[]> texels)
        : width(width), height(height), texels(std::move(texels)) {}

    int width;
    int height;
    std::unique_ptr<uint32_t[]> texels;
};

}  // namespace KEngine::Render
