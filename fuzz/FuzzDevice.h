// For fuzz targets whose loader opens files by path on a render device: the software device,
// started once, and the input written to a file of this process's own.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/foundation/KAllocator.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "render/SoftwareDevice.h"

namespace FuzzDevice {

inline void Start()
{
    static KEngine::KStartupInfo startup;
    static KEngine::Render::SoftwareDevice device;
    static bool started = false;
    if (started) return;
    startup.objectPool = KEngine::GetObjectPool();
    if (!device.Init(&startup, nullptr)) __builtin_trap();
    KEngine::SetRenderDevice(&device);
    started = true;
}

// The path of the written input, or an empty string when it cannot be written.
inline std::string WriteInput(const char* name, const char* extension, const uint8_t* data, size_t size)
{
    const std::string path = "/tmp/" + std::string(name) + "." + std::to_string(getpid()) + extension;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return {};
    std::fwrite(data, 1, size, file);
    std::fclose(file);
    return path;
}

}  // namespace FuzzDevice
