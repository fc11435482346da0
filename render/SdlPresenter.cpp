#include "render/SdlPresenter.h"

#include <SDL.h>

#include <cstring>

namespace KEngine::Render {

std::unique_ptr<SdlPresenter> SdlPresenter::Create(void* window, int width, int height, KString& error)
{
    auto* sdlWindow = static_cast<SDL_Window*>(window);
    SDL_Renderer* renderer = SDL_CreateRenderer(sdlWindow, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!renderer) renderer = SDL_CreateRenderer(sdlWindow, -1, 0);
    if (!renderer) renderer = SDL_CreateRenderer(sdlWindow, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        error = SDL_GetError();
        return nullptr;
    }
    SDL_Texture* texture = nullptr;
    if (SDL_RenderSetLogicalSize(renderer, width, height) == 0)
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!texture) {
        error = SDL_GetError();
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    return std::unique_ptr<SdlPresenter>(new SdlPresenter(sdlWindow, renderer, texture, width, height));
}

namespace {

// Vsync that the renderer reports is not always real (an X server without a display, some
// drivers): the pacer then runs at three quarters of the frame time, as a floor that a working
// vsync never reaches.
constexpr double kVsyncPacerShare = 0.75;
// A frame like the one on screen is not sent again for this long: an idle game then costs the
// compare, not a texture upload and a present. Sending it now and then repairs a damaged window.
constexpr double kUnchangedFrameMs = 250.0;

double PacerRefreshHz(SDL_Window* window, SDL_Renderer* renderer)
{
    SDL_DisplayMode mode;
    double refreshHz = SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0
                           ? mode.refresh_rate : FramePacer::kDefaultRefreshHz;
    SDL_RendererInfo info;
    bool vsync = SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
    return vsync ? refreshHz / kVsyncPacerShare : refreshHz;
}

}  // namespace

SdlPresenter::SdlPresenter(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture, int width, int height)
    : window(window), renderer(renderer), texture(texture), width(width), height(height),
      pacer(PacerRefreshHz(window, renderer))
{
}

SdlPresenter::~SdlPresenter()
{
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
}

bool SdlPresenter::SetFullscreen(bool fullscreen, KString& error)
{
    shown.clear();  // the new mode shows whatever comes next
    if (SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) return true;
    error = SDL_GetError();
    return false;
}

void SdlPresenter::Present(const uint32_t* pixels)
{
    double now = double(SDL_GetPerformanceCounter()) * 1000.0 / double(SDL_GetPerformanceFrequency());
    if (double wait = pacer.WaitBefore(now); wait >= 1.0) SDL_Delay(Uint32(wait));
    size_t count = size_t(width) * size_t(height);
    if (!shown.empty() && now - shownAtMs < kUnchangedFrameMs &&
        memcmp(shown.data(), pixels, count * sizeof(uint32_t)) == 0)
        return;
    shown.assign(pixels, pixels + count);
    shownAtMs = now;
    SDL_UpdateTexture(texture, nullptr, pixels, width * int(sizeof(uint32_t)));
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
}

KString SdlPresenter::RendererName() const
{
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return "unknown";
    return info.name;
}

KString SdlVersionText()
{
    SDL_version version;
    SDL_GetVersion(&version);
    return KString::Formatted("%d.%d.%d", version.major, version.minor, version.patch);
}

}  // namespace KEngine::Render
