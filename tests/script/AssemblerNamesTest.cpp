// The author's forms of the assembler: names, computed layouts and slots, scoping, the call form,
// and the loader's refusals mapped back to source lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "engine/script/KProgram.h"
#include "tests/script/ScriptFixture.h"
#include "tests/support/TempDir.h"
#include "tools/ksasm/Assembler.h"

using namespace KEngine::Script;

namespace {

// Returns the message of an assembly that must fail. With check set, the loader's refusals are
// reported too. EXPECT_FALSE doesn't stop the test, so an unexpected success still reaches the
// caller's comparison.
std::string AssemblyError(const std::string& text, bool check = false)
{
    std::vector<uint8_t> bytes;
    std::string error;
    KTools::AssemblyOptions options;
    options.check = check;
    EXPECT_FALSE(KTools::Assemble(text, bytes, error, options)) << text;
    return error;
}

// Runs a shell command and returns its standard output. Error output appears only if the command
// itself redirects it, and the exit status is dropped, so callers that need it append "echo $?".
// If popen fails the result is empty.
std::string Output(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe)) output += buffer;
        pclose(pipe);
    }
    return output;
}

// The example of the README, as the README shows it.
std::string ReadmeExample()
{
    std::ifstream in(std::string(KARVEX_SOURCE_DIR) + "/tools/ksasm/README.md");
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    // Takes the first bare fence after the heading. With no such heading the inner find gives
    // npos, the outer one then finds nothing, and the result is an empty string. The 4 skips the
    // fence and its line break.
    size_t start = s.find("```\n", s.find("## Example"));
    size_t end = s.find("```\n", start + 4);
    return start == std::string::npos || end == std::string::npos ? "" : s.substr(start + 4, end - start - 4);
}

const char* kClasses = R"(
class Global
  var score int
  function Main
    ret
  end
end
class Base
  var health int
  var where vec2
  function Hit
    ret
  end
  function Ctor
    ret
  end
  constructor Ctor
end
)";

TEST(AssemblerNamesTest, MistakesNameTheFileAndLine)
{
    struct Case {
        std::string text;
        const char* error;
    };
    // Text given without a file name is reported as "source". A duplicate is blamed on its second
    // appearance, and a function that can run past its end on its last instruction. In the
    // ambiguous call, F has slot 2 in A, after X, but slot 1 in B, so a bare name can't pick one
    // number.
    const Case cases[] = {
        {"class A\nend\nclass A\nend\n", "source:3: duplicate class 'A'"},
        {"class A\n var x int\n var x float\nend\n", "source:3: duplicate variable 'x'"},
        {"class A\n function F\n  ret\n end\n function F\n  ret\n end\nend\n", "source:5: duplicate function 'F'"},
        {"class A\n state S\n  ret\n end\n state S\n  ret\n end\nend\n", "source:5: duplicate state 'S'"},
        {"a:\n ret 0\na:\n ret 0\n", "source:3: duplicate label 'a'"},
        {"class A\n function F\n .x:\n .x:\n  ret\n end\nend\n", "source:4: duplicate label '.x'"},
        {".x:\n ret 0\n", "source:1: local label '.x' outside a function or state"},
        {"string s \"a\"\nstring s \"b\"\n", "source:2: duplicate string 's'"},
        {"native N 1\nnative N 2\n", "source:2: duplicate native 'N'"},
        {"const K 1\nconst K 2\n", "source:2: duplicate constant 'K'"},
        {"struct P\nend\nstruct P\nend\n", "source:3: duplicate struct 'P'"},
        {"enum E A B A\n", "source:1: duplicate enumerator 'A'"},
        {"struct P\n field x int\n field x int\nend\n", "source:3: duplicate field 'x'"},
        {"class A\n function F\n  arg x int\n  local x int\n  ret\n end\nend\n",
         "source:4: duplicate argument or local 'x'"},
        // A name two unrelated classes give different slots.
        {"class G\nend\nclass A\n function X\n  ret\n end\n function F\n  ret\n end\nend\n"
         "class B\n function F\n  ret\n end\nend\n call %F\n",
         "source:16: ambiguous name 'F' (A and B): say Class.F"},
        {"class G\nend\nclass A\n function F\n  mov s.nope, 1\n  ret\n end\nend\n",
         "source:5: class 'A' has no variable 'nope'"},
        {"class G\n var x int\nend\n mov s.x, 1\n", "source:4: 's.x' outside a class's function or state"},
        {"class G\nend\n mov f.x, 1\n", "source:3: 'f.x' outside a function or state body"},
        {"class G\n var a int count 3\n function F\n  mov s.a[3], 1\n  ret\n end\nend\n",
         "source:4: value out of range: 3 (0 to 2)"},
        {"class G\n var a int\n function F\n  mov s.a[0], 1\n  ret\n end\nend\n", "source:4: 'a' is not a fixed array"},
        {"class G\n var v vec2\n function F\n  mov s.v, 1\n  ret\n end\nend\n",
         "source:4: 's.v' is 8 bytes, the operand 4"},
        {"class G\n var v vec2\n function F\n  mov s.v.z, 1\n  ret\n end\nend\n", "source:4: no component 'z' in a vec2"},
        {"class G\n var v Pointt\nend\n", "source:2: unknown type 'Pointt'"},
        {"class G\nend\nstring \"a\\x00b\"\n", "source:3: text with a NUL byte"},
        {"class G\nend\n mov g[4], 0x100000000\n", "source:3: value out of range for 32 bits: 4294967296"},
        {"class G\nend\n mov g[4], 99999999999999999999\n", "source:3: value expected: '99999999999999999999'"},
        {"raw 256 0 0 0 0 0 0\n", "source:1: value out of range: 256 (0 to 255)"},
        {"class G\n function F\n  mov g[4], 1\n end\nend\n",
         "source:3: the function can run past its end: finish it with 'ret' or 'jmp'"},
        {"include \"nowhere.ksi\"\n", "source:1: cannot find included file 'nowhere.ksi'"},
        // The call form against the callee's declaration.
        {"native Sqrt 38 float -> float\nclass G\n var x float\n function F\n  call !Sqrt(s.x, s.x) -> s.x\n  ret\n"
         " end\nend\n",
         "source:5: '!Sqrt' takes 1 arguments"},
        {"native Sqrt 38 float -> float\nclass G\n var i int\n var x float\n function F\n  call !Sqrt(s.i) -> s.x\n"
         "  ret\n end\nend\n",
         "source:6: argument 1 is float, 's.i' is int"},
        {"native Sqrt 38 float -> float\nclass G\n var x float\n function F\n  call !Sqrt(s.x)\n  ret\n end\nend\n",
         "source:5: '!Sqrt' gives a result: add '-> DESTINATION'"},
        {"native Log 21 int\nclass G\n function F\n  call !Log(1.5)\n  ret\n end\nend\n",
         "source:4: argument 1 is int, not a float"},
        {"native Log 21\nclass G\n function F\n  call !Log(1)\n  ret\n end\nend\n",
         "source:4: native 'Log' is declared without its arguments"},
        {"class G\n function F\n  call Nothing()\n  ret\n end\nend\n", "source:3: unknown function 'Nothing'"},
        {std::string(kClasses) + "class D\n base Base\n function Hit\n  ret\n end\n function F\n  call Base.Hit()\n"
                                 "  ret\n end\nend\n",
         "source:25: 'Base.Hit' is overridden in 'D': a call runs the override"},
    };
    for (const Case& c : cases) EXPECT_EQ(AssemblyError(c.text), c.error) << c.text;
    // A NUL byte is part of its token (it once stopped the tokenizer from advancing).
    const char nul[] = "fr\0b g[0]\n";
    // The explicit length keeps the NUL inside the string; built from the pointer alone it would
    // end after "fr". The final terminator is left out. Searching with rfind from position 0 tests
    // for a prefix, so the rest of the message is left open.
    EXPECT_EQ(AssemblyError(std::string(nul, sizeof nul - 1)).rfind("source:1: unknown operation 'fr", 0), 0u);
}

TEST(AssemblerNamesTest, LoaderRefusalsComeBackAtTheirLine)
{
    struct Case {
        std::string text;
        const char* error;
    };
    // These texts assemble, but the loader's rules reject the result, and its class, function or
    // code index must be turned back into a source line. For example, v sits at offset 4 and needs
    // 4 bytes, so a size of 4 is too small. In the last case slot 3 is named where the class has a
    // slot count of 1.
    const Case cases[] = {
        {"class G\n size 2\nend\n", "source:1: the loader refuses class 0 'G': global class smaller than 4 bytes"},
        {"class G\n function F\n  ret\n  mov 3, g[0]\n  ret\n end\nend\n",
         "source:4: the loader refuses G.F instruction 1 (code index 1): instruction the machine does not run"},
        {"class G\n var v int\n size 4\n function F\n  ret\n end\nend\n",
         "source:2: the loader refuses class 0 'G' variable 0: variable beyond the data size"},
        {"class G\nend\nclass A\n size 4\n function F 3 8 0\n slots 1 0\nend\n ret 0\n",
         "source:5: the loader refuses class 1 'A' function 0: function slot beyond the class's slot count"},
    };
    // The true asks for the loader's check, without which these refusals would not be looked for.
    for (const Case& c : cases) EXPECT_EQ(AssemblyError(c.text, true), c.error) << c.text;
}

TEST(AssemblerNamesTest, NamedAndRawFormsGiveTheSameBytes)
{
    // Leaves layout and calls to the assembler. The spelling also tests details: 010 must be read
    // as decimal 10, the arrow needs no spaces around it, and the 2 passed to a float argument
    // must become 2.0f.
    const char* named = R"(
native Sqrt 38 float -> float
native Log 21 int
const kLimit 10
struct Pair
  field a int
  field b float
end
class Global
  var count int
  var pair Pair
  var items int count 3
  function Main
    arg n int
    local i int
    local root float
    mov f.i, 010
  .loop:
    add f.i, f.i, 1
    add s.items[2], s.items[2], f.n
    mov g.pair.a, f.i
    lt s.count, f.i, kLimit
    jnz g.count, @.loop
    call !Sqrt(s.pair.b)->f.root
    call !Log(f.i)
    call Helper(f.i, 2)
    ret
  end
  function Helper
    arg a int
    arg b float
    ret
  end
end
)";
    // Spells out what the named text should compute. Variables start at 4: count at 4, pair at 8
    // to 15, items at 16 to 27, hence size 28, and items[2] is 16 + 2 * 4 = 24. In Main the
    // argument n is f[-4] and the locals are f[8] and f[12]. The Sqrt call reserves 8 bytes, the
    // address of the result first and then the argument, while Log, with no result, reserves 4.
    const char* raw = R"(
natives 38
native Sqrt 38
native Log 21
struct Pair
  field a int 0
  field b float 4
end
class Global
  size 28
  var count int 4
  var pair struct 8 param 0
  var items int 16 count 3
  function Main 1 16 @main
  function Helper 2 8 @helper
end
code
main:
  mov f[8], 10
loop:
  add f[8], f[8], 1
  add s[24], s[24], f[-4]
  mov g[8], f[8]
  lt s[4], f[8], 10
  jnz g[4], @loop
  reserve 8
  addr t[0], f[12]
  mov t[4], s[12]
  commit 8
  ncall 38
  reserve 4
  mov t[0], f[8]
  commit 4
  ncall 21
  reserve 8
  mov t[0], f[8]
  mov t[4], 2.0f
  commit 8
  call 2
  ret 4
helper:
  ret 8
)";
    std::vector<uint8_t> a, b;
    std::string error;
    ASSERT_TRUE(KTools::Assemble(named, a, error)) << error;
    ASSERT_TRUE(KTools::Assemble(raw, b, error)) << error;
    // Compares the whole programs, so class tables and slots must agree as well as the code.
    EXPECT_EQ(a, b);
}

// Adds nothing, but gives the layout tests a suite name of their own: gtest doesn't allow TEST and
// TEST_F to share one.
class AssemblerLayoutTest : public KTest::ScriptFixture {};

TEST_F(AssemblerLayoutTest, DerivedClassesFollowTheirBaseAndOverridesTakeItsSlot)
{
    Load(std::string(kClasses) + R"(
class Derived
  base Base
  var armour int
  var items float count 2
  function Hit            ; the base's slot
    ret
  end
  function Extra          ; the next free slot
    ret
  end
  state Idle
    function Hit          ; replaces the class's Hit while Idle
      ret
    end
    ret
  end
  initial Idle
end
)");
    // Classes are numbered in source order, with Global as 0.
    KClass* base = Class(1);
    KClass* derived = Class(2);
    // Word 0 of every object is its own address: the first variable is at 4.
    EXPECT_EQ(base->variables[0].offset, 4u);
    // health fills 4 to 7 and the vec2 takes the 8 bytes from 8, so Base ends at 16. Derived goes
    // on from there: armour at 16, two floats from 20, and an end at 28.
    EXPECT_EQ(base->variables[1].offset, 8u);
    EXPECT_EQ(base->dataSize, 16u);
    EXPECT_EQ(derived->variables[0].offset, base->dataSize);
    EXPECT_EQ(derived->variables[1].offset, base->dataSize + 4);
    EXPECT_EQ(derived->dataSize, base->dataSize + 12);
    EXPECT_EQ(derived->functions[0].slot, base->functions[0].slot);
    // Slots count from 1 here: Hit is 1 and Ctor 2 in Base, so Extra takes 3. The slot count of 4
    // includes slot 0.
    EXPECT_EQ(derived->functions[1].slot, 3u);
    EXPECT_EQ(derived->functionSlotCount, 4u);
    EXPECT_EQ(derived->states[0].functions[0].slot, base->functions[0].slot);
    // The initial state is counted from 1, although the same state is at index 0 of the states
    // array.
    EXPECT_EQ(derived->initialState, 1u);
    // A state's code starts after the functions written inside it.
    EXPECT_EQ(derived->states[0].functions[0].entry, 5u);
    // Every function here is a single ret, so entries simply count up: Main 0, Base's Hit and Ctor
    // 1 and 2, Derived's Hit and Extra 3 and 4, the Hit inside Idle 5, and Idle itself 6.
    EXPECT_EQ(derived->states[0].entry, 6u);
    // The constructor is named in the base; the global class's variable follows the frame time.
    EXPECT_EQ(base->constructorSlot, int32_t(base->functions[1].slot));
    EXPECT_EQ(Class(0)->variables[0].offset, 4u);
}

TEST_F(AssemblerLayoutTest, ConstructorNamesTheFunctionOfItsOwnClass)
{
    Load(R"(
class Global
end
class A
  function Ctor
    ret
  end
  constructor Ctor
end
class B
  function Other
    ret
  end
  function Ctor
    ret
  end
  constructor Ctor
end
)");
    // Both classes have a Ctor, at slot 1 in A but at slot 2 in B, where Other comes first. Taking
    // the first Ctor found in the program would give B the wrong slot.
    EXPECT_EQ(Class(1)->constructorSlot, 1);
    EXPECT_EQ(Class(2)->constructorSlot, 2);
}

TEST(AssemblerToolsTest, TheReadmeExampleRunsUnderKsrun)
{
    KTest::TempDir temp;
    std::string example = ReadmeExample();
    // Stops here when the README has lost its example, instead of assembling an empty file.
    ASSERT_FALSE(example.empty());
    temp.Write("example.ksa", example);
    std::string bin = KARVEX_BIN_DIR;
    // Every command starts in a new shell, so each has to change to the temporary folder itself.
    // The quotes keep paths with spaces whole.
    std::string cd = "cd '" + temp.Path() + "' && ";
    // No output name is given, so the program goes to Scripts.prg, the file the disassembler reads
    // below.
    ASSERT_EQ(system((cd + "'" + bin + "/ksasm' example.ksa").c_str()), 0);
    // The first line is Fib(20) = 6765. The comparison is exact, including the \r\n line ends, so
    // a change to the README example has to be matched here.
    EXPECT_EQ(Output(cd + "'" + bin + "/ksrun' --call Fib:i=20 --spawn Slime --event Slime.OnHit:i=19 --ticks 5 --dt 0.05"),
              "6765\r\n9.000000\r\n0.500000\r\n1.000000\r\n1.500000\r\n1.500000\r\n");
    // The disassembly reads back to the same bytes.
    ASSERT_EQ(system((cd + "'" + bin + "/ksdis' Scripts.prg > again.ksa && '" + bin +
                      "/ksasm' again.ksa again.prg && cmp -s Scripts.prg again.prg")
                         .c_str()),
              0);
    // Checks the readable side of the disassembly, which the byte comparison can't see: the
    // function's name as a label and the variable names in the trailing comment.
    EXPECT_NE(KTest::TempDir::Read(temp.File("again.ksa")).find("Slime.OnHit:\n  sub s[4], s[4], f[-4]  ; s.health s.health"),
              std::string::npos);
}

TEST(AssemblerToolsTest, CommandLineMistakes)
{
    KTest::TempDir temp;
    temp.Write("bad.ksa", "class G\n function F\n  mov s.hp, 1\n  ret\n end\nend\n");
    // Placed in a subfolder on purpose, so that main.ksa finds it only with the -I option.
    temp.Write("inc/shared.ksi", "const kHp 5\n");
    temp.Write("main.ksa", "include \"shared.ksi\"\nclass G\n var hp int\n function F\n  mov s.hp, kHp\n  ret\n end\nend\n");
    std::string bin = KARVEX_BIN_DIR;
    std::string cd = "cd '" + temp.Path() + "' && ";
    // Merges error output into the text and adds the exit status as the last line. The tools end
    // with 1 for a mistake in their input and with 2 for a missing source argument.
    EXPECT_EQ(Output(cd + "'" + bin + "/ksasm' bad.ksa 2>&1; echo $?"), "Error: bad.ksa:3: class 'G' has no variable 'hp'\n1\n");
    EXPECT_EQ(Output(cd + "'" + bin + "/ksasm' 2>&1; echo $?"), "usage: ksasm [-I FOLDER]... SOURCE [OUTPUT]\n2\n");
    EXPECT_EQ(Output(cd + "'" + bin + "/ksasm' main.ksa 2>&1; echo $?"),
              "Error: main.ksa:1: cannot find included file 'shared.ksi'\n1\n");
    // Success prints nothing, so the status 0 is the entire output.
    EXPECT_EQ(Output(cd + "'" + bin + "/ksasm' -I inc main.ksa 2>&1; echo $?"), "0\n");
    EXPECT_EQ(Output(cd + "'" + bin + "/ksrun' --call F:q=1 2>&1; echo $?"), "Error: bad value for --call: 'F:q=1'\n1\n");
}

}  // namespace
