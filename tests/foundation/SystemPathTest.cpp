/*
 * Runs path resolution, folder listing and path comparison, then crash-safe saving, against real
 * files in temporary folders. The save tests write through Save and then look at the file, its
 * .bak copy and the names left in the folder. Failures are provoked in two ways: a folder put
 * where the save needs a file, and a file size limit set in a forked child. Either way the current
 * file must survive and the log must give the system's reason.
 */
#include "engine/foundation/SystemPath.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "engine/foundation/Log.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"

using namespace KEngine;

TEST(SystemPath, MapsSeparatorsAndFindsNamesThatDifferInCase)
{
    KTest::TempDir dir;
    dir.Write("Data/Maps/x.mp", "m");
    const std::string root = dir.Path() + "/";
    struct Case { std::string engine; std::string system; };
    const Case cases[] = {
        {root + "Data\\Maps\\x.mp", root + "Data/Maps/x.mp"},
        {root + "data\\MAPS\\X.MP", root + "Data/Maps/x.mp"},
        {root + "DATA/maps/X.mp", root + "Data/Maps/x.mp"},
        // A missing file keeps its name, in a folder that was found.
        {root + "data\\maps\\new.mp", root + "Data/Maps/new.mp"},
        // Nothing below a missing folder is searched for.
        {root + "nope\\data\\x", root + "nope/data/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(ResolveSystemPath(c.engine), c.system) << c.engine;
}

TEST(SystemPath, ListsOneExtensionSortedWithoutFolders)
{
    KTest::TempDir dir;
    // Two of the five match "pak": the extension compares without case, the name "pak" has no
    // extension at all, and "pak2" is a different one.
    for (const char* name : {"b.PAK", "a.pak", "c.txt", "pak", "d.pak2"}) dir.Write(name, "x");
    dir.Write("sub.pak/inner", "x");  // a folder, not a file
    EXPECT_EQ(ListSystemFolder(dir.Path(), "pak"), (std::vector<std::string>{"a.pak", "b.PAK"}));
    // An empty extension lists all five files, still without the folder sub.pak.
    EXPECT_EQ(ListSystemFolder(dir.Path(), "").size(), 5u);
    EXPECT_TRUE(ListSystemFolder(dir.Path() + "/missing", "pak").empty());
}

TEST(SystemPath, PathComparisonIgnoresCaseAndSeparatorKind)
{
    EXPECT_TRUE(PathEqualsIgnoreCase("Data\\Maps\\x.mp", "data/maps/X.MP"));
    EXPECT_FALSE(PathEqualsIgnoreCase("Data\\Maps\\x.mp", "Data\\Maps\\x.mpx"));
    // Plain EqualsIgnoreCase folds case but not separators; treating the two slashes as equal is
    // left to the path variant.
    EXPECT_FALSE(EqualsIgnoreCase("a\\b", "a/b"));
    EXPECT_TRUE(PathEqualsIgnoreCase("", ""));
}

// [SECTION] Crash-safe saves

namespace {

std::vector<std::string> FolderNames(const KTest::TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted to allow exact comparison.
    std::sort(names.begin(), names.end());
    return names;
}

bool Save(const std::string& path, const std::string& bytes) { return SaveSystemFile(path, bytes.data(), bytes.size()); }

}  // namespace

TEST(SystemPath, SaveKeepsThePreviousFileAsBackupAndLeavesNoTemporary)
{
    KTest::TempDir dir;
    const std::string file = dir.File("Game.bin");
    ASSERT_TRUE(Save(file, "first"));
    // The first save has no earlier file to keep, so no .bak appears.
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"Game.bin"}));
    EXPECT_EQ(KTest::TempDir::Read(file), "first");

    ASSERT_TRUE(Save(file, "second"));
    // Saving zero bytes is valid: the file becomes empty, "second" becomes the backup and "first"
    // is gone, since one generation is kept.
    ASSERT_TRUE(Save(file, ""));
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"Game.bin", "Game.bin.bak"}));
    EXPECT_EQ(KTest::TempDir::Read(file), "");
    EXPECT_EQ(KTest::TempDir::Read(file + ".bak"), "second");

    // A temporary left by a process that died mid-save is simply reused.
    dir.Write("Game.bin.tmp", "stale and longer than the new bytes");
    dir.Write("Game.bin.bak.tmp", "stale");
    ASSERT_TRUE(Save(file, "third"));
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"Game.bin", "Game.bin.bak"}));
    EXPECT_EQ(KTest::TempDir::Read(file), "third");
    // The backup holds the empty save from before, not the stale text of either temporary.
    EXPECT_EQ(KTest::TempDir::Read(file + ".bak"), "");
}

TEST(SystemPath, FailedSaveLeavesFileAndBackupAndLogsWhy)
{
    // A folder where the save needs a file; it works as root too, where permissions would not.
    struct Case { const char* obstacle; const char* reason; };
    const Case cases[] = {
        {"Game.bin.tmp", "Is a directory"},
        {"Game.bin.bak.tmp", "Is a directory"},
        {"Game.bin.bak", "Is a directory"},
    };
    for (const Case& c : cases) {
        KTest::TempDir dir;
        KTest::LogCapture log;
        const std::string file = dir.File("Game.bin");
        ASSERT_TRUE(Save(file, "old"));
        ASSERT_TRUE(Save(file, "current"));
        // After two saves the .bak obstacle already exists as a file and must make way for the
        // folder; for the two temporaries this removes nothing.
        std::filesystem::remove(dir.File(c.obstacle));
        // The inner folder keeps the obstacle from being empty, so a plain remove cannot clear it
        // out of the way.
        std::filesystem::create_directories(dir.File(c.obstacle) + "/inside");
        const std::string backupBefore = KTest::TempDir::Read(file + ".bak");

        EXPECT_FALSE(Save(file, "new")) << c.obstacle;
        EXPECT_EQ(KTest::TempDir::Read(file), "current") << c.obstacle;
        EXPECT_EQ(KTest::TempDir::Read(file + ".bak"), backupBefore) << c.obstacle;
        EXPECT_TRUE(std::filesystem::is_directory(dir.File(c.obstacle) + "/inside")) << c.obstacle;
        // Asks for a regular file and not for mere existence, because the obstacle folder may
        // itself bear this name.
        EXPECT_FALSE(std::filesystem::is_regular_file(file + ".tmp")) << c.obstacle;
        EXPECT_FALSE(std::filesystem::is_regular_file(file + ".bak.tmp")) << c.obstacle;
        EXPECT_EQ(log.Text(), "Error: Cannot write save file '" + file + "': " + c.reason + ".\n") << c.obstacle;
    }
}

TEST(SystemPath, SaveOnAFullDiskFailsCleanly)
{
    // A child whose file size limit stands for the full disk: writes past it fail with EFBIG
    // once the signal that would kill the process is ignored.
    KTest::TempDir dir;
    const std::string file = dir.File("Game.bin");
    ASSERT_TRUE(Save(file, "old"));
    ASSERT_TRUE(Save(file, "current"));
    // 64 KiB against a limit of 16 KiB, so the write breaks off partway.
    const std::string big(64 * 1024, 'x');
    // The log gets its own folder, so that FolderNames(dir) shows just what the save left behind.
    KTest::TempDir logFolder;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child has its own copy of memory, so its log reaches the parent through a file.
        SetLogFile(logFolder.File("log.txt").c_str());
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit{16 * 1024, 16 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        // Exit code 0 means that the save failed as expected. _exit skips the exit handlers and
        // the buffered output inherited from the test program, which would otherwise run or be
        // written twice.
        _exit(Save(file, big) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has a meaning only after a normal exit; a child killed by a signal is caught
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(KTest::TempDir::Read(file), "current");
    EXPECT_EQ(KTest::TempDir::Read(file + ".bak"), "old");
    EXPECT_EQ(FolderNames(dir), (std::vector<std::string>{"Game.bin", "Game.bin.bak"}));
    // Lines in the log file end in "\r\n", whereas the captured text in the test above ends in
    // "\n".
    EXPECT_EQ(KTest::TempDir::Read(logFolder.File("log.txt")),
              "Error: Cannot write save file '" + file + "': File too large.\r\n");
}
