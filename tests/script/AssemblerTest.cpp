/*
 * Checks the script assembler by round trips, by single encoded records, by its error texts and by
 * running the command-line tools on a small program. A round trip takes source to bytes,
 * disassembles them and assembles that text again; it compares bytes, so the disassembler may lay
 * its text out differently. The tool test passes files between the programs in a temporary folder
 * and needs a POSIX shell and the binaries under KARVEX_BIN_DIR.
 */
#include "tools/ksasm/Assembler.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "engine/script/Instructions.h"
#include "tests/support/TempDir.h"
#include "tools/ksdis/Disassembler.h"

namespace {

// Uses EXPECT because gtest's ASSERT macros work only in functions returning void. After a failure
// the caller therefore goes on with whatever Assemble left in the bytes.
std::vector<uint8_t> AssembleOrFail(const std::string& text)
{
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_TRUE(KTools::Assemble(text, bytes, error)) << error;
    return bytes;
}

const char* kProgram = R"(
natives 60
native Log 20
string greeting "Hello, \"world\"; twice"
string "second"
ident "with space"
struct Point
  field x float 0
  field y float 4
end
enum Colour Red Green Blue
class Global
  size 32
  function Main 1 16 @main unused 7
  constructor 1
end
class Shape
  size 40
  var colour enum 4 param Colour serialised extra 1
  var where struct 8 param Point
  var items int 16 count 0 resize %Main
  var "with space" vec3 20
  function Area 2 8 @area
  state Idle 1 4 @main
    function Area 2 8 @area
  end
  initial %Idle
end
class Circle
  base Shape
  size 48
end
code
main:
  snew g[4]
  sset g[4], $greeting
  mov f[8], -5
  fadd f[12], f[12], 1.5f
  ncall !Log
  jnz *g[8], @main
  raw 1 7 5 0 4 8 12 1 2 3
  raw 200 0 0 0 0 0 0
area:
  v3cross s[20], s[20], *t[-4]
  ret 0
)";

TEST(AssemblerTest, DisassemblyAssemblesToTheSameBytes)
{
    std::vector<uint8_t> bytes = AssembleOrFail(kProgram);
    std::string text, error;
    ASSERT_TRUE(KTools::Disassemble(bytes.data(), bytes.size(), text, error)) << error;
    EXPECT_EQ(AssembleOrFail(text), bytes) << text;
}

TEST(AssemblerTest, EveryOperationRoundTrips)
{
    // Each operation with every operand addressed in a different way.
    std::string text = "class G\nsize 64\nend\ncode\nstart:\n";
    // The operand's position picks its form, so an operation with three data operands reads "add
    // g[4], s[8], *f[-4]". Jump operands need a label instead, and they lead back to start.
    const char* operands[] = {"g[4]", "s[8]", "*f[-4]"};
    for (uint32_t code = 0; code < KEngine::Script::kOpcodeCount; ++code) {
        const auto* info = KEngine::Script::GetOpcodeInfo(uint8_t(code));
        text += std::string("  ") + info->mnemonic;
        const char* separator = " ";
        for (int k = 0; k < 3; ++k) {
            uint8_t use = info->operands[k];
            if (use == KEngine::Script::kUnused) continue;
            uint8_t access = KEngine::Script::OperandAccess(use);
            text += separator;
            text += access == KEngine::Script::kJump ? "@start" : operands[k];
            separator = ", ";
        }
        text += "\n";
    }
    std::vector<uint8_t> bytes = AssembleOrFail(text);
    std::string dis, error;
    ASSERT_TRUE(KTools::Disassemble(bytes.data(), bytes.size(), dis, error)) << error;
    // Raw lines assemble too, so a disassembler that fell back on them could pass the byte
    // comparison below without knowing the operation.
    EXPECT_EQ(dis.find("raw"), std::string::npos) << dis;
    EXPECT_EQ(AssembleOrFail(dis), bytes);
}

TEST(AssemblerTest, EncodesOperandsAsTheMachineReadsThem)
{
    std::vector<uint8_t> bytes = AssembleOrFail("class G\nsize 8\nend\ncode\nadd s[4], *f[-8], 3\n");
    const uint8_t* r = bytes.data() + bytes.size() - KEngine::Script::kInstructionSize;
    EXPECT_EQ(r[0], KEngine::Script::kOpAdd);
    // The mode sits in the low two bits and the base above it: 1 | 2 << 2 is 9, and 2 | 3 << 2
    // below is 14.
    EXPECT_EQ(r[4], 1 | 2 << 2);   // direct, own data
    EXPECT_EQ(r[5], 2 | 3 << 2);   // indirect, frame
    EXPECT_EQ(r[6], 0);            // immediate
    // -8 is 0xFFFFFFF8 and is stored lowest byte first, so its first byte is 0xF8.
    EXPECT_EQ(r[11], 0xF8);        // -8
    EXPECT_EQ(r[15], 3);
}

TEST(AssemblerTest, ErrorsNameTheLine)
{
    struct Case {
        const char* text;
        const char* error;
    };
    // An unclosed class is reported at the line that opens it, here 1, and not where the text runs
    // out.
    const Case cases[] = {
        {"class G\nsize 4\nend\nfrob g[0]\n", "source:4: unknown operation 'frob'"},
        {"class G\nsize 4\nend\nadd g[0], g[4]\n", "source:4: 'add' takes 3 operands"},
        {"jmp @nowhere\n", "source:1: unknown label 'nowhere'"},
        {"class G\nsize 4\n", "source:1: class without 'end'"},
        {"ncall !Missing\n", "source:1: unknown native 'Missing'"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        EXPECT_FALSE(KTools::Assemble(c.text, bytes, error));
        EXPECT_EQ(error, c.error);
    }
}

// The tools as the sample data and a developer use them.
TEST(AssemblerTest, ToolsAssembleDisassembleAndRun)
{
    KTest::TempDir temp;
    temp.Write("main.ksa", R"(
class Global
  size 8
  function Main 1 8 @main
end
class Ticker
  size 8
  state Run 1 0 @run
  end
  initial 1
end
code
main:
  div g[4], 1, g[4]
  ret 0
run:
  sleep 0.05f
  yield
  popwait
  ncall 0
  ret 0
)");
    std::string bin = KARVEX_BIN_DIR;
    std::string cd = "cd '" + temp.Path() + "' && ";
    ASSERT_EQ(system((cd + "'" + bin + "/ksasm' main.ksa").c_str()), 0);
    // cmp gives a non-zero status when the files differ, and the && chain stops at the first
    // failing step, so a single zero covers all three commands.
    ASSERT_EQ(system((cd + "'" + bin + "/ksdis' Scripts.prg > again.ksa && '" + bin + "/ksasm' again.ksa again.prg && cmp -s Scripts.prg again.prg").c_str()), 0);
    // Four ticks of 0.02 make 0.08 seconds, enough for Ticker to get past its sleep of 0.05 and
    // reach the call of native 0.
    FILE* run = popen((cd + "'" + bin + "/ksrun' --call Main --spawn Ticker --ticks 4 --dt 0.02").c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string output;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, run)) output += buffer;
    EXPECT_EQ(pclose(run), 0);
    // Run begins at code index 2, after Main's two instructions, so its ncall, instruction 3
    // counted from 0, has code index 5.
    EXPECT_EQ(output,
              "KThread::RunVM: Integer division by zero.\r\n"
              "Script fault in class Global at Global.Main instruction 0 (code index 0).\r\n"
              "KThread::RunVM: Unresolved external function 0.\r\n"
              "Script fault in class Ticker at Ticker.Run instruction 3 (code index 5).\r\n");
    temp.Write("empty/readme.txt", "no program here");
    FILE* missing = popen(("cd '" + temp.Path() + "/empty' && '" + bin + "/ksrun'").c_str(), "r");
    ASSERT_NE(missing, nullptr);
    output.clear();
    while (fgets(buffer, sizeof buffer, missing)) output += buffer;
    EXPECT_EQ(WEXITSTATUS(pclose(missing)), 1);
    EXPECT_EQ(output, "Error: Could not load program 'Scripts.prg'.\r\n");
}

}  // namespace
