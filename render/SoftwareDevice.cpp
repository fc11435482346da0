/*
 * Owns an off-screen frame, turns it into what the window shows, and makes the textures,
 * materials, meshes and viewports the engine draws with. RenderFrame erases the previous frame's
 * drawing, lets the queue draw the scene and the 2D renderer the overlay on top, then carries
 * changed pixels through the gamma table into a second buffer for the presenter. The boxes drawn
 * and drawnBefore limit this work to pixels that can differ. Until Init has succeeded, the calls
 * that make objects give back nothing.
 */
#include "render/SoftwareDevice.h"

#include <algorithm>
#include <cmath>

#include "engine/foundation/KAllocator.h"
#include "engine/foundation/Log.h"
#include "engine/foundation/SystemPath.h"
#include "engine/platform/KMaterialDesc.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/RenderRecords.h"
#include "render/SoftwareMaterial.h"
#include "render/SoftwareMesh.h"
#include "render/SoftwareTexture.h"
#include "render/TextureLoader.h"

namespace KEngine::Render {

namespace {

constexpr uint32_t kClearColour = 0xFF000000;

class SoftwareViewport final : public KRenderViewport {};

// Boxes are half-open, as the loops below read them: x runs from x0 to x1 - 1 and y from y0 to y1
// - 1.
constexpr ClipBox kWholeFrame{0, 0, kFrameWidth, kFrameHeight};

// The renderer and the queue get the same pixels and the same touched box, so drawn covers scene
// and overlay together. The surface keeps a bare pointer into the vector, which must therefore not
// be resized.
Surface FrameSurface(std::vector<uint32_t>& frame, ClipBox& touched)
{
    return {frame.data(), kFrameWidth, kFrameHeight, kFrameWidth, &touched};
}

}  // namespace

// Members are built in the order the header declares them: frame before presented, which takes its
// size, and frame and drawn before the renderer and queue that point at them.
SoftwareDevice::SoftwareDevice()
    : frame(size_t(kFrameWidth) * kFrameHeight, kClearColour),
      presented(frame.size(), kClearColour),
      frameClearColour(kClearColour),
      renderer(FrameSurface(frame, drawn)),
      queue(FrameSurface(frame, drawn))
{
    // The table starts as zeros, so this also marks presented as stale and makes the first
    // RenderFrame compare the whole frame.
    SetGamma(1.0f);
}

SoftwareDevice::~SoftwareDevice() = default;

KString SoftwareDevice::GetInfoString(int which)
{
    switch (which) {
    case kRenderInfoApi: return KString::Formatted("Software rasteriser on SDL %s", SdlVersionText().CStr());
    case kRenderInfoDevice:
        return KString::Formatted("%d x %d frame, %s", kFrameWidth, kFrameHeight,
                                  presenter ? ("SDL renderer " + presenter->RendererName()).CStr() : "no window");
    default: return KString();
    }
}

bool SoftwareDevice::Init(KStartupInfo* startup, const char* logPath)
{
    // A second Init starts over, dropping the old presenter before another is made.
    if (initialised) Shutdown();
    if (logPath && *logPath) SetLogFile(logPath);
    if (!startup) {
        Log("Render device: no start-up record.\n");
        return false;
    }
    // Textures, materials and meshes go back to the engine's pool when the engine releases them.
    SetObjectPool(startup->objectPool);
    if (startup->mainWindow) {
        KString error;
        presenter = SdlPresenter::Create(startup->mainWindow, kFrameWidth, kFrameHeight, error);
        if (!presenter) {
            Log("Render device: cannot present into the window: %s\n", error.CStr());
            return false;
        }
    }
    // The presenter has to be in place by now, because the device text names its renderer.
    Log("Render device: %s, %s.\n", GetInfoString(kRenderInfoApi).CStr(), GetInfoString(kRenderInfoDevice).CStr());
    initialised = true;
    return true;
}

void SoftwareDevice::Shutdown()
{
    // A repeated call, or one without a successful Init, does nothing and logs nothing.
    if (!initialised) return;
    presenter.reset();
    fullscreen = false;
    initialised = false;
    Log("Render device: shut down.\n");
}

bool SoftwareDevice::SetVideoMode(int width, int height, int colourDepth, int, uint32_t flags)
{
    if (!initialised) return false;
    // Of the numbers asked for, only the size can refuse a mode: the colour depth is just logged
    // and the refresh rate ignored.
    if (width != kFrameWidth || height != kFrameHeight) {
        Log("Render device: video mode %d x %d refused, the frame is %d x %d.\n", width, height, kFrameWidth,
            kFrameHeight);
        return false;
    }
    const bool wanted = (flags & kVideoModeFullscreen) != 0;
    KString error;
    // On failure fullscreen keeps its old value. Without a presenter the wish is simply recorded,
    // and IsFullscreen reports it.
    if (presenter && !presenter->SetFullscreen(wanted, error)) {
        Log("Render device: cannot switch to %s: %s\n", wanted ? "full screen" : "a window", error.CStr());
        return false;
    }
    fullscreen = wanted;
    Log("Render device: %d x %d, %d bits, %s.\n", width, height, colourDepth, wanted ? "full screen" : "windowed");
    return true;
}

void SoftwareDevice::SetGamma(float gamma)
{
    // std::clamp lets NaN through, and lround has no defined result for it.
    if (std::isnan(gamma)) gamma = 1.0f;
    gamma = std::clamp(gamma, kMinGamma, kMaxGamma);
    gammaIsIdentity = gamma == 1.0f;
    const double exponent = 1.0 / gamma;
    std::array<uint8_t, 256> table;
    // Gamma above 1 brightens the middle levels: at 1.8 level 128 becomes 174, at 0.2 it becomes
    // 8. Levels 0 and 255 stay put at any gamma.
    for (int i = 0; i < 256; ++i) table[size_t(i)] = uint8_t(std::lround(255.0 * std::pow(i / 255.0, exponent)));
    // Setting the same gamma again leaves the table equal and so costs no pass over the whole
    // frame.
    if (table != gammaTable) presentedStale = true;
    gammaTable = table;
}

void SoftwareDevice::ClearFrame(uint32_t clearColour)
{
    // With the clear colour unchanged, pixels outside the previous frame's box already hold it, so
    // only that box is refilled.
    const ClipBox box = clearColour == frameClearColour ? drawnBefore : kWholeFrame;
    for (int y = box.y0; y < box.y1; ++y)
        std::fill_n(frame.begin() + ptrdiff_t(y) * kFrameWidth + box.x0, box.x1 - box.x0, clearColour);
    frameClearColour = clearColour;
}

ClipBox SoftwareDevice::UpdatePresented(const ClipBox& box)
{
    // These start values mean no row changed. If only rows 12 and 15 of a box differ, the result
    // spans y 12 to 16 at the box's full width, including the equal rows between.
    int firstChanged = box.y1, lastChanged = box.y0 - 1;
    const size_t count = size_t(box.x1 - box.x0);
    for (int y = box.y0; y < box.y1; ++y) {
        const size_t first = size_t(y) * kFrameWidth + size_t(box.x0);
        const uint32_t* source = frame.data() + first;
        uint32_t* target = presented.data() + first;
        bool changed = false;
        if (gammaIsIdentity) {
            changed = !std::equal(source, source + count, target);
            if (changed) std::copy_n(source, count, target);
        } else {
            for (size_t i = 0; i < count; ++i) {
                const uint32_t p = source[i];
                const uint32_t shown = 0xFF000000 | (uint32_t(gammaTable[(p >> 16) & 0xFF]) << 16) |
                                       (uint32_t(gammaTable[(p >> 8) & 0xFF]) << 8) | gammaTable[p & 0xFF];
                changed |= shown != target[i];
                target[i] = shown;
            }
        }
        if (!changed) continue;
        firstChanged = std::min(firstChanged, y);
        lastChanged = y;
    }
    if (lastChanged < firstChanged) return {};
    return {box.x0, firstChanged, box.x1, lastChanged + 1};
}

void SoftwareDevice::RenderFrame(const Camera* camera, const RenderQueue* renderQueue,
                                 const FrameSettings* frameSettings, KUnknownPtr<KRenderViewport>, KCallback* overlay)
{
    uint32_t clearColour = kClearColour;
    if (frameSettings && frameSettings->clear) {
        const float* c = frameSettings->clearColour;
        clearColour = PackColour(c[0], c[1], c[2], 1.0f);
    }
    // Has to be read before ClearFrame, which overwrites frameClearColour.
    const bool clearChanged = clearColour != frameClearColour;
    ClearFrame(clearColour);
    drawn = {};
    queue.Draw(camera, renderQueue);
    renderer.BeginFrame();
    if (overlay) overlay->Invoke(static_cast<KRenderer2D*>(&renderer));

    // Beyond what either frame drew, both hold the clear colour: nothing there can have changed.
    const ClipBox mayDiffer = clearChanged || presentedStale ? kWholeFrame : BoxAround(drawn, drawnBefore);
    // For a sprite moved from x 100..200 to 150..250, the box spans 100..250: the new place has
    // fresh pixels and the old one was erased.
    presentedChange = UpdatePresented(mayDiffer);
    presentedStale = false;
    // Comes after the update, which needs both boxes. The next ClearFrame erases this one.
    drawnBefore = drawn;
    if (presenter) presenter->Present(presented.data(), presentedChange);
}

void SoftwareDevice::CreateViewport(KStartupInfo*, KUnknownPtr<KRenderViewport>& out)
{
    // Released first, so a refused request does not leave the caller's earlier object in out.
    out.Release();
    if (initialised) out = KUnknownPtr<KRenderViewport>(new SoftwareViewport);
}

void SoftwareDevice::CreateTexture(int width, int height, int format, int usage, int,
                                   KUnknownPtr<KRenderTexture>& out)
{
    out.Release();
    if (!initialised) return;
    SoftwareTexture* texture = nullptr;
    // One pixel format with either of two usages is accepted. A size that SoftwareTexture refuses
    // ends in the same log line.
    if (format == kTextureFormatBgra8 && (usage == kTextureUsageFrames || usage == kTextureUsageVideo))
        texture = SoftwareTexture::Create(width, height);
    if (!texture) {
        Log("Render device: texture %d x %d, format %d, usage %d refused.\n", width, height, format, usage);
        return;
    }
    out = KUnknownPtr<KRenderTexture>(texture);
}

void SoftwareDevice::LoadTexture(const char* path, KUnknownPtr<KRenderTexture>& out)
{
    out.Release();
    if (!initialised) return;
    // A null path becomes an empty name, so the read and the log lines below always have a string.
    const char* name = path ? path : "";
    std::vector<uint8_t> bytes;
    if (!ReadSystemFile(name, kMaxTextureFileBytes, bytes)) {
        Log("Render device: texture file '%s' not found.\n", name);
        return;
    }
    DecodedImage image;
    SoftwareTexture* texture = nullptr;
    if (DecodeImage(bytes.data(), bytes.size(), kMaxTextureSide, image))
        texture = SoftwareTexture::Create(image.width, image.height);
    if (!texture) {
        Log("Render device: texture file '%s' is not a TGA or PNG image it can use.\n", name);
        return;
    }
    // The texture was created with the image's own width and height, so the pixels go over one for
    // one.
    std::copy(image.pixels.begin(), image.pixels.end(), texture->Texels());
    out = KUnknownPtr<KRenderTexture>(texture);
}

void SoftwareDevice::CreateMaterial(int kind, const KMaterialDesc& desc, KUnknownPtr<KRenderMaterial>& out)
{
    out.Release();
    if (!initialised) return;
    if (kind != kMaterialKindStandard) {
        Log("Render device: material kind %d refused.\n", kind);
        return;
    }
    out = KUnknownPtr<KRenderMaterial>(new SoftwareMaterial(desc));
}

void SoftwareDevice::CreateMesh(uint32_t vertexFormat, int vertexCount, int faceCount, int frameCount, int,
                                KUnknownPtr<KRenderMesh>& out)
{
    out.Release();
    if (!initialised) return;
    // Create checks the format and the counts; a null result covers both a refused request and a
    // lack of memory.
    SoftwareMesh* mesh = SoftwareMesh::Create(vertexFormat, vertexCount, faceCount, frameCount);
    if (!mesh) {
        Log("Render device: mesh of format %u, %d vertices, %d faces, %d frames refused.\n", vertexFormat,
            vertexCount, faceCount, frameCount);
        return;
    }
    out = KUnknownPtr<KRenderMesh>(mesh);
}

}  // namespace KEngine::Render
