// Fakes of the window system and the clock: scripted messages and time, recorded calls.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "engine/platform/Platform.h"

namespace KTest {

class FakeWindowSystem final : public KEngine::WindowSystem {
public:
    struct Scripted {
        KEngine::WindowMessage message;
        KEngine::MessageFetch fetch = KEngine::MessageFetch::Message;
    };

    // Messages handed out by the pump, grouped per main-loop pass: each pass's pump sees one
    // group, then no message until the next pass.
    void Queue(KEngine::WindowMessageId id, uint64_t wParam = 0, int64_t lParam = 0);
    void QueueQuit();
    void QueueError();
    // Ends the current pass's group.
    void EndPass();

    bool PeekMessage() override;
    KEngine::MessageFetch FetchMessage(KEngine::WindowMessage& message) override;
    void TranslateMessage(const KEngine::WindowMessage&) override { ++translated; }
    KEngine::WindowHandle CreateWindow(const char* className, const char* caption, int width, int height) override;
    void DestroyWindow(KEngine::WindowHandle) override { calls.push_back("DestroyWindow"); }
    void MoveWindow(KEngine::WindowHandle, int x, int y) override;
    void ShowWindow(KEngine::WindowHandle, KEngine::ShowCommand command) override;
    bool IsMinimised(KEngine::WindowHandle) override { return minimised; }
    void LeaveTopmost(KEngine::WindowHandle) override { calls.push_back("LeaveTopmost"); }
    void SetWindowTitle(KEngine::WindowHandle, const char* title) override { calls.push_back(std::string("Title ") + title); }
    void GetScreenSize(int& width, int& height) override { width = screenWidth; height = screenHeight; }
    void ShowSystemCursor(bool show) override { cursorShowing = show; calls.push_back(show ? "ShowCursor" : "HideCursor"); }
    bool IsSystemCursorShowing() override { return cursorShowing; }
    bool IsPointerInClientArea(KEngine::WindowHandle) override { return pointerInClientArea; }
    void SetScreenSaverEnabled(bool enabled) override { calls.push_back(enabled ? "ScreenSaverOn" : "ScreenSaverOff"); }

    std::deque<std::deque<Scripted>> passes{1};
    bool passOpen = true;  // the current pass may still hand out messages
    std::vector<std::string> calls;
    int translated = 0;
    int screenWidth = 1920, screenHeight = 1080;
    bool cursorShowing = true;
    bool pointerInClientArea = true;
    bool minimised = false;
    int windowX = -1, windowY = -1;
    char windowToken = 0;  // the address handed out as the window
};

class FakeClock final : public KEngine::Clock {
public:
    // Each reading advances by the next step (the last one repeats).
    uint32_t Milliseconds() override;
    void Sleep(uint32_t milliseconds) override { sleeps.push_back(milliseconds); }

    uint32_t now = 0;
    std::vector<uint32_t> steps{16};
    size_t nextStep = 0;
    bool firstReading = true;
    std::vector<uint32_t> sleeps;
};

// Installs the fakes for one test and puts the SDL services back after it.
class ScopedFakePlatform {
public:
    ScopedFakePlatform();
    ~ScopedFakePlatform();
    FakeWindowSystem windows;
    FakeClock clock;
};

}  // namespace KTest
