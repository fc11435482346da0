/*
 * Drives the engine's entry point from command line to exit code without a real window or
 * renderer. The splitting and frame timer tests call their functions directly. The entry tests run
 * EngineWinMain against a fake platform, stub render libraries and a scripted application that
 * records the calls it gets. A test first queues window messages pass by pass, then calls Run,
 * then compares the recorded calls, sleeps and log text. Every such script needs an ending, a
 * quit, an error or a close, for the loop to finish.
 */
#include "engine/platform/EngineMain.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <climits>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/Exception.h"
#include "engine/foundation/KAllocator.h"
#include "engine/platform/KApplication.h"
#include "engine/platform/KStartupInfo.h"
#include "engine/platform/Window.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/TempDir.h"

using namespace KEngine;
using ::testing::ElementsAre;

// [SECTION] Command line

TEST(CommandLine, SplitsAtBlanksControlsAndHighBytes)
{
    struct Case { std::string text; std::vector<std::string> arguments; };
    // Separators are checked at their edges: 0x7F splits while the character just below it, the
    // tilde in y~, stays in the argument. Blank and empty text give no arguments at all.
    const Case cases[] = {
        {"a  -debug\tb", {"a", "-debug", "b"}},
        {"\"C:\\My Games\\x\"", {"\"C:\\My", "Games\\x\""}},  // quotes are ordinary characters
        {"ab\x80" "cd", {"ab", "cd"}},
        {"x\x7Fy~", {"x", "y~"}},
        {"   ", {}},
        {"", {}},
    };
    for (const Case& c : cases) {
        // Splitting needs a writable buffer, and the row is const, so each case works on its own
        // copy.
        std::string buffer = c.text;
        KArray<char*> arguments;
        SplitCommandLine(buffer.data(), arguments);
        std::vector<std::string> got;
        for (char* argument : arguments) got.emplace_back(argument);
        EXPECT_EQ(got, c.arguments) << c.text;
        // The arguments point into the buffer rather than to copies, so they are valid no longer
        // than the buffer is.
        for (char* argument : arguments) EXPECT_TRUE(argument >= buffer.data() && argument < buffer.data() + buffer.size());
    }
}

// [SECTION] Frame time

TEST(FrameTime, ClampedAndAveragedOverEightPasses)
{
    FrameTimer timer;
    timer.Start(1000);
    // The first passes average with zeros: 16 ms reads as 0.002 s, then ramps up.
    EXPECT_FLOAT_EQ(timer.Advance(1016), 0.016f / 8);
    // Two steps of 16 ms and six zeros make 32 / 8 = 4 ms.
    EXPECT_FLOAT_EQ(timer.Advance(1032), 0.032f / 8);
    // Passes 3 to 8 replace the remaining zeros, so the average is the true 16 ms by the ninth
    // pass.
    for (int i = 3; i <= 8; ++i) timer.Advance(1000 + 16 * i);
    EXPECT_NEAR(timer.Advance(1000 + 16 * 9), 0.016f, 1e-6f);
    // A 500 ms pass counts as 0.1 s.
    EXPECT_NEAR(timer.Advance(1000 + 16 * 9 + 500), (7 * 0.016f + 0.1f) / 8, 1e-6f);
}

TEST(FrameTime, WrapOfTheCounterGivesTheTrueStep)
{
    FrameTimer timer;
    // Starts 16 ms before the 32-bit counter wraps and reads it 16 ms after. Unsigned subtraction
    // gives 0x10 - 0xFFFFFFF0 = 0x20, which is 32 ms.
    timer.Start(0xFFFFFFF0u);
    EXPECT_FLOAT_EQ(timer.Advance(0x00000010u), 0.032f / 8);
}

// [SECTION] Start-up and main loop

namespace {

// Application whose behaviour a test sets through the public fields before Run. It notes the calls
// it receives in order, and copies the start-up values as strings so they can be checked after the
// entry point has returned.
class ScriptedApp final : public KApplication {
public:
    bool Init(KStartupInfo* startup) override
    {
        calls.push_back("Init");
        argumentCount = startup->argumentCount;
        // The list may be null when there are no arguments; the count is recorded either way.
        if (startup->arguments)
            for (int i = 0; i < startup->argumentCount; ++i) arguments.emplace_back(startup->arguments[i]);
        pool = startup->objectPool;
        if (createWindow) startup->mainWindow = CreateGameWindow(startup->instance, nullptr);
        return initResult;
    }
    void RegisterNatives() override { calls.push_back("RegisterNatives"); }
    void Tick(float frameTime) override
    {
        calls.push_back("Tick");
        ticks.push_back(frameTime);
        // The tick is recorded before the throw, so throwOnTick counts from 1 and a throwing tick
        // still appears in ticks. The default 0 never matches.
        if (throwOnTick == int(ticks.size())) throw Exception("GameApp::Tick", "boom");
        if (onTick) onTick(int(ticks.size()));
    }
    void Shutdown() override { calls.push_back("Shutdown"); }
    KString GetLogFileName() override { return KString(logPath.c_str()); }

    std::string logPath;
    bool initResult = true;
    bool createWindow = true;
    int throwOnTick = 0;
    std::function<void(int)> onTick;
    std::vector<std::string> calls;
    std::vector<float> ticks;
    std::vector<std::string> arguments;
    // Starts at -1 so that a count of 0 proves Init ran and saw an empty command line.
    int argumentCount = -1;
    KAllocator* pool = nullptr;
};

std::string Stub(const char* name) { return std::string(KARVEX_RENDER_STUBS) + "/" + name; }

// Gives each test a temporary log folder, a fake platform and a fresh application. Constructing
// app is what registers it as the current application, so no test here needs to do that itself.
class EngineEntry : public ::testing::Test {
protected:
    void SetUp() override { app.logPath = dir.File("Game.log"); UseLibrary("StubRender.so"); }
    void TearDown() override { SetEngineEntryOptions({}); }

    // The options hold a bare pointer to the path, so the string lives in the fixture and stays
    // valid until the run. Calling this again replaces both.
    void UseLibrary(const char* name)
    {
        library = Stub(name);
        EngineEntryOptions options;
        options.renderLibrary = library.c_str();
        options.setWorkingFolder = false;
        SetEngineEntryOptions(options);
    }
    int Run(std::string commandLine = "")
    {
        line = commandLine;
        return EngineWinMain(nullptr, nullptr, line.data(), 0);
    }
    std::string LogText() const { return KTest::TempDir::Read(app.logPath); }

    KTest::TempDir dir;
    KTest::ScopedFakePlatform platform;
    ScriptedApp app;
    std::string library;
    std::string line;
};

}  // namespace

TEST(ExecutableFolder, APathThatDoesNotFitIsNoFolder)
{
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path);
    ASSERT_GT(length, 0);
    std::string folder(path, size_t(length));
    folder.erase(folder.rfind('/') + 1);

    // Room for the whole executable path and its terminator. The folder is shorter, but the full
    // path has to fit before it can be cut at the last slash.
    std::vector<char> buffer(size_t(length) + 1);
    ASSERT_TRUE(GetExecutableFolder(buffer.data(), int(buffer.size())));
    EXPECT_EQ(std::string(buffer.data()), folder);
    // One byte short: the cut path must not pass for a folder.
    for (int size : {int(length), int(length) - 1, 2, 1, 0})
        EXPECT_FALSE(GetExecutableFolder(buffer.data(), size)) << size;
}

// A plain TEST without the fixture, so no application object exists when the entry point runs.
TEST(EngineEntryWithoutApp, EndsWithOne)
{
    std::string line = "x";
    EXPECT_EQ(EngineWinMain(nullptr, nullptr, line.data(), 0), 1);
}

TEST_F(EngineEntry, RenderLibraryFailuresEndWithOneAndNoShutdown)
{
    struct Case { const char* library; const char* logged; };
    const Case cases[] = {
        {"Missing.so", "Cannot load render library"},
        {"NoExportRender.so", "has no export 'CreateRenderDevice'"},
        {"NullDeviceRender.so", "created no device"},
    };
    for (const Case& c : cases) {
        app.calls.clear();
        UseLibrary(c.library);
        EXPECT_EQ(Run(), 1) << c.library;
        EXPECT_TRUE(app.calls.empty()) << c.library;
        std::string log = LogText();
        EXPECT_NE(log.find(c.logged), std::string::npos) << log;
        EXPECT_NE(log.find(c.library), std::string::npos) << log;
        // The first line break is also the last character, so the log holds exactly one line. As
        // the three rounds share one log path, this also needs each run to start the log afresh.
        EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
    }
}

TEST_F(EngineEntry, FailedInitRunsShutdownAndEndsWithOne)
{
    app.initResult = false;
    EXPECT_EQ(Run(), 1);
    EXPECT_THAT(app.calls, ElementsAre("Init", "Shutdown"));
}

TEST_F(EngineEntry, ClosingTheWindowEndsTheLoopAfterThatPassesTick)
{
    // Three passes: one with the activation, an empty one, and one with the close. The close is
    // handled in the third pass, whose Tick still runs, hence three Ticks before Shutdown.
    platform.windows.Queue(WindowMessageId::Activate, kActivateActive);
    platform.windows.EndPass();
    platform.windows.EndPass();
    platform.windows.Queue(WindowMessageId::Close);
    EXPECT_EQ(Run("a  -debug\tb"), 0);
    EXPECT_THAT(app.calls, ElementsAre("Init", "RegisterNatives", "Tick", "Tick", "Tick", "Shutdown"));
    EXPECT_EQ(app.arguments, (std::vector<std::string>{"a", "-debug", "b"}));
    EXPECT_EQ(app.pool, GetObjectPool());
    EXPECT_TRUE(platform.clock.sleeps.empty());  // active from the first pass on
}

TEST_F(EngineEntry, EmptyCommandLineGivesNoArgumentList)
{
    platform.windows.QueueQuit();
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(app.argumentCount, 0);
    EXPECT_TRUE(app.arguments.empty());
}

TEST_F(EngineEntry, QuitOrErrorFromTheQueueEndsTheLoopNormally)
{
    for (bool error : {false, true}) {
        // Both rounds share one fixture, so window state, recorded calls and queued passes are put
        // back by hand before the second run.
        ResetWindowState();
        app.calls.clear();
        platform.windows.passes = {{}};
        if (error) platform.windows.QueueError();
        else platform.windows.QueueQuit();
        EXPECT_EQ(Run(), 0);
        EXPECT_THAT(app.calls, ElementsAre("Init", "RegisterNatives", "Tick", "Shutdown"));
    }
}

TEST_F(EngineEntry, InactiveWindowSleepsAndMinimisedOneDoesNotTick)
{
    // Inactive from the start: every pass sleeps 30 ms; the history moves while minimised.
    platform.clock.steps = {16};
    app.onTick = [&](int tick) {
        // Takes effect after the second tick has already been counted. Of the five passes, all
        // sleep but the last three do not tick.
        if (tick == 2) platform.windows.minimised = true;
    };
    int passes = 0;
    platform.windows.passes = {{}, {}, {}, {}, {}};
    platform.windows.passes.back().push_back({{&platform.windows.windowToken, WindowMessageId::Close, 0, 0}, MessageFetch::Message});
    EXPECT_EQ(Run(), 0);
    passes = int(platform.clock.sleeps.size());
    EXPECT_EQ(passes, 5);
    EXPECT_THAT(platform.clock.sleeps, ::testing::Each(kInactiveSleepMs));
    EXPECT_EQ(app.ticks.size(), 2u);  // passes 3 to 5 are minimised
}

TEST_F(EngineEntry, ExceptionFromATickIsLoggedAndTheLoopGoesOn)
{
    // The close comes in the second pass, so a second tick proves that the loop survived the
    // exception thrown by the first.
    app.throwOnTick = 1;
    platform.windows.EndPass();
    platform.windows.Queue(WindowMessageId::Close);
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(app.ticks.size(), 2u);
    EXPECT_EQ(LogText(), "GameApp::Tick: boom.\r\n");
}
