// SdlPresenter: shows the device's frame in the engine's window through an SDL renderer and a
// streaming texture. SDL scales the logical 800 x 600 frame to the window or the desktop's full
// screen, letterboxed, and reports mouse positions in logical pixels.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/foundation/KString.h"
#include "render/FramePacer.h"
#include "render/Rasterizer.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;
union SDL_Event;

namespace KEngine::Render {

class SdlPresenter {
public:
    // Null on failure, with SDL's reason in error.
    static std::unique_ptr<SdlPresenter> Create(void* window, int width, int height, KString& error);
    ~SdlPresenter();
    SdlPresenter(const SdlPresenter&) = delete;
    SdlPresenter& operator=(const SdlPresenter&) = delete;

    // False with SDL's reason in error.
    bool SetFullscreen(bool fullscreen, KString& error);
    // Pixels 0xAARRGGBB, the frame's size, no gaps; outside changed they are the pixels of the
    // previous call. Only what changed is uploaded, and a frame that changed nothing is not sent
    // unless the window needs its picture again (exposed, resized, switched to or from full
    // screen). Waits for the display's refresh: through vsync where the renderer has it and the
    // frame is sent, else by sleeping to the display's rate (60 Hz if unknown).
    void Present(const uint32_t* pixels, const ClipBox& changed);
    KString RendererName() const;
    // For tests: the frames that went to the screen.
    int FramesSent() const { return framesSent; }

private:
    SdlPresenter(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture, int width, int height);
    static int WatchWindowEvents(void* presenter, SDL_Event* event);

    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    int width;
    int height;
    bool vsync;
    FramePacer pacer;
    bool textureHoldsFrame = false;         // the texture holds the previous call's pixels
    std::atomic<bool> repaintWanted{true};  // set from SDL's event watch
    int framesSent = 0;
};

// The version of the SDL library in use, "2.26.5".
KString SdlVersionText();

}  // namespace KEngine::Render
