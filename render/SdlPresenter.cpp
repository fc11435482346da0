#include "render/SdlPresenter.h"

#include <SDL.h>

namespace KEngine::Render {

std::unique_ptr<SdlPresenter> SdlPresenter::Create(void* window, int width, int height, KString& error)
{
    auto* sdlWindow = static_cast<SDL_Window*>(window);
    SDL_Renderer* renderer = SDL_CreateRenderer(sdlWindow, -1, 0);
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
    return std::unique_ptr<SdlPresenter>(new SdlPresenter(sdlWindow, renderer, texture, width));
}

SdlPresenter::SdlPresenter(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture, int width)
    : window(window), renderer(renderer), texture(texture), width(width)
{
}

SdlPresenter::~SdlPresenter()
{
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
}

bool SdlPresenter::SetFullscreen(bool fullscreen, KString& error)
{
    if (SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) return true;
    error = SDL_GetError();
    return false;
}

void SdlPresenter::Present(const uint32_t* pixels)
{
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
