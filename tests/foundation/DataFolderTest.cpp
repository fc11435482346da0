/*
 * Checks how environment variables and the file system decide the data folder. Each test sets its
 * variables before its first GetDataFolder call, because that call settles the answer.
 */
#include "engine/foundation/DataFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/TempDir.h"

using namespace KEngine;

// The folder is found once per process; each test runs in a process of its own.
TEST(DataFolder, XdgDataHomeGetsTheTwoFolders)
{
    KTest::TempDir dir;
    unsetenv("KARVEX_SAVE_DIR");
    setenv("XDG_DATA_HOME", (dir.Path() + "/share").c_str(), 1);
    EXPECT_EQ(std::string(GetDataFolder().CStr()), dir.Path() + "/share/KarvexGames/Brindel/");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "/share/KarvexGames/Brindel"));
    // Changing the variable after the first call must not move the folder.
    setenv("XDG_DATA_HOME", "/elsewhere", 1);
    EXPECT_EQ(std::string(GetDataFolder().CStr()), dir.Path() + "/share/KarvexGames/Brindel/");
}

TEST(DataFolder, OverrideNamesTheFolderItself)
{
    KTest::TempDir dir;
    setenv("KARVEX_SAVE_DIR", (dir.Path() + "/saves").c_str(), 1);
    EXPECT_EQ(std::string(GetDataFolder().CStr()), dir.Path() + "/saves/");
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path() + "/saves"));
}

TEST(DataFolder, UnusableFolderFallsBackToTheWorkingFolder)
{
    KTest::TempDir dir;
    dir.Write("file", "not a folder");
    // A regular file stands where a parent folder is needed, so the folder cannot be created.
    setenv("KARVEX_SAVE_DIR", (dir.Path() + "/file/saves").c_str(), 1);
    EXPECT_STREQ(GetDataFolder().CStr(), "./");
}
