/*
 * Changes the working folder of the whole process, aborting on failure so that relative paths
 * never reach the wrong folder.
 */
#include "tests/support/WorkingFolder.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace KTest {

WorkingFolder::WorkingFolder(const std::string& folder)
{
    previous = std::filesystem::current_path().string();
    if (chdir(folder.c_str()) != 0) std::abort();
}

WorkingFolder::~WorkingFolder()
{
    if (chdir(previous.c_str()) != 0) std::abort();
}

}  // namespace KTest
