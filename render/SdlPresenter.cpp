/*
 * Shows finished frames in a window by way of one streaming texture that persists between calls.
 * Present uploads the changed box into it, then redraws the window from the whole texture. Two
 * flags steer this: textureHoldsFrame tells whether a partial upload is enough, and repaintWanted,
 * set by the event watch or a fullscreen switch, forces a redraw even when no pixel changed.
 */
#include "render/SdlPresenter.h"

#include <SDL.h>

#include <chrono>
#include <thread>

namespace KEngine::Render {

std::unique_ptr<SdlPresenter> SdlPresenter::Create(void* window, int width, int height, KString& error)
{
    auto* sdlWindow = static_cast<SDL_Window*>(window);
    // Tries vsync first, then any renderer, then the software one; if all fail, the error is that
    // of the last attempt.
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
    // Also reached when the logical size was refused. No presenter owns the renderer yet, so it
    // has to be destroyed here.
    if (!texture) {
        error = SDL_GetError();
        SDL_DestroyRenderer(renderer);
        return nullptr;
    }
    return std::unique_ptr<SdlPresenter>(new SdlPresenter(sdlWindow, renderer, texture, width, height));
}

namespace {

double RefreshHz(SDL_Window* window)
{
    SDL_DisplayMode mode;
    return SDL_GetWindowDisplayMode(window, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate
                                                                                 : FramePacer::kDefaultRefreshHz;
}

// Asks the renderer what it really got, since Create may have fallen back to one without vsync.
bool HasVsync(SDL_Renderer* renderer)
{
    SDL_RendererInfo info;
    return SDL_GetRendererInfo(renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
}

double NowMs() { return double(SDL_GetPerformanceCounter()) * 1000.0 / double(SDL_GetPerformanceFrequency()); }

}  // namespace

SdlPresenter::SdlPresenter(SDL_Window* window, SDL_Renderer* renderer, SDL_Texture* texture, int width, int height)
    : window(window), renderer(renderer), texture(texture), width(width), height(height), vsync(HasVsync(renderer)),
      pacer(RefreshHz(window))
{
    SDL_AddEventWatch(WatchWindowEvents, this);
}

SdlPresenter::~SdlPresenter()
{
    // Removed first, so that no event can reach a presenter whose members are being destroyed.
    SDL_DelEventWatch(WatchWindowEvents, this);
    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
}

// A window whose picture was damaged or rescaled is told so by an event; the frame on screen is
// then sent again even when nothing in it changed.
int SdlPresenter::WatchWindowEvents(void* presenter, SDL_Event* event)
{
    auto* self = static_cast<SdlPresenter*>(presenter);
    if (event->type == SDL_WINDOWEVENT && event->window.windowID == SDL_GetWindowID(self->window) &&
        (event->window.event == SDL_WINDOWEVENT_EXPOSED || event->window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
        self->repaintWanted = true;
    return 1;
}

bool SdlPresenter::SetFullscreen(bool fullscreen, KString& error)
{
    repaintWanted = true;  // the new mode shows whatever comes next
    if (SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) == 0) return true;
    error = SDL_GetError();
    return false;
}

void SdlPresenter::Present(const uint32_t* pixels, const ClipBox& changed)
{
    // On the first call, or after a failed upload, the texture lacks the previous pixels, so the
    // whole frame is sent whatever changed says.
    const ClipBox upload = textureHoldsFrame ? changed : ClipBox{0, 0, width, height};
    const bool send = !upload.IsEmpty() || repaintWanted;
    if (double wait = pacer.WaitBefore(NowMs(), send && vsync); wait > 0.0)
        std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(wait));
    if (!send) return;
    if (!upload.IsEmpty()) {
        const SDL_Rect rect{upload.x0, upload.y0, upload.x1 - upload.x0, upload.y1 - upload.y0};
        // For a box at (10, 5) in a frame 800 wide this is pixel 5 * 800 + 10 = 4010; the pitch
        // stays that of a full row, 3200 bytes.
        const uint32_t* first = pixels + size_t(upload.y0) * size_t(width) + size_t(upload.x0);
        textureHoldsFrame = SDL_UpdateTexture(texture, &rect, first, width * int(sizeof(uint32_t))) == 0;
    }
    // Cleared before drawing, so an event that arrives while the picture is being sent still
    // causes a repaint on the next call.
    repaintWanted = false;
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderCopy(renderer, texture, nullptr, nullptr);
    SDL_RenderPresent(renderer);
    ++framesSent;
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
