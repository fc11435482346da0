// The game executable, run headless as a user would start it: it must start, log to the save
// folder and end cleanly when it is asked to quit.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/TempDir.h"

namespace {

// Waits until the file holds the text; bounded, so a hung game fails the test instead of CI.
bool WaitForText(const std::string& file, const std::string& text, pid_t child)
{
    for (int i = 0; i < 400; ++i) {
        if (KTest::TempDir::Read(file).find(text) != std::string::npos) return true;
        if (waitpid(child, nullptr, WNOHANG) == child) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace

TEST(GameRun, StartsHeadlessLogsAndQuitsCleanly)
{
    KTest::TempDir save;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("KARVEX_SAVE_DIR", save.Path().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        execl(KARVEX_BIN_DIR "/karvex", "karvex", "-debug", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string log = save.File("Game.log");
    bool started = WaitForText(log, "Setting video mode... SUCCESS", child);
    kill(child, SIGTERM);  // SDL turns it into a quit event
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(started) << KTest::TempDir::Read(log);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::string text = KTest::TempDir::Read(log);
    EXPECT_NE(text.find("Creating window... SUCCESS\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Shutdown complete.\r\n"), std::string::npos) << text;
}

TEST(GameRun, BuildingTheGameBuildsTheRenderLibrary)
{
    // "--target karvex" alone gave a game that cannot start: it loads the library beside it.
    const std::string buildTree = std::string(KARVEX_BIN_DIR) + "/..";
    if (!std::filesystem::exists(buildTree + "/build.ninja")) GTEST_SKIP() << "not a Ninja build tree";
    FILE* pipe = popen(("ninja -C '" + buildTree + "' -t inputs karvex 2>&1").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string inputs;
    char chunk[4096];
    for (size_t got; (got = fread(chunk, 1, sizeof chunk, pipe)) > 0;) inputs.append(chunk, got);
    EXPECT_EQ(pclose(pipe), 0) << inputs;
    EXPECT_NE(inputs.find("bin/RenderSoftware.so\n"), std::string::npos) << inputs;
}
