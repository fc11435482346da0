// The engine's window: its procedure, which turns window messages into input states and events,
// activation, the quit flag; the creation and placement of the 800 x 600 window.
#pragma once

#include <cstdint>

#include "engine/platform/Platform.h"

namespace KEngine {

class KRenderDevice;

constexpr const char* kWindowClassName = "KarvexEngine_WindowClass";
constexpr const char* kDefaultWindowCaption = "Game";
constexpr int kClientWidth = 800;
constexpr int kClientHeight = 600;

// Engine-wide state of the window and the loop.
void SetQuitFlag();
bool IsQuitFlagSet();
bool IsWindowActive();
WindowHandle GetMainWindow();
KRenderDevice* GetRenderDevice();
void SetRenderDevice(KRenderDevice* device);
// Back to the state of a fresh process (tests).
void ResetWindowState();

int64_t WndProc(WindowHandle window, WindowMessageId message, uint64_t wParam, int64_t lParam);

// Creates the centred window with the caption "Game"; null on failure.
WindowHandle CreateGameWindow(void* instance, void* icon);
// Centres a window of the given outer size on the primary screen.
void CenterWindow(WindowHandle window, int width, int height);
// The window position CenterWindow chooses for a screen.
void CenteredPosition(int screenWidth, int screenHeight, int width, int height, int& x, int& y);

// The sticky-keys hot key: switched off while the window is active, the user's setting saved the
// first time and put back on deactivation. The system has no such hot key here, so only the
// state is kept.
struct StickyKeys {
    uint32_t size = 8;
    uint32_t flags = 0;
};
constexpr uint32_t kStickyKeysHotKeyFlag = 4;
void DisableStickyKeysHotkey();
// The setting as the system would now hold it (tests).
StickyKeys CurrentStickyKeys();

}  // namespace KEngine
