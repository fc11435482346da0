/*
 * Checks the log file's contents and the status code that logging leaves behind. Each test logs to
 * a file in its own temporary folder and reads it back whole. The log path and the status are
 * shared by the whole process, so the fixture sets the path before each test and clears it after,
 * and tests set a known status before they check it.
 */
#include "engine/foundation/Log.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/foundation/KString.h"
#include "engine/foundation/Status.h"
#include "tests/support/TempDir.h"

using KEngine::GetStatus;
using KEngine::Log;
using KEngine::LogStatus;
using KEngine::SetStatus;

namespace {

class LogTest : public ::testing::Test {
protected:
    void SetUp() override { KEngine::SetLogFile(path.c_str()); }
    // An empty path turns file logging off, so later tests do not write into a removed folder.
    void TearDown() override { KEngine::SetLogFile(""); }

    std::string Written() const { return KTest::TempDir::Read(path); }

    KTest::TempDir dir;
    // Initialized from dir, so it must stay declared after it.
    std::string path = dir.File("Log.txt");
};

}  // namespace

TEST_F(LogTest, EveryLineFeedBecomesCrLf)
{
    struct Case { const char* message; const char* written; };
    const Case cases[] = {
        {"plain", "plain"}, {"line\n", "line\r\n"}, {"a\nb\n", "a\r\nb\r\n"},
        {"\n\n", "\r\n\r\n"}, {"no\rchange", "no\rchange"},
    };
    for (const Case& c : cases) {
        // Setting the path again deletes the file, so each case reads back its own message alone.
        KEngine::SetLogFile(path.c_str());
        Log("%s", c.message);
        EXPECT_EQ(Written(), c.written) << c.message;
    }
}

TEST_F(LogTest, MessagesAppendAndContinueTheLine)
{
    // No line end is added by Log itself, so three calls build one line.
    Log("Loading %s ", "Data\\Maps");
    Log("%d files", 3);
    Log("\n");
    LogStatus(0, "SUCCESS\n");
    EXPECT_EQ(Written(), "Loading Data\\Maps 3 files\r\nSUCCESS\r\n");
    EXPECT_STREQ(KEngine::GetLogFile().CStr(), path.c_str());
}

TEST_F(LogTest, SetLogFileDeletesTheOldFile)
{
    dir.Write("Log.txt", "old run\r\n");
    KEngine::SetLogFile(path.c_str());
    EXPECT_FALSE(std::filesystem::exists(path));
    Log("new\n");
    EXPECT_EQ(Written(), "new\r\n");

    KEngine::SetLogFile(dir.File("missing.txt").c_str());  // nothing to delete: fine
    Log("x");
    EXPECT_EQ(KTest::TempDir::Read(dir.File("missing.txt")), "x");
}

TEST_F(LogTest, LogStatusSetsTheCodeAndAnswersSuccessOnly)
{
    struct Case { int code; const char* message; bool result; };
    const Case cases[] = {
        {1, "cannot open\n", false}, {0, "SUCCESS\n", true}, {4, "not found\n", false}, {3, "", false},
    };
    // The file is not reset between cases, so the expected text grows along with it.
    std::string expected;
    for (const Case& c : cases) {
        // No case uses -1, so a code left unset would show.
        SetStatus(-1);
        EXPECT_EQ(LogStatus(c.code, "%s", c.message), c.result) << c.code;
        EXPECT_EQ(GetStatus(), c.code);
        for (const char* p = c.message; *p; ++p) expected += *p == '\n' ? std::string("\r\n") : std::string(1, *p);
        EXPECT_EQ(Written(), expected) << c.code;
    }
}

TEST_F(LogTest, WithoutALogFileTheStatusBecomesOne)
{
    KEngine::SetLogFile("");
    SetStatus(0);
    Log("lost\n");
    EXPECT_EQ(GetStatus(), 1);

    SetStatus(0);
    // The result follows the code passed in, 0, even though the failed write then leaves the
    // status at 1.
    EXPECT_TRUE(LogStatus(0, "SUCCESS\n"));
    EXPECT_EQ(GetStatus(), 1);

    SetStatus(0);
    const char* empty[] = {"", nullptr};
    // An empty or null format returns before the missing log file matters, so the status stays 0.
    for (const char* format : empty) Log(format);
    EXPECT_EQ(GetStatus(), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(LogTest, LongMessagesAreCutAtTheBuffer)
{
    const std::string longText(6000, 'x');
    // One place in the buffer goes to the terminator. The line feed comes after the cut and is
    // lost too.
    const std::string cut(KEngine::kLogBufferSize - 1, 'x');
    Log("%s\n", longText.c_str());
    EXPECT_EQ(Written(), cut);

    KEngine::SetLogFile(path.c_str());
    EXPECT_FALSE(LogStatus(1, "%s\n", longText.c_str()));
    EXPECT_EQ(Written(), cut);
}
