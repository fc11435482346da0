// The process entry and the main loop.
#pragma once

#include <cstdint>

#include "engine/foundation/KArray.h"

namespace KEngine {

constexpr const char* kRenderLibraryPath = "./RenderSoftware.so";
constexpr uint32_t kInactiveSleepMs = 30;

// Prepares the process, loads the render device, and drives the application through Init, Tick
// and Shutdown. The command line is split in place. Returns the process exit code, 0 or 1.
int EngineWinMain(void* instance, void* previousInstance, char* commandLine, int showCommand);

// What the entry does beyond the defaults (tests): the render library to load and whether the
// working folder becomes the executable's folder.
struct EngineEntryOptions {
    const char* renderLibrary = nullptr;  // null: kRenderLibraryPath
    bool setWorkingFolder = true;
};
void SetEngineEntryOptions(const EngineEntryOptions& options);

// A byte belongs to an argument when, as a signed byte, it is above 0x20 and not above 0x7E.
// Separators are overwritten with zeros; the pointers point into the text.
void SplitCommandLine(char* text, KArray<char*>& arguments);

// The frame-time history: eight clamped frame times, averaged.
class FrameTimer {
public:
    static constexpr int kHistory = 8;
    static constexpr float kMaxFrameTime = 0.1f;

    void Start(uint32_t now) { previous = now; }
    // Moves the history by one reading of the millisecond counter; returns the smoothed time.
    float Advance(uint32_t now);

private:
    uint32_t previous = 0;
    float history[kHistory] = {};
};

// The folder of the running executable, with its trailing '/'; false when the path does not fit.
bool GetExecutableFolder(char* buffer, int size);

}  // namespace KEngine
