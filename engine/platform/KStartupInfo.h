// KStartupInfo: the start-up record that the process entry hands to KApplication::Init and,
// through the application, to the render device.
#pragma once

#include <cstdint>

namespace KEngine {

class KAllocator;

struct KStartupInfo {
    KAllocator* objectPool = nullptr;
    void* instance = nullptr;
    void* mainWindow = nullptr;  // the SDL_Window*, stored by the application once the window exists
    int32_t argumentCount = 0;
    char** arguments = nullptr;  // null when there are no arguments
};

}  // namespace KEngine
