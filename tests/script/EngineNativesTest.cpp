/*
 * Runs the engine's native functions from small generated programs and checks their results, the
 * stack they leave, their random draws and their log lines, then runs ksrun as a process of its
 * own. In the fixture tests the source for a single call is generated and loaded, the natives are
 * installed into the loaded program's table, and the call runs on the global object, whose data
 * receives the result. Installing therefore comes after loading. The ksrun tests assemble a
 * program into a temporary folder and judge the tool by its output, its wait status and the files
 * it leaves.
 */
#include "engine/script/EngineNatives.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <bit>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "engine/foundation/Random.h"
#include "engine/script/KThread.h"
#include "engine/script/ScriptObject.h"
#include "engine/script/ScriptString.h"
#include "tests/script/ScriptFixture.h"

using namespace KEngine;
using namespace KEngine::Script;

namespace {

constexpr uint32_t kResultOffset = 4;

// Arguments and results travel as raw 32-bit words, so a float goes by its bit pattern: 1.0f is
// 0x3F800000, while the integer -5 is 0xFFFFFFFB.
uint32_t F(float value) { return std::bit_cast<uint32_t>(value); }
uint32_t I(int32_t value) { return uint32_t(value); }

// Seeds the generator so that its next value is the one asked for.
void SeedForNext(int value)
{
    // The trial draw moves the generator on, so the seed is set again once found. The search
    // starts from 0 each time and so settles on the same seed for the same value; it does not end
    // if no seed yields the value.
    for (uint32_t seed = 0;; ++seed) {
        SRand(seed);
        if (Rand() == value) {
            SRand(seed);
            return;
        }
    }
}

// A global function that pushes (result address, args...) the way compiled code does, calls
// the native and returns; the program declares no natives, so the table grows to hold them.
std::string NativeCallProgram(uint32_t index, const std::vector<uint32_t>& args, bool hasResult)
{
    // The result address takes a word of its own: three arguments and a result make 16 bytes, with
    // the address at t[0] and the arguments at t[4], t[8] and t[12].
    uint32_t bytes = 4 * uint32_t(args.size() + (hasResult ? 1 : 0));
    std::string text = "natives 0\nclass Global\n  size 8\n  function Run 0 8 @run\nend\ncode\nrun:\n";
    text += "  reserve " + std::to_string(bytes) + "\n";
    uint32_t at = 0;
    if (hasResult) {
        text += "  addr t[0], g[" + std::to_string(kResultOffset) + "]\n";
        at = 4;
    }
    for (uint32_t word : args) {
        text += "  mov t[" + std::to_string(at) + "], " + std::to_string(word) + "\n";
        at += 4;
    }
    text += "  commit " + std::to_string(bytes) + "\n  ncall " + std::to_string(index) + "\n  ret 0\n";
    return text;
}

// Runs the call; the native must pop exactly its arguments.
uint32_t RunNativeCall()
{
    KThread* global = GetGlobalScriptObject();
    global->CallFunction(0);
    EXPECT_EQ(global->CurrentStack().Total(), 0u);
    return ScriptArena::ReadWord(GetGlobalData() + kResultOffset);
}

class EngineNatives : public KTest::ScriptFixture {
protected:
    void LoadNativeCall(uint32_t index, const std::vector<uint32_t>& args, bool hasResult)
    {
        UnloadScriptProgram();
        Load(NativeCallProgram(index, args, hasResult));
        InstallEngineNatives(KProgram::Get().Natives());
    }
};

}  // namespace

TEST_F(EngineNatives, MathsNativesTakeTheirArgumentsInDeclarationOrder)
{
    struct Case { uint32_t index; std::vector<uint32_t> args; uint32_t expected; };
    // Index 46 holds its first argument between the other two, given in either order: 12 with 10
    // and 0 gives 10, -2 with 0 and 10 gives 0. Index 54 goes a quarter of the way from 2 to 6 and
    // gives 3.
    const Case cases[] = {
        {30, {F(180.0f)}, F(180.0f * 0.017453292f)},
        {31, {F(1.0f)}, F(57.295776f)},
        {32, {F(0.0f)}, F(0.0f)},
        {33, {F(0.0f)}, F(1.0f)},
        {34, {F(0.0f)}, F(0.0f)},
        {35, {F(1.0f)}, F(1.5707964f)},
        {36, {F(1.0f)}, F(0.0f)},
        {37, {F(0.0f), F(1.0f)}, F(1.5707964f)},  // p = 0 is x, q = 1 is y
        {37, {F(-1.0f), F(0.0f)}, F(3.1415927f)},
        {38, {F(9.0f)}, F(3.0f)},
        {39, {F(4.0f)}, F(0.5f)},
        {44, {I(-5)}, I(5)},
        {45, {F(-2.5f)}, F(2.5f)},
        {46, {I(5), I(10), I(0)}, I(5)},
        {46, {I(-2), I(0), I(10)}, I(0)},
        {46, {I(12), I(10), I(0)}, I(10)},
        {47, {F(1.5f), F(0.0f), F(1.0f)}, F(1.0f)},
        {48, {I(3), I(-4)}, I(-4)},
        {49, {F(3.0f), F(-4.0f)}, F(-4.0f)},
        {50, {I(3), I(-4)}, I(3)},
        {51, {F(3.0f), F(-4.0f)}, F(3.0f)},
        {52, {F(-1.5f)}, F(-2.0f)},
        {53, {F(-1.5f)}, F(-1.0f)},
        {54, {F(2.0f), F(6.0f), F(0.25f)}, F(3.0f)},
    };
    for (const Case& c : cases) {
        LoadNativeCall(c.index, c.args, true);
        EXPECT_EQ(RunNativeCall(), c.expected) << "native " << c.index;
    }
}

TEST_F(EngineNatives, RandomNativesDrawOnceFromTheEngineGenerator)
{
    struct Case { uint32_t index; std::vector<uint32_t> args; int nextRand; uint32_t expected; };
    // The natives are tried with draws of 0 and 32767, which give the ends of their ranges. Index
    // 42 runs downwards, from 1 at 0 to -1 at 32767; index 40 reaches its argument at 32767, even
    // a negative one.
    const Case cases[] = {
        {40, {I(1)}, 32767, I(1)},   {40, {I(1)}, 0, I(0)},
        {40, {I(-3)}, 32767, I(-3)}, {40, {I(-3)}, 0, I(0)},
        {40, {I(0)}, 32767, I(0)},
        {41, {}, 32767, F(1.0f)},    {41, {}, 0, F(0.0f)},
        {42, {}, 32767, F(-1.0f)},   {42, {}, 0, F(1.0f)},
        {43, {}, 0, F(0.0f)},        {43, {}, 32767, F(1.0f)},
    };
    for (const Case& c : cases) {
        LoadNativeCall(c.index, c.args, true);
        SeedForNext(c.nextRand);
        EXPECT_EQ(RunNativeCall(), c.expected) << "native " << c.index << " rand " << c.nextRand;
        // A dry run finds the second value after this seed, and the native must leave exactly that
        // value as the next one. Had it drawn nothing, nextRand itself would come; had it drawn
        // twice, the third value would.
        SeedForNext(c.nextRand);
        Rand();
        int following = Rand();
        SeedForNext(c.nextRand);
        RunNativeCall();
        EXPECT_EQ(Rand(), following) << "one draw per call, native " << c.index;
    }
}

TEST_F(EngineNatives, LoggingNativesWriteOneLineEach)
{
    // The handle is made once and passed to programs loaded later, so it is deleted only after the
    // loop.
    ScriptAddress text = NewScriptString();
    ScriptStringAt(text) = "hello";
    struct Case { uint32_t index; uint32_t arg; const char* line; };
    // Handle 0 logs an empty line, and floats are written with six decimals.
    const Case cases[] = {
        {20, text, "hello\n"}, {20, 0, "\n"}, {21, I(-42), "-42\n"}, {22, F(1.5f), "1.500000\n"},
    };
    for (const Case& c : cases) {
        LoadNativeCall(c.index, {c.arg}, false);
        ClearLog();
        RunNativeCall();
        EXPECT_EQ(LogText(), c.line) << c.index;
    }
    DeleteScriptString(text);

    LoadNativeCall(1, {}, false);
    RunNativeCall();  // Native_Nothing pops nothing
}

TEST_F(EngineNatives, AnEmptySlotFailsTheCallWithItsIndex)
{
    LoadNativeCall(7, {}, false);
    // The exception is caught by hand because its text is checked too: it must name slot 7, which
    // the install leaves empty.
    try {
        GetGlobalScriptObject()->CallFunction(0);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.GetText().CStr(), "KThread::RunVM: Unresolved external function 7");
    }
}

TEST(NativeTable, GrowsToTheHighestIndexInstalled)
{
    NativeTable table;
    table.Reset(3);  // a program that declares three natives
    InstallEngineNatives(table);
    EXPECT_EQ(table.Count(), 55u);
    EXPECT_EQ(table.Get(54), &Native_Lerp);
    EXPECT_EQ(table.Get(20), &Native_LogString);
    EXPECT_EQ(table.Get(2), &UnresolvedNative);
    // Past the end of the 55 slots a lookup gives the same function as for an empty slot inside.
    EXPECT_EQ(table.Get(60), &UnresolvedNative);

    InstallEngineNatives(table);  // again: the same functions, the same size
    EXPECT_EQ(table.Count(), 55u);
    EXPECT_EQ(table.Get(1), &Native_Nothing);

    EXPECT_FALSE(table.Install(NativeTable::kMaxIndex + 1, &Native_Nothing));
    EXPECT_EQ(table.Count(), 55u);
}

// [SECTION] ksrun: the engine natives in a program run the way the engine runs it

namespace {

// The program declares no natives of its own: the engine's are installed all the same.
const char* kLoggingProgram = R"(
natives 0
native LogString 20
native LogInt 21
native LogFloat 22
native Sqrt 38
string greeting "Hello, natives"
class Global
  size 8
  function Main 0 12 @main
end
class Ticker
  size 8
  var count int 4
  state Counting 1 0 @count
  end
  initial 1
end
code
main:
  reserve 4
  mov t[0], 42
  commit 4
  ncall !LogInt
  reserve 4
  mov t[0], -7
  commit 4
  ncall !LogInt
  reserve 4
  mov t[0], 2.5f
  commit 4
  ncall !LogFloat
  reserve 8
  addr t[0], g[4]
  mov t[4], 2.0f
  commit 8
  ncall !Sqrt
  reserve 4
  mov t[0], g[4]
  commit 4
  ncall !LogFloat
  snew f[8]
  sset f[8], $greeting
  reserve 4
  mov t[0], f[8]
  commit 4
  ncall !LogString
  sdel f[8]
  ret 0
count:
  add s[4], s[4], 1
  reserve 4
  mov t[0], s[4]
  commit 4
  ncall !LogInt
  sleep 0.01f
  yield
  popwait
  jmp @count
)";

std::string RunTool(const std::string& folder, const std::string& arguments, int& status)
{
    std::string command = "cd '" + folder + "' && '" KARVEX_BIN_DIR "/ksrun' " + arguments;
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    size_t n;
    while (pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    // The status is the raw wait status, or -1 when the pipe could not be opened.
    status = pipe ? pclose(pipe) : -1;
    return out;
}

}  // namespace

TEST(Ksrun, LogsThroughTheEngineNatives)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(KTools::Assemble(kLoggingProgram, bytes, error)) << error;
    KTest::TempDir folder;
    folder.Write("Scripts.prg", std::string(bytes.begin(), bytes.end()));
    int status = 0;
    std::string out = RunTool(folder.Path(), "--call Main --spawn Ticker --ticks 3", status);
    EXPECT_EQ(status, 0);
    // The fourth line is the square root of 2. Ticker adds one and logs once per tick, so three
    // ticks end the output with 1, 2 and 3.
    EXPECT_EQ(out, "42\r\n-7\r\n2.500000\r\n1.414214\r\nHello, natives\r\n1\r\n2\r\n3\r\n");
}

TEST(Ksrun, AKilledRunLeavesNoLogFileBehind)
{
    std::vector<uint8_t> bytes;
    std::string error;
    // One line logged, then a loop that never ends.
    ASSERT_TRUE(KTools::Assemble(R"(
natives 0
native LogInt 21
class Global
  size 8
  function Main 0 8 @main
end
code
main:
  reserve 4
  mov t[0], 42
  commit 4
  ncall !LogInt
loop:
  jmp @loop
)", bytes, error)) << error;
    KTest::TempDir folder;
    folder.Write("Scripts.prg", std::string(bytes.begin(), bytes.end()));
    std::filesystem::create_directories(folder.File("tmp"));
    auto logFiles = [] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator("/tmp"))
            if (entry.path().filename().string().rfind("ksrun-log-", 0) == 0) names.insert(entry.path());
        return names;
    };
    // Taken before the fork, so that files of other runs already there are not blamed on this one.
    std::set<std::string> before = logFiles();

    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TMPDIR", folder.File("tmp").c_str(), 1);
        if (chdir(folder.Path().c_str()) == 0) execl(KARVEX_BIN_DIR "/ksrun", "ksrun", "--call", "Main", nullptr);
        // Reached only if chdir or execl fails. _exit skips the exit handlers and stream buffers
        // copied from the test process, and the wait status then shows an exit instead of a
        // signal, which fails the check below.
        _exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // SIGKILL cannot be caught, so ksrun gets no chance to remove anything at this point.
    kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status)) << "the program ended before it was killed";

    // A file could land in the TMPDIR given to the child or in /tmp, so both are looked at.
    EXPECT_TRUE(std::filesystem::is_empty(folder.File("tmp")));
    // Other runs come and go in /tmp; a file of this run would stay.
    std::set<std::string> appeared;
    for (const std::string& name : logFiles())
        if (!before.count(name)) appeared.insert(name);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    for (const std::string& name : appeared) {
        EXPECT_FALSE(std::filesystem::exists(name)) << name;
        std::filesystem::remove(name);
    }
}
