// The process's save folder, which GetDataFolder finds once from $KARVEX_SAVE_DIR: a temporary
// folder for the whole run, emptied before every test that uses it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/LogCapture.h"

class SaveFolderTest : public ::testing::Test {
protected:
    void SetUp() override;
    // Empties the folder, for a table of cases within one test.
    static void Clear();

    static std::string File(const std::string& name);
    static std::string Read(const std::string& name);
    static void Write(const std::string& name, const std::string& bytes);
    // Names in the folder, sorted.
    static std::vector<std::string> Names();

    KTest::LogCapture log;
};
