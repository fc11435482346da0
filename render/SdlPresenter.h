// SdlPresenter: shows the device's frame in the engine's window through an SDL renderer and a
// streaming texture. SDL scales the logical 800 x 600 frame to the window or the desktop's full
// screen, letterboxed, and reports mouse positions in logical pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/KString.h"
#include "render/FramePacer.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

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
    // Pixels 0xAARRGGBB, the frame's size, no gaps. Waits for the display's refresh: through
    // vsync where the renderer has it, else by sleeping to the display's rate (60 Hz if unknown).
    // A frame like the one on screen is sent again only every quarter second.
    void Present(const uint32_t* pixels);
    KString RendererName() const;

private:
    SdlPresenter(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture, int width, int height);

    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    int width;
    int height;
    FramePacer pacer;
    std::vector<uint32_t> shown;  // the frame last sent to the screen
    double shownAtMs = 0.0;
};

// The version of the SDL library in use, "2.26.5".
KString SdlVersionText();

}  // namespace KEngine::Render
