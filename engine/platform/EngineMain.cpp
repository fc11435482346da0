/*
 * Runs the process from entry to exit code. EngineWinMain enters the executable's folder, splits
 * the command line, loads the render device and initialises the application; then each pass pumps
 * window messages, advances the frame timer and ticks. The application object must exist before
 * the entry is called, because the entry only looks it up.
 */
#include "engine/platform/EngineMain.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>

#include "engine/foundation/Exception.h"
#include "engine/foundation/KAllocator.h"
#include "engine/foundation/Log.h"
#include "engine/platform/KApplication.h"
#include "engine/platform/KRenderDevice.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Platform.h"
#include "engine/platform/Window.h"

namespace KEngine {

namespace {

EngineEntryOptions g_options;
constexpr int kMaxExecutablePath = 2047;

}  // namespace

// Takes effect only if called before EngineWinMain. The renderLibrary pointer is kept as it is, so
// its string must outlive the entry's use of it.
void SetEngineEntryOptions(const EngineEntryOptions& options) { g_options = options; }

// [SECTION] Start-up helpers

void SplitCommandLine(char* text, KArray<char*>& arguments)
{
    if (!text) return;
    // Bytes from 0x80 up are negative here and so separate arguments, as 0x7F does. Quotes are
    // ordinary characters: -a "b c" gives -a, "b and c".
    auto belongs = [](char c) {
        auto b = static_cast<signed char>(c);
        return b > 0x20 && b <= 0x7E;
    };
    char* p = text;
    while (*p) {
        while (*p && !belongs(*p)) ++p;
        if (!*p) break;
        arguments.Append(p);
        while (belongs(*p)) ++p;
        // Steps over the separator only when there is one; at the terminator p must stay put so
        // that the outer loop ends inside the text.
        if (*p) *p++ = 0;
    }
}

bool GetExecutableFolder(char* buffer, int size)
{
    int limit = size < kMaxExecutablePath + 1 ? size : kMaxExecutablePath + 1;
    if (limit < 2) return false;
    // readlink cuts silently: a result that fills the buffer may have been cut.
    ssize_t n = readlink("/proc/self/exe", buffer, size_t(limit));
    // readlink writes no terminator, so n must stay below limit to leave room for the zero. With
    // 2048 bytes the longest accepted path is 2047.
    if (n <= 0 || n >= limit) return false;
    buffer[n] = 0;
    char* cut = strrchr(buffer, '/');
    if (!cut) return false;
    cut[1] = 0;
    return true;
}

float FrameTimer::Advance(uint32_t now)
{
    float seconds = static_cast<float>(now - previous) * 0.001f;  // unsigned: a wrap still gives the true step
    previous = now;
    // A 250 ms stall enters the history as 0.1 s, so one long frame adds at most 0.0125 s to the
    // average.
    if (seconds > kMaxFrameTime) seconds = kMaxFrameTime;
    float sum = 0.0f;
    for (int i = 0; i + 1 < kHistory; ++i) {
        history[i] = history[i + 1];
        sum += history[i];
    }
    history[kHistory - 1] = seconds;
    // Divides by all eight slots, including those still zero after start-up: a first step of 16 ms
    // returns 0.002 s, and the result climbs over the first eight frames.
    return (sum + seconds) * 0.125f;
}

namespace {

KRenderDevice* LoadRenderDevice(const char* library)
{
    // RTLD_NOW resolves every symbol at load, so an incomplete library fails here and not in the
    // middle of a frame.
    void* module = dlopen(library, RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        Log("Error: Cannot load render library '%s': %s.\n", library, dlerror());
        return nullptr;
    }
    // The library stays loaded until the process ends.
    auto create = reinterpret_cast<CreateRenderDeviceFn>(dlsym(module, kCreateRenderDeviceExport));
    if (!create) {
        Log("Error: Render library '%s' has no export '%s'.\n", library, kCreateRenderDeviceExport);
        return nullptr;
    }
    KRenderDevice* device = create(kRenderInterfaceNumber);
    if (!device) Log("Error: Render library '%s' created no device.\n", library);
    return device;
}

void PumpMessages(WindowSystem& system)
{
    while (system.PeekMessage()) {
        WindowMessage message;
        // Any fetch result other than a message ends the program; the main loop still finishes its
        // current pass before it tests the flag.
        if (system.FetchMessage(message) != MessageFetch::Message) {
            SetQuitFlag();
            return;
        }
        system.TranslateMessage(message);
        WndProc(message.window, message.message, message.wParam, message.lParam);
    }
}

}  // namespace

// [SECTION] Entry and main loop

int EngineWinMain(void* instance, void*, char* commandLine, int)
{
    // A cut path names some other folder, whose render library and data would be used.
    bool inProgramFolder = true;
    if (g_options.setWorkingFolder) {
        char folder[kMaxExecutablePath + 1];
        inProgramFolder = GetExecutableFolder(folder, sizeof folder) && chdir(folder) == 0;
    }

    // The arguments point into commandLine, so that buffer must stay alive while the application
    // may read them.
    KArray<char*> arguments;
    SplitCommandLine(commandLine, arguments);

    KApplication* app = KApplication::Get();
    if (!app) return 1;

    KStartupInfo startup;
    startup.objectPool = GetObjectPool();
    startup.instance = instance;
    startup.argumentCount = arguments.Count();
    startup.arguments = arguments.Count() ? arguments.Data() : nullptr;

    SetLogFile(app->GetLogFileName().CStr());
    // Reported only now because the log file's name comes from the application.
    if (!inProgramFolder) {
        Log("Error: Cannot enter the program's folder (its path may be longer than %d characters).\n",
            kMaxExecutablePath);
        return 1;
    }

    KRenderDevice* device = LoadRenderDevice(g_options.renderLibrary ? g_options.renderLibrary : kRenderLibraryPath);
    if (!device) return 1;
    SetRenderDevice(device);

    if (!app->Init(&startup)) {
        app->Shutdown();
        return 1;
    }
    app->RegisterNatives();

    // The 1 ms timer resolution of other systems is the default here.
    WindowSystem& system = GetWindowSystem();
    Clock& clock = GetClock();
    FrameTimer timer;
    // Started after Init so that loading time does not count as the first frame.
    timer.Start(clock.Milliseconds());

    while (!IsQuitFlagSet()) {
        PumpMessages(system);
        if (!IsWindowActive()) clock.Sleep(kInactiveSleepMs);
        float frameTime = timer.Advance(clock.Milliseconds());
        // Skipped after Advance, so minimised time is not delivered as one jump when the window
        // returns.
        if (startup.mainWindow && system.IsMinimised(startup.mainWindow)) continue;
        try {
            app->Tick(frameTime);
        } catch (const Exception& error) {
            LogException(error);
        }
    }

    app->Shutdown();
    return 0;
}

}  // namespace KEngine
