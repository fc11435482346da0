// The presenter in a real window of the platform layer (SDL's dummy driver in tests).
#include "render/SdlPresenter.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <vector>

#include "engine/platform/Platform.h"

namespace {

using namespace KEngine;
using namespace KEngine::Render;

constexpr int kWidth = 800;
constexpr int kHeight = 600;

void PushWindowEvent(Uint32 windowId, Uint8 which)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.windowID = windowId;
    event.window.event = which;
    // SDL calls its event watches while the event is being pushed, so the flush that follows only
    // empties the queue; a watcher has already seen the event by then.
    SDL_PushEvent(&event);
    SDL_FlushEvent(SDL_WINDOWEVENT);
}

// What the window's renderer last drew, as 0xAARRGGBB with the alpha ignored.
std::vector<uint32_t> WindowPicture(SDL_Window* window)
{
    std::vector<uint32_t> picture(size_t(kWidth) * kHeight);
    EXPECT_EQ(SDL_RenderReadPixels(SDL_GetRenderer(window), nullptr, SDL_PIXELFORMAT_ARGB8888, picture.data(),
                                   kWidth * 4),
              0);
    for (uint32_t& p : picture) p |= 0xFF000000;
    return picture;
}

TEST(SdlPresenter, SendsAFrameWhenItChangedOrTheWindowNeedsItsPictureAgain)
{
    WindowSystem& windows = SdlWindowSystem();
    auto* window = static_cast<SDL_Window*>(windows.CreateWindow("KarvexRenderTest", "Present test", kWidth, kHeight));
    ASSERT_NE(window, nullptr);
    {
        // The inner block makes the presenter go before DestroyWindow takes away the window it
        // draws to.
        KString error;
        auto presenter = SdlPresenter::Create(window, kWidth, kHeight, error);
        ASSERT_NE(presenter, nullptr) << error.CStr();
        std::vector<uint32_t> pixels(size_t(kWidth) * kHeight);
        // Multiplying by a large odd number gives neighbouring pixels unlike colours, so a shifted
        // or skewed upload cannot pass for the right one. Alpha is forced to 0xFF to match what
        // WindowPicture returns.
        for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = 0xFF000000 | uint32_t(i * 2654435761u >> 8);

        // The first frame goes whole whatever it says changed: the window has shown nothing yet.
        presenter->Present(pixels.data(), {});
        EXPECT_EQ(presenter->FramesSent(), 1);
        EXPECT_TRUE(WindowPicture(window) == pixels);
        // An empty change after a first frame sends nothing, so the count stays at 1.
        presenter->Present(pixels.data(), {});
        EXPECT_EQ(presenter->FramesSent(), 1);

        // A change goes up by its box alone, into its place.
        const ClipBox box{700, 20, 790, 580};
        // Flipping all colour bits changes every pixel of the box and leaves alpha at 0xFF.
        for (int y = box.y0; y < box.y1; ++y)
            for (int x = box.x0; x < box.x1; ++x) pixels[size_t(y) * kWidth + size_t(x)] ^= 0x00FFFFFF;
        presenter->Present(pixels.data(), box);
        EXPECT_EQ(presenter->FramesSent(), 2);
        EXPECT_TRUE(WindowPicture(window) == pixels);

        struct Case {
            const char* what;
            Uint32 windowId;
            Uint8 event;
            bool sent;
        };
        const Uint32 ours = SDL_GetWindowID(window);
        // Only an event that can cost our own window its picture may force a resend; the same
        // event for another window id, or a mere move, must not.
        const Case cases[] = {
            {"exposed", ours, SDL_WINDOWEVENT_EXPOSED, true},
            {"resized", ours, SDL_WINDOWEVENT_SIZE_CHANGED, true},
            {"another window exposed", ours + 1, SDL_WINDOWEVENT_EXPOSED, false},
            {"moved", ours, SDL_WINDOWEVENT_MOVED, false},
        };
        for (const Case& c : cases) {
            const int before = presenter->FramesSent();
            PushWindowEvent(c.windowId, c.event);
            presenter->Present(pixels.data(), {});
            EXPECT_EQ(presenter->FramesSent(), before + (c.sent ? 1 : 0)) << c.what;
            // One event is worth one frame: the second call, again with an empty change, must not
            // send the picture once more.
            presenter->Present(pixels.data(), {});
            EXPECT_EQ(presenter->FramesSent(), before + (c.sent ? 1 : 0)) << c.what << ", once";
        }

        // Switching to full screen must by itself make the next call send the whole picture,
        // though the frame reports no change.
        const int before = presenter->FramesSent();
        EXPECT_TRUE(presenter->SetFullscreen(true, error));
        presenter->Present(pixels.data(), {});
        EXPECT_EQ(presenter->FramesSent(), before + 1);
        EXPECT_TRUE(WindowPicture(window) == pixels);
    }
    windows.DestroyWindow(window);
}

}  // namespace
