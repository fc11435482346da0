/*
 * Gives tests one temporary save folder for the whole process, with small helpers to fill, read,
 * list and empty it. Each helper reaches it through Folder(), whose first call creates the
 * directory and points $KARVEX_SAVE_DIR at it.
 */
#include "tests/game/player/SaveFolderFixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "engine/foundation/DataFolder.h"
#include "tests/support/TempDir.h"

namespace {

const std::string& Folder()
{
    static KTest::TempDir dir;
    static const std::string folder = [] {
        // Has to happen before GetDataFolder first looks at the variable, as it does so only once;
        // SetUp asserts that both agree.
        setenv("KARVEX_SAVE_DIR", dir.Path().c_str(), 1);
        return dir.Path() + "/";
    }();
    return folder;
}

}  // namespace

void SaveFolderTest::SetUp()
{
    // Nothing else in the process may have fixed the save folder first.
    const std::string& folder = Folder();
    ASSERT_EQ(folder, KEngine::GetDataFolder().CStr());
    Clear();
}

void SaveFolderTest::Clear()
{
    for (const auto& entry : std::filesystem::directory_iterator(Folder())) std::filesystem::remove_all(entry);
}

std::string SaveFolderTest::File(const std::string& name) { return Folder() + name; }

std::string SaveFolderTest::Read(const std::string& name) { return KTest::TempDir::Read(File(name)); }

void SaveFolderTest::Write(const std::string& name, const std::string& bytes)
{
    FILE* out = fopen(File(name).c_str(), "wb");
    ASSERT_TRUE(out);
    fwrite(bytes.data(), 1, bytes.size(), out);
    fclose(out);
}

std::vector<std::string> SaveFolderTest::Names()
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Folder()))
        names.push_back(entry.path().filename().string());
    // The directory iterator promises no order, so without the sort comparisons with a fixed list
    // could fail.
    std::sort(names.begin(), names.end());
    return names;
}
