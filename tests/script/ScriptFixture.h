// Builds programs for the script tests with the assembler and loads them from memory, with the
// log in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/foundation/Log.h"
#include "engine/script/KProgram.h"
#include "engine/script/ScriptObject.h"
#include "tests/support/TempDir.h"
#include "tools/ksasm/Assembler.h"

namespace KTest {

class ScriptFixture : public ::testing::Test {
protected:
    void SetUp() override { KEngine::SetLogFile(temp.File("Log.txt").c_str()); }
    void TearDown() override
    {
        KEngine::Script::UnloadScriptProgram();
        KEngine::SetLogFile("");
    }

    static std::vector<uint8_t> Assembled(const std::string& text)
    {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_TRUE(KTools::Assemble(text, bytes, error)) << error;
        return bytes;
    }

    static bool LoadBytes(const std::vector<uint8_t>& bytes)
    {
        return KEngine::Script::LoadScriptProgramFromBytes(bytes.data(), bytes.size(), "Scripts.prg");
    }

    // Assembles and loads; fails the test when either goes wrong.
    void Load(const std::string& text)
    {
        ASSERT_TRUE(LoadBytes(Assembled(text))) << LogText();
    }

    // Starts the log afresh, for tests that compare it case by case.
    void ClearLog() { KEngine::SetLogFile(temp.File("Log.txt").c_str()); }

    // The log so far, CR LF turned into LF.
    std::string LogText() const
    {
        std::string raw = TempDir::Read(temp.File("Log.txt")), out;
        for (char c : raw)
            if (c != '\r') out += c;
        return out;
    }

    static KEngine::Script::KThread* Global() { return KEngine::Script::GetGlobalScriptObject(); }
    static KEngine::Script::KClass* Class(uint32_t index) { return KEngine::Script::KProgram::Get().Class(index); }

    TempDir temp;
};

}  // namespace KTest
