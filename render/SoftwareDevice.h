// SoftwareDevice: the render library's KRenderDevice. Every frame is composed by the software
// rasteriser into an 800 x 600 frame, passed through the gamma table and presented in the
// engine's window. Without a window (the start-up record has none) frames are composed and kept
// but not shown, which is how tests run the device.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/platform/KRenderDevice.h"
#include "render/Rasterizer.h"
#include "render/Renderer2D.h"
#include "render/SdlPresenter.h"
#include "render/SoftwareQueue.h"

namespace KEngine::Render {

constexpr int kFrameWidth = 800;
constexpr int kFrameHeight = 600;
constexpr float kMinGamma = 0.2f;
constexpr float kMaxGamma = 1.8f;
// Texture files beyond this are not read.
constexpr size_t kMaxTextureFileBytes = 64u << 20;

class SoftwareDevice final : public KRenderDevice {
public:
    SoftwareDevice();
    ~SoftwareDevice() override;

    KString GetInfoString(int which) override;
    bool Init(KStartupInfo* startup, const char* logPath) override;
    void Shutdown() override;
    // Nothing to do: the frame is the device's own memory and is never lost.
    void Update(float) override {}
    bool SetVideoMode(int width, int height, int colourDepth, int refresh, uint32_t flags) override;
    bool IsFullscreen() override { return fullscreen; }
    void SetGamma(float gamma) override;
    void RenderFrame(const Camera* camera, const RenderQueue* renderQueue, const FrameSettings* frameSettings,
                     KUnknownPtr<KRenderViewport> viewport, KCallback* overlay) override;
    void CreateViewport(KStartupInfo* startup, KUnknownPtr<KRenderViewport>& out) override;
    void CreateTexture(int width, int height, int format, int usage, int reserved,
                       KUnknownPtr<KRenderTexture>& out) override;
    void LoadTexture(const char* path, KUnknownPtr<KRenderTexture>& out) override;
    void CreateMaterial(int kind, const KMaterialDesc& desc, KUnknownPtr<KRenderMaterial>& out) override;
    void CreateMesh(uint32_t vertexFormat, int vertexCount, int faceCount, int frameCount, int reserved,
                    KUnknownPtr<KRenderMesh>& out) override;

    // For tests: the last presented frame (after the gamma table), kFrameWidth x kFrameHeight.
    const std::vector<uint32_t>& PresentedFrame() const { return presented; }
    // For tests: the part of the presented frame that the last RenderFrame changed.
    const ClipBox& PresentedChange() const { return presentedChange; }

private:
    // Clears what the previous frame left in the frame before this frame draws.
    void ClearFrame(uint32_t clearColour);
    // The frame through the gamma table into presented, within box; the box of rows that changed.
    ClipBox UpdatePresented(const ClipBox& box);

    bool initialised = false;
    bool fullscreen = false;
    std::unique_ptr<SdlPresenter> presenter;
    std::vector<uint32_t> frame;
    std::vector<uint32_t> presented;
    // Outside the box drawn into, the frame holds its clear colour; the boxes of the frame drawn
    // now and of the one before bound what a frame can change.
    uint32_t frameClearColour;
    ClipBox drawn;
    ClipBox drawnBefore;
    bool presentedStale = false;  // presented was made with another gamma table
    ClipBox presentedChange;
    std::array<uint8_t, 256> gammaTable{};
    bool gammaIsIdentity = true;
    Renderer2D renderer;
    SoftwareQueue queue;
};

}  // namespace KEngine::Render
